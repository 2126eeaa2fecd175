// The reconnecting client against the loopback peer: the callback sequences of
// refused, invalid and broken links, the reconnect delay, restarts of the
// peer, stopping and destruction.
#include "brenlox2/tcphandler_wrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/error.hpp>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "brenlox2/stream.h"
#include "log_capture.h"
#include "loopback_peer.h"
#include "net_test_util.h"
#include "test_env.h"

namespace {

using brenlox2::TcpHandler;
using brenlox2::TcpHanlderWrapper;
using nettest::Clock;
using nettest::Events;
using nettest::RunFor;
using nettest::RunUntil;
using std::chrono::milliseconds;

// eof is one of asio's own error values and not an errno code, so it is taken by name and turned
// into the decimal text that the recorded close events end with.
const std::string kEof = std::to_string(boost::asio::error::eof);

// data_size counts the payload alone. Tests vary command, size and fill, so that bytes of one
// frame turning up in another break the comparison.
std::string Frame(int16_t cmd, std::size_t data_size, char fill = 'x') {
    return LoopbackPeer::MakeFrame(cmd, std::string(data_size, fill));
}

brenlox2::NativeStream Native(const std::string& bytes) {
    return brenlox2::NativeStream(bytes.data(), bytes.size());
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Client callbacks run only while a test drives io_, so anything done between two RunUntil or
// RunFor calls happens before the client can react to it. Wrappers are locals of the test bodies
// and are therefore destroyed before io_ and peer_.
class TcpHanlderWrapperTest : public ::testing::Test {
protected:
    // A negative delay skips the setter and leaves the wrapper's default in force. The handlers
    // record into events, so events has to outlive the wrapper; the tests declare it first for
    // that reason.
    std::unique_ptr<TcpHanlderWrapper> NewWrapper(Events& events, int64_t delay_seconds) {
        std::unique_ptr<TcpHanlderWrapper> wrapper(new TcpHanlderWrapper(io_, brenlox2::BIN_FORMAT_PARSER));
        if (delay_seconds >= 0) wrapper->set_reconnect_time(delay_seconds);
        wrapper->RegisterConnectHandler(events.OnConnect());
        wrapper->RegisterCloseHandler(events.OnClose());
        wrapper->RegisterMessageHandler(events.OnFrame());
        return wrapper;
    }

    boost::asio::io_context io_;
    LoopbackPeer peer_;
};

TEST_F(TcpHanlderWrapperTest, FailedConnectIsReportedClosedAndRetriedAfterTheDelay) {
    // Nothing listens on this port, so a connect to the numeric address is refused. The
    // "localhost" row fails on the host text instead.
    const uint16_t free_port = static_cast<uint16_t>(testenv::FreePort());
    const struct {
        const char* host;
        int error;
        int64_t delay;  // -1: the default
        bool retried;   // within 1.5 s
    } cases[] = {
        {"127.0.0.1", ECONNREFUSED, 1, true},
        {"localhost", EINVAL, 1, true},
        {"127.0.0.1", ECONNREFUSED, -1, false},  // 9 s by default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " delay " + std::to_string(c.delay));
        testenv::LogCapture log;
        Events events;
        auto wrapper = NewWrapper(events, c.delay);
        EXPECT_NO_THROW(wrapper->Connect(c.host, free_port));
        // On Linux ECONNREFUSED is 111, so the first row expects "connect 111" and then "close 0":
        // the error travels with the connect event, and the close after it carries none.
        const std::string failed = "connect " + std::to_string(c.error);
        ASSERT_TRUE(RunUntil(io_, [&]() { return events.list.size() == 2; }));
        EXPECT_EQ((std::vector<std::string>{failed, "close 0"}), events.Names());
        // While the retry is pending there is no link, and a send is refused instead of being kept
        // for later.
        EXPECT_EQ(-1, wrapper->SendTo(Native(Frame(1, 1))));
        if (c.retried) {
            // The second attempt fails as well and adds another pair, which makes four events. The
            // 3 s limit leaves room for the 1 s delay.
            ASSERT_TRUE(RunUntil(
                io_, [&]() { return events.list.size() == 4; }, milliseconds(3000)));
            EXPECT_EQ((std::vector<std::string>{failed, "close 0", failed, "close 0"}), events.Names());
            // At counts from zero, so this is the time from the first close to the second connect
            // report. With a 1 s delay about 1.0 is expected; 0.95 allows for timer slack, and a
            // delay applied twice would give 2.0 and fail the upper bound.
            const double waited = Seconds(events.At("connect", 1) - events.At("close", 0));
            EXPECT_GE(waited, 0.95);
            EXPECT_LT(waited, 1.9);  // one delay, not two
        } else {
            // Long enough for a 1 s retry to have shown itself. It proves only that the default is
            // longer than 1.5 s, not its exact value.
            RunFor(io_, milliseconds(1500));
            EXPECT_EQ(2u, events.list.size());
        }
        if (c.error == EINVAL) {
            EXPECT_TRUE(log.Contains("host is not a numeric address: \"localhost\"", google::GLOG_ERROR));
        }
    }
}

// The peer drops the link in the middle of a frame and restarts: the link is
// back after one reconnect delay, on the first attempt, and the first frames
// in both directions are whole.
TEST_F(TcpHanlderWrapperTest, PeerRestartBringsTheLinkBackAfterOneDelayWithCleanFrames) {
    const std::string greeting = Frame(2002, 40, 'g');
    const std::string hello = Frame(2001, 30, 'h');
    peer_.SetGreeting(greeting);
    Events events;
    auto wrapper = NewWrapper(events, 1);
    // Like a gateway link: register on every connect.
    wrapper->RegisterConnectHandler([&](TcpHandler* handler, brenlox2::ErrorCode error) {
        // Registering replaces the handler that NewWrapper installed, so the event has to be
        // passed on by hand or connects would no longer be recorded.
        events.OnConnect()(handler, error);
        if (error == 0) {
            // The link must already accept data inside the connect callback, which is where a
            // client would register itself.
            EXPECT_EQ(0, wrapper->SendTo(Native(hello)));
        }
        return 0;
    });
    wrapper->Connect("127.0.0.1", peer_.port());
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.frames.size() == 1 && peer_.Frames().size() == 1; }));
    EXPECT_EQ(greeting, events.frames[0]);
    EXPECT_EQ(hello, peer_.Frames()[0].bytes);
    TcpHandler* first_handler = wrapper->GetTcpHandler();

    // Only the first 50 bytes of a frame with 200 data bytes are sent. If the client kept this
    // remainder over the reconnect, the next greeting would be read as its continuation and
    // frames[1] would not match.
    peer_.Send(1, Frame(3000, 200).substr(0, 50));
    peer_.CloseConnection(1);
    // The peer listens again before io_ runs, so the client has not yet noticed the break and its
    // first retry finds an open port. Otherwise a refused attempt would add events to the list
    // checked below.
    ASSERT_TRUE(peer_.Restart());
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("close") == 1; }));
    // This send fails and must leave nothing behind: the second connection should carry just the
    // one hello sent from the connect callback.
    EXPECT_EQ(-1, wrapper->SendTo(Native(hello)));
    ASSERT_TRUE(RunUntil(
        io_, [&]() { return events.Count("connect") == 2; }, milliseconds(3000)));
    EXPECT_EQ((std::vector<std::string>{"connect 0", "close " + kEof, "connect 0"}), events.Names());
    const double waited = Seconds(events.At("connect", 1) - events.At("close", 0));
    EXPECT_GE(waited, 0.95);
    EXPECT_LT(waited, 1.9);  // one delay, not two
    // The same handler object serves both links, so state left from the broken link would carry
    // over unless it is cleared.
    EXPECT_EQ(first_handler, wrapper->GetTcpHandler());

    ASSERT_TRUE(RunUntil(io_, [&]() { return events.frames.size() == 2 && peer_.FramesOf(2).size() == 1; }));
    EXPECT_EQ(greeting, events.frames[1]);
    // The raw bytes are compared, not the parsed frames, so stray bytes before or after the hello
    // would show too.
    EXPECT_EQ(hello, peer_.ReceivedBytes(2));
}

