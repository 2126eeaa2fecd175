// String helpers: parsing, splitting, byte conversions and hex dumps.
#include "brenlox2/string_wrapper.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace brenlox2;

// Runs the text helpers over tables of inputs and exact results, with the odd inputs next to the
// plain ones. The parsers and dumps return their result, while SplitString and the byte
// conversions fill an object the caller passes in. Those two differ in what happens to old
// contents: SplitString appends to them and the conversions replace them.
TEST(AtoiS, ParsesLikeStrtolWithADefaultForEmptyText) {
    struct Case {
        std::string text;
        int def;
        int want;
    };
    // The default stands in for empty text alone, so "abc", which has no digits, gives 0 and not
    // 7. Parsing is in base ten and stops at the first character that does not fit, so "0x1F"
    // yields the 0 before the x. The largest inputs rely on a 64-bit long: a 32-bit one would
    // saturate 4294967297 instead of narrowing it to 1.
    const Case cases[] = {
        {"", 7, 7},
        {"abc", 7, 0},
        {" 42", 7, 42},
        {"\t\n-17", 7, -17},
        {"+5", 7, 5},
        {"12abc", 7, 12},
        {"3.9", 7, 3},
        {"0x1F", 7, 0},
        {"4294967297", 7, 1},        // 2^32 + 1 keeps its low 32 bits
        {"2147483648", 7, INT_MIN},  // 2^31 wraps
        {"-2147483648", 7, INT_MIN},
        {"99999999999999999999", 7, -1},  // strtol saturates at LONG_MAX, whose low bits are all ones
    };
    for (const Case& c : cases) {
        EXPECT_EQ(atoi_s(c.text, c.def), c.want) << "[" << c.text << "]";
    }
}

TEST(AtoiS, ClampsTheNarrowedValueLowerBoundFirst) {
    struct Case {
        std::string text;
        int lower, upper;
        int want;
    };
    // With crossed bounds the first test that applies decides: 3 is below 10 and becomes 10, and
    // that result is not then cut to the upper bound 5.
    const Case cases[] =
        {
            {"", 5, 10, 5},  // empty counts as 0
            {"", -5, 10, 0},   {"99", 0, 50, 50},       {"-3", 0, 50, 0},
            {"25", 0, 50, 25}, {"50", 0, 50, 50},       {"0", 0, 50, 0},
            {"x", 1, 9, 1},    {"4294967297", 0, 5, 1},  // compared after narrowing, so not clamped to 5
            {"20", 10, 5, 5},                            // crossed bounds: not below 10, above 5
            {"3", 10, 5, 10},
        };
    for (const Case& c : cases) {
        EXPECT_EQ(atoi_s(c.text, c.lower, c.upper), c.want)
            << "[" << c.text << "] in " << c.lower << ".." << c.upper;
    }
}

TEST(RemoveSpace, DropsPosixWhiteSpaceAnywhereAndKeepsHighBytes) {
    struct Case {
        std::string text, want;
    };
    // Strings holding a zero byte are built with an explicit length, because a plain literal would
    // end at the zero and the case would test just "a".
    const Case cases[] = {
        {" a b\tc\n", "abc"},
        {"\v\f\r x \r\n", "x"},
        {"  \t ", ""},
        {"", ""},
        {"no-space", "no-space"},
        {"\xe4\xb8\xad \xa0\x85", "\xe4\xb8\xad\xa0\x85"},  // 0xA0 and 0x85 are not blanks here
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(remove_space(c.text), c.want) << "[" << c.text << "]";
    }
}

TEST(SplitString, CutsAtEveryDelimiterDropsEmptyPiecesAndAppends) {
    struct Case {
        std::string text;
        const char* delims;
        std::vector<std::string> before, want;
    };
    // The delimiter text is a set of single characters, so ",;" cuts at either one, and an empty
    // set leaves the text whole. Blanks go from inside a piece as well as from its ends, which
    // turns "a b.c" into "ab.c".
    const Case cases[] = {
        {"a,,b,", ",", {}, {"a", "b"}},
        {",a", ",", {}, {"a"}},
        {" a , b ", ",", {}, {"a", "b"}},
        {"x, ,y", ",", {}, {"x", "", "y"}},  // a blank piece is not empty until its blanks go
        {"a;b,c", ",;", {}, {"a", "b", "c"}},
        {"a b.c", ",", {}, {"ab.c"}},  // blanks and dots are no separators
        {"", ",", {}, {}},
        {",,,", ",", {}, {}},
        {"p,q", ",", {"keep"}, {"keep", "p", "q"}},
        {"abc", "", {}, {"abc"}},
        {"1001|1002", "|", {}, {"1001", "1002"}},
    };
    for (const Case& c : cases) {
        // A fresh copy of the earlier contents, since the call adds to the vector it is given.
        std::vector<std::string> out = c.before;
        SplitString(c.text, c.delims, out);
        EXPECT_EQ(out, c.want) << "[" << c.text << "] at [" << c.delims << "]";
    }
}

TEST(ByteConversions, ReplaceTheWholeOutput) {
    std::string s = "old contents";
    std::vector<char> bytes = {'a', '\0', 'b'};
    // The returned reference must be the caller's own string, hence the comparison of addresses.
    EXPECT_EQ(&toString(bytes, s), &s);
    EXPECT_EQ(s, std::string("a\0b", 3));
    toString({}, s);
    EXPECT_EQ(s, "");

    struct Case {
        std::vector<char> before;
        std::string data;
    };
    // The old contents are longer in some cases and shorter in others: five bytes before "ab" must
    // leave two, with no tail of the old ones.
    const Case cases[] = {
        {{'x', 'y', 'z'}, ""},
        {{}, std::string("\0\x01\xff", 3)},
        {{'1', '2', '3', '4', '5'}, "ab"},
        {{'1'}, "abcd"},
    };
    for (const Case& c : cases) {
        std::vector<char> out = c.before;
        EXPECT_EQ(toVector(c.data.data(), c.data.size(), out), &out);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.data);
    }
}

TEST(HexDump, TwoUpperCaseDigitsAndABlankPerByte) {
    struct Case {
        std::string bytes;
        size_t limit;
        std::string hex, limited;
    };
    // The limit counts input bytes, not digits, so 2 on "abcdef" gives "61 62 ", and a limit
    // beyond the end dumps what there is. Bytes above 0x7F check that a signed char is not widened
    // into extra F digits.
    const Case cases[] = {
        {"abc", 3, "61 62 63 ", "61 62 63 "},
        {std::string("\x00\xab", 2), 1, "00 AB ", "00 "},
        {"", 4, "", ""},
        {"\x0f\x10\xff", 10, "0F 10 FF ", "0F 10 FF "},
        {"abcdef", 2, "61 62 63 64 65 66 ", "61 62 "},
        {"ab", 10, "61 62 ", "61 62 "},
        {"ab", 0, "61 62 ", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bin2Hex(c.bytes), c.hex);
        EXPECT_EQ(FormatOutput(c.bytes, c.limit), c.limited) << "limit " << c.limit;
    }
}
