/*
 * Lets up to burst_ calls through per window and counts the rest for the next allowed call: with a
 * burst of 2, five calls give two passes, and the next window's first reports 3.
 */
#include "brenlox2/log_throttle.h"

namespace brenlox2 {

LogThrottle::LogThrottle(int burst, Clock::duration interval) : burst_(burst), interval_(interval) {}

bool LogThrottle::Allow(int64_t* suppressed) { return Allow(Clock::now(), suppressed); }

bool LogThrottle::Allow(Clock::time_point now, int64_t* suppressed) {
    if (!started_ || now - window_start_ >= interval_) {
        started_ = true;
        window_start_ = now;
        written_ = 0;
    }
    if (written_ >= burst_) {
        ++suppressed_;
        return false;
    }
    ++written_;
    *suppressed = suppressed_;
    suppressed_ = 0;
    return true;
}

}  // namespace brenlox2
