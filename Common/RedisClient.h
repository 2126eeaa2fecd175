#pragma once
// A synchronous Redis command client with a bound on every wait, on hiredis.
//
// RedisReply  one reply, copied out of hiredis (owns its data).
// RedisLink   one connection: connect, send, receive, each bounded by a deadline.
// RedisClient the command client shared by the process: one command at a
//             time; while Redis is down calls fail at once and a thread of
//             its own reconnects.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "redis_cfg.h"

struct redisContext;

// Result codes of the Redis calls (values of proto.error_code).
const int32_t kRedisOk = 0;
const int32_t kRedisError = -24;  // ERROR_SERVER_REDIS_ERROR

class RedisReply {
public:
    enum class Type { kNil, kStatus, kString, kError, kInteger, kArray };

    RedisReply() = default;
    static RedisReply Nil() { return RedisReply(); }
    static RedisReply Status(std::string text);
    static RedisReply String(std::string text);
    static RedisReply Error(std::string text);
    static RedisReply Integer(int64_t value);
    static RedisReply Array(std::vector<RedisReply> elements);

    Type type() const { return type_; }
    bool is_nil() const { return type_ == Type::kNil; }
    bool is_status() const { return type_ == Type::kStatus; }
    bool is_bulk_string() const { return type_ == Type::kString; }
    // A status or a bulk string; an error reply is not a string here.
    bool is_string() const { return type_ == Type::kStatus || type_ == Type::kString; }
    bool is_error() const { return type_ == Type::kError; }
    bool is_integer() const { return type_ == Type::kInteger; }
    bool is_array() const { return type_ == Type::kArray; }

    // Text of a status, bulk string or error; empty otherwise.
    const std::string& as_string() const { return text_; }
    // Value of an integer reply; 0 otherwise.
    int64_t as_integer() const { return integer_; }
    // Elements of an array reply; empty otherwise.
    const std::vector<RedisReply>& as_array() const { return elements_; }

    // Printed form for log lines: the text of a status, bulk string or error,
    // "(nil)", the decimal integer, or the elements of an array one after
    // another without separators.
    std::string Print() const;

private:
    Type type_ = Type::kNil;
    std::string text_;
    int64_t integer_ = 0;
    std::vector<RedisReply> elements_;
};

// One TCP connection to Redis. Every call that may wait takes a deadline and
// fails when it passes; after any failure the link must be closed.
class RedisLink {
public:
    using Clock = std::chrono::steady_clock;

    RedisLink() = default;
    ~RedisLink();
    RedisLink(const RedisLink&) = delete;
    RedisLink& operator=(const RedisLink&) = delete;
    // A link made on one thread is handed to another by moving it.
    RedisLink(RedisLink&& other) noexcept;
    RedisLink& operator=(RedisLink&& other) noexcept;

    bool Connect(const std::string& host, int port, Clock::time_point deadline, std::string& why);
    void Close();
    bool Connected() const { return ctx_ != nullptr; }
    int fd() const;

    // Writes one command (arguments binary-safe) without reading its reply.
    bool Send(const std::vector<std::string>& args, Clock::time_point deadline, std::string& why);
    // Writes the commands one after another, without reading their replies.
    bool SendAll(const std::vector<std::vector<std::string> >& commands, Clock::time_point deadline,
                 std::string& why);
    // As SendAll, each command given as views of its arguments: a command
    // over many keys is written without a copy of them.
    bool SendViews(const std::vector<std::vector<std::string_view> >& commands, Clock::time_point deadline,
                   std::string& why);
    // Waits for the next reply.
    bool Receive(RedisReply& reply, Clock::time_point deadline, std::string& why);
    // Send, then Receive.
    bool Exchange(const std::vector<std::string>& args, RedisReply& reply, Clock::time_point deadline,
                  std::string& why);

    // For callers that poll fd() themselves: reads the bytes that have
    // arrived (fails on EOF), then takes the replies complete in the buffer.
    bool ReadAvailable(std::string& why);
    // got is false when no complete reply is buffered.
    bool TakeBuffered(RedisReply& reply, bool& got, std::string& why);

    // True when the idle link has something to read: in request and reply
    // use that means the server closed it (or sent what nobody asked for).
    bool HasPendingInput() const;

private:
    // Formats a command into the output buffer; Flush writes the buffer.
    bool Append(const std::vector<std::string>& args, std::string& why);
    bool AppendArgv(int argc, const char** argv, const size_t* lens, std::string& why);
    bool Flush(Clock::time_point deadline, std::string& why);

    redisContext* ctx_ = nullptr;
};

// Connection states reported to the connect callback.
enum class RedisConnectState {
    dropped = 0,  // a connection that was up is lost
    start = 1,    // a connect attempt begins
    sleeping = 2,
    ok = 3,      // the attempt succeeded
    failed = 4,  // the attempt failed
    lookup_failed = 5,
    stopped = 6,
};

