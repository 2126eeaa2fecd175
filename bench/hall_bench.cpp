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
#include <fcntl.h>
#include <glog/logging.h>
#include <mysql.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "HallMessage.h"
#include "brenlox2/database.h"
#include "brenlox2/parser.h"
#include "brenlox2/stream.h"
#include "brenlox2/tcp_handler.h"
#include "echo_game_server.h"
#include "game_client.pb.h"
#include "gateway_client.h"
#include "local_ports.h"
#include "standin_gateway.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const int kEchoCmd = 1500;
const int kMaxPlayers = 512;
const int kFirstMid = 20001;
const int kDriverThreads = 4;
const milliseconds kWindow(2000);  // measuring time of one run
// Descriptors: both ends of every player's link live in this process.
const rlim_t kWantedFiles = 4 * kMaxPlayers + 256;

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

// The soft descriptor limit raised to what 512 players need (the hard limit
// caps it); the hall inherits it.
void RaiseFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kWantedFiles) return;
    limit.rlim_cur = std::min(limit.rlim_max, kWantedFiles);
    setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < kWantedFiles)
        std::fprintf(stderr, "descriptor limit %lu: the largest player counts may fail\n",
                     static_cast<unsigned long>(limit.rlim_cur));
}

std::string Frame(int cmd, const common::head& head, const std::string& body) {
    brenlox2::Stream frame;
    if (!HallMessage::Build(frame, cmd, head, body)) throw std::runtime_error("frame too large");
    return std::string(frame.GetNativeStream()->GetData(), frame.GetNativeStream()->GetSize());
}

enum Target { kEcho = 0, kHall = 1 };

// Players on a few I/O threads, each player one link to the gateway's client
// port: many more players than threads, so the players' side never becomes
// what is measured.
class Players {
public:
    Players() {
        for (int i = 0; i < kDriverThreads; ++i) lanes_.emplace_back(new Lane);
        for (auto& lane : lanes_) {
            Lane* l = lane.get();
            l->thread = std::thread([l]() { l->io.run(); });
        }
    }

    ~Players() {
        for (auto& lane : lanes_) {
            OnLane(*lane, [&lane]() {
                for (Player& p : lane->players) {
                    p.link->DisconnectRecvObserver();
                    p.link->Close(true);
                }
            });
            lane->work.reset();
            lane->thread.join();
        }
    }

    // Connects and logs in players kFirstMid, kFirstMid + 1, ... up to count.
    void Connect(uint16_t port, int count) {
        for (int i = 0; i < count; ++i) {
            Lane& lane = *lanes_[static_cast<size_t>(i % kDriverThreads)];
            OnLane(lane, [this, &lane, i, port]() { AddPlayer(lane, kFirstMid + i, port); });
        }
        WaitOrThrow([this, count]() { return logged_in_ >= count || failed_; }, milliseconds(30000),
                    "players did not log in");
        if (failed_) throw std::runtime_error("a player link failed while logging in");
    }

    // Players [0, count) send to the target for the window; every latency in
    // microseconds. False when an answer did not come.
    bool Run(Target target, int count, std::vector<double>* micros) {
        running_ = count;
        const auto end = Clock::now() + kWindow;
        for (auto& lane : lanes_) {
            Lane* l = lane.get();
            l->micros.clear();
            boost::asio::post(l->io, [this, l, target, count, end]() {
                for (Player& p : l->players) {
                    if (p.index >= count) continue;
                    p.target = target;
                    p.end = end;
                    p.active = true;
                    SendNext(p);
                }
            });
        }
        const auto deadline = end + milliseconds(10000);
        while (running_ > 0 && !failed_ && Clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(5));
        const bool ok = running_ == 0 && !failed_;
        for (auto& lane : lanes_) {
            OnLane(*lane, [&lane, micros]() {
                for (Player& p : lane->players) p.active = false;
                micros->insert(micros->end(), lane->micros.begin(), lane->micros.end());
            });
        }
        return ok;
    }

private:
    struct Player {
        int index = 0;
        std::shared_ptr<brenlox2::TcpHandler> link;
        std::string request[2];  // by Target
        bool active = false;
        Target target = kEcho;
        Clock::time_point sent;
        Clock::time_point end;
    };
    struct Lane {
        boost::asio::io_context io;
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
        std::thread thread;
        std::vector<Player> players;  // reserved: never moves once links refer to it
        std::vector<double> micros;
        Lane() { players.reserve(kMaxPlayers); }
    };

