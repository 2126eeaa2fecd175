// One TCP connection against the loopback peer: connects, frames both ways,
// the send queue, closes and their error values, socket options.
#include "brenlox2/tcp_handler.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "brenlox2/parser.h"
#include "brenlox2/stream.h"
#include "log_capture.h"
#include "loopback_peer.h"
#include "net_test_util.h"
#include "tcp_handler_fixture.h"
#include "test_env.h"

namespace {

using brenlox2::TcpHandler;
using nettest::Events;
using nettest::RunFor;
using nettest::RunUntil;
using std::chrono::milliseconds;

const int kEof = boost::asio::error::eof;

std::string Frame(int16_t cmd, std::size_t data_size, char fill = 'x') {
    return LoopbackPeer::MakeFrame(cmd, std::string(data_size, fill));
}

class TcpHandlerTest : public nettest::TcpHandlerFixture {
protected:
    int SocketOption(TcpHandler& handler, int level, int name) {
        int value = -1;
        socklen_t size = sizeof(value);
        EXPECT_EQ(0, ::getsockopt(handler.socket().native_handle(), level, name, &value, &size));
        return value;
    }
};

// A send queue chunk has room for about its bytes, cut to the largest chunk.
TEST(BufferTest, RoomFollowsTheBytesAndAnEmptiedChunkRefills) {
    const std::size_t kFull = brenlox2::Buffer::DEFAULT_BUFFER_SIZE;
    const struct {
        std::size_t count, capacity, room, size;
    } cases[] = {
        {10, 0, 10, 10},          {10, 1024, 1024, 10},         {2000, 1024, 2000, 2000},
        {kFull, 0, kFull, kFull}, {kFull + 5, 0, kFull, kFull}, {10, 4 * kFull, kFull, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " bytes, room " + std::to_string(c.capacity));
        const std::string bytes(c.count, 'b');
        brenlox2::Buffer chunk(bytes.data(), c.count, c.capacity);
        EXPECT_EQ(c.room, chunk.capacity());
        EXPECT_EQ(c.size, chunk.size());
        EXPECT_EQ(c.room - c.size, chunk.space());
        EXPECT_EQ(bytes.substr(0, c.size), std::string(chunk.data(), chunk.size()));
        // Appending is all or nothing.
        EXPECT_EQ(chunk.space() > 0, chunk.Write("x", 1));
        EXPECT_FALSE(chunk.Write(bytes.data(), chunk.space() + 1));
        chunk.Read(chunk.size());
        EXPECT_EQ(0u, chunk.size());
        EXPECT_FALSE(chunk.Refill(bytes.data(), c.room + 1));
        ASSERT_TRUE(chunk.Refill("again", 5));
        EXPECT_EQ("again", std::string(chunk.data(), chunk.size()));
        EXPECT_EQ(c.room - 5, chunk.space());
    }
}

TEST_F(TcpHandlerTest, ConnectsSetsOptionsAndCarriesFramesBothWays) {
    Events events;
    auto handler = NewHandler(events);
    EXPECT_EQ(brenlox2::NORMAL, handler->get_status());
    EXPECT_EQ("0.0.0.0", handler->GetRomoteAddress());
    EXPECT_EQ(0, handler->GetRomotePort());
    const std::string early = Frame(1, 4);
    EXPECT_EQ(-1, handler->Send(early.data(), early.size()));

    handler->Connect("127.0.0.1", peer_.port());
    EXPECT_EQ(brenlox2::CONNECTING, handler->get_status());
    EXPECT_EQ(-1, handler->Send(early.data(), early.size()));
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("connect") == 1; }));
    EXPECT_EQ(std::vector<std::string>{"connect 0"}, events.Names());
    EXPECT_EQ(brenlox2::CONNECTED, handler->get_status());
    EXPECT_EQ("127.0.0.1", handler->GetRomoteAddress());
    EXPECT_EQ(peer_.port(), handler->GetRomotePort());

    const struct {
        int level, name, value;
        const char* what;
    } options[] = {
        {SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE"},     {IPPROTO_TCP, TCP_KEEPIDLE, 60, "TCP_KEEPIDLE"},
        {IPPROTO_TCP, TCP_KEEPINTVL, 30, "TCP_KEEPINTVL"}, {IPPROTO_TCP, TCP_KEEPCNT, 3, "TCP_KEEPCNT"},
        {IPPROTO_TCP, TCP_NODELAY, 1, "TCP_NODELAY"},
    };
    for (const auto& option : options) {
        EXPECT_EQ(option.value, SocketOption(*handler, option.level, option.name)) << option.what;
    }

    // Client to peer: frames from empty to the largest, each intact and in order.
    std::vector<std::string> sent;
    const std::size_t sizes[] = {0, 1, 100, 16378, 7};
    for (std::size_t i = 0; i < sizeof(sizes) / sizeof(sizes[0]); ++i) {
        brenlox2::Stream stream(static_cast<int16_t>(2001 + i));
        stream.WriteBuffer(std::string(sizes[i], static_cast<char>('a' + i)));
        stream.End();
        sent.push_back(nettest::Bytes(*stream.GetNativeStream()));
        EXPECT_EQ(0, handler->Send(*stream.GetNativeStream()));
    }
    ASSERT_TRUE(RunUntil(io_, [&]() { return peer_.Frames().size() == sent.size(); }));
    std::vector<std::string> got;
    for (const auto& frame : peer_.Frames()) got.push_back(frame.bytes);
    EXPECT_EQ(sent, got);

    // Peer to client: several frames in one write, a frame in pieces, garbage
    // in front of a frame; the observer gets whole frames in order.
    const std::string a = Frame(10, 3), b = Frame(11, 16378, 'b'), c = Frame(12, 0), d = Frame(-5, 50, 'd');
    ASSERT_TRUE(peer_.Send(LoopbackPeer::kAll, a + b + c));
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.frames.size() == 3; }));
    peer_.Send(LoopbackPeer::kAll, "zz" + d.substr(0, 3));
    RunFor(io_, milliseconds(20));
    peer_.Send(LoopbackPeer::kAll, d.substr(3, 10));
    RunFor(io_, milliseconds(20));
    peer_.Send(LoopbackPeer::kAll, d.substr(13));
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.frames.size() == 4; }));
    EXPECT_EQ((std::vector<std::string>{a, b, c, d}), events.frames);
    EXPECT_EQ(std::vector<std::string>{"connect 0"}, events.Names());
}

