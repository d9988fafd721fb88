/*
 * Checks two things: that a system_clock reading becomes whole EpochMillis, and that SystemClock
 * reads the wall clock. The conversion test runs a table of named readings. The cases cover the
 * epoch itself, a reading with a sub-millisecond part, and readings before 1970, which must become
 * zero. The second test places SystemClock().now_ms() between two direct system_clock reads.
 */
#include "infrastructure/platform/system_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace tarvel {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::system_clock;

TEST(SystemClock, ReadingsBecomeWholeMillisecondsAndZeroBefore1970) {
    struct Case {
        const char* name;
        system_clock::time_point reading;
        EpochMillis expected;
    };
    const system_clock::time_point epoch{};
    // 1'709'647'620'123'999 µs divided by 1000 is 1'709'647'620'123 with 999 left over, so the
    // expected value shows the remainder is dropped; rounding would give ...124.
    const Case cases[] = {
        {"epoch", epoch, 0},
        {"sub-millisecond part dropped", epoch + microseconds(1'709'647'620'123'999), 1'709'647'620'123},
        {"one millisecond before 1970", epoch - milliseconds(1), 0},
        {"long before 1970", epoch - milliseconds(86'400'000LL * 365 * 50), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_epoch_millis(c.reading), c.expected);
    }
}

TEST(SystemClock, ReadsTheWallClockInMilliseconds) {
    const auto before =
        std::chrono::duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const EpochMillis now = SystemClock().now_ms();
    const auto after =
        std::chrono::duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();

    // Both bounds are inclusive because all three reads may fall in the same millisecond and give
    // equal counts.
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

}  // namespace
}  // namespace tarvel
