// User-data requests (1144, answered 1145) from many players at once through
// the stand-in gateway into the real hall program, beside the gateway's echo
// baseline measured in the same run with the same players: each player sends
// one request, waits for its answer, and sends the next.
//
// Needs the MariaDB of scripts/test-servers.sh (its KESTO_MYSQL_* variables)
// and redis-server on the PATH; the hall and its databases are set up by the
// benchmark itself. Run it from a Release build:
//   scripts/test-servers.sh start /tmp/srv; . /tmp/srv/env; build/bench/bench_hall
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <glog/logging.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "brenlox2/database.h"
#include "echo_game_server.h"
#include "game_client.pb.h"
#include "gateway_client.h"
#include "local_ports.h"
#include "standin_gateway.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const int kEchoCmd = 1500;
const int kMaxPlayers = 64;
const int kFirstMid = 20001;
const milliseconds kWindow(2000);  // measuring time of one run

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0')
        throw std::runtime_error(std::string(name) +
                                 " is not set: start scripts/test-servers.sh and source its env");
    return v;
}

template <typename Cond>
void WaitOrThrow(Cond cond, milliseconds limit, const std::string& what) {
    const auto deadline = Clock::now() + limit;
    while (!cond()) {
        if (Clock::now() > deadline) throw std::runtime_error(what);
        std::this_thread::sleep_for(milliseconds(10));
    }
}

// A program started in a folder, its output to a file; killed at the end.
pid_t Spawn(std::vector<std::string> argv, const std::string& name, const std::string& cwd,
            const std::string& out) {
    const std::string path = argv[0];
    argv[0] = name;
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(&a[0]);
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execvp(path.c_str(), args.data());
        _exit(127);
    }
    return pid;
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string BuildDir() {
    char exe[4096] = {0};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    std::string path(exe, n > 0 ? static_cast<size_t>(n) : 0);
    path = path.substr(0, path.rfind('/'));  // <build>/bench
    return path.substr(0, path.rfind('/'));
}

// Redis, the gateway, the echo server, the hall with its databases, and
// kMaxPlayers logged-in players; set up once for every benchmark.
class Setup {
public:
    Setup() {
        FLAGS_minloglevel = 2;
        char tmpl[] = "/tmp/kesto-bench.XXXXXX";
        if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
        dir_ = tmpl;
        LoadDatabase();

        redis_port_ = standin::FreeLocalPort();
        if (redis_port_ < 0) throw std::runtime_error("no free port for Redis");
        redis_ = Spawn({"redis-server", "--port", std::to_string(redis_port_), "--bind", "127.0.0.1",
                        "--save", "", "--appendonly", "no"},
                       "redis-server", dir_, dir_ + "/redis.log");
        WaitOrThrow([this]() { return standin::CanConnectLocal(redis_port_); }, milliseconds(10000),
                    "Redis did not start");

        standin::GatewayOptions options;
        options.redis.host_ = "127.0.0.1";
        options.redis.port_ = redis_port_;
        gateway_.reset(new standin::StandinGateway(options));
        std::string why;
        if (!gateway_->Start(&why)) throw std::runtime_error(why);
        echo_.reset(new standin::EchoGameServer(gateway_->server_port()));

        WriteConfig();
        hall_ = Spawn({BuildDir() + "/Kesto/Kesto"}, "Kesto", dir_, dir_ + "/Kesto.out");
        auto registered = [this](int type) {
            for (const auto& s : gateway_->Servers())
                if (s.type == type) return true;
            return false;
        };
        WaitOrThrow(
            [&]() { return registered(common::emEpType_Hall) && registered(common::emEpType_GameServer); },
            milliseconds(15000), "the hall or the echo server did not register; see " + dir_);

        for (int i = 0; i < kMaxPlayers; ++i) {
            players_.emplace_back(new standin::GatewayClient);
            if (!players_.back()->Connect("127.0.0.1", gateway_->client_port(), milliseconds(5000), &why) ||
                !players_.back()->Login(kFirstMid + i, milliseconds(5000), &why)) {
                throw std::runtime_error(why);
            }
        }
    }

    ~Setup() {
        players_.clear();
        Stop(hall_);
        echo_.reset();
        gateway_.reset();
        Stop(redis_);
        admin_.PExecute_("DROP DATABASE IF EXISTS `" + game_db_ + "`");
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)std::system(cmd.c_str());
    }

    standin::GatewayClient& Player(int i) { return *players_[static_cast<size_t>(i)]; }

