// Statements on the log databases' game_collection, and the game_log reads
// of shared and collected hands.
#include <glog/logging.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DataLayer.h"
#include "helper.h"

// Selects only the time and the brief; the id is not read back, so the hand's own id field does
// not carry the one asked for.
DataLayer::Found DataLayer::QuerySharedHand(const std::string& db, int64_t id, HandRow* hand) {
    return ReadHand(
        Sprintf("SELECT UNIX_TIMESTAMP(`log_time`) AS log_time,`brief` FROM `%s`.`game_log` WHERE "
                "`id` = %lld;",
                db.c_str(), static_cast<long long>(id)),
        "QuerySharedHand", {"log_time", "brief"}, hand);
}

// Narrows the given hands down to those this player has collected; ids that are not collected are
// simply absent from the set.
bool DataLayer::QueryCollectedHands(const std::string& db, int mid, const std::vector<int64_t>& video_ids,
                                    std::set<int64_t>* collected) {
    for (const std::string& ids : IdLists(video_ids)) {
        std::shared_ptr<brenlox2::IQueryResult> result =
            Query(Sprintf("SELECT `videoId` FROM `%s`.`game_collection` WHERE `Id`=%d AND `videoId` IN (%s);",
                          db.c_str(), mid, ids.c_str()));
        // Ends at the first list that fails. What earlier lists added stays in the set, so after
        // false it may be incomplete and an absent id proves nothing.
        if (!result) return false;
        for (std::size_t i = 0; i < result->RowCount(); ++i)
            collected->insert(result->GetItemLong(i, "videoId"));
    }
    return true;
}

int DataLayer::InsertCollection(const std::string& db, int mid, int64_t video_id) {
    // A hand already collected stays as it is (0 rows changed).
    return Exec(
        Sprintf("INSERT INTO `%s`.`game_collection` (`Id`, `videoId`)  VALUES(%d, %lld) ON DUPLICATE KEY "
                "UPDATE `videoId` = `videoId`;",
                db.c_str(), mid, static_cast<long long>(video_id)));
}

// Matches on the player as well as the hand, so the same hand stays in other players' collections.
int DataLayer::DeleteCollection(const std::string& db, int mid, int64_t video_id) {
    return Exec(Sprintf("DELETE FROM  `%s`.`game_collection` where `Id`=%d and `videoId`=%lld; ", db.c_str(),
                        mid, static_cast<long long>(video_id)));
}

// The join starts from the collection, so an entry whose game_log row is gone still comes back,
// with all its columns NULL. MySQL sorts NULL last in descending order, so such entries follow the
// dated ones and are the first to fall outside the 50. The limit goes by when the hand was logged,
// not when it was collected.
bool DataLayer::QueryCollectionHands(const std::string& db, int mid, std::vector<HandRow>* hands) {
    return ReadHands(
        Sprintf(
            "SELECT `game_log`.`game_type`, `game_log`.`desk_guid`, `game_log`.`brief`, "
            "UNIX_TIMESTAMP(`game_log`.`log_time`) AS log_time, `game_log`.`id`, `game_log`.`game_id` FROM  "
            "`%s`.`game_collection` LEFT JOIN `%s`.`game_log`  ON `game_collection`.`videoId` "
            "=`game_log`.`id` "
            "where `game_collection`.`Id`=%d ORDER BY `game_log`.`log_time` DESC LIMIT 50;",
            db.c_str(), db.c_str(), mid),
        "QueryCollectionHands", {"game_type", "desk_guid", "brief", "log_time", "id", "game_id"}, hands);
}
