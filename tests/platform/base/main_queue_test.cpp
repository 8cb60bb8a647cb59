#include "platform/base/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/base/run_loop.h"

namespace {

class MainQueueTest : public ::testing::Test {
  protected:
    void SetUp() override { base::RunLoop::main().discardAll(); }
    void TearDown() override { base::RunLoop::main().discardAll(); }
    // Runs the main loop until `done` is set (bounded, so a fault fails instead of hanging).
    void runUntil(const std::atomic<bool>& done) {
        for (int i = 0; i < 5000 && !done; ++i) {
            base::RunLoop::main().waitForWork(0.01);
            base::RunLoop::main().runPending();
        }
    }
};

TEST_F(MainQueueTest, PostAndWaitRunsOnTheMainThreadAndReturnsAfterIt) {
    ASSERT_TRUE(base::MainQueue::isMainThread());
    std::atomic<bool> workerDone{false};
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> seenAfterReturn{false};
    std::thread worker([&] {
        EXPECT_FALSE(base::MainQueue::isMainThread());
        base::MainQueue::postAndWait([&] { ranOnMain = base::MainQueue::isMainThread(); });
        seenAfterReturn = ranOnMain.load();
        workerDone = true;
    });
    runUntil(workerDone);
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(seenAfterReturn);
}

TEST_F(MainQueueTest, PostAndWaitOnTheMainThreadRunsAtOnce) {
    bool ran = false;
    base::MainQueue::postAndWait([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(MainQueueTest, PostsFromOneThreadKeepTheirOrder) {
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            base::MainQueue::post([&order, i] { order.push_back(i); });
        }
    });
    worker.join();
    base::RunLoop::main().runPending();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

TEST_F(MainQueueTest, AWaiterIsReleasedWhenTheLoopDropsItsTask) {
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        base::MainQueue::postAndWait([] {});
        returned = true;
    });
    while (!base::RunLoop::main().hasPendingTasks()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    base::RunLoop::main().discardAll();
    worker.join();
    EXPECT_TRUE(returned);
}

}  // namespace
