/*
 * Loads the clubs, leagues, members and applicants into memory at start-up and keeps them in step
 * with the database as players join, leave and clubs are dismissed. Clubs report to the index,
 * which answers questions about a player or a type without a walk over the clubs. Removals and
 * dismissals run in two stages: a database move changes the rows and the money, then a follow-up
 * registered with MoneyMoves logs the funds, updates memory and notifies clients. A follow-up may
 * also run after a restart, from the move's stored row, so it cannot count on the club or member
 * being held.
 */
#include "ClubMgr.h"

#include <glog/logging.h>

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ClubRoles.h"
#include "ConfigMgr.h"
#include "DataLayer.h"
#include "GwConnector.h"
#include "MoneyMoves.h"
#include "RedisWrapper.h"
#include "RoomNotices.h"
#include "Tracer.h"
#include "club.pb.h"
#include "common.pb.h"
#include "helper.h"

namespace {
const int kLoadFailed = -1;
// The load returns this when the official club cannot be inserted, and kLoadFailed when stored
// data cannot be read or fails a check.
const int kServerError = -7;

// The check's failed condition and the value read, at error level.
#define LOAD_CHECK(cond, value)                                                                 \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            LOG(ERROR) << "(ERROR) LoadDataFromDB|Check failed: " #cond " (" << (value) << ")"; \
            return kLoadFailed;                                                                 \
        }                                                                                       \
    } while (0)

// A query that failed, at once or while its rows were read: what was not
// loaded, the statement, its error and the setting that bounded it.
#define LOAD_CHECK_RESULT(rows, what)                                                 \
    do {                                                                              \
        if (!(rows)) {                                                                \
            LOG(ERROR) << "(ERROR) LoadDataFromDB|" << (what)                         \
                       << " not loaded: " << DataLayer::getInstance()->LastFailure(); \
            return kLoadFailed;                                                       \
        }                                                                             \
    } while (0)

// Positions of the named columns in a stream's rows, found once; the names
// not found are listed in missing.
struct Columns {
    Columns(const brenlox2::IRowStream& rows, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const int at = rows.Column(name);
            // A name not found still takes its place in at_, as a negative position, so the names
            // after it keep their numbers. The caller has to test missing before it reads a row.
            if (at < 0) missing += std::string(missing.empty() ? "" : ",") + name;
            at_.push_back(at);
        }
    }
    // The index is the name's place in the constructor's list, not in the table. In the club load
    // c[9] is league_id, the tenth name, so adding a name in the middle of a list shifts the
    // indices after it.
    int operator[](size_t i) const { return at_[i]; }
    std::string missing;

private:
    std::vector<int> at_;
};

// club_news_template new_type of a club's dismissal and of a member's exit.
const int kNewsDismissed = 6;
const int kNewsMemberLeft = 7;

// The gold_log rows of the funds the dismissal moved to former_member_fund;
// false, none sent, when they cannot be read.
bool LogDismissedFunds(int club_id, int held, const std::string& event_id) {
    // No fund was moved, so there is nothing to read or log and the dismissal can go on.
    if (held == 0) return true;
    std::vector<DataLayer::KeptFund> funds;
    if (!DataLayer::getInstance()->QueryKeptFunds(event_id, &funds)) {
        // The funds are kept all the same; their log rows wait for a retry.
        LOG(ERROR) << "(ERROR) ReqDismissClub|club_id:" << club_id
                   << " kept funds unread, event_id:" << event_id;
        return false;
    }
    // Their countries in one exchange: a club may have hundreds of members.
    std::vector<const DataLayer::KeptFund*> kept;
    for (const DataLayer::KeptFund& fund : funds) {
        // Pointers into funds, which must not change until the last log row is written. Members
        // who held nothing are left out, so no country is asked for them.
        if (fund.club_fund != fund_type() || fund.agent_fund != fund_type()) kept.push_back(&fund);
    }
    // Both vectors get their full size before the loop, because the batch is handed pointers to
    // their elements; growing them before Run would leave those pointers dangling.
    std::vector<std::string> countries(kept.size());
    std::vector<int32_t> found(kept.size(), 0);
    CRedisWrapper::Batch redis(*CRedisWrapper::getInstance());
    for (std::size_t i = 0; i < kept.size(); ++i)
        redis.get_user_country(kept[i]->mid, &countries[i], &found[i]);
    redis.Run();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // A country that could not be read is logged as empty: a Redis failure does not hold back
        // the record of the money.
        ClubMember::LogFundsKept(club_id, kept[i]->mid, kept[i]->club_fund, kept[i]->agent_fund, event_id,
                                 found[i] == kRedisOk ? countries[i] : std::string());
    }
    return true;
}

}  // namespace

