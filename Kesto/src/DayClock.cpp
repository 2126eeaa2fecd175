/*
 * Adds one process-wide offset to the system clock at each reading. Moving the clock changes that
 * offset and raises a flag that stays set. The wait functions read the flag to choose between the
 * full span and a slice.
 */
#include "DayClock.h"

#include <atomic>

namespace {

std::atomic<DayClock::rep> g_offset{0};
std::atomic<bool> g_moved{false};

// Slice of a wait while the clock is moved by a test.
const DayClock::duration kMovedSlice = std::chrono::milliseconds(5);

}  // namespace

DayClock::time_point DayClock::now() noexcept {
    return time_point(std::chrono::system_clock::now().time_since_epoch() + duration(g_offset.load()));
}

std::time_t DayClock::to_time_t(const time_point& t) {
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::time_point(t.time_since_epoch()));
}

void DayClock::Set(std::time_t t) {
    const duration target = std::chrono::system_clock::from_time_t(t).time_since_epoch();
    // Measured from the system clock, not from now(), so an earlier offset is replaced rather than
    // added to.
    g_offset.store((target - std::chrono::system_clock::now().time_since_epoch()).count());
    g_moved.store(true);
}

void DayClock::Advance(duration d) {
    g_offset.fetch_add(d.count());
    g_moved.store(true);
}

bool DayClock::Moved() { return g_moved.load(); }

DayClock::duration DayClockWaitTraits::to_wait_duration(const DayClock::duration& d) {
    // Once moved, a two-hour wait becomes 5 ms, after which the timer checks its expiry against
    // now() again; 3 ms or a negative span passes unchanged.
    if (DayClock::Moved() && d > kMovedSlice) return kMovedSlice;
    return d;
}

DayClock::duration DayClockWaitTraits::to_wait_duration(const DayClock::time_point& t) {
    return to_wait_duration(t - DayClock::now());
}

int32_t SecondsToNextLocalMidnight(std::time_t now) {
    struct tm local;
    localtime_r(&now, &local);
    // May overrun the month: mktime turns January 32 into February 1.
    local.tm_mday += 1;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;  // the next day may lie on the other side of a clock change
    return static_cast<int32_t>(mktime(&local) - now);
}