// Bytes queued when the link breaks are not sent on the next link.
TEST_F(TcpHanlderWrapperTest, BrokenLinkDropsItsQueueAndReconnects) {
    testenv::LogCapture log;
    Events events;
    auto wrapper = NewWrapper(events, 0);
    wrapper->Connect("127.0.0.1", peer_.port());
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("connect") == 1 && peer_.Accepted() == 1; }));
    peer_.SetReading(false);
    // With the peer not reading and a small send buffer, the 100 frames below, 1,637,800 data
    // bytes, cannot all leave the process. Part of them is still queued when the link breaks.
    ASSERT_EQ(0, wrapper->GetTcpHandler()->SetSendBufferSize(4096, true));
    const brenlox2::NativeStream filler = Native(Frame(50, 16378, 'f'));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(0, wrapper->SendTo(filler));
    RunFor(io_, milliseconds(50));
    peer_.CloseConnection(1, true);
    peer_.SetReading(true);
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("connect") == 2; }));
    const std::vector<std::string> names = events.Names();
    ASSERT_EQ(3u, names.size());
    // The exact error depends on how the break reaches the socket, so the test only demands a
    // close with a non-zero code.
    EXPECT_NE("close 0", names[1]);
    EXPECT_EQ(0u, names[1].find("close "));
    EXPECT_EQ("connect 0", names[2]);
    EXPECT_TRUE(log.Contains("unsent bytes", google::GLOG_ERROR));

    const std::string first = Frame(51, 10, 'n');
    ASSERT_EQ(0, wrapper->SendTo(Native(first)));
    ASSERT_TRUE(RunUntil(io_, [&]() { return peer_.ReceivedBytes(2).size() >= first.size(); }));
    // The wait above ends as soon as enough bytes are there, even wrong ones. The extra time lets
    // leftovers of the old queue arrive and spoil the exact comparison.
    RunFor(io_, milliseconds(50));
    EXPECT_EQ(first, peer_.ReceivedBytes(2));
}