TEST_F(TcpHandlerTest, QueuedAndOversizedSendsArriveIntactInCallOrder) {
    Events events;
    auto handler = Connected(events);
    // Hold the peer's reads so the sends pile up in the queue behind a write in flight.
    peer_.SetReading(false);
    ASSERT_EQ(0, handler->SetSendBufferSize(4096, true));

    std::string expected;
    auto send = [&](const std::string& bytes) {
        EXPECT_EQ(0, handler->Send(bytes.data(), bytes.size()));
        expected += bytes;
    };
    std::string filler;
    for (int i = 0; i < 40; ++i)
        filler += Frame(static_cast<int16_t>(100 + i), 16378, static_cast<char>('A' + i % 26));
    send(filler);  // 655360 bytes in one call: split across many chunks
    RunFor(io_, milliseconds(50));
    // Small sends behind a large one, runs that do not fit the last chunk, a
    // run longer than a chunk that is not a whole number of chunks.
    send(Frame(200, 994));
    send(Frame(201, 15994));
    send(Frame(202, 94));
    send(Frame(203, 94));
    send(Frame(204, 16378) + Frame(205, 1000) + Frame(206, 16378) + Frame(207, 1));
    send(Frame(208, 0));
    const std::size_t frames = 40 + 9;

    peer_.SetReading(true);
    ASSERT_TRUE(RunUntil(
        io_, [&]() { return peer_.ReceivedBytes(1).size() >= expected.size(); }, milliseconds(10000)));
    EXPECT_TRUE(peer_.ReceivedBytes(1) == expected) << "bytes on the wire differ from the bytes sent";
    ASSERT_TRUE(RunUntil(io_, [&]() { return peer_.Frames().size() == frames; }));
    EXPECT_EQ(208, peer_.Frames().back().cmd);
    EXPECT_EQ(std::vector<std::string>{"connect 0"}, events.Names());
}