    template <typename Fn>
    static void OnLane(Lane& lane, Fn fn) {
        std::promise<void> done;
        boost::asio::post(lane.io, [&]() {
            fn();
            done.set_value();
        });
        done.get_future().wait();
    }

    void AddPlayer(Lane& lane, int32_t mid, uint16_t port) {
        lane.players.emplace_back();
        Player& p = lane.players.back();
        p.index = mid - kFirstMid;
        common::head head;
        head.mutable_src()->set_type(common::emEpType_Client);
        head.mutable_src()->set_id(mid);
        proto::CProtoReqUserData req;
        req.set_m_id(mid);
        std::string body;
        req.SerializeToString(&body);
        head.mutable_dst()->set_type(common::emEpType_GameServer);
        p.request[kEcho] = Frame(kEchoCmd, head, body);
        head.mutable_dst()->set_type(common::emEpType_Hall);
        p.request[kHall] = Frame(proto::ReqUserData, head, body);

        common::head login_head;
        login_head.mutable_src()->set_type(common::emEpType_Client);
        login_head.mutable_src()->set_id(mid);
        login_head.mutable_dst()->set_type(common::emEpType_GateWay);
        login_head.mutable_dst()->add_id(0);
        const std::string login_frame = Frame(proto::ReqLogin, login_head, standin::LoginBody(mid, "bench"));

        p.link = std::make_shared<brenlox2::TcpHandler>(
            lane.io, brenlox2::ProtocolParserInterface::CreateObject(brenlox2::BIN_FORMAT_PARSER));
        p.link->RegisterConnectObserver(
            [this, login_frame](brenlox2::TcpHandler* link, brenlox2::ErrorCode e) {
                if (e != 0 || link->Send(login_frame.data(), login_frame.size()) != 0) failed_ = true;
                return 0;
            });
        p.link->RegisterCloseObserver([this](brenlox2::TcpHandler*, brenlox2::ErrorCode) {
            failed_ = true;
            return 0;
        });
        p.link->RegisterRecvObserver(
            [this, &lane, &p](brenlox2::TcpHandler*, const boost::shared_ptr<brenlox2::NativeStream>& frame) {
                OnFrame(lane, p, static_cast<uint16_t>(brenlox2::BasicStream::GetCmd(frame->GetData())));
                return 0;
            });
        p.link->Connect("127.0.0.1", port);
    }

    void OnFrame(Lane& lane, Player& p, int cmd) {
        if (cmd == proto::RspLogin) {
            ++logged_in_;
            return;
        }
        // Other frames (notices pushed at login) are not answers.
        const int reply = p.target == kHall ? proto::RspUserData : kEchoCmd;
        if (!p.active || cmd != reply) return;
        const auto now = Clock::now();
        lane.micros.push_back(std::chrono::duration<double, std::micro>(now - p.sent).count());
        if (now < p.end) {
            SendNext(p);
        } else {
            p.active = false;
            --running_;
        }
    }

    void SendNext(Player& p) {
        p.sent = Clock::now();
        const std::string& frame = p.request[p.target];
        if (p.link->Send(frame.data(), frame.size()) != 0) failed_ = true;
    }

    std::vector<std::unique_ptr<Lane> > lanes_;
    std::atomic<int> logged_in_{0};
    std::atomic<int> running_{0};
    std::atomic<bool> failed_{false};
};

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

        players_.reset(new Players);
        players_->Connect(gateway_->client_port(), kMaxPlayers);
    }

    ~Setup() {
        players_.reset();
        Stop(hall_);
        echo_.reset();
        gateway_.reset();
        Stop(redis_);
        admin_.PExecute_("DROP DATABASE IF EXISTS `" + game_db_ + "`");
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)std::system(cmd.c_str());
    }

    Players& players() { return *players_; }
    pid_t hall_pid() const { return hall_; }
    const brenlox2::DBConfig_type& db_config() const { return db_config_; }
    const std::string& game_db() const { return game_db_; }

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
    std::unique_ptr<Players> players_;
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

// CPU time the process has used, in microseconds (0 when unknown): the
// hall's cost of a request, much steadier than its rate on a busy machine.
double CpuMicros(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    double nanos = 0;
    in >> nanos;
    return nanos / 1000.0;
}

// Rates of this run, for the ratios: "raw", "echo/<players>", "hall/<players>".
std::map<std::string, double>& Rates() {
    static std::map<std::string, double> rates;
    return rates;
}

