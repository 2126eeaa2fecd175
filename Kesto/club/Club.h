#pragma once
// One active club held by the club manager: its settings, members, pending
// applicants and the application cooldown of players, and the statements that
// keep its row, daily statistics, news and chat up to date.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ClubApplicant.h"
#include "ClubIndex.h"
#include "ClubMember.h"
#include "ClubRoles.h"

namespace google::protobuf {
class Message;
}
namespace pt_club {
class CProtoChatMessage;
class CProtoMyClubItem;
class CProtoRspMyClubList;
}  // namespace pt_club

class Club {
public:
    using MemberRow = std::map<int, ClubMember>::value_type;

    Club() = default;
    // A copy is not the held club: it reports to no index. No move: a held
    // club moved from would still report what it no longer holds.
    Club(const Club&) = default;
    // Overwriting a held club would change its members behind its index.
    Club& operator=(const Club&) = delete;
    Club& operator=(Club&&) = delete;
    ~Club();

    // From now on the club, its creator and name and every member gained or
    // lost are reported to index (null: to none); what is held moves out of
    // the index reported to before and into the new one.
    void ReportTo(ClubIndex* index);

    void Init(int club_id, int league_id, const std::string& name, int creater, bool allow_other_create,
              bool allow_other_search, const std::string& address, const std::string& img,
              const std::string& introduction, int level, int club_type);

    // Row writes on the hall's connection: true when a row changed.
    bool Insert_DB();  // the new id becomes the club's id
    bool Update_DB() const;
    // Memory follows only a changed row (unchanged settings answer false).
    bool ClubSetting(const std::string& name, bool allow_other_create, bool allow_other_search,
                     const std::string& img);
    // True unless the statement failed (an unchanged row is a success);
    // memory changes only then.
    bool SetIntroduction(const std::string& text);
    // 0, or -7 with the league kept when the row did not change.
    int32_t SetLeagueID(int league_id);
    // In memory only: for a league that is not held.
    void DetachLeague();

    // Statements for the logger server.
    void OnCreate() const;
    void OnMembersDelta(bool joined) const;
    // Up to three texts; missing ones are "0".
    static void InsertClubNewToDb(const std::vector<std::string>& params, int club_id, int new_id,
                                  int new_type);
    void InsertChatMessageToDb(const pt_club::CProtoChatMessage& msg) const;

    // Replaces an entry of the same player.
    void AddMember(const ClubMember& member);
    void AddApplicant(const ClubApplicant& applicant);
    // Erase only after the row was deleted; the official club's members keep
    // a fund above 0 (the row stays). 0, -253 or -7 (ClubMember::Delete_DB).
    int32_t RemoveMember(int mid, ClubMember::LeaveReason reason);
    // Memory only, once the row is known to be gone; false when not held.
    bool ForgetMember(int mid);
    bool RemoveApply(int mid);
    ClubMember* GetMemberByMid(int mid);
    const ClubMember* GetMemberByMid(int mid) const;
    ClubApplicant* GetApplicantByMid(int mid);
    void GetClubMemberMids(std::set<int>& mids) const;
    // A member's position changes here (row first), never on the member
    // itself: the club counts its vice presidents. False when he is not a
    // member or the row was not written.
    bool SetMemberPosition(int mid, int position);
    // The vice presidents, counted as members come, go and change position:
    // the official club's item would otherwise walk thousands of members.
    int32_t MangerCount() const;

    bool IsInApplyCd(int mid) const;
    // The same at a given time and cooldown (seconds).
    bool IsInApplyCd(int mid, int64_t now, int64_t cd_seconds) const;
    void AddApplyCd(int mid, int64_t apply_time) { apply_cd_[mid] = apply_time; }

    // The members keep takes, in id order. No copies: a list of the official
    // club walks thousands.
    std::vector<const MemberRow*> MembersWhere(const std::function<bool(const MemberRow&)>& keep) const;
    // Puts the first n rows in list order, the rest after them in no order:
    // online first, then offline by the latest logout; the lower id first
    // among equals.
    static void ListOrder(std::vector<const MemberRow*>& rows, std::size_t n);

