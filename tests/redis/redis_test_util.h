/*
 * Tests build a redis_cfg with Cfg, run CRedisWrapper calls through the table from AllOps, and
 * compare what comes back with FailedOut and with a log line: exception_line when no reply came,
 * RefusedLine when the server refused. These are tied together only by the operation's name and
 * the keys made from the same k, so a change to one must be carried to the others. The remaining
 * helpers stage a server that hangs or pass results between threads within a time limit.
 */
#pragma once
// Shared pieces of the Redis tests: settings for the test servers, a listener
// that never answers, an I/O thread, and the operations of CRedisWrapper as a
// table.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RedisWrapper.h"
#include "test_env.h"

namespace redistest {

enum class Server { kOpen, kAuth };

inline const char* ServerName(Server s) { return s == Server::kOpen ? "open" : "auth"; }

// Fields not set here keep the defaults of redis_cfg. The result is the caller's own copy, so a
// test can swap the port, password or reconnect interval before Init.
inline redis_cfg Cfg(Server s, int32_t timeout_ms = 2000) {
    redis_cfg cfg;
    cfg.host_ = testenv::RedisHost();
    cfg.port_ = s == Server::kOpen ? testenv::RedisPort() : testenv::RedisAuthPort();
    cfg.password_ = s == Server::kOpen ? "" : testenv::RedisPassword();
    cfg.timeout_ms_ = timeout_ms;
    return cfg;
}

// The steady clock does not jump when the system time is set. The cast drops fractions: 299.9 ms
// counts as 299.
inline int64_t MsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
        .count();
}

// Accepts TCP connections into its backlog and never reads nor answers: a
// server that hangs.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so sin_port is 0 and bind lets the kernel pick a free port; getsockname then
        // reads the chosen one back into the same struct.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        // The order matters, and || stops at the first failure. No accept follows, so connections
        // stay queued; 128 leaves room for a test that opens one per operation.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            ::listen(fd_, 128) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("silent listener failed");
        port_ = ntohs(addr.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Runs an I/O service on a thread of its own for the test's lifetime.
class IoThread {
public:
    // Members are built in declaration order: the context, the guard that keeps run() from
    // returning while no work is queued, then the thread. Declared earlier, the thread could use a
    // context not yet built.
    IoThread() : guard_(ios_.get_executor()), thread_([this] { ios_.run(); }) {}
    ~IoThread() {
        // Without the guard run() may end when work runs out; stop() ends it even with handlers
        // still queued. The join must finish before the members go, as the thread uses ios_.
        guard_.reset();
        ios_.stop();
        thread_.join();
    }
    boost::asio::io_context& ios() { return ios_; }
    std::thread::id id() const { return thread_.get_id(); }

private:
    boost::asio::io_context ios_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    std::thread thread_;
};

// Items handed over from another thread, waited for with a bound.
template <typename T>
class Inbox {
public:
    void Push(T item) {
        std::lock_guard<std::mutex> lock(mu_);
        items_.push_back(std::move(item));
        cv_.notify_all();
    }
    // The next item, or false when none came within the bound.
    bool Pop(T& item, int timeout_ms) {
        std::unique_lock<std::mutex> lock(mu_);
        // The predicate is tested before the first wait and after each wake-up, so an item pushed
        // earlier is found at once and a spurious wake-up does not end the wait. On a time-out
        // item keeps its value.
        if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return !items_.empty(); }))
            return false;
        item = std::move(items_.front());
        items_.pop_front();
        return true;
    }
    size_t Size() {
        std::lock_guard<std::mutex> lock(mu_);
        return items_.size();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<T> items_;
};

// Pauses and resumes one server of a private set (SIGSTOP / SIGCONT), so it
// keeps its connections but answers nothing.
inline bool SignalServer(const testenv::PrivateServers& servers, const std::string& which, int sig) {
    std::ifstream in(servers.Get("KESTO_SERVERS_DIR") + "/" + which + ".pid");
    pid_t pid = 0;
    // A missing file or text that is no number fails the extraction. 0 and negative values are
    // refused too, since to kill() they stand for groups of processes.
    if (!(in >> pid) || pid <= 0) return false;
    return testenv::Signal(pid, sig);
}

