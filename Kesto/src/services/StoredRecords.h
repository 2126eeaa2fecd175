#pragma once
// Reads of stored records that more than one request shows.
#include <cstdint>
#include <string>
#include <vector>

#include "DataLayer.h"
#include "decimal_double.h"
#include "game_client.pb.h"

class StoredRecords {
public:
    StoredRecords() = delete;

    // The player's hundred-player desks of the window of day days before
    // today (-1 none), of room type flag (-1 every type): each desk's total
    // is added to total_score_, its deals to game_count and 1 to room_count_;
    // with ack, one cell per desk is appended to it. A failed read (kFailed)
    // adds nothing; a play type 26 without a log database has no desks.
    static DataLayer::Found ReadHundredDesks(int mid, int day, decimal_double& total_score_, int& game_count,
                                             int& room_count_, int flag, proto::CProtoRspHistoryRecord* ack);
    // Whether the player keeps the hand in the collection of that log
    // database; false (logged) when the read failed.
    static bool is_collection_text(int mid, int64_t videoid, const std::string& db_name);
    // The same for many hands in one read, in their order.
    static std::vector<bool> collected_texts(int mid, const std::vector<int64_t>& videoids,
                                             const std::string& db_name);
};
