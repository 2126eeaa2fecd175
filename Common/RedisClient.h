#pragma once
// A synchronous Redis command client with a bound on every wait, on hiredis.
//
// RedisReply  one reply, copied out of hiredis (owns its data).
// RedisLink   one connection: connect, send, receive, each bounded by a deadline.
// RedisClient the command client shared by the process: one command at a
//             time, reconnecting by itself when its link is lost.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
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

    bool Connect(const std::string& host, int port, Clock::time_point deadline, std::string& why);
    void Close();
    bool Connected() const { return ctx_ != nullptr; }
    int fd() const;

    // Writes one command (arguments binary-safe) without reading its reply.
    bool Send(const std::vector<std::string>& args, Clock::time_point deadline, std::string& why);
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
// waits for its reply, all within cfg.timeout_ms_. A lost link is reconnected
// on the next call (no sooner than cfg.reconnect_interval_ms_ after a failed
// attempt; calls in between fail at once), with AUTH again when a password is
// set. Safe to call from any thread; calls are serialised.
class RedisClient {
public:
    using ConnectCallback = std::function<void(const std::string& host, int port, RedisConnectState state)>;
    using AuthCallback = std::function<void(const RedisReply& reply)>;

    RedisClient() = default;
    ~RedisClient();
    RedisClient(const RedisClient&) = delete;
    RedisClient& operator=(const RedisClient&) = delete;

    // Callbacks run on the thread of the call that connects; set them before Connect.
    void SetConnectCallback(ConnectCallback cb);
    void SetAuthCallback(AuthCallback cb);

    // Remembers the settings and connects within cfg.timeout_ms_. With
    // auth_always AUTH is sent on this connect even for an empty password;
    // reconnections send it only for a non-empty one. A refused AUTH is
    // reported to the auth callback and leaves the link up. 0, or -24 with
    // the reason in why (later calls still try to connect).
    int32_t Connect(const redis_cfg& cfg, bool auth_always, std::string* why = nullptr);

    // Sends one command and waits for its reply. 0 when a reply came that is
    // not an error. -24 otherwise: reply then is the server's error reply, or
    // nil when no reply came (not configured, no link, time-out, link lost),
    // and why (when given) tells the reason.
    int32_t Command(const std::vector<std::string>& args, RedisReply& reply, std::string* why = nullptr);

    bool IsConnected() const;
    // Closes the link; the next Command connects again.
    void Disconnect();

private:
    bool Reconnect(RedisLink::Clock::time_point deadline, bool auth, std::string& why);
    void Drop();
    void Notify(RedisConnectState state);

    mutable std::mutex mu_;
    redis_cfg cfg_;
    bool configured_ = false;
    RedisLink link_;
    bool failed_recently_ = false;
    RedisLink::Clock::time_point last_failure_;
    ConnectCallback connect_cb_;
    AuthCallback auth_cb_;
};