    // The club as seen by one player. A non-member of a private club gets
    // nothing (logged); the official club is shown to anyone.
    void PackMyClubItem(int mid, pt_club::CProtoMyClubItem& item);
    // The same for several clubs, an item each in their order, with every
    // kind of row read once for all of them.
    static void PackMyClubItems(int mid, const std::vector<Club*>& clubs, pt_club::CProtoRspMyClubList& rsp);
    // The stored level; the held one when it cannot be read (logged).
    int32_t GetClubLevel() const;
    // The level from MySQL and the limits of that level from the
    // configuration (kept when the level has no entry).
    void ReloadClubCfg();
    // The same with the level read for many clubs at once (by club id, see
    // DataLayer::QueryClubLevels): a club left out counts as a failed read.
    void ReloadClubCfg(const std::map<int, int>& levels);

    int GetClubId() const { return club_id_; }
    const std::string& GetName() const { return name_; }
    const std::string& GetIMG() const { return club_img_; }
    void SetIMG(const std::string& img) { club_img_ = img; }
    int GetCreater() const { return creater_; }
    void SetClubLevel(int level) { level_ = level; }
    int GetClubMemberLimit() const { return members_limit_; }
    void SetClubMemberLimit(int limit) { members_limit_ = limit; }
    int GetClubLeaderNum() const { return second_leader_num_; }
    void SetClubLeaderNum(int num) { second_leader_num_ = num; }
    const std::map<int, ClubMember>& GetAllMembers() const { return members_; }
    const std::map<int, ClubApplicant>& GetAllApplicants() const { return applicants_; }
    bool AllowOtherCreate() const { return allow_other_create_; }
    bool AllowOtherSearch() const { return allow_other_search_; }
    const std::string& GetIntroduction() const { return introduction_; }
    const std::string& GetAddress() const { return address_; }
    int GetLeagueID() const { return league_id_; }
    int GetClubStat() const { return club_stat_; }
    void SetClubStat(int stat) { club_stat_ = stat; }
    int64_t GetLastApplyTime() const { return last_apply_time_; }
    int GetClubType() const { return club_type_; }
    // The level as held (the stored one is read by the club item).
    int GetHeldLevel() const { return level_; }

private:
    // The level read, or after a failed read (nullptr) the held one, logged.
    int32_t LevelOrHeld(const int* read) const;
    // The index of the manager that holds the club; copies start without.
    struct IndexLink {
        ClubIndex* index = nullptr;
        IndexLink() = default;
        IndexLink(const IndexLink& /*other*/) {}
        IndexLink& operator=(const IndexLink&) = delete;
    };

    // The index entries follow the id.
    void SetClubId(int club_id);
    // What the index finds the club by, and a change of it made while the
    // club is out of the index (its members stay in).
    ClubIndex::ClubKeys Keys() const;
    template <class Change>
    void Rekey(const Change& change);

    // What an item shows besides the club held; a row not read leaves its
    // fields empty.
    struct ItemRows {
        bool creater_read = false;
        std::string creater_nick;
        std::string creater_img;
        bool info_read = false;
        std::string create_time;
        fund_type president_fund;
        bool level_read = false;
        int level = 0;
        fund_type club_fund;  // the player's; 0 when unread
        std::string league_name;
        int32_t room_count = 0;
        bool is_agent = false;
    };
    // Whether mid is shown the club's item; logged when not.
    bool ShowsItemTo(int mid) const;
    // The item from the rows read; the level read becomes the held one.
    void FillMyClubItem(int mid, const ItemRows& rows, pt_club::CProtoMyClubItem& item);
    // The level and the limits of that level from the configuration (kept
    // when the level has no entry).
    void KeepLevel(int level);
    void LogLevelUnread() const;

    IndexLink link_;
    std::string name_;
    std::string address_;
    std::string introduction_;
    std::string club_img_;
    std::map<int, ClubMember> members_;
    std::map<int, ClubApplicant> applicants_;
    std::map<int, int64_t> apply_cd_;  // player -> Unix seconds of the last application
    int64_t last_apply_time_ = 0;
    int32_t club_id_ = 0;
    int32_t creater_ = 0;
    int32_t level_ = 0;
    int32_t club_stat_ = 1;              // 1 active, 2 dismissed
    int32_t club_type_ = kOrdinaryClub;  // or kOfficialClub
    int32_t members_limit_ = 0;
    int32_t vice_presidents_ = 0;
    int32_t second_leader_num_ = 0;
    int32_t league_id_ = 0;
    bool allow_other_create_ = true;
    bool allow_other_search_ = true;
};