// The process's Redis command client. Each Command sends one command and
// waits for its reply, all within cfg.timeout_ms_.
//
// Up and down: a call that meets a time-out or a lost link fails, and from then
// on Redis counts as down: every call fails at once, without waiting, while a
// prober thread of the client tries to connect again (connect, AUTH when a
// password is set, PING, all within cfg.timeout_ms_), first after
// cfg.reconnect_interval_ms_, then at doubling pauses of at most
// kRedisMaxReconnectIntervalMs (or the setting when larger). The link it makes
// is handed over to the next call, which uses it at once: Redis is up again.
// So a hung server costs the calling thread one bounded wait per outage, not
// one per call.
//
// A link found closed while idle (a server restart) is replaced at once, on
// the calling thread and within the bound, before Redis counts as down.
//
// Calls are serialised; the client may be called from any thread. The
// callbacks run on the calling thread, never on the prober.
class RedisClient {
public:
    // detail: the reason with `dropped` and `failed`; with `ok` after an
    // outage, how long it lasted; empty otherwise.
    using ConnectCallback = std::function<void(const std::string& host, int port, RedisConnectState state,
                                               const std::string& detail)>;
    using AuthCallback = std::function<void(const RedisReply& reply)>;

    RedisClient() = default;
    ~RedisClient();  // stops the prober (waits for an attempt under way)
    RedisClient(const RedisClient&) = delete;
    RedisClient& operator=(const RedisClient&) = delete;

    // Set them before Connect.
    void SetConnectCallback(ConnectCallback cb);
    void SetAuthCallback(AuthCallback cb);

    // Remembers the settings and connects within cfg.timeout_ms_. With
    // auth_always AUTH is sent on this connect even for an empty password;
    // reconnections send it only for a non-empty one. A refused AUTH is
    // reported to the auth callback and leaves the link up. 0, or -24 with
    // the reason in why; Redis then counts as down and the prober starts.
    int32_t Connect(const redis_cfg& cfg, bool auth_always, std::string* why = nullptr);

    // Sends one command and waits for its reply. 0 when a reply came that is
    // not an error. -24 otherwise: reply then is the server's error reply, or
    // nil when no reply came (not configured, Redis down, time-out, link
    // lost), and why (when given) tells the reason. failed_fast (when given)
    // tells a failure without any wait because Redis was down.
    int32_t Command(const std::vector<std::string>& args, RedisReply& reply, std::string* why = nullptr,
                    bool* failed_fast = nullptr);
    // Writes all the commands, then reads their replies, all
    // within one cfg.timeout_ms_: one round trip for many commands. 0 when a
    // reply came for every command, replies[i] that of commands[i] (an error
    // reply among them is that command's answer). -24 otherwise, replies
    // empty, why and failed_fast as with Command; Redis then counts as down
    // as after a failed Command.
    int32_t Pipeline(const std::vector<std::vector<std::string> >& commands, std::vector<RedisReply>& replies,
                     std::string* why = nullptr, bool* failed_fast = nullptr);
    // Pipeline of commands given as views of their arguments.
    int32_t PipelineViews(const std::vector<std::vector<std::string_view> >& commands,
                          std::vector<RedisReply>& replies, std::string* why = nullptr,
                          bool* failed_fast = nullptr);

    bool IsConnected() const;
    // True while Redis counts as down and calls fail at once.
    bool IsDown() const;
    // Closes the link and stops reconnecting; the next Command connects on
    // the calling thread.
    void Disconnect();

private:
    using Clock = RedisLink::Clock;

    // The link to send on: false, with the reason, while Redis is down
    // (failed_fast) or when no link can be made within the deadline.
    bool UsableLink(Clock::time_point deadline, std::string& reason, bool& failed_fast);
    // What every exchange opens with: a configured server, no empty command
    // and a usable link. Sets the exchange's deadline; false with the reason.
    bool OpenExchange(bool empty_command, Clock::time_point& deadline, std::string& reason,
                      bool* failed_fast);
    // A pipeline of count commands that send writes; as Pipeline answers.
    int32_t RunPipeline(std::size_t count, bool empty_command,
                        const std::function<bool(Clock::time_point, std::string&)>& send,
                        std::vector<RedisReply>& replies, std::string* why, bool* failed_fast);
    // After a failed exchange: replies may still come, so the link goes.
    void LoseLink(const std::string& reason);
    bool Reconnect(Clock::time_point deadline, bool auth, std::string& why);
    void Drop(const std::string& why);
    void GoDown(const std::string& why);
    bool TakeReadyLink();
    void StopProbing();
    void Notify(RedisConnectState state, const std::string& detail = std::string());
    void ProbeLoop();

    // The calling side, under mu_.
    mutable std::mutex mu_;
    redis_cfg cfg_;
    bool configured_ = false;
    RedisLink link_;
    bool down_ = false;
    Clock::time_point down_since_;
    std::string down_why_;
    ConnectCallback connect_cb_;
    AuthCallback auth_cb_;
    std::thread prober_;  // started at the first outage

    // Shared with the prober, under probe_mu_. The calling side never holds
    // probe_mu_ while it waits on Redis, and the prober never takes mu_.
    std::mutex probe_mu_;
    std::condition_variable probe_cv_;
    bool stop_ = false;
    bool probing_ = false;  // an outage is under way and no link is ready yet
    uint64_t outage_ = 0;   // a new outage, a new setting or a stop discards older attempts
    redis_cfg probe_cfg_;
    int32_t pause_ms_ = 0;   // before the next attempt
    std::string probe_why_;  // why the last attempt failed
    RedisLink ready_;        // a link the prober made, waiting for the next call
    bool ready_auth_sent_ = false;
    RedisReply ready_auth_reply_;
};
