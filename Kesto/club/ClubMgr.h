#pragma once
// Clubs and leagues of the whole service, held in memory and kept in MySQL.
// The engine creates the one club manager at start-up and calls it at every
// login and logout and at the daily reset.
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "Club.h"
#include "ClubLeague.h"

namespace google::protobuf {
class Message;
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

    // ---- shared by the club requests
    // How many clubs held have the player as a member (the official club
    // counts like any other); a join is refused at join_limit.
    int MembershipCount(int mid) const;
    // Sends msg under cmd to every member of the club, in ascending id.
    static void SendToMembers(const Club& club, int cmd, const google::protobuf::Message& msg);
    // Asks the game servers (1220) to close every room of the club
    // (dismiss_club; member_mid 0) or the rooms member_mid opened in it.
    void DismissClubRoom(int club_id, int member_mid, bool dismiss_club);
    // The room id stored under a room key (0 for a negative one), or -1 when
    // the key cannot be read or parsed.
    int GetRoomId(int member_mid, const std::string& key);

    // The answer to an outside text longer than its column
    // (ERROR_MSG_PARSE_FAILED: the request is not one the hall takes).
    static constexpr int32_t kTextRefused = -1;
    // Whether an outside text fits a column of max_chars characters whole
    // (longer texts are refused, never cut).
    static bool TextFits(const std::string& text, std::size_t max_chars);

    // ---- creation, settings and information (handlers/club_info.cpp)
    void OnCreateClub(int mid, pt_club::CProtoReqCreateClub* msg);
    // 0 or an error code; club points at the new club once it is held.
    int32_t CreateClub(int mid, const pt_club::CProtoReqCreateClub& msg, Club*& club);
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
    int32_t RemoveMember(int mid, int club_id, int target_mid);
    void OnAuditApply(int mid, int src_type, pt_club::CProtoReqAuditApply* msg);
    int32_t AuditApply(int mid, int club_id, int target_mid, bool agree);
    void OnReqExitClub(int mid, pt_club::CProtoReqExitClub* msg);
    int32_t ExitClub(int mid, int club_id);
    // Only from the service's servers.
    void OnAutoJoinClub(int mid, pt_club::CProtoReqAutoJoinClub* msg);
    int32_t AutoJoinClub(int mid, int club_id, int player_mid, int anent_id);

    const std::map<int32_t, Club>& GetAllClubs() const { return clubs_; }
    const std::map<int32_t, ClubLeague>& GetAllLeagues() const { return leagues_; }

private:
    static int32_t OfficialClubId;

    [[maybe_unused]] boost::asio::io_context& ios_;
    std::map<int32_t, Club> clubs_;
    std::map<int32_t, ClubLeague> leagues_;
};
