// Redis down: after a time-out or a lost link every call fails at once while
// the client reconnects off the calling thread; calls work again soon after
// the server is back, and an outage logs one line going down and one coming
// back, not one per call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "log_capture.h"
#include "redis_test_util.h"

namespace {

using redistest::MsSince;
using Clock = std::chrono::steady_clock;

int CountLines(const testenv::LogCapture& log, const std::string& text) {
    int n = 0;
    for (const auto& line : log.Lines()) n += line.text.find(text) != std::string::npos ? 1 : 0;
    return n;
}

redis_cfg PrivateCfg(const testenv::PrivateServers& servers, const std::string& which) {
    redis_cfg cfg;  // the default bound and pauses
    const bool open = which == "redis";
    cfg.host_ = servers.Get("KESTO_REDIS_HOST");
    cfg.port_ = servers.GetInt(open ? "KESTO_REDIS_PORT" : "KESTO_REDIS_AUTH_PORT");
    cfg.password_ = open ? "" : servers.Get("KESTO_REDIS_PASSWORD");
    return cfg;
}

enum class Outage {
    kHung,         // SIGSTOP: connections stay open, nothing answers
    kKilled,       // stopped and started again: connections refused meanwhile
    kDownAtStart,  // not running when the client connects first
};

// Calls one operation every 50 ms for the given time, or until it succeeds
// when until_success; the duration of every call in order, and whether the
// last one succeeded.
struct Series {
    std::vector<int64_t> failed_ms;
    bool succeeded = false;
    int64_t success_after_ms = -1;  // from the start of the series
};

Series CallEvery50Ms(const std::function<int32_t()>& call, int64_t for_ms, bool until_success) {
    Series s;
    const auto t0 = Clock::now();
    while (MsSince(t0) < for_ms) {
        const auto t = Clock::now();
        const int32_t rc = call();
        const int64_t ms = MsSince(t);
        if (rc == 0 && until_success) {
            s.succeeded = true;
            s.success_after_ms = MsSince(t0);
            return s;
        }
        if (rc != 0) s.failed_ms.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return s;
}

TEST(RedisDownTest, CallsFailAtOnceWhileRedisIsDownAndWorkSoonAfterItIsBack) {
    testenv::PrivateServers servers({"redis", "redis-auth"});
    struct Case {
        const char* what;
        std::string which;
        Outage outage;
        int64_t out_ms;  // how long the server stays out
    };
    const std::vector<Case> cases = {
        {"hung server", "redis", Outage::kHung, 6000},
        {"hung password server", "redis-auth", Outage::kHung, 5000},
        {"killed and restarted server", "redis", Outage::kKilled, 2500},
        {"killed and restarted password server", "redis-auth", Outage::kKilled, 2500},
        {"server down when the client starts", "redis", Outage::kDownAtStart, 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const redis_cfg cfg = PrivateCfg(servers, c.which);
        ASSERT_EQ(kRedisDefaultTimeoutMs, cfg.timeout_ms_);
        struct Resume {
            testenv::PrivateServers& servers;
            std::string which;
            ~Resume() { redistest::SignalServer(servers, which, SIGCONT); }
        } resume{servers, c.which};

        testenv::LogCapture log;
        CRedisWrapper redis;
        const std::string key = testenv::UniqueName("down");
        auto call = [&]() { return redis.hset(key, "f", "v"); };
        if (c.outage == Outage::kDownAtStart) {
            ASSERT_TRUE(servers.Stop(c.which));
            const auto t0 = Clock::now();
            redis.Init(cfg);
            EXPECT_LT(MsSince(t0), 200) << "a refused connect does not wait";
        } else {
            redis.Init(cfg);
            ASSERT_EQ(0, call());
            if (c.outage == Outage::kHung)
                ASSERT_TRUE(redistest::SignalServer(servers, c.which, SIGSTOP));
            else
                ASSERT_TRUE(servers.Stop(c.which));
        }

        const Series out = CallEvery50Ms(call, c.out_ms, false);
        ASSERT_GE(out.failed_ms.size(), static_cast<size_t>(c.out_ms / 100));
        EXPECT_TRUE(redis.GetRedisClient()->IsDown());
        // Only the call that met a hung server waited, and within the bound.
        const int64_t first = out.failed_ms.front();
        if (c.outage == Outage::kHung) {
            EXPECT_GE(first, cfg.timeout_ms_ - 50);
            EXPECT_LT(first, cfg.timeout_ms_ + 500);
        } else {
            EXPECT_LT(first, 200) << "a refused connect does not wait";
        }
        std::vector<int64_t> later(out.failed_ms.begin() + 1, out.failed_ms.end());
        std::sort(later.begin(), later.end());
        // Any wait on the server would take the bound; the slowest may have
        // been preempted on a busy machine.
        EXPECT_LT(later.back(), 100) << "slowest call failing at once";
        // Some calls also write a (throttled) log line: the median, not a
        // high percentile, shows that the others do not wait.
        EXPECT_LT(later[later.size() / 2], 5) << "median of the calls failing at once";
        int64_t blocked = 0;
        for (int64_t ms : out.failed_ms) blocked += ms;
        EXPECT_LT(blocked, cfg.timeout_ms_ + 500) << "time the calling thread spent in calls while out";
        std::printf(
            "[ %s ] first failure %lld ms, %zu later failures: median %lld ms, slowest %lld ms; "
            "blocked %lld ms in all\n",
            c.what, static_cast<long long>(first), later.size(),
            static_cast<long long>(later[later.size() / 2]), static_cast<long long>(later.back()),
            static_cast<long long>(blocked));

        // Down once; every call is still an ERROR line, at a bounded rate.
        EXPECT_EQ(c.outage == Outage::kDownAtStart ? 0 : 1,
                  CountLines(log, "(ERROR) operator()|redis_client_ disconnected from " + cfg.host_ + ":" +
                                      std::to_string(cfg.port_)));
        const int call_lines = CountLines(log, "(ERROR) hset|key:" + key + ",exception:");
        EXPECT_GE(call_lines, 2);
        EXPECT_LE(call_lines, 12) << "of " << out.failed_ms.size() << " failed calls";
        EXPECT_EQ(0, CountLines(log, "up again")) << "while out";

        if (c.outage == Outage::kHung)
            ASSERT_TRUE(redistest::SignalServer(servers, c.which, SIGCONT));
        else
            ASSERT_TRUE(servers.Start(c.which));
        const Series back = CallEvery50Ms(call, 5000, true);
        ASSERT_TRUE(back.succeeded);
        EXPECT_LT(back.success_after_ms, 2000) << "from the server's return to the first call that works";
        for (int64_t ms : back.failed_ms) EXPECT_LT(ms, 100) << "calls until then fail at once";
        std::printf("[ %s ] first call that works %lld ms after the server is back\n", c.what,
                    static_cast<long long>(back.success_after_ms));
        EXPECT_FALSE(redis.GetRedisClient()->IsDown());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(0, call());

        EXPECT_EQ(1, CountLines(log, "(INFO) operator()|redis_client_.connect status:3, up again after "));
        EXPECT_EQ(c.which == "redis-auth" ? 1 + (c.outage == Outage::kDownAtStart ? 0 : 1) : 0,
                  CountLines(log, "(INFO) operator()|successful authentication"))
            << "AUTH on the first connect and again on the link made while down";
        bool ok = false;
        redis.del({key}, ok);
    }
}

// The prober reports nothing itself: every callback runs on the calling thread,
// once per change of state.
TEST(RedisDownTest, CallbacksRunOnTheCallingThreadOncePerChange) {
    testenv::PrivateServers servers({"redis-auth"});
    const redis_cfg cfg = PrivateCfg(servers, "redis-auth");
    struct Event {
        RedisConnectState state;
        std::string detail;
        std::thread::id thread;
    };
    std::mutex mu;
    std::vector<Event> events;
    int auths = 0;
    std::vector<std::thread::id> auth_threads;
    RedisClient client;
    client.SetConnectCallback(
        [&](const std::string&, int, RedisConnectState state, const std::string& detail) {
            std::lock_guard<std::mutex> lock(mu);
            events.push_back({state, detail, std::this_thread::get_id()});
        });
    client.SetAuthCallback([&](const RedisReply& reply) {
        std::lock_guard<std::mutex> lock(mu);
        EXPECT_FALSE(reply.is_error()) << reply.as_string();
        ++auths;
        auth_threads.push_back(std::this_thread::get_id());
    });
    auto states = [&]() {
        std::lock_guard<std::mutex> lock(mu);
        std::vector<RedisConnectState> s;
        for (const auto& e : events) s.push_back(e.state);
        return s;
    };
    using S = RedisConnectState;
    ASSERT_EQ(0, client.Connect(cfg, false));
    EXPECT_EQ((std::vector<S>{S::start, S::ok}), states());

    ASSERT_TRUE(servers.Stop("redis-auth"));
    RedisReply reply;
    std::string why;
    bool fast = true;
    EXPECT_EQ(-24, client.Command({"PING"}, reply, &why, &fast));
    EXPECT_FALSE(fast) << "this call tried";
    // The link closed while idle is replaced at once; that attempt is refused.
    EXPECT_EQ((std::vector<S>{S::start, S::ok, S::dropped, S::start, S::failed}), states());
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(-24, client.Command({"PING"}, reply, &why, &fast));
        EXPECT_TRUE(fast);
        EXPECT_NE(std::string::npos, why.find("failing at once")) << why;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(5u, states().size()) << "the prober's attempts report nothing";

    ASSERT_TRUE(servers.Start("redis-auth"));
    ASSERT_TRUE(CallEvery50Ms([&]() { return client.Command({"PING"}, reply); }, 3000, true).succeeded);
    EXPECT_EQ((std::vector<S>{S::start, S::ok, S::dropped, S::start, S::failed, S::ok}), states());
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ("closed by the server while idle", events[2].detail);
    EXPECT_FALSE(events[4].detail.empty()) << "the reason of the failed attempt";
    EXPECT_EQ(0u, events[5].detail.find("up again after ")) << events[5].detail;
    EXPECT_EQ(2, auths) << "AUTH on the first connect and on the prober's link";
    for (const auto& e : events) EXPECT_EQ(std::this_thread::get_id(), e.thread);
    for (const auto& t : auth_threads) EXPECT_EQ(std::this_thread::get_id(), t);
}

}  // namespace
