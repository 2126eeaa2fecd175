#include "ClubRoomKeys.h"

#include <glog/logging.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "RecordSupport.h"
#include "RedisWrapper.h"
#include "brenlox2/log_throttle.h"

namespace {

brenlox2::LogThrottle g_room_log;

// A whole decimal number of at most nine digits (every id fits an int).
bool ParseId(const std::string& text, int* value) {
    if (text.empty() || text.size() > 9 || !IsDecimalId(text)) return false;
    *value = std::atoi(text.c_str());
    return true;
}

}  // namespace

brenlox2::LogThrottle& ClubRoomKeys::Log() { return g_room_log; }

// Splits a room key into its five fields; false for a key of another shape.
bool ClubRoomKeys::ParseRoomKey(const std::string& key, RoomKey* room) {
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
bool ClubRoomKeys::FindRoomKeys(const char* op, const std::function<bool(const RoomKey&)>& wanted,
                                std::set<std::string>* keys, const std::string& pattern) {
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
std::string ClubRoomKeys::ClubRoomPattern(int club_id) {
    return CRedisWrapper::kKey_ClubRooms + "*|" + std::to_string(club_id) + "|*";
}

// The room stored under key; false when it cannot be read or parsed.
bool ClubRoomKeys::ReadRoom(const char* op, const std::string& key, proto::CProtoRoomInfo* room) {
    std::string value;
    if (CRedisWrapper::getInstance()->get(key, value) != 0) return false;
    if (!room->ParseFromString(value)) {
        room->Clear();
        LogBounded(g_room_log, op, "probuf parse failed,key:" + key);
        return false;
    }
    return true;
}

bool ClubRoomKeys::HasMyClubRoom(int mid, int club_id) {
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

void ClubRoomKeys::CountClubRooms(const std::set<int>& club_ids, std::map<int, int32_t>* counts) {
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
