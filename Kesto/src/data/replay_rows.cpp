// Statements on the log databases' game_log: the stored hands that the hand
// lists and replays read.
#include <glog/logging.h>

#include <cstring>

#include "DataLayer.h"
#include "RowCells.h"
#include "helper.h"

namespace {

// The named columns of the current row into the hand.
void FillHand(const RowCells& cells, std::initializer_list<const char*> columns, DataLayer::HandRow* hand) {
    // Each name goes through the chain of comparisons, and a name that matches none is skipped
    // without a trace, so a new column needs a branch here as well as a place in the statement.
    // Fields whose columns are not listed keep the values the caller's hand already had.
    for (const char* column : columns) {
        // The names arrive as plain char pointers, so == would compare addresses; strcmp compares
        // the letters.
        if (std::strcmp(column, "id") == 0) {
            hand->id = cells.Long(column);
        } else if (std::strcmp(column, "log_time") == 0) {
            hand->log_time = cells.Long(column);
        } else if (std::strcmp(column, "game_type") == 0) {
            hand->game_type = static_cast<int32_t>(cells.Long(column));
        } else if (std::strcmp(column, "game_id") == 0) {
            hand->game_id = cells.Long(column);
        } else if (std::strcmp(column, "desk_guid") == 0) {
            // Read as a number here, although the desk statements take the same value as text and
            // quote it.
            hand->desk_guid = cells.Long(column);
        } else if (std::strcmp(column, "mids") == 0) {
            hand->mids = cells.Text(column);
        } else if (std::strcmp(column, "brief") == 0) {
            hand->brief = cells.Text(column);
        } else if (std::strcmp(column, "data") == 0) {
            hand->data = cells.Text(column);
        } else if (std::strcmp(column, "text_data") == 0) {
            hand->text_data = cells.Text(column);
        }
    }
}

}  // namespace

// The one list of columns serves twice: Walk gets it along with the statement, and FillHand picks
// the fields by it. Its names must therefore be those the SELECT yields, aliases included, such as
// log_time for the UNIX_TIMESTAMP expression. Hands are appended, so whatever the caller's vector
// held before stays in front.
bool DataLayer::ReadHands(const std::string& sql, const char* op, std::initializer_list<const char*> columns,
                          std::vector<HandRow>* hands) {
    return RowCells::Walk(Stream(sql), op, columns, [&](const RowCells& cells) {
        // A fresh hand for each row, so no field carries over from the row before.
        HandRow hand;
        FillHand(cells, columns, &hand);
        hands->push_back(std::move(hand));
    });
}

// Collects into a vector of its own and moves out the first hand, so *hand is left alone on
// failure or when no row matches. On kRow the whole hand is replaced, including the fields the
// statement did not select.
DataLayer::Found DataLayer::ReadHand(const std::string& sql, const char* op,
                                     std::initializer_list<const char*> columns, HandRow* hand) {
    std::vector<HandRow> hands;
    // Must come before the test for empty: a failed read may leave the vector empty too and would
    // then pass for a hand that does not exist.
    if (!ReadHands(sql, op, columns, &hands)) return Found::kFailed;
    if (hands.empty()) return Found::kNoRow;
    *hand = std::move(hands.front());
    return Found::kRow;
}

// Several hands can share one second of log_time; the id as second key keeps their order the same
// from one call to the next.
bool DataLayer::QueryDeskHands(const std::string& db, const std::string& desk_guid,
                               std::vector<HandRow>* hands) {
    return ReadHands(
        Sprintf("SELECT `id`, UNIX_TIMESTAMP(`log_time`) AS log_time, `game_type`, `brief`, `mids` "
                "FROM `%s`.`game_log` WHERE `desk_guid`='%s' ORDER BY `log_time` ASC, `id` ASC;",
                db.c_str(), EscapeString(desk_guid).c_str()),
        "QueryDeskHands", {"id", "log_time", "game_type", "brief", "mids"}, hands);
}

// Unlike QueryDeskHands this asks for no order, so a caller that needs the rounds in sequence has
// to sort them by log_time or id.
bool DataLayer::QueryDeskRounds(const std::string& db, const std::string& desk_guid,
                                std::vector<HandRow>* rounds) {
    return ReadHands(Sprintf("SELECT `id`, UNIX_TIMESTAMP(`log_time`) AS log_time, `data`, `brief` FROM "
                             "`%s`.`game_log` WHERE `desk_guid`='%s';",
                             db.c_str(), EscapeString(desk_guid).c_str()),
                     "QueryDeskRounds", {"id", "log_time", "data", "brief"}, rounds);
}

DataLayer::Found DataLayer::QueryHandData(const std::string& db, int64_t id, HandRow* hand) {
    return ReadHand(Sprintf("SELECT `data` FROM `%s`.`game_log` WHERE `id` = %lld;", db.c_str(),
                            static_cast<long long>(id)),
                    "QueryHandData", {"data"}, hand);
}

// The order of the column list need not follow the SELECT, since FillHand goes by name.
DataLayer::Found DataLayer::QueryHandTextGuide(const std::string& db, int64_t id, HandRow* hand) {
    return ReadHand(Sprintf("SELECT `text_data` ,UNIX_TIMESTAMP(`log_time`) AS log_time FROM `%s`.`game_log` "
                            "WHERE `id` = %lld;",
                            db.c_str(), static_cast<long long>(id)),
                    "QueryHandTextGuide", {"text_data", "log_time"}, hand);
}

// game_type comes along with data in one statement, so both belong to the same row.
DataLayer::Found DataLayer::QueryHandReplay(const std::string& db, int64_t id, HandRow* hand) {
    return ReadHand(Sprintf("SELECT `data`, `game_type` FROM `%s`.`game_log` WHERE `id` = %lld;", db.c_str(),
                            static_cast<long long>(id)),
                    "QueryHandReplay", {"data", "game_type"}, hand);
}
