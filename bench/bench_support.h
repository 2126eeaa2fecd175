#pragma once
// What the hall benchmarks share: the real hall program with its databases,
// Redis, the stand-in gateway (and logger), players logged in through the
// gateway that each send one request, wait for its answer and send the next,
// and the report of rates and latency percentiles.
//
// Needs the MariaDB of scripts/test-servers.sh (its KESTO_MYSQL_* variables)
// and redis-server on the PATH.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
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

namespace benchsupport {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The limit attributes of the DB element of the shipped configuration
// (Kesto/cfg.xml), name and value: the bounds a deployed hall runs under,
// and so the benchmarks' halls.
inline std::vector<std::pair<std::string, std::string>> ShippedDbLimits() {
    static const char* const kNames[] = {"connect_timeout_s",
                                         "read_timeout_s",
                                         "write_timeout_s",
                                         "ping_idle_ms",
                                         "lock_wait_timeout_s",
                                         "statement_timeout_ms",
                                         "standby_statement_timeout_ms"};
    const std::string here = __FILE__;
    const std::string path = here.substr(0, here.rfind("/bench/")) + "/Kesto/cfg.xml";
    TiXmlDocument doc(path.c_str());
    const TiXmlElement* db =
        doc.LoadFile() && doc.RootElement() != nullptr ? doc.RootElement()->FirstChildElement("DB") : nullptr;
    if (db == nullptr) throw std::runtime_error("no DB element in " + path);
    std::vector<std::pair<std::string, std::string>> limits;
    for (const char* name : kNames) {
        const char* value = db->Attribute(name);
        if (value != nullptr) limits.emplace_back(name, value);
    }
    return limits;
}

// The shipped limits as attributes of a DB element, and as one line for the
// benchmark's output.
inline std::string ShippedDbAttributes() {
    std::string text;
    for (const auto& [name, value] : ShippedDbLimits())
        text.append(" ").append(name).append("=\"").append(value).append("\"");
    return text;
}

inline std::string ShippedDbLine() {
    std::string line = "hall DB limits as shipped (Kesto/cfg.xml):";
    for (const auto& [name, value] : ShippedDbLimits())
        line.append(" ").append(name).append("=").append(value);
    return line;
}

// A connection's bounds as the shipped configuration sets the hall's.
inline void ApplyShippedDbLimits(brenlox2::DBConfig_type* config) {
    for (const auto& [name, value] : ShippedDbLimits()) {
        const int v = std::stoi(value);
        if (name == "connect_timeout_s") config->connect_timeout_s = static_cast<unsigned int>(v);
        if (name == "read_timeout_s") config->read_timeout_s = static_cast<unsigned int>(v);
        if (name == "write_timeout_s") config->write_timeout_s = static_cast<unsigned int>(v);
        if (name == "ping_idle_ms") config->ping_idle_ms = static_cast<unsigned int>(v);
        if (name == "lock_wait_timeout_s") config->lock_wait_timeout_s = v;
        if (name == "statement_timeout_ms") config->statement_timeout_ms = static_cast<unsigned int>(v);
    }
}

// A number from the environment, or fallback when it is not set.
inline int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

// The machine's load averages as one text.
inline std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double a = 0, b = 0, c = 0;
    in >> a >> b >> c;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", a, b, c);
    return text;
}

// The q-quantile of sorted latencies (0 when there are none).
inline double Quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))];
}

// The body of a frame of the hall's protocol (empty when unreadable).
inline std::string BodyOf(const brenlox2::NativeStream& frame) {
    brenlox2::Stream stream(frame.GetData(), frame.GetSize());
    common::head head;
    std::string body;
    if (!HallMessage::Read(stream, &head, &body)) return std::string();
    return body;
}

// Whether a field of an answer is its error code.
inline bool IsErrorField(const google::protobuf::FieldDescriptor* f) {
    return !f->is_repeated() && f->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_INT32 &&
           (f->name() == "err" || f->name() == "error" || f->name() == "error_code");
}

// An answer in short: its error code and how many items each list holds, so
// that a table never shows the speed of a refusal.
inline std::string Describe(google::protobuf::Message* answer, const std::string& body) {
    if (answer == nullptr || !answer->ParsePartialFromString(body)) return "?";
    std::string text;
    const google::protobuf::Descriptor* d = answer->GetDescriptor();
    const google::protobuf::Reflection* r = answer->GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
        const google::protobuf::FieldDescriptor* f = d->field(i);
        if (f->is_repeated() && f->type() == google::protobuf::FieldDescriptor::TYPE_MESSAGE)
            text += (text.empty() ? "" : ", ") + std::to_string(r->FieldSize(*answer, f)) + " " + f->name();
        else if (IsErrorField(f) && r->HasField(*answer, f))
            text += (text.empty() ? "err " : ", err ") + std::to_string(r->GetInt32(*answer, f));
    }
    return text;
}

