#pragma once
// The record writers' Redis list client: a connection of its own, so that
// their pushes never queue behind the hall's commands. Every request waits
// at most the configured bound; while Redis is down requests fail at once and
// the connection is tried again at growing pauses (see RedisClient).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "redis_cfg.h"

class RedisClient;

class Requestor {
public:
    // The outcome of the last request.
    struct Result {
        enum Code {
            kFailed = -1,  // no reply: not sent, Redis down, time-out, link lost
            kNil = 0,
            kBulk = 1,
            kInteger = 2,
            kArray = 3,
            kError = 4,
            kStatus = 8,
        };
        int resultCode_ = kFailed;
        std::string err_;     // the server's error, or why no reply came
        std::string status_;  // the text of a status reply
        std::vector<int64_t> intResults_;
        std::vector<std::string> results_;

        // An integer reply (a push or a length): its value in *value.
        bool Integer(int64_t* value) const;
        bool StatusOk() const { return resultCode_ == kStatus && status_ == "OK"; }
    };

    enum DIRECTION { LEFT = 0, RIGHT = 1 };

    explicit Requestor(const redis_cfg& cfg);
    ~Requestor();
    Requestor(const Requestor&) = delete;
    Requestor& operator=(const Requestor&) = delete;

    // LPUSH (LEFT) or RPUSH (RIGHT) of one value.
    const Result& push(DIRECTION direction, const std::string& key, const std::string& value);
    const Result& llen(const std::string& key);
    const Result& ltrim(const std::string& key, int64_t start, int64_t stop);

private:
    const Result& Request(const std::vector<std::string>& args);

    std::unique_ptr<RedisClient> client_;
    Result result_;
};