// Both tables are indexed by position, 0 to 2, in both dimensions, so a position has to pass
// IsValidPosition before it is used here.
const bool ClubMgr::kSetPosRight[kPositions][kPositions] = {
    {false, false, false}, {false, false, false}, {true, true, false}};
const bool ClubMgr::kRemoveRight[kPositions][kPositions] = {
    {false, false, false}, {true, false, false}, {true, true, false}};
int32_t ClubMgr::OfficialClubId = 0;

// The follow-ups are static functions without an object, so they reach their manager through this
// pointer. While it is null they return false and nothing is completed.
ClubMgr* ClubMgr::completing_ = nullptr;

ClubMgr::ClubMgr(boost::asio::io_context& ios) : ios_(ios) {
    // The newest manager completes dismissals and departures; with none,
    // they wait unsettled.
    completing_ = this;
    MoneyMoves::getInstance()->SetFollowUp(MoneyMoves::kClubDismissal, &ClubMgr::DismissalFollowUp);
    MoneyMoves::getInstance()->SetFollowUp(MoneyMoves::kMemberLeave, &ClubMgr::LeaveFollowUp);
}

ClubMgr::~ClubMgr() {
    // A newer manager may have taken over already; its pointer must stay.
    if (completing_ == this) completing_ = nullptr;
}

bool ClubMgr::DismissalFollowUp(const DataLayer::MoneyRow& move) {
    return completing_ != nullptr && completing_->CompleteDismissal(move);
}

bool ClubMgr::LeaveFollowUp(const DataLayer::MoneyRow& move) {
    return completing_ != nullptr && completing_->CompleteLeave(move);
}

int ClubMgr::Init() {
    // A start-up load: no player waits on it, and a million members take
    // longer than a request's statement may.
    const DataLayer::OwnWork load;
    return LoadDataFromDB();
}

void ClubMgr::AddClub(const Club& club) {
    // The entry before goes whole, its members out of the index with it.
    clubs_.erase(club.GetClubId());
    // The entry in the map is attached to the index, not the argument: the held copy is the one
    // whose later changes have to be reported.
    clubs_.emplace(club.GetClubId(), club).first->second.ReportTo(&club_index_);
}

Club* ClubMgr::GetClubByID(int club_id) {
    auto it = clubs_.find(club_id);
    return it == clubs_.end() ? nullptr : &it->second;
}

ClubLeague* ClubMgr::GetLeagueByID(int league_id) {
    auto it = leagues_.find(league_id);
    return it == leagues_.end() ? nullptr : &it->second;
}

Club* ClubMgr::GetOfficialClub() {
    // Asked at every login: the load keeps the lowest official id, and
    // official clubs come only with the load.
    Club* official = GetClubByID(OfficialClubId);
    // The type is tested as well as the id, so an OfficialClubId that names no held official club
    // falls through to the lowest id in the index.
    if (official != nullptr && official->GetClubType() == kOfficialClub) return official;
    const std::set<int>& held = club_index_.Official();
    return held.empty() ? nullptr : GetClubByID(*held.begin());
}