// The limit counts the bytes queued and not yet written; until the I/O service
// runs, no write completes, so every byte sent is still counted.
TEST_F(TcpHandlerTest, SendQueueLimitCountsUnsentBytesAndClosesPastIt) {
    const std::string no_space = "close " + std::to_string(boost::asio::error::no_buffer_space);
    struct Case {
        const char* name;
        std::size_t limit;
        std::vector<std::size_t> sends;  // frame sizes; a 0 runs the service until the queue is empty
        std::size_t refused;             // index of the send refused, or sends.size()
        std::string error;               // the ERROR line, when one is refused
    };
    const std::vector<Case> cases = {
        {"no_limit", 0, {600000, 600000, 600000}, 3, ""},
        {"up_to_the_limit", 100, {60, 40}, 2, ""},
        {"one_byte_past",
         100,
         {60, 41},
         1,
         "60 unsent bytes and 41 more pass the send queue limit of 100 bytes"},
        {"alone_past_it",
         100,
         {101},
         0,
         "0 unsent bytes and 101 more pass the send queue limit of 100 bytes"},
        // Without the wait the second 80 would pass the limit.
        {"written_bytes_count_no_more",
         100,
         {80, 0, 80, 21},
         3,
         "80 unsent bytes and 21 more pass the send queue limit of 100 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Events events;
        auto handler = Connected(events);
        handler->SetSendQueueLimit(c.limit);
        EXPECT_EQ(c.limit, handler->GetSendQueueLimit());
        testenv::LogCapture log;
        for (std::size_t i = 0; i < c.sends.size(); ++i) {
            if (c.sends[i] == 0) {
                ASSERT_TRUE(RunUntil(io_, [&]() { return handler->GetSendQueueSize() == 0; }));
                continue;
            }
            const std::string bytes(c.sends[i], 'q');
            const std::size_t before = handler->GetSendQueueSize();
            EXPECT_EQ(i == c.refused ? -1 : 0, handler->Send(bytes.data(), bytes.size())) << "send " << i;
            if (i < c.refused) EXPECT_EQ(before + bytes.size(), handler->GetSendQueueSize());
            if (i == c.refused) break;
        }
        if (c.refused < c.sends.size()) {
            // Closed at once, reported like any close, and nothing else is taken.
            EXPECT_EQ((std::vector<std::string>{"connect 0", no_space}), events.Names());
            EXPECT_EQ(brenlox2::CLOSED, handler->get_status());
            EXPECT_EQ(0u, handler->GetSendQueueSize());
            EXPECT_EQ(-1, handler->Send("QS", 2));
            const std::vector<std::string> errors = log.At(google::GLOG_ERROR);
            ASSERT_EQ(1u, errors.size());
            EXPECT_NE(std::string::npos, errors[0].find(c.error)) << errors[0];
            EXPECT_NE(std::string::npos, errors[0].find("connection closed")) << errors[0];
        } else {
            EXPECT_EQ(std::vector<std::string>{"connect 0"}, events.Names());
            EXPECT_TRUE(log.At(google::GLOG_ERROR).empty());
            handler->Close(true);
        }
        ASSERT_TRUE(RunUntil(io_, [&]() { return peer_.OpenConnections().empty(); }));
    }
}

// A peer that accepts and never reads: the sender is cut off at the limit
// instead of queueing without end.
TEST_F(TcpHandlerTest, PeerThatNeverReadsIsClosedAtTheLimitWithBoundedMemory) {
    Events events;
    auto handler = Connected(events);
    peer_.SetReading(false);
    ASSERT_EQ(0, handler->SetSendBufferSize(4096, true));
    const std::size_t kLimit = 256 * 1024;
    handler->SetSendQueueLimit(kLimit);
    const std::string frame = Frame(7, 16378);
    std::size_t accepted = 0, most_queued = 0;
    // Up to 160 MB offered, with the service run between sends so that the
    // socket takes what the peer's buffers hold.
    for (int i = 0; i < 10000 && handler->Send(frame.data(), frame.size()) == 0; ++i) {
        accepted += frame.size();
        most_queued = std::max(most_queued, handler->GetSendQueueSize());
        io_.restart();
        io_.poll();
    }
    EXPECT_EQ(brenlox2::CLOSED, handler->get_status());
    EXPECT_EQ((std::vector<std::string>{"connect 0",
                                        "close " + std::to_string(boost::asio::error::no_buffer_space)}),
              events.Names());
    EXPECT_LE(most_queued, kLimit);
    // What the system took is its buffers' worth, not what was offered.
    EXPECT_LT(accepted, kLimit + 32u * 1024 * 1024);
}

// With a stall limit the limit no longer cuts a burst off: a peer that takes
// the bytes, however unevenly, gets every one of them, and the queue passing
// the limit is told once per rise.
TEST_F(TcpHandlerTest, WithAStallLimitABurstPastTheLimitReachesAPeerThatReads) {
    Events events;
    auto handler = Connected(events);
    const int connection = peer_.LastConnection();
    ASSERT_EQ(0, handler->SetSendBufferSize(4096, true));
    const std::size_t kLimit = 64 * 1024;
    handler->SetSendQueueLimit(kLimit);
    // Far above the pauses below, and above what queueing a round takes on
    // a loaded machine (the queue makes no progress while it is built).
    handler->SetSendStallLimit(milliseconds(3000));
    handler->SetSendQueueCeiling(64 * kLimit);
    testenv::LogCapture log;
    std::string sent;
    for (int round = 0; round < 2; ++round) {
        // Each round queues 2 MB at once, 32 times the limit, while the peer is not reading.
        peer_.SetReading(false);
        for (int i = 0; i < 128; ++i) {
            const std::string frame =
                Frame(static_cast<int16_t>(round * 1000 + i), 16378, static_cast<char>('a' + i % 26));
            ASSERT_EQ(0, handler->Send(frame.data(), frame.size())) << "round " << round << ", frame " << i;
            sent += frame;
        }
        EXPECT_GT(handler->GetSendQueueSize(), kLimit);
        // The peer reads in spurts with pauses shorter than the stall limit.
        while (peer_.ReceivedBytes(connection).size() < sent.size()) {
            peer_.SetReading(true);
            RunFor(io_, milliseconds(30));
            peer_.SetReading(false);
            RunFor(io_, milliseconds(300));
            ASSERT_EQ(brenlox2::CONNECTED, handler->get_status());
        }
    }
    EXPECT_EQ(sent, peer_.ReceivedBytes(connection));
    EXPECT_EQ(std::vector<std::string>{"connect 0"}, events.Names());
    EXPECT_TRUE(log.At(google::GLOG_ERROR).empty());
    std::size_t warnings = 0;
    for (const std::string& line : log.At(google::GLOG_WARNING)) {
        if (line.find("above the send queue limit of 65536 bytes: kept while the peer reads") !=
            std::string::npos)
            ++warnings;
    }
    EXPECT_EQ(2u, warnings) << "one line per rise above the limit";
    handler->Close(true);
}

// A peer that takes nothing while the queue is above the limit is cut off
// once the stall limit has passed, without another send to notice it; below
// the limit, or past the ceiling, the rule is the plain one.
TEST_F(TcpHandlerTest, WithAStallLimitAPeerThatStopsReadingIsClosedOnceTheStallPasses) {
    const std::string no_space = "close " + std::to_string(boost::asio::error::no_buffer_space);
    const milliseconds kStall(500);
    const struct Case {
        const char* name;
        std::size_t queued;   // bytes sent at once to the peer that does not read
        std::size_t ceiling;  // 0: none
        bool closed;
        bool at_once;  // closed by the send itself
        const char* error;
    } cases[] = {
        {"below_the_limit_waits", 40 * 1024, 0, false, false, ""},
        {"above_the_limit_stalls", 3 * 1024 * 1024, 0, true, false, "and none taken for"},
        {"past_the_ceiling", 3 * 1024 * 1024, 1024 * 1024, true, true,
         "pass the send queue ceiling of 1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer_.SetReading(false);
        Events events;
        auto handler = Connected(events);
        ASSERT_EQ(0, handler->SetSendBufferSize(4096, true));
        handler->SetSendQueueLimit(64 * 1024);
        handler->SetSendStallLimit(kStall);
        handler->SetSendQueueCeiling(c.ceiling);
        testenv::LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        int refused = 0;
        for (std::size_t queued = 0; queued < c.queued; queued += 16384) {
            const std::string frame = Frame(9, 16378);
            if (handler->Send(frame.data(), frame.size()) != 0) ++refused;
        }
        EXPECT_EQ(c.at_once ? 1 : 0, std::min(refused, 1));
        RunUntil(
            io_, [&]() { return events.Count("close") > 0; }, milliseconds(2500));
        const auto waited = std::chrono::steady_clock::now() - start;
        if (!c.closed) {
            EXPECT_EQ(std::vector<std::string>{"connect 0"}, events.Names());
            handler->Close(true);
        } else {
            EXPECT_EQ((std::vector<std::string>{"connect 0", no_space}), events.Names());
            if (!c.at_once) EXPECT_GE(waited, kStall) << "closed before the peer stalled that long";
            const std::vector<std::string> errors = log.At(google::GLOG_ERROR);
            ASSERT_EQ(1u, errors.size());
            EXPECT_NE(std::string::npos, errors[0].find(c.error)) << errors[0];
            EXPECT_NE(std::string::npos, errors[0].find("connection closed")) << errors[0];
            EXPECT_EQ(-1, handler->Send("QS", 2));
        }
        peer_.SetReading(true);
        ASSERT_TRUE(RunUntil(io_, [&]() { return peer_.OpenConnections().empty(); }));
    }
}

TEST_F(TcpHandlerTest, ProgramCloseReportsZeroUnlessDetachedAndHappensOnce) {
    for (bool detach : {false, true}) {
        SCOPED_TRACE(detach ? "detached" : "reported");
        Events events;
        auto handler = Connected(events);
        const int connection = peer_.LastConnection();
        handler->Close(detach);
        handler->Close(false);
        EXPECT_EQ(brenlox2::CLOSED, handler->get_status());
        const std::vector<std::string> expected =
            detach ? std::vector<std::string>{"connect 0"} : std::vector<std::string>{"connect 0", "close 0"};
        EXPECT_EQ(expected, events.Names());
        const std::string frame = Frame(1, 1);
        EXPECT_EQ(-1, handler->Send(frame.data(), frame.size()));
        EXPECT_TRUE(RunUntil(io_, [&]() { return peer_.OpenConnections().empty(); }));
        EXPECT_TRUE(peer_.WaitForClosed(connection, milliseconds(0)));
        RunFor(io_, milliseconds(20));
        EXPECT_EQ(expected, events.Names());
    }
}

TEST_F(TcpHandlerTest, PeerEndingTheConnectionIsReportedOnceWithItsError) {
    const struct {
        bool reset;
        int error;
    } cases[] = {{false, kEof}, {true, ECONNRESET}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reset ? "reset" : "orderly close");
        Events events;
        auto handler = Connected(events);
        peer_.CloseConnection(peer_.LastConnection(), c.reset);
        ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("close") == 1; }));
        RunFor(io_, milliseconds(20));
        EXPECT_EQ((std::vector<std::string>{"connect 0", "close " + std::to_string(c.error)}),
                  events.Names());
        EXPECT_EQ(brenlox2::CLOSED, handler->get_status());
        EXPECT_EQ(-1, handler->Send("QS", 2));
    }
}

