// Statements of the operations statistics: the daily sums per region and play
// type, the snapshots per region, private-room activity, the game servers in
// service, registrations and the official club's fund. All of them only read.
#include <glog/logging.h>

#include "DataLayer.h"
#include "RowCells.h"
#include "helper.h"

namespace {

typedef DataLayer::Found Found;
typedef DataLayer::RegionDayRow RegionDayRow;

// kFailed when the walk failed, else whether it found a row.
Found Walked(bool read, bool found) {
    // The walk's outcome is asked first, so a failed read gives kFailed even if some rows had been
    // taken from it. Only a completed walk can tell an empty result from a found row.
    if (!read) return Found::kFailed;
    return found ? Found::kRow : Found::kNoRow;
}

// A day row's region, play type and hands.
void ReadDayHands(const RowCells& row, RegionDayRow* day) {
    day->diff = static_cast<int>(row.Long("diff"));
    day->country = row.Text("country");
    day->game_id = static_cast<int>(row.Long("game_id"));
    day->actual_offi_game_count = row.Long("actual_offi_game_count");
    day->play_game_count = row.Long("play_game_count");
}

// Kept apart from ReadDayHands because the statements differ in what they select:
// QueryRegionDayRows reads both halves of a row, QueryServiceDayUsers only this one and
// QueryAllRegionDayRows only the hands. A column read here has to be in the caller's SELECT and in
// its list of names.
void ReadDayUsers(const RowCells& row, RegionDayRow* day) {
    day->new_user = row.Long("new_user");
    day->active_user = row.Long("active_user");
    day->active_proxy = row.Long("active_proxy");
    day->join_game_user = row.Long("join_game_user");
}

// A snapshot's figures, under the names of the table's columns, and the
// names it is read by.
std::vector<std::string> SnapshotColumns(const std::vector<int>& play_types) {
    std::vector<std::string> columns = {"total_game_count", "new_user", "active_user", "active_proxy",
                                        "join_game_user"};
    // Play types 3 and 5 add game_count_3, play_count_3, game_count_5 and play_count_5 after the
    // five fixed names. ReadSnapshot builds the same names again, so a new figure has to be added
    // in both places and in the SELECT of QueryServiceSnapshot.
    for (int n : play_types) {
        columns.push_back("game_count_" + std::to_string(n));
        columns.push_back("play_count_" + std::to_string(n));
    }
    return columns;
}

// Both snapshot queries end here, one with the table's own columns and one with sums, so the
// aliases of the summed statement must equal the column names. Only the play types passed in are
// filled; the callers reset the snapshot beforehand, so no figure of an earlier query stays
// behind.
void ReadSnapshot(const RowCells& row, const std::vector<int>& play_types,
                  DataLayer::StatSnapshot* snapshot) {
    snapshot->total_game_count = row.Long("total_game_count");
    snapshot->new_user = row.Long("new_user");
    snapshot->active_user = row.Long("active_user");
    snapshot->active_proxy = row.Long("active_proxy");
    snapshot->join_game_user = row.Long("join_game_user");
    for (int n : play_types) {
        // The joined name is a temporary, and its c_str() stays valid until the end of the full
        // expression, which covers the call to Long.
        snapshot->game_count[n] = row.Long(("game_count_" + std::to_string(n)).c_str());
        snapshot->play_count[n] = row.Long(("play_count_" + std::to_string(n)).c_str());
    }
}

// The three spans of a count over one table, in the order today,
// yesterday, yesterday until now.
std::string SpanCountSql(const char* count, const std::string& table, const std::string& where,
                         const DataLayer::DaySpans& s) {
    // The lower edge belongs to the span and the upper one does not. A row logged exactly at
    // today_start therefore counts for today and not for yesterday, and no row falls between the
    // two.
    auto span = [&](const std::string& from, const std::string& to) {
        return Sprintf("SELECT %s FROM %s WHERE `log_time` >= '%s' AND `log_time` < '%s' AND %s", count,
                       table.c_str(), from.c_str(), to.c_str(), where.c_str());
    };
    // Each span is a scalar subquery, so the statement yields a single row with three columns, and
    // a span without matches gives 0 rather than no row. The aliases are the names ReadCounts
    // reads by and must change together with it.
    return "SELECT (" + span(s.today_start, s.now) + ") AS today_sum, (" +
           span(s.yesterday_start, s.today_start) + ") AS yes_sum, (" +
           span(s.yesterday_start, s.yesterday_now) + ") AS yes_2_now;";
}

}  // namespace

