#pragma once
// Clubs and leagues of the whole service, held in memory and kept in MySQL.
// The engine creates the one club manager at start-up and calls it at every
// login and logout and at the daily reset.
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "Club.h"
#include "ClubIndex.h"
#include "ClubLeague.h"
#include "ClubRoles.h"
#include "DataLayer.h"

namespace pt_club {
class CProtoMemberInfo;
class CProtoReqMemberList;
class CProtoRspMemberList;
class CProtoReqSearchMember;
class CProtoRspSearchMember;
class CProtoReqMemberInfo;
class CProtoRspMemberInfo;
class CProtoReqSetMemberRemark;
class CProtoReqRoomList;
class CProtoRspRoomList;
class CProtoReqRoomRecord;
class CProtoRspRoomRecord;
class CProtoReqStatData;
class CProtoRspStatData;
class CProtoReqDynamicNews;
class CProtoRspDynamicNews;
class CProtoReqAddChatMessage;
class CProtoReqChatMessageList;
}  // namespace pt_club
namespace google::protobuf {
class Message;
}
namespace proto {
class CProtoNotifyFundChange;
}
namespace pt_club {
class CProtoReqCreateClub;
class CProtoReqClubSetting;
class CProtoReqMyClubList;
class CProtoReqMyLastClubInfo;
class CProtoRspMyLastClubInfo;
class CProtoReqSetIntroduction;
class CProtoReqGetIntroduction;
class CProtoReqQueryClubInfo;
class CProtoReqChangeClubInfo;
class CProtoReqCurrentClubNum;
class CProtoRspCurrentClubNum;
class CProtoReqAllClubList;
class CProtoRspAllClubList;
class CProtoReqDismissClub;
class CProtoRspDismissClub;
class CProtoReqGetClubLevelCfg;
class CProtoReqGetOfficialClub;
class CProtoReqJoinClub;
class CProtoReqApplyList;
class CProtoRspApplyList;
class CProtoReqSetPosition;
class CProtoRspSetPosition;
class CProtoReqRemoveMember;
class CProtoReqAuditApply;
class CProtoReqExitClub;
class CProtoReqAutoJoinClub;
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
    static const bool kSetPosRight[kPositions][kPositions];
    static const bool kRemoveRight[kPositions][kPositions];

    explicit ClubMgr(boost::asio::io_context& ios);
    virtual ~ClubMgr();
    ClubMgr(const ClubMgr&) = delete;
    ClubMgr& operator=(const ClubMgr&) = delete;

    // Loads every club, league, member and applicant; 0, or non-zero on failure.
    int Init();
    int32_t LoadDataFromDB();

    // Replaces an entry with the same id completely.
    void AddClub(const Club& club);
    // The clubs held that have the player as a member, in ascending id.
    const ClubIndex::ClubIds& ClubsOf(int mid) const { return club_index_.ClubsOf(mid); }
    // The clubs held, by creator and by name.
    int CreatedBy(int mid) const { return club_index_.CreatedBy(mid); }
    const ClubIndex::ClubIds& ClubsNamed(const std::string& name) const { return club_index_.Named(name); }
    // The clubs held that name the league as theirs.
    const ClubIndex::ClubIds& ClubsInLeague(int league_id) const { return club_index_.InLeague(league_id); }
    Club* GetClubByID(int club_id);
    ClubLeague* GetLeagueByID(int league_id);
    // The active official club with the lowest id, or null.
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
    // The same with the row already read, for every club of the player.
    void RefreshMemberState(int mid, const std::string& name, int state, int64_t logout_time);
    // The daily snapshot of every club's member count.
    void OnDayReset();

    // ---- member list, search, profiles and notes (handlers/club_members.cpp)
    void OnGetMemberList(int mid, pt_club::CProtoReqMemberList* msg);
    // 0, or -204, -208, -7 (a failed read of the sender's agent rows).
    int32_t GetMemberList(int mid, int pos, int club_id, bool show_record, pt_club::CProtoRspMemberList& rsp,
                          int cur_page, int page_count);
    void OnSeachMember(int mid, pt_club::CProtoReqSearchMember* msg);
    int32_t SeachMember(int mid, int club_id, const std::string& seach_info,
                        pt_club::CProtoRspSearchMember& rsp);
    void OnReqMemberInfo(int mid, pt_club::CProtoReqMemberInfo* msg);
    int32_t ReqMemberInfo(int mid, int dst_mid, pt_club::CProtoRspMemberInfo& rsp);
    void OnReqSetMemberRemark(int mid, pt_club::CProtoReqSetMemberRemark* msg);
    // Fills one item (mid and position already set) as mid sees uid.
    static void LoadUserInfoFromDb(int mid, int uid, int club_id, pt_club::CProtoMemberInfo& item,
                                   bool show_record);

