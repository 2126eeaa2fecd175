// A connection's work that is not a frame read or a write completion, done
// while the process says a turn waits: it is handed on, not done, and happens
// once what was handed on runs. Each kind is provoked on a real loopback link
// while the gate's hooks say "beside"; the connection's own debug checks fail
// the test if any of it ran there.
#include "brenlox2/turn_gate.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brenlox2/parser.h"
#include "brenlox2/tcp_handler.h"
#include "brenlox2/tcphandler_wrapper.h"
#include "loopback_peer.h"
#include "net_test_util.h"
#include "tcp_handler_fixture.h"
#include "test_env.h"

namespace {

using brenlox2::TcpHandler;
using brenlox2::TcpHanlderWrapper;
using brenlox2::TurnGate;
using nettest::Events;
using nettest::RunFor;
using nettest::RunUntil;
using std::chrono::milliseconds;

std::string Frame(int16_t cmd, std::size_t data_size, char fill = 'x') {
    return LoopbackPeer::MakeFrame(cmd, std::string(data_size, fill));
}

// The hooks of a process whose turn waits while beside_ is set.
class TurnGateTest : public nettest::TcpHandlerFixture {
protected:
    void SetUp() override {
        TurnGate::Hooks hooks;
        hooks.beside = [] { return beside_; };
        hooks.defer = [](void*, std::function<void()> fn) { deferred_.push_back(std::move(fn)); };
        TurnGate::SetHooks(hooks);
    }
    void TearDown() override {
        TurnGate::SetHooks({});
        beside_ = false;
        deferred_.clear();
    }

    // The waiting turn ends: what was handed on runs, in order, on the loop.
    void TurnEnds() {
        beside_ = false;
        while (!deferred_.empty()) {
            std::function<void()> fn = std::move(deferred_.front());
            deferred_.pop_front();
            fn();
        }
    }

    static bool beside_;
    static std::deque<std::function<void()>> deferred_;
};

bool TurnGateTest::beside_ = false;
std::deque<std::function<void()>> TurnGateTest::deferred_;

TEST_F(TurnGateTest, WithoutHooksEverythingRunsAtOnce) {
    TurnGate::SetHooks({});
    int ran = 0;
    TurnGate::Run([&] { ++ran; });
    auto wrapped = TurnGate::Wrap([&](int n) { ran += n; });
    wrapped(2);
    EXPECT_EQ(3, ran);
    EXPECT_FALSE(TurnGate::Beside());
}

// A connect's outcome, success or failure, reaches its observer only after
// the turn.
TEST_F(TurnGateTest, AConnectsOutcomeWaitsForTheTurn) {
    const uint16_t closed_port = static_cast<uint16_t>(testenv::FreePort());
    for (const uint16_t port : {peer_.port(), closed_port}) {
        SCOPED_TRACE(port == closed_port ? "refused" : "accepted");
        Events events;
        auto handler = NewHandler(events);
        beside_ = true;
        handler->Connect("127.0.0.1", port);
        ASSERT_TRUE(RunUntil(io_, [&]() { return !deferred_.empty(); }));
        RunFor(io_, milliseconds(50));
        EXPECT_TRUE(events.Names().empty());
        EXPECT_NE(brenlox2::CONNECTED, handler->get_status());
        TurnEnds();
        ASSERT_EQ(1u, events.Names().size());
        EXPECT_EQ(port == closed_port, events.Names()[0] != "connect 0") << events.Names()[0];
        handler->Close(true);
    }
}

// Frames are read beside the turn; the end of a read gap is not, so what the
// peer sends after it waits for the turn.
TEST_F(TurnGateTest, FramesAreReadBesideTheTurnButAReadGapEndsAfterIt) {
    Events events;
    auto handler = Connected(events);
    handler->SetReadGap(milliseconds(20));
    beside_ = true;
    ASSERT_TRUE(peer_.Send(peer_.LastConnection(), Frame(1, 10)));
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.frames.size() == 1; }));
    ASSERT_TRUE(peer_.Send(peer_.LastConnection(), Frame(2, 10)));
    RunFor(io_, milliseconds(100));
    EXPECT_EQ(1u, events.frames.size());
    EXPECT_EQ(1u, deferred_.size());
    TurnEnds();
    EXPECT_TRUE(RunUntil(io_, [&]() { return events.frames.size() == 2; }));
    handler->Close(true);
}

