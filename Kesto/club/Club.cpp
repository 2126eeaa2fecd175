/*
 * Holds one club in memory in step with its MySQL row and with the index that finds it. Stored
 * changes of settings, introduction or league write the row first and touch memory only if that
 * succeeded, while fields the index knows change with the club out of it. Statistics, news and
 * chat leave as SQL text through Tracer. For display, PackMyClubItems reads rows and room counts
 * for several clubs together, and FillMyClubItem merges them with the held data, refreshing the
 * level limits on the way. The member methods share a running count of vice presidents.
 */
#include "Club.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <map>
#include <set>

#include "ClubIndex.h"
#include "ClubRoles.h"
#include "ClubRoomKeys.h"
#include "ConfigMgr.h"
#include "DataLayer.h"
#include "RedisWrapper.h"
#include "Tracer.h"
#include "club.pb.h"
#include "game_client.pb.h"

// Takes the club and its members out of the index while the fields that name them still exist. A
// copy has no index, so for it this does nothing.
Club::~Club() { ReportTo(nullptr); }

// Entries are removed by the id, keys and members held at this moment, so the call must come
// before any of them changes. Passing the index already in use does nothing.
void Club::ReportTo(ClubIndex* index) {
    if (index == link_.index) return;
    if (link_.index != nullptr) {
        link_.index->RemoveClub(Keys());
        for (const auto& entry : members_) link_.index->RemoveMember(entry.first, club_id_);
    }
    if (index != nullptr) {
        index->AddClub(Keys());
        for (const auto& entry : members_) index->AddMember(entry.first, club_id_);
    }
    link_.index = index;
}

// Built from the current fields, so a field used here may change only between taking the club out
// of the index and putting it back, as Init, SetClubId and Rekey do. Image, introduction and level
// are not keys and change directly.
ClubIndex::ClubKeys Club::Keys() const {
    ClubIndex::ClubKeys keys;
    keys.club_id = club_id_;
    keys.creater = creater_;
    keys.name = name_;
    keys.league_id = league_id_;
    keys.searchable = allow_other_search_;
    keys.official = club_type_ == kOfficialClub;
    return keys;
}

// RemoveClub needs the old keys and AddClub the new ones, so change runs between the two. Member
// entries stay under the club id, which change must therefore leave alone; SetClubId handles that
// case.
template <class Change>
void Club::Rekey(const Change& change) {
    if (link_.index != nullptr) link_.index->RemoveClub(Keys());
    change();
    if (link_.index != nullptr) link_.index->AddClub(Keys());
}

// Each member entry carries the club id, so the members leave and re-enter the index too, not just
// the keys.
void Club::SetClubId(int club_id) {
    ClubIndex* index = link_.index;
    ReportTo(nullptr);
    club_id_ = club_id;
    ReportTo(index);
}

void Club::Init(int club_id, int league_id, const std::string& name, int creater, bool allow_other_create,
                bool allow_other_search, const std::string& address, const std::string& img,
                const std::string& introduction, int level, int club_type) {
    // The id, creator and name are indexed: out of the index while they change.
    ClubIndex* index = link_.index;
    ReportTo(nullptr);
    league_id_ = league_id;
    club_id_ = club_id;
    name_ = name;
    creater_ = creater;
    allow_other_create_ = allow_other_create;
    allow_other_search_ = allow_other_search;
    level_ = level;
    address_ = address;
    introduction_ = introduction;
    club_img_ = img;
    club_type_ = club_type;
    ReportTo(index);
}

bool Club::Insert_DB() {
    // A local copy receives the new id, so that club_id_ still matches the index entries until
    // SetClubId moves them.
    int club_id = club_id_;
    const int count =
        DataLayer::getInstance()->InsertClub(name_, creater_, allow_other_create_, allow_other_search_,
                                             address_, club_img_, league_id_, club_type_, level_, club_id);
    if (count <= 0) return false;
    SetClubId(club_id);
    return true;
}

bool Club::Update_DB() const {
    return DataLayer::getInstance()->UpdateClubSetting(club_id_, name_, allow_other_create_,
                                                       allow_other_search_) > 0;
}