// One operation of CRedisWrapper. The out values start as true, "old" and
// {"old"}; `out` describes what the call left in them.
struct Op {
    // Key for FailedOut and RefusedLine; the latter may take the part before the first blank as
    // the logged operation.
    std::string name;
    std::function<int32_t(CRedisWrapper&, std::string& out)> call;
    // The exception line of the operation when no reply comes.
    std::string exception_line;
};

inline std::string Flag(bool b) { return b ? "true" : "false"; }

inline std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& e : v) s += (s.empty() ? "" : ",") + e;
    return s;
}

// Every operation, on keys named from k.
inline std::vector<Op> AllOps(const std::string& k) {
    const std::string a = k + "_a", b = k + "_b";
    std::vector<Op> ops;
    // The flag starts true, so the "false" that FailedOut expects shows that the call wrote it. f
    // is captured by value because the Op outlives this function.
    auto flag_op = [&](const std::string& name, const std::string& line,
                       const std::function<int32_t(CRedisWrapper&, bool&)>& f) {
        ops.push_back({name,
                       [f](CRedisWrapper& w, std::string& out) {
                           bool flag = true;
                           int32_t rc = f(w, flag);
                           out = Flag(flag);
                           return rc;
                       },
                       line});
    };
    auto text_op = [&](const std::string& name, const std::string& line,
                       const std::function<int32_t(CRedisWrapper&, std::string&)>& f) {
        ops.push_back({name,
                       [f](CRedisWrapper& w, std::string& out) {
                           std::string value = "old";
                           int32_t rc = f(w, value);
                           out = value;
                           return rc;
                       },
                       line});
    };
    // As in text_op, a failed call must leave the start value alone: "old" means nothing was
    // added, while an appended x would give "old,x".
    auto list_op = [&](const std::string& name, const std::string& line,
                       const std::function<int32_t(CRedisWrapper&, std::vector<std::string>&)>& f) {
        ops.push_back({name,
                       [f](CRedisWrapper& w, std::string& out) {
                           std::vector<std::string> values{"old"};
                           int32_t rc = f(w, values);
                           out = Joined(values);
                           return rc;
                       },
                       line});
    };
    // There is no out value to check; out is emptied so that text from an earlier call cannot be
    // taken for a result.
    auto write_op = [&](const std::string& name, const std::string& line,
                        const std::function<int32_t(CRedisWrapper&)>& f) {
        ops.push_back({name,
                       [f](CRedisWrapper& w, std::string& out) {
                           out.clear();
                           return f(w);
                       },
                       line});
    };
    const std::string key_line = "key:" + a + ",exception:";
    // In the logged list each key is followed by a comma and a blank, the last one too, hence the
    // two blanks before the bracket.
    flag_op("exists",
            "(ERROR) exists|keys: [ " + a + ", " + b + ",  ],exception:", [a, b](CRedisWrapper& w, bool& f) {
                return w.exists({a, b}, f);
            });
    flag_op("del",
            "(ERROR) del|keys: [ " + a + ", " + b + ",  ],exception:", [a, b](CRedisWrapper& w, bool& f) {
                return w.del({a, b}, f);
            });
    flag_op("hmset", "(ERROR) hmset|" + key_line, [a](CRedisWrapper& w, bool& f) {
        return w.hmset(a, {{"f1", "v1"}, {"f2", "v2"}}, f);
    });
    flag_op("sadd list", "(ERROR) sadd|" + key_line, [a](CRedisWrapper& w, bool& f) {
        return w.sadd(a, std::vector<std::string>{"1", "2"}, f);
    });
    flag_op("sadd one", "(ERROR) sadd|" + key_line,
            [a](CRedisWrapper& w, bool& f) { return w.sadd(a, std::string("1"), f); });
    flag_op("srem list", "(ERROR) srem|" + key_line, [a](CRedisWrapper& w, bool& f) {
        return w.srem(a, std::vector<std::string>{"1", "2"}, f);
    });
    flag_op("srem one", "(ERROR) srem|" + key_line,
            [a](CRedisWrapper& w, bool& f) { return w.srem(a, std::string("1"), f); });
    flag_op("sismember", "(ERROR) sismember|" + key_line,
            [a](CRedisWrapper& w, bool& f) { return w.sismember(a, "1", f); });
    // One key: the table counts one line per failed operation.
    flag_op("sismember each",
            "(ERROR) sismember|key:" + a + " and 0 more,exception:", [a](CRedisWrapper& w, bool& f) {
                // A vector<bool> element cannot bind to bool&, so the answer goes through a vector
                // that starts as {true}. A result of another size than one reads as false.
                std::vector<bool> members{true};
                const int32_t rc = w.sismember_each({a}, "1", members);
                f = members.size() == 1 && members[0];
                return rc;
            });
    flag_op("Hexists", "(ERROR) Hexists|CRedisWrapper::existsexception:", [a](CRedisWrapper& w, bool& f) {
        return w.Hexists(a, "f1", f);
    });
    text_op("get", "(ERROR) get|" + key_line, [a](CRedisWrapper& w, std::string& v) { return w.get(a, v); });
    text_op("hget", "(ERROR) hget|" + key_line,
            [a](CRedisWrapper& w, std::string& v) { return w.hget(a, "f1", v); });
    list_op("keys", "(ERROR) keys|key:" + k + "*,exception:",
            [k](CRedisWrapper& w, std::vector<std::string>& v) { return w.keys(k + "*", v); });
    list_op("hgetall", "(ERROR) hgetall|" + key_line,
            [a](CRedisWrapper& w, std::vector<std::string>& v) { return w.hgetall(a, v); });
    list_op("smembers", "(ERROR) smembers|" + key_line,
            [a](CRedisWrapper& w, std::vector<std::string>& v) { return w.smembers(a, v); });
    write_op("hset", "(ERROR) hset|" + key_line, [a](CRedisWrapper& w) { return w.hset(a, "f1", "v1"); });
    write_op("hdel", "(ERROR) hdel|" + key_line, [a](CRedisWrapper& w) { return w.hdel(a, {"f1", "f2"}); });
    write_op("Expire", "(ERROR) Expire|" + key_line, [a](CRedisWrapper& w) { return w.Expire(a, 60); });
    write_op("set_asyn", "(ERROR) set_asyn|" + key_line,
             [a](CRedisWrapper& w) { return w.set_asyn(a, "v"); });
    return ops;
}

