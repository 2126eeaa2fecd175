// One-decimal money type: the cut to tenths and its log line, arithmetic,
// comparisons with their tolerance, and the text forms.
#include "decimal_double.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "log_capture.h"

namespace {

// Feeds doubles through decimal_double and checks the tenths that remain, the error lines written
// on the way and the printed text. Construction reports a real loss, while arithmetic and
// ResetAccuracy have to cut silently, so a LogCapture is set up before the operations it watches.
// Values are compared with EXPECT_DOUBLE_EQ because tenths such as 0.3 have no exact binary form.
// That comparison accepts -0.0 as 0.0, so the sign of zero is tested separately.
struct CutCase {
    double input;
    double kept;
    const char* log;  // expected ERROR line, or null for none
};

TEST(DecimalDoubleTest, ConstructorCutsTowardZeroAndLogsRealLosses) {
    // Values within a millionth of a tenth snap to it: 1.9999995 becomes 2.0 rather than 1.9, with
    // no log line. In the 123456.78 row both numbers print with six significant digits as 123457,
    // so diff is the part that shows the loss.
    const CutCase cases[] = {
        {1.25, 1.2, "(ERROR) decimal_double|accuracy loss,diff:0.05 orig_num:1.25 adjust_num:1.2"},
        {-1.25, -1.2, "(ERROR) decimal_double|accuracy loss,diff:0.05 orig_num:-1.25 adjust_num:-1.2"},
        {0.3, 0.3, nullptr},
        {0.1 + 0.2, 0.3, nullptr},
        {2.0000005, 2.0, nullptr},
        {1.9999995, 2.0, nullptr},
        {-1.9999995, -2.0, nullptr},
        {-0.0000005, 0.0, nullptr},
        {0.05, 0.0, "(ERROR) decimal_double|accuracy loss,diff:0.05 orig_num:0.05 adjust_num:0"},
        {-0.05, 0.0, "(ERROR) decimal_double|accuracy loss,diff:0.05 orig_num:-0.05 adjust_num:0"},
        {123456.78, 123456.7,
         "(ERROR) decimal_double|accuracy loss,diff:0.08 orig_num:123457 adjust_num:123457"},
        {-7.0, -7.0, nullptr},
        // Too large for the 64-bit cut: such doubles are whole numbers already.
        {1e300, 1e300, nullptr},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.input);
        // Created anew for each row and before the constructor call, so the line is caught and
        // earlier rows do not count.
        testenv::LogCapture log;
        decimal_double d(c.input);
        EXPECT_DOUBLE_EQ(c.kept, d.GetValue());
        // -0.05 cut toward zero could leave -0.0, which the comparison above would accept.
        EXPECT_FALSE(std::signbit(d.GetValue()) && d.GetValue() == 0.0) << "negative zero kept";
        auto errors = log.At(google::GLOG_ERROR);
        if (c.log == nullptr) {
            // The streamed front() is evaluated only when the check fails, which means the vector
            // has an element.
            EXPECT_TRUE(errors.empty()) << errors.front();
        } else {
            ASSERT_EQ(1u, errors.size());
            EXPECT_EQ(c.log, errors[0]);
        }
    }
}

TEST(DecimalDoubleTest, ResetAccuracyCutsSilently) {
    decimal_double d(1.0);
    testenv::LogCapture log;
    // The operand is constructed while the capture is active, so 0.2 itself must not log either.
    d += decimal_double(0.2);
    d.ResetAccuracy();
    EXPECT_DOUBLE_EQ(1.2, d.GetValue());
    EXPECT_TRUE(log.At(google::GLOG_ERROR).empty());
}

// The result is computed while the table is being initialized, not in the loop, so the log capture
// has to exist before the table.
struct ArithCase {
    const char* name;
    decimal_double result;
    double expected;
};

