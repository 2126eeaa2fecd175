// Club rooms: the rooms that game servers publish in Redis, one key per room
// (CLUB_ROOMS<any>|club|league|<any>|creator, the value a serialized room),
// listed to members, closed through the game servers (1220) and reset with
// a league (1221); and the club's room records of today and yesterday.
#include <glog/logging.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CfgReader/PlayTypeCfgReader.h"
#include "ClubMgr.h"
#include "ClubRoles.h"
#include "CommandRegistry.h"
#include "DataLayer.h"
#include "GwConnector.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "RecordSupport.h"
#include "RedisWrapper.h"
#include "RoomReader.h"
#include "brenlox2/log_throttle.h"
#include "club.pb.h"
#include "common.pb.h"

void RegisterClubRoomCommands(CommandRegistry& r) {
    r.Add(pt_club::ReqRoomList, &ClubMgr::OnGetRoomList, kFromClients);      // 1179
    r.Add(pt_club::ReqRoomRecord, &ClubMgr::OnReqRoomRecord, kFromClients);  // 1185
}

namespace {

const int kRoomsPerPage = 5;
const int kCellsPerPage = 10;
// Room ids per 1220 notice: far below what one frame holds.
const int kRoomIdsPerNotice = 1000;

brenlox2::LogThrottle g_room_log;

// The fields of a room key the hall uses.
struct RoomKey {
    int club_id = 0;
    int league_id = 0;
    int creator = 0;
};

// A whole decimal number of at most nine digits (every id fits an int).
bool ParseId(const std::string& text, int* value) {
    if (text.empty() || text.size() > 9 || !IsDecimalId(text)) return false;
    *value = std::atoi(text.c_str());
    return true;
}

// Splits a room key into its five fields; false for a key of another shape.
bool ParseRoomKey(const std::string& key, RoomKey* room) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type bar = key.find('|', start);
        fields.push_back(key.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return fields.size() == 5 &&
           fields[0].compare(0, CRedisWrapper::kKey_ClubRooms.size(), CRedisWrapper::kKey_ClubRooms) == 0 &&
           ParseId(fields[1], &room->club_id) && ParseId(fields[2], &room->league_id) &&
           ParseId(fields[4], &room->creator);
}

// The room keys whose fields pass the test, each once in byte order; false
// when Redis failed (the keys found before stay).
bool FindRoomKeys(const char* op, const std::function<bool(const RoomKey&)>& wanted,
                  std::set<std::string>* keys,
                  const std::string& pattern = CRedisWrapper::kKey_ClubRooms + "*") {
    std::vector<std::string> found;
    const bool ok = CRedisWrapper::getInstance()->scan(pattern, found) == 0;
    if (!ok) LogBounded(g_room_log, op, "keys failed," + pattern);
    for (const std::string& key : found) {
        RoomKey room;
        if (!ParseRoomKey(key, &room)) {
            LogBounded(g_room_log, op, "room key of another shape:" + key);
            continue;
        }
        if (wanted(room)) keys->insert(key);
    }
    return ok;
}

// The keys that can be rooms of one club: Redis filters most others out,
// the exact fields are tested after.
std::string ClubRoomPattern(int club_id) {
    return CRedisWrapper::kKey_ClubRooms + "*|" + std::to_string(club_id) + "|*";
}

// A room as the list shows it: without the fields only its players see.
void ListRoom(const proto::CProtoRoomInfo& record, pt_club::CProtoRspRoomList& list) {
    proto::CProtoRoomInfo* room = list.add_items();
    *room = record;
    room->clear_img_url();
    room->clear_mids();
    room->clear_apply_list();
}

// The room stored under key; false when it cannot be read or parsed.
bool ReadRoom(const char* op, const std::string& key, proto::CProtoRoomInfo* room) {
    std::string value;
    if (CRedisWrapper::getInstance()->get(key, value) != 0) return false;
    if (!room->ParseFromString(value)) {
        room->Clear();
        LogBounded(g_room_log, op, "probuf parse failed,key:" + key);
        return false;
    }
    return true;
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
                g_room_log, "GetRoomList",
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
    return FindRoomKeys(
        "GetRoomKeys",
        [&](const RoomKey& room) {
            if (league_id <= 0) return room.club_id == club_id;
            if (room.club_id == club_id && room.league_id == 0) return true;
            return league_held && room.league_id == league_id;
        },
        &keys);
}

int ClubMgr::GetRoomId(int /*member_mid*/, const std::string& key) {
    proto::CProtoRoomInfo room;
    if (!ReadRoom("GetRoomId", key, &room)) return -1;
    return std::max(0, room.room_id());
}

void ClubMgr::DismissClubRoom(int club_id, int member_mid, bool dismiss_club) {
    if (club_id <= 0) return;
    std::set<std::string> keys;
    const bool found = FindRoomKeys(
        "DismissClubRoom",
        [&](const RoomKey& room) {
            return room.club_id == club_id && (dismiss_club || room.creator == member_mid);
        },
        &keys, ClubRoomPattern(club_id));
    // A search cut short would close only some rooms and tell nobody.
    if (!found) {
        LOG(ERROR) << "(ERROR) DismissClubRoom|redis is error! club_id:" << club_id << " mid:" << member_mid;
        return;
    }
    pt_club::CProtoNotifyDismissClubRoom notice;
    notice.set_type(dismiss_club ? 1 : 2);
    // Rooms that cannot be read are left out of the notice, as they always were.
    ReadRoomRecords(std::vector<std::string>(keys.begin(), keys.end()), "GetRoomId",
                    [&notice](const std::string& /*key*/, bool ok, const proto::CProtoRoomInfo& record) {
                        if (ok && record.room_id() > 0) notice.add_room_id(record.room_id());
                    });
    LOG(INFO) << "(INFO) DismissClubRoom|club_id:" << club_id << " mid:" << member_mid << " "
              << notice.ShortDebugString();
    if (notice.room_id_size() <= kRoomIdsPerNotice) {
        GwConnector::getInstance()->BroadToServerByType(common::emEpType_GameServer,
                                                        pt_club::NotifyDismissClubRoom, &notice);
        return;
    }
    for (int from = 0; from < notice.room_id_size(); from += kRoomIdsPerNotice) {
        pt_club::CProtoNotifyDismissClubRoom part;
        part.set_type(notice.type());
        const int to = std::min(notice.room_id_size(), from + kRoomIdsPerNotice);
        for (int i = from; i < to; ++i) part.add_room_id(notice.room_id(i));
        GwConnector::getInstance()->BroadToServerByType(common::emEpType_GameServer,
                                                        pt_club::NotifyDismissClubRoom, &part);
    }
}

void ClubMgr::ResetLeagueRoom(int league_id) {
    if (league_id <= 0) return;
    pt_club::CProtoNotifyResetLeague notice;
    notice.set_league_id(league_id);
    LOG(INFO) << "(INFO) ResetLeagueRoom|league_id:" << league_id;
    GwConnector::getInstance()->BroadToServerByType(common::emEpType_GameServer, pt_club::NotifyResetLeague,
                                                    &notice);
}

bool HasMyClubRoom(int mid, int club_id) {
    if (club_id <= 0) return false;
    std::set<std::string> keys;
    if (!FindRoomKeys(
            "HasMyClubRoom",
            [&](const RoomKey& room) { return room.club_id == club_id && room.creator == mid; }, &keys,
            ClubRoomPattern(club_id))) {
        LOG(ERROR) << "(ERROR) HasMyClubRoom|redis is error! club_id:" << club_id << " mid:" << mid;
        return false;
    }
    return !keys.empty();
}

int32_t CountClubRooms(int club_id) {
    std::set<std::string> keys;
    if (!FindRoomKeys(
            "GetClubRoomCount", [&](const RoomKey& room) { return room.club_id == club_id; }, &keys,
            ClubRoomPattern(club_id)))
        return 0;
    return static_cast<int32_t>(keys.size());
}

void CountClubRooms(const std::set<int>& club_ids, std::map<int, int32_t>* counts) {
    if (club_ids.empty()) return;
    // One scan for all: Redis walks every key for any pattern.
    std::set<std::string> keys;
    const std::string pattern =
        club_ids.size() == 1 ? ClubRoomPattern(*club_ids.begin()) : CRedisWrapper::kKey_ClubRooms + "*";
    if (!FindRoomKeys(
            "GetClubRoomCount", [&](const RoomKey& room) { return club_ids.count(room.club_id) != 0; }, &keys,
            pattern))
        return;
    for (const std::string& key : keys) {
        RoomKey room;
        if (ParseRoomKey(key, &room)) ++(*counts)[room.club_id];
    }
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
            LogBounded(g_room_log, "OnReqRoomRecord",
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
