// A serial worker queue: one thread of its own that runs posted tasks one at a time, in the
// order they were posted. The thread starts with the first task. Destroying the queue lets the
// tasks already posted finish, then joins the thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace base {

class WorkerQueue {
  public:
    explicit WorkerQueue(std::string name = "worker");
    ~WorkerQueue();
    WorkerQueue(const WorkerQueue&) = delete;
    WorkerQueue& operator=(const WorkerQueue&) = delete;

    // Queues the task; returns at once. Safe from any thread, the worker's own included.
    void post(std::function<void()> task);

    // Blocks until every task posted so far has run. Not from the worker itself.
    void waitUntilIdle();

    // True on the queue's own thread.
    bool isCurrent() const;

  private:
    void run();

    std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace base
