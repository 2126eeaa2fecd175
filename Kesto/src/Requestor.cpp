/*
 * Turns list operations into Redis commands, and each reply into a plain result with a code and
 * the fields that go with it. The operations all go through one request function, which overwrites
 * the single stored result and returns a reference to it. A caller must therefore read or copy an
 * answer before making the next request.
 */
#include "Requestor.h"

#include "RedisClient.h"

// On false *value stays untouched, so the return must be tested before the number is used.
bool Requestor::Result::Integer(int64_t* value) const {
    if (resultCode_ != kInteger || intResults_.empty()) return false;
    *value = intResults_.front();
    return true;
}

Requestor::Requestor(const redis_cfg& cfg) : client_(new RedisClient) {
    // A failed first connect leaves the client down and probing: the writers
    // fail at once until Redis answers.
    client_->Connect(cfg, false);
}

// Defined here because deleting the client needs the full RedisClient type, which the header only
// declares.
Requestor::~Requestor() {}

const Requestor::Result& Requestor::push(DIRECTION direction, const std::string& key,
                                         const std::string& value) {
    return Request({direction == RIGHT ? "RPUSH" : "LPUSH", key, value});
}

const Requestor::Result& Requestor::llen(const std::string& key) { return Request({"LLEN", key}); }

const Requestor::Result& Requestor::ltrim(const std::string& key, int64_t start, int64_t stop) {
    return Request({"LTRIM", key, std::to_string(start), std::to_string(stop)});
}

const Requestor::Result& Requestor::Request(const std::vector<std::string>& args) {
    // Empties the lists as well as the code: otherwise push_back would leave an earlier request's
    // integer in front, where Integer() reads.
    result_ = Result();
    RedisReply reply;
    std::string why;
    client_->Command(args, reply, &why);
    switch (reply.type()) {
        case RedisReply::Type::kNil:
            // A nil reply to these commands never comes: no reply came at all.
            result_.resultCode_ = Result::kFailed;
            result_.err_ = why;
            break;
        case RedisReply::Type::kStatus:
            result_.resultCode_ = Result::kStatus;
            result_.status_ = reply.as_string();
            break;
        case RedisReply::Type::kString:
            result_.resultCode_ = Result::kBulk;
            result_.results_.push_back(reply.as_string());
            break;
        case RedisReply::Type::kError:
            result_.resultCode_ = Result::kError;
            result_.err_ = reply.as_string();
            break;
        case RedisReply::Type::kInteger:
            result_.resultCode_ = Result::kInteger;
            result_.intResults_.push_back(reply.as_integer());
            break;
        case RedisReply::Type::kArray:
            result_.resultCode_ = Result::kArray;
            for (const RedisReply& e : reply.as_array()) result_.results_.push_back(e.as_string());
            break;
    }
    return result_;
}
