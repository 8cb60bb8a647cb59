/*
 * Runs a timed, eased value change. start() records the monotonic start time and schedules a
 * repeating 1/60 s timer that calls tick(). tick() turns the elapsed time into eased progress and
 * calls step. When progress reaches 1, or on stop(), the timer is invalidated and dropped, step is
 * cleared and completion runs once.
 */
#include "platform/ui/tween.h"

#include <algorithm>
#include <cmath>

#include "platform/base/clock.h"

namespace ui {

std::shared_ptr<Tween> Tween::start(double duration, std::function<void(double)> step,
                                    std::function<void(bool)> completion) {
    std::shared_ptr<Tween> tween(new Tween());
    tween->start_ = base::Clock::monotonicNow();
    tween->duration_ = std::isfinite(duration) ? std::max(0.0, duration) : 0;
    tween->step_ = std::move(step);
    tween->completion_ = std::move(completion);
    // The timer holds the tween until it ends.
    tween->timer_ = base::Timer::scheduled(
        1.0 / 60, base::Repeats::Yes, [raw = tween.get()](base::Timer&) { raw->tick(); }, tween);
    return tween;
}

Tween::~Tween() {
    if (timer_) {
        timer_->invalidate();
    }
}

void Tween::tick() {
    // The timer may hold the last reference, so resetting it below could otherwise destroy this
    // tween mid-call.
    auto keep = shared_from_this();
    const double elapsed = base::Clock::monotonicNow() - start_;
    const double t = duration_ > 0 ? std::clamp(elapsed / duration_, 0.0, 1.0) : 1.0;
    if (step_) {
        // Smoothstep curve: t = 0.25 gives 0.15625, and t = 0.5 gives 0.5.
        step_(t * t * (3 - 2 * t));  // ease in and out
    }
    if (t >= 1 && timer_) {
        timer_->invalidate();
        timer_.reset();
        step_ = nullptr;
        if (auto completion = std::move(completion_)) {
            completion(true);
        }
    }
}

void Tween::stop() {
    if (!timer_) {
        return;
    }
    auto keep = shared_from_this();
    timer_->invalidate();
    timer_.reset();
    step_ = nullptr;
    if (auto completion = std::move(completion_)) {
        completion(false);
    }
}

}  // namespace ui
