/*
 * While a ManualClock is alive, Clock's static readings come from it, and destroying it brings
 * back the clock that was current before. The tests check this swap, nesting, and that manual time
 * never goes back. They also check that the system's monotonic time never decreases.
 */
#include "platform/base/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(ClockTest, ManualClockIsCurrentWhileItLives) {
    const double systemWall = base::Clock::wallNow();
    {
        base::ManualClock clock(1000.0);
        EXPECT_TRUE(base::Clock::isManual());
        EXPECT_EQ(base::Clock::wallNow(), 1000.0);
        const double start = base::Clock::monotonicNow();
        clock.advance(2.5);
        EXPECT_EQ(base::Clock::wallNow(), 1002.5);
        EXPECT_EQ(base::Clock::monotonicNow(), start + 2.5);
    }
    EXPECT_FALSE(base::Clock::isManual());
    // With the manual clock gone, wall time is the system's again, so it is at least the value
    // read before the block.
    EXPECT_GE(base::Clock::wallNow(), systemWall);
}

TEST(ClockTest, ManualClockNeverGoesBackAndSettingWallLeavesMonotonic) {
    base::ManualClock clock;
    const double monotonic = clock.monotonic();
    const double wall = clock.wall();
    // Negative and NaN advances leave both readings unchanged.
    clock.advance(-5);
    clock.advance(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(clock.monotonic(), monotonic);
    EXPECT_EQ(clock.wall(), wall);
    // setWall moves only wall time, here an hour backwards, and monotonic time stays put.
    clock.setWall(wall - 3600);
    EXPECT_EQ(clock.wall(), wall - 3600);
    EXPECT_EQ(clock.monotonic(), monotonic);
}

TEST(ClockTest, NestedManualClocksRestoreTheOuterOne) {
    base::ManualClock outer(10);
    {
        base::ManualClock inner(20);
        EXPECT_EQ(base::Clock::wallNow(), 20);
    }
    // Destroying `inner` brings back outer's 10, not the system clock.
    EXPECT_EQ(base::Clock::wallNow(), 10);
}

TEST(ClockTest, SystemMonotonicDoesNotGoBack) {
    double last = base::Clock::monotonicNow();
    // Each of 1000 back-to-back reads must be no less than the one before.
    for (int i = 0; i < 1000; ++i) {
        double now = base::Clock::monotonicNow();
        ASSERT_GE(now, last);
        last = now;
    }
}

}  // namespace
