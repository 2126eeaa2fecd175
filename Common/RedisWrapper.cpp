/*
 * Offers Redis commands as typed calls that log their own failures and return kRedisOk or
 * kRedisError. A single command goes through Run, which sends it, and Check, which judges the
 * outcome by a Failure: the log texts and the kind of reply wanted. RunCounted and RunAppending
 * build on Run for commands that answer with a count or a list. Batch queues commands with their
 * Failures, sends them in one pipeline and passes each reply to the same Check. sismember_each
 * pipelines script runs and reads their nested replies itself. Init gives the client its server,
 * so it comes first.
 */
#include "RedisWrapper.h"

#include <glog/logging.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string_view>

#include "helper.h"

namespace {

// The country calls of the wrapper and of Batch all use this field of the user's hash, so readers
// and writers agree on it.
const char kCountryField[] = "parent_country";

// " [ a, b,  ]", the way key lists appear in log lines.
std::string PrintKeys(const std::vector<std::string>& keys) {
    std::ostringstream os;
    os << keys;
    return os.str();
}

// A command followed by the given arguments.
std::vector<std::string> WithArgs(std::vector<std::string> head, const std::vector<std::string>& rest) {
    // {"SADD", "k"} with {"a", "b"} gives SADD k a b. An empty rest leaves the bare head, which
    // Redis answers with an argument-count error, so the call then returns kRedisError.
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
}

}  // namespace

void CRedisWrapper::Init(const redis_cfg& cfg) {
    LOG(INFO) << "(INFO) Init|Start redis_client_.connect";
    // Both callbacks are set before Connect, which already reports its first attempt and the AUTH
    // reply through them.
    redis_client_.SetConnectCallback(
        [](const std::string& host, int port, RedisConnectState state, const std::string& detail) {
            // Only a lost link is an error line here. A failed attempt appears as status 4 at INFO
            // level, and for the first connect the end of Init adds the error line.
            if (state == RedisConnectState::dropped)
                LOG(ERROR) << "(ERROR) operator()|redis_client_ disconnected from " << host << ":" << port
                           << (detail.empty() ? "" : ", " + detail) << "\n";
            else
                LOG(INFO) << "(INFO) operator()|redis_client_.connect status:" << static_cast<int>(state)
                          << (detail.empty() ? "" : ", " + detail);
        });
    // Connect can succeed although AUTH was refused, so its return value does not tell of a
    // refusal; this callback does.
    redis_client_.SetAuthCallback([](const RedisReply& reply) {
        if (reply.is_error())
            LOG(ERROR) << "(ERROR) operator()|Authentication failed: " << reply.as_string() << "\n";
        else
            LOG(INFO) << "(INFO) operator()|successful authentication\n";
    });
    // A failure is logged and not returned. The client goes on trying by itself, so later calls
    // can succeed without another Init.
    std::string why;
    // No password, no AUTH: a server without one refuses it.
    if (redis_client_.Connect(cfg, false, &why) != kRedisOk)
        LOG(ERROR) << "(ERROR) Init|redis_client_.connect failed,exception:" << why;
}

// A failure line is "(ERROR) <op>|" followed by `no_reply` and
// "exception:<why>" when no reply came, or by `refused` and ",reply:<reply>"
// for an error reply. A reply of an unwanted kind is not logged, logged as
// `refused` alone, or in full like an error reply.
struct CRedisWrapper::Failure {
    // The usual lines, naming the key.
    static Failure OnKey(const char* op, const std::string& key, Want want = Want::kAny) {
        // For op "sadd" and key "k" the lines are "(ERROR) sadd|key:k,exception:<why>" without a
        // reply and "(ERROR) sadd|key:k,reply:<reply>" for an error reply.
        return {op, "key:" + key + ",", "key:" + key, want};
    }
    static Failure OnKeys(const char* op, const std::vector<std::string>& keys) {
        const std::string printed = "keys:" + PrintKeys(keys);
        return {op, printed + ",", printed};
    }
    // A nil reply is neither string nor array, so with kString a missing key or field counts as a
    // failure.
    bool Takes(const RedisReply& reply) const {
        return want == Want::kAny || (want == Want::kString && reply.is_string()) ||
               (want == Want::kArray && reply.is_array());
    }

