/*
 * Runs Redis commands over one blocking hiredis connection, each call bounded by a deadline, and
 * keeps a dead server from stalling its callers. RedisLink owns the connection and moves bytes;
 * RedisClient puts the policy on top. A call locks mu_, gets a usable link, sends and reads its
 * replies; a failed exchange closes the link and marks the client down. While down, calls fail at
 * once and a background thread tries to connect, leaving a working link in ready_ for the next
 * call to take. State shared with that thread is guarded by probe_mu_, which may be taken while
 * mu_ is held; the thread itself takes probe_mu_ alone.
 */
#include "RedisClient.h"

#include <hiredis/hiredis.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "brenlox2/wait_scope.h"

namespace {

using Clock = RedisLink::Clock;

// Milliseconds left until the deadline; 0 when it has passed.
int64_t RemainingMs(Clock::time_point deadline) {
    // The cast drops fractions, so with 0.9 ms left the result is already 0 and callers treat the
    // deadline as passed.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? left : 0;
}

// 2500 ms becomes 2 s and 500000 us; tv_usec has to stay below one million.
struct timeval ToTimeval(int64_t ms) {
    struct timeval tv;
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return tv;
}

// Makes a deep copy, so the hiredis reply can be freed straight afterwards. Text is copied by its
// length and not up to a zero byte, which keeps binary values whole.
RedisReply Convert(const redisReply* r) {
    switch (r->type) {
        case REDIS_REPLY_STATUS:
            return RedisReply::Status(std::string(r->str, r->len));
        case REDIS_REPLY_STRING:
            return RedisReply::String(std::string(r->str, r->len));
        case REDIS_REPLY_ERROR:
            return RedisReply::Error(std::string(r->str, r->len));
        case REDIS_REPLY_INTEGER:
            return RedisReply::Integer(r->integer);
        case REDIS_REPLY_ARRAY: {
            std::vector<RedisReply> elements;
            elements.reserve(r->elements);
            // Nested arrays are converted by recursion, with element order kept.
            for (size_t i = 0; i < r->elements; ++i) elements.push_back(Convert(r->element[i]));
            return RedisReply::Array(std::move(elements));
        }
        // A nil reply ends here, and so does any reply type not listed above.
        default:
            return RedisReply::Nil();
    }
}

// hiredis writes with write(): a peer that has closed the link would raise
// SIGPIPE and end the process. The signal is blocked on this thread while
// writing, and one that the write raised is taken off again.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        // A SIGPIPE that was pending before the guard belongs to someone else; it is remembered so
        // that the destructor does not swallow it.
        was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigpipeGuard() {
        // The calls below may change errno, which the code around the write may still want to
        // read.
        int saved = errno;
        sigset_t pending;
        sigemptyset(&pending);
        if (!was_pending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            struct timespec zero = {0, 0};
            // A zero time-out takes the pending signal without waiting. This must come before the
            // old mask is restored, because unblocking with the signal still pending would deliver
            // it.
            while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
        errno = saved;
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t pipe_;
    sigset_t old_;
    bool was_pending_ = false;
};

// Zero or a negative setting means the default, so there is no way to configure a call without a
// bound.
int32_t TimeoutMs(const redis_cfg& cfg) {
    return cfg.timeout_ms_ > 0 ? cfg.timeout_ms_ : kRedisDefaultTimeoutMs;
}

// Refused connects fail at once: without a floor the prober would spin.
const int32_t kMinReconnectIntervalMs = 50;

// A setting of 10 gives 50, and one of 200 stays 200.
int32_t FirstPauseMs(const redis_cfg& cfg) {
    return cfg.reconnect_interval_ms_ > kMinReconnectIntervalMs ? cfg.reconnect_interval_ms_
                                                                : kMinReconnectIntervalMs;
}

// A configured interval above the usual maximum becomes the maximum itself, so the pause then
// stays constant instead of shrinking.
int32_t LongestPauseMs(const redis_cfg& cfg) {
    int32_t first = FirstPauseMs(cfg);
    return first > kRedisMaxReconnectIntervalMs ? first : kRedisMaxReconnectIntervalMs;
}

int64_t MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// The fallback serves when hiredis recorded no error or left its text empty, so that a failure is
// reported with some reason.
std::string ContextError(const redisContext* c, const char* fallback) {
    if (c != nullptr && c->err != 0 && c->errstr[0] != '\0') return c->errstr;
    return fallback;
}

}  // namespace

// ---- RedisReply ----

RedisReply RedisReply::Status(std::string text) {
    RedisReply r;
    r.type_ = Type::kStatus;
    r.text_ = std::move(text);
    return r;
}

RedisReply RedisReply::String(std::string text) {
    RedisReply r;
    r.type_ = Type::kString;
    r.text_ = std::move(text);
    return r;
}

RedisReply RedisReply::Error(std::string text) {
    RedisReply r;
    r.type_ = Type::kError;
    r.text_ = std::move(text);
    return r;
}

RedisReply RedisReply::Integer(int64_t value) {
    RedisReply r;
    r.type_ = Type::kInteger;
    r.integer_ = value;
    return r;
}

RedisReply RedisReply::Array(std::vector<RedisReply> elements) {
    RedisReply r;
    r.type_ = Type::kArray;
    r.elements_ = std::move(elements);
    return r;
}

// Array elements are joined without a separator: "a", 1 and nil print as "a1(nil)". Good for logs,
// not for parsing back.
std::string RedisReply::Print() const {
    switch (type_) {
        case Type::kNil:
            return "(nil)";
        case Type::kInteger:
            return std::to_string(integer_);
        case Type::kArray: {
            std::string out;
            for (const RedisReply& e : elements_) out += e.Print();
            return out;
        }
        default:
            return text_;
    }
}

// ---- RedisLink ----

RedisLink::~RedisLink() { Close(); }

// The context has one owner at a time; clearing the source keeps it from being freed twice.
RedisLink::RedisLink(RedisLink&& other) noexcept : ctx_(other.ctx_) { other.ctx_ = nullptr; }

RedisLink& RedisLink::operator=(RedisLink&& other) noexcept {
    // Without this test a self-assignment would free the context and then keep the dangling
    // pointer.
    if (this != &other) {
        Close();
        ctx_ = other.ctx_;
        other.ctx_ = nullptr;
    }
    return *this;
}

// Any earlier connection is closed first, so after a failure the link is unconnected, not still on
// the old server.
bool RedisLink::Connect(const std::string& host, int port, Clock::time_point deadline, std::string& why) {
    Close();
    int64_t left = RemainingMs(deadline);
    if (left <= 0) {
        why = "timed out before connecting";
        return false;
    }
    redisContext* c = redisConnectWithTimeout(host.c_str(), port, ToTimeval(left));
    if (c == nullptr) {
        why = "cannot allocate a Redis context";
        return false;
    }
    // hiredis reports a failed connect through a non-null context with err set. That context must
    // still be freed, and its error text has to be copied out before that.
    if (c->err != 0) {
        why = ContextError(c, "connect failed");
        redisFree(c);
        return false;
    }
    // Keepalive lets the system notice a peer that vanished without closing the connection while
    // the link sits idle.
    redisEnableKeepAlive(c);
    ctx_ = c;
    return true;
}

void RedisLink::Close() {
    if (ctx_ != nullptr) {
        redisFree(ctx_);
        ctx_ = nullptr;
    }
}

int RedisLink::fd() const { return ctx_ != nullptr ? ctx_->fd : -1; }

bool RedisLink::Send(const std::vector<std::string>& args, Clock::time_point deadline, std::string& why) {
    return Append(args, why) && Flush(deadline, why);
}

// The commands are gathered in the output buffer and written together. A failure midway leaves
// earlier ones in that buffer, so the link must be closed and not used again; RedisClient does
// this through LoseLink.
bool RedisLink::SendAll(const std::vector<std::vector<std::string> >& commands, Clock::time_point deadline,
                        std::string& why) {
    for (const std::vector<std::string>& args : commands) {
        if (!Append(args, why)) return false;
    }
    return Flush(deadline, why);
}

bool RedisLink::Append(const std::vector<std::string>& args, std::string& why) {
    if (ctx_ == nullptr) {
        why = "not connected";
        return false;
    }
    // A pipeline appends one command per item: short ones build their
    // argument lists on the stack.
    constexpr std::size_t kShort = 8;
    // Both pairs of arrays hold only pointers and lengths into args. Eight arguments still fit on
    // the stack; a ninth moves to the vectors. The pointers need to live only until AppendArgv
    // returns, because hiredis copies the formatted command into its own buffer.
    const char* short_argv[kShort];
    size_t short_lens[kShort];
    std::vector<const char*> long_argv;
    std::vector<size_t> long_lens;
    const char** argv = short_argv;
    size_t* lens = short_lens;
    if (args.size() > kShort) {
        long_argv.resize(args.size());
        long_lens.resize(args.size());
        argv = long_argv.data();
        lens = long_lens.data();
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        argv[i] = args[i].data();
        // Explicit lengths make arguments binary-safe: a zero byte inside a value does not cut it
        // short.
        lens[i] = args[i].size();
    }
    return AppendArgv(static_cast<int>(args.size()), argv, lens, why);
}

// Formats into the output buffer and sends nothing; the bytes leave in Flush. The caller has
// checked ctx_ for null.
bool RedisLink::AppendArgv(int argc, const char** argv, const size_t* lens, std::string& why) {
    if (redisAppendCommandArgv(ctx_, argc, argv, lens) != REDIS_OK) {
        why = ContextError(ctx_, "cannot format the command");
        return false;
    }
    return true;
}

// Like SendAll, but without first copying arguments into strings. The viewed memory must stay
// valid until this returns.
bool RedisLink::SendViews(const std::vector<std::vector<std::string_view> >& commands,
                          Clock::time_point deadline, std::string& why) {
    if (ctx_ == nullptr) {
        why = "not connected";
        return false;
    }
    // Declared outside the loop so that later commands reuse the capacity gained by earlier ones.
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (const std::vector<std::string_view>& args : commands) {
        argv.clear();
        lens.clear();
        for (std::string_view arg : args) {
            argv.push_back(arg.data());
            lens.push_back(arg.size());
        }
        if (!AppendArgv(static_cast<int>(args.size()), argv.data(), lens.data(), why)) return false;
    }
    return Flush(deadline, why);
}

// A write may take only part of the buffer, so this loops until hiredis reports it empty. The time
// left is worked out afresh on each round; otherwise a peer that reads slowly could stretch the
// call by a full time-out per write.
bool RedisLink::Flush(Clock::time_point deadline, std::string& why) {
    if (ctx_ == nullptr) {
        why = "not connected";
        return false;
    }
    int done = 0;
    while (!done) {
        int64_t left = RemainingMs(deadline);
        if (left <= 0) {
            why = "timed out sending the command";
            return false;
        }
        // The socket blocks; its send time-out keeps each write within the bound.
        redisSetTimeout(ctx_, ToTimeval(left));
        SigpipeGuard no_sigpipe;
        if (redisBufferWrite(ctx_, &done) != REDIS_OK) {
            why = ContextError(ctx_, "write failed");
            // When the send time-out expires, the blocking write fails with EAGAIN, whose system
            // text would mislead; it is reported as the time-out it is.
            if (ctx_->err == REDIS_ERR_IO && (errno == EAGAIN || errno == EWOULDBLOCK))
                why = "timed out sending the command";
            return false;
        }
    }
    return true;
}

// Does one read into the hiredis reader, without parsing. The socket is blocking, so Receive polls
// before calling this.
bool RedisLink::ReadAvailable(std::string& why) {
    if (ctx_ == nullptr) {
        why = "not connected";
        return false;
    }
    if (redisBufferRead(ctx_) != REDIS_OK) {
        why = ContextError(ctx_, "read failed");
        return false;
    }
    return true;
}

// The return value tells errors apart from waiting: true with got false means that no whole reply
// has been read so far, and more input is needed. False means that the stream can no longer be
// parsed or there is no connection.
bool RedisLink::TakeBuffered(RedisReply& reply, bool& got, std::string& why) {
    got = false;
    if (ctx_ == nullptr) {
        why = "not connected";
        return false;
    }
    void* raw = nullptr;
    if (redisGetReplyFromReader(ctx_, &raw) != REDIS_OK) {
        why = ContextError(ctx_, "protocol error");
        return false;
    }
    if (raw != nullptr) {
        reply = Convert(static_cast<redisReply*>(raw));
        freeReplyObject(raw);
        got = true;
    }
    return true;
}

bool RedisLink::Receive(RedisReply& reply, Clock::time_point deadline, std::string& why) {
    for (;;) {
        bool got = false;
        // The buffer is looked at before the socket, since one read can bring several pipelined
        // replies. Polling first could wait for bytes that have already been read.
        if (!TakeBuffered(reply, got, why)) return false;
        if (got) return true;
        int64_t left = RemainingMs(deadline);
        if (left <= 0) {
            why = "timed out waiting for the reply";
            return false;
        }
        struct pollfd p;
        p.fd = ctx_->fd;
        p.events = POLLIN;
        p.revents = 0;
        int n = ::poll(&p, 1, static_cast<int>(left));
        if (n < 0) {
            // A signal only interrupted the wait; the loop goes round and works out the remaining
            // time again, so signals do not extend the deadline.
            if (errno == EINTR) continue;
            why = std::string("poll failed: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) {
            why = "timed out waiting for the reply";
            return false;
        }
        if (!ReadAvailable(why)) return false;
    }
}

// True means that a reply arrived, even an error reply; callers that care must look at is_error
// themselves.
bool RedisLink::Exchange(const std::vector<std::string>& args, RedisReply& reply, Clock::time_point deadline,
                         std::string& why) {
    return Send(args, deadline, why) && Receive(reply, deadline, why);
}

// Looks without waiting. Between commands no reply is due, so anything readable, end of stream
// included, means that the link should not be used for the next command.
bool RedisLink::HasPendingInput() const {
    if (ctx_ == nullptr) return false;
    struct pollfd p;
    p.fd = ctx_->fd;
    p.events = POLLIN;
    p.revents = 0;
    return ::poll(&p, 1, 0) > 0;
}

// ---- RedisClient ----

RedisClient::~RedisClient() {
    {
        // The flag is set under the lock the prober waits with, so the wake-up cannot slip in
        // between its check and its sleep.
        std::lock_guard<std::mutex> lock(probe_mu_);
        stop_ = true;
        ++outage_;
    }
    probe_cv_.notify_all();
    // Joined with the lock released, because the prober needs it to see stop_. An attempt under
    // way is not interrupted, so destruction can take as long as that attempt's deadline.
    if (prober_.joinable()) prober_.join();
}

void RedisClient::SetConnectCallback(ConnectCallback cb) {
    std::lock_guard<std::mutex> lock(mu_);
    connect_cb_ = std::move(cb);
}

void RedisClient::SetAuthCallback(AuthCallback cb) {
    std::lock_guard<std::mutex> lock(mu_);
    auth_cb_ = std::move(cb);
}

// Runs with mu_ held, on the calling thread and not on the prober. A callback must therefore not
// call back into this client: it would wait for a mutex its own thread holds.
void RedisClient::Notify(RedisConnectState state, const std::string& detail) {
    if (connect_cb_) connect_cb_(cfg_.host_, cfg_.port_, state, detail);
}

int32_t RedisClient::Connect(const redis_cfg& cfg, bool auth_always, std::string* why) {
    std::lock_guard<std::mutex> lock(mu_);
    // Comes before cfg_ changes, so a probe of the previous server that is still running is thrown
    // away when it ends.
    StopProbing();
    Drop(std::string());
    cfg_ = cfg;
    configured_ = true;
    down_ = false;
    std::string reason;
    auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs(cfg_));
    // With auth_always, AUTH is sent even when the password is empty.
    if (Reconnect(deadline, auth_always || !cfg_.password_.empty(), reason)) return kRedisOk;
    // A failed first connect is not final: the prober goes on trying with this configuration, and
    // a later command can succeed without another Connect.
    GoDown(reason);
    if (why != nullptr) *why = reason;
    return kRedisError;
}

// Connecting and AUTH share the one deadline. A refused AUTH does not fail the connect, since a
// reply did arrive; the refusal is handed to auth_cb_ for the caller to judge. What fails here is
// the connection or a missing reply.
bool RedisClient::Reconnect(Clock::time_point deadline, bool auth, std::string& why) {
    Notify(RedisConnectState::start);
    bool ok = link_.Connect(cfg_.host_, cfg_.port_, deadline, why);
    if (ok && auth) {
        RedisReply reply;
        ok = link_.Exchange({"AUTH", cfg_.password_}, reply, deadline, why);
        if (ok && auth_cb_) auth_cb_(reply);
    }
    if (!ok) {
        link_.Close();
        Notify(RedisConnectState::failed, why);
        return false;
    }
    Notify(RedisConnectState::ok);
    return true;
}

// Reports a drop only if there was a connection, so repeated calls give one notice.
void RedisClient::Drop(const std::string& why) {
    if (!link_.Connected()) return;
    link_.Close();
    Notify(RedisConnectState::dropped, why);
}

// Starts an outage; the caller holds mu_. The link is closed without a notice, which is why
// LoseLink goes through Drop first.
void RedisClient::GoDown(const std::string& why) {
    link_.Close();
    down_ = true;
    down_since_ = Clock::now();
    down_why_ = why;
    {
        std::lock_guard<std::mutex> lock(probe_mu_);
        // The number identifies this outage. An attempt begun under an earlier number finds it
        // changed and discards its result.
        ++outage_;
        probing_ = true;
        probe_cfg_ = cfg_;
        pause_ms_ = FirstPauseMs(cfg_);
        probe_why_.clear();
        ready_.Close();
    }
    // One thread serves all outages: it is started at the first and afterwards sleeps between
    // them.
    if (!prober_.joinable()) {
        try {
            prober_ = std::thread([this] { ProbeLoop(); });
        } catch (const std::system_error&) {
            // Without a prober nothing would bring Redis back: calls then
            // reconnect themselves, each within the bound.
            StopProbing();
            down_ = false;
            return;
        }
    }
    probe_cv_.notify_all();
}

// The prober may be in the middle of connecting and cannot be stopped there; the raised number
// makes it drop what it brings back. A link already waiting is closed too.
void RedisClient::StopProbing() {
    std::lock_guard<std::mutex> lock(probe_mu_);
    ++outage_;
    probing_ = false;
    ready_.Close();
}

// Called with mu_ held when down. The lock on the prober's state covers only the handover; the
// callbacks run after it, so a slow one does not block the prober.
bool RedisClient::TakeReadyLink() {
    bool auth_sent = false;
    RedisReply auth_reply;
    {
        std::lock_guard<std::mutex> lock(probe_mu_);
        if (!ready_.Connected()) return false;
        link_ = std::move(ready_);
        auth_sent = ready_auth_sent_;
        auth_reply = std::move(ready_auth_reply_);
    }
    down_ = false;
    // The prober logged in without telling anyone; its AUTH reply is reported now, from the thread
    // of the call that takes the link.
    if (auth_sent && auth_cb_) auth_cb_(auth_reply);
    Notify(RedisConnectState::ok,
           "up again after " + std::to_string(MsBetween(down_since_, Clock::now())) + " ms down");
    return true;
}

void RedisClient::ProbeLoop() {
    std::unique_lock<std::mutex> lock(probe_mu_);
    for (;;) {
        probe_cv_.wait(lock, [this] { return stop_ || probing_; });
        if (stop_) return;
        // Copies for this attempt: both may change once the lock is released below.
        const uint64_t outage = outage_;
        const redis_cfg cfg = probe_cfg_;
        // The predicate's value comes back: true means stopped or a newer outage, and the loop
        // starts over with fresh settings; false means that the pause ran its length and it is
        // time to try.
        if (probe_cv_.wait_for(lock, std::chrono::milliseconds(pause_ms_),
                               [&] { return stop_ || outage_ != outage; }))
            continue;
        lock.unlock();
        // The attempt runs without the lock: the calling side keeps failing at once.
        RedisLink link;
        RedisReply auth_reply;
        std::string why;
        const bool auth = !cfg.password_.empty();
        auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs(cfg));
        bool ok = link.Connect(cfg.host_, cfg.port_, deadline, why) &&
                  (!auth || link.Exchange({"AUTH", cfg.password_}, auth_reply, deadline, why));
        // A refused AUTH still answers; PING then proves the server serves.
        RedisReply pong;
        ok = ok && link.Exchange({"PING"}, pong, deadline, why);
        lock.lock();
        if (outage != outage_) continue;  // stopped, or superseded while connecting
        if (ok) {
            ready_ = std::move(link);
            ready_auth_sent_ = auth;
            ready_auth_reply_ = std::move(auth_reply);
            // The thread now sleeps until the next outage. The client still counts as down until a
            // call takes the link.
            probing_ = false;
        } else {
            probe_why_ = why;
            // Doubles up to the longest pause. From 50 with a longest of 1000 the pauses run 50,
            // 100, 200, 400, 800, 1000: at 800, already past half, it goes to the limit instead of
            // to 1600. Comparing with half also avoids overflow in the doubling.
            pause_ms_ = pause_ms_ >= LongestPauseMs(cfg) / 2 ? LongestPauseMs(cfg) : pause_ms_ * 2;
        }
    }
}

