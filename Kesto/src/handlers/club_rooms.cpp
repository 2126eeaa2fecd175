// Club rooms: the rooms that game servers publish in Redis listed to
// members; and the club's room records of today and yesterday.
#include <glog/logging.h>

#include <set>
#include <string>
#include <vector>

#include "CfgReader/PlayTypeCfgReader.h"
#include "ClubMgr.h"
#include "ClubRoles.h"
#include "ClubRoomKeys.h"
#include "CommandRegistry.h"
#include "DataLayer.h"
#include "GwConnector.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "RecordSupport.h"
#include "RoomReader.h"
#include "brenlox2/log_throttle.h"
#include "club.pb.h"

void RegisterClubRoomCommands(CommandRegistry& r) {
    r.Add(pt_club::ReqRoomList, &ClubMgr::OnGetRoomList, kFromClients);      // 1179
    r.Add(pt_club::ReqRoomRecord, &ClubMgr::OnReqRoomRecord, kFromClients);  // 1185
}

namespace {

const int kRoomsPerPage = 5;
const int kCellsPerPage = 10;

// A room as the list shows it: without the fields only its players see.
void ListRoom(const proto::CProtoRoomInfo& record, pt_club::CProtoRspRoomList& list) {
    proto::CProtoRoomInfo* room = list.add_items();
    *room = record;
    room->clear_img_url();
    room->clear_mids();
    room->clear_apply_list();
}

}  // namespace

// ---- room list

void ClubMgr::OnGetRoomList(int mid, pt_club::CProtoReqRoomList* msg) {
    pt_club::CProtoRspRoomList rsp;
    GetRoomList(mid, msg->club_id(), rsp);
}

void ClubMgr::GetRoomList(int mid, int club_id, pt_club::CProtoRspRoomList& rsp) {
    rsp.set_err(GetClubByID(club_id) == nullptr ? proto::ERROR_CLUB_NOT_EXSIT : proto::ERROR_OK);
    if (rsp.err() == proto::ERROR_OK && GetClubByID(club_id)->GetMemberByMid(mid) == nullptr)
        rsp.set_err(proto::ERROR_CLUB_SELF_NOT_MEMBER);
    pt_club::CProtoRspRoomList all;
    if (rsp.err() == proto::ERROR_OK) {
        std::set<std::string> keys;
        // A room gone since its key was found, or whose record does not
        // parse, is left out; a failed read of Redis fails the whole list:
        // a part of it would pass for all of it.
        if (!GetRoomKeys(mid, club_id, keys) ||
            !ReadRoomRecords(
                std::vector<std::string>(keys.begin(), keys.end()), "GetRoomList_",
                [&all](const std::string& /*key*/, bool ok, const proto::CProtoRoomInfo& record) {
                    if (ok) ListRoom(record, all);
                })) {
            rsp.set_err(proto::ERROR_SERVER_REDIS_ERROR);
            all.clear_items();
        }
    }
    // Pages of at most five rooms that each fit one frame; the last, and
    // only the last, marked.
    rsp.clear_items();
    rsp.set_last_page(false);
    for (int i = 0; i < all.items_size(); ++i) {
        proto::CProtoRoomInfo* room = rsp.add_items();
        room->CopyFrom(all.items(i));
        if (Replies::FitsClientFrame(rsp) && rsp.items_size() <= kRoomsPerPage) continue;
        rsp.mutable_items()->RemoveLast();
        if (rsp.items_size() == 0) {
            LogBounded(
                ClubRoomKeys::Log(), "GetRoomList",
                "room too large for a frame, left out,room_id:" + std::to_string(all.items(i).room_id()));
            continue;
        }
        GwConnector::getInstance()->SendToClient(mid, pt_club::RspRoomList, &rsp);
        rsp.clear_items();
        --i;
    }
    rsp.set_last_page(true);
    GwConnector::getInstance()->SendToClient(mid, pt_club::RspRoomList, &rsp);
}