// However a link ends beside the turn (the peer closes it, a send passes the
// queue limit, the peer stalls past the stall time), it stays as it was, taking
// no more bytes once a send found it must close, and closes after the turn.
TEST_F(TurnGateTest, ALinkClosesOnlyAfterTheTurn) {
    const std::string no_space = "close " + std::to_string(boost::asio::error::no_buffer_space);
    const struct Case {
        const char* name;
        std::function<void(LoopbackPeer&, boost::asio::io_context&, TcpHandler&)> provoke;
        std::string close;
    } cases[] = {
        {"peer closes",
         [](LoopbackPeer& peer, boost::asio::io_context&, TcpHandler&) {
             peer.CloseConnection(peer.LastConnection());
         },
         "close " + std::to_string(boost::asio::error::eof)},
        {"send past the limit",
         [](LoopbackPeer& peer, boost::asio::io_context&, TcpHandler& handler) {
             peer.SetReading(false);
             handler.SetSendQueueLimit(64 * 1024);
             const std::string frame = Frame(9, 16378);
             int refused = 0;
             for (int i = 0; i < 200 && refused == 0; ++i)
                 refused += handler.Send(frame.data(), frame.size()) != 0;
             EXPECT_EQ(1, refused);
             EXPECT_EQ(-1, handler.Send("QS", 2)) << "a link due to close took more";
         },
         no_space},
        {"peer stalls",
         [](LoopbackPeer& peer, boost::asio::io_context& io, TcpHandler& handler) {
             peer.SetReading(false);
             handler.SetSendQueueLimit(64 * 1024);
             handler.SetSendStallLimit(milliseconds(100));
             const std::string frame = Frame(9, 16378);
             for (int i = 0; i < 200; ++i) EXPECT_EQ(0, handler.Send(frame.data(), frame.size())) << i;
             RunFor(io, milliseconds(300));
         },
         no_space},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Events events;
        auto handler = Connected(events);
        ASSERT_EQ(0, handler->SetSendBufferSize(4096, true));
        beside_ = true;
        c.provoke(peer_, io_, *handler);
        ASSERT_TRUE(RunUntil(io_, [&]() { return !deferred_.empty(); }));
        RunFor(io_, milliseconds(50));
        EXPECT_EQ(std::vector<std::string>{"connect 0"}, events.Names());
        EXPECT_EQ(brenlox2::CONNECTED, handler->get_status());
        EXPECT_EQ(-1, handler->Send("QS", 2)) << "a link due to close took more";
        TurnEnds();
        EXPECT_EQ((std::vector<std::string>{"connect 0", c.close}), events.Names());
        EXPECT_EQ(brenlox2::CLOSED, handler->get_status());
        peer_.SetReading(true);
        ASSERT_TRUE(RunUntil(io_, [&]() { return peer_.OpenConnections().empty(); }));
    }
}

// A reconnecting link whose delay ends beside the turn reconnects after it.
TEST_F(TurnGateTest, AReconnectWaitsForTheTurn) {
    Events events;
    TcpHanlderWrapper wrapper(io_, brenlox2::BIN_FORMAT_PARSER);
    wrapper.set_reconnect_time(1);
    wrapper.RegisterConnectHandler(events.OnConnect());
    wrapper.RegisterCloseHandler(events.OnClose());
    wrapper.Connect("127.0.0.1", peer_.port());
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("connect") == 1 && peer_.Accepted() == 1; }));
    peer_.CloseConnection(peer_.LastConnection());
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("close") == 1; }));
    beside_ = true;
    ASSERT_TRUE(RunUntil(
        io_, [&]() { return !deferred_.empty(); }, milliseconds(3000)));
    RunFor(io_, milliseconds(100));
    EXPECT_EQ(1, peer_.Accepted());
    TurnEnds();
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("connect") == 2 && peer_.Accepted() == 2; }));
    EXPECT_TRUE(deferred_.empty());
}

}  // namespace
