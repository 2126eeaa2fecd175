// The gateway's notices of a player's login (2) and of his closed connection
// (2002).
#include <glog/logging.h>

#include <string>
#include <vector>

#include "BulletinMailMgr.h"
#include "ClubMgr.h"
#include "CommandRegistry.h"
#include "DataLayer.h"
#include "GwConnector.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "MoneyMoves.h"
#include "RedisWrapper.h"
#include "TaskMgr.h"
#include "Tracer.h"

void RegisterSessionCommands(CommandRegistry& r) {
    r.AddBodiless(proto::NotifyClientClosed, &HallEngine::OnClientClose, kFromGateway);  // 2002
    r.AddBodiless(proto::RspLogin, &HallEngine::OnPlayerLogin, kFromGateway);            // 2
}

bool HallEngine::RefusedPlayerId(const char* handler, int mid) {
    if (mid > 0) return false;
    std::string tail;
    if (MayLogBadFrame(kBadRequest, &tail))
        LOG(ERROR) << "(ERROR) " << handler << "|refused, player id:" << mid << tail;
    return true;
}

void HallEngine::OnPlayerLogin(int mid, google::protobuf::Message* /*msg*/) {
    // A club member 0 would stop the next start; no row is written for him.
    if (RefusedPlayerId("OnPlayerLogin", mid)) return;
    GwConnector* gw = GwConnector::getInstance();
    gw->Routes().LoggedIn(mid, gw->LinkOf(curr_tcp_handler_));
    SetUserLineState(mid, 1);
    if (club_mgr_) {
        club_mgr_->AutoJoinOfficialClub(mid);
        club_mgr_->ChangClubMemberStateLogoutTime(mid, 0);
    }
    InitPlayerBlackLlist(mid);
    g_BulletinMailMgr.AddPlayerIds(mid);
    g_TaskMgr.LoadPlayerTask(mid);
    g_TaskMgr.SendLotteryCfg(mid);

    // MySQL holds the player's country; Redis gets a copy when it differs,
    // an empty one (no row) included. A failed read changes nothing.
    std::string country;
    if (DataLayer::getInstance()->QueryParentCountry(mid, &country) == DataLayer::Found::kFailed) return;
    std::string cached;
    const bool has_cached = CRedisWrapper::getInstance()->get_user_country(mid, cached) == kRedisOk;
    if (has_cached ? country != cached : !country.empty()) {
        CRedisWrapper::getInstance()->set_user_country(mid, country);
    }
}

void HallEngine::OnClientClose(int mid, google::protobuf::Message* /*msg*/) {
    if (RefusedPlayerId("OnClientClose", mid)) return;
    GwConnector* gw = GwConnector::getInstance();
    gw->Routes().LoggedOut(mid, gw->LinkOf(curr_tcp_handler_));
    SetUserLineState(mid, 0);
    if (club_mgr_) club_mgr_->ChangClubMemberStateLogoutTime(mid, 0);
    DelPlayerBlackList(mid);
    g_BulletinMailMgr.DeletePlayerIds(mid);
    g_TaskMgr.SavePlayerTask(mid);
}

int HallEngine::SetUserLineState(int mid, int flag) {
    return DataLayer::getInstance()->UpdateUserLineState(mid, flag) >= 1 ? 0 : -1;
}

void HallEngine::OnLinkState(const std::string& link, bool up) {
    MoneyMoves::getInstance()->OnLinkState(link, up);
    if (up) {
        down_links_.erase(link);
        // The rows of the logger held while no link was up, in order.
        Tracer::getInstance()->SendHeld();
        return;
    }
    if (down_links_.count(link) != 0) return;
    DownLink& down = down_links_[link];
    down.seq = ++down_link_seq_;
    down.timer = std::make_unique<boost::asio::steady_timer>(ios_, link_down_logout_);
    std::weak_ptr<char> life = life_;
    const uint64_t seq = down.seq;
    down.timer->async_wait([this, life, link, seq](const boost::system::error_code& error) {
        if (error || life.expired()) return;
        // A completion already queued when the link came back is not ours.
        auto it = down_links_.find(link);
        if (it == down_links_.end() || it->second.seq != seq) return;
        down_links_.erase(it);
        LogoutPlayersOfLink(link);
    });
}

void HallEngine::LogoutPlayersOfLink(const std::string& link) {
    const std::vector<int> players = GwConnector::getInstance()->Routes().LogOutLink(link);
    LOG(INFO) << "(INFO) LogoutPlayersOfLink|gateway " << link << " down for " << link_down_logout_.count()
              << " s, logging out " << players.size() << " players";
    // As by their logout notices, but in a few statements: a gateway may have
    // held thousands of players.
    DataLayer::getInstance()->UpdateUsersOffline(players);
    for (int mid : players) {
        if (club_mgr_) club_mgr_->ChangClubMemberStateLogoutTime(mid, 0);
    }
    g_BulletinMailMgr.DeletePlayerIds(players);
    DelPlayerBlackLists(players);
}
