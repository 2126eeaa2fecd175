#pragma once
// Pieces of the gateway tests: a Redis server of the test's own (the gateway
// list must not be shared with tests running in parallel), the hall's side of
// the links and other servers built on the connector, all on I/O threads of
// their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GwConnector.h"
#include "HallMessage.h"
#include "RedisClient.h"
#include "RedisWrapper.h"
#include "brenlox2/stream.h"
#include "io_runner.h"
#include "proto_text.h"
#include "standin_gateway.h"
#include "test_env.h"

namespace gwtest {

using std::chrono::milliseconds;

inline int64_t MsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

// Polls the condition until it holds or the time is up.
inline bool Eventually(const std::function<bool()>& done, milliseconds timeout = milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

using standin::Hex;

// Runs a program as a child that dies with the test (also when the test
// aborts), its standard output on out_fd when that is not -1. The pid, or -1.
inline pid_t Spawn(const std::vector<std::string>& args, int out_fd = -1, int close_fd = -1) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    argv.reserve(copy.size() + 1);
    for (auto& a : copy) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // Only calls that are safe between fork and exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    if (out_fd >= 0) ::dup2(out_fd, 1);
    if (out_fd >= 0) ::close(out_fd);
    if (close_fd >= 0) ::close(close_fd);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// A redis-server on a free port, kept in a folder of its own; it can be
// stopped, started again on the same port (keeping its data when persistent)
// and paused.
class PrivateRedis {
public:
    explicit PrivateRedis(const std::string& password = "", bool persistent = false)
        : port_(testenv::FreePort()), password_(password), persistent_(persistent) {
        dir_ = "/tmp/" + testenv::UniqueName("gwredis");
        ::mkdir(dir_.c_str(), 0700);
        // A neighbour can take the port found free before our server binds it.
        for (int attempt = 1; !Start(); ++attempt) {
            Stop();
            if (attempt >= 3)
                throw std::runtime_error("redis-server did not come up on port " + std::to_string(port_));
            port_ = testenv::FreePort();
        }
    }
    ~PrivateRedis() {
        Stop();
        std::string cmd = "rm -rf '" + dir_ + "'";
        int rc = std::system(cmd.c_str());
        (void)rc;
    }
    PrivateRedis(const PrivateRedis&) = delete;
    PrivateRedis& operator=(const PrivateRedis&) = delete;

    int port() const { return port_; }
    redis_cfg Cfg(int32_t timeout_ms = 1000) const {
        redis_cfg cfg;
        cfg.host_ = "127.0.0.1";
        cfg.port_ = port_;
        cfg.password_ = password_;
        cfg.timeout_ms_ = timeout_ms;
        cfg.reconnect_interval_ms_ = 100;
        return cfg;
    }

    bool Start() {
        if (pid_ > 0) return true;
        std::vector<std::string> args = {"redis-server",
                                         "--port",
                                         std::to_string(port_),
                                         "--bind",
                                         "127.0.0.1",
                                         "--save",
                                         "",
                                         "--appendonly",
                                         persistent_ ? "yes" : "no",
                                         "--appendfsync",
                                         "always",
                                         "--dir",
                                         dir_,
                                         "--logfile",
                                         dir_ + "/redis.log"};
        if (!password_.empty()) {
            args.emplace_back("--requirepass");
            args.push_back(password_);
        }
        pid_ = Spawn(args);
        if (pid_ <= 0) {
            pid_ = -1;
            return false;
        }
        // Only our own server counts: another may answer on the port, and
        // ours then exits.
        bool up = false;
        Eventually(
            [this, &up]() {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    return true;
                }
                up = testenv::RedisProcessId(port_, password_) == pid_;
                return up;
            },
            milliseconds(10000));
        return up;
    }
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    void Pause() { testenv::Signal(pid_, SIGSTOP); }
    void Resume() { ::kill(pid_, SIGCONT); }

    // One command on a connection of its own; its reply.
    RedisReply Command(const std::vector<std::string>& args) {
        if (!client_.IsConnected()) client_.Connect(Cfg(), false);
        RedisReply reply;
        std::string why;
        EXPECT_EQ(kRedisOk, client_.Command(args, reply, &why)) << why;
        return reply;
    }

private:
    int port_;
    std::string password_;
    bool persistent_;
    std::string dir_;
    pid_t pid_ = -1;
    RedisClient client_;
};

// One frame received by a server built on the connector.
struct Frame {
    int cmd = 0;
    common::head head;
    std::string body;
    std::string bytes;
};

// Items handed over from an I/O thread, waited for with a bound.
class FrameInbox {
public:
    void Push(Frame frame) {
        std::lock_guard<std::mutex> lock(mu_);
        frames_.push_back(std::move(frame));
        cv_.notify_all();
    }
    // Waits for a frame with the command; it and the frames before it are taken.
    bool WaitFor(int cmd, Frame* frame, milliseconds timeout = milliseconds(5000)) {
        std::unique_lock<std::mutex> lock(mu_);
        bool found = cv_.wait_for(lock, timeout, [&]() {
            for (const Frame& f : frames_) {
                if (f.cmd == cmd) return true;
            }
            return false;
        });
        if (!found) return false;
        while (frames_.front().cmd != cmd) frames_.pop_front();
        if (frame != nullptr) *frame = frames_.front();
        frames_.pop_front();
        return true;
    }
    std::vector<Frame> All() {
        std::lock_guard<std::mutex> lock(mu_);
        return std::vector<Frame>(frames_.begin(), frames_.end());
    }
    int Count(int cmd) {
        std::lock_guard<std::mutex> lock(mu_);
        int n = 0;
        for (const Frame& f : frames_) n += f.cmd == cmd ? 1 : 0;
        return n;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mu_);
        frames_.clear();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Frame> frames_;
};

// A server of the service on the connector: the hall (the process's
// connector, as Tracer uses it) or another one with a connector of its own.
class ServerSide {
public:
    // hall: the process's GwConnector and CRedisWrapper; otherwise private ones.
    explicit ServerSide(bool hall) : hall_(hall) {
        if (!hall_) {
            redis_ = std::make_unique<CRedisWrapper>();
            own_ = std::make_unique<GwConnector>();
            own_->SetRedisWrapper(redis_.get());
        }
    }
    ~ServerSide() {
        runner_.Stop();
        if (hall_) {
            GwConnector::Destroy();
        } else {
            own_.reset();
        }
    }
    GwConnector* connector() { return hall_ ? GwConnector::getInstance() : own_.get(); }

