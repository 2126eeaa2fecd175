#include "probe_topic.h"

#include "CommandRegistry.h"

namespace probe {

namespace {

void OnEcho(HallEngine& /*engine*/, int mid, proto::CProtoReqUserData* req) {
    proto::CProtoRspUserData rsp;
    rsp.set_error_code(0);
    rsp.set_m_user_type(req->m_id() * 2);
    HallEngine::SendToClient(proto::RspUserData, mid, &rsp);
}

}  // namespace

void RegisterProbeCommands(CommandRegistry& registry) { registry.Add(kEcho, &OnEcho, kFromClients); }

}  // namespace probe