// Reads one region's rows, one per day and play type as the table holds them, with both dates
// included in the range. Earlier contents of rows are dropped first, because the result's
// emptiness decides between kRow and kNoRow.
DataLayer::Found DataLayer::QueryRegionDayRows(const std::string& country, const std::string& from_date,
                                               const std::string& to_date, std::vector<RegionDayRow>* rows) {
    rows->clear();
    // DATEDIFF counts from the database's current date, so diff is 0 for today, -1 for yesterday
    // and -7 for a week ago. Callers get this offset instead of the date itself.
    const std::string sql = Sprintf(
        "SELECT `country`, `game_id`, `actual_offi_game_count`, `new_user`, `active_user`, `active_proxy`, "
        "`join_game_user`, `play_game_count`, DATEDIFF(`stat_date`, CURDATE()) AS diff FROM "
        "`%s`.`stat_game_sum_country_log` WHERE `stat_date` >= '%s' AND `stat_date` <= '%s' AND `country` = "
        "'%s';",
        PlayLogDb(), EscapeString(from_date).c_str(), EscapeString(to_date).c_str(),
        EscapeString(country).c_str());
    const bool read =
        RowCells::Walk(Stream(sql), "QueryRegionDayRows",
                       {"diff", "country", "game_id", "actual_offi_game_count", "play_game_count", "new_user",
                        "active_user", "active_proxy", "join_game_user"},
                       [&](const RowCells& row) {
                           RegionDayRow day;
                           ReadDayHands(row, &day);
                           ReadDayUsers(row, &day);
                           rows->push_back(day);
                       });
    return Walked(read, !rows->empty());
}

// Adds up the user figures of all regions for one play type, one row per day. If two regions
// report 4 and 6 new users on a day, that day's row carries 10. Country and the hand counts are
// not selected and so are not filled.
DataLayer::Found DataLayer::QueryServiceDayUsers(const std::string& from_date, const std::string& to_date,
                                                 int game_id, std::vector<RegionDayRow>* rows) {
    rows->clear();
    const std::string sql = Sprintf(
        "SELECT `stat_date`, SUM(`new_user`) AS new_user, SUM(`active_user`) AS active_user, "
        "SUM(`active_proxy`) "
        "AS active_proxy, SUM(`join_game_user`) AS join_game_user, DATEDIFF(`stat_date`, CURDATE()) AS diff "
        "FROM "
        "`%s`.`stat_game_sum_country_log` WHERE `stat_date` >= '%s' AND `stat_date` <= '%s' AND `game_id` = "
        "%d "
        "GROUP BY `stat_date`;",
        PlayLogDb(), EscapeString(from_date).c_str(), EscapeString(to_date).c_str(), game_id);
    const bool read = RowCells::Walk(Stream(sql), "QueryServiceDayUsers",
                                     {"diff", "new_user", "active_user", "active_proxy", "join_game_user"},
                                     [&](const RowCells& row) {
                                         RegionDayRow day;
                                         day.diff = static_cast<int>(row.Long("diff"));
                                         // The statement filters on the play type without
                                         // selecting it, so the value comes from the argument.
                                         day.game_id = game_id;
                                         ReadDayUsers(row, &day);
                                         rows->push_back(day);
                                     });
    return Walked(read, !rows->empty());
}

// Like QueryRegionDayRows but for all regions at once and for hands only, and read from the
// database that VelmarLogDb names instead of PlayLogDb. The user fields of these rows are not
// filled, so a caller must not take them for figures.
DataLayer::Found DataLayer::QueryAllRegionDayRows(const std::string& from_date, const std::string& to_date,
                                                  std::vector<RegionDayRow>* rows) {
    rows->clear();
    const std::string sql = Sprintf(
        "SELECT DATEDIFF(`stat_date`, CURDATE()) AS diff, `country`, `game_id`, `actual_offi_game_count`, "
        "`play_game_count` FROM `%s`.`stat_game_sum_country_log` WHERE `stat_date` >= '%s' AND "
        "`stat_date` <= '%s';",
        VelmarLogDb(), EscapeString(from_date).c_str(), EscapeString(to_date).c_str());
    const bool read =
        RowCells::Walk(Stream(sql), "QueryAllRegionDayRows",
                       {"diff", "country", "game_id", "actual_offi_game_count", "play_game_count"},
                       [&](const RowCells& row) {
                           RegionDayRow day;
                           ReadDayHands(row, &day);
                           rows->push_back(day);
                       });
    return Walked(read, !rows->empty());
}