bool ClubMgr::GetRoomKeys(int mid, int club_id, std::set<std::string>& keys) {
    const Club* club = GetClubByID(club_id);
    if (club == nullptr) {
        LOG(ERROR) << "(ERROR) GetRoomKeys|club is nullptr,club_id: " << club_id;
        return true;
    }
    if (club->GetMemberByMid(mid) == nullptr) {
        LOG(ERROR) << "(ERROR) GetRoomKeys|member is nullptr! ,mid:" << mid;
        return true;
    }
    const int league_id = club->GetLeagueID();
    // A club in a league shows its own rooms outside the league and every
    // room of the league, whichever club opened it.
    bool league_held = league_id > 0 && GetLeagueByID(league_id) != nullptr;
    if (league_id > 0 && !league_held) LOG(ERROR) << "(ERROR) GetRoomKeys|league is nullptr! " << league_id;
    return ClubRoomKeys::FindRoomKeys(
        "GetRoomKeys",
        [&](const ClubRoomKeys::RoomKey& room) {
            if (league_id <= 0) return room.club_id == club_id;
            if (room.club_id == club_id && room.league_id == 0) return true;
            return league_held && room.league_id == league_id;
        },
        &keys);
}

// ---- room records

void ClubMgr::OnReqRoomRecord(int mid, pt_club::CProtoReqRoomRecord* msg) {
    pt_club::CProtoRspRoomRecord full;
    const int32_t err = GetRoomRecord(mid, msg->club_id(), full);
    full.set_err(err);
    full.set_club_id(msg->club_id());
    full.set_total_count(0);
    if (err != proto::ERROR_OK || full.items_size() == 0) {
        full.clear_items();
        GwConnector::getInstance()->SendToClient(mid, pt_club::RspRoomRecord, &full);
        return;
    }
    // Cells that cannot go out in a frame of their own are left out first,
    // so that total_count tells what the pages hold.
    pt_club::CProtoRspRoomRecord page;
    page.set_err(proto::ERROR_OK);
    page.set_club_id(msg->club_id());
    page.set_total_count(full.items_size());
    std::vector<int> sendable;
    for (int i = 0; i < full.items_size(); ++i) {
        page.add_items()->CopyFrom(full.items(i));
        if (Replies::FitsClientFrame(page)) {
            sendable.push_back(i);
        } else {
            LogBounded(ClubRoomKeys::Log(), "OnReqRoomRecord",
                       "record too large for a frame, left out,club_id:" + std::to_string(msg->club_id()));
        }
        page.clear_items();
    }
    page.set_total_count(static_cast<int32_t>(sendable.size()));
    for (std::size_t n = 0; n < sendable.size(); ++n) {
        page.add_items()->CopyFrom(full.items(sendable[n]));
        if (Replies::FitsClientFrame(page) && page.items_size() <= kCellsPerPage) continue;
        page.mutable_items()->RemoveLast();
        GwConnector::getInstance()->SendToClient(mid, pt_club::RspRoomRecord, &page);
        page.clear_items();
        --n;
    }
    if (page.items_size() > 0 || sendable.empty())
        GwConnector::getInstance()->SendToClient(mid, pt_club::RspRoomRecord, &page);
}

int32_t ClubMgr::GetRoomRecord(int mid, int club_id, pt_club::CProtoRspRoomRecord& msg) {
    const Club* club = GetClubByID(club_id);
    if (club == nullptr) return proto::ERROR_CLUB_NOT_EXSIT;
    const ClubMember* member = club->GetMemberByMid(mid);
    if (member == nullptr) return proto::ERROR_CLUB_SELF_NOT_MEMBER;
    if (member->GetPosition() < kVicePresident) return proto::ERROR_CLUB_NO_AUTHORITY;
    // Play types that share a log database read it once.
    std::set<std::string> read;
    for (const auto& entry : PlayTypeCfgReader::getInstance()->GetAllGameCfgs()) {
        if (entry.first <= 0 || entry.second.play_log_db_.empty()) continue;
        if (!read.insert(entry.second.play_log_db_).second) continue;
        GetRoomRecord_(club_id, msg, entry.second.play_log_db_);
    }
    return proto::ERROR_OK;
}

int32_t ClubMgr::GetRoomRecord_(int club_id, pt_club::CProtoRspRoomRecord& msg, const std::string& db_name) {
    std::vector<std::string> cells;
    if (!DataLayer::getInstance()->QueryClubRoomCells(db_name, club_id, &cells)) {
        LOG(ERROR) << "(ERROR) GetRoomRecord_|query failed,db_name:" << db_name;
        return proto::ERROR_SERVER_ERROR;
    }
    for (const std::string& data : cells) {
        proto::CProtoRspHistoryRecord::CProtoCellData cell;
        if (!ParseStored(data, &cell, "GetRoomRecord_",
                         "club_id:" + std::to_string(club_id) + " db:" + db_name))
            continue;
        // A room still being played has no record yet.
        if (cell.b_playing()) continue;
        msg.add_items()->Swap(&cell);
    }
    return proto::ERROR_OK;
}
