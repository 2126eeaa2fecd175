// Scope tracers: when they report, and the exact report lines.
#include "brenlox2/time_tracer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"

using brenlox2::SimpleDumpHelper;
using brenlox2::TimeTracer;
using brenlox2::TimeTracerV2;
using std::chrono::microseconds;

namespace {

// Checks when the scope tracers log and what the line says. TimeTracer measures its own lifetime
// and, as its block ends, hands the span to a reporter it owns, such as SimpleDumpHelper, which
// logs at info level; TimeTracerV2 measures and logs by itself, at error level. Exact lines are
// tested by passing chosen spans straight to dump or Report, because a real lifetime varies from
// run to run. Tests with real blocks match the digits by pattern, and they read the capture after
// the inner block has closed, since the line does not exist before that.
std::vector<std::string> None() { return {}; }
std::vector<std::string> One(const std::string& s) { return {s}; }

}  // namespace

TEST(SimpleDumpHelper, ReportsSpansAboveTheLimitAsSeconds) {
    struct Case {
        int32_t limit;
        int64_t span;
        std::vector<std::string> info;
    };
    // Limits and spans are in microseconds and the limit itself is excluded: with 1000, a span of
    // 1000 is silent and 1001 prints 0.001001. A negative limit lets a negative span through when
    // it is still greater, as -5 is above -10 while -1234567 is not.
    const Case cases[] = {
        {0, 7, One("TIME_TRACE name=tag, Span=0.000007")},
        {0, 1500, One("TIME_TRACE name=tag, Span=0.001500")},
        {0, 1500000, One("TIME_TRACE name=tag, Span=1.500000")},
        {0, 12500000, One("TIME_TRACE name=tag, Span=12.500000")},
        {0, 125000000, One("TIME_TRACE name=tag, Span=125.000000")},
        {1000, 1000, None()},
        {1000, 1001, One("TIME_TRACE name=tag, Span=0.001001")},
        {0, 0, None()},
        // The wall clock went back while the block ran.
        {0, -5, None()},
        {-10, -5, One("TIME_TRACE name=tag, Span=-0.000005")},
        {-10, -1234567, None()},
        // The limit is widened, so spans past 32 bits still compare right.
        {INT32_MAX, INT32_MAX, None()},
        {INT32_MAX, int64_t{INT32_MAX} + 1, One("TIME_TRACE name=tag, Span=2147.483648")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit) + " span " + std::to_string(c.span));
        // Made anew inside the loop so that a case is compared with its own lines and not those of
        // earlier ones.
        testenv::LogCapture capture;
        SimpleDumpHelper helper("tag", c.limit);
        helper.dump(microseconds(c.span));
        EXPECT_EQ(capture.At(google::GLOG_INFO), c.info);
        EXPECT_TRUE(capture.At(google::GLOG_ERROR).empty());
    }
}

