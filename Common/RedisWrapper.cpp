#include "RedisWrapper.h"

#include <glog/logging.h>

#include <sstream>

#include "helper.h"

namespace {

const char kCountryField[] = "parent_country";

// " [ a, b,  ]", the way key lists appear in log lines.
std::string PrintKeys(const std::vector<std::string>& keys) {
    std::ostringstream os;
    os << keys;
    return os.str();
}

}  // namespace

void CRedisWrapper::Init(const redis_cfg& cfg) {
    LOG(INFO) << "(INFO) Init|Start redis_client_.connect";
    redis_client_.SetConnectCallback([](const std::string& host, int port, RedisConnectState state) {
        if (state == RedisConnectState::dropped)
            LOG(ERROR) << "(ERROR) operator()|redis_client_ disconnected from " << host << ":" << port
                       << "\n";
        else
            LOG(INFO) << "(INFO) operator()|redis_client_.connect status:" << static_cast<int>(state);
    });
    redis_client_.SetAuthCallback([](const RedisReply& reply) {
        if (reply.is_error())
            LOG(ERROR) << "(ERROR) operator()|Authentication failed: " << reply.as_string() << "\n";
        else
            LOG(INFO) << "(INFO) operator()|successful authentication\n";
    });
    std::string why;
    if (redis_client_.Connect(cfg, true, &why) != kRedisOk)
        LOG(ERROR) << "(ERROR) Init|redis_client_.connect failed,exception:" << why;
}

// Each operation below logs its failures in one of three forms: the
// exception form ("key:<key>,exception:<why>") when no reply came, the reply
// form ("key:<key>,reply:<error>") for an error reply, and its own text for a
// reply of an unexpected kind where the key table gives one.

int32_t CRedisWrapper::exists(const std::vector<std::string>& keys, bool& value) {
    value = false;
    std::vector<std::string> args{"EXISTS"};
    args.insert(args.end(), keys.begin(), keys.end());
    RedisReply reply;
    std::string why;
    if (redis_client_.Command(args, reply, &why) != kRedisOk) {
        LOG(ERROR) << "(ERROR) exists|keys:" << PrintKeys(keys)
                   << (reply.is_error() ? ",reply:" : ",exception:") << why;
        return kRedisError;
    }
    value = reply.is_integer() && reply.as_integer() == static_cast<int64_t>(keys.size());
    return kRedisOk;
}

int32_t CRedisWrapper::del(const std::vector<std::string>& keys, bool& exec_result) {
    exec_result = false;
    std::vector<std::string> args{"DEL"};
    args.insert(args.end(), keys.begin(), keys.end());
    RedisReply reply;
    std::string why;
    if (redis_client_.Command(args, reply, &why) != kRedisOk) {
        LOG(ERROR) << "(ERROR) del|keys:" << PrintKeys(keys) << (reply.is_error() ? ",reply:" : ",exception:")
                   << why;
        return kRedisError;
    }
    exec_result = reply.is_integer() && reply.as_integer() == static_cast<int64_t>(keys.size());
    return kRedisOk;
}

int32_t CRedisWrapper::hmset(const std::string& key,
                             const std::vector<std::pair<std::string, std::string> >& field_val,
                             bool& exec_result) {
    exec_result = false;
    std::vector<std::string> args{"HMSET", key};
    for (const auto& fv : field_val) {
        args.push_back(fv.first);
        args.push_back(fv.second);
    }
    RedisReply reply;
    std::string why;
    if (redis_client_.Command(args, reply, &why) != kRedisOk) {
        LOG(ERROR) << "(ERROR) hmset|key:" << key << (reply.is_error() ? ",reply:" : ",exception:") << why;
        return kRedisError;
    }
    exec_result = reply.is_string() && reply.as_string() == "OK";
    return kRedisOk;
}

int32_t CRedisWrapper::sadd(const std::string& key, const std::vector<std::string>& value,
                            bool& exec_result) {
    exec_result = false;
    std::vector<std::string> args{"SADD", key};
    args.insert(args.end(), value.begin(), value.end());
    RedisReply reply;
    std::string why;
    if (redis_client_.Command(args, reply, &why) != kRedisOk) {
        LOG(ERROR) << "(ERROR) sadd|key:" << key << (reply.is_error() ? ",reply:" : ",exception:") << why;
        return kRedisError;
    }
    exec_result = reply.is_integer() && reply.as_integer() == static_cast<int64_t>(value.size());
    return kRedisOk;
}

