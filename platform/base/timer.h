// Timers on the main run loop: one-shot or repeating, measured on Clock::current()'s
// monotonic time. A scheduled timer is held by the run loop and holds its target (and its
// action) until it is invalidated, as the screens expect: a repeating timer keeps the screen
// that owns it alive until someone invalidates it. A one-shot timer invalidates itself after
// it fires. Create, fire and invalidate timers on the main thread only.
#pragma once

#include <any>
#include <functional>
#include <memory>

namespace base {

enum class Repeats { No, Yes };

class Timer : public std::enable_shared_from_this<Timer> {
  public:
    using Action = std::function<void(Timer&)>;

    // Schedules a timer that first fires `interval` seconds from now and then, if it repeats,
    // every `interval` seconds (an interval below 0.1 ms counts as 0.1 ms). `target` is kept
    // alive until the timer is invalidated; `userInfo` travels with the timer.
    static std::shared_ptr<Timer> scheduled(double interval, Repeats repeats, Action action,
                                            std::shared_ptr<void> target = nullptr,
                                            std::any userInfo = {});

    // The same with a member function of the target: `target->method(timer)`.
    template <class T>
    static std::shared_ptr<Timer> scheduled(double interval, const std::shared_ptr<T>& target,
                                            void (T::*method)(Timer&), std::any userInfo,
                                            Repeats repeats) {
        T* raw = target.get();
        return scheduled(
            interval, repeats, [raw, method](Timer& timer) { (raw->*method)(timer); }, target,
            std::move(userInfo));
    }

    // Stops the timer for good and releases its target and action. Safe inside its action.
    void invalidate();
    bool isValid() const { return valid_; }
    // Runs the action now, whatever the fire time; a one-shot timer is then invalidated.
    void fire();

    double interval() const { return interval_; }
    bool repeats() const { return repeats_ == Repeats::Yes; }
    // Monotonic time of the next fire.
    double fireTime() const { return fireTime_; }
    const std::any& userInfo() const { return userInfo_; }
    const std::shared_ptr<void>& target() const { return target_; }

    Timer(double interval, Repeats repeats, Action action, std::shared_ptr<void> target,
          std::any userInfo);

  private:
    friend class RunLoop;
    // Called by the run loop when the fire time has come; moves a repeating timer's fire
    // time to the first multiple of its interval after `now` (missed fires are skipped).
    void fireFromLoop(double now);

    double interval_;
    Repeats repeats_;
    Action action_;
    std::shared_ptr<void> target_;
    std::any userInfo_;
    double fireTime_ = 0;
    bool valid_ = true;
};

}  // namespace base
