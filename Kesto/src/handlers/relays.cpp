// Notices the hall passes on: configuration changes to every game server
// (1301, 1302) and clients' action events to the logger (1389).
#include <glog/logging.h>

#include <string>

#include "CommandRegistry.h"
#include "GwConnector.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "Players.h"
#include "Tracer.h"
#include "UserRight.h"
#include "brenlox2/log_throttle.h"

namespace {

// Clients report their own events; servers report theirs.
constexpr Sources kFromEventSources{
    {common::emEpType_Client, common::emEpType_GameServer, common::emEpType_GateWay}, 3};

}  // namespace

void RegisterRelayCommands(CommandRegistry& r) {
    // Staff's clients and the back end; the handlers admit only staff among the clients.
    r.Add(proto::NotifyChangeHundredConfig, &HallEngine::OnChangeHundredConfig,  // 1301
          kFromClientsAndGateway);
    r.Add(proto::NotifyChangeRobotConfig, &HallEngine::OnChangeRobotConfig, kFromClientsAndGateway);  // 1302
    r.Add(proto::NotifyActionEvent, &HallEngine::OnActionEvent, kFromEventSources);                   // 1389
}

namespace {

// Refused frames, logged at a bounded rate.
brenlox2::LogThrottle g_refused_log;

void LogRefused(const char* handler, const std::string& why, int mid) {
    int64_t suppressed = 0;
    if (!g_refused_log.Allow(&suppressed)) return;
    LOG(ERROR) << "(ERROR) " << handler << "|" << why << ",mid:" << mid
               << (suppressed > 0 ? ",suppressed:" + std::to_string(suppressed) : std::string());
}

// Whether the sender may have a configuration notice relayed: the back end
// through the gateway, or staff.
bool MayRelay(const char* handler, int src_type, int mid) {
    if (src_type == common::emEpType_GateWay) return true;
    int type = UserRight::emUser_Common;
    if (!Players::ReadUserType(mid, &type)) {
        LogRefused(handler, "user type not read, not relayed", mid);
        return false;
    }
    if (type <= UserRight::emUser_Agency || !UserRight::HasRight(type, UserRight::emRight_Manager)) {
        LogRefused(handler, "not staff, not relayed", mid);
        return false;
    }
    return true;
}

}  // namespace

void HallEngine::OnChangeHundredConfig(int mid, proto::CProtoNotifyChangeHundredConfig* msg) {
    if (!MayRelay("OnChangeHundredConfig", curr_src_type_, mid)) return;
    GwConnector::getInstance()->BroadToServerByType(common::emEpType_GameServer,
                                                    proto::NotifyChangeHundredConfig, msg);
    LOG(INFO) << "(INFO) OnChangeHundredConfig|NotifyChangeHundredConfig:" << msg->ShortDebugString();
}

void HallEngine::OnChangeRobotConfig(int mid, proto::CProtoNotifyChangeRobotConfig* msg) {
    if (!MayRelay("OnChangeRobotConfig", curr_src_type_, mid)) return;
    GwConnector::getInstance()->BroadToServerByType(common::emEpType_GameServer,
                                                    proto::NotifyChangeRobotConfig, msg);
    LOG(INFO) << "(INFO) OnChangeRobotConfig|NotifyChangeRobotConfig:" << msg->ShortDebugString();
}

void HallEngine::OnActionEvent(int mid, proto::CProtoNotifyActionEvent* msg) {
    // A player reports only his own events.
    if (curr_src_type_ == common::emEpType_Client && msg->mid() != mid) {
        LogRefused("OnActionEvent",
                   "event of another player, not forwarded,event_mid:" + std::to_string(msg->mid()), mid);
        return;
    }
    Tracer::getInstance()->SendMsgToLogger(proto::NotifyActionEvent, msg);
}