// Leaves link_ connected on true. failed_fast is set only when the client was already down and no
// network attempt was made, so a caller can tell that from a failure which used up time.
bool RedisClient::UsableLink(Clock::time_point deadline, std::string& reason, bool& failed_fast) {
    failed_fast = false;
    if (!configured_) {
        reason = "not connected: no Redis server configured";
        return false;
    }
    if (down_ && !TakeReadyLink()) {
        failed_fast = true;
        std::string last;
        {
            std::lock_guard<std::mutex> probe_lock(probe_mu_);
            last = probe_why_;
        }
        // The latest probe error is preferred as the more current one; before a probe has failed,
        // the reason the outage began is given.
        reason = "not connected to " + cfg_.host_ + ":" + std::to_string(cfg_.port_) + ", down for " +
                 std::to_string(MsBetween(down_since_, Clock::now())) + " ms (" +
                 (last.empty() ? down_why_ : last) + "); failing at once until it answers";
        return false;
    }
    if (link_.Connected() && link_.HasPendingInput()) {
        // Closed while idle, most likely by a restart: one attempt at once,
        // within the bound, before Redis counts as down.
        Drop("closed by the server while idle");
    }
    // Reached with no link, either just dropped above or closed by Disconnect. A failure here
    // starts the outage, so the calls after this one fail at once.
    if (!link_.Connected() && !Reconnect(deadline, !cfg_.password_.empty(), reason)) {
        GoDown(reason);
        return false;
    }
    return true;
}

