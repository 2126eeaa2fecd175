// The extended frame (14-byte header, CRC-32, compressed byte strings), its
// parser, and the debugging frame with its trailer.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <memory>
#include <string>
#include <vector>

#include "brenlox2/parser.h"
#include "brenlox2/stream.h"
#include "brenlox2/stream2.h"
#include "frame_bytes.h"
#include "log_capture.h"

using brenlox2::NativeStream;
using brenlox2::ProtocolParserInterface;
using brenlox2::StreamDebug;
using brenlox2::StreamEx;
using brenlox2::Streams;
using frametest::Bytes;
using frametest::ExFrame;
using frametest::Filler;
using frametest::Hex;
using frametest::Le32;

namespace {

// Takes the common base, so it serves both StreamEx and StreamDebug.
Bytes Wire(const brenlox2::BasicStream& s) {
    const auto& n = s.GetNativeStream();
    return Bytes(n->GetData(), n->GetSize());
}

// The 14 header bytes are 0A 0D, size, command id, session id and checksum. An empty data area has
// the checksum 0.
TEST(StreamExTest, EmptyFrameHeader) {
    StreamEx s(7);
    s.End();
    // Read from the frame rather than fixed in the test, because the ids run on from one frame to
    // the next and the first depends on how many were built before.
    const uint32_t session = s.GetSessionID();
    EXPECT_EQ(Hex(Wire(s)), Hex(frametest::FromHex({0x0A, 0x0D, 0, 0, 7, 0}) + Le32(session) + Le32(0)));
    EXPECT_EQ(StreamEx::GetSessionID(Wire(s).data()), session);

    s.Reset(8);
    // Reset draws the next id, so a frame used again does not repeat the old one. The check holds
    // only as long as no other frame takes an id in between.
    EXPECT_EQ(s.GetSessionID(), session + 1);
    // An id set by hand, as for an answer that repeats the id of its request, must survive End. It
    // sits at offset 6 with its low byte first.
    s.SetSessionID(0xA1B2C3D4u);
    s.End();
    EXPECT_EQ(Hex(Wire(s).substr(6, 4)), "D4 C3 B2 A1");
}

// The checksum is the common CRC-32: "123456789" gives 0xCBF43926.
TEST(StreamExTest, ChecksumIsStandardCrc32OfTheDataArea) {
    const std::vector<std::pair<Bytes, uint32_t>> cases = {
        {"", 0u},
        {"123456789", 0xCBF43926u},
        {"a", 0xE8B7BE43u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        StreamEx s(1);
        // WriteBuffer adds the bare bytes, without the method byte and length of WriteBinary, so
        // the checksum covers exactly the text of the case.
        s.WriteBuffer(c.first);
        s.End();
        EXPECT_EQ(Hex(Wire(s).substr(10, 4)), Hex(Le32(c.second)));
        EXPECT_EQ(s.GetDataAreaSize(), static_cast<int16_t>(c.first.size()));
    }
}

// method is the byte in front of the string on the wire: 0 for plain, 1 for compressed.
struct BinaryCase {
    const char* name;
    Bytes value;
    int8_t method;
    bool smaller_on_the_wire;
};

// A byte string travels as method byte, 32-bit length and bytes. Up to 512 bytes go plain, and
// from 513 on they are compressed, even when that saves nothing. The largest value, 16384 bytes,
// is longer than the data area of 16370 and fits only because it shrinks.
TEST(StreamExTest, LongByteStringsTravelCompressed) {
    const std::vector<BinaryCase> cases = {
        {"empty", "", 0, false},
        {"short", "hello", 0, false},
        {"512_plain", Bytes(512, 'a'), 0, false},
        {"513_compressed", Bytes(513, 'a'), 1, true},
        {"incompressible_513", Filler(513, 11), 1, false},
        {"largest", Bytes(16384, 'z'), 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamEx out(3);
        out.WriteBinary(c.value);
        out.Write<int32_t>(-99);  // whatever follows is read at the right place
        out.End();
        const Bytes wire = Wire(out);
        // Offset 14 is the first byte behind the header, so this is the method byte of the string.
        EXPECT_EQ(static_cast<int8_t>(wire[14]), c.method);
        uint32_t length;
        // The length starts at the odd offset 15, so it is copied out instead of read through a
        // pointer.
        std::memcpy(&length, wire.data() + 15, 4);
        if (c.method == 0) {
            EXPECT_EQ(length, c.value.size());
        }
        if (c.smaller_on_the_wire) {
            // The length field counts the bytes on the wire, not those of the original. A reader
            // that took it for the final size would be wrong.
            EXPECT_LT(length, c.value.size());
        }

        StreamEx in(out.GetNativeStream());
        std::string back = "untouched";
        // The result is the size after uncompressing. For an empty string it is 0 and back keeps
        // its marker.
        EXPECT_EQ(in.ReadBinary(back), c.value.size());
        EXPECT_EQ(back, c.value.empty() ? "untouched" : c.value);
        // Proves that the cursor moved by the size on the wire. Moving by the uncompressed size
        // would miss this value.
        EXPECT_EQ(in.Read<int32_t>(), -99);
    }
}

struct BadBinaryCase {
    const char* name;
    Bytes data_area;
    std::vector<std::string> errors;
};

// Missing, cut-off or empty strings give 0 without a line, while bytes that are all there but
// cannot be uncompressed give 0 with one. The claimed size is checked before uncompressing: 80 80
// 80 80 04 stands for 4 * 2^28 = 1073741824, far above the 16384 allowed.
TEST(StreamExTest, BadCompressedStringsReadAsZero) {
    // A snappy string whose header claims 1 GiB.
    const Bytes huge_claim = Bytes("\x80\x80\x80\x80\x04", 5) + "abc";
    const std::vector<BadBinaryCase> cases = {
        {"no_method_byte", "", {}},
        {"method_only", "\x01", {}},
        {"length_past_the_end", "\x01" + Le32(10) + "abc", {}},
        {"empty_compressed_string", "\x01" + Le32(0), {}},
        {"damaged_bytes",
         "\x01" + Le32(4) + "\x05\xff\xff\xff",
         {"StreamEx::ReadBinary, FAILED. cmd:=9, damaged compressed string"}},
        {"unreadable_length",
         "\x01" + Le32(3) + "\xff\xff\xff",
         {"StreamEx::ReadBinary, FAILED. cmd:=9, damaged compressed string"}},
        {"claims_more_than_a_frame",
         "\x01" + Le32(huge_claim.size()) + huge_claim,
         {"StreamEx::ReadBinary, FAILED. cmd:=9, uncompressed size:=1073741824 exceeds 16384!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::LogCapture log;
        const Bytes frame = ExFrame(9, 1, c.data_area);
        StreamEx in(boost::make_shared<NativeStream>(frame.data(), frame.size()));
        std::string value = "untouched";
        EXPECT_EQ(in.ReadBinary(value), 0u);
        EXPECT_EQ(value, "untouched");
        EXPECT_EQ(log.At(google::GLOG_ERROR), c.errors);
    }

    // Damage inside a string that StreamEx itself compressed.
    StreamEx out(9);
    out.WriteBinary(Bytes(1000, 'k'));
    out.End();
    Bytes wire = Wire(out);
    // Skips the header (14), the method byte (1), the length (4) and snappy's own length, which
    // takes 2 bytes for 1000.
    wire[14 + 1 + 4 + 2] ^= 0x55;  // the first tag behind snappy's length
    // Built directly from the bytes, past the parser and its checksum test, so ReadBinary has to
    // notice the damage by itself.
    StreamEx in(wire.data(), wire.size());
    testenv::LogCapture log;
    std::string value = "untouched";
    EXPECT_EQ(in.ReadBinary(value), 0u);
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(log.At(google::GLOG_ERROR),
              std::vector<std::string>{"StreamEx::ReadBinary, FAILED. cmd:=9, damaged compressed string"});
}

// A string costs 5 bytes besides its content, for method and length. Either all of it goes in or
// the frame keeps its size, since a lone method byte would put every later read out of step.
TEST(StreamExTest, ByteStringsAreWrittenWholeOrNotAtAll) {
    const std::size_t kMaxData = NativeStream::PACKET_BUFFER_SIZE - StreamEx::PACKET_HEADER_SIZE;
    ASSERT_EQ(kMaxData, 16370u);
    struct Case {
        const char* name;
        std::size_t fill;
        Bytes value;
        bool fits;
        std::string error;
    };
    // In the first case 16265 + 5 + 100 gives 16370 exactly, and one more byte of filling makes
    // the same string fail. With 5 bytes left, method and length would fit but no compressed byte.
    // 16385 bytes are refused for their own length, with a line of their own, however well they
    // would compress.
    const std::vector<Case> cases = {
        {"plain_fits_exactly", kMaxData - 5 - 100, Bytes(100, 'p'), true, ""},
        {"plain_one_byte_short", kMaxData - 5 - 99, Bytes(100, 'p'), false,
         "BasicStream::Write, FAILED. cmd:=4, buffer is full!"},
        {"compressed_does_not_fit", kMaxData - 5, Bytes(600, 'c'), false,
         "BasicStream::Write, FAILED. cmd:=4, buffer is full!"},
        {"longer_than_a_frame", 0, Bytes(16385, 'c'), false,
         "StreamEx::WriteBinary, FAILED. cmd:=4, size:=16385 exceeds 16384!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::LogCapture log;
        StreamEx s(4);
        s.WriteBuffer(Bytes(c.fill, 'f'));
        const std::size_t before = s.GetNativeStream()->GetSize();
        s.WriteBinary(c.value);
        if (c.fits) {
            EXPECT_EQ(s.GetNativeStream()->GetSize(), NativeStream::PACKET_BUFFER_SIZE);
            EXPECT_TRUE(log.At(google::GLOG_ERROR).empty());
        } else {
            // The size from before the call shows that no method byte or length was left behind.
            EXPECT_EQ(s.GetNativeStream()->GetSize(), before);
            EXPECT_EQ(log.At(google::GLOG_ERROR), std::vector<std::string>{c.error});
        }
    }
}

struct ExStreamCase {
    const char* name;
    Bytes stream;
    std::vector<Bytes> frames;
    std::vector<std::string> errors;
};

// Works on its own copy and flips a single bit, so the length stays the same and the original
// frame can still be used in the same stream.
Bytes Damaged(Bytes frame, std::size_t at) {
    frame[at] ^= 0x01;
    return frame;
}

std::vector<ExStreamCase> ExStreamCases() {
    const Bytes a = ExFrame(1, 10, Filler(200, 1));
    const Bytes b = ExFrame(-2, 11, Filler(3000, 2));
    const Bytes empty = ExFrame(3, 12, "");
    const Bytes largest = ExFrame(4, 13, Filler(16370, 3));
    // Hits the data area at offset 17 behind the 14-byte header. The header stays good, so the
    // parser still knows where the frame ends and can drop just that one.
    const Bytes a_damaged = Damaged(a, 14 + 17);
    // The line names the checksum carried in the header first and then the one computed from the
    // damaged data area.
    const std::string crc_line =
        "CRCCheck, FAILED. checksum:=" + std::to_string(frametest::Crc32(Filler(200, 1))) +
        ", check:=" + std::to_string(frametest::Crc32(a_damaged.substr(14)));
    // 16371 is one more than the 16370 data bytes that fit behind the 14-byte header.
    const Bytes too_big = "\n\r" + frametest::Le16(16371) + frametest::Le16(1) + Le32(0) + Le32(0);
    // A damaged frame costs only itself, and its neighbours are delivered. In
    // wrong_second_flag_byte the two stray "\n" pair up and are dropped together, so the frame
    // behind them is kept, unlike in q_q_s_loses_the_frame of the "QS" parser, where a single
    // stray byte costs the frame.
    return {
        {"mixed_sizes", frametest::Join({a, empty, b, largest, a}), {a, empty, b, largest, a}, {}},
        {"damaged_frame_dropped_next_delivered", frametest::Join({a_damaged, b, a}), {b, a}, {crc_line}},
        {"damaged_between_good_frames", frametest::Join({a, a_damaged, empty}), {a, empty}, {crc_line}},
        {"data_size_16371_rejected",
         too_big + a,
         {a},
         {"ProtocolParserEx::ReadStream, FAILED. data size:=16371 out of range, header dropped"}},
        {"qs_frame_not_recognised",
         frametest::QsFrame(5, Filler(20, 4)) + a,
         {a},
         {"ProtocolParserEx::ReadStream, dropped 26 bytes before a frame"}},
        {"wrong_second_flag_byte",
         "\n\n" + a,
         {a},
         {"ProtocolParserEx::ReadStream, dropped 2 bytes before a frame"}},
    };
}

TEST(ProtocolParserExTest, SameFramesInEveryChunking) {
    for (const auto& c : ExStreamCases()) {
        for (const auto& chunking : frametest::AllChunkings()) {
            SCOPED_TRACE(std::string(c.name) + " / " + chunking.name);
            testenv::LogCapture log;
            std::unique_ptr<ProtocolParserInterface> parser(
                ProtocolParserInterface::CreateObject(brenlox2::STREAMEX_PARSER));
            const auto frames = frametest::Feed(*parser, c.stream, chunking.sizes(c.stream.size()));
            ASSERT_EQ(frames.size(), c.frames.size());
            for (std::size_t i = 0; i < frames.size(); ++i)
                EXPECT_EQ(frames[i], c.frames[i]) << "frame " << i;
            // A frame with a bad checksum is reported once, even if it came in many pieces.
            EXPECT_EQ(log.At(google::GLOG_ERROR), c.errors);
        }
    }
}

// Takes a frame from writer to parser to reader. The parser delivers it only if the checksum
// written by End is right.
TEST(ProtocolParserExTest, BuiltFramesRoundTrip) {
    StreamEx out(21);
    out.Write<uint64_t>(42);
    // Long enough to be compressed, while "tail" below stays plain, so both methods are read back
    // from one frame.
    out.WriteBinary(Bytes(5000, 'r'));
    out.WriteBinary(std::string("tail"));
    out.End();
    const Bytes wire = Wire(out);

    std::unique_ptr<ProtocolParserInterface> parser(
        ProtocolParserInterface::CreateObject(brenlox2::STREAMEX_PARSER));
    Streams list;
    ASSERT_TRUE(parser->ReadStream(wire.data(), wire.size(), list));
    ASSERT_EQ(list.size(), 1u);
    StreamEx in(list[0]);
    EXPECT_EQ(in.GetCmd(), 21);
    // The id travels in the header, so the receiver sees the number the sender was given.
    EXPECT_EQ(in.GetSessionID(), out.GetSessionID());
    EXPECT_EQ(in.Read<uint64_t>(), 42u);
    std::string big, tail;
    EXPECT_EQ(in.ReadBinary(big), 5000u);
    EXPECT_EQ(big, Bytes(5000, 'r'));
    EXPECT_EQ(in.ReadBinary(tail), 4u);
    EXPECT_EQ(tail, "tail");

    // The "QS" parser does not take an extended frame.
    std::unique_ptr<ProtocolParserInterface> qs(
        ProtocolParserInterface::CreateObject(brenlox2::BIN_FORMAT_PARSER));
    Streams none;
    testenv::LogCapture log;
    EXPECT_FALSE(qs->ReadStream(wire.data(), wire.size(), none));
}

TEST(StreamDebugTest, TrailerCarriesTraceIdAndChecksum) {
    testenv::LogCapture log;
    StreamDebug s(31);
    s.WriteBinary(std::string("traced"));
    s.End();
    const Bytes wire = Wire(s);
    // 6 bytes of "QS" header, 10 for the string with its 4-byte length, and 8 of trailer: the id
    // and then the checksum.
    ASSERT_EQ(wire.size(), 6u + 10u + 8u);
    // The trailer counts as data, 10 + 8. A plain reader of the frame therefore skips it correctly
    // by the size field.
    EXPECT_EQ(s.GetDataAreaSize(), 18);

    const uint32_t id = s.GetSessionID();
    EXPECT_EQ(wire.substr(16, 4), Le32(id));
    // The checksum covers the 10 data bytes and the 4 of the id, from offset 6 to 19. The header
    // and the checksum itself are left out.
    const uint32_t crc = frametest::Crc32(wire.substr(6, 14));
    EXPECT_EQ(wire.substr(20, 4), Le32(crc));
    EXPECT_EQ(log.At(google::GLOG_INFO),
              std::vector<std::string>{"@StreamDebug checksum:=" + std::to_string(crc) +
                                       ", id:=" + std::to_string(id)});

    StreamDebug next(31);
    next.End();
    // The ids of debugging frames run on by one per frame as well.
    EXPECT_EQ(next.GetSessionID(), id + 1);

    // The receiver checks the trailer.
    StreamDebug in(s.GetNativeStream());
    // Checked first, yet the string below is still read from the start, so Checksum must leave the
    // read cursor where it was.
    EXPECT_TRUE(in.Checksum());
    std::string value;
    EXPECT_EQ(in.ReadBinary(value), 6u);
    EXPECT_EQ(value, "traced");

    // Drops the lines of the frames above, so that only those of the damaged frame are compared.
    log.Clear();
    Bytes damaged = wire;
    // Offset 12 is the third letter of "traced", behind 6 header and 4 length bytes, so "a"
    // becomes "A". The trailer is untouched and no longer matches.
    damaged[12] ^= 0x20;
    StreamDebug bad(damaged.data(), damaged.size());
    EXPECT_FALSE(bad.Checksum());
    const uint32_t recomputed = frametest::Crc32(damaged.substr(6, 14));
    // On a mismatch the line gives the recomputed checksum first and then the one from the
    // trailer, so both can be compared in the log.
    EXPECT_EQ(log.At(google::GLOG_INFO),
              std::vector<std::string>{"@StreamDebug checksum:=" + std::to_string(recomputed) +
                                       ",  crc32:=" + std::to_string(crc) + ", id:=" + std::to_string(id)});

    // Too short to hold a trailer.
    const Bytes bare = frametest::QsFrame(31, "abc");
    // Three data bytes cannot hold the 8 of a trailer. The answer has to be false without reading
    // in front of the data area.
    EXPECT_FALSE(StreamDebug(bare.data(), bare.size()).Checksum());
}

}  // namespace
