#pragma once
// The process's access to Redis for commands, and the names of the Redis keys
// shared with the other servers of the service.
//
// Every operation waits for its reply on the calling thread, at most the
// configured bound (redis_cfg::timeout_ms_), and returns 0 or -24
// (ERROR_SERVER_REDIS_ERROR). An error reply, a time-out, a lost or missing
// link are all -24 and are logged; an error text is never handed out as a value.
// While Redis is down calls fail at once (RedisClient); those failures are
// logged at a bounded rate, with the count of the lines left out.
#include <brenlox2/log_throttle.h>
#include <brenlox2/singleton.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "RedisClient.h"
#include "RedisSubscriber.h"
#include "redis_cfg.h"

class CRedisWrapper : public Singleton<CRedisWrapper, DefaultBuilder<CRedisWrapper> > {
public:
    // Key names (see the key table of the service).
    inline static const std::string kKey_ClubRooms = "CLUB_ROOMS";
    inline static const std::string kKey_PlayerBlack = "PLAYER_SHIELD_LIST";
    inline static const std::string kKey_Online_ = "Online_Player";
    inline static const std::string kKey_Bulletin_ = "Bulletin";
    inline static const std::string kKey_UserBasicInfo = "web_user_basic_info_";
    inline static const std::string kKey_RoomIndex = "ROOM_INDEX";
    inline static const std::string kKey_PlayFund = "PLAYINY_FUND";
    inline static const std::string kKey_PlayerDealer = "Hundred_Dealer";

    // Public for tests and tools that want an instance of their own; the
    // servers use getInstance().
    CRedisWrapper() = default;

    // Connects, and authenticates when a password is set.
    // A failure is logged; later operations try to connect again.
    void Init(const redis_cfg& cfg);

    // The shared command client, for callers that send their own commands.
    RedisClient* GetRedisClient() { return &redis_client_; }

    // Flag operations: the flag is set to false first.
    // EXISTS keys...: value = the count equals the number of keys given.
    int32_t exists(const std::vector<std::string>& keys, bool& value);
    // DEL keys...: exec_result = the count equals the number of keys given.
    int32_t del(const std::vector<std::string>& keys, bool& exec_result);
    // HMSET key field value ...: exec_result = the reply is "OK".
    int32_t hmset(const std::string& key, const std::vector<std::pair<std::string, std::string> >& field_val,
                  bool& exec_result);
    // SADD / SREM key members...: exec_result = the count equals the number of members.
    int32_t sadd(const std::string& key, const std::vector<std::string>& value, bool& exec_result);
    int32_t sadd(const std::string& key, const std::string& value, bool& exec_result);
    int32_t srem(const std::string& key, const std::vector<std::string>& value, bool& exec_result);
    int32_t srem(const std::string& key, const std::string& value, bool& exec_result);
    // SISMEMBER / HEXISTS: the flag = the reply is 1.
    int32_t sismember(const std::string& key, const std::string& value, bool& exec_result);
    int32_t Hexists(const std::string& key, const std::string& field, bool& res);
    // SISMEMBER of the value in each of the keys, asked by a script on the
    // server: one round trip for all, and only the keys that hold it come
    // back. members[i] = the reply for keys[i] is 1; false when no reply
    // came or it is an error. -24 when the exchange failed (one line for all
    // the keys) or a reply is an error (logged as sismember logs it).
    int32_t sismember_each(const std::vector<std::string>& keys, const std::string& value,
                           std::vector<bool>& members);

