// Diamond transfers (1129, answered 1130) between many pairs of players at
// once, through the stand-in gateway into the real hall program, its log rows
// executed by the stand-in logger; beside them, measured in the same run, the
// raw MariaDB rate of the same statements one after another on one
// connection: the hall's two (the sender's user type, the ChangeCard call)
// and all four (with the card_log and transfer rows the logger writes).
// Each sender, a GM, gives one diamond to his own target, waits for the
// answer and sends the next.
//
// Needs the MariaDB of scripts/test-servers.sh (its KESTO_MYSQL_* variables)
// and redis-server on the PATH. Run it from a Release build:
//   scripts/test-servers.sh start /tmp/srv; . /tmp/srv/env; build-rel/bench/bench_transfer
#include <benchmark/benchmark.h>
#include <glog/logging.h>
#include <mysql.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "game_client.pb.h"
#include "helper.h"

namespace {

using benchsupport::Clock;
using benchsupport::Request;
using std::chrono::milliseconds;

const int kMaxPairs = 64;
const int kFirstMid = 30001;  // senders, then their targets
const int kDriverThreads = 4;
const milliseconds kWindow(2000);
const rlim_t kWantedFiles = 8 * kMaxPairs + 256;

// The sender at index i gives to the player kMaxPairs after him.
int TargetOf(int32_t mid) { return mid + kMaxPairs; }

std::vector<Request> TransferRequests(int32_t mid) {
    proto::CProtoReqTransferCard req;
    req.set_target(TargetOf(mid));
    req.set_count("1");
    req.set_opt_type(1);
    req.set_gold_type(1);
    return {{benchsupport::PlayerFrame(mid, common::emEpType_Hall, proto::ReqTransferCard, req),
             proto::RspTransferCard}};
}

std::string Players() {
    std::string rows = "INSERT INTO `user`(`Id`,`Nike`,`user_type`,`NumsCard2`) VALUES";
    for (int i = 0; i < 2 * kMaxPairs; ++i) {
        const bool sender = i < kMaxPairs;
        rows += (i ? "," : "") + std::string("(") + std::to_string(kFirstMid + i) + ",'p'," +
                (sender ? "2" : "0") + ",0)";
    }
    return rows;
}

class Setup {
public:
    Setup() : stand_(Options()) {
        stand_.WaitRegistered({common::emEpType_Hall, common::emEpType_Logger});
        players_ = std::make_unique<benchsupport::Players>(2 * kMaxPairs, kDriverThreads, kWindow,
                                                           &TransferRequests);
        players_->Connect(stand_.gateway().client_port(), kFirstMid, 2 * kMaxPairs);
        stand_.WaitOnline(2 * kMaxPairs);
    }

    benchsupport::Players& players() { return *players_; }
    benchsupport::HallStand& stand() { return stand_; }

    // The count of one cell, or -1.
    long Count(const std::string& sql) {
        std::unique_ptr<brenlox2::IQueryResult> r(stand_.admin().PQuery(sql));
        return r && r->RowCount() > 0 ? r->GetItemLong(0, 0u) : -1;
    }

private:
    static benchsupport::HallStand::Options Options() {
        FLAGS_minloglevel = 2;
        benchsupport::HallStand::Options options;
        options.with_log_db = true;
        options.with_logger = true;
        options.game_rows = Players();
        return options;
    }

