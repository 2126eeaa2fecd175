#pragma once
// The rooms that game servers publish in Redis, one key per room
// (CLUB_ROOMS<any>|club|league|<any>|creator, the value a serialized room).
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "RedisWrapper.h"
#include "brenlox2/log_throttle.h"
#include "game_client.pb.h"

class ClubRoomKeys {
public:
    ClubRoomKeys() = delete;

    // The fields of a room key the hall uses.
    struct RoomKey {
        int club_id = 0;
        int league_id = 0;
        int creator = 0;
    };

    // Splits a room key into its five fields; false for a key of another shape.
    static bool ParseRoomKey(const std::string& key, RoomKey* room);
    // The room keys whose fields pass the test, each once in byte order; false
    // when Redis failed (the keys found before stay).
    static bool FindRoomKeys(const char* op, const std::function<bool(const RoomKey&)>& wanted,
                             std::set<std::string>* keys,
                             const std::string& pattern = CRedisWrapper::kKey_ClubRooms + "*");
    // The keys that can be rooms of one club.
    static std::string ClubRoomPattern(int club_id);
    // The room stored under key; false when it cannot be read or parsed.
    static bool ReadRoom(const char* op, const std::string& key, proto::CProtoRoomInfo* room);

    // Whether at least one room of the club names the player as its creator.
    static bool HasMyClubRoom(int mid, int club_id);
    // The rooms each club's id names in their club field, for several clubs
    // in one scan: a count for each club with rooms; none when Redis failed
    // (logged).
    static void CountClubRooms(const std::set<int>& club_ids, std::map<int, int32_t>* counts);

    // One throttle for every line about room keys and records, the room
    // list's among them: a flood of one kind quiets the others.
    static brenlox2::LogThrottle& Log();
};