// The error code of an answer of that type (0 when it has none; -1 when the
// body does not parse).
inline int AnswerError(const google::protobuf::Message& type, const std::string& body) {
    std::unique_ptr<google::protobuf::Message> answer(type.New());
    if (!answer->ParsePartialFromString(body)) return -1;
    const google::protobuf::Descriptor* d = answer->GetDescriptor();
    for (int i = 0; i < d->field_count(); ++i) {
        const google::protobuf::FieldDescriptor* f = d->field(i);
        if (IsErrorField(f)) return answer->GetReflection()->GetInt32(*answer, f);
    }
    return 0;
}

inline std::string Env(const char* name) {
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
inline pid_t Spawn(std::vector<std::string> argv, const std::string& name, const std::string& cwd,
                   const std::string& out) {
    const std::string path = argv[0];
    argv[0] = name;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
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

inline void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

inline std::string BuildDir() {
    char exe[4096] = {0};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    std::string path(exe, n > 0 ? static_cast<size_t>(n) : 0);
    path = path.substr(0, path.rfind('/'));  // <build>/bench
    return path.substr(0, path.rfind('/'));
}

// The soft descriptor limit raised to wanted (the hard limit caps it); the
// hall inherits it.
inline void RaiseFileLimit(rlim_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
    limit.rlim_cur = std::min(limit.rlim_max, wanted);
    setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < wanted)
        std::fprintf(stderr, "descriptor limit %lu: the largest player counts may fail\n",
                     static_cast<unsigned long>(limit.rlim_cur));
}

inline std::string Frame(int cmd, const common::head& head, const std::string& body) {
    brenlox2::Stream frame;
    if (!HallMessage::Build(frame, cmd, head, body)) throw std::runtime_error("frame too large");
    return std::string(frame.GetNativeStream()->GetData(), frame.GetNativeStream()->GetSize());
}

// A frame from a player to the servers of one type.
inline std::string PlayerFrame(int32_t mid, int dst_type, int cmd, const google::protobuf::Message& msg) {
    common::head head;
    head.mutable_src()->set_type(common::emEpType_Client);
    head.mutable_src()->set_id(mid);
    head.mutable_dst()->set_type(dst_type);
    std::string body;
    msg.SerializeToString(&body);
    return Frame(cmd, head, body);
}

// CPU time the process has used, in microseconds (0 when unknown): the
// hall's cost of a request, much steadier than its rate on a busy machine.
inline double CpuMicros(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    double nanos = 0;
    in >> nanos;
    return nanos / 1000.0;
}

// The rates of this run by key, for the ratios printed at its end.
inline std::map<std::string, double>& Rates() {
    static std::map<std::string, double> rates;
    return rates;
}

// Rate and percentiles of the latencies as counters; the rate is kept in
// Rates() under key.
inline void Report(benchmark::State& state, const std::string& key, std::vector<double>& micros,
                   double seconds) {
    std::map<std::string, double>& rates = Rates();
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, static_cast<size_t>(q * micros.size()))];
    };
    const double rate = static_cast<double>(micros.size()) / seconds;
    rates[key] = rate;
    state.counters["requests_per_s"] = rate;
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["p999_us"] = at(0.999);
}