    benchsupport::HallStand stand_;
    std::unique_ptr<benchsupport::Players> players_;
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

// Rates of this run: "raw2", "raw4", "hall/<pairs>".
using benchsupport::Rates;

long g_answered = 0;   // transfers answered through the hall in this run
long g_raw_calls = 0;  // ChangeCard calls of the raw runs

// Runs a statement and drains every result it gives; false on failure.
bool RunAll(MYSQL* db, const std::string& sql) {
    if (mysql_real_query(db, sql.data(), sql.size()) != 0) return false;
    int more = 0;
    do {
        MYSQL_RES* result = mysql_store_result(db);
        if (result != nullptr) mysql_free_result(result);
        if (mysql_field_count(db) != 0 && result == nullptr) return false;
        more = mysql_next_result(db);
        if (more > 0) return false;
    } while (more == 0);
    return true;
}

// state.range(0): 1 for the hall's two statements, 0 for all four.
void BM_RawStatements(benchmark::State& state) {
    Setup& s = Shared();
    const bool hall_only = state.range(0) == 1;
    MYSQL* db = mysql_init(nullptr);
    const brenlox2::DBConfig_type& c = s.stand().db_config();
    if (mysql_real_connect(db, c.host.c_str(), c.user.c_str(), c.passwd.c_str(), s.stand().game_db().c_str(),
                           static_cast<unsigned>(std::stoi(c.port)), nullptr,
                           CLIENT_MULTI_RESULTS) == nullptr) {
        state.SkipWithError(mysql_error(db));
        mysql_close(db);
        return;
    }
    const std::string& game = s.stand().game_db();
    const std::string& log = s.stand().log_db();
    // The statements of one transfer from sender i to his target.
    std::vector<std::vector<std::string> > transfers;
    for (int i = 0; i < kMaxPairs; ++i) {
        const int src = kFirstMid + i;
        const int dst = TargetOf(kFirstMid + i);
        std::vector<std::string> sql = {
            Sprintf("SELECT `user_type` FROM `%s`.`user` WHERE `Id` = %d;", game.c_str(), src),
            Sprintf("CALL `%s`.`ChangeCard`(UUID(),3,'',%d,1);", game.c_str(), dst),
        };
        if (!hall_only) {
            sql.push_back(
                Sprintf("INSERT INTO `%s`.`card_log`(`mid`,`change`,`after_card`,`type`,`game_id`,`param`) "
                        "VALUE(%d,1,1,2,0,'00000000-0000-4000-8000-000000000000');",
                        log.c_str(), dst));
            sql.push_back(
                Sprintf("INSERT INTO `%s`.`transfer`(`src_mid`,`src_type`,`transfer_count`,`src_remain`,"
                        "`dst_mid`,`dst_remain`,`remake`,`opt_type`, `opt_sub_type`,`event_id`) "
                        "VALUE(%d, 2, 1, 0, %d, 1,'',1,1,'00000000-0000-4000-8000-000000000000');",
                        log.c_str(), src, dst));
        }
        transfers.push_back(sql);
    }
    // Untimed first calls: the procedure compiled and the rows cached, as
    // they are for the hall by the time it is measured.
    const int kWarmUp = 2 * kMaxPairs;
    for (int i = 0; i < kWarmUp; ++i) {
        for (const std::string& sql : transfers[static_cast<size_t>(i) % transfers.size()]) RunAll(db, sql);
    }
    g_raw_calls += kWarmUp;
    for (auto _ : state) {
        std::vector<double> micros;
        micros.reserve(1 << 18);
        bool failed = false;
        const auto start = Clock::now();
        const auto end = start + kWindow;
        for (size_t i = 0; !failed && Clock::now() < end; ++i) {
            const auto t0 = Clock::now();
            for (const std::string& sql : transfers[i % transfers.size()])
                failed = failed || !RunAll(db, sql);
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (failed) {
            state.SkipWithError(mysql_error(db));
            break;
        }
        g_raw_calls += static_cast<long>(micros.size());
        benchsupport::Report(state, hall_only ? "raw2" : "raw4", micros, seconds);
        state.counters["transfers_per_s"] = Rates()[hall_only ? "raw2" : "raw4"];
    }
    mysql_close(db);
}

// state.range(0): pairs transferring at once.
void BM_Transfers(benchmark::State& state) {
    Setup& s = Shared();
    const int pairs = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<double> micros;
        const double cpu_before = benchsupport::CpuMicros(s.stand().hall_pid());
        const auto start = Clock::now();
        const bool ok = s.players().Run(0, pairs, &micros);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double hall_cpu = benchsupport::CpuMicros(s.stand().hall_pid()) - cpu_before;
        state.SetIterationTime(seconds);
        if (!ok) {
            state.SkipWithError("a transfer got no answer");
            break;
        }
        g_answered += static_cast<long>(micros.size());
        const std::string key = "hall/" + std::to_string(pairs);
        if (!micros.empty())
            state.counters["hall_cpu_us_per_transfer"] = hall_cpu / static_cast<double>(micros.size());
        benchsupport::Report(state, key, micros, seconds);
        state.counters["transfers_per_s"] = Rates()[key];
        if (Rates().count("raw2") != 0) state.counters["x_raw2"] = Rates()[key] / Rates()["raw2"];
        if (Rates().count("raw4") != 0) state.counters["x_raw4"] = Rates()[key] / Rates()["raw4"];
    }
}

BENCHMARK(BM_RawStatements)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("hall_only")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transfers)
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->Arg(kMaxPairs)
    ->ArgName("pairs")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The ratios of the run, and whether every answered transfer moved exactly
// one diamond and got its two log rows.
void PrintSummary() {
    auto& rates = Rates();
    std::printf("\nratios (transfers per s)\n");
    for (int pairs : {1, 8, 32, kMaxPairs}) {
        const std::string key = "hall/" + std::to_string(pairs);
        for (const char* raw : {"raw2", "raw4"}) {
            if (rates.count(key) == 0 || rates.count(raw) == 0 || rates[raw] <= 0) continue;
            std::printf("hall at %2d pairs / %s statements on one connection  %6.3f  (%.0f / %.0f)\n", pairs,
                        std::string(raw) == "raw2" ? "its 2" : "all 4", rates[key] / rates[raw], rates[key],
                        rates[raw]);
        }
    }
    Setup& s = Shared();
    const std::string game = s.stand().game_db();
    const std::string log = s.stand().log_db();
    const std::string targets = "`Id` > " + std::to_string(kFirstMid + kMaxPairs - 1);
    // The raw runs changed the same balances, one diamond a call.
    const long moved = s.Count("SELECT SUM(`NumsCard2`) FROM `" + game + "`.`user` WHERE " + targets);
    std::printf("\ntransfers answered through the hall: %ld\n", g_answered);
    std::printf("diamonds the targets gained: %ld (expected %ld: the answered transfers and %ld raw calls)\n",
                moved, g_answered + g_raw_calls, g_raw_calls);
    // The logger may still be writing: wait for it a little.
    long transfer_rows = 0;
    for (int i = 0; i < 100; ++i) {
        transfer_rows =
            s.Count("SELECT COUNT(*) FROM `" + log + "`.`transfer` WHERE `event_id` NOT LIKE '00000000-%'");
        if (transfer_rows >= g_answered) break;
        std::this_thread::sleep_for(milliseconds(100));
    }
    std::printf("transfer rows the logger wrote for the hall: %ld\n", transfer_rows);
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::RaiseFileLimit(kWantedFiles);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    // The summary reads the databases the benchmarks left: a failure there
    // ends the run with a line, not an abort.
    try {
        PrintSummary();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
