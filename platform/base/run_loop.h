// The main thread's run loop: posted tasks and timers, run in order on the main thread.
// The program has one; a host drives it (the SDL window waits for events and wakes it, the
// headless host runs it by hand under a ManualClock). While it runs a task or a timer it
// holds a strong reference to what that task or timer calls, so an object that releases its
// last owner inside its own handler lives until the handler returns.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace base {

class Timer;

class RunLoop {
  public:
    // The main run loop, which lives until the process ends. The thread that first asks for it
    // is the main thread.
    static RunLoop& main();

    bool isMainThread() const { return std::this_thread::get_id() == mainThread_; }

    // Queues a task (from any thread); tasks run in the order they were posted.
    void post(std::function<void()> task);

    // One pass, on the main thread: runs the tasks posted before the call, then every timer
    // whose fire time has come on Clock::current() (a repeating timer at most once per
    // pass), then the after-pass observers. Returns true when a task or timer ran.
    bool runPending();

    // Monotonic time of the earliest scheduled timer, or +infinity when there is none.
    double nextTimerDeadline() const;
    bool hasPendingTasks() const;

    // Blocks the main thread until a task is posted, the next timer is due (in real time)
    // or `maxSeconds` have passed, whichever comes first.
    void waitForWork(double maxSeconds);

    // Runs passes and waits in between until quit() is called (from any thread).
    void run();
    void quit();
    bool quitRequested() const;

    // The host's hook to wake its own event wait when another thread posts a task.
    void setWakeUp(std::function<void()> wakeUp);

    // Called at the end of every pass on the main thread (the screen lays out, draws
    // and composes there). Returns an id for removeObserver.
    int addAfterPassObserver(std::function<void()> observer);
    void removeObserver(int id);

    // Drops every posted task and scheduled timer (invalidating the timers), so that one
    // test leaves nothing behind for the next.
    void discardAll();

  private:
    friend class Timer;
    RunLoop();
    void addTimer(std::shared_ptr<Timer> timer);
    void removeTimer(const Timer* timer);

    std::thread::id mainThread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::function<void()> wakeUp_;
    bool quit_ = false;

    // Main thread only.
    std::vector<std::shared_ptr<Timer>> timers_;
    std::vector<std::pair<int, std::function<void()>>> observers_;
    int nextObserverId_ = 1;
};

}  // namespace base