    // A bare pointer: Batch keeps a Failure until its Run, so op must be a literal or live as
    // long.
    const char* op;
    std::string no_reply;
    std::string refused;
    Want want = Want::kAny;
    Unwanted unwanted = Unwanted::kQuiet;
};

int32_t CRedisWrapper::Run(const Failure& failure, const std::vector<std::string>& args, RedisReply& reply) {
    std::string why;
    bool failed_fast = false;
    // Command also returns -24 for an error reply. answered is false then too, and Check tells the
    // two cases apart by looking at the reply.
    const bool answered = redis_client_.Command(args, reply, &why, &failed_fast) == kRedisOk;
    return Check(failure, answered, why, failed_fast, reply);
}

// Sends nothing itself, so that Batch can pass in the outcome of each pipelined command. why is
// taken by value because AllowFastFailureLine may append to it.
int32_t CRedisWrapper::Check(const Failure& failure, bool answered, std::string why, bool failed_fast,
                             const RedisReply& reply) {
    const char* op = failure.op;
    if (!answered) {
        // An error reply is logged each time, since the server did answer. Without a reply, only
        // calls that failed without waiting ask the limiter; a call that waited and failed is
        // logged in any case.
        if (reply.is_error()) {
            LOG(ERROR) << "(ERROR) " << op << "|" << failure.refused << ",reply:" << reply.Print();
        } else if (!failed_fast || AllowFastFailureLine(why)) {
            LOG(ERROR) << "(ERROR) " << op << "|" << failure.no_reply << "exception:" << why;
        }
        return kRedisError;
    }
    if (failure.Takes(reply)) return kRedisOk;
    // With kQuiet neither branch applies, and the caller learns of the unwanted reply from the
    // return code alone.
    if (failure.unwanted == Unwanted::kShort)
        LOG(ERROR) << "(ERROR) " << op << "|" << failure.refused;
    else if (failure.unwanted == Unwanted::kFull)
        LOG(ERROR) << "(ERROR) " << op << "|" << failure.refused << ",reply:" << reply.Print();
    return kRedisError;
}

// On true, why may have grown: with left_out at 12 it ends in "; 12 more calls failed at once and
// were not logged". On false it is unchanged and the caller logs nothing.
bool CRedisWrapper::AllowFastFailureLine(std::string& why) {
    int64_t left_out = 0;
    // Calls from several threads share the one limiter, so its state is read and changed under
    // this lock.
    std::lock_guard<std::mutex> lock(fast_failure_mu_);
    if (!fast_failure_log_.Allow(&left_out)) return false;
    if (left_out > 0)
        why += "; " + std::to_string(left_out) + " more calls failed at once and were not logged";
    return true;
}

// The return code tells whether the command ran, the flag whether it counted everything asked for.
// DEL of 3 keys of which one is missing answers 2: the result is kRedisOk with the flag false.
int32_t CRedisWrapper::RunCounted(const Failure& failure, const std::vector<std::string>& args, size_t count,
                                  bool& flag) {
    // Cleared first, so a failed call leaves false and not the caller's old value.
    flag = false;
    RedisReply reply;
    if (Run(failure, args, reply) != kRedisOk) return kRedisError;
    flag = reply.is_integer() && reply.as_integer() == static_cast<int64_t>(count);
    return kRedisOk;
}

int32_t CRedisWrapper::exists(const std::vector<std::string>& keys, bool& value) {
    // EXISTS counts a key once for each time it is named, so a key listed twice still gives true
    // when it exists.
    return RunCounted(Failure::OnKeys("exists", keys), WithArgs({"EXISTS"}, keys), keys.size(), value);
}

