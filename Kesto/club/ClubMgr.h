#pragma once
// Clubs and leagues of the whole service, held in memory and kept in MySQL.
// The engine creates the one club manager at start-up and calls it at every
// login and logout and at the daily reset.
#include <boost/asio/io_context.hpp>

class ClubMgr {
public:
    explicit ClubMgr(boost::asio::io_context& ios);
    ~ClubMgr();
    ClubMgr(const ClubMgr&) = delete;
    ClubMgr& operator=(const ClubMgr&) = delete;

    // Loads every club, league, member and applicant; 0, or non-zero on failure.
    int Init();

    // At a login: makes the player a member of the official club when the
    // limits allow it.
    void AutoJoinOfficialClub(int mid);
    // Copies the player's line state, logout time and name into the player's
    // member entries (of every club when club_id is below 1); -1 when the
    // player has no row.
    int ChangClubMemberStateLogoutTime(int mid, int club_id);
    // The daily snapshot of every club's member count.
    void OnDayReset();

private:
    [[maybe_unused]] boost::asio::io_context& ios_;
};