// The limit given to the wrapper holds on every connection it makes; a link
// closed for it reconnects like after any close.
TEST_F(TcpHanlderWrapperTest, SendPastTheQueueLimitClosesAndReconnects) {
    const std::string no_space = "close " + std::to_string(boost::asio::error::no_buffer_space);
    const std::size_t kLimit = 64 * 1024;
    Events events;
    auto wrapper = NewWrapper(events, 0);
    // No handler exists before Connect, so the wrapper has to remember the limit and hand it to
    // the one it creates.
    wrapper->SetSendQueueLimit(kLimit);
    wrapper->Connect("127.0.0.1", peer_.port());
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("connect") == 1 && peer_.Accepted() == 1; }));
    EXPECT_EQ(kLimit, wrapper->GetTcpHandler()->GetSendQueueLimit());
    peer_.SetReading(false);
    ASSERT_EQ(0, wrapper->GetTcpHandler()->SetSendBufferSize(4096, true));
    const brenlox2::NativeStream filler = Native(Frame(50, 16378, 'f'));
    int refused_at = -1;
    std::size_t most_queued = 0;
    // The queue starts to grow once the socket takes no more. Five frames hold 81,890 data bytes,
    // above the limit of 65,536, so at most four can wait together. The 10000 rounds only keep a
    // missing limit from looping forever.
    for (int i = 0; i < 10000 && refused_at < 0; ++i) {
        if (wrapper->SendTo(filler) != 0) refused_at = i;
        most_queued = std::max(most_queued, wrapper->GetTcpHandler()->GetSendQueueSize());
        // An io_context that ran out of work stays stopped, and poll would then return at once
        // without running handlers; restart clears that state. poll does not block, so the loop
        // keeps filling the queue.
        io_.restart();
        io_.poll();
    }
    ASSERT_GE(refused_at, 0) << "the queue was never refused";
    EXPECT_LE(most_queued, kLimit);
    peer_.SetReading(true);
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("connect") == 2; }));
    EXPECT_EQ((std::vector<std::string>{"connect 0", no_space, "connect 0"}), events.Names());
    EXPECT_EQ(kLimit, wrapper->GetTcpHandler()->GetSendQueueLimit());

    // The new link carries frames, and a limit set while connected holds at once.
    const std::string first = Frame(51, 10, 'n');
    ASSERT_EQ(0, wrapper->SendTo(Native(first)));
    ASSERT_TRUE(RunUntil(io_, [&]() { return peer_.ReceivedBytes(2).size() >= first.size(); }));
    EXPECT_EQ(first, peer_.ReceivedBytes(2));
    // The framed message is longer than 10 bytes, so it is refused even with an empty queue, and
    // the refusal closes the link and leads to a third connect.
    wrapper->SetSendQueueLimit(10);
    EXPECT_EQ(10u, wrapper->GetTcpHandler()->GetSendQueueLimit());
    EXPECT_EQ(-1, wrapper->SendTo(Native(first)));
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("connect") == 3; }));
}

