#pragma once
// What the benchmarks that drive the real hall share: a private Redis, the
// stand-in gateway with an echo game server, the hall program on databases
// of its own loaded from db/, and many players logged in through the gateway,
// each sending one request, waiting for its answer and sending the next.
//
// Needs the MariaDB of scripts/test-servers.sh (its KESTO_MYSQL_* variables)
// and redis-server on the PATH.
#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "brenlox2/database.h"
#include "common.pb.h"

namespace standin {
class StandinGateway;
class EchoGameServer;
}  // namespace standin

namespace hallbench {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const int kEchoCmd = 1500;
const int kMaxPlayers = 512;
const int kFirstMid = 20001;
const milliseconds kWindow(2000);  // measuring time of one run

// The variable's value; throws when it is not set.
std::string Env(const char* name);

template <typename Cond>
void WaitOrThrow(Cond cond, milliseconds limit, const std::string& what) {
    const auto deadline = Clock::now() + limit;
    while (!cond()) {
        if (Clock::now() > deadline) throw std::runtime_error(what);
        std::this_thread::sleep_for(milliseconds(10));
    }
}

// The soft descriptor limit raised to what kMaxPlayers players need.
void RaiseFileLimit();

// A frame of the gateway link: head and body in one "QS" frame.
std::string Frame(int cmd, const common::head& head, const std::string& body);
// A player's request to the hall, or to the game servers (the echo).
std::string HallRequest(int mid, int cmd, const std::string& body);
std::string EchoRequest(int mid, const std::string& body);

// CPU time the process has used, in microseconds (0 when unknown).
double CpuMicros(pid_t pid);

// One kind of request the players send: each player's frame and the
// command of its answer.
struct Target {
    std::string name;
    int reply_cmd = 0;
    std::function<std::string(int mid)> frame;
};

// Players on a few I/O threads, each one link to the gateway's client port:
// many more players than threads, so the players' side never becomes what
// is measured.
class Players {
public:
    explicit Players(std::vector<Target> targets);
    ~Players();
    Players(const Players&) = delete;
    Players& operator=(const Players&) = delete;

    // Connects and logs in players kFirstMid, kFirstMid + 1, ... up to count.
    void Connect(uint16_t port, int count);
    // Players [0, count) send requests of the target for the window; every
    // latency in microseconds. False when an answer did not come.
    bool Run(int target, int count, std::vector<double>* micros);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The hall's databases on the shared MariaDB, made and loaded from db/ for
// the run and dropped at its end.
class BenchDatabases {
public:
    // files: db/ file of each database, by the DB attribute that names it
    // ("game_db", "log_db", "play_log_db", "office_db"); a database not
    // listed is the game database.
    explicit BenchDatabases(const std::map<std::string, std::string>& files);
    ~BenchDatabases();

    // The database named by the DB attribute.
    const std::string& Name(const std::string& attribute) const;
    brenlox2::Database& admin() { return admin_; }
    const brenlox2::DBConfig_type& config() const { return config_; }
    // Runs a statement; throws when it fails.
    void Exec(const std::string& sql);

private:
    brenlox2::Database admin_;
    brenlox2::DBConfig_type config_;
    std::map<std::string, std::string> names_;
    std::vector<std::string> made_;
};

// Redis, the gateway, the echo server, the hall on the databases and
// kMaxPlayers logged-in players, whose user rows the databases must hold.
class HallSetup {
public:
    HallSetup(BenchDatabases& dbs, std::vector<Target> targets);
    ~HallSetup();

    Players& players() { return *players_; }
    pid_t hall_pid() const { return hall_; }

private:
    void WriteConfig();

    BenchDatabases& dbs_;
    std::string dir_;
    int redis_port_ = 0;
    pid_t redis_ = -1;
    pid_t hall_ = -1;
    std::unique_ptr<standin::StandinGateway> gateway_;
    std::unique_ptr<standin::EchoGameServer> echo_;
    std::unique_ptr<Players> players_;
};

// The players' runs of a benchmark program: at each count, the echo (target
// 0) first, then the hall (target 1).
const int kPlayerCounts[] = {1, 8, 32, 64, kMaxPlayers};
void PlayerArgs(benchmark::internal::Benchmark* b);
// One run of BM_Requests with those arguments, under the key "echo/<n>" or
// "hall/<n>"; a hall run also gives its rate beside the echo's and the
// baseline's ("raw").
void RunRequests(benchmark::State& state, HallSetup& setup);
// The baseline: call made one after another for the window, its rate and
// percentiles under the key "raw". call gives false on a failure, which
// ends the run with the text of error.
void RunBaseline(benchmark::State& state, const std::function<bool()>& call,
                 const std::function<std::string()>& error);

// Rates of this run by key, for the ratios.
std::map<std::string, double>& Rates();
// Rate and percentiles of the latencies into the counters; the rate is kept
// under key.
void Report(benchmark::State& state, const std::string& key, std::vector<double>& micros, double seconds);
// Runs the players' requests of a target for one benchmark iteration:
// rate, percentiles and the hall's CPU time per request. False (the
// benchmark skipped) when an answer did not come.
bool RunPlayers(benchmark::State& state, HallSetup& setup, int target, int players, const std::string& key);
// One line "what  ratio  (a / b per s)" when both rates are known.
void PrintRatio(const std::string& what, const std::string& a, const std::string& b);
// The ratios of the hall's runs of a request (named by what) to the
// baseline and to the echo, at each player count.
void PrintRatios(const std::string& what, const std::string& baseline);
// The program: runs the benchmarks named on the command line, then prints
// the ratios.
int BenchMain(int argc, char** argv, const std::string& what, const std::string& baseline);

}  // namespace hallbench
