// Statements of the operations statistics: the daily sums per region and play
// type, the snapshots per region, private-room activity, the game servers in
// service, registrations and the official club's fund. All of them only read.
#include <glog/logging.h>

#include "DataLayer.h"
#include "helper.h"
#include "row_cells.h"

namespace {

typedef DataLayer::RegionDayRow RegionDayRow;

// The columns of a day row that a statement selected, each under its own
// name; diff and the user counts come with every one.
void ReadDayRow(const brenlox2::IQueryResult& r, std::size_t i, const char* op, bool with_hands,
                RegionDayRow* row) {
    row->diff = static_cast<int>(RowLong(r, i, "diff", op));
    if (with_hands) {
        row->country = RowString(r, i, "country", op);
        row->game_id = static_cast<int>(RowLong(r, i, "game_id", op));
        row->actual_offi_game_count = RowLong(r, i, "actual_offi_game_count", op);
        row->play_game_count = RowLong(r, i, "play_game_count", op);
    }
}

void ReadUsers(const brenlox2::IQueryResult& r, std::size_t i, const char* op, const char* prefix,
               RegionDayRow* row) {
    const std::string p = prefix;
    row->new_user = RowLong(r, i, p + "new_user", op);
    row->active_user = RowLong(r, i, p + "active_user", op);
    row->active_proxy = RowLong(r, i, p + "active_proxy", op);
    row->join_game_user = RowLong(r, i, p + "join_game_user", op);
}

DataLayer::Found ReadCounts(const std::shared_ptr<brenlox2::IQueryResult>& r, const char* op,
                            DataLayer::DayCounts* counts) {
    *counts = DataLayer::DayCounts();
    if (!r) return DataLayer::Found::kFailed;
    if (r->RowCount() == 0) return DataLayer::Found::kNoRow;
    counts->today = RowLong(*r, 0, "today_sum", op);
    counts->yesterday = RowLong(*r, 0, "yes_sum", op);
    counts->yesterday_until_now = RowLong(*r, 0, "yes_2_now", op);
    return DataLayer::Found::kRow;
}

// A snapshot's figures, under the names of the table's columns.
void ReadSnapshot(const brenlox2::IQueryResult& row, const std::vector<int>& play_types, const char* op,
                  DataLayer::StatSnapshot* snapshot) {
    snapshot->total_game_count = RowLong(row, 0, "total_game_count", op);
    snapshot->new_user = RowLong(row, 0, "new_user", op);
    snapshot->active_user = RowLong(row, 0, "active_user", op);
    snapshot->active_proxy = RowLong(row, 0, "active_proxy", op);
    snapshot->join_game_user = RowLong(row, 0, "join_game_user", op);
    for (int n : play_types) {
        snapshot->game_count[n] = RowLong(row, 0, "game_count_" + std::to_string(n), op);
        snapshot->play_count[n] = RowLong(row, 0, "play_count_" + std::to_string(n), op);
    }
}

// The three spans of a count over one table, in the order today,
// yesterday, yesterday until now.
std::string SpanCountSql(const char* count, const std::string& table, const std::string& where,
                         const DataLayer::DaySpans& s) {
    auto span = [&](const std::string& from, const std::string& to) {
        return Sprintf("SELECT %s FROM %s WHERE `log_time` >= '%s' AND `log_time` < '%s' AND %s", count,
                       table.c_str(), from.c_str(), to.c_str(), where.c_str());
    };
    return "SELECT (" + span(s.today_start, s.now) + ") AS today_sum, (" +
           span(s.yesterday_start, s.today_start) + ") AS yes_sum, (" +
           span(s.yesterday_start, s.yesterday_now) + ") AS yes_2_now;";
}

}  // namespace

DataLayer::Found DataLayer::QueryRegionDayRows(const std::string& country, const std::string& from_date,
                                               const std::string& to_date, std::vector<RegionDayRow>* rows) {
    rows->clear();
    std::shared_ptr<brenlox2::IQueryResult> r = Query(Sprintf(
        "SELECT `country`, `game_id`, `actual_offi_game_count`, `new_user`, `active_user`, `active_proxy`, "
        "`join_game_user`, `play_game_count`, DATEDIFF(`stat_date`, CURDATE()) AS diff FROM "
        "`%s`.`stat_game_sum_country_log` WHERE `stat_date` >= '%s' AND `stat_date` <= '%s' AND `country` = "
        "'%s';",
        PlayLogDb(), EscapeString(from_date).c_str(), EscapeString(to_date).c_str(),
        EscapeString(country).c_str()));
    if (!r) return Found::kFailed;
    for (std::size_t i = 0; i < r->RowCount(); ++i) {
        RegionDayRow row;
        ReadDayRow(*r, i, "QueryRegionDayRows", true, &row);
        ReadUsers(*r, i, "QueryRegionDayRows", "", &row);
        rows->push_back(row);
    }
    return rows->empty() ? Found::kNoRow : Found::kRow;
}

