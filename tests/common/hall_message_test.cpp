// Hall message layout: routing head and body inside one "QS" frame, the
// heads of each send path byte for byte, the size boundary and reading back.
#include <brenlox2/stream.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HallMessage.h"
#include "common.pb.h"
#include "game_client.pb.h"
#include "log_capture.h"

namespace {

// Builds hall frames, compares them with literal bytes and reads them back. A frame is "QS", a
// two-byte data size, a two-byte command, then the head and the body, each behind a four-byte
// length; these numbers are little-endian. Build fills a Stream from a command, a routing head and
// an optional body, and Read takes head and body out of a Stream over the same bytes. Other tests
// cover the largest frame, the error lines, and hand-made frames that Read must refuse.
std::string FromHex(const std::string& hex) {
    std::string out;
    // The header has no increment because a space advances by one and a digit pair by two. Spaces
    // are recognized only between pairs, and a single digit left at the end is ignored.
    for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Copies the whole frame, its six leading bytes included. The explicit size matters because frames
// are full of zero bytes.
std::string FrameBytes(const brenlox2::Stream& frame) {
    const brenlox2::NativeStream& ns = *frame.GetNativeStream();
    return std::string(ns.GetData(), ns.GetSize());
}

TEST(HallMessageTest, SendPathFramesByteForByte) {
    proto::CProtoReqServerRegist regist;  // no field set
    proto::CProtoReqWriteLog select;
    select.set_sql("SELECT 1");
    struct Case {
        const char* name;
        int cmd;
        common::head head;
        const google::protobuf::Message* body;
        const char* hex;
    };
    // In the player reply, 1147 is 0x047b and goes out as 7b 04, and 10001 is the varint 91 4e.
    // The head takes 13 bytes (0d), so the data size is 4 + 13 + 4 = 21 (15 00). A body with no
    // fields set and a null body both end in a zero length.
    const Case cases[] = {
        {"registration of server 1", 2001, HallMessage::RegistrationHead(3, 1), &regist,
         "51 53 14 00 d1 07 0c 00 00 00 0a 04 08 03 10 01 12 04 08 64 18 00 00 00 00 00"},
        {"reply 1147 to player 10001", 1147, HallMessage::ClientHead(3, 1, 10001), nullptr,
         "51 53 15 00 7b 04 0d 00 00 00 0a 04 08 03 10 01 12 05 08 01 18 91 4e 00 00 00 00"},
        {"logger statement", 3001, HallMessage::LoggerHead(), &select,
         "51 53 1e 00 b9 0b 0c 00 00 00 0a 04 08 00 10 00 12 04 08 04 10 01 0a 00 00 00 0a 08 53 45 4c 45 43 "
         "54 20 "
         "31"},
        {"all game servers", 1301, HallMessage::ServerTypeHead(2), nullptr,
         "51 53 14 00 15 05 0c 00 00 00 0a 04 08 00 10 00 12 04 08 02 10 01 00 00 00 00"},
        {"all clients", 1147, HallMessage::BroadClientHead(3, 1), nullptr,
         "51 53 16 00 7b 04 0e 00 00 00 0a 04 08 03 10 01 12 06 08 01 10 01 18 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        brenlox2::Stream frame;
        ASSERT_TRUE(HallMessage::Build(frame, c.cmd, c.head, c.body));
        EXPECT_EQ(FromHex(c.hex), FrameBytes(frame));

        // Read back as the hall engine and every peer do.
        brenlox2::Stream in(frame.GetNativeStream());
        // The frame carries 16 bits of command, so the expected value is narrowed the same way
        // before comparing.
        EXPECT_EQ(static_cast<int16_t>(c.cmd), in.GetCmd());
        common::head head;
        std::string body;
        ASSERT_TRUE(HallMessage::Read(in, &head, &body));
        EXPECT_EQ(c.head.SerializePartialAsString(), head.SerializePartialAsString());
        // Read cannot tell a null body from an empty one; both come back as an empty string.
        EXPECT_EQ(c.body == nullptr ? std::string() : c.body->SerializePartialAsString(), body);
    }
}

TEST(HallMessageTest, FrameSizeBoundary) {
    const common::head head = HallMessage::ClientHead(3, 1, 10001);
    const size_t head_size = head.ByteSizeLong();  // 13
    // With a 13-byte head this leaves 16370 - 13 = 16357 bytes for the body.
    const size_t fits = HallMessage::kMaxHeadAndBody - head_size;

    // Head and body of exactly 16370 bytes make a frame of exactly 16384.
    {
        testenv::LogCapture log;
        brenlox2::Stream frame;
        ASSERT_TRUE(HallMessage::Build(frame, 1147, head, std::string(fits, 'b')));
        EXPECT_EQ(16384u, frame.GetNativeStream()->GetSize());
        // The data area is the frame without its six leading bytes: 16384 - 6 = 16378.
        EXPECT_EQ(16378, frame.GetDataAreaSize());
        EXPECT_TRUE(log.At(google::GLOG_ERROR).empty());
        brenlox2::Stream in(frame.GetNativeStream());
        common::head back;
        std::string body;
        ASSERT_TRUE(HallMessage::Read(in, &back, &body));
        EXPECT_EQ(fits, body.size());
    }
    // One byte more: refused with the stream's line and ours.
    {
        testenv::LogCapture log;
        brenlox2::Stream frame;
        EXPECT_FALSE(HallMessage::Build(frame, 1147, head, std::string(fits + 1, 'b')));
        // Comparing whole vectors fixes the order, the stream's line first, and rules out further
        // error lines. The size of 16385 is that of the complete frame.
        EXPECT_EQ(
            (std::vector<std::string>{"BasicStream::Write, FAILED. cmd:=1147, buffer is full!",
                                      "(ERROR) Build|message too large for one frame, not sent, cmd:=1147, "
                                      "dst_type:=1, is_broad:=0, dst_id:=[10001], size:=16385"}),
            log.At(google::GLOG_ERROR));
    }
    // The same through a message body, on the logger's path.
    {
        // The reported 20030 is 6 leading bytes, 8 for the two lengths, a 12-byte head and a
        // 20004-byte body: the text plus one tag byte and a three-byte length.
        proto::CProtoReqWriteLog big;
        big.set_sql(std::string(20000, 's'));
        testenv::LogCapture log;
        brenlox2::Stream frame;
        EXPECT_FALSE(HallMessage::Build(frame, 3001, HallMessage::LoggerHead(), &big));
        EXPECT_TRUE(
            log.Contains("(ERROR) Build|message too large for one frame, not sent, cmd:=3001, dst_type:=4, "
                         "is_broad:=1, dst_id:=[], size:=20030",
                         google::GLOG_ERROR));
    }
}

TEST(HallMessageTest, CommandIdIsTheLow16Bits) {
    struct Case {
        int cmd;
        unsigned char lo, hi;
    };
    // 70000 is 0x11170, so dropping the upper bits leaves 0x1170, sent as 70 11. -1 becomes ff ff.
    const Case cases[] = {{1147, 0x7b, 0x04}, {40000, 0x40, 0x9c}, {70000, 0x70, 0x11}, {-1, 0xff, 0xff}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        brenlox2::Stream frame;
        ASSERT_TRUE(HallMessage::Build(frame, c.cmd, HallMessage::ServerTypeHead(2), nullptr));
        std::string bytes = FrameBytes(frame);
        // The command sits at offsets 4 and 5, behind "QS" and the size. The cast keeps bytes such
        // as 0x9c from comparing as negative numbers.
        EXPECT_EQ(c.lo, static_cast<unsigned char>(bytes[4]));
        EXPECT_EQ(c.hi, static_cast<unsigned char>(bytes[5]));
    }
}

TEST(HallMessageTest, IncompleteBodyIsLoggedAndSentAsItIs) {
    testenv::LogCapture log;
    proto::CProtoReqWriteLog unset;
    brenlox2::Stream frame;
    ASSERT_TRUE(HallMessage::Build(frame, 3001, HallMessage::LoggerHead(), &unset));
    // Six leading bytes, two four-byte lengths and the 12-byte logger head; the unset body adds
    // nothing.
    EXPECT_EQ(6u + 8u + 12u, frame.GetNativeStream()->GetSize());
    std::vector<std::string> errors = log.At(google::GLOG_ERROR);
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::string::npos, errors[0].find(HallMessage::kIncompleteMark));
    EXPECT_NE(std::string::npos, errors[0].find("cmd:=3001"));
    EXPECT_NE(std::string::npos, errors[0].find("proto.CProtoReqWriteLog"));
    EXPECT_NE(std::string::npos, errors[0].find("missing:=sql"));

    // A complete body, and no body at all, log nothing.
    log.Clear();
    // An empty string that was set counts as present, so the required field is satisfied and no
    // line is expected.
    unset.set_sql("");
    ASSERT_TRUE(HallMessage::Build(frame, 3001, HallMessage::LoggerHead(), &unset));
    ASSERT_TRUE(HallMessage::Build(frame, 1147, HallMessage::ClientHead(3, 1, 10001), nullptr));
    EXPECT_TRUE(log.At(google::GLOG_ERROR).empty());
}

TEST(HallMessageTest, ReadRefusesBrokenFrames) {
    const std::string head = HallMessage::ClientHead(3, 1, 10001).SerializeAsString();
    // Copies the integer as it lies in memory, which gives little-endian bytes on a little-endian
    // host. The explicit length keeps the zero bytes.
    auto le32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto frame_of = [](const std::string& data) {
        std::string bytes = "QS";
        // The frame's size field always matches the data given here, so a refusal comes from the
        // contents and not from a wrong outer size. Data must stay below 65536 bytes to fit.
        uint16_t size = static_cast<uint16_t>(data.size());
        bytes.append(reinterpret_cast<const char*>(&size), 2);
        bytes.append("\x7b\x04", 2);
        return bytes + data;
    };
    struct Case {
        const char* name;
        std::string data;
        bool ok;
        std::string body;
    };
    // Each broken row spoils one thing in an otherwise plausible frame; for example, a body length
    // of 4 is followed by just three bytes. The bytes 08 01 are valid wire data, but a routing
    // head has field 1 length-delimited (0a), so well-formed protobuf alone is not enough.
    const Case cases[] = {
        {"head and body", le32(head.size()) + head + le32(3) + "abc", true, "abc"},
        {"empty body", le32(head.size()) + head + le32(0), true, ""},
        {"no body length", le32(head.size()) + head, false, ""},
        {"body length past the end", le32(head.size()) + head + le32(4) + "abc", false, ""},
        {"head length past the end", le32(500) + head + le32(0), false, ""},
        {"empty head", le32(0) + le32(0), false, ""},
        {"head not a routing head", le32(2) + "\x08\x01" + le32(0), false, ""},
        {"nothing at all", "", false, ""},
        {"two bytes only", std::string("\x01\x00", 2), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = frame_of(c.data);
        brenlox2::Stream in(bytes.data(), bytes.size());
        common::head parsed;
        // Filled beforehand so that the empty-body row proves Read overwrites the string rather
        // than leaving it alone.
        std::string body = "stale";
        EXPECT_EQ(c.ok, HallMessage::Read(in, &parsed, &body));
        // After a refusal the outputs are not checked, so callers get no promise here about what
        // head and body then hold.
        if (c.ok) {
            EXPECT_EQ(c.body, body);
            EXPECT_EQ(10001, parsed.dst().id(0));
        }
    }
}

}  // namespace
