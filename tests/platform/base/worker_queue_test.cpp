/*
 * Tests WorkerQueue, which runs posted tasks one at a time on a thread of its own, in the order
 * they were posted. waitUntilIdle blocks until everything posted has run, and destroying the queue
 * finishes the tasks still waiting.
 */
#include "platform/base/worker_queue.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(WorkerQueue, RunsTasksOneAtATimeInOrderOnItsOwnThread) {
    base::WorkerQueue queue("upload");
    std::vector<int> order;  // touched only by the worker, read after waitUntilIdle
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::atomic<bool> onWorker{true};
    for (int i = 0; i < 50; ++i) {
        queue.post([&, i] {
            // fetch_add returns the previous count, so a nonzero value means another task was
            // running at the same time.
            if (running.fetch_add(1) != 0)
                ++overlaps;
            if (!queue.isCurrent())
                onWorker = false;
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    queue.waitUntilIdle();
    // Asked from the test's thread, isCurrent must be false.
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_TRUE(onWorker.load());
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(WorkerQueue, ATaskPostedFromTheWorkerRunsAfterIt) {
    base::WorkerQueue queue;
    std::vector<std::string> order;
    std::mutex m;
    queue.post([&] {
        // Posted while a task runs, it runs only after that task returns.
        queue.post([&] {
            std::lock_guard l(m);
            order.push_back("retry");
        });
        std::lock_guard l(m);
        order.push_back("run");
    });
    queue.waitUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"run", "retry"}));
}

TEST(WorkerQueue, DestructionFinishesQueuedTasks) {
    std::atomic<int> done{0};
    {
        base::WorkerQueue queue;
        for (int i = 0; i < 10; ++i)
            queue.post([&] { ++done; });
    }
    // The destructor ran all ten tasks before returning.
    EXPECT_EQ(done.load(), 10);
}

}  // namespace
