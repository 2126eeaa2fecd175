// A player's rooms (1148) and the score-board applications at the rooms he
// opened (1368), from the game servers' room records in Redis; the
// applications stored with a room's log row (1383); and a decision on an
// application (1370), passed on to the game servers.
#include <glog/logging.h>

#include <string>
#include <vector>

#include "CommandRegistry.h"
#include "DataLayer.h"
#include "GwConnector.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "RecordSupport.h"
#include "RedisWrapper.h"
#include "RoomReader.h"
#include "brenlox2/log_throttle.h"

void RegisterMyRoomCommands(CommandRegistry& r) {
    r.Add(proto::ReqMyRoomList, &HallEngine::OnReqMyRoomList, kFromClients);                          // 1148
    r.Add(proto::ReqMyRoomApplyBoard, &HallEngine::OnReqMyRoomApplyBoard, kFromClients);              // 1368
    r.Add(proto::ReqMyRoomApplyBoardFromDB, &HallEngine::OnReqMyRoomApplyBoardFromDB, kFromClients);  // 1383
    r.Add(proto::ReqMyRoomAckBorard, &HallEngine::OnReqMyRoomAckBorard, kFromClients);                // 1370
}

namespace {

brenlox2::LogThrottle g_room_log;

// Whether the key is a room record opened by mid: the prefix, then anything,
// then a bar and mid's decimal id, whole.
bool OpenedBy(const std::string& key, int mid) {
    const std::string& prefix = CRedisWrapper::kKey_ClubRooms;
    const std::string tail = "|" + std::to_string(mid);
    return key.size() >= prefix.size() + tail.size() && key.compare(0, prefix.size(), prefix) == 0 &&
           key.compare(key.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int HallEngine::ReqMyRoomList(int mid, proto::CProtoRspMyRoomList& rsp) {
    const std::string& prefix = CRedisWrapper::kKey_ClubRooms;
    std::vector<std::string> keys;
    if (CRedisWrapper::getInstance()->scan(prefix + "*", keys) != kRedisOk) return kRedisError;
    const bool read = ReadRoomRecords(
        keys, "ReqMyRoomList_", [&](const std::string& key, bool ok, const proto::CProtoRoomInfo& record) {
            if (!ok || key.compare(0, prefix.size(), prefix) != 0) return;
            for (int m : record.mids()) {
                if (m == mid) *rsp.add_info() = record;
            }
        });
    return read ? 0 : kRedisError;
}

void HallEngine::OnReqMyRoomList(int mid, proto::CProtoReqMyRoomList* /*msg*/) {
    proto::CProtoRspMyRoomList rsp;
    if (ReqMyRoomList(mid, rsp) != 0) {
        // The answer has no code of its own: an empty list would pass for "in no room".
        SendErrorToClient(mid, proto::ERROR_SERVER_REDIS_ERROR, "RspMyRoomList");
        return;
    }
    Replies::CutToFit(&rsp, "info", "OnReqMyRoomList", mid);
    SendToClient(proto::RspMyRoomList, mid, &rsp);
}

int HallEngine::ReqMyRoomApplyBoard(int mid, proto::CProtoRspMyRoomApplyBoard& rsp) {
    const std::string pattern = CRedisWrapper::kKey_ClubRooms + "*|" + std::to_string(mid);
    std::vector<std::string> keys;
    if (CRedisWrapper::getInstance()->scan(pattern, keys) != kRedisOk) {
        LogBounded(g_room_log, "ReqMyRoomApplyBoard", "redis is err ! key:" + pattern);
        return kRedisError;
    }
    std::vector<std::string> mine;
    for (const std::string& key : keys) {
        if (OpenedBy(key, mid)) mine.push_back(key);
    }
    const bool read =
        ReadRoomRecords(mine, "ReqMyRoomApplyBoard_",
                        [&](const std::string& /*key*/, bool ok, const proto::CProtoRoomInfo& record) {
                            proto::CProtoRspApplyScoreBoardList* entry = rsp.add_info();
                            if (ok) *entry = record.apply_list();
                            if (entry->m_new_apply()) rsp.set_m_new_apply(true);
                        });
    return read ? 0 : kRedisError;
}

void HallEngine::OnReqMyRoomApplyBoard(int mid, proto::CProtoReqMyRoomApplyBoard* /*msg*/) {
    proto::CProtoRspMyRoomApplyBoard rsp;
    rsp.set_m_new_apply(false);
    if (ReqMyRoomApplyBoard(mid, rsp) != 0) {
        rsp.Clear();
        rsp.set_m_new_apply(false);
        rsp.set_err(proto::ERROR_SERVER_REDIS_ERROR);
    } else {
        rsp.set_err(proto::ERROR_OK);
        Replies::CutToFit(&rsp, "info", "OnReqMyRoomApplyBoard", mid);
    }
    SendToClient(proto::RspMyRoomApplyBoard, mid, &rsp);
}

void HallEngine::OnReqMyRoomApplyBoardFromDB(int mid, proto::CProtoReqMyRoomApplyBoardFromDB* msg) {
    proto::CProtoRspMyRoomApplyBoardFromDB rsp;
    const std::string db = PlayLogDbOf(msg->m_gameid(), "OnReqMyRoomApplyBoardFromDB");
    std::vector<DataLayer::RoomApplyRow> rows;
    std::string sql;
    const bool read = !db.empty() && DataLayer::getInstance()->QueryRoomApplies(db, msg->m_id(), &rows, &sql);
    if (read && rows.size() == 1) {
        if (rows[0].creater_mid != mid) {
            LogBounded(g_room_log, "OnReqMyRoomApplyBoardFromDB",
                       "only creater has perm!,mid:" + std::to_string(mid));
            rsp.set_err(proto::EROOR_NO_PERMISSION);
        } else if (!ParseStored(rows[0].apply_data, rsp.mutable_info(), "OnReqMyRoomApplyBoardFromDB",
                                "desk_guid:" + msg->m_id())) {
            // Damaged: no empty list passes for "no applications".
            rsp.clear_info();
            rsp.set_err(proto::ERROR_PHP_DB_ERROR);
        } else {
            rsp.set_err(proto::ERROR_OK);
            // The applications are one list inside the answer: its last ones go.
            const int total = rsp.info().item_size();
            while (!Replies::FitsClientFrame(rsp) && rsp.info().item_size() > 0)
                rsp.mutable_info()->mutable_item()->RemoveLast();
            if (rsp.info().item_size() < total) {
                Replies::LogCutReply("OnReqMyRoomApplyBoardFromDB", mid,
                                     static_cast<std::size_t>(rsp.info().item_size()),
                                     static_cast<std::size_t>(total));
            }
        }
    } else {
        LogBounded(g_room_log, "OnReqMyRoomApplyBoardFromDB",
                   "sql:" + sql + ",rows:" + std::to_string(rows.size()));
        rsp.set_err(proto::ERROR_PHP_DB_ERROR);
    }
    // Required: a refusal or failure carries an empty list.
    rsp.mutable_info();
    SendToClient(proto::RspMyRoomApplyBoardFromDB, mid, &rsp);
}

void HallEngine::OnReqMyRoomAckBorard(int mid, proto::CProtoReqMyRoomAckBorard* msg) {
    if (mid < 1) {
        LogBounded(g_room_log, "OnReqMyRoomAckBorard",
                   "no player sent it, not relayed,src_id:" + std::to_string(mid));
        return;
    }
    proto::CProtoRspMyRoomAckBorard rsp;
    rsp.set_err(proto::ERROR_OK);
    rsp.set_roomid(msg->roomid());
    rsp.set_dst_mid(msg->dst_mid());
    rsp.set_agree(msg->agree());
    SendToClient(proto::RspMyRoomAckBorard, mid, &rsp);
    // The actor is the sender the gateway named, whatever the body says.
    msg->set_src_mid(mid);
    GwConnector::getInstance()->BroadToServerByType(common::emEpType_GameServer, proto::NotifyMyRoomAckBorard,
                                                    msg);
}
