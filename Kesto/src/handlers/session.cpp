// The gateway's notices of a player's login (2) and of his closed connection
// (2002).
#include <glog/logging.h>

#include <map>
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
#include "ShieldSets.h"
#include "TaskMgr.h"
#include "Tracer.h"
#include "brenlox2/log_throttle.h"
#include "brenlox2/turn_gate.h"

void RegisterSessionCommands(CommandRegistry& r) {
    r.AddBodiless(proto::NotifyClientClosed, &HallEngine::OnClientClose, kGatewayAboutPlayer);  // 2002
    r.AddBodiless(proto::RspLogin, &HallEngine::OnPlayerLogin, kGatewayAboutPlayer);            // 2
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
    gw->Routes().LoggedIn(mid, curr_link_);
    // One read of the row serves the member entries and the country; the
    // shield list and the task row, unless his tasks are held, come in the
    // same exchange.
    DataLayer::SessionRow row;
    std::vector<int> shielded;
    bool shields_read = false;
    DataLayer::TaskRow task;
    DataLayer::Found task_found = DataLayer::Found::kFailed;
    const bool read_task = !g_TaskMgr.Holds(mid);
    // The online set's command and the country's read go in one exchange,
    // while MySQL runs the session's text.
    std::string cached;
    int32_t cached_rc = kRedisError;
    const auto redis_work = [mid, &cached, &cached_rc] {
        CRedisWrapper::Batch redis(*CRedisWrapper::getInstance());
        g_BulletinMailMgr.AddPlayerIds(mid, &redis);
        redis.get_user_country(mid, &cached, &cached_rc);
        redis.Run();
    };
    const DataLayer::Found found = DataLayer::getInstance()->OpenSession(
        mid, &row, &shielded, &shields_read, read_task ? &task : nullptr, &task_found, redis_work);
    if (club_mgr_) {
        club_mgr_->AutoJoinOfficialClub(mid);
        // A failed read never copies defaults into the members.
        if (found == DataLayer::Found::kRow)
            club_mgr_->RefreshMemberState(mid, row.name, row.state, row.logout_time);
    }
    if (shields_read) {
        ShieldSets::InitPlayerBlackLlist(mid, shielded);
    } else {
        ShieldSets::InitPlayerBlackLlist(mid);  // read again, alone
    }
    if (read_task) g_TaskMgr.LoadPlayerTask(mid, task_found, task);
    g_TaskMgr.SendLotteryCfg(mid);

    // MySQL holds the player's country; Redis gets a copy when it differs,
    // an empty one (no row) included. A failed read changes nothing.
    if (found == DataLayer::Found::kFailed) return;
    const bool has_cached = cached_rc == kRedisOk;
    if (has_cached ? row.country != cached : !row.country.empty()) {
        CRedisWrapper::getInstance()->set_user_country(mid, row.country);
    }
}

void HallEngine::OnClientClose(int mid, google::protobuf::Message* /*msg*/) {
    if (RefusedPlayerId("OnClientClose", mid)) return;
    GwConnector* gw = GwConnector::getInstance();
    const std::string link = curr_link_;
    if (!gw->Routes().LoggedOut(mid, link)) {
        // An older session on another gateway closed after the player logged
        // in again: he is online through the newer one. Only his tasks are
        // written, as at any close.
        static brenlox2::LogThrottle throttle;
        int64_t suppressed = 0;
        if (throttle.Allow(&suppressed)) {
            LOG(INFO) << "(INFO) OnClientClose|mid:" << mid << ",closed through " << link
                      << ",logged in through " << gw->Routes().LinkOf(mid) << ",stays online"
                      << (suppressed > 0 ? " (" + std::to_string(suppressed) + " more like it not logged)"
                                         : "");
        }
        g_TaskMgr.SavePlayerTask(mid);
        return;
    }
    // The line state and the task row in one commit, when there is a row to
    // write; a task row the transaction did not write is written alone.
    DataLayer* dl = DataLayer::getInstance();
    DataLayer::TaskRow task;
    const bool with_task = g_TaskMgr.RowToSave(mid, &task);
    bool task_written = false;
    DataLayer::SessionRow row;
    // His shield set and online-set entry go in one exchange, while MySQL
    // runs the session's text.
    const auto redis_work = [mid] {
        CRedisWrapper::Batch redis(*CRedisWrapper::getInstance());
        ShieldSets::DelPlayerBlackList(mid, &redis);
        g_BulletinMailMgr.DeletePlayerIds(mid, &redis);
        redis.Run();
    };
    const DataLayer::Found found = with_task ? dl->CloseSession(mid, task, &row, &task_written, redis_work)
                                             : dl->UpdateLineStateAndRead(mid, 0, &row, redis_work);
    if (found == DataLayer::Found::kRow) {
        if (club_mgr_) club_mgr_->RefreshMemberState(mid, row.name, row.state, row.logout_time);
        if (row.state == 0) gw->Routes().ForgetLogout(mid);
    }
    if (with_task && task_written) g_TaskMgr.RowWritten(mid);
    if (with_task && !task_written) g_TaskMgr.SavePlayerTask(mid);
    g_TaskMgr.Release(mid);
}

int HallEngine::SetUserLineState(int mid, int flag) {
    return DataLayer::getInstance()->UpdateUserLineState(mid, flag) >= 1 ? 0 : -1;
}

void HallEngine::OnLinkState(const std::string& link, bool up) {
    TURN_GATE_CHECK("a gateway link's state");
    const DataLayer::OwnWork own;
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
    down.timer->async_wait(
        brenlox2::TurnGate::Wrap([this, life, link, seq](const boost::system::error_code& error) {
            if (error || life.expired()) return;
            Serialize([this, link, seq] {
                // A completion already queued when the link came back is not ours.
                auto it = down_links_.find(link);
                if (it == down_links_.end() || it->second.seq != seq) return;
                down_links_.erase(it);
                LogoutPlayersOfLink(link);
            });
        }));
}

void HallEngine::LogoutPlayersOfLink(const std::string& link) {
    const std::vector<int> players = GwConnector::getInstance()->Routes().LogOutLink(link);
    LOG(INFO) << "(INFO) LogoutPlayersOfLink|gateway " << link << " down for " << link_down_logout_.count()
              << " s, logging out " << players.size() << " players";
    // As by their logout notices, but in a few statements: a gateway may have
    // held thousands of players, and none of them waits on it.
    const DataLayer::OwnWork own;
    DataLayer* dl = DataLayer::getInstance();
    dl->UpdateUsersOffline(players);
    // Their member entries as their rows now are; a player whose row was not
    // read stays remembered as logged out.
    std::map<int, DataLayer::MemberState> states;
    dl->QueryMemberStates(players, &states);
    for (const auto& [mid, state] : states) {
        if (club_mgr_) club_mgr_->RefreshMemberState(mid, state.name, state.state, state.logout_time);
        if (state.state == 0) GwConnector::getInstance()->Routes().ForgetLogout(mid);
    }
    g_BulletinMailMgr.DeletePlayerIds(players);
    ShieldSets::DelPlayerBlackLists(players);
    // Their tasks were written as they changed; those whose rows hold them go.
    for (int mid : players) g_TaskMgr.Release(mid);
}