// After a close by error the same connection object connects again with an
// empty send queue and an empty parser: nothing of the old link leaks into the
// first frames of the new one.
TEST_F(TcpHandlerTest, ReconnectAfterErrorCloseStartsClean) {
    testenv::LogCapture log;
    Events events;
    auto handler = Connected(events);

    // Half a frame, then the peer closes: the client holds an incomplete frame.
    const std::string big = Frame(77, 100);
    peer_.Send(1, big.substr(0, 10));
    peer_.CloseConnection(1);
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("close") == 1; }));
    EXPECT_EQ("close " + std::to_string(kEof), events.Names().back());

    handler->Connect("127.0.0.1", peer_.port());
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("connect") == 2 && peer_.Accepted() == 2; }));
    EXPECT_EQ("connect 0", events.Names().back());
    const std::string greeting = Frame(78, 20, 'g');
    ASSERT_TRUE(peer_.Send(2, greeting));
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.frames.size() == 1; }));
    EXPECT_EQ(greeting, events.frames[0]);

    // A send queue full of bytes the peer never read, then a reset.
    peer_.SetReading(false);
    ASSERT_EQ(0, handler->SetSendBufferSize(4096, true));
    const std::string filler = Frame(79, 16378, 'f');
    for (int i = 0; i < 100; ++i) ASSERT_EQ(0, handler->Send(filler.data(), filler.size()));
    RunFor(io_, milliseconds(50));
    peer_.CloseConnection(2, true);
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("close") == 2; }));
    // Reset, broken pipe or end of stream, by which of the pending read and
    // write learns of the reset first; never a close asked for by the program.
    EXPECT_NE("close 0", events.Names().back());
    EXPECT_TRUE(log.Contains("unsent bytes", google::GLOG_ERROR));

    peer_.SetReading(true);
    handler->Connect("127.0.0.1", peer_.port());
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("connect") == 3; }));
    const std::string first = Frame(80, 30, 'n');
    ASSERT_EQ(0, handler->Send(first.data(), first.size()));
    ASSERT_TRUE(RunUntil(io_, [&]() { return peer_.ReceivedBytes(3).size() >= first.size(); }));
    RunFor(io_, milliseconds(50));
    EXPECT_EQ(first, peer_.ReceivedBytes(3));
}

