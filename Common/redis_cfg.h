#pragma once
// Settings of the Redis server, filled from the configuration element `redis`.
#include <cstdint>
#include <string>

// Default bound, in milliseconds, on every wait for Redis: a connect, a
// command and its reply. Running out of it is a failure, and Redis then counts
// as down: later calls fail at once until it answers again.
const int32_t kRedisDefaultTimeoutMs = 1000;
// Default pause after a failure before the first attempt to reconnect, made
// off the calling thread; each failed attempt doubles the pause up to
// kRedisMaxReconnectIntervalMs (or the setting, when that is larger).
const int32_t kRedisDefaultReconnectIntervalMs = 250;
const int32_t kRedisMaxReconnectIntervalMs = 1000;

struct redis_cfg {
    std::string host_;  // numeric address or host name
    int32_t port_ = 0;
    std::string password_;  // sent with AUTH; may be empty
    int32_t timeout_ms_ = kRedisDefaultTimeoutMs;
    int32_t reconnect_interval_ms_ = kRedisDefaultReconnectIntervalMs;
};
