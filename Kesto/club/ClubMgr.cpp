#include "ClubMgr.h"

#include <glog/logging.h>

#include <set>
#include <string>

#include "ConfigMgr.h"
#include "DataLayer.h"
#include "GwConnector.h"
#include "Tracer.h"
#include "club.pb.h"

namespace {
const int kOfficialType = 1;
const int kLoadFailed = -1;
const int kServerError = -7;

// The check's failed condition and the value read, at error level.
#define LOAD_CHECK(cond, value)                                                                 \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            LOG(ERROR) << "(ERROR) LoadDataFromDB|Check failed: " #cond " (" << (value) << ")"; \
            return kLoadFailed;                                                                 \
        }                                                                                       \
    } while (0)

#define LOAD_CHECK_RESULT(ptr)                                                         \
    do {                                                                               \
        if (!(ptr)) {                                                                  \
            LOG(ERROR) << "(ERROR) LoadDataFromDB|Check failed: " #ptr " != nullptr "; \
            return kLoadFailed;                                                        \
        }                                                                              \
    } while (0)
}  // namespace

const bool ClubMgr::kSetPosRight[3][3] = {{false, false, false}, {false, false, false}, {true, true, false}};
const bool ClubMgr::kRemoveRight[3][3] = {{false, false, false}, {true, false, false}, {true, true, false}};
int32_t ClubMgr::OfficialClubId = 0;

ClubMgr::ClubMgr(boost::asio::io_context& ios) : ios_(ios) {}

ClubMgr::~ClubMgr() {}

int ClubMgr::Init() { return LoadDataFromDB(); }

Club* ClubMgr::GetClubByID(int club_id) {
    auto it = clubs_.find(club_id);
    return it == clubs_.end() ? nullptr : &it->second;
}

ClubLeague* ClubMgr::GetLeagueByID(int league_id) {
    auto it = leagues_.find(league_id);
    return it == leagues_.end() ? nullptr : &it->second;
}

Club* ClubMgr::GetOfficialClub() {
    for (auto& entry : clubs_) {
        if (entry.second.GetClubType() == kOfficialType) return &entry.second;
    }
    return nullptr;
}

int32_t ClubMgr::LoadDataFromDB() {
    DataLayer* dl = DataLayer::getInstance();
    clubs_.clear();
    leagues_.clear();
    OfficialClubId = 0;
    std::set<int> dismissed;

    std::shared_ptr<brenlox2::IQueryResult> result = dl->QueryAllClubs();
    LOAD_CHECK_RESULT(result);
    const size_t club_rows = result->RowCount();
    for (size_t i = 0; i < result->RowCount(); ++i) {
        const int club_id = static_cast<int>(result->GetItemLong(i, "club_id"));
        const int creater_mid = static_cast<int>(result->GetItemLong(i, "creater_mid"));
        LOAD_CHECK(club_id > 0, club_id);
        LOAD_CHECK(creater_mid > 0, creater_mid);
        if (result->GetItemLong(i, "club_stat") != 1) {
            dismissed.insert(club_id);
            continue;
        }
        const int type = static_cast<int>(result->GetItemLong(i, "club_type"));
        Club item;
        item.Init(club_id, static_cast<int>(result->GetItemLong(i, "league_id")),
                  result->GetItemString(i, "club_name"), creater_mid,
                  result->GetItemLong(i, "allow_other_create") != 0,
                  result->GetItemLong(i, "allow_other_search") != 0, result->GetItemString(i, "address"),
                  result->GetItemString(i, "club_img"), result->GetItemString(i, "Introduction"),
                  static_cast<int>(result->GetItemLong(i, "level")), type);
        AddClub(item);
    }
    result.reset();
    if (club_rows == 0) dl->ResetClubIds();

    // Every caller takes the lowest id; a second official club only warns.
    for (const auto& entry : clubs_) {
        if (entry.second.GetClubType() != kOfficialType) continue;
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
                  kOfficialType);
        if (!item.Insert_DB()) {
            LOG(ERROR) << "(ERROR) LoadDataFromDB|item.Insert_DB failed";
            return kServerError;
        }
        OfficialClubId = item.GetClubId();
        AddClub(item);
    }
    LOG(INFO) << "(INFO) LoadDataFromDB|clubs_.size:" << clubs_.size();

    result = dl->QueryAllLeagues();
    LOAD_CHECK_RESULT(result);
    const size_t league_rows = result->RowCount();
    for (size_t i = 0; i < result->RowCount(); ++i) {
        const int creater_clubid = static_cast<int>(result->GetItemLong(i, "creater_clubid"));
        if (dismissed.count(creater_clubid) != 0) continue;
        const int league_id = static_cast<int>(result->GetItemLong(i, "league_id"));
        ClubLeague league;
        league.Init(league_id, result->GetItemString(i, "name"),
                    static_cast<int>(result->GetItemLong(i, "creater_mid")), creater_clubid,
                    result->GetItemLong(i, "league_room_perm") == 1);
        leagues_[league_id] = league;
    }
    result.reset();
    if (league_rows == 0) dl->ResetLeagueIds();

    // A club never points at a league that is not held.
    for (auto& entry : clubs_) {
        Club& club = entry.second;
        if (club.GetLeagueID() == 0 || leagues_.count(club.GetLeagueID()) != 0) continue;
        const int league_id = club.GetLeagueID();
        // The row may fail to change; the club is detached in memory anyway.
        const bool stored = club.SetLeagueID(0) == 0;
        if (!stored) club.DetachLeague();
        LOG(ERROR) << "(ERROR) LoadDataFromDB|club:" << entry.first << " league:" << league_id
                   << " not loaded, detached" << (stored ? "" : " (row unchanged)");
    }

    result = dl->QueryAllClubMembers();
    LOAD_CHECK_RESULT(result);
    for (size_t i = 0; i < result->RowCount(); ++i) {
        const int club_id = static_cast<int>(result->GetItemLong(i, "club_id"));
        if (dismissed.count(club_id) != 0) continue;
        const int mid = static_cast<int>(result->GetItemLong(i, "mid"));
        const int position = static_cast<int>(result->GetItemLong(i, "position"));
        LOAD_CHECK(club_id > 0, club_id);
        LOAD_CHECK(mid > 0, mid);
        ClubMember member;
        const bool position_in_range = member.Init(club_id, mid, result->GetItemString(i, "Nike"), position,
                                                   static_cast<int>(result->GetItemLong(i, "linestate")),
                                                   result->GetItemLong(i, "LastLogoutTime"));
        LOAD_CHECK(position_in_range, "club " + std::to_string(club_id) + " mid " + std::to_string(mid) +
                                          " position " + std::to_string(position));
        Club* club = GetClubByID(club_id);
        LOAD_CHECK(club != nullptr, club_id);
        club->AddMember(member);
    }
    result.reset();

    result = dl->QueryAllClubApplicants();
    LOAD_CHECK_RESULT(result);
    for (size_t i = 0; i < result->RowCount(); ++i) {
        const int club_id = static_cast<int>(result->GetItemLong(i, "club_id"));
        if (dismissed.count(club_id) != 0) continue;
        ClubApplicant applicant;
        applicant.Init(static_cast<int>(result->GetItemLong(i, "mid")), club_id,
                       result->GetItemLong(i, "apply_time"), result->GetItemString(i, "Nike"),
                       result->GetItemString(i, "verification"));
        Club* club = GetClubByID(club_id);
        LOAD_CHECK(club != nullptr, club_id);
        club->AddApplicant(applicant);
    }
    return 0;
}

