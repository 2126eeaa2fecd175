// The clubs a player created, the club directory and its search, the level
// table, the official clubs, and the dismissal of a club.
#include <glog/logging.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ClubMgr.h"
#include "ClubRoles.h"
#include "CommandRegistry.h"
#include "ConfigMgr.h"
#include "DataLayer.h"
#include "GwConnector.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "MoneyMoves.h"
#include "brenlox2/log_throttle.h"
#include "club.pb.h"
#include "helper.h"

namespace {
// Any player can ask for a club that does not exist: a bounded number of lines.
brenlox2::LogThrottle level_read_log;
}  // namespace

void RegisterClubDirectoryCommands(CommandRegistry& r) {
    r.Add(pt_club::ReqCurrentClubNum, &ClubMgr::OnReqCurrentClubNum, kFromClients);    // 1203
    r.Add(pt_club::ReqAllClubList, &ClubMgr::OnReqAllClubList, kFromClients);          // 1205
    r.Add(pt_club::ReqDismissClub, &ClubMgr::OnReqDismissClub, kFromClients);          // 1212
    r.Add(pt_club::ReqGetClubLevelCfg, &ClubMgr::OnReqGetClubLevelCfg, kFromClients);  // 1222
    r.Add(pt_club::ReqGetOfficialClub, &ClubMgr::OnGetOfficialClub, kFromClients);     // 1250
}

// ---- the clubs a player created

void ClubMgr::OnReqCurrentClubNum(int mid, pt_club::CProtoReqCurrentClubNum* msg) {
    pt_club::CProtoRspCurrentClubNum rsp;
    // Required: empty unless the request fills them.
    rsp.set_cur_num(0);
    rsp.set_max_num(0);
    rsp.set_err(ReqCurrentClubNum(mid, *msg, rsp));
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspCurrentClubNum, &rsp);
}

int32_t ClubMgr::ReqCurrentClubNum(int mid, const pt_club::CProtoReqCurrentClubNum& /*msg*/,
                                   pt_club::CProtoRspCurrentClubNum& rsp) {
    const int created = CreatedBy(mid);
    int vip = 0;
    if (DataLayer::getInstance()->QueryVipLevel(mid, &vip) == DataLayer::Found::kFailed)
        return proto::ERROR_SERVER_ERROR;
    const std::optional<vip_cfg> settings = ConfigMgr::getInstance()->GetVipCfg(vip);
    if (!settings) return proto::ERROR_SERVER_ERROR;
    if (created > settings->create_club_limit) return proto::ERROR_CLUB_CREATE_LIMIT;
    rsp.set_cur_num(created);
    rsp.set_max_num(settings->create_club_limit);
    return proto::ERROR_OK;
}

// ---- directory and search

namespace {

bool VisibleTo(const Club& club, int mid) {
    return club.AllowOtherSearch() || club.GetMemberByMid(mid) != nullptr;
}

void AddDirectoryItem(const Club& club, pt_club::CProtoRspAllClubList& rsp) {
    pt_club::CProtoRspAllClubList::CProtoClubItem* item = rsp.add_item();
    item->set_club_img(club.GetIMG());
    item->set_club_id(club.GetClubId());
    item->set_club_name(club.GetName());
    item->set_address(club.GetAddress());
}

}  // namespace

void ClubMgr::OnReqAllClubList(int mid, pt_club::CProtoReqAllClubList* msg) {
    pt_club::CProtoRspAllClubList rsp;
    rsp.set_err(ReqAllClubList(mid, *msg, rsp));
    Replies::CutToFit(&rsp, "item", "OnReqAllClubList", mid);
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspAllClubList, &rsp);
}

int32_t ClubMgr::ReqAllClubList(int mid, const pt_club::CProtoReqAllClubList& msg,
                                pt_club::CProtoRspAllClubList& rsp) {
    if (!msg.whlist().empty()) {
        const Club* club = GetClubByIdOrName(msg.whlist());
        if (club == nullptr || !VisibleTo(*club, mid)) return proto::ERROR_CLUB_NOT_EXSIT;
        AddDirectoryItem(*club, rsp);
        return proto::ERROR_OK;
    }
    // The first clubs in id order that anyone may find or that have the
    // player as a member: the two ordered sets merged, never every club.
    const int show_limit = ConfigMgr::getInstance()->GetClubCfg().show_limit;
    const std::set<int>& searchable = club_index_.Searchable();
    const ClubIndex::ClubIds& own = ClubsOf(mid);
    auto open = searchable.begin();
    auto mine = own.begin();
    while (rsp.item_size() < show_limit && (open != searchable.end() || mine != own.end())) {
        int club_id = 0;
        if (mine == own.end() || (open != searchable.end() && *open <= *mine)) {
            club_id = *open;
            if (mine != own.end() && *mine == club_id) ++mine;
            ++open;
        } else {
            club_id = *mine++;
        }
        const Club* club = GetClubByID(club_id);
        if (club != nullptr) AddDirectoryItem(*club, rsp);
    }
    return proto::ERROR_OK;
}

Club* ClubMgr::GetClubByIdOrName(const std::string& whlist) {
    const ClubIndex::ClubIds& named = ClubsNamed(whlist);
    Club* by_name = named.empty() ? nullptr : GetClubByID(*named.begin());
    // An id only as the hall writes it: no plus sign, spaces or leading zeros.
    Club* by_id = nullptr;
    char* end = nullptr;
    errno = 0;
    const long long id = std::strtoll(whlist.c_str(), &end, 10);
    if (errno == 0 && end != whlist.c_str() && *end == '\0' && id >= INT_MIN && id <= INT_MAX &&
        std::to_string(id) == whlist)
        by_id = GetClubByID(static_cast<int>(id));
    if (by_name == nullptr) return by_id;
    if (by_id == nullptr) return by_name;
    return by_id->GetClubId() < by_name->GetClubId() ? by_id : by_name;
}