// Takes the earliest snapshot of the region in the window, with from included and to excluded. The
// ascending order together with LIMIT 1 makes that choice; without the order the database could
// return any row of the window.
DataLayer::Found DataLayer::QueryRegionSnapshot(const std::string& country, int64_t from, int64_t to,
                                                const std::vector<int>& play_types, StatSnapshot* snapshot) {
    *snapshot = StatSnapshot();
    // Every column: the play types asked for are those of the day rows,
    // whose columns a deployment's table may lack.
    const std::string sql = Sprintf(
        "SELECT * FROM `%s`.`stat_detail_country` WHERE `LogTime` >= %lld AND `LogTime` < %lld AND `country` "
        "= "
        "'%s' ORDER BY `LogTime` LIMIT 1;",
        GameDb(), static_cast<long long>(from), static_cast<long long>(to), EscapeString(country).c_str());
    // A snapshot of zeros looks the same as a reset one, so a flag set by the row callback, not
    // the figures, tells whether a row came.
    bool found = false;
    const bool read = RowCells::Walk(Stream(sql), "QueryRegionSnapshot", SnapshotColumns(play_types),
                                     [&](const RowCells& row) {
                                         found = true;
                                         ReadSnapshot(row, play_types, snapshot);
                                     });
    return Walked(read, found);
}

// Builds the figures of the whole service from the regions' snapshots: rows sharing a LogTime form
// one group, and the earliest group in the window is returned. Regions whose rows carry another
// LogTime are not in the sum.
DataLayer::Found DataLayer::QueryServiceSnapshot(int64_t from, int64_t to, const std::vector<int>& play_types,
                                                 StatSnapshot* snapshot) {
    *snapshot = StatSnapshot();
    // A play type's hands in all regions repeat in each region's snapshot:
    // any one of them (MAX) is the figure.
    std::string columns;
    // Each piece begins with its own comma, so the text can follow join_game_user directly and an
    // empty list of play types still leaves a valid statement. With two regions at game_count 10
    // and 15 and play_count 40 in both, the result is 25 and 40.
    for (int n : play_types) {
        columns += Sprintf(", SUM(`game_count_%d`) AS game_count_%d, MAX(`play_count_%d`) AS play_count_%d",
                           n, n, n, n);
    }
    const std::string sql = Sprintf(
        "SELECT `LogTime`, SUM(`total_game_count`) AS total_game_count, SUM(`new_user`) AS new_user, "
        "SUM(`active_user`) AS active_user, SUM(`active_proxy`) AS active_proxy, SUM(`join_game_user`) AS "
        "join_game_user%s FROM `%s`.`stat_detail_country` WHERE `LogTime` >= %lld AND `LogTime` < %lld GROUP "
        "BY "
        "`LogTime` ORDER BY `LogTime` LIMIT 1;",
        columns.c_str(), GameDb(), static_cast<long long>(from), static_cast<long long>(to));
    bool found = false;
    const bool read = RowCells::Walk(Stream(sql), "QueryServiceSnapshot", SnapshotColumns(play_types),
                                     [&](const RowCells& row) {
                                         found = true;
                                         ReadSnapshot(row, play_types, snapshot);
                                     });
    return Walked(read, found);
}

// Gives each region's total from its last snapshot in the window, from included and to excluded. A
// region without a snapshot there has no entry in the map, which is different from an entry of 0.
DataLayer::Found DataLayer::QueryRegionTotals(int64_t from, int64_t to,
                                              std::map<std::string, int64_t>* totals) {
    totals->clear();
    const std::string sql = Sprintf(
        "SELECT `country`, `total_game_count` FROM `%s`.`stat_detail_country` WHERE `LogTime` >= %lld AND "
        "`LogTime` < %lld ORDER BY `LogTime`;",
        GameDb(), static_cast<long long>(from), static_cast<long long>(to));
    // Rows arrive oldest first and each assignment overwrites the one before, so the latest stays:
    // a region with 100 and later 130 ends at 130. The result depends on the ORDER BY above.
    const bool read = RowCells::Walk(
        Stream(sql), "QueryRegionTotals", {"country", "total_game_count"},
        [&](const RowCells& row) { (*totals)[row.Text("country")] = row.Long("total_game_count"); });
    return Walked(read, !totals->empty());
}