// A baseline: call made one after another for the window, its rate and
// percentiles under the key "raw". call gives false on a failure, which ends
// the run with the text error gives.
inline void RunBaseline(benchmark::State& state, milliseconds window, const std::function<bool()>& call,
                        const std::function<std::string()>& error) {
    for (auto _ : state) {
        std::vector<double> micros;
        micros.reserve(1 << 20);
        bool ok = true;
        const auto start = Clock::now();
        const auto end = start + window;
        while (ok && Clock::now() < end) {
            const auto t0 = Clock::now();
            ok = call();
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (!ok) {
            state.SkipWithError(error().c_str());
            break;
        }
        Report(state, "raw", micros, seconds);
    }
}

// One line "what  ratio  (a / b per s)" when both rates are known.
inline void PrintRatio(const std::string& what, const std::string& a, const std::string& b) {
    std::map<std::string, double>& rates = Rates();
    if (rates.count(a) != 0 && rates.count(b) != 0 && rates[b] > 0)
        std::printf("%-48s %8.3f  (%.0f / %.0f per s)\n", what.c_str(), rates[a] / rates[b], rates[a],
                    rates[b]);
}

// One kind of request a player sends: its whole frame and the command that
// answers it. When that command also comes as a push (a chat post's), accept
// tells the answer from the pushes; an empty frame is a kind left out. A
// write whose value must change each time (or MySQL finds nothing to write)
// has next_frame, which gives the frame of each send in place of frame (set
// too, so that the kind is not taken for one left out).
struct Request {
    typedef std::function<bool(const brenlox2::NativeStream&)> Accept;
    Request() = default;
    Request(std::string f, int reply, Accept a = nullptr)
        : frame(std::move(f)), reply_cmd(reply), accept(std::move(a)) {}

    std::string frame;
    int reply_cmd = 0;
    Accept accept;
    std::function<std::string()> next_frame;
};

// Run's kind that makes each player send his kinds in turn.
const int kEveryKind = -1;

// Players on a few I/O threads, each player one link to the gateway's client
// port: many more players than threads, so the players' side never becomes
// what is measured.
class Players {
public:
    // The requests of the player with this id, by kind.
    typedef std::function<std::vector<Request>(int32_t mid)> RequestMaker;

    Players(int max_players, int threads, milliseconds window, RequestMaker make)
        : max_players_(max_players), window_(window), make_(std::move(make)) {
        for (int i = 0; i < threads; ++i) lanes_.emplace_back(new Lane(max_players));
        for (auto& lane : lanes_) {
            Lane* l = lane.get();
            l->thread = std::thread([l]() { l->io.run(); });
        }
    }

    ~Players() {
        for (auto& lane : lanes_) {
            OnLane(*lane, [&lane]() {
                for (Player& p : lane->players) {
                    if (p.timer) p.timer->cancel();
                    p.link->DisconnectRecvObserver();
                    p.link->Close(true);
                }
            });
            lane->work.reset();
            lane->thread.join();
        }
    }

    // Connects and logs in players first_mid, first_mid + 1, ... up to count.
    void Connect(uint16_t port, int32_t first_mid, int count) {
        std::vector<int32_t> mids;
        mids.reserve(count);
        for (int i = 0; i < count; ++i) mids.push_back(first_mid + i);
        Connect(port, mids);
    }

    // Connects and logs in these players, in this order.
    void Connect(uint16_t port, const std::vector<int32_t>& mids) {
        const int count = static_cast<int>(mids.size());
        if (count > max_players_) throw std::runtime_error("more players than room for them");
        for (int i = 0; i < count; ++i) {
            Lane& lane = *lanes_[static_cast<size_t>(i) % lanes_.size()];
            const int32_t mid = mids[static_cast<size_t>(i)];
            OnLane(lane, [this, &lane, i, port, mid]() { AddPlayer(lane, i, mid, port); });
        }
        WaitOrThrow([this, count]() { return logged_in_ >= count || failed_; }, milliseconds(30000),
                    "players did not log in");
        if (failed_) throw std::runtime_error("a player link failed while logging in");
    }

    // From now on each player sends at his own pace, as a client with a
    // person behind it does: a request falls due a time drawn evenly from
    // [min_gap, max_gap] after the one before fell due, the first within
    // max_gap of the start, and goes when due or, if the answer before it
    // comes later, at that answer (one in flight at most). Zero gaps: each
    // answer is followed at once by the next request (a closed loop).
    void SetPace(milliseconds min_gap, milliseconds max_gap) {
        min_gap_ = min_gap;
        max_gap_ = std::max(min_gap, max_gap);
    }
    // Of the last Run: requests that fell due within the window (what the
    // players offered), and how many of them went late, held back by the
    // answer before them.
    int64_t Offered() const { return offered_; }
    int64_t SentLate() const { return late_; }

    // Whether a player link has closed since the players connected.
    bool LinkFailed() const { return failed_; }
    // Players whose last request of the last Run got no answer.
    int Unanswered() const { return running_; }

    // The measuring time of the runs from now on.
    void SetWindow(milliseconds window) { window_ = window; }

    // Players [0, count) send requests of that kind (or of kEveryKind, each
    // of his kinds in turn) for the window; every latency in microseconds.
    // False when an answer did not come.
    bool Run(int kind, int count, std::vector<double>* micros) {
        return RunAll(kind, {}, count, micros, nullptr);
    }

    // Players [0, count) send the kinds of cycle in its order, over and over,
    // for the window, player i from the (i % size)-th on; every latency in
    // microseconds, and in kinds (unless null) the kind of each, in the same
    // order. False when an answer did not come.
    bool RunCycle(const std::vector<int>& cycle, int count, std::vector<double>* micros,
                  std::vector<int>* kinds) {
        if (cycle.empty()) throw std::runtime_error("a cycle of no kinds");
        return RunAll(kEveryKind, cycle, count, micros, kinds);
    }

private:
    bool RunAll(int kind, const std::vector<int>& cycle, int count, std::vector<double>* micros,
                std::vector<int>* kinds) {
        running_ = count;
        offered_ = 0;
        late_ = 0;
        // Read on the lanes only after the posts below.
        cycle_ = cycle;
        const auto start = Clock::now();
        const auto end = start + window_;
        for (auto& lane : lanes_) {
            Lane* l = lane.get();
            l->micros.clear();
            l->kinds.clear();
            boost::asio::post(l->io, [this, l, kind, count, start, end]() {
                for (Player& p : l->players) {
                    if (p.index >= count) continue;
                    p.every_kind = kind == kEveryKind && cycle_.empty();
                    if (!cycle_.empty()) {
                        // SendNext steps on before it sends.
                        p.step = (static_cast<size_t>(p.index) + cycle_.size() - 1) % cycle_.size();
                        p.kind = cycle_[p.step];
                    } else {
                        p.kind = p.every_kind ? p.index % static_cast<int>(p.requests.size()) : kind;
                    }
                    p.end = end;
                    p.active = true;
                    if (!Paced()) {
                        ++offered_;
                        SendNext(p);
                        continue;
                    }
                    // Spread over the first gap, as players who came at
                    // different times are.
                    p.due = start + std::chrono::duration_cast<Clock::duration>(
                                        max_gap_ * std::uniform_real_distribution<double>(0, 1)(l->random));
                    ++offered_;
                    SendWhenDue(*l, p);
                }
            });
        }
        const auto deadline = end + milliseconds(10000);
        while (running_ > 0 && !failed_ && Clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(5));
        const bool ok = running_ == 0 && !failed_;
        for (auto& lane : lanes_) {
            OnLane(*lane, [&lane, micros, kinds]() {
                for (Player& p : lane->players) p.active = false;
                micros->insert(micros->end(), lane->micros.begin(), lane->micros.end());
                if (kinds != nullptr) kinds->insert(kinds->end(), lane->kinds.begin(), lane->kinds.end());
            });
        }
        return ok;
    }

    struct Player {
        int index = 0;
        std::shared_ptr<brenlox2::TcpHandler> link;
        std::vector<Request> requests;  // by kind
        bool active = false;
        bool every_kind = false;
        int kind = 0;
        size_t step = 0;    // in a cycle: where kind is in it
        std::string frame;  // the last made by a next_frame, until sent
        Clock::time_point sent;
        Clock::time_point end;
        Clock::time_point due;  // paced: when the next request falls due
        std::unique_ptr<boost::asio::steady_timer> timer;
    };
    struct Lane {
        boost::asio::io_context io;
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
        std::thread thread;
        std::vector<Player> players;  // reserved: never moves once links refer to it
        std::vector<double> micros;
        std::vector<int> kinds;         // of each of micros
        std::mt19937 random{20261217};  // the same paces in every run
        explicit Lane(int max_players) { players.reserve(static_cast<size_t>(max_players)); }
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

    void AddPlayer(Lane& lane, int index, int32_t mid, uint16_t port) {
        lane.players.emplace_back();
        Player& p = lane.players.back();
        p.index = index;
        p.requests = make_(mid);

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
                OnFrame(lane, p, *frame);
                return 0;
            });
        p.link->Connect("127.0.0.1", port);
    }

    void OnFrame(Lane& lane, Player& p, const brenlox2::NativeStream& frame) {
        const int cmd = static_cast<uint16_t>(brenlox2::BasicStream::GetCmd(frame.GetData()));
        if (cmd == proto::RspLogin) {
            ++logged_in_;
            return;
        }
        // Other frames (notices and pushes) are not answers.
        if (!p.active) return;
        const Request& request = p.requests[static_cast<size_t>(p.kind)];
        if (cmd != request.reply_cmd || (request.accept && !request.accept(frame))) return;
        const auto now = Clock::now();
        lane.micros.push_back(std::chrono::duration<double, std::micro>(now - p.sent).count());
        lane.kinds.push_back(p.kind);
        if (Paced()) {
            p.due += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(
                std::uniform_real_distribution<double>(static_cast<double>(min_gap_.count()),
                                                       static_cast<double>(max_gap_.count()))(lane.random)));
            if (p.due < p.end) {
                ++offered_;
                SendWhenDue(lane, p);
                return;
            }
        } else if (now < p.end) {
            ++offered_;
            SendNext(p);
            return;
        }
        p.active = false;
        --running_;
    }

    bool Paced() const { return max_gap_.count() > 0; }

    // Sends the player's next request at its due time (at once when that
    // has passed: late).
    void SendWhenDue(Lane& lane, Player& p) {
        if (Clock::now() >= p.due) {
            if (Clock::now() - p.due > milliseconds(1)) ++late_;
            SendNext(p);
            return;
        }
        if (!p.timer) p.timer = std::make_unique<boost::asio::steady_timer>(lane.io);
        p.timer->expires_at(p.due);
        p.timer->async_wait([this, &p](const boost::system::error_code& e) {
            if (!e && p.active) SendNext(p);
        });
    }

    void SendNext(Player& p) {
        if (!cycle_.empty()) {
            p.step = (p.step + 1) % cycle_.size();
            p.kind = cycle_[p.step];
        } else if (p.every_kind) {
            // The next kind that is not left out.
            const size_t n = p.requests.size();
            for (size_t i = 0; i < n; ++i) {
                p.kind = static_cast<int>((static_cast<size_t>(p.kind) + 1) % n);
                if (!p.requests[static_cast<size_t>(p.kind)].frame.empty()) break;
            }
        }
        const Request& request = p.requests[static_cast<size_t>(p.kind)];
        const std::string* frame = &request.frame;
        if (request.next_frame) {
            p.frame = request.next_frame();
            frame = &p.frame;
        }
        p.sent = Clock::now();
        if (p.link->Send(frame->data(), frame->size()) != 0) failed_ = true;
    }

    const int max_players_;
    milliseconds window_;
    milliseconds min_gap_{0};
    milliseconds max_gap_{0};
    RequestMaker make_;
    std::vector<int> cycle_;  // of the run: the kinds in order (empty: as its kind says)
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::atomic<int> logged_in_{0};
    std::atomic<int> running_{0};
    std::atomic<int64_t> offered_{0};
    std::atomic<int64_t> late_{0};
    std::atomic<bool> failed_{false};
};

