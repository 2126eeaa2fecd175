/*
 * Measures a hall program by sending it requests through a local gateway and timing the answers.
 * BenchDatabases loads the schemas, and HallSetup starts Redis, gateway, echo server and hall in
 * that order and then logs the players in. Players spreads the links over a few lanes, where an
 * answer's handler sends the player's next request. RunPlayers and RunBaseline pass the latencies
 * to Report, which keeps a rate per key in Rates(), and the ratio functions later divide those.
 * BenchDatabases must outlive HallSetup, which holds a reference to it.
 */
#include "hall_bench_support.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>

#include "HallMessage.h"
#include "brenlox2/parser.h"
#include "brenlox2/stream.h"
#include "brenlox2/tcp_handler.h"
#include "echo_game_server.h"
#include "game_client.pb.h"
#include "gateway_client.h"
#include "local_ports.h"
#include "standin_gateway.h"

namespace hallbench {

namespace {

const int kDriverThreads = 4;
// Descriptors: both ends of every player's link live in this process.
const rlim_t kWantedFiles = 4 * kMaxPlayers + 256;

// A program started in a folder, its output to a file; killed at the end.
pid_t Spawn(std::vector<std::string> argv, const std::string& name, const std::string& cwd,
            const std::string& out) {
    // The lookup path is saved before argv[0] is overwritten: execvp finds the program by path,
    // while the program sees name as its own argv[0].
    const std::string path = argv[0];
    argv[0] = name;
    std::vector<char*> args;
    // The pointers refer into argv's strings, so argv must not change between here and execvp.
    for (std::string& a : argv) args.push_back(&a[0]);
    args.push_back(nullptr);
    const pid_t pid = fork();
    // The child leaves through _exit, which skips exit handlers and does not flush stdio buffers
    // copied from the parent. Status 126 means the folder could not be entered, 127 that the
    // program could not be started.
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        // If the file can't be opened, the child keeps the parent's output. Otherwise stdout and
        // stderr share one descriptor, so their lines land in one file in the order written.
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execvp(path.c_str(), args.data());
        _exit(127);
    }
    // A failed fork gives -1 here, which Stop ignores.
    return pid;
}

void Stop(pid_t pid) {
    // kill() with 0 or -1 would signal a whole group of processes, so a pid that never started
    // must not get that far.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    // Waiting reaps the process, so it is really gone before the caller removes what it was using.
    waitpid(pid, nullptr, 0);
}

std::string BuildDir() {
    char exe[4096] = {0};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    // readlink adds no terminator, so the string takes its length from n; a failure gives an empty
    // path.
    std::string path(exe, n > 0 ? static_cast<size_t>(n) : 0);
    path = path.substr(0, path.rfind('/'));  // <build>/bench
    return path.substr(0, path.rfind('/'));
}

std::string DbDir() {
    const std::string here = __FILE__;
    // Cuts the source path at its last "/bench/": /src/bench/support/x.cpp gives /src/db/. The
    // sources must therefore still be where they were compiled.
    return here.substr(0, here.rfind("/bench/")) + "/db/";
}

common::head PlayerHead(int mid, int dst_type) {
    common::head head;
    head.mutable_src()->set_type(common::emEpType_Client);
    head.mutable_src()->set_id(mid);
    head.mutable_dst()->set_type(dst_type);
    return head;
}

}  // namespace

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as not set.
    if (v == nullptr || *v == '\0')
        throw std::runtime_error(std::string(name) +
                                 " is not set: start scripts/test-servers.sh and source its env");
    return v;
}

void RaiseFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kWantedFiles) return;
    // An ordinary process can't go above the hard limit. With 512 players 2304 descriptors are
    // wanted, so a hard limit of 1024 sets 1024 and prints the warning.
    limit.rlim_cur = std::min(limit.rlim_max, kWantedFiles);
    setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < kWantedFiles)
        std::fprintf(stderr, "descriptor limit %lu: the largest player counts may fail\n",
                     static_cast<unsigned long>(limit.rlim_cur));
}