// Drop must come first, while the link is still open, or the connect callback would hear nothing
// of the loss.
void RedisClient::LoseLink(const std::string& reason) {
    Drop(reason);
    GoDown(reason);
}

bool RedisClient::OpenExchange(bool empty_command, Clock::time_point& deadline, std::string& reason,
                               bool* failed_fast) {
    if (failed_fast != nullptr) *failed_fast = false;
    if (!configured_) {
        reason = "not connected: no Redis server configured";
        return false;
    }
    // The server ignores an empty command, so its reply would never come.
    if (empty_command) {
        reason = "empty command";
        return false;
    }
    // Set before the link is checked, so a reconnect and the command share one bound: with 1000
    // ms, a reconnect taking 300 leaves 700 for the exchange. Time spent waiting for mu_ is not
    // counted, as the caller already holds it.
    deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs(cfg_));
    bool fast = false;
    if (!UsableLink(deadline, reason, fast)) {
        if (failed_fast != nullptr) *failed_fast = fast;
        return false;
    }
    return true;
}

int32_t RedisClient::Command(const std::vector<std::string>& args, RedisReply& reply, std::string* why,
                             bool* failed_fast) {
    // Left after the lock is released: another thread may need this client.
    const brenlox2::WaitScope waiting;
    std::lock_guard<std::mutex> lock(mu_);
    reply = RedisReply::Nil();
    std::string reason;
    auto fail = [&](const std::string& text) {
        if (why != nullptr) *why = text;
        return kRedisError;
    };
    Clock::time_point deadline;
    if (!OpenExchange(args.empty(), deadline, reason, failed_fast)) return fail(reason);
    // A failed exchange is not repeated. The server may have run the command before the link was
    // lost, so an error here does not prove that nothing changed.
    if (!link_.Exchange(args, reply, deadline, reason)) {
        // A reply that may still come would be taken for the next command's.
        reply = RedisReply::Nil();
        LoseLink(reason);
        return fail(reason);
    }
    // An error reply is a whole answer, so the link stays in use. The caller gets kRedisError,
    // with the reply still filled in.
    if (reply.is_error()) return fail(reply.as_string());
    return kRedisOk;
}

