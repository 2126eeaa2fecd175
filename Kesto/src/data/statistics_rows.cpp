// Statements of a player's statistics: the daily hold'em rows of the log
// database, the big-pineapple results of the gold log and the hundred-table
// deals of a play-log database.
//
// Each window starts at a day's midnight and compares the stored time itself
// (not its DATE()), so the (mid, time) indexes serve it; the groups are
// summed, so they need no order.
#include <glog/logging.h>

#include "DataLayer.h"
#include "helper.h"
#include "row_cells.h"

namespace {

typedef DataLayer::RecordSums RecordSums;

// The summed columns of record_log, each read under its own name (the score
// as total_score).
const struct {
    const char* column;
    const char* alias;
    int64_t RecordSums::*field;
} kRecordCounts[] = {
    {"room_count", "room_count", &RecordSums::room_count},
    {"game_count", "game_count", &RecordSums::game_count},
    {"bet_count", "bet_count", &RecordSums::bet_count},
    {"preflop_count", "preflop_count", &RecordSums::preflop_count},
    {"allin_count", "allin_count", &RecordSums::allin_count},
    {"preflop_active_count", "preflop_active_count", &RecordSums::preflop_active_count},
    {"flop_active_count", "flop_active_count", &RecordSums::flop_active_count},
    {"turn_active_count", "turn_active_count", &RecordSums::turn_active_count},
    {"river_active_count", "river_active_count", &RecordSums::river_active_count},
    {"win_count", "win_count", &RecordSums::win_count},
    {"three_bet_count", "three_bet_count", &RecordSums::three_bet_count},
    {"call_count", "call_count", &RecordSums::call_count},
    {"raise_count", "raise_count", &RecordSums::raise_count},
    {"show_card_count", "show_card_count", &RecordSums::show_card_count},
    {"allin_win_count", "allin_win_count", &RecordSums::allin_win_count},
    {"show_win_count", "show_win_count", &RecordSums::show_win_count},
    {"bet_win_count", "bet_win_count", &RecordSums::bet_win_count},
};

const struct {
    const char* column;
    const char* alias;
    fund_type RecordSums::*field;
} kRecordMoney[] = {
    {"score", "total_score", &RecordSums::total_score},
    {"bubi", "bubi", &RecordSums::bubi},
    {"fuwu_cost", "fuwu_cost", &RecordSums::fuwu_cost},
};

std::string RecordSumsSql(const char* db, int mid, int day) {
    std::string columns;
    for (const auto& c : kRecordCounts) columns += Sprintf("SUM(`%s`) AS %s, ", c.column, c.alias);
    for (const auto& c : kRecordMoney) columns += Sprintf("SUM(`%s`) AS %s, ", c.column, c.alias);
    columns.resize(columns.size() - 2);
    return Sprintf(
        "SELECT %s FROM `%s`.`record_log` WHERE `mid` = %d AND `date` >= DATE_SUB(CURDATE(), "
        "INTERVAL %d DAY);",
        columns.c_str(), db, mid, day);
}

}  // namespace

DataLayer::Found DataLayer::QueryRecordSums(int mid, int day, RecordSums* sums) {
    *sums = RecordSums();
    bool failed = false;
    std::shared_ptr<brenlox2::IQueryResult> row = QueryRow(RecordSumsSql(LogDb(), mid, day), &failed);
    if (failed) return Found::kFailed;
    if (!row) return Found::kNoRow;
    // Sums over no rows are NULL, which read as 0.
    for (const auto& c : kRecordCounts) sums->*c.field = RowLong(*row, 0, c.alias, "QueryRecordSums");
    for (const auto& c : kRecordMoney) {
        sums->*c.field = fund_type(RowDouble(*row, 0, c.alias, "QueryRecordSums"));
    }
    return Found::kRow;
}

namespace {

// Adds the rooms of a result with one row per room (its hands in
// game_count, its result in total_score); false without rows.
bool AddRooms(const brenlox2::IQueryResult& rooms, const char* op, DataLayer::GameSums* sums) {
    for (std::size_t i = 0; i < rooms.RowCount(); ++i) {
        sums->game_count += RowLong(rooms, i, "game_count", op);
        sums->total_score += fund_type(RowDouble(rooms, i, "total_score", op));
        sums->room_count += 1;
    }
    return rooms.RowCount() > 0;
}

}  // namespace

DataLayer::Found DataLayer::QueryBigpineaSums(int mid, int day, GameSums* sums) {
    *sums = GameSums();
    std::shared_ptr<brenlox2::IQueryResult> rooms =
        Query(Sprintf("SELECT COUNT(*) AS game_count, SUM(`change`) AS total_score FROM `%s`.`gold_log` "
                      "WHERE `mid` = %d AND `game_id` = 25 AND `type` = 15 AND `log_time` >= "
                      "DATE_SUB(CURDATE(), INTERVAL %d DAY) GROUP BY `param` ORDER BY NULL;",
                      LogDb(), mid, day));
    if (!rooms) return Found::kFailed;
    return AddRooms(*rooms, "QueryBigpineaSums", sums) ? Found::kRow : Found::kNoRow;
}

DataLayer::Found DataLayer::QueryHundredDeskSums(const std::string& db, int mid, int day, int room_type,
                                                 GameSums* sums) {
    *sums = GameSums();
    std::shared_ptr<brenlox2::IQueryResult> desks = Query(
        Sprintf("SELECT COUNT(*) AS game_count, SUM(`score`) AS total_score FROM "
                "`%s`.`player_texas_hundred_log` WHERE `mid` = %d AND `log_time` >= DATE_SUB(CURDATE(), "
                "INTERVAL %d DAY) AND `room_type` = %d GROUP BY `desk_guid` ORDER BY NULL;",
                db.c_str(), mid, day, room_type));
    if (!desks) return Found::kFailed;
    return AddRooms(*desks, "QueryHundredDeskSums", sums) ? Found::kRow : Found::kNoRow;
}