TEST_F(TcpHanlderWrapperTest, CloseReconnectsUnlessStoppedAndConnectResumes) {
    Events events;
    auto wrapper = NewWrapper(events, 0);
    // Before the first Connect there is no handler: sending fails, and Close has nothing to close
    // and reports nothing.
    EXPECT_EQ(nullptr, wrapper->GetTcpHandler());
    EXPECT_EQ(brenlox2::NORMAL, wrapper->get_status());
    EXPECT_EQ(-1, wrapper->SendTo(Native(Frame(1, 1))));
    wrapper->Close();
    EXPECT_TRUE(events.list.empty());

    wrapper->Connect("127.0.0.1", peer_.port());
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("connect") == 1; }));
    EXPECT_EQ(brenlox2::CONNECTED, wrapper->get_status());
    // Connect on a live link leaves it alone.
    wrapper->Connect("127.0.0.1", peer_.port());
    RunFor(io_, milliseconds(50));
    EXPECT_EQ(std::vector<std::string>{"connect 0"}, events.Names());
    EXPECT_EQ(1, peer_.Accepted());

    wrapper->Close();
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("connect") == 2; }));
    EXPECT_EQ((std::vector<std::string>{"connect 0", "close 0", "connect 0"}), events.Names());

    // Stop comes before Close so that the close finds reconnecting already switched off. With a
    // delay of 0, the 200 ms below would be ample for a third connection to appear.
    wrapper->Stop();
    wrapper->Close();
    RunFor(io_, milliseconds(200));
    EXPECT_EQ((std::vector<std::string>{"connect 0", "close 0", "connect 0", "close 0"}), events.Names());
    EXPECT_EQ(brenlox2::CLOSED, wrapper->get_status());
    EXPECT_EQ(2, peer_.Accepted());

    // A new Connect lifts the effect of Stop.
    wrapper->Connect("127.0.0.1", peer_.port());
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("connect") == 3; }));
    EXPECT_EQ("connect 0", events.Names().back());
}

TEST_F(TcpHanlderWrapperTest, FrameHandlerRegisteredLateStillGetsFrames) {
    Events early, late;
    auto wrapper = NewWrapper(early, 0);
    wrapper->Connect("127.0.0.1", peer_.port());
    // The handler is replaced after Connect but before io_ has run, so the frame must reach the
    // later one and not the one present when connecting began.
    wrapper->RegisterMessageHandler(late.OnFrame());
    ASSERT_TRUE(RunUntil(io_, [&]() { return early.Count("connect") == 1 && peer_.Accepted() == 1; }));
    const std::string frame = Frame(7, 7);
    peer_.Send(1, frame);
    ASSERT_TRUE(RunUntil(io_, [&]() { return late.frames.size() == 1; }));
    EXPECT_EQ(frame, late.frames[0]);
    EXPECT_TRUE(early.frames.empty());
}

