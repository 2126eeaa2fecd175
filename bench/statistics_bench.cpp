// Player-statistics requests (1146, answered 1147) from many players at once
// through the stand-in gateway into the real hall program, beside two
// baselines measured in the same run: the gateway's echo with the same
// players, and the hall's five statements of one 1146 (the daily rows, the
// big-pineapple rooms, the hundred-table desks, the requester's VIP level and
// the target's hide switch) run one request after another on one MariaDB
// connection in this process, as fast as it goes.
//
// Every player has 30 days of daily rows, big-pineapple rooms and
// hundred-table deals; each asks about the next player over 7 days.
//
// Needs the MariaDB of scripts/test-servers.sh (its KESTO_MYSQL_* variables)
// and redis-server on the PATH. Run it from a Release build:
//   scripts/test-servers.sh start /tmp/srv; . /tmp/srv/env; build/bench/bench_statistics
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "DataLayer.h"
#include "game_client.pb.h"
#include "hall_bench_support.h"

namespace {

using namespace hallbench;

const int kLimitDay = 7;
const int kDays = 30;

int AskedAbout(int mid) { return kFirstMid + (mid - kFirstMid + 1) % kMaxPlayers; }

std::string RequestBody(int mid) {
    proto::CProtoReqPlayerStat req;
    req.set_mid(AskedAbout(mid));
    req.set_limit_day(kLimitDay);
    return req.SerializeAsString();
}

std::vector<Target> Targets() {
    return {
        {"echo", kEchoCmd, [](int mid) { return EchoRequest(mid, RequestBody(mid)); }},
        {"hall", proto::RspPlayerStat,
         [](int mid) { return HallRequest(mid, proto::ReqPlayerStat, RequestBody(mid)); }},
    };
}

// Half the players hold the VIP privilege, every fifth hides its figures.
// Each has a daily row for each of kDays days, a big-pineapple hand every
// day in rooms of three days, and hundred-table deals every day at desks of
// five days; other players' and other games' rows stand beside them.
BenchDatabases& FillRows(BenchDatabases& dbs) {
    const std::string game = dbs.Name("game_db");
    const std::string log = dbs.Name("log_db");
    const std::string plog = dbs.Name("play_log_db");
    const std::string players = "(SELECT " + std::to_string(kFirstMid) + " + seq AS mid FROM seq_0_to_" +
                                std::to_string(kMaxPlayers - 1) + ") p";
    const std::string days = "(SELECT seq AS d FROM seq_0_to_" + std::to_string(kDays - 1) + ") d";
    // The sequence tables are found in the default database.
    dbs.Exec("USE `" + game + "`");
    dbs.Exec("INSERT INTO `" + game +
             "`.`user`(`Id`,`Nike`,`vip`,`vip_time`,`hide_open`,`hide_time`) "
             "SELECT mid, 'p', mid % 2, NOW() + INTERVAL 1 DAY, mid % 5 = 0, NOW() FROM " +
             players);
    dbs.Exec(
        "INSERT INTO `" + log +
        "`.`record_log`(`mid`,`date`,`room_count`,`score`,`game_count`,`bet_count`,`preflop_count`,"
        "`allin_count`,`preflop_active_count`,`flop_active_count`,`turn_active_count`,`river_active_count`,"
        "`bubi`,`win_count`,`three_bet_count`,`call_count`,`raise_count`,`show_card_count`,"
        "`allin_win_count`,`show_win_count`,`bet_win_count`,`fuwu_cost`) "
        "SELECT mid, CURDATE() - INTERVAL d DAY, 2, (mid % 7) * 10.5 - 30, 40, 12, 15, 2, 15, 10, 6, 4, "
        "2000.0, 9, 3, 11, 7, 5, 1, 3, 6, 4.5 FROM " +
        players + ", " + days);
    for (int type : {15, 14}) {
        for (int game_id : {25, 23}) {
            dbs.Exec("INSERT INTO `" + log +
                     "`.`gold_log`(`mid`,`change`,`after_gold`,`type`,`game_id`,`param`,`log_time`) "
                     "SELECT mid, (d % 5) - 2.5, 0, " +
                     std::to_string(type) + ", " + std::to_string(game_id) +
                     ", CONCAT('room', d DIV 3), NOW() - INTERVAL d DAY FROM " + players + ", " + days);
        }
    }
    for (int room_type : {0, 1}) {
        dbs.Exec("INSERT INTO `" + plog +
                 "`.`player_texas_hundred_log`(`mid`,`desk_guid`,`score`,`room_type`,`log_time`) "
                 "SELECT mid, CONCAT('desk', d DIV 5), (d % 3) - 1.5, " +
                 std::to_string(room_type) + ", NOW() - INTERVAL d DAY FROM " + players + ", " + days + ", " +
                 "(SELECT seq FROM seq_1_to_4) deals");
    }
    return dbs;
}

struct Setup {
    BenchDatabases dbs{
        {{"game_db", "01_game.sql"}, {"log_db", "02_log.sql"}, {"play_log_db", "03_play_log.sql"}}};
    HallSetup hall{FillRows(dbs), Targets()};
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

// The hall's statements of one 1146 through the data layer of this process
// on one connection of its own, one request after another for the window.
void BM_RawStatements(benchmark::State& state) {
    Setup& s = Shared();
    DataLayer* data = DataLayer::getInstance();
    DataLayer::DbNames names{s.dbs.Name("game_db"), s.dbs.Name("log_db"), s.dbs.Name("play_log_db"),
                             s.dbs.Name("office_db"), s.dbs.Name("game_db")};
    if (data->init(s.dbs.config(), names) != 0) {
        state.SkipWithError("MariaDB: cannot connect");
        return;
    }
    const std::string plog = s.dbs.Name("play_log_db");
    const int day = kLimitDay - 1;
    int i = 0;
    RunBaseline(
        state,
        [&]() {
            const int mid = kFirstMid + i++ % kMaxPlayers;
            const int target = AskedAbout(mid);
            DataLayer::RecordSums rec;
            DataLayer::GameSums bigpinea;
            DataLayer::GameSums hundred;
            int vip = 0;
            bool hide = false;
            const DataLayer::Found row = DataLayer::Found::kRow;
            return data->QueryRecordSums(target, day, &rec) == row &&
                   data->QueryBigpineaSums(target, day, &bigpinea) == row &&
                   data->QueryHundredDeskSums(plog, target, day, 0, &hundred) == row &&
                   data->QueryVipLevel(mid, &vip) == row && data->QueryHideFlag(target, &hide) == row;
        },
        []() { return std::string("a statement failed or found nothing"); });
}

void BM_Requests(benchmark::State& state) { RunRequests(state, Shared().hall); }

BENCHMARK(BM_RawStatements)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Requests)->Apply(PlayerArgs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return BenchMain(argc, argv, "hall 1146", "raw statements"); }