DataLayer::Found DataLayer::QueryServiceDayUsers(const std::string& from_date, const std::string& to_date,
                                                 int game_id, std::vector<RegionDayRow>* rows) {
    rows->clear();
    std::shared_ptr<brenlox2::IQueryResult> r = Query(Sprintf(
        "SELECT `stat_date`, SUM(`new_user`) AS t_new_user, SUM(`active_user`) AS t_active_user, "
        "SUM(`active_proxy`) AS t_active_proxy, SUM(`join_game_user`) AS t_join_game_user, "
        "DATEDIFF(`stat_date`, CURDATE()) AS diff FROM `%s`.`stat_game_sum_country_log` WHERE `stat_date` >= "
        "'%s' AND `stat_date` <= '%s' AND `game_id` = %d GROUP BY `stat_date`;",
        PlayLogDb(), EscapeString(from_date).c_str(), EscapeString(to_date).c_str(), game_id));
    if (!r) return Found::kFailed;
    for (std::size_t i = 0; i < r->RowCount(); ++i) {
        RegionDayRow row;
        ReadDayRow(*r, i, "QueryServiceDayUsers", false, &row);
        ReadUsers(*r, i, "QueryServiceDayUsers", "t_", &row);
        row.game_id = game_id;
        rows->push_back(row);
    }
    return rows->empty() ? Found::kNoRow : Found::kRow;
}

DataLayer::Found DataLayer::QueryAllRegionDayRows(const std::string& from_date, const std::string& to_date,
                                                  std::vector<RegionDayRow>* rows) {
    rows->clear();
    std::shared_ptr<brenlox2::IQueryResult> r = Query(
        Sprintf("SELECT DATEDIFF(`stat_date`, CURDATE()) AS diff, `country`, `game_id`, "
                "`actual_offi_game_count`, `play_game_count` FROM `%s`.`stat_game_sum_country_log` WHERE "
                "`stat_date` >= '%s' AND `stat_date` <= '%s';",
                VelmarLogDb(), EscapeString(from_date).c_str(), EscapeString(to_date).c_str()));
    if (!r) return Found::kFailed;
    for (std::size_t i = 0; i < r->RowCount(); ++i) {
        RegionDayRow row;
        ReadDayRow(*r, i, "QueryAllRegionDayRows", true, &row);
        rows->push_back(row);
    }
    return rows->empty() ? Found::kNoRow : Found::kRow;
}

DataLayer::Found DataLayer::QueryRegionSnapshot(const std::string& country, int64_t from, int64_t to,
                                                const std::vector<int>& play_types, StatSnapshot* snapshot) {
    *snapshot = StatSnapshot();
    bool failed = false;
    // Every column: the play types asked for are those of the day rows,
    // whose columns a deployment's table may lack.
    std::shared_ptr<brenlox2::IQueryResult> row =
        QueryRow(Sprintf("SELECT * FROM `%s`.`stat_detail_country` WHERE `LogTime` >= %lld AND `LogTime` < "
                         "%lld AND `country` = '%s' ORDER BY `LogTime` LIMIT 1;",
                         GameDb(), static_cast<long long>(from), static_cast<long long>(to),
                         EscapeString(country).c_str()),
                 &failed);
    if (failed) return Found::kFailed;
    if (!row) return Found::kNoRow;
    ReadSnapshot(*row, play_types, "QueryRegionSnapshot", snapshot);
    return Found::kRow;
}

DataLayer::Found DataLayer::QueryServiceSnapshot(int64_t from, int64_t to, const std::vector<int>& play_types,
                                                 StatSnapshot* snapshot) {
    *snapshot = StatSnapshot();
    // A play type's hands in all regions repeat in each region's snapshot:
    // any one of them (MAX) is the figure.
    std::string columns;
    for (int n : play_types) {
        columns += Sprintf(", SUM(`game_count_%d`) AS game_count_%d, MAX(`play_count_%d`) AS play_count_%d",
                           n, n, n, n);
    }
    bool failed = false;
    std::shared_ptr<brenlox2::IQueryResult> row = QueryRow(
        Sprintf(
            "SELECT `LogTime`, SUM(`total_game_count`) AS total_game_count, SUM(`new_user`) AS new_user, "
            "SUM(`active_user`) AS active_user, SUM(`active_proxy`) AS active_proxy, "
            "SUM(`join_game_user`) AS join_game_user%s FROM `%s`.`stat_detail_country` WHERE `LogTime` >= "
            "%lld AND `LogTime` < %lld GROUP BY `LogTime` ORDER BY `LogTime` LIMIT 1;",
            columns.c_str(), GameDb(), static_cast<long long>(from), static_cast<long long>(to)),
        &failed);
    if (failed) return Found::kFailed;
    if (!row) return Found::kNoRow;
    ReadSnapshot(*row, play_types, "QueryServiceSnapshot", snapshot);
    return Found::kRow;
}