int32_t CRedisWrapper::sadd(const std::string& key, const std::string& value, bool& exec_result) {
    return sadd(key, std::vector<std::string>{value}, exec_result);
}

int32_t CRedisWrapper::srem(const std::string& key, const std::vector<std::string>& value,
                            bool& exec_result) {
    exec_result = false;
    std::vector<std::string> args{"SREM", key};
    args.insert(args.end(), value.begin(), value.end());
    RedisReply reply;
    std::string why;
    if (redis_client_.Command(args, reply, &why) != kRedisOk) {
        LOG(ERROR) << "(ERROR) srem|key:" << key << (reply.is_error() ? ",reply:" : ",exception:") << why;
        return kRedisError;
    }
    exec_result = reply.is_integer() && reply.as_integer() == static_cast<int64_t>(value.size());
    return kRedisOk;
}

int32_t CRedisWrapper::srem(const std::string& key, const std::string& value, bool& exec_result) {
    return srem(key, std::vector<std::string>{value}, exec_result);
}

int32_t CRedisWrapper::sismember(const std::string& key, const std::string& value, bool& exec_result) {
    exec_result = false;
    RedisReply reply;
    std::string why;
    if (redis_client_.Command({"SISMEMBER", key, value}, reply, &why) != kRedisOk) {
        LOG(ERROR) << "(ERROR) sismember|key:" << key << (reply.is_error() ? ",reply:" : ",exception:")
                   << why;
        return kRedisError;
    }
    exec_result = reply.is_integer() && reply.as_integer() == 1;
    return kRedisOk;
}

int32_t CRedisWrapper::Hexists(const std::string& key, const std::string& field, bool& res) {
    res = false;
    RedisReply reply;
    std::string why;
    if (redis_client_.Command({"HEXISTS", key, field}, reply, &why) != kRedisOk) {
        if (reply.is_error())
            LOG(ERROR) << "(ERROR) Hexists|key:" << key << ",reply:" << why;
        else
            LOG(ERROR) << "(ERROR) Hexists|CRedisWrapper::existsexception:" << why;
        return kRedisError;
    }
    res = reply.is_integer() && reply.as_integer() == 1;
    return kRedisOk;
}

int32_t CRedisWrapper::get(const std::string& key, std::string& value) {
    RedisReply reply;
    std::string why;
    if (redis_client_.Command({"GET", key}, reply, &why) != kRedisOk) {
        if (reply.is_error())
            LOG(ERROR) << "(ERROR) get|get failed,key:" << key << ",reply:" << why;
        else
            LOG(ERROR) << "(ERROR) get|key:" << key << ",exception:" << why;
        return kRedisError;
    }
    if (!reply.is_string()) {
        LOG(ERROR) << "(ERROR) get|get failed,key:" << key;
        return kRedisError;
    }
    value = reply.as_string();
    return kRedisOk;
}

int32_t CRedisWrapper::hget(const std::string& key, const std::string& field, std::string& value) {
    RedisReply reply;
    std::string why;
    if (redis_client_.Command({"HGET", key, field}, reply, &why) != kRedisOk) {
        LOG(ERROR) << "(ERROR) hget|key:" << key << (reply.is_error() ? ",reply:" : ",exception:") << why;
        return kRedisError;
    }
    // A missing hash or field is an ordinary answer: no log.
    if (!reply.is_string()) return kRedisError;
    value = reply.as_string();
    return kRedisOk;
}

int32_t CRedisWrapper::keys(const std::string& key_pattern, std::vector<std::string>& keys) {
    RedisReply reply;
    std::string why;
    if (redis_client_.Command({"KEYS", key_pattern}, reply, &why) != kRedisOk) {
        if (reply.is_error())
            LOG(ERROR) << "(ERROR) keys|keys failed,key:" << key_pattern << ",reply:" << why;
        else
            LOG(ERROR) << "(ERROR) keys|key:" << key_pattern << ",exception:" << why;
        return kRedisError;
    }
    if (!reply.is_array()) {
        LOG(ERROR) << "(ERROR) keys|keys failed,key:" << key_pattern;
        return kRedisError;
    }
    for (const RedisReply& e : reply.as_array())
        if (e.is_string()) keys.push_back(e.as_string());
    return kRedisOk;
}

