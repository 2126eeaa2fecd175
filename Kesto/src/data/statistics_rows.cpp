// Statements of a player's statistics: the daily hold'em rows and the
// big-pineapple results of the log database (the hundred-table desks are read
// with the room history).
//
// Each window starts at a day's midnight and compares the stored time itself
// (not its DATE()), so the (mid, time) indexes serve it.
#include <glog/logging.h>

#include "DataLayer.h"
#include "RowCells.h"
#include "helper.h"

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
    std::vector<std::string> columns;
    for (const auto& c : kRecordCounts) columns.emplace_back(c.alias);
    for (const auto& c : kRecordMoney) columns.emplace_back(c.alias);
    bool found = false;
    // Sums over no rows are NULL, which read as 0.
    const bool read = RowCells::Walk(Stream(RecordSumsSql(LogDb(), mid, day)), "QueryRecordSums", columns,
                                     [&](const RowCells& row) {
                                         found = true;
                                         for (const auto& c : kRecordCounts)
                                             sums->*c.field = row.Long(c.alias);
                                         for (const auto& c : kRecordMoney)
                                             sums->*c.field = fund_type(row.Double(c.alias));
                                     });
    if (!read) return Found::kFailed;
    return found ? Found::kRow : Found::kNoRow;
}

DataLayer::Found DataLayer::QueryBigpineaSums(int mid, int day, GameSums* sums) {
    *sums = GameSums();
    // One row per room, with its hands and its result; the rooms are summed,
    // so they need no order.
    const std::string sql = Sprintf(
        "SELECT COUNT(*) AS game_count, SUM(`change`) AS total_score FROM `%s`.`gold_log` WHERE `mid` = %d "
        "AND "
        "`game_id` = 25 AND `type` = 15 AND `log_time` >= DATE_SUB(CURDATE(), INTERVAL %d DAY) GROUP BY "
        "`param` "
        "ORDER BY NULL;",
        LogDb(), mid, day);
    const bool read = RowCells::Walk(Stream(sql), "QueryBigpineaSums", {"game_count", "total_score"},
                                     [&](const RowCells& room) {
                                         sums->game_count += room.Long("game_count");
                                         sums->total_score += fund_type(room.Double("total_score"));
                                         sums->room_count += 1;
                                     });
    if (!read) return Found::kFailed;
    return sums->room_count > 0 ? Found::kRow : Found::kNoRow;
}