TEST(DecimalDoubleTest, ArithmeticIsCutToTenthsWithoutLogging) {
    testenv::LogCapture log;
    decimal_double a(0.1), b(0.2), one(1.0), third(0.3), half(1.5), ten(10.0), five(5.5);
    decimal_double acc(1.0);
    acc += decimal_double(0.3);
    decimal_double dec(1.0);
    dec -= decimal_double(0.3);
    decimal_double mul(1.5);
    mul *= decimal_double(1.5);
    // Products and quotients are cut, not rounded: 1.5 * 1.5 = 2.25 gives 2.2, and the negative
    // gives -2.2. In binary 0.3 / 0.1 falls just below 3, so a plain cut would yield 2.9; the
    // expected 3.0 needs the tolerance.
    const ArithCase cases[] = {
        {"0.1+0.2", a + b, 0.3},
        {"1.0/0.3", one / third, 3.3},
        {"0.3-0.1", third - a, 0.2},
        {"5.5-10.0", five - ten, -4.5},
        {"1.5*1.5", half * half, 2.2},
        {"-1.5*1.5", -half * half, -2.2},
        {"1.0/-0.3", one / -third, -3.3},
        {"1.0+=0.3", acc, 1.3},
        {"1.0-=0.3", dec, 0.7},
        {"1.5*=1.5", mul, 2.2},
        {"2.0/0.1 steps", decimal_double(2.0) / decimal_double(0.1), 20.0},
        {"0.3/0.1 steps", third / a, 3.0},
    };
    for (const ArithCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(c.expected, c.result.GetValue());
    }
    EXPECT_TRUE(log.At(google::GLOG_ERROR).empty());
    EXPECT_TRUE(a + b == decimal_double(0.3));
}

TEST(DecimalDoubleTest, NegationIsCutAndNeverNegativeZero) {
    struct Case {
        double value;
        double negated;
        const char* text;
    };
    const Case cases[] = {
        {0.0, 0.0, "0.0"}, {0.1, -0.1, "-0.1"}, {-0.1, 0.1, "0.1"}, {1.2, -1.2, "-1.2"}, {-3.0, 3.0, "3.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        decimal_double n = -decimal_double(c.value);
        EXPECT_DOUBLE_EQ(c.negated, n.GetValue());
        // The text would expose a kept sign on zero as "-0.0".
        EXPECT_EQ(c.text, n.str(1));
        EXPECT_FALSE(std::signbit(n.GetValue()) && n.GetValue() == 0.0);
    }
    // The difference of two equal amounts is a plain zero too.
    EXPECT_EQ("0.0", (decimal_double(0.3) - decimal_double(0.1 + 0.2)).str(1));
    // Negating a plain double zero sets its sign bit, so a computed zero is negated here as well.
    EXPECT_EQ("0.0", (-(decimal_double(0.3) - decimal_double(0.3))).str(1));
}

TEST(DecimalDoubleTest, ComparisonsTolerateOneMillionth) {
    struct Case {
        double a, b;
        bool lt, le, gt, ge, eq, ne;
    };
    // All six operators are checked for each pair so they cannot contradict each other: equal
    // values need le and ge true with lt and gt false. Neighbouring tenths such as 1.1 and 1.2
    // must stay distinct.
    const Case cases[] = {
        {1.2, 1.2, false, true, false, true, true, false},
        {0.1 + 0.2, 0.3, false, true, false, true, true, false},
        {1.1, 1.2, true, true, false, false, false, true},
        {1.2, 1.1, false, false, true, true, false, true},
        {-0.1, 0.0, true, true, false, false, false, true},
        {-5.0, -5.0, false, true, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        decimal_double a(c.a), b(c.b);
        EXPECT_EQ(c.lt, a < b);
        EXPECT_EQ(c.le, a <= b);
        EXPECT_EQ(c.gt, a > b);
        EXPECT_EQ(c.ge, a >= b);
        EXPECT_EQ(c.eq, a == b);
        EXPECT_EQ(c.ne, a != b);
    }
}

TEST(DecimalDoubleTest, TextForms) {
    struct Case {
        double value;
        int bit;
        const char* text;
    };
    // The second column is an upper limit on decimals: 5 still prints "1.2", and -1 behaves like
    // 0. Dropping the decimal cuts, and 1234567.8 must not fall into exponent form.
    const Case cases[] = {
        {1.2, 1, "1.2"}, {1.2, 0, "1"},   {1.2, 5, "1.2"}, {1.2, -1, "1"},      {-1.2, 1, "-1.2"},
        {-1.2, 0, "-1"}, {0.0, 1, "0.0"}, {0.0, 0, "0"},   {100.0, 1, "100.0"}, {1234567.8, 1, "1234567.8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " bit " << c.bit);
        EXPECT_EQ(c.text, decimal_double(c.value).str(c.bit));
    }
    EXPECT_EQ("1.2", decimal_double(1.2).str());
    std::ostringstream os;
    os << decimal_double(1.2) << "|" << fund_type(-0.3);
    EXPECT_EQ("1.2|-0.3", os.str());
}

}  // namespace
