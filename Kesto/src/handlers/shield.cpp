// The shield list: the players a player does not want to hear from. MySQL
// holds every player's shields; while a player is online a Redis set mirrors
// his, and every test (club chat among them) asks the set.
#include "CommandRegistry.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "ShieldSets.h"

void RegisterShieldCommands(CommandRegistry& r) {
    r.Add(proto::ReqUserShieldInfo, &HallEngine::OnUserShieldInfo, kFromClients);  // 1157
    r.Add(proto::ReqShieldUser, &HallEngine::onShieldUser, kFromClients);          // 1258
}

void HallEngine::OnUserShieldInfo(int mid, proto::CProtoReqUserShieldInfo* msg) {
    proto::CProtoRspUserShieldInfo rsp;
    rsp.set_target_mid(msg->target_mid());
    rsp.set_status(ShieldSets::CheckPlayerinBlackList(mid, msg->target_mid()) ? 1 : 0);
    SendToClient(proto::RspUserShieldInfo, mid, &rsp);
}

void HallEngine::onShieldUser(int mid, proto::CProtoReqShieldUser* msg) {
    int err = proto::ERROR_OK;
    if (msg->status() == 1) {
        err = ShieldSets::AddBlackList(mid, msg->target_mid());
    } else if (msg->status() == 0) {
        err = ShieldSets::UnBlackLIist(mid, msg->target_mid());
    }
    proto::CProtoRspShieldUser rsp;
    rsp.set_err(err);
    rsp.set_target_mid(msg->target_mid());
    rsp.set_status(msg->status());
    SendToClient(proto::RspShieldUser, mid, &rsp);
}
