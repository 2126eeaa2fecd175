#pragma once
// Bounds the log lines that one kind of bad input can cause. A peer that sends
// a flood of bad frames must not fill the disk nor slow everyone else down
// while the log drains: the first lines of a kind are written whole, later
// ones only counted, and the count is reported with the next line written.
#include <chrono>
#include <cstdint>

namespace brenlox2 {

class LogThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // Up to burst whole lines per interval.
    explicit LogThrottle(int burst = 10, Clock::duration interval = std::chrono::seconds(10));

    // True when this occurrence may be logged whole. *suppressed then holds
    // how many occurrences were only counted since the last whole line (0
    // when none), to be written with it.
    bool Allow(int64_t* suppressed);
    // Allow at a given time (for tests).
    bool Allow(Clock::time_point now, int64_t* suppressed);

private:
    const int burst_;
    const Clock::duration interval_;
    Clock::time_point window_start_;
    int written_ = 0;
    int64_t suppressed_ = 0;
    bool started_ = false;
};

}  // namespace brenlox2
