#pragma once
// Fixture rows dated "today" and "yesterday" by the test and read by the
// hall moments later must not straddle a midnight: tests that depend on it
// skip the few minutes around one.
#include <gtest/gtest.h>

#include <ctime>

namespace halltest {

// Whether local midnight is less than before seconds ahead or less than
// after seconds behind.
inline bool NearMidnight(int before = 240, int after = 60) {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    const int since = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return since < after || since > 86400 - before;
}

}  // namespace halltest

// Skips the test near midnight.
#define SKIP_NEAR_MIDNIGHT()                                                                \
    do {                                                                                    \
        if (halltest::NearMidnight()) GTEST_SKIP() << "too close to midnight for day rows"; \
    } while (0)