TEST_F(TcpHanlderWrapperTest, AyncConnectReportsOnlyThroughItsResult) {
    Events events;
    auto refused = NewWrapper(events, 0);
    // The result is returned directly, without io_ being run. A failure starts no retry either:
    // with a delay of 0 one would show up within the 100 ms below.
    EXPECT_EQ(ECONNREFUSED, refused->AyncConnect("127.0.0.1", static_cast<uint16_t>(testenv::FreePort())));
    EXPECT_EQ(EINVAL, refused->AyncConnect("localhost", peer_.port()));
    RunFor(io_, milliseconds(100));
    EXPECT_TRUE(events.list.empty());
    EXPECT_EQ(brenlox2::NORMAL, refused->get_status());

    auto wrapper = NewWrapper(events, 0);
    ASSERT_EQ(0, wrapper->AyncConnect("127.0.0.1", peer_.port()));
    // The status is already CONNECTED although io_ has not run since the call.
    EXPECT_EQ(brenlox2::CONNECTED, wrapper->get_status());
    const std::string frame = Frame(8, 8);
    ASSERT_EQ(0, wrapper->SendTo(Native(frame)));
    ASSERT_TRUE(RunUntil(io_, [&]() { return peer_.Frames().size() == 1; }));
    EXPECT_EQ(frame, peer_.Frames()[0].bytes);
    EXPECT_TRUE(events.list.empty());
    EXPECT_EQ(1, peer_.Accepted());
}

// Once the wrapper is gone no callback runs and no connect starts, whether it
// goes while a reconnect waits, while connected, or from inside a callback.
TEST_F(TcpHanlderWrapperTest, DestructionEndsEverything) {
    enum When { kReconnectPending, kConnected, kInConnectCallback, kInCloseCallback };
    for (When when : {kReconnectPending, kConnected, kInConnectCallback, kInCloseCallback}) {
        SCOPED_TRACE(when);
        // Each case has its own peer, so its count of accepted connections starts at zero.
        LoopbackPeer peer;
        Events events;
        auto wrapper = NewWrapper(events, 0);
        wrapper->set_reconnect_time(when == kReconnectPending ? 1 : 0);
        if (when == kInConnectCallback) {
            wrapper->RegisterConnectHandler([&](TcpHandler* h, brenlox2::ErrorCode error) {
                events.OnConnect()(h, error);
                // The wrapper is destroyed while it is still calling this handler. The lambda
                // touches none of its captures afterwards, as it may have been destroyed along
                // with the wrapper.
                wrapper.reset();
                return 0;
            });
        }
        if (when == kInCloseCallback) {
            wrapper->RegisterCloseHandler([&](TcpHandler* h, brenlox2::ErrorCode error) {
                events.OnClose()(h, error);
                wrapper.reset();
                return 0;
            });
        }
        // The connect callback case uses a refused port: a failed connect is normally followed by
        // a close and a retry, and neither may happen once the callback has destroyed the wrapper.
        const uint16_t port =
            when == kInConnectCallback ? static_cast<uint16_t>(testenv::FreePort()) : peer.port();
        wrapper->Connect("127.0.0.1", port);
        ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("connect") == 1; }));
        // The peer's thread may accept well after the client sees its connect:
        // counted before the wrapper goes, so that the count after it shows
        // only a reconnect.
        if (when != kInConnectCallback) ASSERT_TRUE(RunUntil(io_, [&]() { return peer.Accepted() == 1; }));
        if (when == kReconnectPending || when == kInCloseCallback) {
            peer.CloseConnection(1);
            ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("close") == 1; }));
        }
        const std::size_t seen = events.list.size();
        // Does nothing in the two callback cases, where the wrapper is already gone.
        wrapper.reset();
        // 1300 ms outlasts the pending 1 s reconnect; the other cases use a delay of 0, so 100 ms
        // is enough to expose one.
        RunFor(io_, milliseconds(when == kReconnectPending ? 1300 : 100));
        EXPECT_EQ(seen, events.list.size());
        if (when != kInConnectCallback) {
            EXPECT_EQ(1, peer.Accepted());
            // Destroying a connected wrapper must also close its socket, which the peer sees as
            // its last open connection going away.
            EXPECT_TRUE(RunUntil(io_, [&]() { return peer.OpenConnections().empty(); }));
        }
    }
}

}  // namespace
