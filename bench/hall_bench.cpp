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
#include <mysql.h>

#include <string>
#include <vector>

#include "game_client.pb.h"
#include "hall_bench_support.h"

namespace {

using namespace hallbench;

// The players' user-data request about themselves, to the echo and to the hall.
std::vector<Target> Targets() {
    auto body = [](int mid) {
        proto::CProtoReqUserData req;
        req.set_m_id(mid);
        return req.SerializeAsString();
    };
    return {
        {"echo", kEchoCmd, [body](int mid) { return EchoRequest(mid, body(mid)); }},
        {"hall", proto::RspUserData,
         [body](int mid) { return HallRequest(mid, proto::ReqUserData, body(mid)); }},
    };
}

// The game database with the players' rows (every user type), the hall and
// its players; set up once for every benchmark.
struct Setup {
    BenchDatabases dbs{{{"game_db", "01_game.sql"}}};
    HallSetup hall{FillUsers(dbs), Targets()};

    static BenchDatabases& FillUsers(BenchDatabases& dbs) {
        std::string rows = "INSERT INTO `" + dbs.Name("game_db") + "`.`user`(`Id`,`Nike`,`user_type`) VALUES";
        for (int i = 0; i < kMaxPlayers; ++i) {
            rows += (i ? "," : "") + std::string("(") + std::to_string(kFirstMid + i) + ",'p'," +
                    std::to_string(i % 9) + ")";
        }
        dbs.Exec(rows);
        return dbs;
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

// The hall's statement for 1144 on one connection of its own, one after the
// other for the window: what the database gives at most to one client.
void BM_RawSelect(benchmark::State& state) {
    Setup& s = Shared();
    MYSQL* db = mysql_init(nullptr);
    const brenlox2::DBConfig_type& c = s.dbs.config();
    const std::string game_db = s.dbs.Name("game_db");
    if (mysql_real_connect(db, c.host.c_str(), c.user.c_str(), c.passwd.c_str(), game_db.c_str(),
                           static_cast<unsigned>(std::stoi(c.port)), nullptr, 0) == nullptr) {
        state.SkipWithError(mysql_error(db));
        mysql_close(db);
        return;
    }
    std::vector<std::string> statements;
    for (int i = 0; i < kMaxPlayers; ++i) {
        statements.push_back("SELECT `user_type` FROM `" + game_db +
                             "`.`user` WHERE `Id` = " + std::to_string(kFirstMid + i) + ";");
    }
    size_t i = 0;
    RunBaseline(
        state,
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

void BM_Requests(benchmark::State& state) { RunRequests(state, Shared().hall); }

BENCHMARK(BM_RawSelect)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Requests)->Apply(PlayerArgs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return BenchMain(argc, argv, "hall 1144", "raw SELECT"); }
