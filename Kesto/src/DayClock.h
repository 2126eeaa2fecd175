#pragma once
// The clock of the hall's day timer. It is the system clock; tests move it
// forward to run through a day without waiting for it, and a timer on this
// clock notices such a jump within a few milliseconds.
#include <boost/asio/basic_waitable_timer.hpp>
#include <chrono>
#include <cstdint>
#include <ctime>

class DayClock {
public:
    typedef std::chrono::system_clock::duration duration;
    typedef duration::rep rep;
    typedef duration::period period;
    typedef std::chrono::time_point<DayClock, duration> time_point;
    static constexpr bool is_steady = false;

    static time_point now() noexcept;
    static std::time_t to_time_t(const time_point& t);

    // For tests: from now on the clock reads t and runs on from there.
    static void Set(std::time_t t);
    // For tests: moves the clock by d.
    static void Advance(duration d);
    // True once a test has moved the clock.
    static bool Moved();
};

// Waits on the day clock. While a test moves the clock, a wait is cut into
// short slices, so that a jump past the expiry is seen at once; otherwise the
// timer waits the whole span like any system-clock timer.
struct DayClockWaitTraits {
    static DayClock::duration to_wait_duration(const DayClock::duration& d);
    static DayClock::duration to_wait_duration(const DayClock::time_point& t);
};

typedef boost::asio::basic_waitable_timer<DayClock, DayClockWaitTraits> DayTimer;

// Seconds from now to the next local midnight: 86400 at midnight itself, and
// 82800 or 90000 on a day that a daylight-saving change shortens or lengthens.
int32_t SecondsToNextLocalMidnight(std::time_t now);
