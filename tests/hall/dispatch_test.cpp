// Frame dispatch inside one process: how OnMessage reads heads and bodies
// that are missing, cut short or sent by the wrong end point, and that a
// handler's exception stops at the dispatcher.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "HallEngine.h"
#include "HallMessage.h"
#include "brenlox2/stream.h"
#include "log_capture.h"

namespace {

// A frame of cmd whose data area is exactly the given bytes.
boost::shared_ptr<brenlox2::NativeStream> RawFrame(int16_t cmd, const std::string& data) {
    // The frame gets no length prefix from here: a row that wants a head or a body has to wrap it
    // with Part. Empty data therefore gives a frame with no head at all.
    brenlox2::Stream frame(cmd);
    frame.WriteBuffer(data);
    frame.End();
    return frame.GetNativeStream();
}

// Puts a four-byte length in the host's byte order before the bytes. Part("") is four zero bytes,
// a part that is there but empty, which is not the same case as data with nothing in it.
std::string Part(const std::string& bytes) {
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    std::string out(reinterpret_cast<const char*>(&n), sizeof(n));
    return out + bytes;
}

std::string Head(int src_type, int src_id) {
    common::head head;
    head.mutable_src()->set_type(src_type);
    head.mutable_src()->set_id(src_id);
    head.mutable_dst()->set_type(common::emEpType_Hall);
    return head.SerializeAsString();
}

// A head with a source and no destination.
std::string HeadWithoutDst(int src_type, int src_id) {
    common::head head;
    head.mutable_src()->set_type(src_type);
    head.mutable_src()->set_id(src_id);
    // SerializePartialAsString leaves out the check for unset required fields, so a head that
    // lacks its destination can still be turned into bytes.
    return head.SerializePartialAsString();
}

std::string UserDataBody(int id) {
    proto::CProtoReqUserData req;
    req.set_m_id(id);
    return req.SerializeAsString();
}

// For each row OnMessage must return 0, write the expected error line and leave no "handler
// failed" line, which would mean a handler had run and thrown.
TEST(Dispatch, FramesThatReachNoHandler) {
    struct Case {
        const char* what;
        // The id is a signed 16-bit number: 0x8001 is 32769, and 32769 - 65536 = -32767, the value
        // the error line shows.
        int16_t cmd;
        // The "body cut short" row builds its body by hand: the length bytes 40 00 00 00 promise
        // 64 bytes and two follow. Its string needs the explicit size 6, since a plain literal
        // would end at the first zero byte.
        std::string data;
        std::string logged;
    } cases[] = {
        {"registration answer", 2008, Part(Head(100, 1)) + Part(""),
         "(ERROR) OnMessage|unknown cmd,cmd:2008"},
        {"id above 32767", static_cast<int16_t>(0x8001), Part(Head(1, 5)) + Part(""),
         "(ERROR) OnMessage|unknown cmd,cmd:-32767"},
        {"no head at all", 1144, "", "(ERROR) OnMessage|source not admitted,src_type:0,src_id:0,cmd:1144"},
        {"empty head", 1144, Part("") + Part(UserDataBody(5)),
         "(ERROR) OnMessage|source not admitted,src_type:0,src_id:0,cmd:1144"},
        {"head that does not parse", 1144, Part("\xff\xff\xff") + Part(UserDataBody(5)),
         "(ERROR) OnMessage|source not admitted,src_type:0,src_id:0,cmd:1144"},
        {"head without a destination", 1144, Part(HeadWithoutDst(2, 9)) + Part(UserDataBody(5)),
         "(ERROR) OnMessage|source not admitted,src_type:2,src_id:9,cmd:1144"},
        {"request from a game server", 1144, Part(Head(2, 7)) + Part(UserDataBody(5)),
         "(ERROR) OnMessage|source not admitted,src_type:2,src_id:7,cmd:1144"},
        {"gateway notice from a client", 2, Part(Head(1, 5)),
         "(ERROR) OnMessage|source not admitted,src_type:1,src_id:5,cmd:2"},
        {"client request without a player id", 1144, Part(Head(1, 0)) + Part("\x08"),
         "(ERROR) OnMessage|bad frame from src_type:1,src_id:0,cmd:1144"},
        {"body cut short", 1144, Part(Head(1, 0)) + std::string("\x40\x00\x00\x00\x08\x05", 6),
         "(ERROR) OnMessage|parse failed,cmd:1144"},
    };
    boost::asio::io_context io;
    // One engine takes the whole table. Six rows expect a "source not admitted" line from it, so a
    // limit on repeated lines must still let these through.
    HallEngine engine(io);
    for (const Case& c : cases) {
        // A capture for each row keeps an earlier row's line from passing for this one; three rows
        // expect exactly the same text.
        testenv::LogCapture log;
        EXPECT_EQ(0, engine.OnMessage(nullptr, RawFrame(c.cmd, c.data))) << c.what;
        EXPECT_TRUE(log.Contains(c.logged, google::GLOG_ERROR)) << c.what;
        EXPECT_FALSE(log.Contains("handler failed")) << c.what;
    }
}

// A flood of bad frames writes a bounded number of lines: the first of each
// kind whole, then a count.
TEST(Dispatch, BadFramesAreLoggedAtABoundedRate) {
    struct Case {
        const char* kind;
        int16_t cmd;
        std::string data;
    } cases[] = {
        {"unknown cmd", 2008, Part(Head(100, 1)) + Part("")},
        {"source not admitted", 1144, Part(Head(2, 7)) + Part(UserDataBody(5))},
        {"parse failed", 1144, Part(Head(1, 0)) + Part("\xff")},
    };
    boost::asio::io_context io;
    // The kinds share one engine, so the lower bound below also shows that a flood of one kind
    // does not silence the next.
    HallEngine engine(io);
    for (const Case& c : cases) {
        testenv::LogCapture log;
        for (int i = 0; i < 5000; ++i) engine.OnMessage(nullptr, RawFrame(c.cmd, c.data));
        int lines = 0;
        // Counts lines that name the kind, so a summary that repeats the kind's text counts
        // towards the limit of 10 for 5000 frames.
        for (const auto& line : log.Lines()) lines += line.text.find(c.kind) != std::string::npos ? 1 : 0;
        EXPECT_GE(lines, 1) << c.kind;
        EXPECT_LE(lines, 10) << c.kind;
    }
}

// Calls RunHandler directly, with no engine and no frame. The command 1131 and the player id 77
// are there to be found again in the error line.
TEST(Dispatch, HandlerExceptionsStopAtTheDispatcher) {
    struct Case {
        // One handler throws a std::exception, whose what() text must reach the log; the other
        // throws an int, which has no text and is logged as "unknown".
        std::function<void()> handler;
        std::string logged;
    } cases[] = {
        {[] { throw std::logic_error("not find: jinyan"); },
         "(ERROR) OnMessage|handler failed,cmd:1131,mid:77,what:not find: jinyan"},
        {[] { throw 42; }, "(ERROR) OnMessage|handler failed,cmd:1131,mid:77,what:unknown"},
    };
    for (const Case& c : cases) {
        testenv::LogCapture log;
        HallEngine::msg_cb_t row;
        // The capture by reference holds because row is destroyed at the end of the same pass that
        // c belongs to. The message is not looked at, so nullptr can be passed for it.
        row.cb_ = [&c](const HallEngine::Owners&, int, google::protobuf::Message*) {
            c.handler();
            return true;
        };
        EXPECT_NO_THROW(HallEngine::RunHandler(row, HallEngine::Owners(), 1131, 77, nullptr));
        EXPECT_TRUE(log.Contains(c.logged, google::GLOG_ERROR)) << c.logged;
    }
}

}  // namespace
