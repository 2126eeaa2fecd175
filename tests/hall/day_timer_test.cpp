// The day timer: the delay to the next local midnight in several time zones,
// and the firings of the engine's timer on a clock the test moves.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "DayClock.h"
#include "HallEngine.h"
#include "log_capture.h"

namespace {

// Sets the process's time zone for the life of the object.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz() {
        if (had_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

std::time_t Local(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return mktime(&t);
}

const char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(DayTimer, SecondsToTheNextLocalMidnight) {
    struct Case {
        const char* tz;
        int y, mo, d, h, mi, s;
        int32_t expected;
    } cases[] = {
        {"UTC0", 2024, 5, 10, 23, 59, 30, 30},
        {"UTC0", 2024, 5, 10, 0, 0, 0, 86400},  // at midnight: the whole next day
        {"UTC0", 2024, 5, 10, 12, 0, 0, 43200},
        {"<+08>-8", 2024, 12, 31, 23, 59, 59, 1},         // across the new year
        {kCentralEurope, 2024, 3, 31, 0, 30, 0, 81000},   // a day of 23 hours
        {kCentralEurope, 2024, 10, 27, 0, 30, 0, 88200},  // a day of 25 hours
        {kCentralEurope, 2024, 10, 26, 23, 0, 0, 3600},
    };
    for (const Case& c : cases) {
        ScopedTz tz(c.tz);
        const std::time_t now = Local(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(c.expected, SecondsToNextLocalMidnight(now))
            << c.tz << " " << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
    }
}

// Runs the service until a log line holding text appears, at most limit.
bool RunUntilLogged(boost::asio::io_context& io, const testenv::LogCapture& log, const std::string& text,
                    std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        io.restart();
        io.run_for(std::chrono::milliseconds(10));
        if (log.Contains(text)) return true;
    }
    return false;
}

TEST(DayTimer, FiresAtMidnightAndThenEvery86400Seconds) {
    ScopedTz tz("UTC0");
    boost::asio::io_context io;
    HallEngine engine(io);
    testenv::LogCapture log;

    // Started two seconds before midnight: the first firing is at midnight.
    DayClock::Set(Local(2024, 5, 10, 23, 59, 58));
    engine.StartDayTimer();
    EXPECT_FALSE(RunUntilLogged(io, log, "OnDayReset", std::chrono::milliseconds(300)));
    DayClock::Advance(std::chrono::milliseconds(1990));
    ASSERT_TRUE(RunUntilLogged(io, log, "(INFO) OnDayReset|day reset at 2024-05-11 00:00:00",
                               std::chrono::milliseconds(2000)));

    // The next one comes 86400 s after that firing, not a moment earlier.
    DayClock::Advance(std::chrono::seconds(86400) - std::chrono::milliseconds(500));
    EXPECT_FALSE(RunUntilLogged(io, log, "2024-05-12", std::chrono::milliseconds(300)));
    DayClock::Advance(std::chrono::milliseconds(600));
    EXPECT_TRUE(RunUntilLogged(io, log, "(INFO) OnDayReset|day reset at 2024-05-12 00:00:0",
                               std::chrono::milliseconds(2000)));
}

TEST(DayTimer, CancelledWaitIsNotArmedAgain) {
    ScopedTz tz("UTC0");
    boost::asio::io_context io;
    testenv::LogCapture log;
    {
        HallEngine engine(io);
        DayClock::Set(Local(2024, 5, 10, 23, 59, 59));
        engine.StartDayTimer();
        // Destroying the engine cancels the wait; its handler sees the error.
    }
    DayClock::Advance(std::chrono::seconds(2));
    EXPECT_FALSE(RunUntilLogged(io, log, "OnDayReset", std::chrono::milliseconds(300)));
}

}  // namespace
