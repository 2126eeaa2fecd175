#pragma once
// The room records that the game servers keep in Redis (one key per room,
// the value a serialized CProtoRoomInfo), read many keys per MGET instead of
// one GET per key.
#include <functional>
#include <string>
#include <vector>

#include "game_client.pb.h"

// Keys per MGET.
const std::size_t kRoomRecordBatch = 200;

// Hands the record of each key to take(key, ok, record), in the order of
// keys. ok is false for a key gone since it was found and for a record that
// does not parse (logged with op, at a bounded rate); record is then empty.
// False when Redis failed: the keys of the failed batch and after it are not
// handed over.
using RoomRecordTake =
    std::function<void(const std::string& key, bool ok, const proto::CProtoRoomInfo& record)>;
bool ReadRoomRecords(const std::vector<std::string>& keys, const char* op, const RoomRecordTake& take);