    // GET / HGET: value set for a string reply and kept otherwise; a missing
    // key (or field) is -24 (logged for GET only).
    int32_t get(const std::string& key, std::string& value);
    int32_t hget(const std::string& key, const std::string& field, std::string& value);
    // KEYS / HGETALL / SMEMBERS: the string elements of the array reply are
    // appended (the vector is not cleared).
    int32_t keys(const std::string& key_pattern, std::vector<std::string>& keys);
    int32_t hgetall(const std::string& key, std::vector<std::string>& values);
    int32_t smembers(const std::string& key, std::vector<std::string>& values);
    // SCAN with MATCH over the whole key space, in batches (never KEYS, which
    // holds Redis for the whole walk): the keys are appended, each once. A
    // failure on the way leaves what was appended before it.
    int32_t scan(const std::string& key_pattern, std::vector<std::string>& keys);
    // MGET keys...: one value per key, in order; found[i] is false for a key
    // that is gone (or holds no string).
    int32_t mget(const std::vector<std::string>& keys, std::vector<std::string>& values,
                 std::vector<bool>& found);

    // Writes: each waits for its reply and gives -24 when Redis refuses it.
    int32_t hset(const std::string& key, const std::string& field, const std::string& value);
    int32_t hdel(const std::string& key, const std::vector<std::string>& fields);
    int32_t Expire(const std::string& key, int32_t expire_time);
    int32_t set_asyn(const std::string& key, const std::string& value);

    // Commands of one event sent in one exchange, in the order added, for
    // callers that want little of their answers: each reply is taken, and a
    // failure logged, as the command's own call takes and logs it. Nothing
    // goes before Run.
    class Batch {
    public:
        explicit Batch(CRedisWrapper& redis);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

        void sadd(const std::string& key, const std::vector<std::string>& members);
        void srem(const std::string& key, const std::vector<std::string>& members);
        void del(const std::vector<std::string>& keys);
        // As hget answers, once Run has returned: *rc, and *value for a string.
        void hget(const std::string& key, const std::string& field, std::string* value, int32_t* rc);
        // As get_user_country answers, once Run has returned.
        void get_user_country(int32_t mid, std::string* country, int32_t* rc);
        void Run();

    private:
        struct Item;
        CRedisWrapper& redis_;
        std::vector<Item> items_;
    };

    // Field "parent_country" of the hash kKey_UserBasicInfo + mid.
    // Empty text when the player has none or Redis fails.
    std::string get_user_country(int32_t mid);
    // The same, telling a stored value (0) from none or a failure (-24).
    int32_t get_user_country(int32_t mid, std::string& country);
    // The same, with none stored (0, empty text) told from a failure (-24).
    int32_t find_user_country(int32_t mid, std::string& country);
    int32_t set_user_country(int32_t mid, const std::string& country);

    // The set of the players a player shields, kept while he is online:
    // kKey_PlayerBlack, ":" and his id; each member an id in decimal.
    static std::string player_black_key(int32_t mid);

private:
    // The kind of reply an operation can use (another kind is a failure), and
    // how it logs a reply of another kind: not at all, briefly, or in full.
    enum class Want { kAny, kString, kArray };
    enum class Unwanted { kQuiet, kShort, kFull };
    // What an operation's failure lines say, and what it wants of its reply.
    struct Failure;

    // Sends one command and waits for its reply: 0 when a reply of the wanted
    // kind came, -24 otherwise, logged as `failure` says.
    int32_t Run(const Failure& failure, const std::vector<std::string>& args, RedisReply& reply);
    // Run's verdict on what came back: answered is false when no reply of
    // the command's own came (why says what happened) or it is an error.
    int32_t Check(const Failure& failure, bool answered, std::string why, bool failed_fast,
                  const RedisReply& reply);
    // Run for the flag operations: the flag tells whether the reply is the integer `count`.
    int32_t RunCounted(const Failure& failure, const std::vector<std::string>& args, size_t count,
                       bool& flag);
    // Run for the list readers: the string elements of the array reply are appended to `out`.
    int32_t RunAppending(const Failure& failure, const std::vector<std::string>& args,
                         std::vector<std::string>& out);
    // Whether a failure that did not wait is logged; why then gets the count
    // of those left out since the last line.
    bool AllowFastFailureLine(std::string& why);

    RedisClient redis_client_;
    std::mutex fast_failure_mu_;
    brenlox2::LogThrottle fast_failure_log_{10, std::chrono::seconds(10)};
};