int32_t CRedisWrapper::hgetall(const std::string& key, std::vector<std::string>& values) {
    RedisReply reply;
    std::string why;
    if (redis_client_.Command({"HGETALL", key}, reply, &why) != kRedisOk) {
        if (reply.is_error())
            LOG(ERROR) << "(ERROR) hgetall|" << key << ",reply:" << reply.Print();
        else
            LOG(ERROR) << "(ERROR) hgetall|key:" << key << ",exception:" << why;
        return kRedisError;
    }
    if (!reply.is_array()) {
        LOG(ERROR) << "(ERROR) hgetall|" << key << ",reply:" << reply.Print();
        return kRedisError;
    }
    for (const RedisReply& e : reply.as_array())
        if (e.is_string()) values.push_back(e.as_string());
    return kRedisOk;
}

int32_t CRedisWrapper::smembers(const std::string& key, std::vector<std::string>& values) {
    RedisReply reply;
    std::string why;
    if (redis_client_.Command({"SMEMBERS", key}, reply, &why) != kRedisOk) {
        if (reply.is_error())
            LOG(ERROR) << "(ERROR) smembers|" << key << ",reply:" << reply.Print();
        else
            LOG(ERROR) << "(ERROR) smembers|key:" << key << ",exception:" << why;
        return kRedisError;
    }
    if (!reply.is_array()) {
        LOG(ERROR) << "(ERROR) smembers|" << key << ",reply:" << reply.Print();
        return kRedisError;
    }
    for (const RedisReply& e : reply.as_array())
        if (e.is_string()) values.push_back(e.as_string());
    return kRedisOk;
}

int32_t CRedisWrapper::hset(const std::string& key, const std::string& field, const std::string& value) {
    RedisReply reply;
    std::string why;
    if (redis_client_.Command({"HSET", key, field, value}, reply, &why) != kRedisOk) {
        LOG(ERROR) << "(ERROR) hset|key:" << key << (reply.is_error() ? ",reply:" : ",exception:") << why;
        return kRedisError;
    }
    return kRedisOk;
}

int32_t CRedisWrapper::hdel(const std::string& key, const std::vector<std::string>& fields) {
    std::vector<std::string> args{"HDEL", key};
    args.insert(args.end(), fields.begin(), fields.end());
    RedisReply reply;
    std::string why;
    if (redis_client_.Command(args, reply, &why) != kRedisOk) {
        LOG(ERROR) << "(ERROR) hdel|key:" << key << (reply.is_error() ? ",reply:" : ",exception:") << why;
        return kRedisError;
    }
    return kRedisOk;
}

int32_t CRedisWrapper::Expire(const std::string& key, int32_t expire_time) {
    RedisReply reply;
    std::string why;
    if (redis_client_.Command({"EXPIRE", key, std::to_string(expire_time)}, reply, &why) != kRedisOk) {
        LOG(ERROR) << "(ERROR) Expire|key:" << key << (reply.is_error() ? ",reply:" : ",exception:") << why;
        return kRedisError;
    }
    return kRedisOk;
}

int32_t CRedisWrapper::set_asyn(const std::string& key, const std::string& value) {
    RedisReply reply;
    std::string why;
    if (redis_client_.Command({"SET", key, value}, reply, &why) != kRedisOk) {
        LOG(ERROR) << "(ERROR) set_asyn|key:" << key << (reply.is_error() ? ",reply:" : ",exception:") << why;
        return kRedisError;
    }
    return kRedisOk;
}

std::string CRedisWrapper::get_user_country(int32_t mid) {
    std::string country;
    if (hget(kKey_UserBasicInfo + std::to_string(mid), kCountryField, country) != kRedisOk)
        return std::string();
    return country;
}

int32_t CRedisWrapper::set_user_country(int32_t mid, const std::string& country) {
    return hset(kKey_UserBasicInfo + std::to_string(mid), kCountryField, country);
}