TEST(SimpleDumpHelper, AppendsTheCollectedTextOnlyWhenTheStreamWasAskedFor) {
    struct Case {
        const char* name;
        bool ask_stream;
        std::string text;
        std::string line;
    };
    // Asking for the stream decides the separator, not the text in it: an untouched stream still
    // leaves ", " at the end of the line.
    const Case cases[] = {
        {"never asked", false, "", "TIME_TRACE name=q, Span=0.000042"},
        {"asked, left empty", true, "", "TIME_TRACE name=q, Span=0.000042, "},
        {"asked, filled", true, "sql=SELECT 1 rows=3",
         "TIME_TRACE name=q, Span=0.000042, sql=SELECT 1 rows=3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::LogCapture capture;
        SimpleDumpHelper helper("q", 0);
        if (c.ask_stream) {
            // The reference is kept across a second call to stream(), so both calls must give the
            // same object or text written through the first would be lost.
            std::stringstream& first = helper.stream();
            first << c.text;
            EXPECT_EQ(&first, &helper.stream()) << "one stream for the helper's life";
        }
        helper.dump(microseconds(42));
        EXPECT_EQ(capture.At(google::GLOG_INFO), One(c.line));
    }
}

namespace {

// Records what the tracer hands to its reporter.
struct Recorder : brenlox2::DumpHelper {
    // Results go to variables of the test, because the tracer deletes the recorder before the test
    // can look at it.
    Recorder(std::vector<int64_t>* spans, bool* deleted) : spans_(spans), deleted_(deleted) {}
    ~Recorder() override { *deleted_ = true; }
    void dump(microseconds span) override {
        // The span has to arrive while the recorder is still alive, so the flag set by the
        // destructor must be false here.
        EXPECT_FALSE(*deleted_);
        spans_->push_back(span.count());
    }
    std::vector<int64_t>* spans_;
    bool* deleted_;
};

}  // namespace

TEST(TimeTracer, HandsItsLifetimeToTheReporterOnceAndDeletesIt) {
    std::vector<int64_t> spans;
    bool deleted = false;
    {
        // The tracer takes ownership of the recorder, so the test must not delete it.
        TimeTracer tracer(new Recorder(&spans, &deleted));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        EXPECT_TRUE(spans.empty()) << "nothing is reported before the block ends";
    }
    ASSERT_EQ(spans.size(), 1u);
    // The recorded count is in microseconds, so a sleep of 3 ms must give at least 3000. The upper
    // bound is loose to allow for a busy machine.
    EXPECT_GE(spans[0], 3 * TimeTracer::MILLISECOND);
    EXPECT_LT(spans[0], 10 * TimeTracer::SECOND);
    EXPECT_TRUE(deleted);
}

TEST(TimeTracer, WithASimpleReporterLogsOneLineWhenTheBlockIsSlow) {
    testenv::LogCapture capture;
    {
        // A block can end in under a microsecond, and its span of 0 would not exceed a limit of 0.
        // The raw pointer stays usable up to the end of the block, where the tracer deletes the
        // helper.
        auto* helper = new SimpleDumpHelper("slow-block", -1);  // any span >= 0 is reported
        TimeTracer tracer(helper);
        // Text added after the tracer has started still reaches the line, which is put together
        // when the block ends.
        helper->stream() << "rows=7";
    }
    { TimeTracer quiet(new SimpleDumpHelper("fast-block", static_cast<int32_t>(60 * TimeTracer::SECOND))); }
    std::vector<std::string> lines = capture.At(google::GLOG_INFO);
    // One line for two tracers: the second has a limit of 60 seconds and stays silent.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex(R"(TIME_TRACE name=slow-block, Span=\d+\.\d{6}, rows=7)")))
        << lines[0];
}

TEST(TimeTracer, WithoutAReporterSaysSoInsteadOfCrashing) {
    testenv::LogCapture capture;
    { TimeTracer tracer(nullptr); }
    EXPECT_EQ(capture.At(google::GLOG_ERROR), One("TimeTracer without a reporter: its span is not reported"));
}

TEST(TimeTracerV2, ReportsSpansAboveTheThresholdAtError) {
    struct Case {
        int64_t span;
        float max_time;
        std::string label;
        std::vector<std::string> error;
    };
    // The threshold is in seconds while the span is in microseconds, and equality does not report:
    // 500000 against 0.5 is silent, 500001 is logged. A float holds 0.5 exactly, so the edge is
    // not blurred by rounding.
    const Case cases[] = {
        {2500000, 1.0f, "[OnMessage cmd=1146]", One("(TIME_TRACER_V2 cost:2.500000S)[OnMessage cmd=1146]")},
        {12300, 0.0f, "ping", One("(TIME_TRACER_V2 cost:0.012300S)ping")},
        {1, 0.0f, "", One("(TIME_TRACER_V2 cost:0.000001S)")},
        {0, 0.0f, "zero", None()},
        {500000, 0.5f, "edge", None()},
        {500001, 0.5f, "edge", One("(TIME_TRACER_V2 cost:0.500001S)edge")},
        {125000000, 100.0f, "long", One("(TIME_TRACER_V2 cost:125.000000S)long")},
        // The wall clock went back while the block ran.
        {-3, 0.0f, "back", None()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("span " + std::to_string(c.span) + " max " + std::to_string(c.max_time));
        testenv::LogCapture capture;
        TimeTracerV2::Report(microseconds(c.span), c.max_time, c.label);
        EXPECT_EQ(capture.At(google::GLOG_ERROR), c.error);
        EXPECT_TRUE(capture.At(google::GLOG_INFO).empty());
    }
}

TEST(TimeTracerV2, ReportsItsOwnLifetimeWhenOverTheThreshold) {
    testenv::LogCapture capture;
    {
        TimeTracerV2 slow("|slow", 0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    { TimeTracerV2 fast("|fast", 60.0f); }
    std::vector<std::string> lines = capture.At(google::GLOG_ERROR);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\(TIME_TRACER_V2 cost:\d+\.\d{6}S\)\|slow)")))
        << lines[0];
    // A cost of zero would also match the pattern, so this shows that the measured sleep reached
    // the line.
    EXPECT_NE(lines[0], "(TIME_TRACER_V2 cost:0.000000S)|slow");
}

TEST(TimeTracerV2, BuildsALazyLabelOnlyForAReportAndWithTheEagerText) {
    struct Case {
        int64_t span;
        float max_time;
        int built;
    };
    // The last field serves twice, as the number of times the label is built and as the number of
    // lines logged, so a span of 1 against 60 seconds expects 0 of both.
    const Case cases[] = {
        {2500000, 1.0f, 1}, {12300, 0.0f, 1}, {0, 0.0f, 0},  {500000, 0.5f, 0},
        {500001, 0.5f, 1},  {-3, 0.0f, 0},    {1, 60.0f, 0},
    };
    const std::string label = "[file.cpp:109]OnMessage|cmd:1144";
    for (const Case& c : cases) {
        SCOPED_TRACE("span " + std::to_string(c.span) + " max " + std::to_string(c.max_time));
        std::vector<std::string> eager;
        {
            // The inner block ends this capture before the lazy run starts its own, which keeps
            // the lines of the two runs apart.
            testenv::LogCapture capture;
            TimeTracerV2::Report(microseconds(c.span), c.max_time, label);
            eager = capture.At(google::GLOG_ERROR);
        }
        testenv::LogCapture lazy;
        int built = 0;
        // Capturing locals by reference works here because Report runs the callable, if at all,
        // before it returns.
        TimeTracerV2::Report(microseconds(c.span), c.max_time, TimeTracerV2::Label([&built, &label]() {
                                 ++built;
                                 return std::string(label);
                             }));
        EXPECT_EQ(built, c.built);
        EXPECT_EQ(lazy.At(google::GLOG_ERROR), eager);
        EXPECT_EQ(eager.size(), static_cast<std::size_t>(c.built));
    }
}

TEST(TimeTracerV2, BuildsTheLazyLabelOfItsOwnLifetimeOnlyWhenSlow) {
    testenv::LogCapture capture;
    int built = 0;
    const int cmd = 1144;
    {
        // The label is built when the tracer's block ends, so whatever the callable captures by
        // reference must outlive the tracer; the counter is declared outside the block for that
        // reason.
        TimeTracerV2 slow(
            [&built]() {
                ++built;
                // A const int initialised with a constant can be read in a lambda without being
                // captured, which is why the capture list names just the counter.
                return "|slow cmd:" + std::to_string(cmd);
            },
            0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(built, 1);
    {
        TimeTracerV2 fast(
            [&built]() {
                ++built;
                return std::string("|fast");
            },
            60.0f);
    }
    // Still 1: the fast block stayed under 60 seconds, so its callable was not run.
    EXPECT_EQ(built, 1);
    std::vector<std::string> lines = capture.At(google::GLOG_ERROR);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex(R"(\(TIME_TRACER_V2 cost:\d+\.\d{6}S\)\|slow cmd:1144)")))
        << lines[0];
}
