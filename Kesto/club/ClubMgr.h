#pragma once
// Clubs and leagues of the whole service, held in memory and kept in MySQL.
// The engine creates the one club manager at start-up and calls it at every
// login and logout and at the daily reset.
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <map>

#include "Club.h"
#include "ClubLeague.h"

class ClubMgr {
public:
    // Indexed by the acting member's position, then the target's.
    static const bool kSetPosRight[3][3];
    static const bool kRemoveRight[3][3];

    explicit ClubMgr(boost::asio::io_context& ios);
    virtual ~ClubMgr();
    ClubMgr(const ClubMgr&) = delete;
    ClubMgr& operator=(const ClubMgr&) = delete;

    // Loads every club, league, member and applicant; 0, or non-zero on failure.
    int Init();
    int32_t LoadDataFromDB();

    // Replaces an entry with the same id completely.
    void AddClub(const Club& club) { clubs_[club.GetClubId()] = club; }
    Club* GetClubByID(int club_id);
    ClubLeague* GetLeagueByID(int league_id);
    // The active club of type 1 with the lowest id, or null.
    Club* GetOfficialClub();
    static int GetOfficialClubId() { return OfficialClubId; }
    static void SetOfficialClubId(int club_id) { OfficialClubId = club_id; }

    // At a login: makes the player a member of the official club when the
    // limits allow it.
    void AutoJoinOfficialClub(int mid);
    // Copies the player's line state, logout time and name into the player's
    // member entries (of every club when club_id is below 1); -1 when the
    // player has no row.
    int ChangClubMemberStateLogoutTime(int mid, int club_id);
    // The daily snapshot of every club's member count.
    void OnDayReset();

    const std::map<int32_t, Club>& GetAllClubs() const { return clubs_; }
    const std::map<int32_t, ClubLeague>& GetAllLeagues() const { return leagues_; }

private:
    static int32_t OfficialClubId;

    [[maybe_unused]] boost::asio::io_context& ios_;
    std::map<int32_t, Club> clubs_;
    std::map<int32_t, ClubLeague> leagues_;
};