TEST_F(TcpHandlerTest, FailedConnectIsReportedAndTheObjectCanConnectAgain) {
    Events events;
    auto handler = NewHandler(events);
    handler->Connect("127.0.0.1", static_cast<uint16_t>(testenv::FreePort()));
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("connect") == 1; }));
    EXPECT_EQ(std::vector<std::string>{"connect " + std::to_string(ECONNREFUSED)}, events.Names());
    EXPECT_EQ(brenlox2::CONNECTING, handler->get_status());
    EXPECT_EQ(-1, handler->Send("QS", 2));
    handler->Close(false);
    EXPECT_EQ(brenlox2::CLOSED, handler->get_status());
    EXPECT_EQ("close 0", events.Names().back());

    handler->Connect("127.0.0.1", peer_.port());
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("connect") == 2; }));
    EXPECT_EQ("connect 0", events.Names().back());
    const std::string frame = Frame(5, 5);
    EXPECT_EQ(0, handler->Send(frame.data(), frame.size()));
    ASSERT_TRUE(RunUntil(io_, [&]() { return peer_.Frames().size() == 1; }));
    EXPECT_EQ(frame, peer_.Frames()[0].bytes);
}

TEST_F(TcpHandlerTest, HostThatIsNotANumericAddressFailsWithoutThrowing) {
    const char* hosts[] = {"localhost", "", "example.invalid", "127.0.0.256", "1.2.3", "127.0.0.1 "};
    for (const char* host : hosts) {
        SCOPED_TRACE(std::string("host \"") + host + "\"");
        testenv::LogCapture log;
        Events events;
        auto handler = NewHandler(events);
        EXPECT_NO_THROW(handler->Connect(host, peer_.port()));
        EXPECT_TRUE(events.list.empty()) << "reported from inside Connect";
        ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("connect") == 1; }));
        EXPECT_EQ(std::vector<std::string>{"connect " + std::to_string(EINVAL)}, events.Names());
        EXPECT_TRUE(
            log.Contains(std::string("host is not a numeric address: \"") + host + "\"", google::GLOG_ERROR));
        handler->Close(true);

        EXPECT_EQ(EINVAL, handler->SyncConnect(host, peer_.port()));
        EXPECT_EQ(brenlox2::NORMAL, handler->get_status());
    }
    EXPECT_EQ(0, peer_.Accepted());

    // Numeric addresses of both families start connecting.
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        Events events;
        auto handler = NewHandler(events);
        handler->Connect(host, peer_.port());
        EXPECT_EQ(brenlox2::CONNECTING, handler->get_status());
        ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("connect") == 1; }));
        EXPECT_NE("connect " + std::to_string(EINVAL), events.Names()[0]);
    }
}

