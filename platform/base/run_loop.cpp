#include "platform/base/run_loop.h"

#include "platform/base/dispatch_scope.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/base/clock.h"
#include "platform/base/timer.h"

namespace base {

RunLoop& RunLoop::main() {
    // Never destroyed: threads that outlive main() (the one waiting for a started desktop
    // program, the upload worker) may still post to it while the process exits.
    static RunLoop* const loop = new RunLoop;
    return *loop;
}

RunLoop::RunLoop() : mainThread_(std::this_thread::get_id()) {}

void RunLoop::post(std::function<void()> task) {
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        wakeUp = wakeUp_;
    }
    wake_.notify_all();
    if (wakeUp) {
        wakeUp();
    }
}

bool RunLoop::hasPendingTasks() const {
    std::lock_guard lock(mutex_);
    return !tasks_.empty();
}

bool RunLoop::runPending() {
    DispatchScope scope;  // what the pass lets go of lives until it ends
    bool ran = false;
    // Only the tasks that are there now: a task that posts another leaves it for the next
    // pass, so a task that keeps re-posting itself cannot starve the screen.
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(tasks_);
    }
    while (!batch.empty()) {
        auto task = std::move(batch.front());
        batch.pop_front();
        task();
        ran = true;
    }

    const double now = Clock::monotonicNow();
    // Copy: timers added or invalidated by a firing timer change timers_.
    std::vector<std::shared_ptr<Timer>> due;
    for (const auto& timer : timers_) {
        if (timer->fireTime_ <= now) {
            due.push_back(timer);
        }
    }
    std::stable_sort(due.begin(), due.end(),
                     [](const auto& a, const auto& b) { return a->fireTime_ < b->fireTime_; });
    for (const auto& timer : due) {
        if (timer->isValid()) {
            timer->fireFromLoop(now);
            ran = true;
        }
    }

    auto observers = observers_;
    for (auto& [id, observer] : observers) {
        observer();
    }
    return ran;
}

double RunLoop::nextTimerDeadline() const {
    double deadline = std::numeric_limits<double>::infinity();
    for (const auto& timer : timers_) {
        deadline = std::min(deadline, timer->fireTime_);
    }
    return deadline;
}

void RunLoop::waitForWork(double maxSeconds) {
    double wait = std::min(maxSeconds, nextTimerDeadline() - Clock::monotonicNow());
    if (Clock::isManual() && !timers_.empty()) {
        // A manual clock does not move while we sleep; only a posted task can wake us.
        wait = maxSeconds;
    }
    std::unique_lock lock(mutex_);
    if (!tasks_.empty() || quit_ || !(wait > 0)) {
        return;
    }
    wake_.wait_for(lock, std::chrono::duration<double>(std::min(wait, 3600.0)),
                   [this] { return !tasks_.empty() || quit_; });
}

void RunLoop::run() {
    {
        std::lock_guard lock(mutex_);
        quit_ = false;
    }
    while (!quitRequested()) {
        runPending();
        if (quitRequested()) {
            break;
        }
        waitForWork(std::numeric_limits<double>::infinity());
    }
}

void RunLoop::quit() {
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        wakeUp = wakeUp_;
    }
    wake_.notify_all();
    if (wakeUp) {
        wakeUp();
    }
}

bool RunLoop::quitRequested() const {
    std::lock_guard lock(mutex_);
    return quit_;
}

void RunLoop::setWakeUp(std::function<void()> wakeUp) {
    std::lock_guard lock(mutex_);
    wakeUp_ = std::move(wakeUp);
}

int RunLoop::addAfterPassObserver(std::function<void()> observer) {
    int id = nextObserverId_++;
    observers_.emplace_back(id, std::move(observer));
    return id;
}

void RunLoop::removeObserver(int id) {
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void RunLoop::discardAll() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks.swap(tasks_);
        quit_ = false;
    }
    auto timers = timers_;
    for (const auto& timer : timers) {
        timer->invalidate();
    }
    timers_.clear();
}

void RunLoop::addTimer(std::shared_ptr<Timer> timer) {
    timers_.push_back(std::move(timer));
}

void RunLoop::removeTimer(const Timer* timer) {
    std::erase_if(timers_, [timer](const auto& entry) { return entry.get() == timer; });
}

}  // namespace base