bool Club::ClubSetting(const std::string& name, bool allow_other_create, bool allow_other_search,
                       const std::string& /*img: changed by the club-information request*/) {
    // The row first: after a refused update the club keeps the name and
    // flags it is found and shown by.
    DataLayer* dl = DataLayer::getInstance();
    if (dl->UpdateClubSetting(club_id_, name, allow_other_create, allow_other_search) <= 0) return false;
    // The name and the search flag are index keys; the create flag is not, but changes along with
    // them.
    Rekey([&] {
        name_ = name;
        allow_other_create_ = allow_other_create;
        allow_other_search_ = allow_other_search;
    });
    return true;
}

bool Club::SetIntroduction(const std::string& text) {
    if (DataLayer::getInstance()->UpdateClubIntroduction(club_id_, text) < 0) return false;
    introduction_ = text;
    return true;
}

int32_t Club::SetLeagueID(int league_id) {
    if (DataLayer::getInstance()->UpdateClubLeague(club_id_, league_id) < 1) return -7;
    Rekey([&] { league_id_ = league_id; });
    return 0;
}

void Club::DetachLeague() {
    Rekey([&] { league_id_ = 0; });
}

void Club::OnCreate() const {
    Tracer::getInstance()->WriteLog(
        DataLayer::getInstance()->ClubStatOpenSql(club_id_, static_cast<int>(members_.size())));
}

// The count sent is the size of members_ at the time of the call, so it includes a join or leave
// only if memory was updated before.
void Club::OnMembersDelta(bool joined) const {
    Tracer::getInstance()->WriteLog(
        DataLayer::getInstance()->ClubStatDeltaSql(club_id_, joined, static_cast<int>(members_.size())));
}

void Club::InsertClubNewToDb(const std::vector<std::string>& params, int club_id, int new_id, int new_type) {
    // One text "5" is sent as "5", "0", "0"; a fourth text would be dropped.
    std::string three[3] = {"0", "0", "0"};
    for (size_t i = 0; i < 3 && i < params.size(); ++i) three[i] = params[i];
    Tracer::getInstance()->WriteLog(DataLayer::getInstance()->ClubNewsSql(club_id, new_id, new_type, three));
}

void Club::InsertChatMessageToDb(const pt_club::CProtoChatMessage& msg) const {
    Tracer::getInstance()->WriteLog(
        DataLayer::getInstance()->ClubChatSql(club_id_, msg, static_cast<uint32_t>(msg.message_time())));
}

void Club::AddApplicant(const ClubApplicant& applicant) {
    applicants_[applicant.GetMid()] = applicant;
    // Only ever rises: an applicant loaded with an older time does not set it back, and
    // RemoveApply does not lower it.
    last_apply_time_ = std::max(last_apply_time_, applicant.GetApplyTime());
}

namespace {
// A number rather than a flag, so that the difference between two positions can be added to the
// count.
int32_t IsVicePresident(const ClubMember& member) { return member.GetPosition() == kVicePresident ? 1 : 0; }
}  // namespace

void Club::AddMember(const ClubMember& member) {
    auto held = members_.find(member.GetMid());
    if (held != members_.end()) {
        // Taken before the entry is overwritten: an ordinary member replaced by a vice president
        // adds 1 - 0 = 1, the reverse takes 1 away. The index needs no call, as it already lists
        // this player.
        vice_presidents_ += IsVicePresident(member) - IsVicePresident(held->second);
        held->second = member;
        return;
    }
    members_.emplace(member.GetMid(), member);
    vice_presidents_ += IsVicePresident(member);
    if (link_.index != nullptr) link_.index->AddMember(member.GetMid(), club_id_);
}

bool Club::SetMemberPosition(int mid, int position) {
    auto it = members_.find(mid);
    if (it == members_.end()) return false;
    // Must be read before SetPosition changes the member. When SetPosition fails, the count stays
    // as it was.
    const int32_t was = IsVicePresident(it->second);
    if (!it->second.SetPosition(position)) return false;
    vice_presidents_ += IsVicePresident(it->second) - was;
    return true;
}