TEST_F(TcpHandlerTest, ConnectOnALiveConnectionLeavesItAlone) {
    Events events;
    auto handler = Connected(events);
    handler->Connect("127.0.0.1", peer_.port());
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("connect") == 2; }));
    EXPECT_EQ("connect " + std::to_string(EISCONN), events.Names().back());
    EXPECT_EQ(EISCONN, handler->SyncConnect("127.0.0.1", peer_.port()));
    EXPECT_EQ(brenlox2::CONNECTED, handler->get_status());
    const std::string frame = Frame(9, 9);
    EXPECT_EQ(0, handler->Send(frame.data(), frame.size()));
    ASSERT_TRUE(RunUntil(io_, [&]() { return peer_.Frames().size() == 1; }));
    EXPECT_EQ(1, peer_.Accepted());
    EXPECT_EQ(0u, events.Count("close"));
}

TEST_F(TcpHandlerTest, SyncConnectReadsButReportsOnlyThroughItsResult) {
    Events events;
    auto refused = NewHandler(events);
    EXPECT_EQ(ECONNREFUSED, refused->SyncConnect("127.0.0.1", static_cast<uint16_t>(testenv::FreePort())));
    EXPECT_EQ(brenlox2::NORMAL, refused->get_status());

    auto handler = NewHandler(events);
    ASSERT_EQ(0, handler->SyncConnect("127.0.0.1", peer_.port()));
    EXPECT_EQ(brenlox2::CONNECTED, handler->get_status());
    ASSERT_TRUE(RunUntil(io_, [&]() { return peer_.Accepted() == 1; }));
    const std::string frame = Frame(3, 3);
    peer_.Send(1, frame);
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.frames.size() == 1; }));
    EXPECT_EQ(frame, events.frames[0]);
    EXPECT_TRUE(events.list.empty());
}

