// Bounded logging of repeated bad input: a burst of whole lines per interval,
// then only a count, reported with the next whole line.
#include "brenlox2/log_throttle.h"

#include <gtest/gtest.h>

namespace {

using brenlox2::LogThrottle;
using std::chrono::seconds;

TEST(LogThrottle, ABurstPerIntervalThenACountWithTheNextLine) {
    LogThrottle throttle(3, seconds(10));
    const LogThrottle::Clock::time_point t0{};
    struct Step {
        int at_s;
        bool allowed;
        int64_t suppressed;  // reported with an allowed line
    } steps[] = {
        {0, true, 0},  {1, true, 0},  {2, true, 0},    // the burst
        {3, false, 0}, {4, false, 0}, {9, false, 0},   // counted
        {10, true, 3},                                 // a new interval reports them
        {10, true, 0}, {11, true, 0}, {12, false, 0},  //
        {40, true, 1},                                 // however long the quiet
    };
    for (const Step& s : steps) {
        int64_t suppressed = -1;
        EXPECT_EQ(s.allowed, throttle.Allow(t0 + seconds(s.at_s), &suppressed)) << "at " << s.at_s;
        if (s.allowed) EXPECT_EQ(s.suppressed, suppressed) << "at " << s.at_s;
    }
}

}  // namespace
