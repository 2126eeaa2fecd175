// Redis restarts, stops and hangs, on a private set of servers: the command
// client fails within its bound and comes back by itself, the subscriber
// reconnects, subscribes again and says so.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "redis_test_util.h"

namespace {

using redistest::Inbox;
using redistest::IoThread;
using redistest::MsSince;

// The client reconnects in the background, at pauses of at most
// kRedisMaxReconnectIntervalMs: calls work again within about that after the
// server is back, and fail at once until then.
bool SucceedsSoon(const std::function<int32_t()>& call) {
    const auto t0 = std::chrono::steady_clock::now();
    while (MsSince(t0) < kRedisMaxReconnectIntervalMs + 1000) {
        const auto t = std::chrono::steady_clock::now();
        if (call() == 0) return true;
        EXPECT_LT(MsSince(t), 100) << "a call before the link is back fails at once";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

struct Side {
    const char* which;  // name of the server in the private set
    redis_cfg cfg;
    CRedisWrapper redis;
    RedisSubscriber sub;
    Inbox<std::string> messages;
    Inbox<RedisSubscriber::Event> events;
};

TEST(RedisOutageTest, ClientAndSubscriberSurviveRestartStopAndHang) {
    testenv::PrivateServers servers({"redis", "redis-auth"});
    IoThread io;
    Side open, auth;
    open.which = "redis";
    auth.which = "redis-auth";
    for (Side* s : {&open, &auth}) {
        s->cfg.host_ = servers.Get("KESTO_REDIS_HOST");
        s->cfg.port_ = servers.GetInt(s == &open ? "KESTO_REDIS_PORT" : "KESTO_REDIS_AUTH_PORT");
        s->cfg.password_ = s == &open ? "" : servers.Get("KESTO_REDIS_PASSWORD");
        s->cfg.timeout_ms_ = 800;
        s->cfg.reconnect_interval_ms_ = 200;
        s->redis.Init(s->cfg);
        ASSERT_EQ(0, s->sub.Start(
                         io.ios(), s->cfg, {"gateway"},
                         [s](const std::string&, const std::string& m) { s->messages.Push(m); },
                         [s](RedisSubscriber::Event e, const std::string&, int) { s->events.Push(e); }));
    }
    auto publish = [](Side& s, const std::string& m) {
        RedisReply reply;
        return s.redis.GetRedisClient()->Command({"PUBLISH", "gateway", m}, reply) == 0 ? reply.as_integer()
                                                                                        : -1;
    };
    auto expect_message = [](Side& s, const std::string& m) {
        std::string got;
        ASSERT_TRUE(s.messages.Pop(got, 3000)) << s.which << " waiting for " << m;
        EXPECT_EQ(m, got) << s.which;
    };
    auto expect_event = [](Side& s, RedisSubscriber::Event want, int within_ms) {
        RedisSubscriber::Event e;
        ASSERT_TRUE(s.events.Pop(e, within_ms)) << s.which;
        EXPECT_EQ(want, e) << s.which;
    };
    for (Side* s : {&open, &auth}) {
        ASSERT_EQ(1, publish(*s, "before")) << s->which;
        expect_message(*s, "before");
    }

    // Restart: the client's next call goes through on a new link (AUTH sent
    // again for the password server); the subscriber reports the loss, then
    // its new subscription, and receives again.
    for (Side* s : {&open, &auth}) {
        testenv::LogCapture log;
        ASSERT_TRUE(servers.Restart(s->which)) << s->which;
        bool ok = false;
        EXPECT_EQ(0, s->redis.sadd("after_restart", std::string("1"), ok)) << s->which;
        EXPECT_TRUE(ok) << s->which << ": the data went with the restart";
        EXPECT_TRUE(log.Contains("(ERROR) operator()|redis_client_ disconnected from " + s->cfg.host_ + ":" +
                                     std::to_string(s->cfg.port_),
                                 google::GLOG_ERROR))
            << s->which;
        EXPECT_EQ(s == &auth, log.Contains("(INFO) operator()|successful authentication")) << s->which;
        expect_event(*s, RedisSubscriber::Event::kDropped, 3000);
        expect_event(*s, RedisSubscriber::Event::kResubscribed, 3000);
        EXPECT_EQ(1, publish(*s, "after restart")) << s->which;
        expect_message(*s, "after restart");
    }

    // Stopped: calls fail at once (the connection is refused) and work again
    // once the server is back.
    for (Side* s : {&open, &auth}) {
        ASSERT_TRUE(servers.Stop(s->which)) << s->which;
        expect_event(*s, RedisSubscriber::Event::kDropped, 3000);
        testenv::LogCapture log;
        std::string value = "old";
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(-24, s->redis.hget("h", "f", value)) << s->which;
        EXPECT_EQ(-24, s->redis.set_user_country(1, "PH")) << s->which;
        EXPECT_EQ("", s->redis.get_user_country(1)) << s->which;
        EXPECT_LT(MsSince(t0), s->cfg.timeout_ms_) << s->which;
        EXPECT_EQ("old", value);
        EXPECT_TRUE(log.Contains("(ERROR) hget|key:h,exception:", google::GLOG_ERROR)) << s->which;

        ASSERT_TRUE(servers.Start(s->which)) << s->which;
        EXPECT_TRUE(SucceedsSoon([&]() { return s->redis.set_user_country(1, "PH"); })) << s->which;
        EXPECT_EQ("PH", s->redis.get_user_country(1)) << s->which;
        expect_event(*s, RedisSubscriber::Event::kResubscribed, 3000);
        EXPECT_EQ(1, publish(*s, "after start")) << s->which;
        expect_message(*s, "after start");
    }

    // Hung (the process paused, its connections open): each wait ends at the
    // bound, the subscriber's PING goes unanswered; after the pause both
    // recover by themselves.
    ASSERT_TRUE(redistest::SignalServer(servers, "redis", SIGSTOP));
    struct Resume {
        testenv::PrivateServers& s;
        ~Resume() { redistest::SignalServer(s, "redis", SIGCONT); }
    } resume{servers};
    bool ok = true;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-24, open.redis.exists({"a"}, ok));
    int64_t ms = MsSince(t0);
    EXPECT_FALSE(ok);
    EXPECT_GE(ms, open.cfg.timeout_ms_ - 50);
    EXPECT_LT(ms, open.cfg.timeout_ms_ + 700);
    expect_event(open, RedisSubscriber::Event::kDropped, 2 * open.cfg.timeout_ms_ + 1500);
    ASSERT_TRUE(redistest::SignalServer(servers, "redis", SIGCONT));
    EXPECT_TRUE(SucceedsSoon([&]() { return open.redis.exists({"a"}, ok); }));
    expect_event(open, RedisSubscriber::Event::kResubscribed, 3000);
    // Just after the pause the server may still count the link closed
    // during it; what matters is that the message arrives once.
    EXPECT_GE(publish(open, "after pause"), 1);
    expect_message(open, "after pause");
    std::string extra;
    EXPECT_FALSE(open.messages.Pop(extra, 300)) << extra;

    for (Side* s : {&open, &auth}) s->sub.Stop();
}

}  // namespace