int32_t CRedisWrapper::del(const std::vector<std::string>& keys, bool& exec_result) {
    // DEL counts the keys it removed. A key listed twice counts once, and the flag is then false
    // although the key is gone.
    return RunCounted(Failure::OnKeys("del", keys), WithArgs({"DEL"}, keys), keys.size(), exec_result);
}

int32_t CRedisWrapper::hmset(const std::string& key,
                             const std::vector<std::pair<std::string, std::string> >& field_val,
                             bool& exec_result) {
    exec_result = false;
    // Pairs are flattened in order: {a, 1} and {b, 2} give HMSET key a 1 b 2. Without pairs Redis
    // refuses the command and the call fails.
    std::vector<std::string> args{"HMSET", key};
    for (const auto& fv : field_val) {
        args.push_back(fv.first);
        args.push_back(fv.second);
    }
    RedisReply reply;
    if (Run(Failure::OnKey("hmset", key), args, reply) != kRedisOk) return kRedisError;
    exec_result = reply.is_string() && reply.as_string() == "OK";
    return kRedisOk;
}

int32_t CRedisWrapper::sadd(const std::string& key, const std::vector<std::string>& value,
                            bool& exec_result) {
    // SADD counts only members that were new. Adding {a, b} where a is already in the set answers
    // 1, so exec_result is false although both are members now; success of the call is the return
    // code.
    return RunCounted(Failure::OnKey("sadd", key), WithArgs({"SADD", key}, value), value.size(), exec_result);
}

int32_t CRedisWrapper::sadd(const std::string& key, const std::string& value, bool& exec_result) {
    // The vector type is spelled out because a plain {value} would select this same overload and
    // call it without end.
    return sadd(key, std::vector<std::string>{value}, exec_result);
}

int32_t CRedisWrapper::srem(const std::string& key, const std::vector<std::string>& value,
                            bool& exec_result) {
    // SREM counts the members it removed, so one that was not in the set makes exec_result false
    // with kRedisOk.
    return RunCounted(Failure::OnKey("srem", key), WithArgs({"SREM", key}, value), value.size(), exec_result);
}

int32_t CRedisWrapper::srem(const std::string& key, const std::string& value, bool& exec_result) {
    return srem(key, std::vector<std::string>{value}, exec_result);
}

int32_t CRedisWrapper::sismember(const std::string& key, const std::string& value, bool& exec_result) {
    // The answer is 1 or 0, so a count of 1 makes exec_result the membership. A missing key
    // answers 0 and is no failure.
    return RunCounted(Failure::OnKey("sismember", key), {"SISMEMBER", key, value}, 1, exec_result);
}

namespace {

// Asks SISMEMBER of ARGV[1] for each key and answers with the positions
// (from 1) of the keys that hold it, then position and error text of those
// that could not be asked: a few numbers back instead of a reply per key.
const char kSismemberEachScript[] =
    "local hits, errs = {}, {}\n"
    "for i, key in ipairs(KEYS) do\n"
    "  local r = redis.pcall('SISMEMBER', key, ARGV[1])\n"
    "  if type(r) == 'table' then\n"
    "    errs[#errs + 1] = i\n"
    "    errs[#errs + 1] = r.err\n"
    "  elseif r == 1 then\n"
    "    hits[#hits + 1] = i\n"
    "  end\n"
    "end\n"
    "return {hits, errs}\n";

// Keys per script run: a bound on how long one run holds the server.
const std::size_t kKeysPerScript = 1000;

}  // namespace

