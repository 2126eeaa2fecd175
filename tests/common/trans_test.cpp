// Text and number conversions, splitting and key deletion.
#include "trans.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "helper.h"

namespace {

TEST(TransTest, ReadsIntegersAsAStreamDoes) {
    struct Case {
        const char* text;
        int32_t i32;
        int64_t i64;
    };
    // Leading white space is skipped and reading stops at the first character that does not fit,
    // so "4.9" gives 4. Without digits the result is 0. Values out of range stop at the nearest
    // limit: 99999999999 becomes INT32_MAX in 32 bits but is kept in 64.
    const Case cases[] = {
        {"42", 42, 42},
        {" 42", 42, 42},
        {"\t\n42", 42, 42},
        {"42abc", 42, 42},
        {"-17", -17, -17},
        {"+8", 8, 8},
        {"abc", 0, 0},
        {"", 0, 0},
        {"4.9", 4, 4},
        {"99999999999", INT32_MAX, 99999999999LL},
        {"-99999999999", INT32_MIN, -99999999999LL},
        {"99999999999999999999", INT32_MAX, INT64_MAX},
        {"-99999999999999999999", INT32_MIN, INT64_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.i32, Trans::STOI(c.text));
        EXPECT_EQ(c.i32, Trans::STOI(std::string(c.text)));
        // The free function must give the same results as the class member.
        EXPECT_EQ(c.i32, STOI(std::string(c.text)));
        EXPECT_EQ(c.i64, Trans::STOI64(c.text));
        EXPECT_EQ(c.i64, Trans::STOI64(std::string(c.text)));
    }
    // Only the pointer overloads can meet a null, since a std::string must not be built from one.
    // It reads as 0, like the empty text.
    const char* null_text = nullptr;
    EXPECT_EQ(0, Trans::STOI(null_text));
    EXPECT_EQ(0, Trans::STOI64(null_text));
    EXPECT_EQ(0.0, Trans::STOF(null_text));
}

TEST(TransTest, ReadsDoubles) {
    struct Case {
        const char* text;
        double value;
    };
    // A number too large, such as 1e400, gives the largest finite double and not infinity.
    const Case cases[] = {
        {"2.5e1", 25.0}, {"0.1", 0.1}, {" -3.75xyz", -3.75}, {"1e400", 1.7976931348623157e308},
        {"x1", 0.0},     {"", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(c.value, Trans::STOF(c.text));
        EXPECT_DOUBLE_EQ(c.value, Trans::STOF(std::string(c.text)));
    }
}

TEST(TransTest, WritesNumbersInTheDefaultStreamForm) {
    EXPECT_EQ("-7", Trans::ITOS(-7));
    EXPECT_EQ("2147483647", Trans::ITOS(INT32_MAX));
    EXPECT_EQ("-9223372036854775808", Trans::I64TOS(INT64_MIN));
    EXPECT_EQ("4294967295", Trans::UTOS(UINT32_MAX));
    struct Case {
        double value;
        const char* text;
    };
    // The default form keeps six significant digits, so 2/3 is cut to 0.666667 and does not read
    // back as the same value. From 1000000 upwards, and below 0.0001, it changes to the exponent
    // form.
    const Case cases[] = {
        {0.1, "0.1"},          {100.0, "100"}, {1000000.0, "1e+06"},
        {2.0 / 3, "0.666667"}, {-2.5, "-2.5"}, {1e-7, "1e-07"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, Trans::FTOS(c.value));
}

TEST(TransTest, SplitsKeepingEmptyPiecesButNoTrailingOne) {
    struct Case {
        const char* text;
        char sep;
        std::vector<std::string> pieces;
    };
    // A separator ends a piece, and nothing after the last one means no further piece: "a," gives
    // one piece, "," gives one empty piece, and the empty text gives none.
    const Case cases[] = {
        {"a,,b", ',', {"a", "", "b"}},
        {"a,", ',', {"a"}},
        {",a", ',', {"", "a"}},
        {"", ',', {}},
        {",", ',', {""}},
        {"1001,1002,1003", ',', {"1001", "1002", "1003"}},
        {"8:30:15", ':', {"8", "30", "15"}},
        {"no separator", ',', {"no separator"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Filled beforehand to show that old entries are replaced, not added to, even when the
        // text yields no pieces.
        std::vector<std::string> out = {"old", "entries"};
        Trans::SPLITSTR(c.text, out, c.sep);
        EXPECT_EQ(c.pieces, out);
        std::vector<std::string> free_out = {"old"};
        SPLITSTR(c.text, free_out, c.sep);
        EXPECT_EQ(c.pieces, free_out);
    }
}

TEST(TransTest, DeletesEveryOccurrenceOfAKey) {
    struct Case {
        const char* text;
        const char* key;
        const char* left;
    };
    // After an erase the search goes on from the same position: "abcabc" loses its first key at 0,
    // and the second one, now also at 0, is found next.
    const Case cases[] = {
        {"abcabc", "abc", ""},
        // Erasing joins "a" and "b" before the search position: that stays.
        {"aabb", "ab", "ab"},
        {"xxabyyab", "ab", "xxyy"},
        {"hello", "z", "hello"},
        {"", "a", ""},
        // An empty key would loop for ever: nothing changes.
        {"abc", "", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " - " << c.key);
        std::string text = c.text;
        Trans::DELKEY(text, c.key);
        EXPECT_EQ(c.left, text);
    }
}

}  // namespace