int32_t RedisClient::Pipeline(const std::vector<std::vector<std::string> >& commands,
                              std::vector<RedisReply>& replies, std::string* why, bool* failed_fast) {
    // One empty command refuses the whole pipeline before anything is sent; its missing reply
    // would shift those of the commands after it.
    const bool empty_command = std::any_of(commands.begin(), commands.end(),
                                           [](const std::vector<std::string>& args) { return args.empty(); });
    return RunPipeline(
        commands.size(), empty_command,
        [&](Clock::time_point deadline, std::string& reason) {
            return link_.SendAll(commands, deadline, reason);
        },
        replies, why, failed_fast);
}

int32_t RedisClient::PipelineViews(const std::vector<std::vector<std::string_view> >& commands,
                                   std::vector<RedisReply>& replies, std::string* why, bool* failed_fast) {
    // The views must outlive the call; RunPipeline finishes sending before it returns, so they
    // need not live longer.
    const bool empty_command =
        std::any_of(commands.begin(), commands.end(),
                    [](const std::vector<std::string_view>& args) { return args.empty(); });
    return RunPipeline(
        commands.size(), empty_command,
        [&](Clock::time_point deadline, std::string& reason) {
            return link_.SendViews(commands, deadline, reason);
        },
        replies, why, failed_fast);
}