DataLayer::Found DataLayer::QueryRegionTotals(int64_t from, int64_t to,
                                              std::map<std::string, int64_t>* totals) {
    totals->clear();
    std::shared_ptr<brenlox2::IQueryResult> r = Query(
        Sprintf("SELECT `country`, `total_game_count` FROM `%s`.`stat_detail_country` WHERE `LogTime` >= "
                "%lld AND `LogTime` < %lld ORDER BY `LogTime`;",
                GameDb(), static_cast<long long>(from), static_cast<long long>(to)));
    if (!r) return Found::kFailed;
    for (std::size_t i = 0; i < r->RowCount(); ++i) {
        (*totals)[RowString(*r, i, "country", "QueryRegionTotals")] =
            RowLong(*r, i, "total_game_count", "QueryRegionTotals");
    }
    return totals->empty() ? Found::kNoRow : Found::kRow;
}

DataLayer::Found DataLayer::QueryPrivateRoomPlayers(const DaySpans& spans, DayCounts* counts) {
    const std::string table = Sprintf("`%s`.`player_room_log`", VelmarLogDb());
    return ReadCounts(Query(SpanCountSql("COUNT(DISTINCT `mid`)", table, "`creater_mid` != 0", spans)),
                      "QueryPrivateRoomPlayers", counts);
}

DataLayer::Found DataLayer::QueryPrivateRoomHands(const DaySpans& spans, DayCounts* counts) {
    const std::string table = Sprintf("`%s`.`game_log`", VelmarLogDb());
    return ReadCounts(Query(SpanCountSql("COUNT(*)", table, "`creater_mid` != 0 AND `contest` != 1", spans)),
                      "QueryPrivateRoomHands", counts);
}

DataLayer::Found DataLayer::QueryOnlineServers(std::vector<GameServerRow>* servers) {
    servers->clear();
    // The pattern goes in as an argument: a % in a format would be taken as
    // a conversion.
    std::shared_ptr<brenlox2::IQueryResult> r = Query(
        Sprintf("SELECT `play_type` AS game_id, `active_rooms`, `online_players` FROM `%s`.`game_servers` "
                "WHERE `status` = 0 AND `remark` NOT LIKE '%s' ORDER BY `id`;",
                GameDb(), "MTT%"));
    if (!r) return Found::kFailed;
    const char* op = "QueryOnlineServers";
    for (std::size_t i = 0; i < r->RowCount(); ++i) {
        GameServerRow row;
        row.play_type = static_cast<int>(RowLong(*r, i, "game_id", op));
        row.active_rooms = RowLong(*r, i, "active_rooms", op);
        row.online_players = RowLong(*r, i, "online_players", op);
        servers->push_back(row);
    }
    return servers->empty() ? Found::kNoRow : Found::kRow;
}

DataLayer::Found DataLayer::QueryRegistrations(int64_t* user_count, int64_t* max_id) {
    *user_count = 0;
    *max_id = 0;
    bool failed = false;
    std::shared_ptr<brenlox2::IQueryResult> row =
        QueryRow(Sprintf("SELECT COUNT(`Id`) AS user_count, MAX(`Id`) AS id_max FROM `%s`.`user`;", GameDb()),
                 &failed);
    if (failed) return Found::kFailed;
    if (!row) return Found::kNoRow;
    *user_count = RowLong(*row, 0, "user_count", "QueryRegistrations");
    *max_id = RowLong(*row, 0, "id_max", "QueryRegistrations");
    return Found::kRow;
}

DataLayer::Found DataLayer::QueryClubFundTotal(int club_id, double* fund) {
    *fund = 0;
    bool failed = false;
    std::shared_ptr<brenlox2::IQueryResult> row = QueryRow(
        Sprintf("SELECT SUM(`club_fund`) AS total_fund FROM `%s`.`club_members` WHERE `club_id` = %d;",
                GameDb(), club_id),
        &failed);
    if (failed) return Found::kFailed;
    if (!row) return Found::kNoRow;
    *fund = RowDouble(*row, 0, "total_fund", "QueryClubFundTotal");
    return Found::kRow;
}
