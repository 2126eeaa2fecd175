// Player-statistics requests (1146, answered 1147) from many players at once
// through the stand-in gateway into the real hall program, beside two
// baselines measured in the same run: the gateway's echo with the same
// players, and the hall's five statements of one 1146 (the daily rows, the
// big-pineapple rooms, the hundred-table desks, the requester's VIP level and
// the target's hide switch) run one request after another on one MariaDB
// connection in this process, as fast as it goes.
//
// Every player has 30 days of daily rows, big-pineapple hands and
// hundred-table deals; each asks about the next player over 7 days.
//
// Needs the MariaDB of scripts/test-servers.sh (its KESTO_MYSQL_* variables)
// and redis-server on the PATH. Run it from a Release build:
//   scripts/test-servers.sh start /tmp/srv; . /tmp/srv/env; build-rel/bench/bench_statistics
#include <benchmark/benchmark.h>
#include <glog/logging.h>

#include <string>
#include <vector>

#include "DataLayer.h"
#include "bench_support.h"
#include "game_client.pb.h"

namespace {

using benchsupport::Request;
using std::chrono::milliseconds;

const int kEchoCmd = 1500;
const int kMaxPlayers = 512;
const int kFirstMid = 20001;
const int kDriverThreads = 4;
const milliseconds kWindow(2000);  // measuring time of one run
// Descriptors: both ends of every player's link live in this process.
const rlim_t kWantedFiles = 4 * kMaxPlayers + 256;
const int kLimitDay = 7;
const int kDays = 30;

int AskedAbout(int mid) { return kFirstMid + (mid - kFirstMid + 1) % kMaxPlayers; }

// Each player's request about the next player, to the echo server and to the hall.
std::vector<Request> StatRequests(int32_t mid) {
    proto::CProtoReqPlayerStat req;
    req.set_mid(AskedAbout(mid));
    req.set_limit_day(kLimitDay);
    return {{benchsupport::PlayerFrame(mid, common::emEpType_GameServer, kEchoCmd, req), kEchoCmd},
            {benchsupport::PlayerFrame(mid, common::emEpType_Hall, proto::ReqPlayerStat, req),
             proto::RspPlayerStat}};
}

// The players, kFirstMid + seq, of a statement over the sequence tables.
std::string PlayersOf() {
    return "(SELECT " + std::to_string(kFirstMid) + " + seq AS mid FROM seq_0_to_" +
           std::to_string(kMaxPlayers - 1) + ") p";
}
std::string Days() { return "(SELECT seq AS d FROM seq_0_to_" + std::to_string(kDays - 1) + ") d"; }

// Half the players hold the VIP privilege, every fifth hides its figures.
std::string UserRows() {
    return "INSERT INTO `user`(`Id`,`Nike`,`vip`,`vip_time`,`hide_open`,`hide_time`) "
           "SELECT mid, 'p', mid % 2, NOW() + INTERVAL 1 DAY, mid % 5 = 0, NOW() FROM " +
           PlayersOf();
}

// Each player has a daily row for each of kDays days, a big-pineapple hand
// a day in rooms of three days and four hundred-table deals a day at desks
// of five days; rows of other kinds, games and room types stand beside them.
void FillRows(benchsupport::HallStand& stand) {
    brenlox2::Database& admin = stand.admin();
    auto run = [&admin](const std::string& sql) {
        if (admin.PExecute_(sql) < 0) throw std::runtime_error("MariaDB: " + admin.GetLastError());
    };
    // The sequence tables are found in the default database.
    run("USE `" + stand.game_db() + "`");
    run("INSERT INTO `" + stand.log_db() +
        "`.`record_log`(`mid`,`date`,`room_count`,`score`,`game_count`,`bet_count`,`preflop_count`,"
        "`allin_count`,`preflop_active_count`,`flop_active_count`,`turn_active_count`,`river_active_count`,"
        "`bubi`,`win_count`,`three_bet_count`,`call_count`,`raise_count`,`show_card_count`,`allin_win_count`,"
        "`show_win_count`,`bet_win_count`,`fuwu_cost`) "
        "SELECT mid, CURDATE() - INTERVAL d DAY, 2, (mid % 7) * 10.5 - 30, 40, 12, 15, 2, 15, 10, 6, 4, "
        "2000.0, 9, 3, 11, 7, 5, 1, 3, 6, 4.5 FROM " +
        PlayersOf() + ", " + Days());
    for (int type : {15, 14}) {
        for (int game_id : {25, 23}) {
            run("INSERT INTO `" + stand.log_db() +
                "`.`gold_log`(`mid`,`change`,`after_gold`,`type`,`game_id`,`param`,`log_time`) "
                "SELECT mid, (d % 5) - 2.5, 0, " +
                std::to_string(type) + ", " + std::to_string(game_id) +
                ", CONCAT('room', d DIV 3), NOW() - INTERVAL d DAY FROM " + PlayersOf() + ", " + Days());
        }
    }
    for (int room_type : {0, 1}) {
        run("INSERT INTO `" + stand.play_log_db() +
            "`.`player_texas_hundred_log`(`mid`,`desk_guid`,`score`,`room_type`,`log_time`) "
            "SELECT mid, CONCAT('desk', d DIV 5), (d % 3) - 1.5, " +
            std::to_string(room_type) + ", NOW() - INTERVAL d DAY FROM " + PlayersOf() + ", " + Days() +
            ", (SELECT seq FROM seq_1_to_4) deals");
    }
}

benchsupport::HallStand::Options StandOptions() {
    FLAGS_minloglevel = 2;
    benchsupport::HallStand::Options options;
    options.with_log_db = true;
    options.with_play_log_db = true;
    options.game_rows = UserRows();
    options.vip_items =
        "<item level=\"0\" create_club_limit=\"1\" room_limit=\"5\" perm=\"0\" perm_cost=\"0\" "
        "remark_limit=\"20\" price=\"0\"/><item level=\"1\" create_club_limit=\"2\" room_limit=\"10\" "
        "perm=\"1\" perm_cost=\"30\" remark_limit=\"50\" price=\"100\"/>";
    return options;
}

// Redis, the gateway, the echo server, the hall with its databases and rows,
// and kMaxPlayers logged-in players; set up once for every benchmark.
benchsupport::RequestStand& Shared() {
    static benchsupport::RequestStand setup(StandOptions(), kMaxPlayers, kFirstMid, kDriverThreads, kWindow,
                                            &StatRequests, &FillRows);
    return setup;
}

// The hall's statements of one 1146 through the data layer of this process
// on one connection of its own, one request after another for the window.
void BM_RawStatements(benchmark::State& state) {
    benchsupport::RequestStand& s = Shared();
    DataLayer* data = DataLayer::getInstance();
    const benchsupport::HallStand& stand = s.stand();
    const DataLayer::DbNames names{stand.game_db(), stand.log_db(), stand.play_log_db(), stand.game_db(),
                                   stand.game_db()};
    if (data->init(stand.db_config(), names) != 0) {
        state.SkipWithError("MariaDB: cannot connect");
        return;
    }
    const int day = kLimitDay - 1;
    int i = 0;
    benchsupport::RunBaseline(
        state, kWindow,
        [&]() {
            const int mid = kFirstMid + i++ % kMaxPlayers;
            const int target = AskedAbout(mid);
            DataLayer::RecordSums rec;
            DataLayer::GameSums bigpinea;
            std::vector<DataLayer::HundredDeskRow> desks;
            int vip = 0;
            bool hide = false;
            const DataLayer::Found row = DataLayer::Found::kRow;
            return data->QueryRecordSums(target, day, &rec) == row &&
                   data->QueryBigpineaSums(target, day, &bigpinea) == row &&
                   data->QueryHundredDesks(stand.play_log_db(), target, day, 0, &desks) && !desks.empty() &&
                   data->QueryVipLevel(mid, &vip) == row && data->QueryHideFlag(target, &hide) == row;
        },
        []() { return std::string("a statement failed or found nothing"); });
}

// state.range(0): the target; state.range(1): players sending at once.
void BM_Requests(benchmark::State& state) {
    benchsupport::RequestStand& s = Shared();
    benchsupport::RunRequests(state, s.players(), s.stand().hall_pid());
}

BENCHMARK(BM_RawStatements)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Requests)
    ->Apply(benchsupport::PlayerArgs)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return benchsupport::RequestBenchMain(argc, argv, kWantedFiles, "hall 1146", "raw statements");
}
