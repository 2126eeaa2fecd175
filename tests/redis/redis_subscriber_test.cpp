// RedisSubscriber against the real Redis servers.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "redis_test_util.h"

namespace {

using redistest::Cfg;
using redistest::Inbox;
using redistest::IoThread;
using redistest::MsSince;
using redistest::Server;

// The thread id is taken inside the message callback, so the test body, which runs on another
// thread, can check afterwards where the callback ran.
struct Received {
    std::string channel;
    std::string message;
    std::thread::id thread;
};

class RedisSubscriberTest : public ::testing::TestWithParam<Server> {
protected:
    // Both callbacks only push into the fixture's inboxes, which the test thread pops with a time
    // limit. They capture this, so a subscriber must not outlive the fixture; each test keeps its
    // own as a local, destroyed before the members below.
    int32_t Start(RedisSubscriber& sub, const redis_cfg& cfg, const std::vector<std::string>& channels) {
        return sub.Start(
            io_.ios(), cfg, channels,
            [this](const std::string& ch, const std::string& msg) {
                inbox_.Push({ch, msg, std::this_thread::get_id()});
            },
            [this](RedisSubscriber::Event e, const std::string&, int) { events_.Push(e); });
    }
    // Returns the integer reply of PUBLISH, the number of subscribers the server handed the
    // message to. A failed command is recorded as a test failure here, so callers may ignore the
    // result.
    int64_t Publish(const std::string& channel, const std::string& message) {
        RedisReply reply;
        EXPECT_EQ(0, publisher_.Command({"PUBLISH", channel, message}, reply));
        return reply.as_integer();
    }
    void SetUp() override { ASSERT_EQ(0, publisher_.Connect(Cfg(GetParam()), false)); }

    IoThread io_;
    RedisClient publisher_;
    Inbox<Received> inbox_;
    Inbox<RedisSubscriber::Event> events_;
};

TEST_P(RedisSubscriberTest, MessagesOfTheChannelsArriveOnTheIoThread) {
    const std::string ch = testenv::UniqueName("gateway"), other = testenv::UniqueName("other"),
                      second = testenv::UniqueName("second");
    RedisSubscriber sub;
    testenv::LogCapture log;
    ASSERT_EQ(0, Start(sub, Cfg(GetParam()), {ch, second}));
    EXPECT_TRUE(sub.Running());
    EXPECT_EQ(GetParam() == Server::kAuth, log.Contains("(INFO) operator()|successful authentication"));
    EXPECT_FALSE(log.Contains("Authentication failed", google::GLOG_ERROR)) << "no AUTH without a password";

    // Payloads that careless handling would change: a trailing blank, an empty message, and a zero
    // byte, which needs the explicit length 3 because a plain literal would end after "a".
    const std::vector<std::pair<std::string, std::string> > sent = {
        {ch, "new_gateway"},
        {other, "not for us"},
        {ch, "new_gateway "},
        {second, std::string("a\0b", 3)},
        {ch, ""},
    };
    for (const auto& s : sent) Publish(s.first, s.second);
    // Both channels share one inbox, so this also checks the order across them. Had "not for us"
    // been delivered, the second Pop would return it where "new_gateway " is expected.
    for (const auto& s : sent) {
        if (s.first == other) continue;
        Received r;
        ASSERT_TRUE(inbox_.Pop(r, 2000)) << s.second;
        EXPECT_EQ(s.first, r.channel);
        EXPECT_EQ(s.second, r.message) << "messages arrive whole and in order";
        EXPECT_EQ(io_.id(), r.thread);
    }
    Received extra;
    EXPECT_FALSE(inbox_.Pop(extra, 200)) << "nothing from other channels";

    sub.Stop();
    EXPECT_FALSE(sub.Running());
    // The channel name is unique to this test, so a count of 0 can only mean that this
    // subscriber's own subscription is gone.
    EXPECT_EQ(0, Publish(ch, "after stop")) << "no subscriber left on the server";
    EXPECT_EQ(0u, events_.Size()) << "no link events without a loss";
}

TEST_P(RedisSubscriberTest, AnIdleLinkIsKeptAliveByPing) {
    const std::string ch = testenv::UniqueName("idle");
    redis_cfg cfg = Cfg(GetParam(), 200);  // a PING after every 200 ms of silence
    RedisSubscriber sub;
    ASSERT_EQ(0, Start(sub, cfg, {ch}));
    // 900 ms spans four full silent intervals of 200 ms, so the link has to survive several PINGs,
    // not just one.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    RedisSubscriber::Event e;
    EXPECT_FALSE(events_.Pop(e, 0)) << "answered PINGs are no loss";
    Publish(ch, "still here");
    Received r;
    ASSERT_TRUE(inbox_.Pop(r, 2000));
    EXPECT_EQ("still here", r.message);
}

INSTANTIATE_TEST_SUITE_P(Servers, RedisSubscriberTest, ::testing::Values(Server::kOpen, Server::kAuth),
                         [](const ::testing::TestParamInfo<Server>& info) {
                             return std::string(redistest::ServerName(info.param));
                         });

TEST(RedisSubscriberStartTest, AFailedFirstSubscriptionIsReportedWithinTheBound) {
    redistest::SilentListener silent;
    struct Case {
        const char* what;
        redis_cfg cfg;
        std::string log;
    };
    redis_cfg refused = Cfg(Server::kOpen, 500);
    refused.port_ = testenv::FreePort();
    redis_cfg hung = Cfg(Server::kOpen, 500);
    hung.port_ = silent.port();
    redis_cfg wrong = Cfg(Server::kAuth, 500);
    // NOAUTH is how Redis answers a command on a link that has not authenticated, so the expected
    // text belongs to the refused subscription, not to the AUTH before it.
    wrong.password_ = "wrong";
    const std::vector<Case> cases = {
        {"nothing listens", refused, "(ERROR) Start|subscriber_ cannot subscribe at "},
        {"server never answers", hung, "timed out"},
        {"password refused", wrong, "NOAUTH"},
    };
    IoThread io;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::LogCapture log;
        RedisSubscriber sub;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(-24, sub.Start(io.ios(), c.cfg, {"gateway"}, nullptr, nullptr));
        // Three times the 500 ms bound of each case: room for a slow machine, yet a wait without a
        // limit would still fail.
        EXPECT_LT(MsSince(t0), 1500);
        EXPECT_FALSE(sub.Running()) << "nothing is retried";
        EXPECT_TRUE(log.Contains(c.log, google::GLOG_ERROR));
    }
}

}  // namespace