// Benchmarks of one request to the hall beside the gateway's echo: each
// player has two requests, the echo (kind 0) and the hall's (kind 1), and
// runs at each of kPlayerCounts, the echo first.
const int kPlayerCounts[] = {1, 8, 32, 64, 512};

inline void PlayerArgs(benchmark::internal::Benchmark* b) {
    for (int players : kPlayerCounts) {
        b->Args({0, players});
        b->Args({1, players});
    }
    b->ArgNames({"hall", "players"});
}

// One run with PlayerArgs' arguments, under the key "echo/<n>" or
// "hall/<n>"; a hall run also gives the hall's CPU time per request and its
// rate beside the echo's and the baseline's ("raw").
inline void RunRequests(benchmark::State& state, Players& players, pid_t hall) {
    const int kind = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const std::string n = std::to_string(count);
    const std::string key = (kind == 1 ? "hall/" : "echo/") + n;
    for (auto _ : state) {
        std::vector<double> micros;
        const double cpu_before = CpuMicros(hall);
        const auto start = Clock::now();
        const bool ok = players.Run(kind, count, &micros);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double hall_cpu = CpuMicros(hall) - cpu_before;
        state.SetIterationTime(seconds);
        if (!ok) {
            state.SkipWithError("a request got no answer");
            break;
        }
        if (kind == 1 && !micros.empty())
            state.counters["hall_cpu_us_per_req"] = hall_cpu / static_cast<double>(micros.size());
        Report(state, key, micros, seconds);
        std::map<std::string, double>& rates = Rates();
        if (kind != 1 || rates.count(key) == 0) continue;
        if (rates.count("echo/" + n) != 0) state.counters["x_echo"] = rates[key] / rates["echo/" + n];
        if (rates.count("raw") != 0) state.counters["x_raw"] = rates[key] / rates["raw"];
    }
}

