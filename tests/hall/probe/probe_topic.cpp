#include "probe_topic.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "CommandRegistry.h"
#include "DayClock.h"

namespace probe {

namespace {

void OnEcho(HallEngine& /*engine*/, int mid, proto::CProtoReqUserData* req) {
    proto::CProtoRspUserData rsp;
    rsp.set_error_code(0);
    rsp.set_m_user_type(req->m_id() * 2);
    HallEngine::SendToClient(proto::RspUserData, mid, &rsp);
}

void OnNextDay(HallEngine& /*engine*/, int mid, proto::CProtoReqUserData* /*req*/) {
    const int32_t to_midnight = SecondsToNextLocalMidnight(DayClock::to_time_t(DayClock::now()));
    DayClock::Advance(std::chrono::seconds(std::max<int32_t>(86400, to_midnight + 1)));
    proto::CProtoRspUserData rsp;
    rsp.set_error_code(0);
    HallEngine::SendToClient(proto::RspUserData, mid, &rsp);
}

}  // namespace

void RegisterProbeCommands(CommandRegistry& registry) {
    registry.Add(kEcho, &OnEcho, kFromClients);
    registry.Add(kNextDay, &OnNextDay, kFromClients);
}

}  // namespace probe