std::string Frame(int cmd, const common::head& head, const std::string& body) {
    brenlox2::Stream frame;
    if (!HallMessage::Build(frame, cmd, head, body)) throw std::runtime_error("frame too large");
    // Copies by length, since a frame may hold zero bytes, and before the stream that owns the
    // data is destroyed.
    return std::string(frame.GetNativeStream()->GetData(), frame.GetNativeStream()->GetSize());
}

std::string HallRequest(int mid, int cmd, const std::string& body) {
    return Frame(cmd, PlayerHead(mid, common::emEpType_Hall), body);
}

std::string EchoRequest(int mid, const std::string& body) {
    return Frame(kEchoCmd, PlayerHead(mid, common::emEpType_GameServer), body);
}

double CpuMicros(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    // The first field of schedstat is nanoseconds spent on the CPU, so 2500000 becomes 2500. A
    // missing file leaves 0. Callers use the difference of two readings.
    double nanos = 0;
    in >> nanos;
    return nanos / 1000.0;
}

// ---- players

struct Players::Impl {
    // One player's link and the state of the one request he may have open. It is read and changed
    // on his lane's thread.
    struct Player {
        int index = 0;
        std::shared_ptr<brenlox2::TcpHandler> link;
        std::vector<std::string> requests;  // by target
        bool active = false;
        int target = 0;
        Clock::time_point sent;
        Clock::time_point end;
    };
    // An io_context run by a single thread, with the players and latencies that belong to it.
    // Because work on them is posted to that thread, they need no lock.
    struct Lane {
        boost::asio::io_context io;
        // Keeps io.run() from returning while the lane has nothing to do, such as before the first
        // Connect or between runs.
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
        std::thread thread;
        std::vector<Player> players;  // reserved: never moves once links refer to it
        std::vector<double> micros;
        Lane() { players.reserve(kMaxPlayers); }
    };

    std::vector<Target> targets;
    std::vector<std::unique_ptr<Lane> > lanes;
    std::atomic<int> logged_in{0};
    std::atomic<int> running{0};
    // Set by any link that closes or can't send, and not cleared again: after one failure every
    // later Run gives false.
    std::atomic<bool> failed{false};

    template <typename Fn>
    static void OnLane(Lane& lane, Fn fn) {
        // Runs fn on the lane's thread and blocks until it is done, which is why capturing by
        // reference works. Called from the lane's own thread it would wait for itself for ever.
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
        // The frames are built once at login, so building them takes no part in the measured
        // latencies.
        for (const Target& t : targets) p.requests.push_back(t.frame(mid));

        common::head login_head = PlayerHead(mid, common::emEpType_GateWay);
        login_head.mutable_dst()->add_id(0);
        const std::string login_frame = Frame(proto::ReqLogin, login_head, standin::LoginBody(mid, "bench"));

        p.link = std::make_shared<brenlox2::TcpHandler>(
            lane.io, brenlox2::ProtocolParserInterface::CreateObject(brenlox2::BIN_FORMAT_PARSER));
        // The login frame is captured by value because the connection completes after AddPlayer
        // has returned. An error in e skips the Send and marks the failure.
        p.link->RegisterConnectObserver(
            [this, login_frame](brenlox2::TcpHandler* link, brenlox2::ErrorCode e) {
                if (e != 0 || link->Send(login_frame.data(), login_frame.size()) != 0) failed = true;
                return 0;
            });
        p.link->RegisterCloseObserver([this](brenlox2::TcpHandler*, brenlox2::ErrorCode) {
            failed = true;
            return 0;
        });
        // The handler keeps references to the lane and the player, so neither may move while the
        // link lives.
        p.link->RegisterRecvObserver(
            [this, &lane, &p](brenlox2::TcpHandler*, const boost::shared_ptr<brenlox2::NativeStream>& frame) {
                OnFrame(lane, p, static_cast<uint16_t>(brenlox2::BasicStream::GetCmd(frame->GetData())));
                return 0;
            });
        p.link->Connect("127.0.0.1", port);
    }