// A failed delete returns its error with the member still held, counted and indexed, so the call
// can be repeated.
int32_t Club::RemoveMember(int mid, ClubMember::LeaveReason reason) {
    auto it = members_.find(mid);
    if (it == members_.end()) return proto::ERROR_SERVER_ERROR;
    // The official club's fund is bought with payments and the player joins
    // it again at his next login: it stays with him rather than in a row
    // for the back office.
    const int32_t err = it->second.Delete_DB(reason, club_type_ == kOfficialClub);
    if (err != proto::ERROR_OK) return err;
    ForgetMember(mid);
    return proto::ERROR_OK;
}

bool Club::ForgetMember(int mid) {
    auto it = members_.find(mid);
    if (it == members_.end()) return false;
    // Has to come before the erase, which destroys the member it looks at.
    vice_presidents_ -= IsVicePresident(it->second);
    members_.erase(it);
    if (link_.index != nullptr) link_.index->RemoveMember(mid, club_id_);
    return true;
}

// The cooldown in apply_cd_ is left alone, so a player whose application is gone may still have to
// wait before the next.
bool Club::RemoveApply(int mid) {
    auto it = applicants_.find(mid);
    if (it == applicants_.end() || !it->second.Delete_DB()) return false;
    applicants_.erase(it);
    return true;
}

// The pointer stays valid while other members come and go, and until this one is erased; AddMember
// for the same player overwrites the object it points to.
ClubMember* Club::GetMemberByMid(int mid) {
    auto it = members_.find(mid);
    return it == members_.end() ? nullptr : &it->second;
}

const ClubMember* Club::GetMemberByMid(int mid) const {
    auto it = members_.find(mid);
    return it == members_.end() ? nullptr : &it->second;
}

ClubApplicant* Club::GetApplicantByMid(int mid) {
    auto it = applicants_.find(mid);
    return it == applicants_.end() ? nullptr : &it->second;
}

// Adds to mids without emptying it, so the members of several clubs can be gathered in one set.
void Club::GetClubMemberMids(std::set<int>& mids) const {
    for (const auto& entry : members_) mids.insert(entry.first);
}

int32_t Club::MangerCount() const {
    // DCHECK_EQ evaluates its arguments only in debug builds, so release builds do not walk the
    // members here.
    DCHECK_EQ(vice_presidents_,
              std::count_if(members_.begin(), members_.end(),
                            [](const auto& entry) { return IsVicePresident(entry.second) != 0; }))
        << "club " << club_id_ << ": a position changed outside SetMemberPosition";
    return vice_presidents_;
}

bool Club::IsInApplyCd(int mid) const {
    return IsInApplyCd(mid, static_cast<int64_t>(std::time(nullptr)),
                       ConfigMgr::getInstance()->GetClubCfg().join_cd_time);
}

// The bound is included: with an application at 1000 and a cooldown of 60, the player still waits
// at 1060 and is free at 1061.
bool Club::IsInApplyCd(int mid, int64_t now, int64_t cd_seconds) const {
    auto it = apply_cd_.find(mid);
    if (it == apply_cd_.end()) return false;
    // A stored time in the future also cools down.
    return now - it->second <= cd_seconds;
}

// The rows point into members_, so they must not be used after the member is erased or the club is
// gone.
std::vector<const Club::MemberRow*> Club::MembersWhere(
    const std::function<bool(const MemberRow&)>& keep) const {
    std::vector<const MemberRow*> rows;
    for (const MemberRow& row : members_) {
        if (keep(row)) rows.push_back(&row);
    }
    return rows;
}

void Club::ListOrder(std::vector<const MemberRow*>& rows, std::size_t n) {
    // Logout times count only when both are offline (state 0). An online player 9 comes first,
    // then offline player 5 with logout 800, then offline player 3 with logout 500. The id decides
    // last, so no two rows tie and the order is the same on each run.
    auto before = [](const MemberRow* a, const MemberRow* b) {
        const int sa = a->second.GetOnLineState();
        const int sb = b->second.GetOnLineState();
        if (sa != sb) return sa > sb;
        if (sa == 0 && a->second.GetLogoutTime() != b->second.GetLogoutTime())
            return a->second.GetLogoutTime() > b->second.GetLogoutTime();
        return a->first < b->first;
    };
    // Without this bound, an n above the number of rows would put the middle iterator past the
    // end.
    n = std::min(n, rows.size());
    std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(n), rows.end(), before);
}