// The order matters. Clubs come first because the later rows are attached to them or checked
// against them; leagues come next, so that clubs naming a league that is not held can be detached;
// members and applicants follow. The first failed query or check ends the load with a negative
// result and leaves whatever was read until then in memory, so a caller must not go on after one.
int32_t ClubMgr::LoadDataFromDB() {
    DataLayer* dl = DataLayer::getInstance();
    clubs_.clear();
    leagues_.clear();
    OfficialClubId = 0;
    // Rows of these clubs in the later tables are passed over. Without the set they would fail the
    // check that their club is held and stop the load.
    std::set<int> dismissed;
    // Member clubs of every league, read with the clubs instead of one query
    // per league.
    std::map<int, std::set<int>> league_clubs;

    std::unique_ptr<brenlox2::IRowStream> rows = dl->QueryAllClubs();
    LOAD_CHECK_RESULT(rows, "the clubs");
    {
        const Columns c(*rows, {"club_id", "club_name", "creater_mid", "level", "allow_other_create",
                                "allow_other_search", "address", "Introduction", "club_img", "league_id",
                                "club_stat", "club_type"});
        // Tested before the first row, since a missing column would be read at a negative
        // position.
        LOAD_CHECK(c.missing.empty(), c.missing);
        while (rows->Next()) {
            const int club_id = static_cast<int>(rows->GetLong(c[0]));
            const int creater_mid = static_cast<int>(rows->GetLong(c[2]));
            LOAD_CHECK(club_id > 0, club_id);
            LOAD_CHECK(creater_mid > 0, creater_mid);
            const int league_id = static_cast<int>(rows->GetLong(c[9]));
            if (league_id > 0) league_clubs[league_id].insert(club_id);
            if (rows->GetLong(c[10]) != 1) {
                dismissed.insert(club_id);
                continue;
            }
            Club item;
            item.Init(club_id, league_id, rows->GetString(c[1]), creater_mid, rows->GetLong(c[4]) != 0,
                      rows->GetLong(c[5]) != 0, rows->GetString(c[6]), rows->GetString(c[8]),
                      rows->GetString(c[7]), static_cast<int>(rows->GetLong(c[3])),
                      static_cast<int>(rows->GetLong(c[11])));
            // The hint at the end is right when rows arrive in ascending id; any other order gives
            // the same map, only more slowly. The club reports to the index once it sits in the
            // map, as in AddClub.
            clubs_.emplace_hint(clubs_.end(), club_id, std::move(item))->second.ReportTo(&club_index_);
        }
    }
    // Next also returns false when the stream breaks off, so a partly read table has to be told
    // apart from a finished one here.
    LOAD_CHECK_RESULT(!rows->Failed(), "the clubs");
    // Counts dismissed clubs too, and is taken before the stream is released. With clubs_.size()
    // in its place, a table holding nothing but dismissed clubs would look empty and have its ids
    // reset.
    const size_t club_rows = rows->RowsRead();
    rows.reset();
    if (club_rows == 0) dl->ResetClubIds();

    // Every caller takes the lowest id; a second official club only warns.
    for (const auto& entry : clubs_) {
        if (entry.second.GetClubType() != kOfficialClub) continue;
        if (OfficialClubId == 0) {
            OfficialClubId = entry.first;
        } else {
            LOG(ERROR) << "(ERROR) LoadDataFromDB|second official club:" << entry.first
                       << " ignored, official club:" << OfficialClubId;
        }
    }
    if (OfficialClubId == 0) {
        Club item;
        item.Init(0, 0, "Velmar", 999999, false, true, "MYS-MYS-NS-LB-JH-JHB", "1", "official club", 5,
                  kOfficialClub);
        // Comes after the whole club table was read without failure, so a broken read cannot lead
        // to a second official club. Init was given id 0; the id is taken from the item only after
        // the insert.
        if (!item.Insert_DB()) {
            LOG(ERROR) << "(ERROR) LoadDataFromDB|item.Insert_DB failed";
            return kServerError;
        }
        OfficialClubId = item.GetClubId();
        AddClub(item);
    }
    LOG(INFO) << "(INFO) LoadDataFromDB|clubs_.size:" << clubs_.size();

    rows = dl->QueryAllLeagues();
    LOAD_CHECK_RESULT(rows, "the leagues");
    {
        const Columns c(*rows, {"league_id", "name", "creater_mid", "creater_clubid", "league_room_perm"});
        LOAD_CHECK(c.missing.empty(), c.missing);
        while (rows->Next()) {
            const int creater_clubid = static_cast<int>(rows->GetLong(c[3]));
            // A league goes with the club that founded it. Other clubs that still name it are
            // detached further down.
            if (dismissed.count(creater_clubid) != 0) continue;
            const int league_id = static_cast<int>(rows->GetLong(c[0]));
            ClubLeague league;
            auto members = league_clubs.find(league_id);
            // A league no club names gets an empty set, which still counts as loaded and saves a
            // query.
            league.Init(league_id, rows->GetString(c[1]), static_cast<int>(rows->GetLong(c[2])),
                        creater_clubid, rows->GetLong(c[4]) == 1,
                        members == league_clubs.end() ? std::set<int>() : std::move(members->second));
            leagues_[league_id] = std::move(league);
        }
    }
    LOAD_CHECK_RESULT(!rows->Failed(), "the leagues");
    const size_t league_rows = rows->RowsRead();
    rows.reset();
    league_clubs.clear();
    if (league_rows == 0) dl->ResetLeagueIds();

    // A club never points at a league that is not held.
    for (auto& entry : clubs_) {
        Club& club = entry.second;
        // Say club 12 names league 5, and the club that founded league 5 was dismissed: 5 is not
        // in leagues_, so club 12 is set to league 0. League 0 means none and is left alone.
        if (club.GetLeagueID() == 0 || leagues_.count(club.GetLeagueID()) != 0) continue;
        const int league_id = club.GetLeagueID();
        // The row may fail to change; the club is detached in memory anyway.
        const bool stored = club.SetLeagueID(0) == 0;
        if (!stored) club.DetachLeague();
        LOG(ERROR) << "(ERROR) LoadDataFromDB|club:" << entry.first << " league:" << league_id
                   << " not loaded, detached" << (stored ? "" : " (row unchanged)");
    }

    rows = dl->QueryAllClubMembers();
    LOAD_CHECK_RESULT(rows, "the club members");
    {
        const Columns c(*rows, {"club_id", "mid", "position", "Nike", "linestate", "LastLogoutTime"});
        LOAD_CHECK(c.missing.empty(), c.missing);
        Club* club = nullptr;  // rows of one club tend to come together
        while (rows->Next()) {
            const int club_id = static_cast<int>(rows->GetLong(c[0]));
            // Stands before the checks, so a bad value in a dismissed club's row does not stop the
            // start-up.
            if (dismissed.count(club_id) != 0) continue;
            const int mid = static_cast<int>(rows->GetLong(c[1]));
            const int position = static_cast<int>(rows->GetLong(c[2]));
            LOAD_CHECK(club_id > 0, club_id);
            LOAD_CHECK(mid > 0, mid);
            ClubMember member;
            const bool position_in_range =
                member.Init(club_id, mid, rows->GetString(c[3]), position,
                            static_cast<int>(rows->GetLong(c[4])), rows->GetLong(c[5]));
            // One position out of range ends the load; the member is not skipped, and the message
            // names the club, player and position to look for.
            LOAD_CHECK(position_in_range, "club " + std::to_string(club_id) + " mid " + std::to_string(mid) +
                                              " position " + std::to_string(position));
            // The pointer stays good because the loop adds no club and erases none. Rows in mixed
            // order cost a lookup each time the club changes, nothing more.
            if (club == nullptr || club->GetClubId() != club_id) club = GetClubByID(club_id);
            LOAD_CHECK(club != nullptr, club_id);
            club->AddMember(member);
        }
    }
    LOAD_CHECK_RESULT(!rows->Failed(), "the club members");
    // The rows read, those of dismissed clubs included, so it can exceed the number of members
    // held.
    LOG(INFO) << "(INFO) LoadDataFromDB|club_members rows:" << rows->RowsRead();
    rows.reset();

    rows = dl->QueryAllClubApplicants();
    LOAD_CHECK_RESULT(rows, "the club applicants");
    {
        const Columns c(*rows, {"club_id", "mid", "apply_time", "verification", "Nike"});
        LOAD_CHECK(c.missing.empty(), c.missing);
        while (rows->Next()) {
            const int club_id = static_cast<int>(rows->GetLong(c[0]));
            if (dismissed.count(club_id) != 0) continue;
            ClubApplicant applicant;
            // The nickname is the last column and the verification text the one before it, while
            // Init takes the nickname first; hence c[4] ahead of c[3].
            applicant.Init(static_cast<int>(rows->GetLong(c[1])), club_id, rows->GetLong(c[2]),
                           rows->GetString(c[4]), rows->GetString(c[3]));
            Club* club = GetClubByID(club_id);
            LOAD_CHECK(club != nullptr, club_id);
            club->AddApplicant(applicant);
        }
    }
    LOAD_CHECK_RESULT(!rows->Failed(), "the club applicants");
    return 0;
}