    void OnFrame(Lane& lane, Player& p, int cmd) {
        if (cmd == proto::RspLogin) {
            ++logged_in;
            return;
        }
        // Other frames (notices pushed at login) are not answers.
        if (!p.active || cmd != targets[static_cast<size_t>(p.target)].reply_cmd) return;
        // One clock reading serves both the latency and the check against the window's end.
        const auto now = Clock::now();
        lane.micros.push_back(std::chrono::duration<double, std::micro>(now - p.sent).count());
        // The next request goes out only after the previous answer, so a player has at most one
        // open. An answer after the end is still recorded, then the player stops; Run returns when
        // running reaches 0.
        if (now < p.end) {
            SendNext(p);
        } else {
            p.active = false;
            --running;
        }
    }

    void SendNext(Player& p) {
        // The clock is read before Send, so the time spent sending belongs to the latency.
        p.sent = Clock::now();
        const std::string& frame = p.requests[static_cast<size_t>(p.target)];
        if (p.link->Send(frame.data(), frame.size()) != 0) failed = true;
    }
};

Players::Players(std::vector<Target> targets) : impl_(new Impl) {
    impl_->targets = std::move(targets);
    for (int i = 0; i < kDriverThreads; ++i) impl_->lanes.emplace_back(new Impl::Lane);
    for (auto& lane : impl_->lanes) {
        // The thread takes the Lane pointer by value: the loop variable is gone after this pass,
        // while the Lane itself stays put behind its unique_ptr.
        Impl::Lane* l = lane.get();
        l->thread = std::thread([l]() { l->io.run(); });
    }
}

Players::~Players() {
    for (auto& lane : impl_->lanes) {
        // Links are closed on the thread that uses them. Only then is the work guard dropped,
        // letting io.run() end; joining before that would hang.
        Impl::OnLane(*lane, [&lane]() {
            for (Impl::Player& p : lane->players) {
                p.link->DisconnectRecvObserver();
                p.link->Close(true);
            }
        });
        lane->work.reset();
        lane->thread.join();
    }
}

void Players::Connect(uint16_t port, int count) {
    Impl& m = *impl_;
    for (int i = 0; i < count; ++i) {
        // Players are dealt out in turn: with 4 lanes, player 5 goes to lane 1. A run of 8 players
        // thus keeps two busy on each lane.
        Impl::Lane& lane = *m.lanes[static_cast<size_t>(i % kDriverThreads)];
        Impl::OnLane(lane, [&m, &lane, i, port]() { m.AddPlayer(lane, kFirstMid + i, port); });
    }
    // A failed link also ends the wait, so it is reported at once and not after 30 seconds.
    // logged_in is a running total that is not reset, so this expects one Connect per Players.
    WaitOrThrow([&m, count]() { return m.logged_in >= count || m.failed; }, milliseconds(30000),
                "players did not log in");
    if (m.failed) throw std::runtime_error("a player link failed while logging in");
}

bool Players::Run(int target, int count, std::vector<double>* micros) {
    Impl& m = *impl_;
    // Set before anything is posted, since a quick player could otherwise count down before the
    // total is in place.
    m.running = count;
    const auto end = Clock::now() + kWindow;
    for (auto& lane : m.lanes) {
        Impl::Lane* l = lane.get();
        // No player is active at this point: the previous run turned them all off at its end, so a
        // late answer adds nothing here.
        l->micros.clear();
        boost::asio::post(l->io, [&m, l, target, count, end]() {
            for (Impl::Player& p : l->players) {
                // A lane holds every fourth player, so the choice goes by the player's overall
                // index, not his place in the lane.
                if (p.index >= count) continue;
                p.target = target;
                p.end = end;
                p.active = true;
                m.SendNext(p);
            }
        });
    }
    // Ten seconds beyond the window for the last answers; a request still open then makes the run
    // fail.
    const auto deadline = end + milliseconds(10000);
    // The polling step can add about 5 ms to the caller's measured time, some 0.25% of a 2000 ms
    // window.
    while (m.running > 0 && !m.failed && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(5));
    const bool ok = m.running == 0 && !m.failed;
    for (auto& lane : m.lanes) {
        // OnLane waits for each lane in turn, so only one thread at a time appends to micros.
        // Clearing active makes answers that arrive after a failed run be ignored.
        Impl::OnLane(*lane, [&lane, micros]() {
            for (Impl::Player& p : lane->players) p.active = false;
            micros->insert(micros->end(), lane->micros.begin(), lane->micros.end());
        });
    }
    return ok;
}

