#include "platform/base/timer.h"

#include <algorithm>
#include <cmath>

#include "platform/base/clock.h"
#include "platform/base/run_loop.h"

namespace base {

namespace {
constexpr double kShortestInterval = 0.0001;
}

Timer::Timer(double interval, Repeats repeats, Action action, std::shared_ptr<void> target,
             std::any userInfo)
    : interval_(std::isfinite(interval) ? std::max(interval, kShortestInterval)
                                        : kShortestInterval),
      repeats_(repeats),
      action_(std::move(action)),
      target_(std::move(target)),
      userInfo_(std::move(userInfo)) {}

std::shared_ptr<Timer> Timer::scheduled(double interval, Repeats repeats, Action action,
                                        std::shared_ptr<void> target, std::any userInfo) {
    auto timer = std::make_shared<Timer>(interval, repeats, std::move(action), std::move(target),
                                         std::move(userInfo));
    timer->fireTime_ = Clock::monotonicNow() + timer->interval_;
    RunLoop::main().addTimer(timer);
    return timer;
}

void Timer::invalidate() {
    if (!valid_) {
        return;
    }
    valid_ = false;
    // Keep ourselves alive while the loop lets go of us; the action may be running now,
    // so it is released only after it returns (fire() holds its own copy).
    auto self = shared_from_this();
    RunLoop::main().removeTimer(this);
    action_ = nullptr;
    target_.reset();
}

void Timer::fire() {
    if (!valid_) {
        return;
    }
    // Strong references for the length of the call: the action may invalidate this timer
    // or release the last owner of its target.
    auto self = shared_from_this();
    auto target = target_;
    auto action = action_;
    if (action) {
        action(*this);
    }
    if (repeats_ == Repeats::No) {
        invalidate();
    }
}

void Timer::fireFromLoop(double now) {
    if (repeats_ == Repeats::Yes) {
        double next = fireTime_ + interval_;
        if (next <= now) {
            next += std::ceil((now - next) / interval_ + 1e-9) * interval_;
            if (next <= now) {
                next += interval_;
            }
        }
        fireTime_ = next;
    }
    fire();
}

}  // namespace base
