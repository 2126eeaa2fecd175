/*
 * Keeps one league's member clubs and pending applications in memory beside their rows. Where a
 * method changes both, the row is written first and memory follows only on success, so a failed
 * statement leaves the two in agreement. The two lists load separately, and a flag for each stops
 * a second read. AddClubID, RemoveClubID and RemoveApplyList touch memory alone, so their caller
 * answers for the rows.
 */
#include "ClubLeague.h"

#include <glog/logging.h>

#include <algorithm>
#include <memory>

#include "DataLayer.h"

namespace {
const int kServerError = -7;  // ERROR_SERVER_ERROR
}  // namespace

void ClubLeague::Init(int league_id, const std::string& name, int creater_mid, int creater_clubid,
                      bool league_perm) {
    league_id_ = league_id;
    name_ = name;
    creater_mid_ = creater_mid;
    creater_clubid_ = creater_clubid;
    league_room_perm_ = league_perm;
    if (league_id_ > 0) LoadClubs();
}

void ClubLeague::Init(int league_id, const std::string& name, int creater_mid, int creater_clubid,
                      bool league_perm, std::set<int> clubs) {
    // Id 0 keeps the first Init from querying the clubs; the real id is set once that call is
    // over.
    Init(0, name, creater_mid, creater_clubid, league_perm);
    league_id_ = league_id;
    clubs_ = std::move(clubs);
    locaded_.set(kClubsLoaded);
}

int ClubLeague::Insert_DB() {
    // The new id comes back through a local, so a failed insert leaves league_id_ as it was.
    int league_id = league_id_;
    if (DataLayer::getInstance()->InsertLeague(name_, creater_mid_, creater_clubid_, league_id) <= 0)
        return kServerError;
    league_id_ = league_id;
    return 0;
}

int ClubLeague::Delete_DB() const {
    return DataLayer::getInstance()->DeleteLeague(league_id_) > 0 ? 0 : kServerError;
}

void ClubLeague::LoadClubs() {
    if (locaded_[kClubsLoaded] || league_id_ <= 0) return;
    std::shared_ptr<brenlox2::IQueryResult> rows = DataLayer::getInstance()->QueryLeagueClubs(league_id_);
    if (!rows) return;  // tried again on the next call
    for (size_t i = 0; i < rows->RowCount(); ++i)
        clubs_.insert(static_cast<int>(rows->GetItemLong(i, "club_id")));
    // Set for an empty result too: a league without clubs is not queried again.
    locaded_.set(kClubsLoaded);
}

void ClubLeague::LoadApplys() {
    if (locaded_[kApplysLoaded] || league_id_ <= 0) return;
    std::shared_ptr<brenlox2::IQueryResult> rows =
        DataLayer::getInstance()->QueryLeaguePendingApplys(league_id_);
    // The flag stays unset, so a later call reads again.
    if (!rows) return;
    for (size_t i = 0; i < rows->RowCount(); ++i) {
        const int club_id = static_cast<int>(rows->GetItemLong(i, "club_id"));
        // An application made since the start wins over its stored row.
        if (applys_.count(club_id) != 0) continue;
        apply_t apply;
        apply.club_id = club_id;
        apply.mid = static_cast<int32_t>(rows->GetItemLong(i, "mid"));
        apply.apply_time = rows->GetItemLong(i, "apply_time");
        applys_[club_id] = apply;
        // The time shown for pending applications is the same before and
        // after a restart.
        last_apply_time_ = std::max(last_apply_time_, apply.apply_time);
    }
    locaded_.set(kApplysLoaded);
}

int ClubLeague::AddApply(int club_id, int mid, int64_t apply_time) {
    if (DataLayer::getInstance()->ReplaceLeagueApply(league_id_, club_id, mid, apply_time) <= 0)
        return kServerError;
    // The time never moves back: with 100 held, an application made at 90 leaves it at 100.
    last_apply_time_ = std::max(last_apply_time_, apply_time);
    // A club has one application at a time; a second one replaces its mid and time.
    applys_[club_id] = apply_t{club_id, mid, apply_time};
    return 0;
}

int ClubLeague::RemoveApply(int club_id) {
    if (DataLayer::getInstance()->DeleteLeagueApplys(league_id_, club_id) <= 0) return kServerError;
    applys_.erase(club_id);
    return 0;
}

const ClubLeague::apply_t* ClubLeague::GetApplyByClubID(int club_id) const {
    auto it = applys_.find(club_id);
    // The pointer is good until this club's application is erased.
    return it == applys_.end() ? nullptr : &it->second;
}

int ClubLeague::UpdateApplyState(int status, int club_id) const {
    // Changes the row alone. The application stays in applys_ until RemoveApply or RemoveApplyList
    // takes it out.
    return DataLayer::getInstance()->UpdateLeagueApplyState(league_id_, club_id, status) > 0 ? 0
                                                                                             : kServerError;
}

bool ClubLeague::SetLeagueRoomPerm(bool perm) {
    if (DataLayer::getInstance()->UpdateLeagueRoomPerm(league_id_, perm) > 0) {
        league_room_perm_ = perm;
        return true;
    }
    LOG(ERROR) << "(ERROR) SetLeagueRoomPerm|sql : UPDATE  `club_league` SET `league_room_perm`= "
               << (perm ? 1 : 0) << " WHERE `league_id` = " << league_id_ << " ;";
    return false;
}