    // ---- club rooms and room records (handlers/club_rooms.cpp)
    void OnGetRoomList(int mid, pt_club::CProtoReqRoomList* msg);
    // Sends the pages of 1180 to mid.
    void GetRoomList(int mid, int club_id, pt_club::CProtoRspRoomList& rsp);
    // The keys of the rooms mid may see in the club; false when Redis failed.
    bool GetRoomKeys(int mid, int club_id, std::set<std::string>& keys);
    void OnReqRoomRecord(int mid, pt_club::CProtoReqRoomRecord* msg);
    int32_t GetRoomRecord(int mid, int club_id, pt_club::CProtoRspRoomRecord& msg);
    // The cells of one play-log database; 0, or -7 when the query failed.
    static int32_t GetRoomRecord_(int club_id, pt_club::CProtoRspRoomRecord& msg, const std::string& db_name);

    // ---- club statistics, news and chat (handlers/club_news.cpp)
    void OnReqStatData(int mid, pt_club::CProtoReqStatData* msg);
    int32_t GetStatData(int mid, int club_id, pt_club::CProtoRspStatData& rsp);
    void OnReqDynamicNews(int mid, pt_club::CProtoReqDynamicNews* msg);
    void GetMyAllClubId(std::set<int>& my_club_id, int mid) const;
    int32_t DynamicNews(int mid, const std::set<int>& my_club_id, pt_club::CProtoRspDynamicNews& rsp);
    void OnReqAddChatMessage(int mid, pt_club::CProtoReqAddChatMessage* msg);
    void OnReqChatMessageList(int mid, pt_club::CProtoReqChatMessageList* msg);

    // ---- shared by the club requests
    // How many clubs held have the player as a member (the official club
    // counts like any other); a join is refused at join_limit.
    int MembershipCount(int mid) const;
    // Sends msg under cmd to every member of the club who may be online, in
    // ascending id.
    static void SendToMembers(const Club& club, int cmd, const google::protobuf::Message& msg);
    // The club's members whom a push may reach (all but those the hall knows
    // to be offline), in ascending id.
    static std::vector<int> ReachableMembers(const Club& club);

    // The answer to an outside text longer than its column
    // (ERROR_MSG_PARSE_FAILED: the request is not one the hall takes).
    static constexpr int32_t kTextRefused = -1;
    // Whether an outside text fits a column of max_chars characters whole
    // (longer texts are refused, never cut).
    static bool TextFits(const std::string& text, std::size_t max_chars);

    // ---- creation, settings and information (handlers/club_info.cpp)
    void OnCreateClub(int mid, pt_club::CProtoReqCreateClub* msg);
    // done gets 0 or an error code, and the new club once it is held (else
    // null); later when the charge's outcome has to be looked up first.
    void CreateClub(int mid, const pt_club::CProtoReqCreateClub& msg,
                    const std::function<void(int32_t err, Club* club)>& done);
    // The club made once its charge applied; a failure gives the charge back.
    // create_limit: the clubs the player may have made, as read before the charge.
    int32_t MakeClub(int mid, const pt_club::CProtoReqCreateClub& msg, int cost, int create_limit,
                     const std::string& event_id, Club*& club);
    void OnClubSetting(int mid, pt_club::CProtoReqClubSetting* msg);
    int32_t ClubSetting(int mid, int club_id, const std::string& club_name, bool allow_oc, bool allow_os,
                        const std::string& club_img);
    void OnGetMyClubList(int mid, pt_club::CProtoReqMyClubList* msg);
    void OnReqMyLastClubInfo(int mid, pt_club::CProtoReqMyLastClubInfo* msg);
    int32_t GetMyLastClubInfo(int mid, int club_id, pt_club::CProtoRspMyLastClubInfo& rsp);
    void OnReqSetIntroduction(int mid, pt_club::CProtoReqSetIntroduction* msg);
    int32_t SetIntroduction(int mid, int club_id, const std::string& introduction);
    void OnReqGetIntroduction(int mid, pt_club::CProtoReqGetIntroduction* msg);
    void OnReqQueryClubInfo(int mid, pt_club::CProtoReqQueryClubInfo* msg);
    // From an officer of the club, or from the back end.
    void OnNotifyChangeClubInfo(int mid, int src_type, pt_club::CProtoReqChangeClubInfo* msg);