// What a failed operation leaves in its out value.
inline std::string FailedOut(const std::string& op_name) {
    // An operation added with flag_op must be listed here too: an unknown name falls through to
    // "", which never equals the "true" or "false" the Op reports.
    static const std::vector<std::string> flags{"exists",   "del",           "hmset",    "sadd list",
                                                "sadd one", "srem list",     "srem one", "sismember",
                                                "Hexists",  "sismember each"};
    for (const auto& f : flags)
        if (f == op_name) return "false";
    if (op_name == "get" || op_name == "hget" || op_name == "keys" || op_name == "hgetall" ||
        op_name == "smembers")
        return "old";
    return "";
}

// The start of an operation's line when the server refuses its command: the
// server's error text follows.
inline std::string RefusedLine(const std::string& op_name, const std::string& k) {
    const std::string a = k + "_a", b = k + "_b";
    const std::string keys = "keys: [ " + a + ", " + b + ",  ],reply:";
    // Only lines that differ from the common form at the end are listed, such as hgetall, which
    // gives the bare key without "key:".
    const std::map<std::string, std::string> lines = {
        {"exists", "(ERROR) exists|" + keys},
        {"del", "(ERROR) del|" + keys},
        {"get", "(ERROR) get|get failed,key:" + a + ",reply:"},
        {"keys", "(ERROR) keys|keys failed,key:" + k + "*,reply:"},
        {"hgetall", "(ERROR) hgetall|" + a + ",reply:"},
        {"smembers", "(ERROR) smembers|" + a + ",reply:"},
    };
    // A name not listed is cut at its blank, so "sadd list" becomes "sadd". "hget" has none: find
    // gives npos and substr keeps the whole name.
    auto it = lines.find(op_name);
    if (it != lines.end()) return it->second;
    // The others name their key, e.g. "(ERROR) sadd|key:<a>,reply:".
    return "(ERROR) " + op_name.substr(0, op_name.find(' ')) + "|key:" + a + ",reply:";
}

}  // namespace redistest