// The ratios of the hall's runs of a request (named by what) to the
// baseline and to the echo, at each player count.
inline void PrintRatios(const std::string& what, const std::string& baseline) {
    std::printf("\nratios (requests per second)\n");
    for (int players : kPlayerCounts) {
        const std::string n = std::to_string(players);
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation): one printed line per size
        PrintRatio(what + " at " + n + " players / " + baseline, "hall/" + n, "raw");
    }
    for (int players : kPlayerCounts) {
        const std::string n = std::to_string(players);
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation): one printed line per size
        PrintRatio(what + " at " + n + " players / echo at " + n, "hall/" + n, "echo/" + n);
    }
}

// The program of such a benchmark: runs the benchmarks named on the command
// line, then prints the ratios.
inline int RequestBenchMain(int argc, char** argv, rlim_t wanted_files, const std::string& what,
                            const std::string& baseline) {
    RaiseFileLimit(wanted_files);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintRatios(what, baseline);
    benchmark::Shutdown();
    return 0;
}

// The hall program on databases of its own, with Redis and the stand-in
// gateway in this process's care; optionally the stand-in logger, whose
// default database is the log database.
class HallStand {
public:
    struct Options {
        bool with_log_db = false;  // a log database of its own (else the game database serves)
        // A play-log database of its own, the log database of play types 23
        // and 26 (else the game database serves, for play type 23).
        bool with_play_log_db = false;
        // The item elements of vip_cfg (none by default).
        std::string vip_items;
        bool with_logger = false;
        // Statements run on the game database after its schema is loaded.
        std::string game_rows;
        // More of them, one at a time, with the time-outs below.
        std::vector<std::string> game_statements;
        // Seconds the stand's own statements may take (0: the usual bound).
        unsigned int admin_timeout_s = 0;
        // Attributes of the hall's DB element in place of the shipped limits
        // (ShippedDbLimits), as text, and why: printed when the hall starts.
        std::string db_attributes;
        std::string db_attributes_why;
        // The whole club_cfg element (empty: one without settings).
        std::string club_cfg;
        // The stand-in gateway's threads for the players' sockets (0: none).
        int gateway_player_threads = 0;
        // A second gateway (id 2, no player threads), as a service spreads
        // its players over gateways; the hall registers at both.
        bool second_gateway = false;
        // A player whose frames the gateways time (0: none).
        int32_t timed_player = 0;
        // What the gateways hold unsent for a link before they close it (0:
        // their default, 4 MB).
        std::size_t gateway_send_queue_limit = 0;
        // The hall program to run (empty: KESTO_BENCH_HALL_PROGRAM, or this
        // build's), for comparing halls of other trees; the stand-ins and the
        // logger stay this build's.
        std::string hall_program;
        // Whether the stand prints the hall's DB settings as it starts it: a
        // benchmark that starts one hall after another prints them once.
        bool print_db_settings = true;
        // Attributes of a links element (empty: none, the hall's own
        // defaults, which are the shipped ones), as text: for comparing
        // settings, named in the benchmark's output.
        std::string links_attributes;
    };