// Puts the player in the official club unless he is in it or a limit stands in the way. The
// failures are logged and not returned, so the caller cannot tell whether he joined.
void ClubMgr::AutoJoinOfficialClub(int mid) {
    Club* official = GetOfficialClub();
    if (official == nullptr) {
        LOG(ERROR) << "(ERROR) AutoJoinOfficialClub|official club is nullptr!";
        return;
    }
    if (official->GetMemberByMid(mid) != nullptr) return;
    const club_cfg& cfg = ConfigMgr::getInstance()->GetClubCfg();
    // With a join_limit of 5, a player in 4 clubs gets in and one in 5 does not. The official club
    // counts like the others.
    if (MembershipCount(mid) >= cfg.join_limit) {
        LOG(ERROR) << "(ERROR) AutoJoinOfficialClub|upper join_limit! mid:" << mid;
        return;
    }
    if (static_cast<int64_t>(official->GetAllMembers().size()) >= cfg.official_club_member_limit) {
        LOG(ERROR) << "(ERROR) AutoJoinOfficialClub|upper member_limit!  office_club:"
                   << official->GetClubId();
        return;
    }
    const ClubMember member = ClubMember::OfPlayer(official->GetClubId(), mid, kMember);
    // The row comes first: if the insert fails, memory has not changed and a later call can try
    // again.
    if (!member.Insert_DB()) {
        LOG(ERROR) << "(ERROR) AutoJoinOfficialClub|member.Insert_DB failed";
        return;
    }
    official->AddMember(member);
    official->OnMembersDelta(true);
    pt_club::CProtoNotifyAuditApply notify;
    notify.set_club_name(official->GetName());
    // The player made no application; he gets the same message as one whose application was
    // accepted.
    notify.set_agree(true);
    notify.set_club_type(official->GetClubType());
    GwConnector::getInstance()->SendToClient(mid, pt_club::NotifyAuditApply, &notify);
}