// The common part of both pipelines; send differs only in how the arguments are held. It runs with
// mu_ held.
int32_t RedisClient::RunPipeline(std::size_t count, bool empty_command,
                                 const std::function<bool(Clock::time_point, std::string&)>& send,
                                 std::vector<RedisReply>& replies, std::string* why, bool* failed_fast) {
    const brenlox2::WaitScope waiting;
    std::lock_guard<std::mutex> lock(mu_);
    replies.clear();
    if (failed_fast != nullptr) *failed_fast = false;
    std::string reason;
    auto fail = [&](const std::string& text) {
        replies.clear();
        if (why != nullptr) *why = text;
        return kRedisError;
    };
    // Nothing to send is a success, even with no server configured or while Redis is down.
    if (count == 0) return kRedisOk;
    Clock::time_point deadline;
    if (!OpenExchange(empty_command, deadline, reason, failed_fast)) return fail(reason);
    replies.resize(count);
    bool ok = send(deadline, reason);
    // Redis answers in command order, so replies[i] belongs to command i. One deadline covers the
    // whole batch, not each reply.
    for (std::size_t i = 0; ok && i < count; ++i) ok = link_.Receive(replies[i], deadline, reason);
    if (!ok) {
        // Replies still to come would be taken for the next command's.
        LoseLink(reason);
        // Replies already received are thrown away with the rest, though the server may have run
        // some or all of the commands.
        return fail(reason);
    }
    // Unlike Command, this is returned even if single replies are errors; the caller must check
    // each one.
    return kRedisOk;
}

bool RedisClient::IsConnected() const {
    // A command holds this mutex while it waits for Redis, so even this query can block until that
    // command ends.
    std::lock_guard<std::mutex> lock(mu_);
    return link_.Connected();
}

bool RedisClient::IsDown() const {
    std::lock_guard<std::mutex> lock(mu_);
    // Stays true after the prober has succeeded, until a command takes over the new link.
    return down_;
}

void RedisClient::Disconnect() {
    std::lock_guard<std::mutex> lock(mu_);
    StopProbing();
    // The configuration is kept and the client does not count as down, so the next command simply
    // connects again.
    down_ = false;
    Drop(std::string());
}
