// The main queue: how other threads hand work to the main thread, whose run loop runs it.
#pragma once

#include <functional>

namespace base {

class MainQueue {
  public:
    // Queues `task` to run on the main thread, after the tasks posted before it.
    static void post(std::function<void()> task);

    // Runs `task` on the main thread and returns when it has finished. Called on the main
    // thread it runs at once. From another thread it blocks until the main run loop runs it,
    // so the main thread must not be waiting for the caller at the same time.
    static void postAndWait(std::function<void()> task);

    static bool isMainThread();
};

}  // namespace base