int ClubMgr::ChangClubMemberStateLogoutTime(int mid, int club_id) {
    std::string name;
    int state = 0;
    int64_t logout_time = 0;
    // Runs at every login and logout: one read of the row, and a failed one
    // never copies defaults into the members.
    if (DataLayer::getInstance()->QueryMemberState(mid, &name, &state, &logout_time) !=
        DataLayer::Found::kRow)
        return -1;
    // An id below 1 stands for all the player's clubs; otherwise the one club is refreshed.
    if (club_id < 1) {
        RefreshMemberState(mid, name, state, logout_time);
    } else {
        RefreshMember(GetClubByID(club_id), mid, name, state, logout_time);
    }
    return 0;
}

void ClubMgr::RefreshMemberState(int mid, const std::string& name, int state, int64_t logout_time) {
    // RefreshMember changes no membership, so the set of ids being walked stays as it is.
    for (int id : ClubsOf(mid)) RefreshMember(GetClubByID(id), mid, name, state, logout_time);
}

void ClubMgr::RefreshMember(Club* club, int mid, const std::string& name, int state, int64_t logout_time) {
    // A club that is not held and a player who is not in it are both passed over without an error.
    ClubMember* member = club != nullptr ? club->GetMemberByMid(mid) : nullptr;
    if (member == nullptr) return;
    member->SetLogoutTime(logout_time);
    member->SetOnLineState(state);
    member->SetName(name);
}

void ClubMgr::OnDayReset() { Tracer::getInstance()->WriteLog(DataLayer::getInstance()->ClubStatDaySql()); }

int ClubMgr::MembershipCount(int mid) const { return static_cast<int>(ClubsOf(mid).size()); }

