#include "platform/base/run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/timer.h"

namespace {

class RunLoopTest : public ::testing::Test {
  protected:
    void SetUp() override { loop.discardAll(); }
    void TearDown() override { loop.discardAll(); }
    base::RunLoop& loop = base::RunLoop::main();
};

TEST_F(RunLoopTest, TasksRunInOrderAndOnesPostedDuringAPassWaitForTheNext) {
    std::vector<int> order;
    loop.post([&] {
        order.push_back(1);
        loop.post([&] { order.push_back(3); });
    });
    loop.post([&] { order.push_back(2); });
    EXPECT_TRUE(loop.runPending());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(loop.runPending());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(loop.runPending());
}

// A screen that drops the last reference to itself inside its own handler must live until
// the handler returns.
struct SelfReleasing : std::enable_shared_from_this<SelfReleasing> {
    std::shared_ptr<SelfReleasing>* owner = nullptr;
    bool aliveAtEnd = false;
    int marker = 42;
    void onTick(base::Timer& timer) {
        timer.invalidate();
        owner->reset();
        aliveAtEnd = marker == 42;  // ASan reports a use after free here if it died
        *alive = aliveAtEnd;
    }
    bool* alive = nullptr;
};

TEST_F(RunLoopTest, TimerTargetSurvivesReleasingItselfInItsHandler) {
    base::ManualClock clock;
    bool alive = false;
    auto owner = std::make_shared<SelfReleasing>();
    owner->owner = &owner;
    owner->alive = &alive;
    std::weak_ptr<SelfReleasing> weak = owner;
    base::Timer::scheduled(0.1, owner, &SelfReleasing::onTick, {}, base::Repeats::Yes);
    clock.advance(0.1);
    loop.runPending();
    EXPECT_TRUE(alive);
    EXPECT_TRUE(weak.expired());
}

TEST_F(RunLoopTest, ObserversRunAfterEveryPass) {
    std::vector<std::string> order;
    int id = loop.addAfterPassObserver([&] { order.push_back("observer"); });
    loop.post([&] { order.push_back("task"); });
    loop.runPending();
    loop.removeObserver(id);
    loop.runPending();
    EXPECT_EQ(order, (std::vector<std::string>{"task", "observer"}));
}

TEST_F(RunLoopTest, WaitForWorkWakesWhenAnotherThreadPosts) {
    std::atomic<bool> ran{false};
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        loop.post([&] { ran = true; });
    });
    loop.waitForWork(30.0);  // returns early because of the post
    loop.runPending();
    poster.join();
    EXPECT_TRUE(ran);
}

TEST_F(RunLoopTest, RunReturnsAfterQuitFromAnotherThread) {
    int passes = 0;
    int id = loop.addAfterPassObserver([&] { ++passes; });
    std::thread quitter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        loop.quit();
    });
    loop.run();
    quitter.join();
    loop.removeObserver(id);
    EXPECT_GE(passes, 1);
}

TEST_F(RunLoopTest, NextTimerDeadlineIsTheEarliest) {
    base::ManualClock clock;
    EXPECT_EQ(loop.nextTimerDeadline(), std::numeric_limits<double>::infinity());
    auto a = base::Timer::scheduled(2, base::Repeats::No, [](base::Timer&) {});
    auto b = base::Timer::scheduled(1, base::Repeats::No, [](base::Timer&) {});
    EXPECT_DOUBLE_EQ(loop.nextTimerDeadline(), clock.monotonic() + 1);
    b->invalidate();
    EXPECT_DOUBLE_EQ(loop.nextTimerDeadline(), clock.monotonic() + 2);
}

}  // namespace
