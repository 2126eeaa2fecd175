// Statements of the daily tasks: the targets and prizes read at start-up,
// each player's task row, the task_log rows and the lottery history.
#include <glog/logging.h>

#include <string>
#include <vector>

#include "DataLayer.h"
#include "RowCells.h"
#include "helper.h"

namespace {

// The columns of the task row, in the order of the task types 1 to 5.
const char* const kProgress[5] = {"game_time", "game_count", "win_count", "recharge_count", "play_count"};
// Paired with kProgress by index: entry i of both belongs to task type i + 1, so index 3 is
// recharge_count with recharge_count_reward. TaskRowPart relies on both having 5 entries in the
// same order.
const char* const kTarget[5] = {"game_time_reward", "game_count_reward", "win_count_reward",
                                "recharge_count_reward", "play_count_reward"};

}  // namespace

std::shared_ptr<brenlox2::IQueryResult> DataLayer::QueryTaskTargets() {
    return Query(Sprintf("SELECT `id`, `type`, `value`, `reward`, `name` FROM `%s`.`task_info`;", GameDb()));
}

std::shared_ptr<brenlox2::IQueryResult> DataLayer::QueryLotteryPrizes() {
    // By id: the bands are laid out in the order the draws walk them.
    return Query(Sprintf(
        "SELECT `ID`, `Reward`, `ActualProbability`, `PublicityProbability`, `Name` FROM `%s`.`lottery_info` "
        "ORDER BY `ID`;",
        GameDb()));
}

// Only builds the part; row and found are written when it is walked, so both must live until then.
// *found starts as kNoRow and stays so if no row arrives, which is why callers must also check
// that the walk itself succeeded.
DataLayer::Part DataLayer::TaskRowPart(int mid, TaskRow* row, Found* found) const {
    *found = Found::kNoRow;
    const std::string sql =
        Sprintf("SELECT *, unix_timestamp(`update_time`) AS `tm` FROM `%s`.`task` WHERE `playerid` = %d;",
                GameDb(), mid);
    // No column list is given; the handler checks for the columns itself, so that one log line can
    // name all that are missing.
    return Part{sql, "QueryTaskRow", {}, [sql, row, found](const RowCells& cells) {
                    // Only the first row counts: after it *found is kRow or kFailed, and later
                    // rows are passed over.
                    if (*found != Found::kNoRow) return;
                    std::vector<const char*> columns(kProgress, kProgress + 5);
                    columns.insert(columns.end(), kTarget, kTarget + 5);
                    columns.insert(columns.end(), {"win_play_count", "tm"});
                    std::string missing;
                    for (const char* column : columns) {
                        // The comma goes in front of every name but the first, giving for example
                        // "play_count,tm".
                        if (!cells.Has(column)) missing += std::string(missing.empty() ? "" : ",") + column;
                    }
                    if (!missing.empty()) {
                        // What the statement did is unknown: nothing may count as read.
                        LOG(ERROR) << "(ERROR) QueryTaskRow|" << sql << ",unreadable row, missing "
                                   << missing;
                        *found = Found::kFailed;
                        return;
                    }
                    // Filled aside and copied over at the end, so the caller's row changes as a
                    // whole or not at all.
                    TaskRow read;
                    for (int i = 0; i < 5; ++i) {
                        read.value[i] = static_cast<int32_t>(cells.Long(kProgress[i]));
                        read.target[i] = static_cast<int32_t>(cells.Long(kTarget[i]));
                    }
                    read.win_play_count = static_cast<int32_t>(cells.Long("win_play_count"));
                    read.update_time = cells.Long("tm");
                    *row = read;
                    *found = Found::kRow;
                }};
}

// The walk's own result decides first. After a failed walk found may still say kNoRow, and a
// caller would take the player for one without a task row.
DataLayer::Found DataLayer::QueryTaskRow(int mid, TaskRow* row) {
    Found found = Found::kFailed;
    if (!WalkParts({TaskRowPart(mid, row, &found)})[0]) return Found::kFailed;
    return found;
}

int DataLayer::ReplaceTaskRow(int mid, const TaskRow& row) { return Exec(TaskRowSql(mid, row)); }

// Values and targets alternate in the column list, and the arguments must keep that order:
// value[0], target[0], value[1] and so on, with win_play_count last. update_time is not named, so
// the replaced row gets that column's default. CloseSession uses this text inside its transaction.
std::string DataLayer::TaskRowSql(int mid, const TaskRow& row) const {
    return Sprintf(
        "REPLACE INTO `%s`.`task`(`playerid`,`game_time`, `game_time_reward`, "
        "`game_count`,`game_count_reward`, "
        "`win_count`, `win_count_reward`, `recharge_count`, `recharge_count_reward`, `play_count`, "
        "`play_count_reward`, `win_play_count`) VALUES(%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d);",
        GameDb(), mid, row.value[0], row.target[0], row.value[1], row.target[1], row.value[2], row.target[2],
        row.value[3], row.target[3], row.value[4], row.target[4], row.win_play_count);
}

std::string DataLayer::TaskLogSql(int mid, int task_id, int type, int reward, int reward_type) const {
    return Sprintf(
        "INSERT INTO `%s`.`task_log`(`player_id`, `task_id`,`type`, `reward`, `reward_type`) "
        "VALUE(%d, %d, %d, %d, %d);",
        PlayLogDb(), mid, task_id, type, reward, reward_type);
}

// DATEDIFF counts calendar days and ignores the time of day: on 31 March a row from any hour of 1
// March gives 30 and is included, one from the last minute of February gives 31 and is not. The id
// settles the order of rows with the same time.
std::shared_ptr<brenlox2::IQueryResult> DataLayer::QueryTurntableLog(int mid) {
    return Query(Sprintf(
        "SELECT `type`, `reward`, `log_time`, `reward_type` FROM `%s`.`task_log` WHERE `player_id` = %d AND "
        "`type` = 5 AND DATEDIFF(now(), `log_time`) <= 30 ORDER BY `log_time` DESC, `id` DESC;",
        PlayLogDb(), mid));
}