    explicit HallStand(const Options& options) {
        char tmpl[] = "/tmp/kesto-bench.XXXXXX";
        if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
        dir_ = tmpl;
        db_config_.host = Env("KESTO_MYSQL_HOST");
        db_config_.port = Env("KESTO_MYSQL_PORT");
        db_config_.user = Env("KESTO_MYSQL_USER");
        db_config_.passwd = Env("KESTO_MYSQL_PASSWORD");
        if (options.admin_timeout_s > 0)
            db_config_.read_timeout_s = db_config_.write_timeout_s = options.admin_timeout_s;
        if (!admin_.Connect(db_config_)) throw std::runtime_error("MariaDB: " + admin_.GetLastError());
        game_db_ = LoadDatabase("bench_game_", "01_game.sql");
        log_db_ = options.with_log_db ? LoadDatabase("bench_log_", "02_log.sql") : game_db_;
        play_log_db_ = options.with_play_log_db ? LoadDatabase("bench_plog_", "03_play_log.sql") : game_db_;
        if (!options.game_rows.empty() &&
            admin_.PExecute_("USE `" + game_db_ + "`; " + options.game_rows) < 0)
            throw std::runtime_error("MariaDB: " + admin_.GetLastError());
        for (const std::string& sql : options.game_statements) {
            if (admin_.PExecute_("USE `" + game_db_ + "`; " + sql) < 0)
                throw std::runtime_error("MariaDB: " + admin_.GetLastError());
        }

        redis_port_ = standin::FreeLocalPort();
        if (redis_port_ < 0) throw std::runtime_error("no free port for Redis");
        redis_ = Spawn({"redis-server", "--port", std::to_string(redis_port_), "--bind", "127.0.0.1",
                        "--save", "", "--appendonly", "no"},
                       "redis-server", dir_, dir_ + "/redis.log");
        WaitOrThrow([this]() { return standin::CanConnectLocal(redis_port_); }, milliseconds(10000),
                    "Redis did not start");

        standin::GatewayOptions gateway_options;
        gateway_options.redis.host_ = "127.0.0.1";
        gateway_options.redis.port_ = redis_port_;
        gateway_options.player_threads = options.gateway_player_threads;
        gateway_options.timed_player = options.timed_player;
        if (options.gateway_send_queue_limit > 0)
            gateway_options.send_queue_limit = options.gateway_send_queue_limit;
        gateway_ = std::make_unique<standin::StandinGateway>(gateway_options);
        std::string why;
        if (!gateway_->Start(&why)) throw std::runtime_error(why);
        if (options.second_gateway) {
            gateway_options.id = 2;
            gateway_options.player_threads = 0;
            second_gateway_ = std::make_unique<standin::StandinGateway>(gateway_options);
            if (!second_gateway_->Start(&why)) throw std::runtime_error(why);
        }

        if (options.with_logger) {
            std::ofstream(dir_ + "/db.pass") << db_config_.passwd;
            logger_ = Spawn({BuildDir() + "/tools/logger/kesto-logger", "--redis_host=127.0.0.1",
                             "--redis_port=" + std::to_string(redis_port_), "--db_host=" + db_config_.host,
                             "--db_port=" + db_config_.port, "--db_user=" + db_config_.user,
                             "--db_password_file=" + dir_ + "/db.pass", "--db_name=" + log_db_},
                            "kesto-logger", dir_, dir_ + "/logger.log");
        }
        WriteConfig(options);
        if (!options.db_attributes.empty() && options.db_attributes_why.empty())
            throw std::runtime_error("DB settings changed without a reason");
        if (options.print_db_settings && options.db_attributes.empty()) {
            std::printf("%s\n", ShippedDbLine().c_str());
        } else if (options.print_db_settings) {
            std::printf("hall DB settings not as shipped:%s (%s)\n", options.db_attributes.c_str(),
                        options.db_attributes_why.c_str());
        }
        std::fflush(stdout);
        // KESTO_BENCH_HALL_PROGRAM runs another tree's hall under any benchmark.
        const char* other = std::getenv("KESTO_BENCH_HALL_PROGRAM");
        const std::string program = !options.hall_program.empty()        ? options.hall_program
                                    : other != nullptr && *other != '\0' ? std::string(other)
                                                                         : BuildDir() + "/Kesto/Kesto";
        if (access(program.c_str(), X_OK) != 0) throw std::runtime_error("no hall program " + program);
        hall_ = Spawn({program}, "Kesto", dir_, dir_ + "/Kesto.out");
    }

