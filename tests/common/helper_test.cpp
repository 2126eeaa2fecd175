// Helpers: SQL text formatting and its limit, protobuf bytes and bare frames,
// GBK to UTF-8, GUIDs, local dates and day boundaries (with daylight saving),
// random and money helpers, container printers and XML attributes.
#include "helper.h"

#include <brenlox2/stream.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common.pb.h"
#include "game_client.pb.h"
#include "log_capture.h"

namespace {

// ---- Sprintf

TEST(SprintfTest, FormatsAndGivesOwnedTexts) {
    // The expected text follows from the printf rules. Width 5 with one decimal pads 2.25 with
    // zeros to "002.2", and the last digit is a 2 because 2.25 is exact in binary, so the tie
    // rounds to the even digit.
    std::string first = Sprintf("SELECT %d FROM `%s`", 7, "user");
    std::string second = Sprintf("%s-%05.1f", "x", 2.25);
    EXPECT_EQ("SELECT 7 FROM `user`", first);
    EXPECT_EQ("x-002.2", second);
    // A statement built from several texts of the helpers holds each of them.
    std::string a = EscapeString("it's");
    // Both escaped texts must stay alive until Sprintf returns. The first is held by a, the second
    // is a temporary that lives to the end of the full expression, so passing its c_str() here is
    // valid.
    std::string stmt = Sprintf("UPDATE t SET a='%s', b='%s' WHERE id=%lld", a.c_str(),
                               EscapeString("back\\slash").c_str(), 123456789012LL);
    EXPECT_EQ("UPDATE t SET a='it\\'s', b='back\\\\slash' WHERE id=123456789012", stmt);
}

// The longest text that comes back is 204799 characters. One more gives an empty string and a
// single error line, so a caller can never run half a statement. The lengths near 4096 check that
// texts on either side of that size come back whole too.
TEST(SprintfTest, LengthLimitRefusesInsteadOfCutting) {
    struct Case {
        size_t length;
        bool whole;
    };
    const Case cases[] = {
        {0, true}, {4095, true}, {4096, true}, {4097, true}, {204799, true}, {204800, false}, {300000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // The two brackets count towards the length, so the padding is two shorter: for 4096 it is
        // 4094 characters. Length 0 has no room for brackets and goes through the plain "%s"
        // format instead.
        std::string pad(c.length > 2 ? c.length - 2 : 0, 'x');
        std::string expect = c.length >= 2 ? "<" + pad + ">" : std::string(c.length, 'y');
        // The capture is created anew in each round, so that the error count below belongs to this
        // length alone.
        testenv::LogCapture log;
        std::string got = c.length >= 2 ? Sprintf("<%s>", pad.c_str()) : Sprintf("%s", expect.c_str());
        if (c.whole) {
            EXPECT_EQ(expect.size(), got.size());
            // Compared as a boolean on purpose: EXPECT_EQ would print both texts on a failure, up
            // to 204799 characters each.
            EXPECT_TRUE(got == expect);
            EXPECT_TRUE(log.At(google::GLOG_ERROR).empty());
        } else {
            EXPECT_TRUE(got.empty()) << "a cut statement came back, " << got.size() << " characters";
            auto errors = log.At(google::GLOG_ERROR);
            // An ASSERT, not an EXPECT, because errors[0] is read next and must exist.
            ASSERT_EQ(1u, errors.size());
            // The message quotes the format, not the formatted text. Both refused lengths take the
            // bracket form above, so "<%s>" fits each of them.
            EXPECT_EQ("(ERROR) Sprintf|text of " + std::to_string(c.length) +
                          " characters is longer than 204799, refused, format:=<%s>",
                      errors[0]);
        }
    }
}

TEST(SprintfTest, FormattingFailureIsLoggedAndEmpty) {
    // A wide character that the C locale cannot write makes vsnprintf fail.
    testenv::LogCapture log;
    // This depends on the process still being in the "C" locale, which every C++ program starts
    // with. A setlocale call made earlier in the same process could make the conversion succeed.
    std::string got = Sprintf("name=%ls", L"\x4e2d");
    EXPECT_TRUE(got.empty());
    auto errors = log.At(google::GLOG_ERROR);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("(ERROR) Sprintf|formatting failed, format:=name=%ls", errors[0]);
}

// ---- protobuf bytes and bare frames

TEST(ProtoBytesTest, BinaryFormSkipsTheRequiredCheck) {
    common::head partial;
    partial.mutable_src()->set_type(3);  // src.id and dst missing
    std::string bytes = ProtoToBinary(partial);
    // The set sub-message is written as its tag, its length 2, and then its one set field with the
    // value 3. The missing required fields add no bytes and do not stop the writing.
    EXPECT_EQ(std::string("\x0a\x02\x08\x03", 4), bytes);

    proto::CProtoReqWriteLog log_msg;
    // The length 4 is given because the text holds a NUL; without it the string would end after
    // "a".
    log_msg.set_sql(std::string("a\0'b", 4));
    std::string escaped = ProtoToEscapeString(log_msg);
    // The tag byte 0x0a is a line feed and comes out as backslash and n, while the length byte 4
    // stays as it is. The literal is split after \x04 because the following "a" is a hex digit and
    // would otherwise be read as part of the escape.
    EXPECT_EQ(std::string("\\n\x04"
                          "a\\0\\'b"),
              escaped);
    EXPECT_EQ(std::string::npos, escaped.find('\0'));
}

TEST(ProtoBytesTest, BareFrameRoundTripAndLimit) {
    proto::CProtoReqWriteLog msg;
    msg.set_sql("SELECT 1");
    brenlox2::Stream frame;
    ASSERT_TRUE(ProtoToStream(3001, msg, frame));
    const brenlox2::NativeStream& ns = *frame.GetNativeStream();
    // After "QS" the numbers are little-endian: b9 0b is the command 3001, and 0a 00 00 00 is the
    // length of the message, 10 bytes, made of a tag, a length byte and the 8 characters. The two
    // bytes before the command hold 14, which is those 10 plus the 4 of the length field. The
    // whole frame is 20 bytes.
    const std::string expected("QS\x0e\x00\xb9\x0b\x0a\x00\x00\x00\x0a\x08SELECT 1", 20);
    EXPECT_EQ(expected, std::string(ns.GetData(), ns.GetSize()));

    // The reader is built from the native stream of the written frame, and each StreamToProto call
    // consumes what it reads. That is why the second call below finds nothing.
    brenlox2::Stream in(frame.GetNativeStream());
    proto::CProtoReqWriteLog back;
    ASSERT_TRUE(StreamToProto(in, back));
    EXPECT_EQ("SELECT 1", back.sql());
    // Nothing left: an empty string does not satisfy the required field.
    EXPECT_FALSE(StreamToProto(in, back));

    // A message without required fields reads from a whole byte string only:
    // a missing or cut one is a failure, not an empty message.
    struct Case {
        const char* what;
        std::string data_area;
        bool parsed;
    };
    // The data area is a four-byte little-endian length followed by that many bytes. In "length
    // past the data" the length says 5 but 2 bytes follow; in the last case the single byte 0xff
    // announces a longer number that never comes. The string lengths are explicit because the data
    // holds NULs.
    const Case cases[] = {
        {"empty message", std::string("\0\0\0\0", 4), true},
        {"whole message", std::string("\x02\0\0\0\x08\x01", 6), true},
        {"nothing left", "", false},
        {"half a length", std::string("\x02\0", 2), false},
        {"length past the data", std::string("\x05\0\0\0\x08\x01", 6), false},
        {"bytes that do not parse", std::string("\x01\0\0\0\xff", 5), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        brenlox2::Stream cut(2001);
        // Written as raw bytes, without a length added by the stream, so that a case can hold a
        // length field that is cut or wrong.
        cut.WriteBuffer(c.data_area);
        cut.End();
        brenlox2::Stream read(cut.GetNativeStream());
        proto::CProtoReqServerRegist regist;
        EXPECT_EQ(c.parsed, StreamToProto(read, regist));
    }

    // A message that does not fit in one frame is refused, not cut.
    msg.set_sql(std::string(16384, 'x'));
    testenv::LogCapture log;
    EXPECT_FALSE(ProtoToStream(3001, msg, frame));
    EXPECT_TRUE(log.Contains("(ERROR) ProtoToStream|message too large for one frame, cmd:=3001, size:=16398",
                             google::GLOG_ERROR));
}

// ---- GBK to UTF-8

TEST(GbkTest, ConvertsAndReportsFailures) {
    // The third member is what the function writes to standard output. It is empty for a
    // successful conversion and one line, ending in a newline, for a failed one.
    struct Case {
        std::string gbk;
        std::string utf8;
        std::string printed;
    };
    const std::string einval =
        "errno:"
        "EINVAL\xa3\xa8\xd3\xd0\xb2\xd0\xc1\xf4\xb5\xc4\xd7\xd6\xbd\xda\xce\xb4\xd7\xaa\xbb\xbb\xa3\xa9\n";
    const std::string eilseq =
        "errno:EILSEQ\xa3\xa8InBuf\xb6\xe0\xd7\xd6\xbd\xda\xd0\xf2\xce\xde\xd0\xa7\xa3\xa9\n";
    // A failed conversion returns an empty string even when its beginning was good: "ok" before
    // the invalid bytes is dropped, and so is the complete first character of the cut text.
    const Case cases[] = {
        {"", "", ""},
        {"plain ascii", "plain ascii", ""},
        {"\xd6\xd0\xce\xc4", "\xe4\xb8\xad\xe6\x96\x87", ""},        // two GBK characters
        {"\xc5\xc6\xbe\xd6 42", "\xe7\x89\x8c\xe5\xb1\x80 42", ""},  // mixed with ASCII
        {std::string("\x81\x30\x81\x30", 4), "\xc2\x80", ""},        // four-byte GB18030
        {std::string("ab\0cd", 5), "ab", ""},                        // ends at the NUL
        {"\xd6\xd0\xce", "", einval},                                // cut after a lead byte
        {"ok\xff\xfe", "", eilseq},                                  // not GB18030
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gbk);
        // Google Test allows one open capture of standard output at a time, so every round has to
        // fetch its text, which also ends the capture, before the next one starts.
        testing::internal::CaptureStdout();
        std::string got = GBKToUTF8(c.gbk);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.utf8, got);
        EXPECT_EQ(c.printed, printed);
    }
}

// Characters as a utf8mb4 column counts them; what is not UTF-8 has no length.
TEST(Utf8LengthTest, CountsCharactersOfValidTextOnly) {
    struct Case {
        std::string text;
        bool valid;
        std::size_t chars;
    };
    // The count is of code points, not bytes: the two-byte case has 5 bytes and 3 characters. For
    // invalid text the count is 0 even if good characters came first, as with "ab" before the cut
    // one.
    const Case cases[] = {
        {"", true, 0},
        {"plain", true, 5},
        {"\xe4\xb8\xad\xe6\x96\x87", true, 2},  // three-byte characters
        {"\xc3\xa9t\xc3\xa9", true, 3},         // two-byte ones
        {"\xf0\x9f\x98\x80x", true, 2},         // a four-byte emoji
        {std::string("a\0b", 3), true, 3},      // NUL is a character
        {"ab\xc3", false, 0},                   // cut after a lead byte
        {"ab\xc3(", false, 0},                  // a lead byte without its follower
        {"\x80", false, 0},                     // a lone follower
        {"\xc0\xaf", false, 0},                 // an overlong form
        {"\xed\xa0\x80", false, 0},             // a surrogate
        {"\xff", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        // Starts at a value no case expects, which proves that the function sets the count itself,
        // also when it returns false.
        std::size_t chars = 99;
        EXPECT_EQ(c.valid, Utf8Length(c.text, &chars));
        EXPECT_EQ(c.chars, chars);
    }
}

// ---- GUIDs

TEST(GuidTest, RandomVersionFourTexts) {
    // The fixed 4 opens the third group as the version, and the fourth group begins with 8, 9, a
    // or b, the variant of RFC 4122. Letters must be lower case.
    const std::regex format("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = GenGuid();
        ASSERT_EQ(36u, id.size());
        EXPECT_TRUE(std::regex_match(id, format)) << id;
        seen.insert(id);
    }
    // A set drops duplicates, so a size of 200 means that no two of the generated texts were
    // equal.
    EXPECT_EQ(200u, seen.size());
}

// ---- dates and times

class TimeZoneTest : public ::testing::Test {
protected:
    // The zone is kept in the environment of the process and outlives a test, so the old one is
    // saved here and put back in TearDown. It is copied into a string because the pointer from
    // getenv may become invalid once setenv changes the variable.
    void SetUp() override {
        const char* old = getenv("TZ");
        had_tz_ = old != nullptr;
        if (had_tz_) old_tz_ = old;
    }
    // An unset TZ and an empty one mean different things to the C library, so the variable is
    // removed again if it was not there before. The tzset call makes the library take up the
    // restored zone.
    void TearDown() override {
        if (had_tz_) {
            setenv("TZ", old_tz_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // The tzset call is needed because localtime_r is not required to look at TZ again by itself;
    // without it a case could run in the zone of the one before.
    static void Use(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

    bool had_tz_ = false;
    std::string old_tz_;
};

TEST_F(TimeZoneTest, DateTexts) {
    struct Case {
        const char* zone;
        int64_t ts;
        const char* date;
        const char* date_time;
    };
    // The Berlin rows show both offsets: an hour ahead of UTC in winter, so 0 reads 01:00:00, and
    // two hours ahead in June, so midnight of the 15th is 22:00 UTC on the 14th. The pair
    // 1718402399 and 1718402400 sits on either side of that midnight.
    const Case cases[] = {
        {"UTC", 0, "1970-01-01", "1970-01-01 00:00:00"},
        {"UTC", 1700000000, "2023-11-14", "2023-11-14 22:13:20"},
        {"UTC", -1, "1969-12-31", "1969-12-31 23:59:59"},
        {"Europe/Berlin", 0, "1970-01-01", "1970-01-01 01:00:00"},
        {"Europe/Berlin", 1718402399, "2024-06-14", "2024-06-14 23:59:59"},
        {"Europe/Berlin", 1718402400, "2024-06-15", "2024-06-15 00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << c.ts);
        Use(c.zone);
        EXPECT_EQ(c.date, GetOnedayDate(c.ts));
        EXPECT_EQ(c.date_time, GetDateTime(c.ts));
    }
    Use("UTC");
    // The clock may move to the next second between two calls, so the current text is read between
    // two others and may match either.
    std::string earlier = GetDateTime(time(nullptr));
    std::string now = CurrDatetime();
    std::string later = GetDateTime(time(nullptr));
    EXPECT_TRUE(now == earlier || now == later) << now;
}

TEST_F(TimeZoneTest, DayBeginAcrossDaylightSavingChanges) {
    struct Case {
        const char* zone;
        const char* what;
        int64_t ts;
        int64_t begin;
    };
    // Taking the clock reading away from the time is not enough on a day with a change. At
    // 1711872000 Berlin reads 10:00, but only 9 hours (32400 seconds) have passed since midnight;
    // at 1730019600 it also reads 10:00, but 11 hours (39600 seconds) have passed. The two autumn
    // 02:30 rows are 2.5 and 3.5 hours after the same midnight.
    const Case cases[] = {
        {"UTC", "epoch", 0, 0},
        {"UTC", "last second of a day", 86399, 0},
        {"UTC", "first second of a day", 86400, 86400},
        {"Europe/Berlin", "summer day", 1718445600, 1718402400},
        {"Europe/Berlin", "midnight itself", 1718402400, 1718402400},
        {"Europe/Berlin", "second before midnight", 1718402399, 1718316000},
        // Spring forward at 02:00: after it the current time is in summer
        // time, but midnight was in winter time.
        {"Europe/Berlin", "spring day after the change", 1711872000, 1711839600},
        {"Europe/Berlin", "spring day before the change", 1711845000, 1711839600},
        // Fall back at 03:00: midnight was still in summer time.
        {"Europe/Berlin", "autumn day after the change", 1730019600, 1729980000},
        {"Europe/Berlin", "autumn day, first 02:30", 1729989000, 1729980000},
        {"Europe/Berlin", "autumn day, second 02:30", 1729992600, 1729980000},
        // Here the clock jumped from 00:00 to 01:00: the day began at 01:00.
        {"America/Sao_Paulo", "day without a midnight", 1541340000, 1541300400},
        {"America/Sao_Paulo", "the day before it", 1541257200, 1541214000},
        {"America/Sao_Paulo", "day after falling back at midnight", 1550415600, 1550372400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << ": " << c.what);
        Use(c.zone);
        EXPECT_EQ(c.begin, GetDayBeginTs(c.ts));
    }
}

TEST_F(TimeZoneTest, TodayAndTimesOfToday) {
    // Both zones change their clocks away from midnight, if at all. The check for "00:00:00" below
    // needs that, as a zone that skips midnight would fail it on such a day.
    for (const char* zone : {"UTC", "Europe/Berlin"}) {
        SCOPED_TRACE(zone);
        Use(zone);
        int64_t now = time(nullptr);
        int64_t today = GetTodayBeginTs();
        EXPECT_LE(today, now);
        // A day lasts 25 hours when the clock falls back, so a limit of 24 hours would fail late
        // on that day.
        EXPECT_GT(today, now - 25 * 3600);
        EXPECT_EQ(GetOnedayDate(now), GetOnedayDate(today));
        // The first 11 characters are the date and the space after it.
        EXPECT_EQ("00:00:00", GetDateTime(today).substr(11));

        struct Case {
            const char* text;
            int32_t offset;  // from today's midnight; -1 for a plain 0
        };
        // The pieces are hours, minutes and seconds: "8:30:15" is 28800 + 1800 + 15 = 30615.
        // Missing pieces count as 0, a piece that is no number does too ("x:30" is 1800), and a
        // fourth one is ignored. The empty text gives plain 0, unlike "0", which gives midnight.
        const Case cases[] = {
            {"", -1},       {"8", 28800}, {"8:30", 30600},     {"8:30:15", 30615}, {"8:30:15:99", 30615},
            {"x:30", 1800}, {"0", 0},     {"23:59:59", 86399},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            // Retry if the day changes between the two reads.
            for (int attempt = 0; attempt < 3; ++attempt) {
                int32_t base = static_cast<int32_t>(GetTodayBeginTs());
                int32_t got = GetTodayTs(c.text);
                if (base != static_cast<int32_t>(GetTodayBeginTs())) continue;
                EXPECT_EQ(c.offset < 0 ? 0 : base + c.offset, got);
                break;
            }
        }
    }
}

TEST_F(TimeZoneTest, AbsurdTimesOfTodayWrapInsteadOfOverflowing) {
    Use("UTC");
    struct Case {
        const char* text;
        uint32_t offset;  // added to midnight in 32-bit arithmetic that wraps
    };
    // 3600 * 999999 is 3599996400, more than an int32_t holds, so the expected values are built
    // from unsigned numbers, where wrapping is defined. For 2147483647 hours the product wraps to
    // 3600 below zero, an hour before midnight. The negative case subtracts 3600 + 60 + 1 = 3661.
    const Case cases[] = {
        {"999999", 3600u * 999999u},
        {"2147483647", 3600u * 2147483647u},
        {"1:99999999", 3600u + 60u * 99999999u},
        {"0:0:2147483647", 2147483647u},
        {"-1:-1:-1", 0u - 3661u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (int attempt = 0; attempt < 3; ++attempt) {
            const uint32_t base = static_cast<uint32_t>(GetTodayBeginTs());
            const int32_t got = GetTodayTs(c.text);
            if (base != static_cast<uint32_t>(GetTodayBeginTs())) continue;
            // The sum is made in uint32_t and converted only at the end; the same sum in int32_t
            // would be undefined behaviour on overflow.
            EXPECT_EQ(static_cast<int32_t>(base + c.offset), got);
            break;
        }
    }
}

// ---- random and money helpers

TEST(RandomTest, RandIntBoundsAndNoDrawForEqualBounds) {
    // The same seed gives the same sequence, so if RandInt(5, 5) used up a number, the rand call
    // after it would return the second value and not first_draw.
    srand(1234);
    int first_draw = rand();
    srand(1234);
    EXPECT_EQ(5, RandInt(5, 5));
    EXPECT_EQ(first_draw, rand()) << "equal bounds must not draw";

    std::set<int> seen;
    for (int i = 0; i < 500; ++i) {
        // The bounds are given in reverse on purpose; they may come in either order, and both
        // belong to the range.
        int v = RandInt(9, 3);
        ASSERT_GE(v, 3);
        ASSERT_LE(v, 9);
        seen.insert(v);
    }
    // From 3 to 9 there are 7 values. With 500 draws, missing one of them is practically
    // impossible for an even spread.
    EXPECT_EQ(7u, seen.size());
    for (int i = 0; i < 100; ++i) {
        // Every int lies within these bounds, so there is no result to check. The call is here for
        // its arithmetic: the distance between the bounds does not fit in an int.
        int wide = RandInt(INT_MIN, INT_MAX);  // wider than one draw: must not overflow
        (void)wide;
        int neg = RandInt(-3, -1);
        ASSERT_TRUE(neg >= -3 && neg <= -1);
    }
}

TEST(RandomTest, RandFundTypeGivesEveryTenthBetweenTheBounds) {
    std::set<int> tenths;
    for (int i = 0; i < 2000; ++i) {
        fund_type v = RandFundType(fund_type(2.0), fund_type(1.0));
        ASSERT_TRUE(v >= fund_type(1.0) && v <= fund_type(2.0)) << v;
        // Rounded and not cut, because an amount such as 1.3 times 10 may fall just below 13 in
        // floating point. The next line turns the tenth back into an amount to show that nothing
        // finer was lost.
        const int t = static_cast<int>(std::lround(v.GetValue() * 10));
        ASSERT_EQ(fund_type(t / 10.0), v) << "not a whole tenth: " << v.GetValue();
        tenths.insert(t);
    }
    // Both ends count: the tenths from 10 to 20 are 11 values.
    EXPECT_EQ(11u, tenths.size());

    srand(99);
    int first_draw = rand();
    srand(99);
    EXPECT_EQ(fund_type(3.4), RandFundType(fund_type(3.4), fund_type(3.4)));
    EXPECT_EQ(first_draw, rand()) << "equal bounds must not draw";

    for (int i = 0; i < 200; ++i) {
        fund_type v = RandFundType(fund_type(-0.3), fund_type(0.3));
        ASSERT_TRUE(v >= fund_type(-0.3) && v <= fund_type(0.3)) << v;
    }

    // More tenths between the bounds than an int holds: the draws stay
    // between them and reach past the first INT_MAX tenths.
    const fund_type low(-200000000.0), high(200000000.0);
    // The bounds are 400000000 apart, or 4000000000 tenths, against an INT_MAX of 2147483647. The
    // mark lies at -200000000 + 214748364 = 14748364, so close to half of the range is above it,
    // and 50 evenly spread draws that all miss that part are not to be expected.
    const fund_type int_tenths_above_low = low + fund_type(INT_MAX / 10);
    bool beyond_int = false;
    for (int i = 0; i < 50; ++i) {
        fund_type v = RandFundType(high, low);
        ASSERT_TRUE(v >= low && v <= high) << v;
        beyond_int = beyond_int || v > int_tenths_above_low;
    }
    EXPECT_TRUE(beyond_int);
}

TEST(RandomTest, MinAndMaxOfAmounts) {
    EXPECT_EQ(fund_type(1.2), GetMaxFundType(fund_type(1.2), fund_type(1.1)));
    EXPECT_EQ(fund_type(1.1), GetMinFundType(fund_type(1.2), fund_type(1.1)));
    EXPECT_EQ(fund_type(-1.0), GetMinFundType(fund_type(3.0), fund_type(-1.0)));
    // As a double, 0.1 + 0.2 is slightly more than 0.3. The two amounts must still compare equal,
    // so it does not matter which of them is returned.
    EXPECT_EQ(fund_type(0.3), GetMaxFundType(fund_type(0.1 + 0.2), fund_type(0.3)));
}

// ---- printers and XML attributes

TEST(PrinterTest, ContainersInLogLines) {
    struct Case {
        std::string printed;
        const char* expected;
    };
    auto print = [](const auto& container) {
        std::ostringstream os;
        os << container;
        return os.str();
    };
    // Each element is followed by a comma and a space, the last one too, and the closing part
    // brings its own space. That explains the two spaces before the bracket, and also those of an
    // empty container. The set prints in sorted order, the vector in the order given.
    const Case cases[] = {
        {print(std::set<int>{}), " [  ]"},
        {print(std::set<int>{7}), " [ 7,  ]"},
        {print(std::set<int>{2, 1}), " [ 1, 2,  ]"},
        {print(std::vector<int>{}), " [  ]"},
        {print(std::vector<int>{7}), " [ 7,  ]"},
        {print(std::vector<int>{3, -1}), " [ 3, -1,  ]"},
        {print(std::vector<std::string>{"CLUB_ROOMS:1", "Online_Player"}),
         " [ CLUB_ROOMS:1, Online_Player,  ]"},
        {print(std::vector<std::string>{}), " [  ]"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.printed);
}

TEST(XmlAttributeTest, ReadsSixtyFourBitDecimals) {
    TiXmlDocument doc;
    doc.Parse("<room a=\"12abc\" b=\"  -5\" c=\"99999999999999999999\" d=\"x1\" e=\"4294967296\" f=\"\"/>");
    const TiXmlElement* room = doc.RootElement();
    ASSERT_NE(nullptr, room);
    struct Case {
        const char* name;
        int64_t value;
    };
    // Reading skips leading spaces and stops at the first character that is not a digit. A value
    // too large stops at INT64_MAX, and 4294967296 shows that 32 bits are not the limit. Text
    // without a number, an empty or missing attribute and a null element all give 0, so a caller
    // cannot tell these from a real 0.
    const Case cases[] = {
        {"a", 12}, {"b", -5}, {"c", INT64_MAX}, {"d", 0}, {"e", 4294967296LL}, {"f", 0}, {"missing", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value, getAttribute(room, c.name)) << c.name;
    EXPECT_EQ(0, getAttribute(nullptr, "a"));
}

}  // namespace
