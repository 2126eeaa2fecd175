#pragma once
// Settings of the Redis server, filled from the configuration element `redis`.
#include <cstdint>
#include <string>

// Default bound, in milliseconds, on every wait for Redis: a connect, a
// command and its reply. Running out of it is a failure, so an unreachable or
// hung Redis server never holds the I/O thread longer than this.
const int32_t kRedisDefaultTimeoutMs = 3000;
// Default pause after a failed connect (or a lost reply) before the next
// attempt; calls made within it fail at once instead of waiting again.
const int32_t kRedisDefaultReconnectIntervalMs = 1000;

struct redis_cfg {
    std::string host_;  // numeric address or host name
    int32_t port_ = 0;
    std::string password_;  // sent with AUTH; may be empty
    int32_t timeout_ms_ = kRedisDefaultTimeoutMs;
    int32_t reconnect_interval_ms_ = kRedisDefaultReconnectIntervalMs;
};
