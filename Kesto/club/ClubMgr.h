#pragma once
// Clubs and leagues of the whole service, held in memory and kept in MySQL.
// The engine creates the one club manager at start-up and calls it at every
// login and logout and at the daily reset.
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <map>

#include "Club.h"
#include "ClubLeague.h"

namespace proto {
class CProtoNotifyFundChange;
}
namespace pt_club {
class CProtoReqTransferGold;
class CProtoRspTransferGold;
class CProtoReqTransferGoldLog;
class CProtoNotifyRegisAgent;
class CProtoNotifyChangeAgencyFound;
class CProtoReqCreateLeague;
class CProtoRspCreateLeague;
class CProtoReqJoinLeague;
class CProtoRspJoinLeague;
class CProtoReqAuditLeagueJoin;
class CProtoRspAuditLeagueJoin;
class CProtoReqLeagueJoinApplyList;
class CProtoRspLeagueJoinApplyList;
class CProtoReqLeagueClubInfo;
class CProtoRspLeagueClubInfo;
class CProtoReqLeaguePermission;
class CProtoRspLeaguePermission;
class CProtoReqDismissLeague;
class CProtoRspDismissLeague;
class CProtoReqExitLeague;
class CProtoRspExitLeague;
class CProtoReqRemoveLeagueClub;
class CProtoRspRemoveLeagueClub;
}  // namespace pt_club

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

    // ---- club funds and agents (handlers/club_agents.cpp). Every fund move
    // is one transaction: both sides change or neither, and no fund goes
    // below 0.
    void OnReqTransferGold(int mid, pt_club::CProtoReqTransferGold* msg);
    // src_type: the routing head's source type of the request.
    int32_t ReqTransferGold(int mid, int src_type, const pt_club::CProtoReqTransferGold& req,
                            pt_club::CProtoRspTransferGold& rsp);
    void OnReqTransferGoldLog(int mid, pt_club::CProtoReqTransferGoldLog* msg);
    void OnNotifyRegisAgent(int mid, pt_club::CProtoNotifyRegisAgent* msg);
    void OnNotifyChangeAgencyFound(int mid, pt_club::CProtoNotifyChangeAgencyFound* msg);
    void OnNotifyFundChange(int mid, proto::CProtoNotifyFundChange* msg);

    // ---- leagues (handlers/club_leagues.cpp)
    void OnReqCreateLeague(int mid, pt_club::CProtoReqCreateLeague* msg);
    int32_t ReqCreateLeague(int mid, const pt_club::CProtoReqCreateLeague& req,
                            pt_club::CProtoRspCreateLeague& rsp);
    void OnReqJoinLeague(int mid, pt_club::CProtoReqJoinLeague* msg);
    int32_t ReqJoinLeague(int mid, const pt_club::CProtoReqJoinLeague& req,
                          pt_club::CProtoRspJoinLeague& rsp);
    void OnReqAuditLeagueJoin(int mid, pt_club::CProtoReqAuditLeagueJoin* msg);
    int32_t ReqAuditLeagueJoin(int mid, const pt_club::CProtoReqAuditLeagueJoin& req,
                               pt_club::CProtoRspAuditLeagueJoin& rsp);
    void OnReqLeagueJoinApplyList(int mid, pt_club::CProtoReqLeagueJoinApplyList* msg);
    int32_t ReqLeagueJoinApplyList(int mid, const pt_club::CProtoReqLeagueJoinApplyList& req,
                                   pt_club::CProtoRspLeagueJoinApplyList& rsp);
    void OnReqLeagueClubInfo(int mid, pt_club::CProtoReqLeagueClubInfo* msg);
    int32_t ReqLeagueClubInfo(int mid, const pt_club::CProtoReqLeagueClubInfo& req,
                              pt_club::CProtoRspLeagueClubInfo& rsp);
    void OnReqLeaguePermission(int mid, pt_club::CProtoReqLeaguePermission* msg);
    // src_type as for ReqTransferGold.
    int32_t ReqLeaguePermission(int mid, int src_type, const pt_club::CProtoReqLeaguePermission& req,
                                pt_club::CProtoRspLeaguePermission& rsp);
    void OnReqDismissLeague(int mid, pt_club::CProtoReqDismissLeague* msg);
    int32_t ReqDismissLeague(int mid, const pt_club::CProtoReqDismissLeague& req,
                             pt_club::CProtoRspDismissLeague& rsp);
    void OnReqExitLeague(int mid, pt_club::CProtoReqExitLeague* msg);
    int32_t ReqExitLeague(int mid, const pt_club::CProtoReqExitLeague& req,
                          pt_club::CProtoRspExitLeague& rsp);
    void OnReqRemoveLeagueClub(int mid, pt_club::CProtoReqRemoveLeagueClub* msg);
    int32_t ReqRemoveLeagueClub(int mid, const pt_club::CProtoReqRemoveLeagueClub& req,
                                pt_club::CProtoRspRemoveLeagueClub& rsp);

    const std::map<int32_t, Club>& GetAllClubs() const { return clubs_; }
    const std::map<int32_t, ClubLeague>& GetAllLeagues() const { return leagues_; }

private:
    static int32_t OfficialClubId;

    [[maybe_unused]] boost::asio::io_context& ios_;
    std::map<int32_t, Club> clubs_;
    std::map<int32_t, ClubLeague> leagues_;
};