// ---- dismissal

namespace {
int32_t DismissalAnswer(const DataLayer::MoneyRow* move) {
    if (move == nullptr) return proto::ERROR_PHP_DB_ERROR;
    if (move->err == 0) return proto::ERROR_OK;
    if (move->err == DataLayer::kFundHeld) return proto::ERROR_FUND_LESS_LEAVE_FUND;
    return proto::ERROR_PHP_DB_ERROR;
}
}  // namespace

void ClubMgr::OnReqDismissClub(int mid, pt_club::CProtoReqDismissClub* msg) {
    pt_club::CProtoRspDismissClub rsp;
    rsp.set_club_id(0);
    const int32_t err = ReqDismissClub(mid, *msg, rsp);
    if (err == MoneyMoves::kAnswerOwed) return;
    rsp.set_err(err);
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspDismissClub, &rsp);
}

int32_t ClubMgr::ReqDismissClub(int mid, const pt_club::CProtoReqDismissClub& msg,
                                pt_club::CProtoRspDismissClub& rsp) {
    const int club_id = msg.club_id();
    Club* club = GetClubByID(club_id);
    if (club == nullptr) return proto::ERROR_CLUB_NOT_EXSIT;
    if (club->GetCreater() != mid) return proto::ERROR_CLUB_NO_AUTHORITY;
    ClubLeague* league = GetLeagueByID(club->GetLeagueID());
    if (league != nullptr && league->GetCreaterClubID() == club_id)
        return proto::ERROR_CLUB_NEED_DISMISS_LEAGUE;
    rsp.set_club_id(club_id);

    // The row first, the league link, the members' funds and the journal row
    // with it: a failure leaves the club as it was and tells nobody. The
    // official club's funds are bought with payments: they stay with their
    // members. The club leaves memory in the move's follow-up, once the
    // dismissal is known to be done: at once, or after a look-up when the
    // answer was lost.
    DataLayer::MoneyRow move = MoneyMoves::NewMove(
        MoneyMoves::kClubDismissal, MoneyMoves::Note({std::to_string(club->GetCreater()), club->GetName()}));
    const DataLayer::Found found = DataLayer::getInstance()->CallDismissClub(
        &move, club_id, league != nullptr, club->GetClubType() == kOfficialClub);
    const bool unknown = found == DataLayer::Found::kFailed && DataLayer::getInstance()->OutcomeUnknown();
    if (!unknown &&
        (found != DataLayer::Found::kRow || (move.err != 0 && move.err != DataLayer::kFundHeld))) {
        LOG(ERROR) << "(ERROR) ReqDismissClub|club_id :" << club_id << "league_id:" << club->GetLeagueID()
                   << " not dismissed";
    }
    // Answered at once when the outcome is known, else once it is looked up.
    return MoneyMoves::getInstance()->SettleNow(
        move, found, &DismissalAnswer, [mid, club_id](int32_t answer) {
            pt_club::CProtoRspDismissClub late;
            late.set_club_id(club_id);
            late.set_err(answer);
            GwConnector::getInstance()->SendToClient(mid, pt_club::RspDismissClub, &late);
        });
}

// ---- the level table and the official clubs

void ClubMgr::OnReqGetClubLevelCfg(int mid, pt_club::CProtoReqGetClubLevelCfg* msg) {
    pt_club::CProtoRspGetClubLevelCfg rsp;
    for (const auto& entry : ConfigMgr::getInstance()->GetClubCfg().item_) {
        pt_club::CProtoRspGetClubLevelCfg::CProtoItem* item = rsp.add_item();
        item->set_level(entry.first);
        item->set_max_member_count(entry.second.members_limit);
        item->set_max_manger_count(entry.second.second_leader_num);
        item->set_price(entry.second.price);
    }
    int level = 0;
    std::string level_time;
    if (DataLayer::getInstance()->QueryClubLevelTime(msg->club_id(), &level, &level_time) !=
        DataLayer::Found::kRow) {
        // The answer has no error field: nothing is sent.
        int64_t suppressed = 0;
        if (level_read_log.Allow(&suppressed)) {
            LOG(ERROR) << "(ERROR) OnReqGetClubLevelCfg|获取俱乐部等级失败！ club_id:" << msg->club_id()
                       << (suppressed > 0 ? " (" + std::to_string(suppressed) + " more not logged)" : "");
        }
        return;
    }
    rsp.set_cur_level(level);
    rsp.set_time(level_time);
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspGetClubLevelCfg, &rsp);
}

void ClubMgr::OnGetOfficialClub(int mid, pt_club::CProtoReqGetOfficialClub* /*msg*/) {
    pt_club::CProtoRspGetOfficialClub rsp;
    std::vector<int> ids;
    if (!DataLayer::getInstance()->QueryOfficialClubIds(&ids) || ids.empty()) {
        rsp.set_err(proto::ERROR_PHP_DB_ERROR);
    } else {
        rsp.set_err(proto::ERROR_OK);
        for (int id : ids) rsp.add_club_id(id);
    }
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspGetOfficialClub, &rsp);
}