namespace {
// Required: the parts read or known replace these empty values.
void ClearItem(pt_club::CProtoMyClubItem& item) {
    item.set_club_img("");
    item.set_club_id(0);
    item.set_club_name("");
    item.set_address("");
    item.set_club_level(0);
    item.set_creater_nick("");
    item.set_creater_img("");
    item.set_create_time("");
    item.set_league_id(0);
    item.set_league_nick("");
    item.set_club_gold("");
    item.set_my_position(0);
    item.set_room_count(0);
}
}  // namespace

bool Club::ShowsItemTo(int mid) const {
    if (GetMemberByMid(mid) != nullptr || club_type_ == kOfficialClub) return true;
    LOG(ERROR) << "(ERROR) PackMyClubItem|member == nullptr,mid:" << mid << ",club_id:" << club_id_;
    return false;
}

void Club::PackMyClubItem(int mid, pt_club::CProtoMyClubItem& item) {
    // As a list of one: its rows in one exchange.
    pt_club::CProtoRspMyClubList one;
    PackMyClubItems(mid, {this}, one);
    // The swap replaces whatever item held before; the old content goes away with the local list.
    item.Swap(one.mutable_items(0));
}

// Runs in three steps: decide which clubs are shown and what to ask for, read it all together,
// then fill the items. Items are filled by position from 0, so rsp must arrive without items.
void Club::PackMyClubItems(int mid, const std::vector<Club*>& clubs, pt_club::CProtoRspMyClubList& rsp) {
    // The clubs shown decide the rows read; item i is clubs[i]'s.
    std::vector<Club*> shown;
    DataLayer::ClubItemAsk ask;
    for (Club* club : clubs) {
        // Added for a refused club too, so that positions in the reply match those in clubs; its
        // item keeps the empty values.
        ClearItem(*rsp.add_items());
        shown.push_back(club->ShowsItemTo(mid) ? club : nullptr);
        if (shown.back() == nullptr) continue;
        ask.creaters.insert(club->creater_);
        ask.club_ids.insert(club->club_id_);
        if (club->league_id_ > 0) ask.leagues.insert(club->league_id_);
        // A non-member viewing the official club has no fund there to ask for.
        if (club->GetMemberByMid(mid) == nullptr) continue;
        ask.member_of.insert(club->club_id_);
        // The agent flag is shown only to members of clubs that are not official, so it is asked
        // for only if there is one.
        if (club->club_type_ != kOfficialClub) ask.agent = true;
    }
    // With no club to show, neither MySQL nor Redis is asked.
    if (ask.club_ids.empty()) return;

    // A failed statement leaves its maps empty: every item takes what a
    // failed read of its own gives. The room counts come from Redis while
    // MySQL runs the statements.
    DataLayer::ClubItemRows read;
    std::map<int, int32_t> rooms;
    // The callback fills rooms by reference, and the loop below relies on it having finished when
    // this call returns.
    DataLayer::getInstance()->QueryClubItemRows(mid, ask, &read,
                                                [&] { ClubRoomKeys::CountClubRooms(ask.club_ids, &rooms); });

    for (std::size_t i = 0; i < shown.size(); ++i) {
        Club* club = shown[i];
        if (club == nullptr) continue;
        // Starts from defaults for each club, so a row not found leaves an empty text or 0 and
        // nothing carries over from the club before.
        ItemRows rows;
        auto creater = read.creaters.find(club->creater_);
        rows.creater_read = creater != read.creaters.end();
        if (rows.creater_read) {
            rows.creater_nick = creater->second.nick;
            rows.creater_img = creater->second.head_img;
        }
        auto info = read.infos.find(club->club_id_);
        rows.info_read = info != read.infos.end();
        if (rows.info_read) {
            rows.create_time = info->second.create_date;
            rows.president_fund = info->second.president_fund;
        }
        auto fund = read.funds.find(club->club_id_);
        if (fund != read.funds.end()) rows.club_fund = fund->second;
        auto level = read.levels.find(club->club_id_);
        rows.level_read = level != read.levels.end();
        if (rows.level_read) rows.level = level->second;
        auto league = read.league_names.find(club->league_id_);
        if (league != read.league_names.end()) rows.league_name = league->second;
        auto count = rooms.find(club->club_id_);
        if (count != rooms.end()) rows.room_count = count->second;
        rows.is_agent = read.is_agent;
        club->FillMyClubItem(mid, rows, *rsp.mutable_items(static_cast<int>(i)));
    }
}