// ---- databases

BenchDatabases::BenchDatabases(const std::map<std::string, std::string>& files) {
    config_.host = Env("KESTO_MYSQL_HOST");
    config_.port = Env("KESTO_MYSQL_PORT");
    config_.user = Env("KESTO_MYSQL_USER");
    config_.passwd = Env("KESTO_MYSQL_PASSWORD");
    if (!admin_.Connect(config_)) throw std::runtime_error("MariaDB: " + admin_.GetLastError());
    for (const auto& f : files) {
        // The process id keeps runs going on side by side apart: process 1234 makes
        // bench_game_db_1234.
        const std::string name = "bench_" + f.first + "_" + std::to_string(getpid());
        // An earlier process with the same id may have been killed before its destructor dropped
        // the database.
        Exec("DROP DATABASE IF EXISTS `" + name + "`");
        Exec("CREATE DATABASE `" + name + "`");
        made_.push_back(name);
        names_[f.first] = name;
        // The new database is the client's default, so statements in the file that name no
        // database go into it. --no-defaults keeps local option files from changing the
        // connection.
        const std::string cmd = "MYSQL_PWD='" + config_.passwd + "' mariadb --no-defaults -h" + config_.host +
                                " -P" + config_.port + " -u" + config_.user + " '" + name + "' < '" +
                                DbDir() + f.second + "'";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("loading " + f.second);
    }
    // Name() falls back to this entry, so it has to exist.
    if (names_.count("game_db") == 0) throw std::runtime_error("no game database");
}

BenchDatabases::~BenchDatabases() {
    // Calls PExecute_ directly because Exec throws, and an exception leaving a destructor would
    // end the program.
    for (const std::string& name : made_) admin_.PExecute_("DROP DATABASE IF EXISTS `" + name + "`");
}

const std::string& BenchDatabases::Name(const std::string& attribute) const {
    auto it = names_.find(attribute);
    return it != names_.end() ? it->second : names_.at("game_db");
}

void BenchDatabases::Exec(const std::string& sql) {
    if (admin_.PExecute_(sql) < 0) throw std::runtime_error("MariaDB: " + admin_.GetLastError());
}

// ---- the hall

HallSetup::HallSetup(BenchDatabases& dbs, std::vector<Target> targets) : dbs_(dbs) {
    FLAGS_minloglevel = 2;
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/kesto-bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;

    redis_port_ = standin::FreeLocalPort();
    if (redis_port_ < 0) throw std::runtime_error("no free port for Redis");
    // The empty --save and --appendonly no turn off persistence, so Redis writes no data to disk
    // during the measurement.
    redis_ = Spawn({"redis-server", "--port", std::to_string(redis_port_), "--bind", "127.0.0.1", "--save",
                    "", "--appendonly", "no"},
                   "redis-server", dir_, dir_ + "/redis.log");
    WaitOrThrow([this]() { return standin::CanConnectLocal(redis_port_); }, milliseconds(10000),
                "Redis did not start");

    standin::GatewayOptions options;
    options.redis.host_ = "127.0.0.1";
    options.redis.port_ = redis_port_;
    gateway_.reset(new standin::StandinGateway(options));
    std::string why;
    if (!gateway_->Start(&why)) throw std::runtime_error(why);
    // The echo server is given the gateway's server port, so the gateway must have started first.
    echo_.reset(new standin::EchoGameServer(gateway_->server_port()));

    // The hall is started in dir_, so its configuration has to be there before the process is.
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

    players_.reset(new Players(std::move(targets)));
    // All 512 players log in once and stay connected; a run with fewer leaves the other links
    // idle.
    players_->Connect(gateway_->client_port(), kMaxPlayers);
    // The gateway answers the logins at once; the hall's own work on them
    // (each player's rows) must be over before anything is measured.
    const std::string online =
        "SELECT COUNT(*) FROM `" + dbs_.Name("game_db") + "`.`user` WHERE `linestate` = 1";
    WaitOrThrow(
        [&]() {
            // A query that fails or gives no row counts as not ready yet and is tried again on the
            // next poll.
            std::unique_ptr<brenlox2::IQueryResult> r(dbs_.admin().PQuery(online));
            return r && r->RowCount() == 1 && r->GetItemLong(0, 0u) >= kMaxPlayers;
        },
        milliseconds(60000), "the hall did not take every login; see " + dir_);
}