namespace {

// Reads the single row of a SpanCountSql statement. The counts are reset before the walk, so a
// failed query leaves no figures of an earlier call in them.
Found ReadCounts(std::unique_ptr<brenlox2::IRowStream> rows, const char* op, DataLayer::DayCounts* counts) {
    *counts = DataLayer::DayCounts();
    bool found = false;
    const bool read =
        RowCells::Walk(std::move(rows), op, {"today_sum", "yes_sum", "yes_2_now"}, [&](const RowCells& row) {
            found = true;
            counts->today = row.Long("today_sum");
            counts->yesterday = row.Long("yes_sum");
            counts->yesterday_until_now = row.Long("yes_2_now");
        });
    return Walked(read, found);
}

}  // namespace

// Counts different players per span, not entries: a player with five matching entries today adds 1
// to today. Someone who played on both days is counted once in each, so the spans must not be
// added up to get a number of players.
DataLayer::Found DataLayer::QueryPrivateRoomPlayers(const DaySpans& spans, DayCounts* counts) {
    const std::string table = Sprintf("`%s`.`player_room_log`", VelmarLogDb());
    return ReadCounts(Stream(SpanCountSql("COUNT(DISTINCT `mid`)", table, "`creater_mid` != 0", spans)),
                      "QueryPrivateRoomPlayers", counts);
}

// Counts rows of game_log instead of players, and beyond the condition on creater_mid it leaves
// out those with contest equal to 1. The condition text goes into the statement as it stands, so
// it has to be a fixed text as here.
DataLayer::Found DataLayer::QueryPrivateRoomHands(const DaySpans& spans, DayCounts* counts) {
    const std::string table = Sprintf("`%s`.`game_log`", VelmarLogDb());
    return ReadCounts(Stream(SpanCountSql("COUNT(*)", table, "`creater_mid` != 0 AND `contest` != 1", spans)),
                      "QueryPrivateRoomHands", counts);
}

// Returns one entry per server row, ordered by id, so several servers of the same play type stay
// separate and a caller wanting a sum per play type has to add them up. A row whose remark is NULL
// is left out as well, because NOT LIKE then yields NULL.
DataLayer::Found DataLayer::QueryOnlineServers(std::vector<GameServerRow>* servers) {
    servers->clear();
    // The pattern goes in as an argument: a % in a format would be taken as
    // a conversion.
    const std::string sql = Sprintf(
        "SELECT `play_type` AS game_id, `active_rooms`, `online_players` FROM `%s`.`game_servers` WHERE "
        "`status` = 0 AND `remark` NOT LIKE '%s' ORDER BY `id`;",
        GameDb(), "MTT%");
    const bool read = RowCells::Walk(Stream(sql), "QueryOnlineServers",
                                     {"game_id", "active_rooms", "online_players"}, [&](const RowCells& row) {
                                         GameServerRow server;
                                         server.play_type = static_cast<int>(row.Long("game_id"));
                                         server.active_rooms = row.Long("active_rooms");
                                         server.online_players = row.Long("online_players");
                                         servers->push_back(server);
                                     });
    return Walked(read, !servers->empty());
}

// An aggregate without GROUP BY gives one row even for an empty table, so kRow means that the
// query was answered, not that users exist. The count and the highest id can differ, since ids may
// have gaps.
DataLayer::Found DataLayer::QueryRegistrations(int64_t* user_count, int64_t* max_id) {
    *user_count = 0;
    *max_id = 0;
    bool found = false;
    const bool read = RowCells::Walk(
        Stream(Sprintf("SELECT COUNT(`Id`) AS user_count, MAX(`Id`) AS id_max FROM `%s`.`user`;", GameDb())),
        "QueryRegistrations", {"user_count", "id_max"}, [&](const RowCells& row) {
            found = true;
            *user_count = row.Long("user_count");
            *max_id = row.Long("id_max");
        });
    return Walked(read, found);
}

// Adds up the fund over the club's member rows. As a sum over no rows still gives one row, holding
// NULL, kRow does not prove that the club has members.
DataLayer::Found DataLayer::QueryClubFundTotal(int club_id, double* fund) {
    *fund = 0;
    bool found = false;
    const bool read = RowCells::Walk(
        Stream(Sprintf("SELECT SUM(`club_fund`) AS total_fund FROM `%s`.`club_members` WHERE `club_id` = %d;",
                       GameDb(), club_id)),
        "QueryClubFundTotal", {"total_fund"}, [&](const RowCells& row) {
            found = true;
            *fund = row.Double("total_fund");
        });
    return Walked(read, found);
}
