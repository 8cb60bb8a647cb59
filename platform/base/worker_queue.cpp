/*
 * Runs posted tasks on one thread, started by the first post. post appends under mutex_ and
 * signals wake_; run pops one task at a time and runs it with the lock released, then signals
 * idle_ for waitUntilIdle once the deque is empty and nothing is running. The destructor sets
 * stopping_, and run returns only after the deque is drained.
 */
#include "platform/base/worker_queue.h"

#include <pthread.h>

namespace base {

WorkerQueue::WorkerQueue(std::string name) : name_(std::move(name)) {}

WorkerQueue::~WorkerQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void WorkerQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        if (!thread_.joinable()) {
            // The thread is started while the lock is held, so two first posts racing cannot start
            // two threads.
            thread_ = std::thread([this] { run(); });
        }
    }
    wake_.notify_one();
}

void WorkerQueue::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return tasks_.empty() && !busy_; });
}

bool WorkerQueue::isCurrent() const {
    std::lock_guard lock(mutex_);
    return thread_.get_id() == std::this_thread::get_id();
}

void WorkerQueue::run() {
    // Thread names are at most 15 bytes.
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty())
            return;  // stopping, and every task has run
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        busy_ = true;
        lock.unlock();
        task();
        // The task and its captures are destroyed before the lock is retaken, so a capture's
        // destructor that calls post does not deadlock on mutex_.
        task = nullptr;
        lock.lock();
        busy_ = false;
        if (tasks_.empty())
            idle_.notify_all();
    }
}

}  // namespace base
