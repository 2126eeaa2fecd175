/*
 * Registers six client commands whose handlers each reach straight into one part of the hall, so
 * that a single frame from a test client sets it off. The echo and day handlers build and send
 * their own answer, and the two notice handlers differ only in the flag they pass on. The last two
 * take the club manager's form of handler but leave it unused and go through RoomNotices.
 */
#include "probe_topic.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "ClubMgr.h"
#include "CommandRegistry.h"
#include "DayClock.h"
#include "RoomNotices.h"
#include "club.pb.h"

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
    // With 90000 seconds left on a 25-hour day this moves 90001, and otherwise the full 86400.
    DayClock::Advance(std::chrono::seconds(std::max<int32_t>(86400, to_midnight + 1)));
    proto::CProtoRspUserData rsp;
    rsp.set_error_code(0);
    rsp.set_m_user_type(0);
    HallEngine::SendToClient(proto::RspUserData, mid, &rsp);
}

void OnNotice(HallEngine& /*engine*/, int mid, proto::CProtoNotifyNotice* req) {
    Replies::SendNotice(mid, req->type(), req->msg(), false);
}

void OnNoticeGbk(HallEngine& /*engine*/, int mid, proto::CProtoNotifyNotice* req) {
    Replies::SendNotice(mid, req->type(), req->msg(), true);
}

void OnDismissClubRoom(ClubMgr& /*mgr*/, int /*mid*/, pt_club::CProtoNotifyDismissClubRoom* req) {
    // Both ids are read by index below, so a shorter body is dropped.
    if (req->room_id_size() < 2) return;
    RoomNotices::DismissClubRoom(req->room_id(0), req->room_id(1), req->type() == 1);
}

void OnResetLeague(ClubMgr& /*mgr*/, int /*mid*/, pt_club::CProtoNotifyResetLeague* req) {
    RoomNotices::ResetLeagueRoom(req->league_id());
}

}  // namespace

void RegisterProbeCommands(CommandRegistry& registry) {
    registry.Add(kEcho, &OnEcho, kFromClients);
    registry.Add(kNextDay, &OnNextDay, kFromClients);
    registry.Add(kNotice, &OnNotice, kFromClients);
    registry.Add(kNoticeGbk, &OnNoticeGbk, kFromClients);
    registry.Add(kDismissClubRoom, &OnDismissClubRoom, kFromClients);
    registry.Add(kResetLeague, &OnResetLeague, kFromClients);
}

}  // namespace probe