void ClubMgr::SendToMembers(const Club& club, int cmd, const google::protobuf::Message& msg) {
    GwConnector::getInstance()->SendToClients(ReachableMembers(club), cmd, msg);
}

// Narrows a club's members to those worth sending to. If 40 of 500 members may be online, a club
// message is addressed to 40. The routes are fetched once for the whole walk, and each member's
// cached line state goes into the decision.
std::vector<int> ClubMgr::ReachableMembers(const Club& club) {
    const PlayerRoutes& routes = GwConnector::getInstance()->Routes();
    std::vector<int> mids;
    for (const auto& entry : club.GetAllMembers()) {
        if (routes.MayBeOnline(entry.first, entry.second.GetOnLineState() != 0)) mids.push_back(entry.first);
    }
    return mids;
}

// Counts characters, not bytes: two letters of two bytes each fit a max_chars of 2. Text whose
// length Utf8Length cannot give does not fit, however short.
bool ClubMgr::TextFits(const std::string& text, std::size_t max_chars) {
    std::size_t chars = 0;
    return Utf8Length(text, &chars) && chars <= max_chars;
}

// ---- the dismissal's follow-up

bool ClubMgr::CompleteDismissal(const DataLayer::MoneyRow& move) {
    const int club_id = move.club_id;
    // Runs before anything else changes: on false the club is still held and no one has been told,
    // so the whole follow-up can be repeated.
    if (!LogDismissedFunds(club_id, move.cards, move.event_id)) return false;
    Club* club = GetClubByID(club_id);
    if (club == nullptr) {
        // Completed from the journal after a restart: the club was not loaded,
        // and its members are not known here. Its news and its rooms still go.
        std::vector<std::string> note;
        // The note holds the creator's id and then the club's name. If it cannot be read, the news
        // is left out but the rooms are still dismissed.
        if (MoneyMoves::ReadNote(move, 2, "CompleteDismissal", &note)) {
            std::string name = note[1];
            // A name that contains the note's separator comes back in several fields. Note with an
            // empty first field gives the separator followed by the field, so "7", "Red", "Blue"
            // yields creator 7 and the name Red and Blue with the separator between them.
            for (std::size_t i = 2; i < note.size(); ++i) name += MoneyMoves::Note({"", note[i]});
            const std::string nick = DataLayer::getInstance()->QueryPlayerName(std::atoi(note[0].c_str()));
            Club::InsertClubNewToDb({nick, name}, club_id, kClubNews, kNewsDismissed);
        }
        LOG(INFO) << "(INFO) ReqDismissClub|completed from the journal, club_id:" << club_id;
        RoomNotices::DismissClubRoom(club_id, 0, true);
        return true;
    }
    ClubLeague* league = GetLeagueByID(club->GetLeagueID());
    // A copy, because the erase below destroys the held club while its name, creator and member
    // list are still needed for the news and the messages.
    const Club dismissed = *club;
    int league_owner = 0;
    if (league != nullptr) {
        league->RemoveClubID(club_id);
        league_owner = league->GetCreaterMid();
    }
    // From here the club pointer is dangling; use dismissed. The club is gone from memory before
    // its members are told, so a request they make on the message no longer finds it.
    clubs_.erase(club_id);
    LOG(INFO) << "(INFO) ReqDismissClub|freeze club_id:" << club_id;

    const std::string nick = DataLayer::getInstance()->QueryPlayerName(dismissed.GetCreater());
    Club::InsertClubNewToDb({nick, dismissed.GetName()}, club_id, kClubNews, kNewsDismissed);
    pt_club::CProtoNotifyDismissClub notify;
    notify.set_creater_id(dismissed.GetCreater());
    notify.set_nike(nick);
    notify.set_club_name(dismissed.GetName());
    notify.set_club_id(club_id);
    SendToMembers(dismissed, pt_club::NotifyDismissClub, notify);
    // The league's founder need not be a member of this club, so he is sent the message
    // separately. 0 means the club was in no held league.
    if (league_owner != 0)
        GwConnector::getInstance()->SendToClient(league_owner, pt_club::NotifyDismissClub, &notify);
    // Player 0 with true covers the whole club; CompleteLeave passes one player and false.
    RoomNotices::DismissClubRoom(club_id, 0, true);
    return true;
}