    ~HallStand() {
        Stop(hall_);
        Stop(logger_);
        second_gateway_.reset();
        gateway_.reset();
        Stop(redis_);
        for (const std::string& db : {game_db_, log_db_, play_log_db_})
            admin_.PExecute_("DROP DATABASE IF EXISTS `" + db + "`");
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)std::system(cmd.c_str());
    }

    // Waits until a server of each type has registered at each gateway.
    void WaitRegistered(const std::vector<int>& types, milliseconds limit = milliseconds(15000)) {
        auto at = [](standin::StandinGateway& g, int type) {
            for (const auto& s : g.Servers())
                if (s.type == type) return true;
            return false;
        };
        auto registered = [&](int type) {
            return at(*gateway_, type) && (!second_gateway_ || at(*second_gateway_, type));
        };
        WaitOrThrow(
            [&]() {
                for (int type : types)
                    if (!registered(type)) return false;
                return true;
            },
            limit, "a server did not register; see " + dir_);
    }

    // The gateway answers a login at once; waits until the hall has done its
    // own work for count logins (the line state, last), so that none of it
    // falls into what is measured.
    void WaitOnline(int count) {
        const std::string sql = "SELECT COUNT(*) FROM `" + game_db_ + "`.`user` WHERE `linestate` = 1";
        WaitOrThrow(
            [&]() {
                std::unique_ptr<brenlox2::IQueryResult> r(admin_.PQuery(sql));
                return r && r->RowCount() > 0 && r->GetItemLong(0, 0u) >= count;
            },
            milliseconds(120000), "the hall did not take every login; see " + dir_);
    }

    // Stops the hall as an operator does, with SIGTERM, and waits up to limit
    // for its end (then kills it): true when it exited by itself, with 0.
    // Its folder and logs stay until the stand goes.
    bool StopHall(milliseconds limit = milliseconds(15000)) {
        if (hall_ <= 0) return false;
        kill(hall_, SIGTERM);
        const auto deadline = Clock::now() + limit;
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid(hall_, &status, WNOHANG)) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(10));
        if (ended == 0) Stop(hall_);
        hall_ = -1;
        return ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The hall's glog INFO log: the file Kesto.INFO in its folder points to
    // (empty when there is none).
    std::string HallLog() const {
        std::ifstream in(dir_ + "/Kesto.INFO");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    standin::StandinGateway& gateway() { return *gateway_; }
    // The second gateway, or the first when the stand has one only.
    standin::StandinGateway& second_gateway() { return second_gateway_ ? *second_gateway_ : *gateway_; }
    pid_t hall_pid() const { return hall_; }
    // The folder of the hall's configuration and output.
    const std::string& dir() const { return dir_; }
    const brenlox2::DBConfig_type& db_config() const { return db_config_; }
    const std::string& game_db() const { return game_db_; }
    const std::string& log_db() const { return log_db_; }
    const std::string& play_log_db() const { return play_log_db_; }
    brenlox2::Database& admin() { return admin_; }

private:
    // A database of its own loaded with one file of db/.
    std::string LoadDatabase(const std::string& prefix, const std::string& file) {
        std::string name = prefix + std::to_string(getpid());
        admin_.PExecute_("DROP DATABASE IF EXISTS `" + name + "`");
        if (admin_.PExecute_("CREATE DATABASE `" + name + "`") < 0)
            throw std::runtime_error("MariaDB: " + admin_.GetLastError());
        std::string here = __FILE__;
        const std::string schema = here.substr(0, here.rfind("/bench/")) + "/db/" + file;
        const std::string cmd = "MYSQL_PWD='" + db_config_.passwd + "' mariadb --no-defaults -h" +
                                db_config_.host + " -P" + db_config_.port + " -u" + db_config_.user + " '" +
                                name + "' < '" + schema + "'";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("loading " + schema);
        return name;
    }

    void WriteConfig(const Options& options) {
        std::ofstream cfg(dir_ + "/cfg.xml");
        cfg << "<?xml version=\"1.0\"?>\n<config>\n  <cfg path=\"global_cfg.xml\"/>\n"
            << "  <APP SID=\"3001\" PID=\"Kesto.pid\"/>\n"
            << "  <DB host=\"" << db_config_.host << "\" port=\"" << db_config_.port << "\" user=\""
            << db_config_.user << "\" passwd=\"" << db_config_.passwd << "\" game_db=\"" << game_db_
            << "\" log_db=\"" << log_db_ << "\" play_log_db=\"" << play_log_db_ << "\" office_db=\""
            << game_db_ << "\""
            << (options.db_attributes.empty() ? ShippedDbAttributes() : " " + options.db_attributes) << "/>\n"
            << "  <redis host=\"127.0.0.1\" port=\"" << redis_port_ << "\"/>\n"
            << (options.links_attributes.empty() ? "" : "  <links " + options.links_attributes + "/>\n")
            << "  <web api_key=\"BenchOnlyKey0000\"/>\n"
            << "  " << (options.club_cfg.empty() ? "<club_cfg/>" : options.club_cfg) << "\n  <vip_cfg>"
            << options.vip_items << "</vip_cfg>\n"
            << "  <play_types><play type=\"23\" play_log_db=\"" << play_log_db_ << "\"/>";
        if (options.with_play_log_db) cfg << "<play type=\"26\" play_log_db=\"" << play_log_db_ << "\"/>";
        cfg << "</play_types>\n</config>\n";
        std::ofstream(dir_ + "/global_cfg.xml") << "<?xml version=\"1.0\"?>\n<config/>\n";
    }

    std::string dir_;
    brenlox2::Database admin_;
    brenlox2::DBConfig_type db_config_;
    std::string game_db_;
    std::string log_db_;
    std::string play_log_db_;
    int redis_port_ = 0;
    pid_t redis_ = -1;
    pid_t logger_ = -1;
    pid_t hall_ = -1;
    std::unique_ptr<standin::StandinGateway> gateway_;
    std::unique_ptr<standin::StandinGateway> second_gateway_;
};

// A stand with the gateway's echo game server beside the hall and players
// logged in, each with the requests make gives him; fill runs on the stand
// before the players come.
class RequestStand {
public:
    RequestStand(const HallStand::Options& options, int players, int32_t first_mid, int threads,
                 milliseconds window, Players::RequestMaker make,
                 const std::function<void(HallStand&)>& fill = nullptr)
        : stand_(options) {
        if (fill) fill(stand_);
        echo_ = std::make_unique<standin::EchoGameServer>(stand_.gateway().server_port());
        stand_.WaitRegistered({common::emEpType_Hall, common::emEpType_GameServer});
        players_ = std::make_unique<Players>(players, threads, window, std::move(make));
        players_->Connect(stand_.gateway().client_port(), first_mid, players);
        stand_.WaitOnline(players);
    }

    ~RequestStand() {
        players_.reset();
        echo_.reset();
    }

    Players& players() { return *players_; }
    HallStand& stand() { return stand_; }

private:
    HallStand stand_;
    std::unique_ptr<standin::EchoGameServer> echo_;
    std::unique_ptr<Players> players_;
};

}  // namespace benchsupport