HallSetup::~HallSetup() {
    // Goes backwards through the start: the load stops first, then the hall and the servers it is
    // linked to, and Redis last. The folder is removed once both processes have been reaped.
    players_.reset();
    Stop(hall_);
    echo_.reset();
    gateway_.reset();
    Stop(redis_);
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)std::system(cmd.c_str());
}

void HallSetup::WriteConfig() {
    const brenlox2::DBConfig_type& c = dbs_.config();
    // The stream closes when the function returns, so the file is complete before the hall is
    // spawned.
    std::ofstream cfg(dir_ + "/cfg.xml");
    cfg << "<?xml version=\"1.0\"?>\n<config>\n  <cfg path=\"global_cfg.xml\"/>\n"
        << "  <APP SID=\"3001\" PID=\"Kesto.pid\"/>\n"
        << "  <DB host=\"" << c.host << "\" port=\"" << c.port << "\" user=\"" << c.user << "\" passwd=\""
        << c.passwd << "\"";
    // Name() puts the game database under any attribute that was not loaded on its own.
    for (const char* db : {"game_db", "log_db", "play_log_db", "office_db"})
        cfg << " " << db << "=\"" << dbs_.Name(db) << "\"";
    cfg << "/>\n"
        << "  <redis host=\"127.0.0.1\" port=\"" << redis_port_ << "\"/>\n"
        << "  <web api_key=\"BenchOnlyKey0000\"/>\n"
        << "  <club_cfg/>\n"
        << "  <vip_cfg>\n"
        << "    <item level=\"0\" create_club_limit=\"1\" room_limit=\"5\" perm=\"0\" perm_cost=\"0\" "
           "remark_limit=\"20\" price=\"0\"/>\n"
        << "    <item level=\"1\" create_club_limit=\"2\" room_limit=\"10\" perm=\"1\" perm_cost=\"30\" "
           "remark_limit=\"50\" price=\"100\"/>\n"
        << "  </vip_cfg>\n"
        << "  <play_types>\n";
    for (int type : {23, 26})
        cfg << "    <play type=\"" << type << "\" play_log_db=\"" << dbs_.Name("play_log_db") << "\"/>\n";
    cfg << "  </play_types>\n</config>\n";
    std::ofstream(dir_ + "/global_cfg.xml") << "<?xml version=\"1.0\"?>\n<config/>\n";
}

// ---- reports

std::map<std::string, double>& Rates() {
    // Lives for the whole process, so one benchmark can read what an earlier one stored. Repeating
    // a key keeps the latest rate.
    static std::map<std::string, double> rates;
    return rates;
}

void Report(benchmark::State& state, const std::string& key, std::vector<double>& micros, double seconds) {
    // With no latencies neither the counters nor Rates() change, and the ratios that need this key
    // are left out.
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) {
        // Picks a value from the sorted list without interpolating: of 200 latencies, p50 is index
        // 100, p99 is 198 and p999 is 199, the largest. The minimum keeps the index inside the
        // list.
        return micros[std::min(micros.size() - 1, static_cast<size_t>(q * micros.size()))];
    };
    const double rate = static_cast<double>(micros.size()) / seconds;
    Rates()[key] = rate;
    state.counters["requests_per_s"] = rate;
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["p999_us"] = at(0.999);
}

void PlayerArgs(benchmark::internal::Benchmark* b) {
    for (int players : kPlayerCounts) {
        // Benchmarks run in the order registered by default, so the echo's rate at a count is
        // stored before the hall's run at that count divides by it.
        b->Args({0, players});
        b->Args({1, players});
    }
    b->ArgNames({"hall", "players"});
}