TEST_F(TcpHandlerTest, ActivateTakesAnAcceptedSocketIntoService) {
    boost::asio::ip::tcp::acceptor acceptor(
        io_, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    Events events;
    auto handler = NewHandler(events);
    bool accepted = false;
    acceptor.async_accept(handler->socket(), [&](const boost::system::error_code& ec) {
        ASSERT_FALSE(ec);
        accepted = true;
        handler->Activate();
    });
    boost::asio::ip::tcp::socket client(io_);
    client.connect(acceptor.local_endpoint());
    ASSERT_TRUE(RunUntil(io_, [&]() { return accepted; }));
    EXPECT_EQ(std::vector<std::string>{"connect 0"}, events.Names());
    EXPECT_EQ(brenlox2::CONNECTED, handler->get_status());
    EXPECT_EQ(1, SocketOption(*handler, IPPROTO_TCP, TCP_NODELAY));

    const std::string frame = Frame(4, 40);
    boost::asio::write(client, boost::asio::buffer(frame));
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.frames.size() == 1; }));
    EXPECT_EQ(frame, events.frames[0]);
    client.close();
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("close") == 1; }));
    EXPECT_EQ("close " + std::to_string(kEof), events.Names().back());
}

TEST_F(TcpHandlerTest, SocketBufferSizesGrowOnlyWhenAskedOrForced) {
    Events events;
    auto unconnected = NewHandler(events);
    EXPECT_EQ(EBADF, unconnected->SetSendBufferSize(65536, false));
    EXPECT_EQ(EBADF, unconnected->SetReceiveBufferSize(65536, true));

    auto handler = Connected(events);
    // The kernel reports twice the size it was given. Sizes stay below the
    // smallest usual system limit, so none is capped.
    const struct {
        int32_t size;
        bool force;
        int reported;
    } steps[] = {
        {50000, true, 100000},   // forced
        {40000, false, 100000},  // already large enough: unchanged
        {50000, false, 100000},  // exactly large enough: unchanged
        {60000, false, 120000},  // too small: grown
        {30000, true, 60000},    // forced, even downwards
    };
    const struct {
        int option;
        int (TcpHandler::*set)(int32_t, bool);
    } kinds[] = {{SO_SNDBUF, &TcpHandler::SetSendBufferSize}, {SO_RCVBUF, &TcpHandler::SetReceiveBufferSize}};
    for (const auto& kind : kinds) {
        for (const auto& step : steps) {
            SCOPED_TRACE(std::to_string(kind.option) + " " + std::to_string(step.size) +
                         (step.force ? " forced" : ""));
            EXPECT_EQ(0, ((*handler).*kind.set)(step.size, step.force));
            EXPECT_EQ(step.reported, SocketOption(*handler, SOL_SOCKET, kind.option));
        }
    }
}