    // ---- directory, level table, official clubs, dismissal
    // (handlers/club_directory.cpp)
    void OnReqCurrentClubNum(int mid, pt_club::CProtoReqCurrentClubNum* msg);
    int32_t ReqCurrentClubNum(int mid, const pt_club::CProtoReqCurrentClubNum& msg,
                              pt_club::CProtoRspCurrentClubNum& rsp);
    void OnReqAllClubList(int mid, pt_club::CProtoReqAllClubList* msg);
    int32_t ReqAllClubList(int mid, const pt_club::CProtoReqAllClubList& msg,
                           pt_club::CProtoRspAllClubList& rsp);
    // The first club in id order named whlist, or whose id is written so.
    Club* GetClubByIdOrName(const std::string& whlist);
    void OnReqDismissClub(int mid, pt_club::CProtoReqDismissClub* msg);
    int32_t ReqDismissClub(int mid, const pt_club::CProtoReqDismissClub& msg,
                           pt_club::CProtoRspDismissClub& rsp);
    void OnReqGetClubLevelCfg(int mid, pt_club::CProtoReqGetClubLevelCfg* msg);
    void OnGetOfficialClub(int mid, pt_club::CProtoReqGetOfficialClub* msg);

    // ---- applications, positions, removal and exit
    // (handlers/club_membership.cpp)
    void OnApplyJoinClub(int mid, pt_club::CProtoReqJoinClub* msg);
    int32_t ApplyJoinClub(int mid, const pt_club::CProtoReqJoinClub& msg);
    void OnGetApplyList(int mid, pt_club::CProtoReqApplyList* msg);
    void GetApplyList(int mid, int club_id, pt_club::CProtoRspApplyList& rsp);
    void OnSetPostion(int mid, pt_club::CProtoReqSetPosition* msg);
    void SetPostion(int mid, const pt_club::CProtoReqSetPosition& msg, pt_club::CProtoRspSetPosition& rsp);
    // A server's frame (sender id 0) acts for the body's src_mid.
    void OnRemoveMember(int mid, int src_type, pt_club::CProtoReqRemoveMember* msg);
    // The answer, or MoneyMoves::kAnswerOwed when late gets it after a look-up.
    int32_t RemoveMember(int mid, int club_id, int target_mid, const std::function<void(int32_t)>& late);
    void OnAuditApply(int mid, int src_type, pt_club::CProtoReqAuditApply* msg);
    int32_t AuditApply(int mid, int club_id, int target_mid, bool agree);
    void OnReqExitClub(int mid, pt_club::CProtoReqExitClub* msg);
    int32_t ExitClub(int mid, int club_id, const std::function<void(int32_t)>& late);
    // Only from the service's servers.
    void OnAutoJoinClub(int mid, pt_club::CProtoReqAutoJoinClub* msg);
    int32_t AutoJoinClub(int mid, int club_id, int player_mid, int anent_id);

    // ---- club funds and agents (handlers/club_agents.cpp). Every fund move
    // is one transaction: both sides change or neither, and no fund goes
    // below 0.
    // src_type: the routing head's source type of the request.
    void OnReqTransferGold(int mid, int src_type, pt_club::CProtoReqTransferGold* msg);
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
    // From the league's creator, or from the back end.
    void OnReqLeaguePermission(int mid, int src_type, pt_club::CProtoReqLeaguePermission* msg);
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

    // A dismissal's follow-up (a money move, for the members' funds it
    // keeps): its log rows, and the club out of memory with its news and
    // notices; from the journal after a restart, the club not held. False,
    // nothing done, when the kept funds cannot be read.
    bool CompleteDismissal(const DataLayer::MoneyRow& move);
    static bool DismissalFollowUp(const DataLayer::MoneyRow& move);
    // A removal's or an exit's, as a money move for the funds it keeps: its
    // log rows, and the member out of memory with the notices, the news and
    // the room notice of his going, once his row is known to be gone (from
    // the journal after a restart he may have joined again). False, nothing
    // done, when the row cannot be read.
    bool CompleteLeave(const DataLayer::MoneyRow& move);
    static bool LeaveFollowUp(const DataLayer::MoneyRow& move);
    static ClubMgr* completing_;
    // Deletes the member's row, the funds it held kept for settling; the
    // rest is CompleteLeave's. The answer (0, -253 or -7) when the outcome
    // is known at once, else MoneyMoves::kAnswerOwed, and late gets it once
    // looked up.
    int32_t Leave(const Club& club, int mid, ClubMember::LeaveReason reason,
                  const std::function<void(int32_t)>& late);

    static void RefreshMember(Club* club, int mid, const std::string& name, int state, int64_t logout_time);

    [[maybe_unused]] boost::asio::io_context& ios_;
    // Before the clubs: a club leaving the map takes its members out of it.
    ClubIndex club_index_;
    std::map<int32_t, Club> clubs_;
    std::map<int32_t, ClubLeague> leagues_;
};