private:
    void LoadDatabase() {
        brenlox2::DBConfig_type config;
        config.host = Env("KESTO_MYSQL_HOST");
        config.port = Env("KESTO_MYSQL_PORT");
        config.user = Env("KESTO_MYSQL_USER");
        config.passwd = Env("KESTO_MYSQL_PASSWORD");
        if (!admin_.Connect(config)) throw std::runtime_error("MariaDB: " + admin_.GetLastError());
        game_db_ = "bench_game_" + std::to_string(getpid());
        admin_.PExecute_("DROP DATABASE IF EXISTS `" + game_db_ + "`");
        if (admin_.PExecute_("CREATE DATABASE `" + game_db_ + "`") < 0)
            throw std::runtime_error("MariaDB: " + admin_.GetLastError());
        std::string here = __FILE__;
        const std::string schema = here.substr(0, here.rfind("/bench/")) + "/db/01_game.sql";
        const std::string cmd = "MYSQL_PWD='" + config.passwd + "' mariadb --no-defaults -h" + config.host +
                                " -P" + config.port + " -u" + config.user + " '" + game_db_ + "' < '" +
                                schema + "'";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("loading " + schema);
        std::string rows = "INSERT INTO `" + game_db_ + "`.`user`(`Id`,`Nike`,`user_type`) VALUES";
        for (int i = 0; i < kMaxPlayers; ++i) {
            rows += (i ? "," : "") + std::string("(") + std::to_string(kFirstMid + i) + ",'p'," +
                    std::to_string(i % 9) + ")";
        }
        if (admin_.PExecute_(rows) < 0) throw std::runtime_error("MariaDB: " + admin_.GetLastError());
        db_config_ = config;
    }

    void WriteConfig() {
        std::ofstream cfg(dir_ + "/cfg.xml");
        cfg << "<?xml version=\"1.0\"?>\n<config>\n  <cfg path=\"global_cfg.xml\"/>\n"
            << "  <APP SID=\"3001\" PID=\"Kesto.pid\"/>\n"
            << "  <DB host=\"" << db_config_.host << "\" port=\"" << db_config_.port << "\" user=\""
            << db_config_.user << "\" passwd=\"" << db_config_.passwd << "\" game_db=\"" << game_db_
            << "\" log_db=\"" << game_db_ << "\" play_log_db=\"" << game_db_ << "\" office_db=\"" << game_db_
            << "\"/>\n"
            << "  <redis host=\"127.0.0.1\" port=\"" << redis_port_ << "\"/>\n"
            << "  <web api_key=\"BenchOnlyKey0000\"/>\n"
            << "  <club_cfg/>\n  <vip_cfg/>\n"
            << "  <play_types><play type=\"23\" play_log_db=\"" << game_db_
            << "\"/></play_types>\n</config>\n";
        std::ofstream(dir_ + "/global_cfg.xml") << "<?xml version=\"1.0\"?>\n<config/>\n";
    }

    std::string dir_;
    brenlox2::Database admin_;
    brenlox2::DBConfig_type db_config_;
    std::string game_db_;
    int redis_port_ = 0;
    pid_t redis_ = -1;
    pid_t hall_ = -1;
    std::unique_ptr<standin::StandinGateway> gateway_;
    std::unique_ptr<standin::EchoGameServer> echo_;
    std::vector<std::unique_ptr<standin::GatewayClient> > players_;
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

enum Target { kEcho = 0, kHall = 1 };

// state.range(0): the target; state.range(1): players sending at once. Each
// player runs on a thread of its own for kWindow.
void BM_Requests(benchmark::State& state) {
    Setup& s = Shared();
    const Target target = static_cast<Target>(state.range(0));
    const int players = static_cast<int>(state.range(1));
    for (auto _ : state) {
        std::vector<std::vector<double> > micros(static_cast<size_t>(players));
        std::atomic<bool> failed{false};
        std::vector<std::thread> threads;
        const auto start = Clock::now();
        const auto end = start + kWindow;
        for (int p = 0; p < players; ++p) {
            threads.emplace_back([&, p]() {
                standin::GatewayClient& c = s.Player(p);
                std::vector<double>& mine = micros[static_cast<size_t>(p)];
                proto::CProtoReqUserData req;
                req.set_m_id(kFirstMid + p);
                std::string body;
                req.SerializeToString(&body);
                const int cmd = target == kHall ? proto::ReqUserData : kEchoCmd;
                const int reply = target == kHall ? proto::RspUserData : kEchoCmd;
                const int dst = target == kHall ? common::emEpType_Hall : common::emEpType_GameServer;
                standin::GatewayClient::Frame frame;
                while (Clock::now() < end && !failed) {
                    const auto t0 = Clock::now();
                    if (!c.Send(cmd, dst, {}, body)) {
                        failed = true;
                        break;
                    }
                    bool answered = false;
                    while (!answered) {
                        if (!c.Receive(&frame, milliseconds(5000))) {
                            failed = true;
                            break;
                        }
                        answered = frame.cmd == reply;
                    }
                    if (!answered) break;
                    mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                }
            });
        }
        for (std::thread& t : threads) t.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (failed) {
            state.SkipWithError("a request got no answer");
            break;
        }
        std::vector<double> all;
        for (const auto& m : micros) all.insert(all.end(), m.begin(), m.end());
        if (all.empty()) continue;
        std::sort(all.begin(), all.end());
        auto at = [&](double q) {
            return all[std::min(all.size() - 1, static_cast<size_t>(q * all.size()))];
        };
        state.counters["requests_per_s"] = static_cast<double>(all.size()) / seconds;
        state.counters["p50_us"] = at(0.50);
        state.counters["p99_us"] = at(0.99);
        state.counters["p999_us"] = at(0.999);
    }
}

void Args(benchmark::internal::Benchmark* b) {
    for (int players : {1, 8, 32, kMaxPlayers}) {
        b->Args({kEcho, players});
        b->Args({kHall, players});
    }
    b->ArgNames({"hall", "players"});
}

BENCHMARK(BM_Requests)->Apply(Args)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