// members[i] belongs to keys[i]. kRedisError can come with a partly filled result: keys that could
// be asked keep their answer, and those that could not stay false.
int32_t CRedisWrapper::sismember_each(const std::vector<std::string>& keys, const std::string& value,
                                      std::vector<bool>& members) {
    members.assign(keys.size(), false);
    if (keys.empty()) return kRedisOk;
    // Division rounded up: 2500 keys give (2500 + 999) / 1000 = 3 runs, of 1000, 1000 and 500
    // keys.
    const std::size_t runs = (keys.size() + kKeysPerScript - 1) / kKeysPerScript;
    std::vector<std::string> counts;
    // A reallocation would move the strings and leave the earlier views dangling, since short text
    // such as "1000" can be stored inside the string object.
    counts.reserve(runs);  // the commands below point into it
    std::vector<std::vector<std::string_view> > commands;
    for (std::size_t from = 0; from < keys.size(); from += kKeysPerScript) {
        const std::size_t to = std::min(keys.size(), from + kKeysPerScript);
        counts.push_back(std::to_string(to - from));
        // EVAL takes the script, the number of keys, the keys and then the arguments. The number
        // tells Redis where KEYS ends, so value arrives as ARGV[1].
        std::vector<std::string_view> args{"EVAL", kSismemberEachScript, counts.back()};
        args.reserve(args.size() + (to - from) + 1);
        // These are views of the caller's strings, which outlive the exchange because
        // PipelineViews returns only after it.
        for (std::size_t i = from; i < to; ++i) args.push_back(keys[i]);
        args.push_back(value);
        commands.push_back(std::move(args));
    }
    std::vector<RedisReply> replies;
    std::string why;
    bool failed_fast = false;
    if (redis_client_.PipelineViews(commands, replies, &why, &failed_fast) != kRedisOk) {
        // One line for the exchange, not one per key.
        if (!failed_fast || AllowFastFailureLine(why)) {
            LOG(ERROR) << "(ERROR) sismember|key:" << keys.front() << " and " << keys.size() - 1
                       << " more,exception:" << why;
        }
        return kRedisError;
    }
    int32_t rc = kRedisOk;
    for (std::size_t run = 0; run < runs; ++run) {
        const std::size_t from = run * kKeysPerScript;
        // The last run may be shorter: for 2500 keys, run 2 starts at 2000 and holds min(2500,
        // 3000) - 2000 = 500.
        const std::size_t count = std::min(keys.size(), from + kKeysPerScript) - from;
        const RedisReply& reply = replies[run];
        // The key at a position the script answered, or null for one out of range.
        auto key_at = [&](const RedisReply& position) -> const std::string* {
            const int64_t p = position.as_integer();
            if (!position.is_integer() || p < 1 || static_cast<std::size_t>(p) > count) return nullptr;
            // Positions count from 1 within the run: position 7 of run 2 is keys[2000 + 7 - 1],
            // which is keys[2006].
            return &keys[from + static_cast<std::size_t>(p) - 1];
        };
        const std::vector<RedisReply>& parts = reply.as_array();
        if (!reply.is_array() || parts.size() != 2 || !parts[0].is_array() || !parts[1].is_array()) {
            // The script itself refused (no authentication, a busy server):
            // none of this run's keys was asked. One line for the run.
            LOG(ERROR) << "(ERROR) sismember|key:" << keys[from]
                       << (count > 1 ? " and " + std::to_string(count - 1) + " more" : "")
                       << ",reply:" << reply.Print();
            rc = kRedisError;
            // The other runs are still read, so one refused run does not cost their answers.
            continue;
        }
        for (const RedisReply& hit : parts[0].as_array()) {
            if (key_at(hit) != nullptr) members[from + static_cast<std::size_t>(hit.as_integer()) - 1] = true;
        }
        const std::vector<RedisReply>& errs = parts[1].as_array();
        // errs holds pairs of position and error text. The bound e + 1 keeps a text without a
        // partner from being read past the end.
        for (std::size_t e = 0; e + 1 < errs.size(); e += 2) {
            const std::string* key = key_at(errs[e]);
            // A position out of range has no key, so the line then names the first key of the run.
            LOG(ERROR) << "(ERROR) sismember|key:" << (key != nullptr ? *key : keys[from])
                       << ",reply:" << errs[e + 1].Print();
            rc = kRedisError;
        }
    }
    return rc;
}