// Rate and percentiles of the latencies; the rate is kept for the ratios.
void Report(benchmark::State& state, const std::string& key, std::vector<double>& micros, double seconds) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, static_cast<size_t>(q * micros.size()))];
    };
    const double rate = static_cast<double>(micros.size()) / seconds;
    Rates()[key] = rate;
    state.counters["requests_per_s"] = rate;
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["p999_us"] = at(0.999);
}

// The hall's statement for 1144 on one connection of its own, one after the
// other for the window: what the database gives at most to one client.
void BM_RawSelect(benchmark::State& state) {
    Setup& s = Shared();
    MYSQL* db = mysql_init(nullptr);
    const brenlox2::DBConfig_type& c = s.db_config();
    if (mysql_real_connect(db, c.host.c_str(), c.user.c_str(), c.passwd.c_str(), s.game_db().c_str(),
                           static_cast<unsigned>(std::stoi(c.port)), nullptr, 0) == nullptr) {
        state.SkipWithError(mysql_error(db));
        mysql_close(db);
        return;
    }
    std::vector<std::string> statements;
    for (int i = 0; i < kMaxPlayers; ++i) {
        statements.push_back("SELECT `user_type` FROM `" + s.game_db() +
                             "`.`user` WHERE `Id` = " + std::to_string(kFirstMid + i) + ";");
    }
    for (auto _ : state) {
        std::vector<double> micros;
        micros.reserve(1 << 20);
        bool failed = false;
        const auto start = Clock::now();
        const auto end = start + kWindow;
        for (size_t i = 0; !failed && Clock::now() < end; ++i) {
            const std::string& sql = statements[i % statements.size()];
            const auto t0 = Clock::now();
            MYSQL_RES* result = nullptr;
            failed = mysql_real_query(db, sql.data(), sql.size()) != 0 ||
                     (result = mysql_store_result(db)) == nullptr || mysql_fetch_row(result) == nullptr;
            if (result != nullptr) mysql_free_result(result);
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (failed) {
            state.SkipWithError(mysql_error(db));
            break;
        }
        Report(state, "raw", micros, seconds);
    }
    mysql_close(db);
}

// state.range(0): the target; state.range(1): players sending at once.
void BM_Requests(benchmark::State& state) {
    Setup& s = Shared();
    const Target target = static_cast<Target>(state.range(0));
    const int players = static_cast<int>(state.range(1));
    for (auto _ : state) {
        std::vector<double> micros;
        const double cpu_before = CpuMicros(s.hall_pid());
        const auto start = Clock::now();
        const bool ok = s.players().Run(target, players, &micros);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double hall_cpu = CpuMicros(s.hall_pid()) - cpu_before;
        state.SetIterationTime(seconds);
        if (!ok) {
            state.SkipWithError("a request got no answer");
            break;
        }
        const std::string key = std::string(target == kHall ? "hall/" : "echo/") + std::to_string(players);
        if (target == kHall && !micros.empty())
            state.counters["hall_cpu_us_per_req"] = hall_cpu / static_cast<double>(micros.size());
        Report(state, key, micros, seconds);
        // Echo runs first at each count, the raw SELECT before everything.
        auto& rates = Rates();
        if (target == kHall && rates.count(key) != 0) {
            const std::string echo = "echo/" + std::to_string(players);
            if (rates.count(echo) != 0) state.counters["x_echo"] = rates[key] / rates[echo];
            if (rates.count("raw") != 0) state.counters["x_raw_select"] = rates[key] / rates["raw"];
        }
    }
}

void Args(benchmark::internal::Benchmark* b) {
    for (int players : {1, 8, 32, 64, kMaxPlayers}) {
        b->Args({kEcho, players});
        b->Args({kHall, players});
    }
    b->ArgNames({"hall", "players"});
}

BENCHMARK(BM_RawSelect)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Requests)->Apply(Args)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The ratios of the run, one line each.
void PrintRatios() {
    auto& rates = Rates();
    auto line = [&rates](const std::string& what, const std::string& a, const std::string& b) {
        if (rates.count(a) != 0 && rates.count(b) != 0 && rates[b] > 0)
            std::printf("%-44s %8.3f  (%.0f / %.0f per s)\n", what.c_str(), rates[a] / rates[b], rates[a],
                        rates[b]);
    };
    std::printf("\nratios\n");
    line("hall 1144 at 64 players / raw SELECT", "hall/64", "raw");
    for (int players : {1, 8, 32, 64, kMaxPlayers}) {
        const std::string n = std::to_string(players);
        line("hall 1144 at " + n + " players / echo at " + n, "hall/" + n, "echo/" + n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    RaiseFileLimit();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintRatios();
    benchmark::Shutdown();
    return 0;
}
