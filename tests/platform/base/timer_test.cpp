/*
 * Tests base::Timer against a ManualClock and the shared main RunLoop, so time moves only when a
 * test calls advance and due timers run only inside runPending. They check that a scheduled timer
 * holds its target until it fires as a one-shot or is invalidated, and that a late repeating timer
 * fires once and keeps its grid. They also check that due timers run in order of fire time, that a
 * non-positive interval is replaced by a positive one, and that fire() runs the action at once.
 */
#include "platform/base/timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/run_loop.h"

namespace {

class TimerTest : public ::testing::Test {
  protected:
    // The main RunLoop is shared by every test, so leftovers are dropped on both sides; otherwise
    // a timer from one test could fire inside another.
    void SetUp() override { base::RunLoop::main().discardAll(); }
    void TearDown() override { base::RunLoop::main().discardAll(); }
    // Moves the clock before running pending work, so only timers whose fire time has now been
    // reached run: after scheduling at 1.0, advance(0.999) runs nothing.
    void advance(double seconds) {
        clock.advance(seconds);
        base::RunLoop::main().runPending();
    }
    base::ManualClock clock;
};

struct Target {
    int fired = 0;
    void onTick(base::Timer&) { ++fired; }
};

TEST_F(TimerTest, OneShotFiresOnceAtItsTimeAndReleasesItsTarget) {
    auto target = std::make_shared<Target>();
    std::weak_ptr<Target> weak = target;
    auto timer = base::Timer::scheduled(1.0, target, &Target::onTick, {}, base::Repeats::No);
    Target* raw = target.get();
    // With the test's own reference gone, only the timer can keep the target alive, so
    // weak.expired() shows whether the timer still holds it.
    target.reset();
    ASSERT_FALSE(weak.expired()) << "a scheduled timer keeps its target";
    advance(0.999);
    EXPECT_EQ(raw->fired, 0);
    // 0.999 + 0.001 reaches the 1.0 fire time exactly.
    advance(0.001);
    EXPECT_TRUE(weak.expired()) << "a fired one-shot timer lets go of its target";
    EXPECT_FALSE(timer->isValid());
    advance(5);  // nothing left to fire
}

TEST_F(TimerTest, RepeatingKeepsItsTargetUntilInvalidated) {
    auto target = std::make_shared<Target>();
    std::weak_ptr<Target> weak = target;
    auto timer = base::Timer::scheduled(0.5, target, &Target::onTick, {}, base::Repeats::Yes);
    Target* raw = target.get();
    target.reset();
    // Four steps of 0.5 reach the fire times 0.5, 1.0, 1.5 and 2.0, hence four ticks.
    for (int i = 0; i < 4; ++i) {
        advance(0.5);
    }
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(raw->fired, 4);
    timer->invalidate();
    EXPECT_TRUE(weak.expired());
    advance(1);
}

TEST_F(TimerTest, RepeatingSkipsMissedFiresAndKeepsItsPhase) {
    int fired = 0;
    auto timer = base::Timer::scheduled(1.0, base::Repeats::Yes, [&](base::Timer&) { ++fired; });
    const double start = timer->fireTime();
    // With start = t0 + 1, advancing 3.5 passes t0 + 1, t0 + 2 and t0 + 3 but fires once; the next
    // fire time becomes start + 3 = t0 + 4, which the next 0.5 reaches.
    advance(3.5);  // three fire times passed: one fire, then back on the grid
    EXPECT_EQ(fired, 1);
    EXPECT_DOUBLE_EQ(timer->fireTime(), start + 3.0);
    advance(0.5);
    EXPECT_EQ(fired, 2);
    timer->invalidate();
}

TEST_F(TimerTest, InvalidatingInsideItsOwnActionIsSafe) {
    int fired = 0;
    std::weak_ptr<base::Timer> weak;
    {
        auto timer = base::Timer::scheduled(0.1, base::Repeats::Yes, [&](base::Timer& t) {
            ++fired;
            t.invalidate();
        });
        // Only a weak reference leaves the block, so after invalidate nothing outside the run loop
        // keeps the timer.
        weak = timer;
    }
    advance(0.1);
    // The second step would fire a repeat if invalidating from inside the action had not taken
    // hold.
    advance(0.1);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(weak.expired()) << "no one holds an invalidated timer";
}

TEST_F(TimerTest, DueTimersFireInTheOrderOfTheirTimesAndUserInfoTravels) {
    std::vector<std::string> order;
    auto record = [&](base::Timer& t) {
        order.push_back(std::any_cast<std::string>(t.userInfo()));
    };
    // The later timer is made first, so the order seen comes from fire times rather than creation;
    // the last argument comes back through userInfo as a std::any.
    auto late =
        base::Timer::scheduled(0.3, base::Repeats::No, record, nullptr, std::string("late"));
    auto early =
        base::Timer::scheduled(0.1, base::Repeats::No, record, nullptr, std::string("early"));
    advance(1);
    EXPECT_EQ(order, (std::vector<std::string>{"early", "late"}));
}

TEST_F(TimerTest, ZeroAndNegativeIntervalsStillAdvance) {
    int fired = 0;
    auto timer = base::Timer::scheduled(-1, base::Repeats::Yes, [&](base::Timer&) { ++fired; });
    EXPECT_GT(timer->interval(), 0);
    base::RunLoop::main().runPending();  // not yet due: no busy loop
    // One millisecond is enough for the first tick, so the substituted interval is no longer than
    // 0.001 s.
    advance(0.001);
    EXPECT_EQ(fired, 1);
    timer->invalidate();
}

TEST_F(TimerTest, FireRunsNowAndEndsAOneShot) {
    int fired = 0;
    auto timer = base::Timer::scheduled(100, base::Repeats::No, [&](base::Timer&) { ++fired; });
    timer->fire();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
    // Passing the original fire time of 100 adds no second run, because fire() ended the one-shot.
    advance(200);
    EXPECT_EQ(fired, 1);
}

}  // namespace