int32_t CRedisWrapper::Hexists(const std::string& key, const std::string& field, bool& res) {
    // Without a reply the line names no key.
    return RunCounted({"Hexists", "CRedisWrapper::exists", "key:" + key}, {"HEXISTS", key, field}, 1, res);
}

// A missing key answers nil, which is not a wanted string: it is logged as "get failed,key:..."
// and returned as kRedisError. value is left as it was on each failure.
int32_t CRedisWrapper::get(const std::string& key, std::string& value) {
    const Failure failure{"get", "key:" + key + ",", "get failed,key:" + key, Want::kString,
                          Unwanted::kShort};
    RedisReply reply;
    if (Run(failure, {"GET", key}, reply) != kRedisOk) return kRedisError;
    value = reply.as_string();
    return kRedisOk;
}

int32_t CRedisWrapper::hget(const std::string& key, const std::string& field, std::string& value) {
    // A missing hash or field is an ordinary answer: no log.
    RedisReply reply;
    // A field that holds an empty string gives kRedisOk with an empty value, while a missing one
    // gives kRedisError and leaves value alone.
    if (Run(Failure::OnKey("hget", key, Want::kString), {"HGET", key, field}, reply) != kRedisOk)
        return kRedisError;
    value = reply.as_string();
    return kRedisOk;
}

// out is not cleared, so results are added behind what it already holds. Elements that are not
// strings, such as nil, are skipped.
int32_t CRedisWrapper::RunAppending(const Failure& failure, const std::vector<std::string>& args,
                                    std::vector<std::string>& out) {
    RedisReply reply;
    if (Run(failure, args, reply) != kRedisOk) return kRedisError;
    for (const RedisReply& e : reply.as_array())
        if (e.is_string()) out.push_back(e.as_string());
    return kRedisOk;
}

int32_t CRedisWrapper::keys(const std::string& key_pattern, std::vector<std::string>& keys) {
    // KEYS walks the whole key space in one go and holds the server meanwhile; scan does the same
    // search in steps.
    return RunAppending({"keys", "key:" + key_pattern + ",", "keys failed,key:" + key_pattern, Want::kArray,
                         Unwanted::kShort},
                        {"KEYS", key_pattern}, keys);
}

int32_t CRedisWrapper::hgetall(const std::string& key, std::vector<std::string>& values) {
    // HGETALL comes back flat: a hash with a=1 and b=2 appends a, 1, b, 2. A missing key is an
    // empty array, so nothing is appended and the call succeeds.
    return RunAppending({"hgetall", "key:" + key + ",", key, Want::kArray, Unwanted::kFull}, {"HGETALL", key},
                        values);
}

int32_t CRedisWrapper::smembers(const std::string& key, std::vector<std::string>& values) {
    return RunAppending({"smembers", "key:" + key + ",", key, Want::kArray, Unwanted::kFull},
                        {"SMEMBERS", key}, values);
}

int32_t CRedisWrapper::scan(const std::string& key_pattern, std::vector<std::string>& keys) {
    const Failure failure{"scan", "key:" + key_pattern + ",", "scan failed,key:" + key_pattern, Want::kArray,
                          Unwanted::kShort};
    // A key may come back in more than one batch while Redis rehashes.
    std::set<std::string> seen(keys.begin(), keys.end());
    // SCAN starts at cursor 0 and is finished when the server hands back 0.
    std::string cursor = "0";
    // A batch may be empty while the cursor is not yet 0, so only the cursor ends the loop. If a
    // later step fails, the keys found so far stay in keys and the call returns kRedisError.
    do {
        RedisReply reply;
        if (Run(failure, {"SCAN", cursor, "MATCH", key_pattern, "COUNT", "1000"}, reply) != kRedisOk)
            return kRedisError;
        const std::vector<RedisReply>& parts = reply.as_array();
        // A SCAN reply is a pair: the next cursor as a string, then the array of keys.
        if (parts.size() != 2 || !parts[0].is_string() || !parts[1].is_array()) {
            LOG(ERROR) << "(ERROR) scan|unexpected reply,key:" << key_pattern;
            return kRedisError;
        }
        cursor = parts[0].as_string();
        for (const RedisReply& e : parts[1].as_array())
            if (e.is_string() && seen.insert(e.as_string()).second) keys.push_back(e.as_string());
    } while (cursor != "0");
    return kRedisOk;
}