// ---- removal and exit

int32_t ClubMgr::Leave(const Club& club, int mid, ClubMember::LeaveReason reason,
                       const std::function<void(int32_t)>& late) {
    // The official club's fund is bought with payments and the player joins
    // it again at his next login: it stays with him rather than in a row
    // for the back office.
    DataLayer::MoneyRow move =
        MoneyMoves::NewMove(MoneyMoves::kMemberLeave, MoneyMoves::Note({std::to_string(reason)}));
    // The reason goes to the procedure and also into the note, where CompleteLeave reads it back.
    // Memory is not touched here: the member stays in the club until that follow-up takes him out.
    const DataLayer::Found found = DataLayer::getInstance()->CallRemoveClubMember(
        &move, club.GetClubId(), mid, reason, club.GetClubType() == kOfficialClub);
    return MoneyMoves::getInstance()->SettleNow(
        move, found,
        [](const DataLayer::MoneyRow* done) {
            // Three outcomes: no result or an unexpected error is a server error, kFundHeld tells
            // the player that his fund keeps him in, and 0 is success.
            if (done == nullptr || (done->err != 0 && done->err != DataLayer::kFundHeld))
                return proto::ERROR_SERVER_ERROR;
            return done->err == 0 ? proto::ERROR_OK : proto::ERROR_FUND_LESS_LEAVE_FUND;
        },
        late);
}

bool ClubMgr::CompleteLeave(const DataLayer::MoneyRow& move) {
    const int club_id = move.club_id;
    const int mid = move.mid;
    Club* club = GetClubByID(club_id);
    // Completed from the journal after a restart, he may have joined again:
    // memory follows only a row that is gone.
    const DataLayer::Found row = club != nullptr && club->GetMemberByMid(mid) != nullptr
                                     ? DataLayer::getInstance()->QueryMemberRow(club_id, mid)
                                     : DataLayer::Found::kNoRow;
    // A failed read cannot tell a player who has gone from one who has joined again. Leaving
    // before LogLeft also means that a repeated run does not log the funds twice.
    if (row == DataLayer::Found::kFailed) return false;
    // Logged whether or not the club is still held, because the money was moved in either case.
    ClubMember::LogLeft(move);
    // The first field is the reason as Leave wrote it: "1" for a removal, "2" for the player's own
    // exit.
    const bool removed = MoneyMoves::NoteFields(move.note)[0] == std::to_string(ClubMember::kRemoved);
    // The club went (its rooms with it), or he is a member again: the rooms
    // he holds now are not his old membership's to close.
    if (club == nullptr || row == DataLayer::Found::kRow) return true;
    // The row is gone by now, so this brings memory into line with it. It has to come before the
    // count is reported as one fewer.
    club->ForgetMember(mid);
    club->OnMembersDelta(false);
    // The two cases tell different people: a removed player is told himself and his rooms are
    // closed, while an exit goes into the club news and is told to the creator.
    if (removed) {
        pt_club::CProtoNotifyRemoveMember notify;
        notify.set_creater_id(club->GetCreater());
        notify.set_nike(DataLayer::getInstance()->QueryPlayerName(club->GetCreater()));
        notify.set_club_name(club->GetName());
        notify.set_club_id(club_id);
        GwConnector::getInstance()->SendToClient(mid, pt_club::NotifyRemoveMember, &notify);
        RoomNotices::DismissClubRoom(club_id, mid, false);
        return true;
    }
    // The nickname is read from the database because the member's cached record has already been
    // dropped.
    const std::string nick = DataLayer::getInstance()->QueryPlayerName(mid);
    Club::InsertClubNewToDb({nick, club->GetName()}, club_id, kClubNews, kNewsMemberLeft);
    pt_club::CProtoNotifyExitClub notify;
    notify.set_mid(mid);
    notify.set_nike(nick);
    notify.set_club_name(club->GetName());
    notify.set_club_id(club_id);
    GwConnector::getInstance()->SendToClient(club->GetCreater(), pt_club::NotifyExitClub, &notify);
    return true;
}
