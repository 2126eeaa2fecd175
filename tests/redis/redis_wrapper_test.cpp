// CRedisWrapper against the real Redis servers, one without and one with a
// password.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "log_capture.h"
#include "redis_test_util.h"

namespace {

using redistest::AllOps;
using redistest::Cfg;
using redistest::FailedOut;
using redistest::MsSince;
using redistest::Server;

// Each test runs once per server. Keys carry k_ in their name, since TearDown finds what to delete
// by it; a test that writes a key without k_ deletes it itself.
class RedisWrapperTest : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override {
        redis_.Init(Cfg(GetParam()));
        k_ = testenv::UniqueName("rw");
    }
    void TearDown() override {
        std::vector<std::string> found;
        // k_ may stand in the middle of a key, as in the room keys, hence a star on both sides.
        redis_.keys("*" + k_ + "*", found);
        bool ok = false;
        // DEL without a key is an error to Redis, so an empty list is not sent.
        if (!found.empty()) redis_.del(found, ok);
    }
    // A command straight on the shared client, to see what the server holds.
    RedisReply Raw(const std::vector<std::string>& args) {
        // Goes past the wrapper's own operations, so a check does not rest on the method under
        // test.
        RedisReply reply;
        redis_.GetRedisClient()->Command(args, reply);
        return reply;
    }

    CRedisWrapper redis_;
    std::string k_;
};

// The flag tells whether the server counted every member given, the return value only whether the
// call went through: adding {2, 3} to a set that holds 2 counts 1 of 2, so the flag is false and
// the call still gives 0.
TEST_P(RedisWrapperTest, SetOperationsReportWhetherEveryMemberCounted) {
    const std::string key = k_ + "_set";
    struct Step {
        const char* what;
        std::function<int32_t(bool&)> call;
        bool flag;
    };
    CRedisWrapper& r = redis_;
    // The steps build on each other and must keep their order. The set goes {1,2}, {1,2,3},
    // {1,2,3,4}, then {2,4} once 1 and 3 are removed, and {4} after the srem of 2 and 8: a false
    // flag does not mean that nothing changed.
    const std::vector<Step> steps = {
        {"sadd two new members",
         [&](bool& f) {
             return r.sadd(key, std::vector<std::string>{"1", "2"}, f);
         },
         true},
        {"sadd a member already there", [&](bool& f) { return r.sadd(key, std::string("2"), f); }, false},
        {"sadd one new of two",
         [&](bool& f) {
             return r.sadd(key, std::vector<std::string>{"2", "3"}, f);
         },
         false},
        {"sadd one new member", [&](bool& f) { return r.sadd(key, std::string("4"), f); }, true},
        {"srem a member not there", [&](bool& f) { return r.srem(key, std::string("9"), f); }, false},
        {"srem two members there",
         [&](bool& f) {
             return r.srem(key, std::vector<std::string>{"1", "3"}, f);
         },
         true},
        {"srem one there, one not",
         [&](bool& f) {
             return r.srem(key, std::vector<std::string>{"2", "8"}, f);
         },
         false},
        {"sismember of a member", [&](bool& f) { return r.sismember(key, "4", f); }, true},
        {"sismember of a removed member", [&](bool& f) { return r.sismember(key, "1", f); }, false},
        {"sismember of a missing set", [&](bool& f) { return r.sismember(k_ + "_none", "1", f); }, false},
    };
    for (const Step& s : steps) {
        // Starts as the opposite of the expected value, so a call that leaves the flag untouched
        // fails the check.
        bool flag = !s.flag;
        EXPECT_EQ(0, s.call(flag)) << s.what;
        EXPECT_EQ(s.flag, flag) << s.what;
    }
    // smembers appends: "before" stays in front of the one member left.
    std::vector<std::string> members{"before"};
    ASSERT_EQ(0, redis_.smembers(key, members));
    EXPECT_EQ((std::vector<std::string>{"before", "4"}), members);
    ASSERT_EQ(0, redis_.smembers(k_ + "_none", members));
    EXPECT_EQ(2u, members.size()) << "a missing set adds nothing";
}