    int32_t Init(const redis_cfg& cfg, int type, int id) {
        int32_t rc = -1;
        // Before the thread runs, Init runs here, as the hall's start-up does.
        runner_.Call([&]() {
            rc = connector()->Init(
                &runner_.io(),
                [this](brenlox2::TcpHandler*, const boost::shared_ptr<brenlox2::NativeStream>& native) {
                    Frame frame;
                    frame.cmd = static_cast<uint16_t>(brenlox2::BasicStream::GetCmd(native->GetData()));
                    frame.bytes.assign(native->GetData(), native->GetSize());
                    brenlox2::Stream stream(native);
                    HallMessage::Read(stream, &frame.head, &frame.body);
                    inbox.Push(frame);
                    return 0;
                },
                id, type, cfg);
        });
        runner_.Start();
        return rc;
    }
    // Runs fn on the connector's thread.
    void OnIo(const std::function<void()>& fn) { runner_.Call(fn); }
    std::vector<GwConnector::LinkState> Links() {
        std::vector<GwConnector::LinkState> links;
        OnIo([&]() { links = connector()->Links(); });
        return links;
    }
    int ConnectedLinks() {
        int n = 0;
        for (const auto& l : Links()) n += l.connected ? 1 : 0;
        return n;
    }
    bool HasLinkTo(uint16_t port, bool connected) {
        for (const auto& l : Links()) {
            if (l.port == port && (!connected || l.connected)) return true;
        }
        return false;
    }

    FrameInbox inbox;

private:
    bool hall_;
    standin::IoRunner runner_;
    std::unique_ptr<CRedisWrapper> redis_;
    std::unique_ptr<GwConnector> own_;
};

// A stand-in gateway publishing itself in the given Redis, recording frames.
inline std::unique_ptr<standin::StandinGateway> StartGateway(const redis_cfg& redis, int id,
                                                             int refresh_ms = 200, uint16_t server_port = 0,
                                                             uint16_t client_port = 0,
                                                             int player_threads = 0) {
    standin::GatewayOptions options;
    options.player_threads = player_threads;
    options.id = id;
    options.redis = redis;
    options.refresh_ms = refresh_ms;
    options.record_frames = true;
    options.server_port = server_port;
    options.client_port = client_port;
    std::unique_ptr<standin::StandinGateway> gateway(new standin::StandinGateway(options));
    std::string why;
    if (!gateway->Start(&why)) {
        ADD_FAILURE() << "gateway " << id << " did not start: " << why;
        return nullptr;
    }
    return gateway;
}

// Frames the gateway received from servers with this command, as hex.
inline std::vector<std::string> ServerFramesHex(const standin::StandinGateway& gateway, int cmd) {
    std::vector<std::string> out;
    for (const auto& f : gateway.Frames()) {
        if (!f.from_player && f.cmd == cmd) out.push_back(Hex(f.bytes));
    }
    return out;
}

// A stand-in program of this build, by its path under tools/.
inline std::string ProgramPath(const std::string& relative) {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return relative;
    std::string dir(self, static_cast<std::size_t>(n));
    dir = dir.substr(0, dir.rfind('/'));  // .../tests
    dir = dir.substr(0, dir.rfind('/'));  // the build folder
    return dir + "/tools/" + relative;
}

// A child process whose standard output the test reads.
class Child {
public:
    explicit Child(const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        pid_ = Spawn(args, fds[1], fds[0]);
        ::close(fds[1]);
        out_ = fds[0];
        if (pid_ <= 0) {
            pid_ = -1;
            throw std::runtime_error("cannot run " + args[0]);
        }
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status;
            ::waitpid(pid_, &status, 0);
        }
        ::close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of output; false at its end or when none came in time.
    bool ReadLine(std::string* line, milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const std::size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                *line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return true;
            }
            const auto left =
                std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            struct pollfd p = {out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof(chunk));
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    void Signal(int sig) { testenv::Signal(pid_, sig); }
    // The exit status, or -1 when it has not ended in time.
    int Wait(milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= deadline) return -1;
            std::this_thread::sleep_for(milliseconds(5));
        }
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

}  // namespace gwtest
