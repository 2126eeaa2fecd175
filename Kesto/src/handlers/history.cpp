// Room history and hundred-table records: a player's rooms as the game
// servers stored them, then his hundred-player desks and deals.
#include <glog/logging.h>

#include <algorithm>

#include "CommandRegistry.h"
#include "DataLayer.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "RecordSupport.h"
#include "StoredRecords.h"

void RegisterHistoryCommands(CommandRegistry& r) {
    r.AddReadOnly(proto::ReqHistoryRecord, &HallEngine::OnReqRoomList, kFromClients);  // 1090
}

namespace {

const int kDealsPerPage = 5;

DataLayer::RoomSelect RoomsOf(proto::CProtoReqHistoryRecord::emRecordType type) {
    switch (type) {
        case proto::CProtoReqHistoryRecord::emCreater:
            return DataLayer::RoomSelect::kCreated;
        case proto::CProtoReqHistoryRecord::emDeskGuid:
            return DataLayer::RoomSelect::kDesk;
        case proto::CProtoReqHistoryRecord::emCommon:
            break;
    }
    return DataLayer::RoomSelect::kPlayed;
}

}  // namespace

void HallEngine::OnReqRoomList(int src_seesion, proto::CProtoReqHistoryRecord* msg) {
    const char* op = "OnReqRoomList";
    // The history shown is m_userId's; the answers go to the sender.
    const int mid = msg->m_userid();
    const int day = WindowDays(msg->limit_day());
    const DataLayer::RoomSelect select = RoomsOf(msg->m_usertype());

    std::vector<DataLayer::RoomRow> rooms;
    const std::string db = PlayLogDbOf(msg->m_gameid(), op);
    // A room's desk guid is a text key: any text is looked up, escaped.
    if (!db.empty()) {
        // A failed read lists no room; the hundred-player desks still follow.
        if (!DataLayer::getInstance()->QueryRoomCells(db, select, mid, day, msg->desk_guid(), &rooms))
            rooms.clear();
    }

    proto::CProtoRspHistoryRecord rsp;
    for (const DataLayer::RoomRow& room : rooms) {
        if (!ParseStored(room.data, rsp.add_m_data(), op, "room_log.data,desk_guid:" + room.desk_guid))
            rsp.mutable_m_data()->RemoveLast();
    }
    decimal_double total_score;
    int game_count = 0;
    int room_count = 0;
    OnReqHundredRecord(src_seesion, mid, day, total_score, game_count, room_count, -1, &rsp);
    Replies::CutToFit(&rsp, "m_data", op, src_seesion);
    SendToClient(proto::RspHistoryRecord, src_seesion, &rsp);

    OnReqHundredRecordList(src_seesion, mid, day);
}

bool HallEngine::OnReqHundredRecord(int /*src_seesion*/, int mid, int day, decimal_double& total_score_,
                                    int& game_count, int& room_count_, int flag,
                                    proto::CProtoRspHistoryRecord* ack) {
    return StoredRecords::ReadHundredDesks(mid, day, total_score_, game_count, room_count_, flag, ack) ==
           DataLayer::Found::kRow;
}

void HallEngine::OnReqHundredRecordList(int scr_seesion, int mid, int day) {
    const char* op = "OnReqHundredRecordList";
    const std::string db = PlayLogDbOf(proto::emPlayType_Hundred, op);
    std::vector<std::string> stored;
    // A failed read counts as no deal.
    if (db.empty() || !DataLayer::getInstance()->QueryHundredDeals(db, mid, day, &stored)) stored.clear();

    // Deals that do not parse are left out before the pages are counted.
    std::vector<proto::CSubHistoryRoundHundred> deals(stored.size());
    std::size_t n = 0;
    for (const std::string& blob : stored) {
        if (ParseStored(blob, &deals[n], op, "player_texas_hundred_log.data,mid:" + std::to_string(mid))) ++n;
    }
    deals.resize(n);

    proto::CProtoRspHundredRecordList page;
    const int total_pages = static_cast<int>((n + kDealsPerPage - 1) / kDealsPerPage);
    page.set_m_total_pages(total_pages);
    if (n == 0) {
        page.set_m_cur_page(0);
        SendToClient(proto::RspHundredRecordList, scr_seesion, &page);
        return;
    }
    for (int p = 0; p < total_pages; ++p) {
        page.clear_m_info();
        const std::size_t end = std::min(n, static_cast<std::size_t>(p + 1) * kDealsPerPage);
        for (std::size_t i = static_cast<std::size_t>(p) * kDealsPerPage; i < end; ++i)
            page.add_m_info()->Swap(&deals[i]);
        page.set_m_cur_page(p + 1);
        Replies::CutToFit(&page, "m_info", op, scr_seesion);
        SendToClient(proto::RspHundredRecordList, scr_seesion, &page);
    }
}