// Many sets asked about one value in one exchange: each answer lands on its
// own key, an error reply on one key leaves the others answered, and the
// link stays in step for the commands after it.
TEST_P(RedisWrapperTest, SismemberEachAnswersEveryKeyInOrder) {
    bool ok = false;
    const std::string with = k_ + "_with", without = k_ + "_without", text = k_ + "_text";
    ASSERT_EQ(0, redis_.sadd(with, std::vector<std::string>{"7", "8"}, ok));
    ASSERT_EQ(0, redis_.sadd(without, std::string("9"), ok));
    ASSERT_EQ(0, redis_.set_asyn(text, "not a set"));

    struct Case {
        const char* what;
        std::vector<std::string> keys;
        int32_t rc;
        std::vector<bool> members;
        std::vector<std::string> errors;
    };
    const std::string missing = k_ + "_missing";
    // One error reply turns the return value to -24, yet the other answers are still given. With
    // text second of four the result is true, false, false, true, so false stands for the key that
    // failed as well as for a set without the value.
    const std::vector<Case> cases = {
        {"no keys", {}, 0, {}, {}},
        {"one set holding it", {with}, 0, {true}, {}},
        {"sets with and without it, a missing set, the same set twice",
         {without, with, missing, with},
         0,
         {false, true, false, true},
         {}},
        {"a key of another type among them",
         {with, text, without, with},
         -24,
         {true, false, false, true},
         {"(ERROR) sismember|key:" + text + ",reply:WRONGTYPE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::LogCapture log;
        // Seven stale entries, more than the four keys of the longest case, so the result must be
        // resized and overwritten; with no keys it has to end empty.
        std::vector<bool> members(7, true);
        EXPECT_EQ(c.rc, redis_.sismember_each(c.keys, "7", members));
        EXPECT_EQ(c.members, members);
        const std::vector<std::string> lines = log.At(google::GLOG_ERROR);
        ASSERT_EQ(c.errors.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(0u, lines[i].find(c.errors[i])) << lines[i];
        // Nothing of the exchange is left over for the next command.
        std::string value;
        // A reply left unread would be taken for the answer to this get.
        ASSERT_EQ(0, redis_.get(text, value));
        EXPECT_EQ("not a set", value);
    }

    // More commands than one write or read moves: every answer still
    // belongs to its key.
    std::vector<std::string> keys;
    std::vector<bool> expected;
    // Every third key holds 7: i = 0, 3, 6 expect true and the two after each expect false, so an
    // answer shifted by one place shows.
    for (int i = 0; i < 20000; ++i) {
        keys.push_back(i % 3 == 0 ? with : without);
        expected.push_back(i % 3 == 0);
    }
    std::vector<bool> members;
    EXPECT_EQ(0, redis_.sismember_each(keys, "7", members));
    EXPECT_EQ(expected, members);

    // A key that cannot be asked far into the list is named as itself, and
    // the keys around it still answer.
    keys[1500] = text;
    // 1500 is a multiple of 3, so true stood here before; only this entry changes.
    expected[1500] = false;
    testenv::LogCapture log;
    EXPECT_EQ(-24, redis_.sismember_each(keys, "7", members));
    EXPECT_EQ(expected, members);
    const std::vector<std::string> lines = log.At(google::GLOG_ERROR);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find("(ERROR) sismember|key:" + text + ",reply:WRONGTYPE")) << lines[0];
}

// Commands of several callers in one exchange: nothing goes before Run, each
// command acts and is answered as its own call, and a refused one is logged
// as that call logs it while the others still act.
TEST_P(RedisWrapperTest, ABatchAnswersEachCommandAsItsOwnCallDoes) {
    const std::string set = k_ + "_set", text = k_ + "_text", gone = k_ + "_gone";
    // A player of this test alone: the country's key does not carry k_.
    const int32_t mid = 1000000 + static_cast<int32_t>(std::hash<std::string>{}(k_) % 1000000);
    ASSERT_EQ(0, redis_.set_asyn(text, "not a set"));
    ASSERT_EQ(0, redis_.set_asyn(gone, "x"));
    ASSERT_EQ(0, redis_.set_user_country(mid, "PH"));
    testenv::LogCapture log;
    CRedisWrapper::Batch batch(redis_);
    std::string country = "before", field = "before";
    // 5 is neither success nor -24, so each result must have been written by Run.
    int32_t country_rc = 5, field_rc = 5;
    batch.sadd(set, {"1", "2", "3"});
    batch.sadd(text, {"9"});  // refused: a string
    // Run writes through these pointers, so the variables have to outlive it.
    batch.get_user_country(mid, &country, &country_rc);
    batch.hget(set + "_hash", "none", &field, &field_rc);
    // Acts on what the first command added, so the order of the queue counts: 1 goes, 8 is not
    // there, and 2 and 3 remain.
    batch.srem(set, {"1", "8"});
    batch.del({gone});
    // Raw uses the same client as the batch and still finds the set missing: the queued commands
    // have not been sent on the link yet.
    EXPECT_EQ("0", Raw({"EXISTS", set}).Print()) << "sent before Run";
    batch.Run();

    EXPECT_EQ(0, country_rc);
    EXPECT_EQ("PH", country);
    EXPECT_EQ(-24, field_rc) << "a missing field, as hget answers it";
    EXPECT_EQ("before", field);
    std::vector<std::string> members;
    ASSERT_EQ(0, redis_.smembers(set, members));
    std::sort(members.begin(), members.end());
    EXPECT_EQ((std::vector<std::string>{"2", "3"}), members);
    EXPECT_EQ("0", Raw({"EXISTS", gone}).Print());
    const std::vector<std::string> lines = log.At(google::GLOG_ERROR);
    // One line for the refused sadd alone: the missing hash field gives -24 without being logged.
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find("(ERROR) sadd|key:" + text + ",reply:WRONGTYPE")) << lines[0];
    std::string value;
    ASSERT_EQ(0, redis_.get(text, value)) << "the link is in step after the batch";
    EXPECT_EQ("not a set", value);
    Raw({"DEL", CRedisWrapper::kKey_UserBasicInfo + std::to_string(mid)});
}

// Both flags compare the server's count with the number of keys given and are false if a key was
// missing, while the call itself gives 0.
TEST_P(RedisWrapperTest, ExistsAndDelCompareTheCountWithTheKeysGiven) {
    const std::string a = k_ + "_a", b = k_ + "_b", missing = k_ + "_missing";
    ASSERT_EQ(0, redis_.set_asyn(a, "1"));
    ASSERT_EQ(0, redis_.set_asyn(b, "2"));
    struct Case {
        std::vector<std::string> keys;
        bool value;
    };
    // EXISTS counts a key as often as it is named, so {a, a} gives 2 of 2 and true.
    const std::vector<Case> exists_cases = {
        {{a}, true}, {{a, b}, true}, {{a, missing}, false}, {{a, a}, true}, {{missing}, false},
    };
    for (const Case& c : exists_cases) {
        bool value = !c.value;
        EXPECT_EQ(0, redis_.exists(c.keys, value)) << redistest::Joined(c.keys);
        EXPECT_EQ(c.value, value) << redistest::Joined(c.keys);
    }
    // The order matters: the second {a} is false because the first already deleted it. For {b,
    // missing} DEL counts 1 of 2.
    const std::vector<Case> del_cases = {
        {{a}, true}, {{a}, false}, {{b, missing}, false}, {{missing}, false}};
    for (const Case& c : del_cases) {
        bool done = !c.value;
        EXPECT_EQ(0, redis_.del(c.keys, done)) << redistest::Joined(c.keys);
        EXPECT_EQ(c.value, done) << redistest::Joined(c.keys);
    }
    EXPECT_TRUE(Raw({"EXISTS", b}).as_integer() == 0) << "del of b and a missing key still deletes b";
}

TEST_P(RedisWrapperTest, KeysAppendsWhatMatchesAndKeepsWhatWasThere) {
    // Room keys end in club|league|field|creator; "*" also matches "|".
    const std::string p = CRedisWrapper::kKey_ClubRooms + k_;
    // The first room is club 12, league 0, field a, creator 501; the third is club 30 with league
    // 12. So 12 is a club in two keys and a league in another.
    const std::vector<std::string> rooms = {p + "x|12|0|a|501", p + "y|12|7|b|502", p + "z|30|12|c|501",
                                            p + "w|31|7|d|503"};
    for (const auto& key : rooms) ASSERT_EQ(0, redis_.set_asyn(key, "room"));
    struct Case {
        std::string pattern;
        std::vector<std::string> expected;
    };
    // A star spans any number of parts, so a pattern fixes a place only by what stands around it:
    // "*|12|*" finds 12 as club and as league, while "*|12|*|*|502" needs at least two more parts
    // before a final 502.
    const std::vector<Case> cases = {
        {p + "*", rooms},
        {p + "*|501", {rooms[0], rooms[2]}},
        {p + "*|12|*", {rooms[0], rooms[1], rooms[2]}},  // league field 12 matches too
        {p + "*|12|*|*|502", {rooms[1]}},
        {p + "*|12|0|*", {rooms[0]}},
        {p + "*|*|7|*", {rooms[1], rooms[3]}},
        {p + "*|99|*", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> found{"kept"};
        ASSERT_EQ(0, redis_.keys(c.pattern, found)) << c.pattern;
        ASSERT_FALSE(found.empty());
        EXPECT_EQ("kept", found.front()) << c.pattern;
        // KEYS promises no order, so both sides are sorted once "kept" is taken off.
        std::vector<std::string> got(found.begin() + 1, found.end()), want = c.expected;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(want, got) << c.pattern;
    }
}

TEST_P(RedisWrapperTest, HashOperationsAndExpiry) {
    const std::string h = k_ + "_hash";
    bool ok = false;
    // The length 5 is given because a literal alone would end at the zero byte. The value also
    // holds CR LF, which ends lines in the Redis protocol, so it comes back whole only if it is
    // read by its length.
    ASSERT_EQ(0, redis_.hmset(h, {{"f1", "v1"}, {"f2", std::string("a\0b\r\n", 5)}}, ok));
    EXPECT_TRUE(ok) << "hmset is true for OK";

    std::string value = "old";
    EXPECT_EQ(0, redis_.hget(h, "f2", value));
    EXPECT_EQ(std::string("a\0b\r\n", 5), value) << "values are bytes";
    {
        testenv::LogCapture log;
        value = "old";
        // A missing field and a missing hash look the same to the caller: -24 and the value left
        // as it was.
        EXPECT_EQ(-24, redis_.hget(h, "f9", value));
        EXPECT_EQ(-24, redis_.hget(k_ + "_nohash", "f1", value));
        EXPECT_EQ("old", value);
        EXPECT_TRUE(log.At(google::GLOG_ERROR).empty()) << "a missing field is not logged";
    }
    bool has = false;
    EXPECT_EQ(0, redis_.Hexists(h, "f1", has));
    EXPECT_TRUE(has);
    EXPECT_EQ(0, redis_.Hexists(h, "f9", has));
    EXPECT_FALSE(has);

    EXPECT_EQ(0, redis_.hset(h, "f3", "v3"));
    std::vector<std::string> all{"old"};
    ASSERT_EQ(0, redis_.hgetall(h, all));
    // Fields and values alternate in one flat list, appended after "old". The check counts on
    // insertion order, which Redis keeps for small hashes.
    EXPECT_EQ((std::vector<std::string>{"old", "f1", "v1", "f2", std::string("a\0b\r\n", 5), "f3", "v3"}),
              all);

    // f9 does not exist; hdel reports no count and gives 0 all the same.
    EXPECT_EQ(0, redis_.hdel(h, {"f1", "f9"}));
    value = "old";
    EXPECT_EQ(-24, redis_.hget(h, "f1", value));
    EXPECT_EQ(0, redis_.hget(h, "f3", value));
    EXPECT_EQ("v3", value);

    // 2764800 seconds are 32 days. The remaining time counts down from there, and the lower bound
    // leaves about 100 seconds for a slow run.
    EXPECT_EQ(0, redis_.Expire(h, 2764800));
    int64_t ttl = Raw({"TTL", h}).as_integer();
    EXPECT_GT(ttl, 2764700);
    EXPECT_LE(ttl, 2764800);
    EXPECT_EQ(0, redis_.Expire(k_ + "_nohash", 10)) << "a missing key is no failure";
}

TEST_P(RedisWrapperTest, GetGivesStringsOnlyAndLogsTheRest) {
    const std::string s = k_ + "_s", set = k_ + "_set";
    ASSERT_EQ(0, redis_.set_asyn(s, std::string("x\0y", 3)));
    std::string value = "old";
    EXPECT_EQ(0, redis_.get(s, value));
    EXPECT_EQ(std::string("x\0y", 3), value);

    bool ok = false;
    ASSERT_EQ(0, redis_.sadd(set, std::string("1"), ok));
    testenv::LogCapture log;
    value = "old";
    EXPECT_EQ(-24, redis_.get(k_ + "_missing", value));
    EXPECT_EQ("old", value);
    // The whole list is compared, so the missing key gives exactly this line, with no ",reply:"
    // part as a server error has.
    EXPECT_EQ(std::vector<std::string>{"(ERROR) get|get failed,key:" + k_ + "_missing"},
              log.At(google::GLOG_ERROR));

    log.Clear();
    EXPECT_EQ(-24, redis_.get(set, value)) << "a server error is a failure, not a value";
    EXPECT_EQ("old", value);
    ASSERT_EQ(1u, log.At(google::GLOG_ERROR).size());
    EXPECT_EQ(0u,
              log.At(google::GLOG_ERROR)[0].find("(ERROR) get|get failed,key:" + set + ",reply:WRONGTYPE"))
        << log.At(google::GLOG_ERROR)[0];

    // The other readers and writers refuse the wrong type the same way.
    log.Clear();
    std::vector<std::string> out;
    // The key in set holds a set and the one in s a string, so each call meets a type it cannot
    // use. out stays empty: error text is not appended as a member.
    EXPECT_EQ(-24, redis_.hget(set, "f", value));
    EXPECT_EQ(-24, redis_.hset(set, "f", "v"));
    EXPECT_EQ(-24, redis_.hgetall(set, out));
    EXPECT_EQ(-24, redis_.smembers(s, out));
    EXPECT_EQ(-24, redis_.sadd(s, std::string("1"), ok));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(log.Contains("(ERROR) hset|key:" + set + ",reply:WRONGTYPE", google::GLOG_ERROR));
    EXPECT_TRUE(log.Contains("(ERROR) smembers|" + s + ",reply:WRONGTYPE", google::GLOG_ERROR));
}

TEST_P(RedisWrapperTest, CountryIsAFieldOfThePlayersHash) {
    // At most 799999999, so both mid and its negative fit int32_t. The id depends on the process
    // id, which can come round again, so a leftover key is deleted first.
    const int32_t mid = 700000000 + static_cast<int32_t>(::getpid() % 100000000);
    // Spelled out and not taken from the constant, so the test also holds the stored name fixed.
    const std::string key = "web_user_basic_info_" + std::to_string(mid);
    Raw({"DEL", key});
    EXPECT_EQ("", redis_.get_user_country(mid)) << "no hash yet";
    ASSERT_EQ(0, redis_.set_user_country(mid, "PH"));
    EXPECT_EQ("PH", redis_.get_user_country(mid));
    EXPECT_EQ("PH", Raw({"HGET", key, "parent_country"}).as_string());
    ASSERT_EQ(0, redis_.set_user_country(mid, ""));
    EXPECT_EQ("", redis_.get_user_country(mid));
    // get_user_country gives "" for a missing hash, for a stored empty country and for a failure;
    // HEXISTS tells that the field was written.
    EXPECT_EQ(1, Raw({"HEXISTS", key, "parent_country"}).as_integer()) << "an empty country is stored";
    Raw({"DEL", key});

    // A negative id keeps its sign in the key; a key of another type is a failure.
    const int32_t neg = -mid;
    const std::string neg_key = "web_user_basic_info_" + std::to_string(neg);
    Raw({"SET", neg_key, "not a hash"});
    EXPECT_EQ(-24, redis_.set_user_country(neg, "VN"));
    EXPECT_EQ("", redis_.get_user_country(neg));
    Raw({"DEL", neg_key});
}

INSTANTIATE_TEST_SUITE_P(Servers, RedisWrapperTest, ::testing::Values(Server::kOpen, Server::kAuth),
                         [](const ::testing::TestParamInfo<Server>& info) {
                             // Becomes the end of the test's name, where gtest allows only
                             // letters, digits and underscores.
                             return std::string(redistest::ServerName(info.param));
                         });

// Authentication outcomes: AUTH goes out only with a password, a refused AUTH
// leaves the link up, and the errors that follow are failures, never values.
TEST(RedisWrapperAuthTest, RefusedAuthenticationMakesEveryOperationFail) {
    struct Case {
        const char* what;
        Server server;
        std::string password;
        bool auth_sent;
        bool auth_ok;
        bool ops_work;
    };
    const std::vector<Case> cases = {
        {"open server, no password", Server::kOpen, "", false, false, true},
        {"password server, right password", Server::kAuth, testenv::RedisPassword(), true, true, true},
        {"password server, wrong password", Server::kAuth, "wrong", true, false, false},
        {"password server, no password", Server::kAuth, "", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        redis_cfg cfg = Cfg(c.server);
        cfg.password_ = c.password;
        testenv::LogCapture log;
        CRedisWrapper redis;
        redis.Init(cfg);
        EXPECT_EQ(c.auth_ok, log.Contains("(INFO) operator()|successful authentication"));
        // A failure line is due only when a password was sent and refused: "wrong" gives true &&
        // !false, while without a password nothing was sent and the line must be absent.
        EXPECT_EQ(c.auth_sent && !c.auth_ok,
                  log.Contains("(ERROR) operator()|Authentication failed: ", google::GLOG_ERROR));
        // Expected in all four cases: a refused or unsent AUTH does not change the connection
        // status.
        EXPECT_TRUE(log.Contains("(INFO) operator()|redis_client_.connect status:3"));

        const std::string k = testenv::UniqueName("auth");
        if (c.ops_work) {
            bool ok = false;
            EXPECT_EQ(0, redis.sadd(k, std::string("1"), ok));
            EXPECT_TRUE(ok);
            EXPECT_EQ(0, redis.del({k}, ok));
            continue;
        }
        for (const auto& op : AllOps(k)) {
            std::string out;
            // One capture covers the whole case, so each operation is measured against the count
            // before it and must add exactly one line.
            const size_t before = log.At(google::GLOG_ERROR).size();
            EXPECT_EQ(-24, op.call(redis, out)) << op.name;
            EXPECT_EQ(FailedOut(op.name), out) << op.name;
            const auto lines = log.At(google::GLOG_ERROR);
            ASSERT_EQ(before + 1, lines.size()) << op.name;
            EXPECT_EQ(0u, lines.back().find(redistest::RefusedLine(op.name, k) + "NOAUTH")) << lines.back();
        }
        EXPECT_TRUE(log.Contains("(ERROR) get|get failed,key:" + k + "_a,reply:NOAUTH", google::GLOG_ERROR));
        EXPECT_EQ("", redis.get_user_country(12345)) << "no error text as a country";
        EXPECT_EQ(-24, redis.set_user_country(12345, "PH"));
    }
}

// No Init means no connection, so each call takes its exception path; the start of the line is
// checked and the text after "exception:" left open.
TEST(RedisWrapperFailureTest, OperationsBeforeInitLogTheirExceptionLine) {
    CRedisWrapper redis;
    const std::string k = testenv::UniqueName("noinit");
    for (const auto& op : AllOps(k)) {
        testenv::LogCapture log;
        std::string out;
        EXPECT_EQ(-24, op.call(redis, out)) << op.name;
        EXPECT_EQ(FailedOut(op.name), out) << op.name;
        auto lines = log.At(google::GLOG_ERROR);
        ASSERT_EQ(1u, lines.size()) << op.name;
        EXPECT_EQ(0u, lines[0].find(op.exception_line)) << lines[0];
    }
    EXPECT_EQ("", redis.get_user_country(1));
    EXPECT_EQ(-24, redis.set_user_country(1, "PH"));
}

// A batch that cannot be sent: every command fails, each with its own line.
TEST(RedisWrapperFailureTest, ABatchWithoutAServerFailsEachCommandWithItsLine) {
    CRedisWrapper redis;
    testenv::LogCapture log;
    CRedisWrapper::Batch batch(redis);
    std::string country = "kept";
    int32_t rc = 0;
    batch.sadd("s", {"1"});
    batch.get_user_country(5, &country, &rc);
    batch.del({"d"});
    batch.Run();
    EXPECT_EQ(-24, rc);
    EXPECT_EQ("kept", country);
    const std::vector<std::string> lines = log.At(google::GLOG_ERROR);
    // The lines come in the order of the queue, and get_user_country shows up as the hget it is
    // made of, on the player's hash.
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(0u, lines[0].find("(ERROR) sadd|key:s,exception:")) << lines[0];
    EXPECT_EQ(0u, lines[1].find("(ERROR) hget|key:web_user_basic_info_5,exception:")) << lines[1];
    EXPECT_EQ(0u, lines[2].find("(ERROR) del|keys: [ d,  ],exception:")) << lines[2];
}

TEST(RedisWrapperFailureTest, RefusedConnectionFailsAtOnceAndCallsDoNotRetry) {
    redis_cfg cfg = Cfg(Server::kOpen, 2000);
    cfg.port_ = testenv::FreePort();  // nothing listens there
    cfg.reconnect_interval_ms_ = 300;
    testenv::LogCapture log;
    CRedisWrapper redis;
    auto t0 = std::chrono::steady_clock::now();
    redis.Init(cfg);
    // Half the configured time-out of 2000 ms, so a refusal that was waited out would fail here.
    EXPECT_LT(MsSince(t0), 1000);
    EXPECT_TRUE(log.Contains("(ERROR) Init|redis_client_.connect failed,exception:", google::GLOG_ERROR));
    EXPECT_TRUE(log.Contains("(INFO) operator()|redis_client_.connect status:4"));

    // Reconnecting is the prober's business (see redis_down_test): calls,
    // within the first pause and after it, fail at once without an attempt.
    log.Clear();
    std::string value;
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-24, redis.get("k", value));
    // Longer than the 300 ms interval, so the second get falls after the first pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_EQ(-24, redis.get("k", value));
    // The sleep is part of the measured time, which leaves 100 ms for both calls.
    EXPECT_LT(MsSince(t0), 350 + 100);
    EXPECT_FALSE(log.Contains("status:1"));
    EXPECT_TRUE(log.Contains("(ERROR) get|key:k,exception:not connected to", google::GLOG_ERROR));
}

// A server that accepts connections and never answers: a wait ends at the
// bound with -24, and later calls fail at once.
TEST(RedisWrapperFailureTest, HungServerGivesFailureWithinTheBound) {
    redistest::SilentListener silent;
    redis_cfg cfg = Cfg(Server::kOpen, 300);
    cfg.port_ = silent.port();
    cfg.reconnect_interval_ms_ = 0;
    // With a password Init sends AUTH, which gets no answer.
    redis_cfg with_password = cfg;
    // The password is what makes Init wait: the kernel completes the TCP connection from the
    // backlog, so connecting succeeds and it is AUTH that times out.
    with_password.password_ = "secret";
    testenv::LogCapture log;
    CRedisWrapper redis;
    auto t0 = std::chrono::steady_clock::now();
    redis.Init(with_password);
    int64_t init_ms = MsSince(t0);
    // The lower bound, a little under the 300 ms, shows that Init waited for an answer and did not
    // fail at once.
    EXPECT_GE(init_ms, 250);
    EXPECT_LT(init_ms, 1500);
    EXPECT_TRUE(
        log.Contains("(ERROR) Init|redis_client_.connect failed,exception:timed out", google::GLOG_ERROR));

    const std::string k = testenv::UniqueName("hung");
    for (const auto& op : AllOps(k)) {
        // A fresh link (no AUTH for an empty password), so that this
        // operation itself meets the hung server.
        ASSERT_EQ(0, redis.GetRedisClient()->Connect(cfg, false)) << op.name;
        log.Clear();
        std::string out;
        t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(-24, op.call(redis, out)) << op.name;
        int64_t ms = MsSince(t0);
        EXPECT_GE(ms, 250) << op.name;
        EXPECT_LT(ms, 1500) << op.name;
        EXPECT_EQ(FailedOut(op.name), out) << op.name;
        EXPECT_TRUE(log.Contains(op.exception_line + "timed out", google::GLOG_ERROR)) << op.name;

        // The time-out leaves the link unusable; a call that waited again would take about 300 ms
        // and exceed the 100.
        t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(-24, op.call(redis, out)) << op.name;
        EXPECT_LT(MsSince(t0), 100) << op.name << " after the time-out fails at once";
        EXPECT_EQ(FailedOut(op.name), out) << op.name;
    }

    // With a long reconnect interval too, calls right after a time-out fail at once.
    with_password.reconnect_interval_ms_ = 60000;
    CRedisWrapper paced;
    // Init itself waits for its AUTH and times out, so the clock starts after it.
    paced.Init(with_password);
    std::string value;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(-24, paced.get(k, value));
    EXPECT_LT(MsSince(t0), with_password.timeout_ms_) << "not even one call waited for the bound";
}

// A server that closes every connection as soon as it accepts it.
class ClosingListener {
public:
    ClosingListener() : port_(testenv::FreePort()) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Lets bind take the port even if closed connections on it still linger.
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port_));
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd_, 16) != 0)
            throw std::runtime_error("closing listener failed");
        // Started last, once the socket listens; before that accept would fail at once and end the
        // loop.
        thread_ = std::thread([this] {
            for (;;) {
                int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;  // the listener was shut down
                ::close(c);
            }
        });
    }
    // shutdown makes the blocked accept return, so the join can end. The descriptor is closed only
    // after the join, since the thread still uses it and its number could be reused.
    ~ClosingListener() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    int port_;
    int fd_ = -1;
    std::thread thread_;
};

