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
#include "RedisWrapper.h"
#include "RoomNotices.h"
#include "brenlox2/log_throttle.h"
#include "club.pb.h"
#include "helper.h"

namespace {
const int kNewsDismissed = 6;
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

// The gold_log rows of the funds the dismissal moved to former_member_fund.
void LogDismissedFunds(int club_id, int held, const std::string& event_id) {
    if (held == 0) return;
    std::vector<DataLayer::KeptFund> funds;
    if (!DataLayer::getInstance()->QueryKeptFunds(event_id, &funds)) {
        // The funds are kept all the same; only their log rows are missing.
        LOG(ERROR) << "(ERROR) ReqDismissClub|club_id:" << club_id
                   << " kept funds unread, event_id:" << event_id;
        return;
    }
    // Their countries in one exchange: a club may have hundreds of members.
    std::vector<const DataLayer::KeptFund*> kept;
    for (const DataLayer::KeptFund& fund : funds) {
        if (fund.club_fund != fund_type() || fund.agent_fund != fund_type()) kept.push_back(&fund);
    }
    std::vector<std::string> countries(kept.size());
    std::vector<int32_t> found(kept.size(), 0);
    CRedisWrapper::Batch redis(*CRedisWrapper::getInstance());
    for (std::size_t i = 0; i < kept.size(); ++i)
        redis.get_user_country(kept[i]->mid, &countries[i], &found[i]);
    redis.Run();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ClubMember::LogFundsKept(club_id, kept[i]->mid, kept[i]->club_fund, kept[i]->agent_fund, event_id,
                                 found[i] == kRedisOk ? countries[i] : std::string());
    }
}

}  // namespace

void ClubMgr::OnReqDismissClub(int mid, pt_club::CProtoReqDismissClub* msg) {
    pt_club::CProtoRspDismissClub rsp;
    rsp.set_club_id(0);
    rsp.set_err(ReqDismissClub(mid, *msg, rsp));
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

    // The row first, the league link and the members' funds with it: a
    // failure leaves the club as it was and tells nobody. The official club's
    // funds are bought with payments: they stay with their members.
    const std::string event_id = GenGuid();
    int err = 0;
    int held = 0;
    if (DataLayer::getInstance()->CallDismissClub(club_id, league != nullptr,
                                                  club->GetClubType() == kOfficialClub, event_id, &err,
                                                  &held) != DataLayer::Found::kRow ||
        (err != 0 && err != DataLayer::kFundHeld)) {
        LOG(ERROR) << "(ERROR) ReqDismissClub|club_id :" << club_id << "league_id:" << club->GetLeagueID()
                   << " not dismissed";
        return proto::ERROR_PHP_DB_ERROR;
    }
    if (err == DataLayer::kFundHeld) return proto::ERROR_FUND_LESS_LEAVE_FUND;
    LogDismissedFunds(club_id, held, event_id);
    const Club dismissed = *club;
    int league_owner = 0;
    if (league != nullptr) {
        league->RemoveClubID(club_id);
        league_owner = league->GetCreaterMid();
    }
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
    if (league_owner != 0)
        GwConnector::getInstance()->SendToClient(league_owner, pt_club::NotifyDismissClub, &notify);
    RoomNotices::DismissClubRoom(club_id, 0, true);
    return proto::ERROR_OK;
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