void RunRequests(benchmark::State& state, HallSetup& setup) {
    const int target = static_cast<int>(state.range(0));
    const int players = static_cast<int>(state.range(1));
    const std::string n = std::to_string(players);
    const std::string key = (target == 1 ? "hall/" : "echo/") + n;
    for (auto _ : state) {
        if (!RunPlayers(state, setup, target, players, key)) break;
        auto& rates = Rates();
        // Echo runs get no ratio. The checks with count() also keep operator[] from adding a zero
        // rate for a run that was filtered out.
        if (target != 1 || rates.count(key) == 0) continue;
        if (rates.count("echo/" + n) != 0) state.counters["x_echo"] = rates[key] / rates["echo/" + n];
        if (rates.count("raw") != 0) state.counters["x_raw"] = rates[key] / rates["raw"];
    }
}

void RunBaseline(benchmark::State& state, const std::function<bool()>& call,
                 const std::function<std::string()>& error) {
    for (auto _ : state) {
        std::vector<double> micros;
        // Room for 1048576 calls, about 524000 a second over the window, so that the vector need
        // not grow while calls are timed.
        micros.reserve(1 << 20);
        bool ok = true;
        const auto start = Clock::now();
        const auto end = start + kWindow;
        while (ok && Clock::now() < end) {
            const auto t0 = Clock::now();
            ok = call();
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        // Read after the loop, so a last call that runs past the window is covered by the time its
        // count is divided by.
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // This value counts only when the benchmark is registered with UseManualTime.
        state.SetIterationTime(seconds);
        if (!ok) {
            state.SkipWithError(error().c_str());
            break;
        }
        Report(state, "raw", micros, seconds);
    }
}

bool RunPlayers(benchmark::State& state, HallSetup& setup, int target, int players, const std::string& key) {
    std::vector<double> micros;
    // The two CPU readings enclose just the run. An echo run sets the same counter, which then
    // shows what the hall uses while the requests go elsewhere.
    const double cpu_before = CpuMicros(setup.hall_pid());
    const auto start = Clock::now();
    const bool ok = setup.players().Run(target, players, &micros);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double hall_cpu = CpuMicros(setup.hall_pid()) - cpu_before;
    state.SetIterationTime(seconds);
    if (!ok) {
        state.SkipWithError("a request got no answer");
        return false;
    }
    // Avoids dividing by zero. 400000 microseconds of CPU over 20000 answers gives 20 per request.
    if (!micros.empty())
        state.counters["hall_cpu_us_per_req"] = hall_cpu / static_cast<double>(micros.size());
    Report(state, key, micros, seconds);
    return true;
}

void PrintRatio(const std::string& what, const std::string& a, const std::string& b) {
    auto& rates = Rates();
    // A rate that is missing or zero prints nothing, so a filtered run still gives a valid list.
    // For 12000 against 48000 per second the ratio printed is 0.250.
    if (rates.count(a) != 0 && rates.count(b) != 0 && rates[b] > 0)
        std::printf("%-48s %8.3f  (%.0f / %.0f per s)\n", what.c_str(), rates[a] / rates[b], rates[a],
                    rates[b]);
}

void PrintRatios(const std::string& what, const std::string& baseline) {
    std::printf("\nratios (requests per second)\n");
    for (int players : kPlayerCounts) {
        const std::string n = std::to_string(players);
        PrintRatio(what + " at " + n + " players / " + baseline, "hall/" + n, "raw");
    }
    for (int players : kPlayerCounts) {
        const std::string n = std::to_string(players);
        PrintRatio(what + " at " + n + " players / echo at " + n, "hall/" + n, "echo/" + n);
    }
}

int BenchMain(int argc, char** argv, const std::string& what, const std::string& baseline) {
    // Done before the benchmarks run, as they are what opens the players' links.
    RaiseFileLimit();
    // Initialize takes its own flags out of argv; whatever is left over is reported and ends the
    // program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    // The rates exist only after the benchmarks have run.
    PrintRatios(what, baseline);
    benchmark::Shutdown();
    return 0;
}

}  // namespace hallbench