void ClubMgr::AutoJoinOfficialClub(int mid) {
    Club* official = GetOfficialClub();
    if (official == nullptr) {
        LOG(ERROR) << "(ERROR) AutoJoinOfficialClub|official club is nullptr!";
        return;
    }
    if (official->GetMemberByMid(mid) != nullptr) return;
    const club_cfg& cfg = ConfigMgr::getInstance()->GetClubCfg();
    int joined = 0;
    for (const auto& entry : clubs_) {
        if (entry.second.GetMemberByMid(mid) != nullptr) ++joined;
    }
    if (joined >= cfg.join_limit) {
        LOG(ERROR) << "(ERROR) AutoJoinOfficialClub|upper join_limit! mid:" << mid;
        return;
    }
    if (static_cast<int64_t>(official->GetAllMembers().size()) >= cfg.official_club_member_limit) {
        LOG(ERROR) << "(ERROR) AutoJoinOfficialClub|upper member_limit!  office_club:"
                   << official->GetClubId();
        return;
    }
    DataLayer* dl = DataLayer::getInstance();
    ClubMember member;
    member.Init(official->GetClubId(), mid, dl->QueryPlayerName(mid), 0, dl->QueryPlayerLinestate(mid),
                dl->QueryPlayerLogoutTime(mid));
    if (!member.Insert_DB()) {
        LOG(ERROR) << "(ERROR) AutoJoinOfficialClub|member.Insert_DB failed";
        return;
    }
    official->AddMember(member);
    official->OnMembersDelta(true);
    pt_club::CProtoNotifyAuditApply notify;
    notify.set_club_name(official->GetName());
    notify.set_agree(true);
    notify.set_club_type(official->GetClubType());
    GwConnector::getInstance()->SendToClient(mid, pt_club::NotifyAuditApply, &notify);
}

int ClubMgr::ChangClubMemberStateLogoutTime(int mid, int club_id) {
    DataLayer* dl = DataLayer::getInstance();
    const int state = dl->QueryPlayerLinestate(mid);
    if (state < 0) return -1;
    const int64_t logout_time = dl->QueryPlayerLogoutTime(mid);
    if (logout_time < 0) return -1;
    const std::string name = dl->QueryPlayerName(mid);
    auto refresh = [&](Club& club) {
        ClubMember* member = club.GetMemberByMid(mid);
        if (member == nullptr) return;
        member->SetLogoutTime(logout_time);
        member->SetOnLineState(state);
        member->SetName(name);
    };
    if (club_id < 1) {
        for (auto& entry : clubs_) refresh(entry.second);
    } else if (Club* club = GetClubByID(club_id)) {
        refresh(*club);
    }
    return 0;
}

void ClubMgr::OnDayReset() { Tracer::getInstance()->WriteLog(DataLayer::getInstance()->ClubStatDaySql()); }