// Not const: it also updates the held level and limits. Values not read stay as ClearItem set
// them.
void Club::FillMyClubItem(int mid, const ItemRows& rows, pt_club::CProtoMyClubItem& item) {
    const ClubMember* member = GetMemberByMid(mid);
    const bool official = club_type_ == kOfficialClub;
    if (rows.creater_read) {
        item.set_creater_nick(rows.creater_nick);
        item.set_creater_img(rows.creater_img);
    }
    if (rows.info_read) {
        item.set_create_time(rows.create_time);
        item.set_club_gold(rows.president_fund.str(1));
    }
    if (member != nullptr) item.set_club_fund(rows.club_fund.str(1));
    item.set_introduction(introduction_);
    item.set_club_img(club_img_);
    item.set_club_id(club_id_);
    item.set_club_name(name_);
    item.set_address(address_);
    item.set_club_level(level_);
    item.set_curr_member_count(static_cast<int32_t>(members_.size()));
    if (!rows.level_read) LogLevelUnread();
    // Comes before the limits are put in the item, as it sets them. Even with the level unread it
    // runs with the held one, which picks up the limits now configured for it.
    KeepLevel(rows.level_read ? rows.level : level_);
    item.set_max_member_count(members_limit_);
    item.set_curr_manger_count(MangerCount());
    item.set_max_manger_count(second_leader_num_);
    item.set_league_id(league_id_);
    // last_apply_time_ outlives the applicants, so 0 is sent once none is pending.
    item.set_last_apply_time(applicants_.empty() ? 0 : static_cast<int32_t>(last_apply_time_));
    item.set_club_type(club_type_);
    if (league_id_ > 0) item.set_league_nick(rows.league_name);
    item.set_allow_oc(allow_other_create_);
    item.set_allow_os(allow_other_search_);
    item.set_room_count(rows.room_count);
    // For the official club, a member's position stays 0 in the item.
    if (member != nullptr && !official) {
        item.set_my_position(member->GetPosition());
        item.set_is_agent(rows.is_agent);
    }
}

int32_t Club::GetClubLevel() const {
    int level = 0;
    // Any answer other than a row, whether a failure or no row, counts as unread.
    const bool read = DataLayer::getInstance()->QueryClubLevel(club_id_, &level) == DataLayer::Found::kRow;
    return LevelOrHeld(read ? &level : nullptr);
}

int32_t Club::LevelOrHeld(const int* read) const {
    if (read != nullptr) return *read;
    // A failed read must not downgrade the club: the held level stands.
    LogLevelUnread();
    return level_;
}

void Club::LogLevelUnread() const {
    LOG(ERROR) << "(ERROR) GetClubLevel|获取俱乐部等级失败！ club_id:" << club_id_;
}

void Club::ReloadClubCfg() { KeepLevel(GetClubLevel()); }

void Club::ReloadClubCfg(const std::map<int, int>& levels) {
    const auto found = levels.find(club_id_);
    KeepLevel(LevelOrHeld(found != levels.end() ? &found->second : nullptr));
}

// The level is taken over even when the configuration has no entry for it; just the limits then
// keep their former values.
void Club::KeepLevel(int level) {
    level_ = level;
    const club_cfg& cfg = ConfigMgr::getInstance()->GetClubCfg();
    auto it = cfg.item_.find(level_);
    if (it != cfg.item_.end()) {
        members_limit_ = it->second.members_limit;
        second_leader_num_ = it->second.second_leader_num;
    }
    // Stands after the lookup so that it overrides the member limit of the level. The vice
    // president limit still follows the level.
    if (club_type_ == kOfficialClub) members_limit_ = cfg.official_club_member_limit;
}