// found tells a missing key from one that holds an empty string, as values[i] is empty for both.
int32_t CRedisWrapper::mget(const std::vector<std::string>& keys, std::vector<std::string>& values,
                            std::vector<bool>& found) {
    values.assign(keys.size(), std::string());
    found.assign(keys.size(), false);
    if (keys.empty()) return kRedisOk;
    RedisReply reply;
    if (Run(Failure::OnKeys("mget", keys), WithArgs({"MGET"}, keys), reply) != kRedisOk) return kRedisError;
    const std::vector<RedisReply>& elements = reply.as_array();
    // Values are matched to keys by index below, so the two lengths have to agree.
    if (!reply.is_array() || elements.size() != keys.size()) {
        LOG(ERROR) << "(ERROR) mget|unexpected reply,keys:" << keys.size();
        return kRedisError;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // MGET answers nil for a missing key and also for one that holds another type, such as a
        // hash; both stay not found.
        if (!elements[i].is_bulk_string()) continue;
        values[i] = elements[i].as_string();
        found[i] = true;
    }
    return kRedisOk;
}

int32_t CRedisWrapper::hset(const std::string& key, const std::string& field, const std::string& value) {
    RedisReply reply;
    // HSET answers 1 for a new field and 0 for an overwritten one. Both are success, so the number
    // is not looked at.
    return Run(Failure::OnKey("hset", key), {"HSET", key, field, value}, reply);
}

int32_t CRedisWrapper::hdel(const std::string& key, const std::vector<std::string>& fields) {
    RedisReply reply;
    // The number of removed fields is not reported: deleting a field that is absent returns
    // kRedisOk as well.
    return Run(Failure::OnKey("hdel", key), WithArgs({"HDEL", key}, fields), reply);
}

int32_t CRedisWrapper::Expire(const std::string& key, int32_t expire_time) {
    RedisReply reply;
    // Redis answers 0 when the key does not exist, which is still kRedisOk here. A time of 0 or
    // less deletes the key at once.
    return Run(Failure::OnKey("Expire", key), {"EXPIRE", key, std::to_string(expire_time)}, reply);
}

int32_t CRedisWrapper::set_asyn(const std::string& key, const std::string& value) {
    RedisReply reply;
    // Waits for the reply like the other calls. SET also removes a time to live that the key had.
    return Run(Failure::OnKey("set_asyn", key), {"SET", key, value}, reply);
}

// Empty stands for a failure, a missing field and a stored empty text alike; find_user_country
// tells them apart.
std::string CRedisWrapper::get_user_country(int32_t mid) {
    std::string country;
    if (get_user_country(mid, country) != kRedisOk) return std::string();
    return country;
}

// One queued command. take gets the result code of Check and the reply, which is nil when the
// pipeline failed.
struct CRedisWrapper::Batch::Item {
    Failure failure;
    std::vector<std::string> args;
    std::function<void(int32_t rc, const RedisReply& reply)> take;  // may be empty
};

// Keeps a reference, so the wrapper has to outlive the batch.
CRedisWrapper::Batch::Batch(CRedisWrapper& redis) : redis_(redis) {}

// Defined here, where Item is complete, as destroying the queue needs that. It sends nothing:
// commands queued after the last Run are dropped.
CRedisWrapper::Batch::~Batch() = default;

void CRedisWrapper::Batch::sadd(const std::string& key, const std::vector<std::string>& members) {
    // No result is handed back for this command; a failure shows only in the log.
    items_.push_back(Item{Failure::OnKey("sadd", key), WithArgs({"SADD", key}, members), nullptr});
}

