// The "QS" frame: its bytes on the wire, the size bound, typed reads and the
// read cursor rules.
#include "brenlox2/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/make_shared.hpp>
#include <functional>
#include <limits>
#include <string>

#include "frame_bytes.h"
#include "log_capture.h"

using brenlox2::NativeStream;
using brenlox2::Stream;
using frametest::Bytes;
using frametest::FromHex;
using frametest::Hex;

namespace {

// Reaches the protected raw operations.
class OpenStream : public Stream {
public:
    using BasicStream::Insert;
    using Stream::Stream;
    using StreamFormat::Write;
};

// Copies the frame as it stands, header included. The size field in it may be out of date if End
// has not been called since the last write.
Bytes Wire(const Stream& s) {
    const auto& n = s.GetNativeStream();
    return Bytes(n->GetData(), n->GetSize());
}

// The build function adds only the data area. The test itself supplies the command id and calls
// End, so expected holds the complete frame with its 6-byte header.
struct WireCase {
    const char* name;
    std::function<void(Stream&)> build;
    int16_t cmd;
    Bytes expected;
};

// Pins the layout: "QS", then the data size and the command id as 16-bit little-endian values,
// then the data. The id 40000 does not fit an int16_t and becomes -25536, whose bytes 40 9C are
// the same as those of the unsigned 40000.
TEST(StreamTest, BuildsTheBytesOnTheWire) {
    const std::vector<WireCase> cases = {
        {"empty_frame", [](Stream&) {}, 2001, FromHex({0x51, 0x53, 0x00, 0x00, 0xD1, 0x07})},
        {"int32_little_endian", [](Stream& s) { s.Write<int32_t>(0x01020304); }, 7,
         FromHex({0x51, 0x53, 0x04, 0x00, 0x07, 0x00, 0x04, 0x03, 0x02, 0x01})},
        {"mixed_widths",
         [](Stream& s) {
             // Values follow each other without padding: 1 + 2 + 8 bytes give the size 0x0B, and
             // the int16_t starts at an odd offset.
             s.Write<uint8_t>(0xAB);
             s.Write<int16_t>(-2);
             s.Write<uint64_t>(0x0807060504030201ULL);
         },
         1, FromHex({0x51, 0x53, 0x0B, 0x00, 0x01, 0x00, 0xAB, 0xFE, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8})},
        {"binary_string", [](Stream& s) { s.WriteBinary(std::string("ab")); }, 3,
         FromHex({0x51, 0x53, 0x06, 0x00, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00, 'a', 'b'})},
        {"empty_binary_string_is_only_a_length", [](Stream& s) { s.WriteBinary(std::string()); }, 3,
         FromHex({0x51, 0x53, 0x04, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00})},
        {"negative_command_id", [](Stream&) {}, -1, FromHex({0x51, 0x53, 0x00, 0x00, 0xFF, 0xFF})},
        {"command_id_above_32767_wraps", [](Stream&) {}, static_cast<int16_t>(40000),
         FromHex({0x51, 0x53, 0x00, 0x00, 0x40, 0x9C})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s(c.cmd);
        c.build(s);
        s.End();
        // Compared as hex text so that a mismatch prints readable bytes.
        EXPECT_EQ(Hex(Wire(s)), Hex(c.expected));
        EXPECT_EQ(s.GetCmd(), c.cmd);
        EXPECT_EQ(s.GetDataAreaSize(), static_cast<int16_t>(c.expected.size() - 6));
        // The static versions read the same fields from raw bytes, without a Stream around them,
        // and have to agree with the member functions.
        EXPECT_EQ(Stream::GetCmd(Wire(s).data()), c.cmd);
        EXPECT_EQ(Stream::GetDataAreaSize(Wire(s).data()), s.GetDataAreaSize());
    }
}

// Writing does not touch the size field, so a frame sent without End would announce the wrong
// length. End can be called again after further writes.
TEST(StreamTest, SizeFieldIsWrittenOnlyByEnd) {
    Stream s(5);
    s.End();
    s.Write<int32_t>(1);
    EXPECT_EQ(s.GetDataAreaSize(), 0);  // stale until End
    s.End();
    EXPECT_EQ(s.GetDataAreaSize(), 4);
    s.Write<int32_t>(2);
    s.End();
    // End stores the size of the whole data area, 4 + 4, not just what was added since the last
    // call.
    EXPECT_EQ(s.GetDataAreaSize(), 8);
}

// extra is tried on a frame that already holds fill data bytes. extra_size is the growth expected
// from it, and 0 where the write is refused.
struct BoundCase {
    const char* name;
    std::size_t fill;  // data area bytes written first, which must fit
    std::function<void(OpenStream&)> extra;
    bool extra_fits;
    std::size_t extra_size;
};

// The frame may grow to exactly 16384 bytes; anything that would pass it is
// refused whole, logged with the command id, and leaves the frame unchanged.
TEST(StreamTest, RefusesWritesPastTheFrameSize) {
    const std::size_t kMaxData = NativeStream::PACKET_BUFFER_SIZE - Stream::PACKET_HEADER_SIZE;
    ASSERT_EQ(kMaxData, 16378u);
    // Binary strings need 4 bytes for their length as well: "12345" takes 9, so it fits with 9
    // bytes left and is refused with 8. The other cases likewise sit at the bound or just past it,
    // apart from the 20000-byte string, which no frame could hold.
    const std::vector<BoundCase> cases = {
        {"exactly_full", kMaxData - 1, [](OpenStream& s) { s.Write<uint8_t>(1); }, true, 1},
        {"one_byte_over", kMaxData, [](OpenStream& s) { s.Write<uint8_t>(1); }, false, 0},
        {"int32_with_two_bytes_left", kMaxData - 2, [](OpenStream& s) { s.Write<int32_t>(1); }, false, 0},
        {"raw_write_over", kMaxData - 3, [](OpenStream& s) { s.Write("abcd", 4); }, false, 0},
        {"binary_fits_exactly", kMaxData - 9, [](OpenStream& s) { s.WriteBinary("12345", 5); }, true, 9},
        // The length would fit but its bytes would not: neither is written.
        {"binary_length_without_bytes", kMaxData - 8, [](OpenStream& s) { s.WriteBinary("12345", 5); }, false,
         0},
        {"binary_longer_than_any_frame", 0, [](OpenStream& s) { s.WriteBinary(std::string(20000, 'x')); },
         false, 0},
        {"string_buffer_over", kMaxData - 2, [](OpenStream& s) { s.WriteBuffer("abc"); }, false, 0},
        {"insert_over", kMaxData - 1, [](OpenStream& s) { s.Insert("ab", 2); }, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::LogCapture log;
        OpenStream s(2001);
        // WriteBuffer adds the bytes alone, with no length in front, so the frame holds exactly 6
        // + fill bytes. The next check makes sure that the filling itself was not refused.
        s.WriteBuffer(std::string(c.fill, 'd'));
        ASSERT_EQ(s.GetNativeStream()->GetSize(), 6 + c.fill);
        // Taken before the extra write and compared in full afterwards, so a partial write is
        // caught even if the size were put back.
        const Bytes before = Wire(s);
        c.extra(s);
        if (c.extra_fits) {
            EXPECT_EQ(s.GetNativeStream()->GetSize(), 6 + c.fill + c.extra_size);
            EXPECT_TRUE(log.At(google::GLOG_ERROR).empty());
        } else {
            EXPECT_EQ(Wire(s), before);
            // The same single line is expected from every kind of write, Insert included, so it
            // can be searched for whichever call ran out of room.
            EXPECT_EQ(log.At(google::GLOG_ERROR),
                      std::vector<std::string>{"BasicStream::Write, FAILED. cmd:=2001, buffer is full!"});
        }
    }
}

TEST(StreamTest, RefusedWriteLogsNegativeCommandId) {
    testenv::LogCapture log;
    OpenStream s(-3);
    // Fills the data area to its last byte, so that a single byte more is refused.
    s.WriteBuffer(std::string(16378, 'd'));
    // The caller learns of the refusal from the return value. The line must show the id signed, as
    // -3 and not as 65533.
    EXPECT_FALSE(s.Write("x", 1));
    EXPECT_EQ(log.At(google::GLOG_ERROR),
              std::vector<std::string>{"BasicStream::Write, FAILED. cmd:=-3, buffer is full!"});
}

// cursor counts from the start of the data area, not of the frame: reading "hello" behind its
// 4-byte length leaves it at 9.
struct ReadBinaryCase {
    const char* name;
    Bytes data_area;
    uint32_t result;
    std::size_t cursor;
    std::string value;  // the string afterwards; it starts as "untouched"
};

// Two failures look alike in the result but not in the cursor. With fewer than 4 bytes left it
// stays put; with a length that points past the end it stops behind the length. An empty string
// also returns 0, so the result alone cannot tell it from a failure.
TEST(StreamTest, ReadBinaryMovesTheCursorAsDocumented) {
    // The length 0xFFFFFFFF is the trap for a careless bounds check: added to the cursor 4 in 32
    // bits it wraps to 3 and would seem to fit.
    const std::vector<ReadBinaryCase> cases = {
        {"whole_string", frametest::Le32(5) + "hello" + "++", 5, 9, "hello"},
        {"empty_string_skips_its_length", frametest::Le32(0) + "zz", 0, 4, "untouched"},
        {"three_bytes_left_stays", Bytes("\x05\x00\x00", 3), 0, 0, "untouched"},
        {"nothing_left", Bytes(), 0, 0, "untouched"},
        {"length_one_past_the_end", frametest::Le32(6) + "hello", 0, 4, "untouched"},
        {"huge_length", frametest::Le32(0xFFFFFFFFu) + "hello", 0, 4, "untouched"},
        {"string_exactly_at_the_end", frametest::Le32(3) + "abc", 3, 7, "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes frame = frametest::QsFrame(9, c.data_area);
        Stream s(boost::make_shared<NativeStream>(frame.data(), frame.size()));
        // A marker that shows whether ReadBinary wrote to the string at all. It must leave it
        // alone whenever it returns 0.
        std::string value = "untouched";
        EXPECT_EQ(s.ReadBinary(value), c.result);
        EXPECT_EQ(s.get_read_pos(), c.cursor);
        EXPECT_EQ(value, c.value);
    }
}

// A short read gives 0 and consumes nothing, so a narrower read can still use the bytes left. The
// 0 is no proof of failure, since a stored zero reads the same.
TEST(StreamTest, TypedReadsGiveZeroWithoutMovingWhenShort) {
    const Bytes frame = frametest::QsFrame(9, Bytes("\x01\x02\x03\x04\x05\x06", 6));
    Stream s(boost::make_shared<NativeStream>(frame.data(), frame.size()));
    EXPECT_EQ(s.Read<uint32_t>(), 0x04030201u);
    EXPECT_EQ(s.get_read_pos(), 4u);
    EXPECT_EQ(s.Read<uint32_t>(), 0u);  // 2 bytes left
    EXPECT_EQ(s.get_read_pos(), 4u);
    // The two bytes the failed 32-bit read left behind, 05 06, are still there and read as 0x0605.
    EXPECT_EQ(s.Read<uint16_t>(), 0x0605u);
    EXPECT_EQ(s.Read<uint8_t>(), 0u);
    EXPECT_EQ(s.get_read_pos(), 6u);
}

TEST(StreamTest, ValuesReadBackInOrder) {
    // Covers signed and unsigned values at or near their limits, so a lost sign or a cut-off high
    // byte would show.
    Stream out(77);
    out.Write<int8_t>(-8);
    out.Write<uint16_t>(65535);
    out.Write<int32_t>(std::numeric_limits<int32_t>::min());
    out.Write<int64_t>(-1234567890123LL);
    out.Write<double>(2.5);
    // The explicit length of 10 keeps the zero byte inside the string. Built from the literal
    // alone it would end after "head".
    out.WriteBinary(std::string("head\0bytes", 10));
    out.WriteBinary("body", 4);
    out.Write(std::string("via Write"));
    // Writes the size field, which the last check of this test compares with the read cursor.
    out.End();

    // The receiver reads the very frame the sender built, without a copy.
    Stream in(out.GetNativeStream());
    EXPECT_EQ(in.GetNativeStream().get(), out.GetNativeStream().get());
    EXPECT_EQ(in.GetCmd(), 77);
    // Reads have to come in the order and with the types of the writes, since the frame carries no
    // type marks.
    EXPECT_EQ(in.Read<int8_t>(), -8);
    EXPECT_EQ(in.Read<uint16_t>(), 65535);
    EXPECT_EQ(in.Read<int32_t>(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(in.Read<int64_t>(), -1234567890123LL);
    EXPECT_EQ(in.Read<double>(), 2.5);
    std::string head, body;
    EXPECT_EQ(in.ReadBinary(head), 10u);
    EXPECT_EQ(head, std::string("head\0bytes", 10));
    EXPECT_EQ(in.ReadBinary(body), 4u);
    EXPECT_EQ(body, "body");
    EXPECT_EQ(in.Read<std::string>(), "via Write");
    // Every byte written was consumed, so no read took too few or too many.
    EXPECT_EQ(in.get_read_pos(), static_cast<std::size_t>(in.GetDataAreaSize()));
}

// Insert moves the existing data back and puts the new bytes directly behind the header. It also
// brings the size field up to date, which is why no End is called here: 4 + 10 gives 14.
TEST(StreamTest, InsertPutsBytesInFrontAndEnds) {
    OpenStream s(12);
    s.WriteBuffer("0123456789");
    ASSERT_TRUE(s.Insert("abcd", 4));
    EXPECT_EQ(Hex(Wire(s)), Hex(frametest::QsFrame(12, "abcd0123456789")));
    EXPECT_EQ(s.GetDataAreaSize(), 14);

    // With no data to move, Insert works like a write followed by End.
    OpenStream empty(12);
    ASSERT_TRUE(empty.Insert("xy", 2));
    EXPECT_EQ(Hex(Wire(empty)), Hex(frametest::QsFrame(12, "xy")));
}

TEST(StreamTest, ResetAndFlushEmptyAUsedFrame) {
    Stream s(3);
    // 4 length bytes and 7 of text make the 11 that is still in the size field after Reset.
    s.WriteBinary(std::string("payload"));
    s.End();
    // Moves the read cursor off 0, so that the check after Reset means something.
    s.Read<int32_t>();
    ASSERT_EQ(s.get_read_pos(), 4u);

    // Reset drops the data, rewinds the cursor and sets the new command id, but leaves the size
    // field to End like any other change.
    s.Reset(2002);
    EXPECT_EQ(s.GetNativeStream()->GetSize(), 6u);
    EXPECT_EQ(s.get_read_pos(), 0u);
    EXPECT_EQ(s.GetCmd(), 2002);
    EXPECT_EQ(s.GetDataAreaSize(), 11);  // stale until End
    s.End();
    EXPECT_EQ(Hex(Wire(s)), Hex(frametest::QsFrame(2002, "")));

    s.Write<int16_t>(1);
    // Unlike Reset, Flush takes no command id, so 2002 has to survive it.
    s.Flush();  // keeps the header bytes
    EXPECT_EQ(s.GetNativeStream()->GetSize(), 6u);
    EXPECT_EQ(s.GetCmd(), 2002);
}

// Copying a Stream copies its bytes, unlike building one from GetNativeStream, which shares the
// frame. Writing to b must therefore leave a at 6 + 4 bytes.
TEST(StreamTest, CopiesOwnTheirFrame) {
    Stream a(4);
    a.Write<int32_t>(1);
    Stream b(a);
    b.Write<int32_t>(2);
    EXPECT_NE(a.GetNativeStream().get(), b.GetNativeStream().get());
    EXPECT_EQ(a.GetNativeStream()->GetSize(), 10u);
    EXPECT_EQ(b.GetNativeStream()->GetSize(), 14u);

    const Bytes frame = frametest::QsFrame(6, "xyz");
    // Built from raw bytes, the stream takes over the header they contain, so the command id 6
    // comes from there.
    Stream c(frame.data(), frame.size());
    EXPECT_EQ(Wire(c), frame);
    EXPECT_EQ(c.GetCmd(), 6);
}

// Frames take room in proportion to their bytes: small ones inside the frame
// object, a growing one at most twice its size, never more than the largest
// frame; copies take room for the bytes in use.
TEST(StreamTest, FramesTakeRoomInProportionToTheirSize) {
    const std::size_t kInline = NativeStream::INLINE_SIZE;
    const std::size_t kMaxData = NativeStream::PACKET_BUFFER_SIZE - Stream::PACKET_HEADER_SIZE;
    // kInline - 6 fills the room inside the object exactly once the header is added. kInline - 5
    // is one byte more and is the first size that has to move out.
    for (std::size_t data : {std::size_t{0}, std::size_t{100}, kInline - 6, kInline - 5, std::size_t{1000},
                             std::size_t{5000}, kMaxData}) {
        SCOPED_TRACE(data);
        const Bytes expected = frametest::QsFrame(9, frametest::Filler(data, 12));
        // Written in pieces of 37 bytes, as messages are built field by field.
        Stream s(9);
        for (std::size_t pos = 0; pos < data; pos += 37) {
            // The 6 skips the header, which the Stream constructor has already written. A data
            // size of 100 goes in as 37, 37 and 26 bytes.
            s.WriteBuffer(expected.substr(6 + pos, std::min<std::size_t>(37, data - pos)));
        }
        s.End();
        ASSERT_EQ(Wire(s), expected);
        const std::size_t size = expected.size();
        const NativeStream& n = *s.GetNativeStream();
        EXPECT_GE(n.GetCapacity(), size);
        EXPECT_LE(n.GetCapacity(), std::max(kInline, 2 * size));
        // Needed beside the bound above: for the largest frame, twice the size would allow 32768
        // bytes.
        EXPECT_LE(n.GetCapacity(), NativeStream::PACKET_BUFFER_SIZE);

        const Stream copy(s);
        EXPECT_EQ(Wire(copy), expected);
        // A copy is made when the size is known, so it drops the spare room that growing left in
        // the original. Assignment and construction from bytes follow the same rule.
        EXPECT_EQ(copy.GetNativeStream()->GetCapacity(), std::max(kInline, size));
        NativeStream assigned;
        assigned = n;
        EXPECT_EQ(Bytes(assigned.GetData(), assigned.GetSize()), expected);
        EXPECT_EQ(assigned.GetCapacity(), std::max(kInline, size));
        const NativeStream from_bytes(expected.data(), expected.size());
        EXPECT_EQ(from_bytes.GetCapacity(), std::max(kInline, size));
    }
    // Full: one byte more is refused and the room stays at the largest frame.
    testenv::LogCapture log;
    OpenStream full(1);
    full.WriteBuffer(std::string(kMaxData, 'z'));
    // The refusal has to come before any attempt to grow, or the capacity would pass the largest
    // frame.
    EXPECT_FALSE(full.Write(std::string(1, 'z').data(), 1));
    EXPECT_EQ(full.GetNativeStream()->GetCapacity(), NativeStream::PACKET_BUFFER_SIZE);
    EXPECT_EQ(log.At(google::GLOG_ERROR).size(), 1u);
}

// A NativeStream built from 16394 bytes does not fail but keeps 16384 of them. The single ERROR
// line is the only sign that 10 bytes were lost.
TEST(StreamTest, OversizedByteRangeIsCutAndLogged) {
    testenv::LogCapture log;
    const std::string big(NativeStream::PACKET_BUFFER_SIZE + 10, 'b');
    NativeStream n(big.data(), big.size());
    EXPECT_EQ(n.GetSize(), NativeStream::PACKET_BUFFER_SIZE);
    EXPECT_EQ(log.At(google::GLOG_ERROR).size(), 1u);
}

}  // namespace
