// The memcached client and agent against a real memcached.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brenlox2/memcached_impl.h"
#include "brenlox2/memcached_wrapper.h"
#include "scope_watch.h"
#include "test_env.h"

namespace {

// Builds the option string the client is configured from, in the form "--SERVER=host:port". It
// names a single server, so every key in the fixture's tests lives in the same place.
std::string ServerConfig() {
    return "--SERVER=" + testenv::MemcachedHost() + ":" + std::to_string(testenv::MemcachedPort());
}

// A literal passed here goes through std::string's const char* constructor and stops at its first
// NUL; values with an inner NUL must arrive as strings built with a length.
std::vector<char> Bytes(const std::string& s) { return std::vector<char>(s.begin(), s.end()); }

// GoogleTest builds a new fixture object for each test, so each starts with its own client and no
// fetch state from another. The server's contents do outlive a test, which is why keys come from
// Key() rather than being fixed names.
class MemcachedTest : public ::testing::Test {
protected:
    MemcachedTest() : client_(ServerConfig()) {}

    // Callers count on a different name at each call, even for the same word: three calls with
    // "bin" or "m" must give three separate keys.
    std::string Key(const std::string& what) { return testenv::UniqueName("mc_" + what); }

    // The value of a key through the byte form of get, or "<none>".
    std::string Stored(const std::string& key) {
        // Has to start empty, because this form of get refuses to fill a vector that already holds
        // something.
        std::vector<char> out;
        // A stored empty value comes back as "", so the marker keeps "stored but empty" apart from
        // "not stored".
        if (!client_.get(key, out)) return "<none>";
        return std::string(out.begin(), out.end());
    }