void CRedisWrapper::Batch::srem(const std::string& key, const std::vector<std::string>& members) {
    items_.push_back(Item{Failure::OnKey("srem", key), WithArgs({"SREM", key}, members), nullptr});
}

void CRedisWrapper::Batch::del(const std::vector<std::string>& keys) {
    items_.push_back(Item{Failure::OnKeys("del", keys), WithArgs({"DEL"}, keys), nullptr});
}

// value and rc are written during Run, so they must stay valid until then. rc reads kRedisError
// from the moment of queueing, and value is changed only on success.
void CRedisWrapper::Batch::hget(const std::string& key, const std::string& field, std::string* value,
                                int32_t* rc) {
    *rc = kRedisError;
    items_.push_back(Item{Failure::OnKey("hget", key, Want::kString),
                          {"HGET", key, field},
                          [value, rc](int32_t result, const RedisReply& reply) {
                              *rc = result;
                              if (result == kRedisOk) *value = reply.as_string();
                          }});
}

void CRedisWrapper::Batch::get_user_country(int32_t mid, std::string* country, int32_t* rc) {
    hget(kKey_UserBasicInfo + std::to_string(mid), kCountryField, country, rc);
}

void CRedisWrapper::Batch::Run() {
    if (items_.empty()) return;
    std::vector<std::vector<std::string> > commands;
    commands.reserve(items_.size());
    // The arguments are moved out, but each item keeps its failure and take, which the loop below
    // finds by the same index.
    for (Item& item : items_) commands.push_back(std::move(item.args));
    std::vector<RedisReply> replies;
    std::string why;
    bool failed_fast = false;
    const bool exchanged = redis_.redis_client_.Pipeline(commands, replies, &why, &failed_fast) == kRedisOk;
    const RedisReply none;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // A failed Pipeline leaves replies empty, so replies[i] may be used only after a
        // successful one. Pipeline counts an error reply as an answer, whereas Check expects
        // answered to be false for it, as after a single Command. If 5 commands meet a time-out,
        // the first is logged like a call that waited and the other 4 go through the limiter.
        const RedisReply& reply = exchanged ? replies[i] : none;
        // Without an exchange each command fails; after the first, as the
        // commands alone would have, at once.
        const int32_t rc = redis_.Check(items_[i].failure, exchanged && !reply.is_error(), why,
                                        !exchanged && (failed_fast || i > 0), reply);
        if (items_[i].take) items_[i].take(rc, reply);
    }
    // Emptied after the last take, so the same batch can be filled and run again.
    items_.clear();
}

int32_t CRedisWrapper::get_user_country(int32_t mid, std::string& country) {
    return hget(kKey_UserBasicInfo + std::to_string(mid), kCountryField, country);
}

// kRedisOk with a text means found, kRedisOk with an empty country means the field is absent or
// holds an empty text, and kRedisError means it could not be learned.
int32_t CRedisWrapper::find_user_country(int32_t mid, std::string& country) {
    country.clear();
    if (get_user_country(mid, country) == kRedisOk) return kRedisOk;
    // HGET cannot tell a missing field from a failure; HEXISTS can.
    country.clear();
    bool exists = false;
    // If the field exists although HGET did not deliver it, the answer is an error, so that the
    // caller does not take the user for one without a country.
    if (Hexists(kKey_UserBasicInfo + std::to_string(mid), kCountryField, exists) != kRedisOk || exists)
        return kRedisError;
    return kRedisOk;
}

int32_t CRedisWrapper::set_user_country(int32_t mid, const std::string& country) {
    return hset(kKey_UserBasicInfo + std::to_string(mid), kCountryField, country);
}

std::string CRedisWrapper::player_black_key(int32_t mid) {
    // For mid 42 the key ends in ":42". The user-info keys above append the number directly to
    // their prefix, without a separator.
    return kKey_PlayerBlack + ":" + std::to_string(mid);
}