TEST_F(TcpHandlerTest, ObserverMayDetachItselfAndCloseWhileFramesAreDelivered) {
    testenv::LogCapture log;
    Events events;
    auto handler = Connected(events);
    std::vector<std::string> seen;
    handler->RegisterRecvObserver([&](TcpHandler* h, const boost::shared_ptr<brenlox2::NativeStream>& frame) {
        seen.push_back(nettest::Bytes(*frame));
        h->DisconnectRecvObserver();  // destroys this very observer's registration
        h->Close(false);
        return 0;
    });
    const std::string a = Frame(1, 1), b = Frame(2, 2), c = Frame(3, 3);
    peer_.Send(1, a + b + c);
    ASSERT_TRUE(RunUntil(io_, [&]() { return events.Count("close") == 1; }));
    RunFor(io_, milliseconds(20));
    EXPECT_EQ(std::vector<std::string>{a}, seen);
    EXPECT_EQ((std::vector<std::string>{"connect 0", "close 0"}), events.Names());
    EXPECT_TRUE(log.Contains("2 frame(s) dropped", google::GLOG_ERROR));
}

TEST_F(TcpHandlerTest, DestructionLogsTheLiveCountAtEachHundred) {
    testenv::LogCapture log;
    {
        std::vector<std::shared_ptr<TcpHandler> > handlers;
        handlers.reserve(250);
        for (int i = 0; i < 250; ++i) handlers.push_back(std::make_shared<TcpHandler>(io_, nullptr));
        EXPECT_LT(handlers.front()->GetGuid(), handlers.back()->GetGuid());
        while (!handlers.empty()) handlers.pop_back();
    }
    const std::string prefix = "TcpHandler destruct g_object_count:";
    std::vector<int> counts;
    for (const std::string& line : log.At(google::GLOG_INFO)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            counts.push_back(std::stoi(line.substr(prefix.size())));
    }
    // 250 destructions cross two or three multiples of 100, one line each.
    ASSERT_GE(counts.size(), 2u);
    ASSERT_LE(counts.size(), 3u);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        EXPECT_EQ(0, counts[i] % 100);
        if (i > 0) {
            EXPECT_EQ(counts[i - 1] - 100, counts[i]);
        }
    }
}

}  // namespace