// Writing on a link the peer has closed raises SIGPIPE, which would end the
// process.
TEST(RedisWrapperFailureTest, LinkClosedWhileWritingIsAFailureNotACrash) {
    ClosingListener closing;
    redis_cfg cfg = Cfg(Server::kOpen, 1000);
    cfg.port_ = closing.port();
    cfg.reconnect_interval_ms_ = 0;
    CRedisWrapper redis;
    redis.Init(cfg);
    // Large enough to need many writes, the later ones on a closed link.
    const std::string big(8 << 20, 'x');
    for (int i = 0; i < 3; ++i) {
        // A fresh link each time: after the failure calls would not write.
        ASSERT_EQ(0, redis.GetRedisClient()->Connect(cfg, false));
        testenv::LogCapture log;
        EXPECT_EQ(-24, redis.set_asyn("big", big));
        // The error text is left open: a closed link may show as a reset, a broken pipe or an end
        // of stream.
        EXPECT_TRUE(log.Contains("(ERROR) set_asyn|key:big,exception:", google::GLOG_ERROR));
    }
}

TEST(RedisReplyTest, PrintedForm) {
    struct Case {
        RedisReply reply;
        std::string printed;
    };
    // Array elements follow each other without a separator and nested arrays are flattened: 7 and
    // [x, y] print as 7xy. An error prints as its bare text, so the printed form does not tell it
    // from a string.
    const std::vector<Case> cases = {
        {RedisReply::Nil(), "(nil)"},
        {RedisReply::Status("OK"), "OK"},
        {RedisReply::String("a b"), "a b"},
        {RedisReply::Error("ERR x"), "ERR x"},
        {RedisReply::Integer(-42), "-42"},
        {RedisReply::Array({}), ""},
        {RedisReply::Array({RedisReply::String("{\"a\":1}"), RedisReply::Nil(), RedisReply::Integer(7),
                            RedisReply::Array({RedisReply::String("x"), RedisReply::String("y")})}),
         "{\"a\":1}(nil)7xy"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.printed, c.reply.Print());
    EXPECT_FALSE(RedisReply::Error("e").is_string()) << "an error is not a string value";
}

}  // namespace