    brenlox2::CMemcacheHandler client_;
};

// Runs the storage commands in turn on one key and checks both the returned flag and the stored
// value after each. Every step starts from what the one before it left, so the rows can't be
// reordered or removed singly.
TEST_F(MemcachedTest, StorageCommandsHonourWhetherTheKeyIsStored) {
    const std::string k = Key("store");
    struct Step {
        const char* what;
        // Held as a callable so that the command runs when the loop reaches it, not while the
        // table is being built.
        std::function<bool()> op;
        bool result;
        std::string after;
    };
    // The value can be followed down the rows: add stores "one", the second add fails and leaves
    // it, the two appends give "one+a" and then "one+a+b", and replace turns that into "three".
    const Step steps[] = {
        {"replace of a missing key", [&] { return client_.replace(k, "r"); }, false, "<none>"},
        {"append to a missing key", [&] { return client_.append(k, std::string("x")); }, false, "<none>"},
        {"remove of a missing key", [&] { return client_.remove(k); }, false, "<none>"},
        {"add of a missing key", [&] { return client_.add(k, std::string("one")); }, true, "one"},
        {"add of a stored key", [&] { return client_.add(k, Bytes("two")); }, false, "one"},
        {"append text", [&] { return client_.append(k, std::string("+a")); }, true, "one+a"},
        {"append bytes", [&] { return client_.append(k, Bytes("+b")); }, true, "one+a+b"},
        {"replace of a stored key", [&] { return client_.replace(k, "three"); }, true, "three"},
        {"set overwrites", [&] { return client_.set(k, "four", 0); }, true, "four"},
        {"set of an empty value", [&] { return client_.set(k, "", 0); }, true, ""},
        {"remove of a stored key", [&] { return client_.remove(k); }, true, "<none>"},
        {"set with an expiry an hour away", [&] { return client_.set(k, "kept", 3600); }, true, "kept"},
        // Over 30 days the server reads a Unix time; one in the past expires at once.
        {"set with a past Unix time", [&] { return client_.set(k, "gone", std::time(nullptr) - 3600); }, true,
         "<none>"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The command has to run before the next line reads the key back, hence two separate
        // statements.
        EXPECT_EQ(s.op(), s.result);
        EXPECT_EQ(Stored(k), s.after);
    }
}

TEST_F(MemcachedTest, ValuesComeBackByteExact) {
    std::string all;
    // Puts all 256 byte values in one string, from 0xff down to NUL, so a conversion that drops or
    // stops at some byte shows up.
    for (int i = 255; i >= 0; --i) all.push_back(static_cast<char>(i));
    // The explicit lengths keep the NULs: without the 3, "a\0b" would become just "a".
    const std::string values[] = {std::string("a\0b", 3), std::string("\0", 1), all,
                                  std::string(100000, '\0')};
    for (const std::string& v : values) {
        SCOPED_TRACE(v.size());
        const std::string k1 = Key("bin"), k2 = Key("bin"), k3 = Key("bin");
        ASSERT_TRUE(client_.set(k1, v, 0));
        // add succeeds only on a missing key, so this relies on k2 being new for each value.
        ASSERT_TRUE(client_.add(k2, Bytes(v)));
        ASSERT_TRUE(client_.addByKey("group", k3, Bytes(v)));

        EXPECT_EQ(Stored(k1), v);
        EXPECT_EQ(Stored(k2), v);
        // Starts non-empty on purpose: the string form of get replaces what is there, whereas the
        // vector form refuses.
        std::string text = "old";
        ASSERT_TRUE(client_.get(k1, text));
        EXPECT_EQ(text, v);
        // getByKey also takes a filled vector and must replace the content, not append to it.
        std::vector<char> out = Bytes("previous content");
        ASSERT_TRUE(client_.getByKey("group", k3, out));
        EXPECT_EQ(std::string(out.begin(), out.end()), v);
    }
}

TEST_F(MemcachedTest, RetrievalLeavesOutputsAloneWhenItGivesNothing) {
    const std::string k = Key("get"), missing = Key("missing");
    ASSERT_TRUE(client_.set(k, "value", 0));

    // The key is stored, so the false result comes from the filled vector alone.
    std::vector<char> full = Bytes("keep");
    EXPECT_FALSE(client_.get(k, full)) << "get only fills an empty output";
    EXPECT_EQ(full, Bytes("keep"));

    std::vector<char> empty;
    EXPECT_FALSE(client_.get(missing, empty));
    EXPECT_TRUE(empty.empty());
    std::string text = "keep";
    EXPECT_FALSE(client_.get(missing, text));
    EXPECT_EQ(text, "keep");
    std::vector<char> by_key = Bytes("keep");
    EXPECT_FALSE(client_.getByKey(missing, missing, by_key));
    EXPECT_EQ(by_key, Bytes("keep"));
}

TEST_F(MemcachedTest, MultiGetFetchesEveryStoredKey) {
    std::vector<std::string> none;
    // An empty key list counts as a failure, not as a request with no results.
    EXPECT_FALSE(client_.mget(none));

    // The values cover an inner NUL, an empty value and bytes that aren't UTF-8. A map is used
    // because the comparison below then doesn't depend on the order in which results arrive.
    const std::map<std::string, std::string> stored = {
        {Key("m"), std::string("x\0y", 3)}, {Key("m"), ""}, {Key("m"), "\xff\xfe"}};
    std::vector<std::string> keys;
    for (const auto& kv : stored) {
        ASSERT_TRUE(client_.set(kv.first, kv.second, 0));
        keys.push_back(kv.first);
    }
    // A missing key doesn't make mget fail; it just yields no result, so fetch should deliver
    // three entries for four requested keys.
    keys.push_back(Key("absent"));
    ASSERT_TRUE(client_.mget(keys));

    std::map<std::string, std::string> fetched;
    std::string key;
    // The stale content must not survive the first fetch, and the same vector is reused for each
    // later one.
    std::vector<char> value = Bytes("stale");
    while (client_.fetch(key, value)) fetched[key] = std::string(value.begin(), value.end());
    EXPECT_EQ(fetched, stored);
    EXPECT_FALSE(client_.fetch(key, value)) << "nothing left";
}

TEST_F(MemcachedTest, KeysThatWouldCarryCommandsAreRefused) {
    const std::string victim = Key("victim");
    ASSERT_TRUE(client_.set(victim, "safe", 0));
    // In the text protocol a space ends the key and a line break ends the command, so
    // "x\r\nflush_all" would reach the server as a second command. The length 7 keeps the NUL and
    // the "key" after it.
    const std::string bad_keys[] = {"a b", "x\r\nflush_all", "tab\tkey", std::string("nul\0key", 7)};
    for (const std::string& bad : bad_keys) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(client_.set(bad, "v", 0));
        EXPECT_FALSE(client_.add(bad, std::string("v")));
        std::vector<std::string> keys = {bad};
        EXPECT_FALSE(client_.mget(keys));
    }
    // A flush_all that got through would have emptied the server, and this key with it.
    EXPECT_EQ(Stored(victim), "safe");
}

// Only what would break the text protocol is refused: every other byte,
// UTF-8 included, makes a key.
TEST_F(MemcachedTest, KeysAreRefusedOnlyWhereTheProtocolCannotCarryThem) {
    const std::string base = Key("k");
    // Pads base up to a total of size bytes. The size must be at least base.size(), otherwise the
    // unsigned subtraction wraps round to a huge count.
    const auto sized = [&](size_t size, char fill) { return base + std::string(size - base.size(), fill); };
    // Grows by a three-byte character while another still fits, so it ends at most two bytes below
    // the limit and never with a cut character.
    std::string utf8_full = base;
    while (utf8_full.size() + 3 <= brenlox2::CMemcacheHandler::kMaxKeyLength) utf8_full += "中";
    struct Case {
        const char* what;
        std::string key;
        bool stored;
    };
    // The limit counts bytes, not characters: 250 pass and 251 fail, whether the key is ASCII or
    // mostly UTF-8.
    const Case cases[] = {
        {"Chinese characters", base + "_中文键", true},
        {"other UTF-8", base + "_ÿé€😀", true},
        {"bytes above 0x7f that are not UTF-8", base + "\x80\xfe\xff", true},
        {"punctuation", base + "~!@#$%^&*()_+{}|:\"<>?`-=[]\\;',./", true},
        {"250 bytes", sized(250, 'x'), true},
        {"UTF-8 up to the limit", utf8_full, true},
        {"251 bytes", sized(251, 'x'), false},
        {"UTF-8, padded to 251 bytes", utf8_full + std::string(251 - utf8_full.size(), 'x'), false},
        {"empty", "", false},
        {"space", base + " x", false},
        {"tab", base + "\tx", false},
        {"newline", base + "\nx", false},
        {"carriage return", base + "\rx", false},
        {"control byte 0x01", base + "\x01x", false},
        {"DEL byte 0x7f", base + "\x7fx", false},
        {"NUL byte", base + std::string(1, '\0') + "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One flag serves as the expected result of every command below. For an accepted key, add
        // stores "v" and append makes it "vw"; for a refused key, each call fails and nothing is
        // stored.
        EXPECT_EQ(client_.add(c.key, std::string("v")), c.stored);
        EXPECT_EQ(client_.append(c.key, std::string("w")), c.stored);
        EXPECT_EQ(Stored(c.key), c.stored ? "vw" : "<none>");

        std::vector<std::string> keys = {c.key};
        EXPECT_EQ(client_.mget(keys), c.stored);
        std::string key;
        std::vector<char> value;
        // After a refused mget there must be no result to fetch, not even one left from the
        // previous case.
        EXPECT_EQ(client_.fetch(key, value), c.stored);
        if (c.stored) {
            EXPECT_EQ(key, c.key) << "the key comes back byte for byte";
            EXPECT_EQ(std::string(value.begin(), value.end()), "vw");
            EXPECT_FALSE(client_.fetch(key, value));
        }

        EXPECT_EQ(client_.set(c.key, "s", 0), c.stored);
        EXPECT_EQ(client_.replace(c.key, "r"), c.stored);
        EXPECT_EQ(Stored(c.key), c.stored ? "r" : "<none>");
        // Clears the key so that the addByKey below finds it missing; add would fail on a stored
        // key.
        EXPECT_EQ(client_.remove(c.key), c.stored);

        EXPECT_EQ(client_.addByKey("group", c.key, Bytes("g")), c.stored);
        std::vector<char> by_key;
        EXPECT_EQ(client_.getByKey("group", c.key, by_key), c.stored);
        EXPECT_EQ(std::string(by_key.begin(), by_key.end()), c.stored ? "g" : "");
        // Removes without naming the group, which works because there is just one server for the
        // key to be on.
        EXPECT_EQ(client_.remove(c.key), c.stored);
    }
}

TEST(MemcachedErrors, ClientExceptionsReachCallersAsRuntimeErrors) {
    struct Case {
        // Held by value as the base type, so the Error and Warning rows are sliced to Exception;
        // the message and the error number are all the translation has to work with.
        memcache::Exception thrown;
        std::string text;
    };
    const Case cases[] = {
        {memcache::Exception("server gone", 5), "ERR:=server gone, error:=5"},
        {memcache::Error(std::string("bad key"), -3), "ERR:=bad key, error:=-3"},
        {memcache::Warning("", 0), "ERR:=, error:=0"},
    };
    for (const Case& c : cases) {
        std::runtime_error e = brenlox2::CMemcacheHandler::TranslateError(c.thrown);
        EXPECT_EQ(std::string(e.what()), c.text);
    }
}

// A rejected option string must not throw from the constructor. The object stays usable in the
// sense that each call returns false and leaves the caller's text untouched.
TEST(MemcachedErrors, RejectedConfigurationGivesAClientThatOnlyFails) {
    brenlox2::CMemcacheHandler bad("--NO-SUCH-OPTION=1");
    const std::string k = testenv::UniqueName("mc_bad");
    std::vector<char> out;
    std::string text = "keep";
    std::vector<std::string> keys = {k};
    std::string key;
    // Adding a valid server afterwards doesn't bring the client to life, so the calls below still
    // fail.
    EXPECT_FALSE(bad.addServer(testenv::MemcachedHost(), testenv::MemcachedPort()));
    EXPECT_FALSE(bad.set(k, "v", 0));
    EXPECT_FALSE(bad.add(k, std::string("v")));
    EXPECT_FALSE(bad.addByKey(k, k, Bytes("v")));
    EXPECT_FALSE(bad.append(k, std::string("v")));
    EXPECT_FALSE(bad.replace(k, "v"));
    EXPECT_FALSE(bad.remove(k));
    EXPECT_FALSE(bad.get(k, out));
    EXPECT_FALSE(bad.get(k, text));
    EXPECT_EQ(text, "keep");
    EXPECT_FALSE(bad.getByKey(k, k, out));
    EXPECT_FALSE(bad.mget(keys));
    EXPECT_FALSE(bad.fetch(key, out));
}

// A process may run other work while a call waits for the server: a server
// that takes the request and never answers is waited for inside a wait scope.
TEST(MemcachedWaits, AServerThatDoesNotAnswerIsWaitedForInsideAScope) {
    using Clock = std::chrono::steady_clock;
    // Listening is enough: the system takes the connection and the bytes.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Zeroed, so the port is 0 and bind lets the system pick a free one; getsockname below reads
    // back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    // Nothing calls accept, so connections stay in the backlog; 8 leaves room for one client per
    // case.
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string config =
        "--SERVER=127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + " --POLL-TIMEOUT=200";

    testenv::ScopeWatch watch;

    struct Case {
        const char* name;
        std::function<void(brenlox2::CMemcacheHandler&)> call;
    };
    const Case cases[] = {
        {"get",
         [](brenlox2::CMemcacheHandler& c) {
             std::vector<char> out;
             EXPECT_FALSE(c.get("k", out));
         }},
        {"set", [](brenlox2::CMemcacheHandler& c) { EXPECT_FALSE(c.set("k", "v", 0)); }},
        {"mget, then fetch",
         [](brenlox2::CMemcacheHandler& c) {
             std::vector<std::string> keys = {"k"};
             std::string key;
             std::vector<char> out;
             // The result is ignored because the failure may show here or only in fetch; what
             // matters is that fetch gives no value.
             c.mget(keys);
             EXPECT_FALSE(c.fetch(key, out));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        brenlox2::CMemcacheHandler client(config);  // each its own: none knows the server failed
        // Comes after the client is built, so the time counted belongs to the call alone.
        watch.Reset();
        const Clock::time_point start = Clock::now();
        try {
            c.call(client);
        } catch (const std::exception&) {
            // A failure told as an exception waited all the same.
        }
        // Taken after the try block, so a call that threw is timed like one that returned.
        const Clock::duration took = Clock::now() - start;
        // The poll time-out is 200 ms; asking for 150 leaves slack for timer rounding while still
        // ruling out an immediate failure.
        EXPECT_GE(took, std::chrono::milliseconds(150)) << "the call waited for the server";
        EXPECT_GE(watch.waited(), std::chrono::milliseconds(150)) << "and the wait was inside a scope";
    }
    ::close(listener);
}

TEST(MemcachedAgentTest, NamesMapToTheClientThatServesThem) {
    brenlox2::MemcachedAgent agent;
    EXPECT_FALSE(agent.get(7, "a"));

    // A configuration the library rejects leaves the agent without a client; the next call starts over.
    EXPECT_FALSE(
        agent.addServer("a", testenv::MemcachedHost(), testenv::MemcachedPort(), "--NO-SUCH-OPTION"));
    EXPECT_FALSE(agent.get(0, "a"));

    // The name list is split at commas, spaces around a name are trimmed and empty parts are
    // skipped, so "a, b,,c" registers a, b and c.
    ASSERT_TRUE(agent.addServer("a, b,,c", testenv::MemcachedHost(), testenv::MemcachedPort(), ""));
    // Naming a known server again succeeds, also with spaces around it, and "a" must still share
    // its client with b and c afterwards.
    ASSERT_TRUE(agent.addServer("a", testenv::MemcachedHost(), testenv::MemcachedPort(), ""));
    ASSERT_TRUE(agent.addServer(" a ", testenv::MemcachedHost(), testenv::MemcachedPort(), ""));
    std::shared_ptr<brenlox2::IMemcacheHandler> client = agent.get(0, "b");
    ASSERT_TRUE(client);
    for (const char* name : {"a", "b", "c"}) {
        // The player number has no influence on the client returned; 4000000000 is beyond the
        // range of a signed 32-bit int.
        for (unsigned int player : {0u, 1u, 7u, 4000000000u})
            EXPECT_EQ(agent.get(player, name), client) << name;
    }
    // Lookup is exact, unlike registration: " b" isn't trimmed and "a,b" isn't split.
    for (const char* unknown : {"", " b", "d", "a,b"}) EXPECT_FALSE(agent.get(1, unknown)) << unknown;

    // The client works against the server it was given.
    const std::string k = testenv::UniqueName("mc_agent");
    ASSERT_TRUE(client->set(k, "via agent", 0));
    std::string v;
    // Stored through the client found as "b" and read through "c", which shows that both names
    // reach the same data.
    ASSERT_TRUE(agent.get(3, "c")->get(k, v));
    EXPECT_EQ(v, "via agent");
    EXPECT_TRUE(client->remove(k));
}

TEST(MemcacheConfigTest, RowsOrderByKeyThenHashIndex) {
    auto row = [](const std::string& key, int hashindex) {
        brenlox2::MemcacheConfig c;
        c.key = key;
        c.hashindex = hashindex;
        return c;
    };
    // Keys compare by byte value, so "B" (66) sorts before "a" (97), and "a" before the longer
    // "ab". Within "a" the index orders as a signed number: -1, 2, 9.
    std::vector<brenlox2::MemcacheConfig> rows = {row("b", 0), row("ab", 1), row("a", 9),
                                                  row("a", 2), row("B", 5),  row("a", -1)};
    std::sort(rows.begin(), rows.end());
    std::vector<std::pair<std::string, int>> order;
    for (const auto& r : rows) order.emplace_back(r.key, r.hashindex);
    const std::vector<std::pair<std::string, int>> expected = {{"B", 5}, {"a", -1}, {"a", 2},
                                                               {"a", 9}, {"ab", 1}, {"b", 0}};
    EXPECT_EQ(order, expected);
    // std::sort needs a strict order, in which a row is never less than its equal.
    EXPECT_FALSE(row("a", 1) < row("a", 1));
}

}  // namespace
