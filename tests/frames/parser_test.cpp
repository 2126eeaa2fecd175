// Cutting "QS" frames out of a byte stream: every chunking gives the same
// frames, garbage is skipped, bad headers are dropped, Clear starts afresh.
#include "brenlox2/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "frame_bytes.h"
#include "log_capture.h"

using brenlox2::NativeStream;
using brenlox2::ProtocolParserInterface;
using brenlox2::Streams;
using frametest::Bytes;
using frametest::Filler;
using frametest::QsFrame;

namespace {

// Takes ownership of the raw pointer CreateObject returns, so each test gets a parser with no
// bytes left over from another case. A type the factory does not know comes out as a null pointer,
// which ParserFactoryTest relies on.
std::unique_ptr<ProtocolParserInterface> Make(brenlox2::ParserType type) {
    return std::unique_ptr<ProtocolParserInterface>(ProtocolParserInterface::CreateObject(type));
}

// One input stream with its full expected outcome. The errors are compared as a whole list, so an
// extra, missing or reordered ERROR line fails the case even when the frames are right.
struct StreamCase {
    const char* name;
    Bytes stream;
    std::vector<Bytes> frames;        // expected, in order
    std::vector<std::string> errors;  // expected ERROR lines, in order
};

// Rejected headers and skipped garbage are reported separately: after the header with size 16379,
// "junk" counts as 4 dropped bytes, not 10. Garbage with no frame behind it expects no line here,
// because the count is reported with the frame that ends the garbage.
std::vector<StreamCase> StreamCases() {
    // 46 bytes on the wire, 6 of header and 40 of data. With one stray "Q" in front the whole of
    // it is skipped, which gives the 47 dropped bytes in q_q_s_loses_the_frame.
    const Bytes a = QsFrame(2001, Filler(40, 1));
    const Bytes b = QsFrame(-7, Filler(300, 2));
    // The header is the entire frame here, so the parser has to deliver it without waiting for a
    // data byte. The command id is the highest an int16_t can hold.
    const Bytes empty = QsFrame(32767, "");
    // 16378 data bytes and the 6-byte header make 16384, the largest frame there is.
    const Bytes largest = QsFrame(12, Filler(16378, 3));
    const Bytes mid = QsFrame(1001, Filler(4000, 4));
    // A data area full of flag bytes must not confuse the parser.
    const Bytes flags = QsFrame(5, Bytes(500, 'Q') + "QSQS" + Bytes(500, 'S'));
    // One more than the largest data area of 16378. The size alone condemns the header, and the
    // frame right behind it must still be found.
    const Bytes bad_size = "QS" + frametest::Le16(16379) + frametest::Le16(1);
    // 0xFFFF is read as a signed 16-bit size, so it arrives as -1. It has to be refused as below
    // the range, not taken as 65535.
    const Bytes negative = "QS" + frametest::Le16(0xFFFF) + frametest::Le16(1);
    return {
        {"mixed_sizes_back_to_back",
         frametest::Join({a, b, empty, largest, mid, empty, flags, a}),
         {a, b, empty, largest, mid, empty, flags, a},
         {}},
        {"many_small_frames", frametest::Join(std::vector<Bytes>(200, a)), std::vector<Bytes>(200, a), {}},
        {"garbage_before_a_frame",
         "xyz" + a,
         {a},
         {"ProtocolParser::ReadStream, dropped 3 bytes before a frame"}},
        {"lone_first_flag_byte",
         "Qx" + b,
         {b},
         {"ProtocolParser::ReadStream, dropped 2 bytes before a frame"}},
        // The second "Q" is taken as a wrong second flag byte, so the frame it
        // starts is lost; its "S" is not a first flag byte either.
        {"q_q_s_loses_the_frame",
         "Q" + a + b,
         {b},
         {"ProtocolParser::ReadStream, dropped " + std::to_string(1 + a.size()) + " bytes before a frame"}},
        {"data_size_16379_rejected",
         bad_size + a,
         {a},
         {"ProtocolParser::ReadStream, FAILED. data size:=16379 out of range, header dropped"}},
        {"data_size_minus_one_rejected",
         negative + empty,
         {empty},
         {"ProtocolParser::ReadStream, FAILED. data size:=-1 out of range, header dropped"}},
        // Behind a rejected header scanning goes on in what would have been
        // its data area.
        {"rejected_header_then_garbage_then_frame",
         bad_size + "junk" + b + a,
         {b, a},
         {"ProtocolParser::ReadStream, FAILED. data size:=16379 out of range, header dropped",
          "ProtocolParser::ReadStream, dropped 4 bytes before a frame"}},
        {"extended_frame_not_recognised",
         frametest::ExFrame(7, 1, Filler(30, 5)) + a,
         {a},
         {"ProtocolParser::ReadStream, dropped 44 bytes before a frame"}},
        {"garbage_only", Filler(1000, 6), {}, {}},
    };
}

// The frames must not depend on how the stream is cut into chunks.
TEST(ProtocolParserTest, SameFramesInEveryChunking) {
    for (const auto& c : StreamCases()) {
        // Each pair of stream and chunking runs with its own log and parser, so a failure in one
        // cannot disturb the next.
        for (const auto& chunking : frametest::AllChunkings()) {
            SCOPED_TRACE(std::string(c.name) + " / " + chunking.name);
            testenv::LogCapture log;
            auto parser = Make(brenlox2::BIN_FORMAT_PARSER);
            const auto frames = frametest::Feed(*parser, c.stream, chunking.sizes(c.stream.size()));
            // An ASSERT, because the loop below indexes both lists by the same counter. A mismatch
            // ends the whole test, including the cases not yet run.
            ASSERT_EQ(frames.size(), c.frames.size());
            for (std::size_t i = 0; i < frames.size(); ++i) {
                EXPECT_EQ(frames[i], c.frames[i]) << "frame " << i;
            }
            // The lines must match in every chunking too, so garbage spread over several calls has
            // to be added up and reported once with its total.
            EXPECT_EQ(log.At(google::GLOG_ERROR), c.errors);
        }
    }
}

// ReadStream returns true in the very call that brings the last byte of a frame, and false while
// bytes are still outstanding. A late delivery would leave a complete message waiting for the next
// chunk.
TEST(ProtocolParserTest, DeliversAFrameInTheCallThatCompletesIt) {
    // 26 bytes in all. The first case cuts them into 3, 10 and 13, so one cut falls inside the
    // header and the next inside the data area.
    const Bytes frame = QsFrame(9, Filler(20, 7));
    struct Step {
        std::size_t size;
        bool completes;
    };
    const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
        {"header_split_then_rest", {{3, false}, {10, false}, {frame.size() - 13, true}}},
        {"header_alone_then_data", {{6, false}, {frame.size() - 6, true}}},
        {"all_but_last_byte", {{frame.size() - 1, false}, {1, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        auto parser = Make(brenlox2::BIN_FORMAT_PARSER);
        std::size_t pos = 0;
        for (const auto& step : c.second) {
            // A new list for each step, so a size of 1 proves that this call delivered the frame
            // and not an earlier one.
            Streams list;
            EXPECT_EQ(parser->ReadStream(frame.data() + pos, step.size, list), step.completes);
            pos += step.size;
            if (step.completes) {
                ASSERT_EQ(list.size(), 1u);
                // What is delivered is the whole frame with its header, not only the data area.
                EXPECT_EQ(Bytes(list[0]->GetData(), list[0]->GetSize()), frame);
            }
        }
    }

    // A frame with an empty data area is complete with its header.
    auto parser = Make(brenlox2::BIN_FORMAT_PARSER);
    const Bytes empty = QsFrame(4, "");
    Streams list;
    EXPECT_TRUE(parser->ReadStream(empty.data(), 6, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->GetSize(), 6u);
}

// A frame of 6 + 16378 bytes must pass in one call without being refused or cut. One data byte
// more is the rejected size 16379 in StreamCases.
TEST(ProtocolParserTest, LargestFrameFillsTheBuffer) {
    const Bytes frame = QsFrame(1, Filler(16378, 8));
    auto parser = Make(brenlox2::BIN_FORMAT_PARSER);
    Streams list;
    ASSERT_TRUE(parser->ReadStream(frame.data(), frame.size(), list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->GetSize(), NativeStream::PACKET_BUFFER_SIZE);
    EXPECT_EQ(Bytes(list[0]->GetData(), list[0]->GetSize()), frame);
}

// A received frame takes room for its own bytes only (small ones inside the
// frame object), in every chunking and for both frame layouts.
TEST(ProtocolParserTest, ReceivedFramesTakeRoomForTheirSizeOnly) {
    // INLINE_SIZE is used as a data size on purpose: with the header added, the frame is just too
    // big for the room inside the object and needs room of its own.
    const std::vector<std::size_t> data_sizes = {0, 40, NativeStream::INLINE_SIZE, 300, 4000, 16378};
    for (auto type : {brenlox2::BIN_FORMAT_PARSER, brenlox2::STREAMEX_PARSER}) {
        std::vector<Bytes> frames;
        for (std::size_t n : data_sizes) {
            if (type == brenlox2::STREAMEX_PARSER) {
                // The extended header has 14 bytes, so its data area ends at 16384 - 14 = 16370.
                // The cap turns the last size, 16378, into the largest extended frame instead of
                // an invalid one.
                frames.push_back(frametest::ExFrame(7, 1, Filler(std::min<std::size_t>(n, 16370), 11)));
            } else {
                frames.push_back(QsFrame(7, Filler(n, 11)));
            }
        }
        const Bytes stream = frametest::Join(frames);
        for (const auto& chunking : frametest::AllChunkings()) {
            SCOPED_TRACE(std::to_string(type) + " / " + chunking.name);
            auto parser = Make(type);
            // The stream is fed by hand, with one list for all chunks, because the capacity check
            // needs the frame objects themselves and not just their bytes.
            Streams list;
            std::size_t pos = 0;
            for (std::size_t size : chunking.sizes(stream.size())) {
                parser->ReadStream(stream.data() + pos, size, list);
                pos += size;
            }
            ASSERT_EQ(list.size(), frames.size());
            for (std::size_t i = 0; i < list.size(); ++i) {
                EXPECT_EQ(Bytes(list[i]->GetData(), list[i]->GetSize()), frames[i]);
                // The capacity must be exact, with no spare room from growing. The size is known
                // from the header, so a frame of 16384 bytes gets 16384, and a tiny one stays at
                // INLINE_SIZE.
                EXPECT_EQ(list[i]->GetCapacity(), std::max(NativeStream::INLINE_SIZE, frames[i].size()));
            }
        }
    }
}

// After an error close the connection clears its parser: the half frame of
// the old link must not swallow the first frame of the new one.
TEST(ProtocolParserTest, ClearForgetsTheIncompleteFrame) {
    const Bytes frame = QsFrame(2001, Filler(100, 9));
    struct Case {
        const char* name;
        Bytes before;  // what the old link left behind
        std::vector<std::string> errors;
    };
    // Clear reports two counts: bytes held for a started frame, and skipped bytes that belong to
    // none. "QS" and one size byte give 3 and 0, while "abc" gives 0 and 3. A parser that holds
    // nothing is cleared without a line.
    const std::vector<Case> cases = {
        {"nothing", "", {}},
        {"half_header",
         "QS\x10",
         {"ProtocolParser::Clear, dropped 3 bytes of an incomplete frame and 0 bytes outside any frame"}},
        {"half_frame",
         frame.substr(0, 50),
         {"ProtocolParser::Clear, dropped 50 bytes of an incomplete frame and 0 bytes outside any frame"}},
        {"garbage",
         "abc",
         {"ProtocolParser::Clear, dropped 0 bytes of an incomplete frame and 3 bytes outside any frame"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::LogCapture log;
        auto parser = Make(brenlox2::BIN_FORMAT_PARSER);
        Streams list;
        // None of the leftovers completes a frame, so the list is still empty when it is used
        // again for the new link.
        EXPECT_FALSE(parser->ReadStream(c.before.data(), c.before.size(), list));
        parser->Clear();
        // Checked before the next ReadStream, so the lines can only come from the old bytes or
        // from Clear itself.
        EXPECT_EQ(log.At(google::GLOG_ERROR), c.errors);
        // Without the reset, the 50 held bytes of the half_frame case would take the first 56
        // bytes of this frame as their missing data.
        EXPECT_TRUE(parser->ReadStream(frame.data(), frame.size(), list));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(Bytes(list[0]->GetData(), list[0]->GetSize()), frame);
    }
}

// A peer that sends nothing but bad headers, or garbage between its frames,
// causes a bounded number of log lines, and its good frames still arrive.
TEST(ProtocolParserTest, BadInputIsLoggedAtABoundedRate) {
    const Bytes a = QsFrame(2001, Filler(10, 1));
    const Bytes bad_size = "QS" + frametest::Le16(16379) + frametest::Le16(1);
    struct Case {
        const char* name;
        Bytes unit;  // repeated
        const char* logged;
        // How many good frames one unit holds. Times 5000 it gives the expected total, which is 0
        // for the bad headers.
        std::size_t frames;  // per unit
    } cases[] = {
        {"bad headers", bad_size, "out of range, header dropped", 0},
        {"garbage before each frame", "junk" + a, "bytes before a frame", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::LogCapture log;
        auto parser = Make(brenlox2::BIN_FORMAT_PARSER);
        Streams list;
        // All 5000 units go in with a single call: 30000 bytes of bad headers, or 100000 bytes of
        // 4 garbage bytes and a 16-byte frame each.
        const Bytes stream = frametest::Join(std::vector<Bytes>(5000, c.unit));
        parser->ReadStream(stream.data(), stream.size(), list);
        // Limiting the log must not limit delivery, so all 5000 good frames are expected although
        // most of the garbage goes unreported.
        EXPECT_EQ(5000 * c.frames, list.size());
        int lines = 0;
        for (const std::string& line : log.At(google::GLOG_ERROR))
            lines += line.find(c.logged) != std::string::npos;
        // At least one line, so the trouble stays visible, and at most 10 for 5000 faults, so a
        // peer cannot flood the log.
        EXPECT_GE(lines, 1);
        EXPECT_LE(lines, 10);
    }
}

TEST(ParserFactoryTest, CreatesEachTypeAndNothingElse) {
    EXPECT_NE(Make(brenlox2::BIN_FORMAT_PARSER), nullptr);
    EXPECT_NE(Make(brenlox2::STREAMEX_PARSER), nullptr);
    // NULL_PARSER names a real parser that passes bytes through, so it must not be mixed up with
    // the null pointer given for unknown types.
    EXPECT_NE(Make(brenlox2::NULL_PARSER), nullptr);
    // 3 and -1 lie just outside the known types on either side. The factory has to answer with
    // null, not with some default parser.
    EXPECT_EQ(Make(static_cast<brenlox2::ParserType>(3)), nullptr);
    EXPECT_EQ(Make(static_cast<brenlox2::ParserType>(-1)), nullptr);
}

// This parser looks for no header. It hands every chunk on at once, cut into pieces of at most one
// frame buffer: 40000 bytes become 16384, 16384 and 7232.
TEST(NullParserTest, CutsChunksIntoFramePieces) {
    const std::size_t kFull = NativeStream::PACKET_BUFFER_SIZE;
    const std::vector<std::pair<std::size_t, std::vector<std::size_t>>> cases = {
        {0, {}},
        {1, {1}},
        {kFull, {kFull}},
        {kFull + 1, {kFull, 1}},
        {2 * kFull + 7232, {kFull, kFull, 7232}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        auto parser = Make(brenlox2::NULL_PARSER);
        const Bytes chunk = Filler(c.first, 10);
        Streams list;
        // The result tells whether any piece was produced, so an empty chunk gives false and
        // leaves the list empty.
        EXPECT_EQ(parser->ReadStream(chunk.data(), chunk.size(), list), !c.second.empty());
        ASSERT_EQ(list.size(), c.second.size());
        Bytes joined;
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i]->GetSize(), c.second[i]);
            joined.append(list[i]->GetData(), list[i]->GetSize());
        }
        // The right sizes alone would not show a piece copied from the wrong offset. Joining the
        // pieces proves that no byte is lost, doubled or moved.
        EXPECT_EQ(joined, chunk);
    }
}

}  // namespace
