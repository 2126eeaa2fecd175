// User-data requests (1144, answered 1145) from many players at once through
// the stand-in gateway into the real hall program, beside two baselines
// measured in the same run: the gateway's echo with the same players, and the
// raw rate of the hall's own statement for 1144 (a point SELECT on one MariaDB
// connection, as fast as it goes). Each player sends one request, waits for
// its answer, and sends the next.
//
// Needs the MariaDB of scripts/test-servers.sh (its KESTO_MYSQL_* variables)
// and redis-server on the PATH; the hall and its databases are set up by the
// benchmark itself. Run it from a Release build:
//   scripts/test-servers.sh start /tmp/srv; . /tmp/srv/env; build/bench/bench_hall
#include <benchmark/benchmark.h>
#include <glog/logging.h>
#include <mysql.h>

#include <chrono>
#include <string>
#include <vector>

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

enum Target { kEcho = 0, kHall = 1 };

// Each player's user-data request, to the echo server and to the hall.
std::vector<Request> UserDataRequests(int32_t mid) {
    proto::CProtoReqUserData req;
    req.set_m_id(mid);
    std::vector<Request> requests(2);
    requests[kEcho] = {benchsupport::PlayerFrame(mid, common::emEpType_GameServer, kEchoCmd, req), kEchoCmd};
    requests[kHall] = {benchsupport::PlayerFrame(mid, common::emEpType_Hall, proto::ReqUserData, req),
                       proto::RspUserData};
    return requests;
}

std::string UserRows() {
    std::string rows = "INSERT INTO `user`(`Id`,`Nike`,`user_type`) VALUES";
    for (int i = 0; i < kMaxPlayers; ++i)
        rows += (i ? "," : "") + std::string("(") + std::to_string(kFirstMid + i) + ",'p'," +
                std::to_string(i % 9) + ")";
    return rows;
}

benchsupport::HallStand::Options StandOptions() {
    FLAGS_minloglevel = 2;
    benchsupport::HallStand::Options options;
    options.game_rows = UserRows();
    return options;
}

// Redis, the gateway, the echo server, the hall with its databases, and
// kMaxPlayers logged-in players; set up once for every benchmark.
benchsupport::RequestStand& Shared() {
    static benchsupport::RequestStand setup(StandOptions(), kMaxPlayers, kFirstMid, kDriverThreads, kWindow,
                                            &UserDataRequests);
    return setup;
}

// The hall's statement for 1144 on one connection of its own, one after the
// other for the window: what the database gives at most to one client.
void BM_RawSelect(benchmark::State& state) {
    const benchsupport::HallStand& s = Shared().stand();
    MYSQL* db = mysql_init(nullptr);
    const brenlox2::DBConfig_type& c = s.db_config();
    if (mysql_real_connect(db, c.host.c_str(), c.user.c_str(), c.passwd.c_str(), s.game_db().c_str(),
                           static_cast<unsigned>(std::stoi(c.port)), nullptr, 0) == nullptr) {
        state.SkipWithError(mysql_error(db));
        mysql_close(db);
        return;
    }
    std::vector<std::string> statements;
    statements.reserve(kMaxPlayers);
    for (int i = 0; i < kMaxPlayers; ++i) {
        statements.push_back("SELECT `user_type` FROM `" + s.game_db() +
                             "`.`user` WHERE `Id` = " + std::to_string(kFirstMid + i) + ";");
    }
    size_t i = 0;
    benchsupport::RunBaseline(
        state, kWindow,
        [&]() {
            const std::string& sql = statements[i++ % statements.size()];
            MYSQL_RES* result = nullptr;
            const bool ok = mysql_real_query(db, sql.data(), sql.size()) == 0 &&
                            (result = mysql_store_result(db)) != nullptr &&
                            mysql_fetch_row(result) != nullptr;
            if (result != nullptr) mysql_free_result(result);
            return ok;
        },
        [db]() { return std::string(mysql_error(db)); });
    mysql_close(db);
}

// state.range(0): the target; state.range(1): players sending at once.
void BM_Requests(benchmark::State& state) {
    benchsupport::RequestStand& s = Shared();
    benchsupport::RunRequests(state, s.players(), s.stand().hall_pid());
}

BENCHMARK(BM_RawSelect)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Requests)
    ->Apply(benchsupport::PlayerArgs)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return benchsupport::RequestBenchMain(argc, argv, kWantedFiles, "hall 1144", "raw SELECT");
}
