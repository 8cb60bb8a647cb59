#include "platform/host/pinch.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/window.h"

namespace host {

void SyntheticPinch::send(ui::Window& window, ui::TouchPhase phase) {
    const float half = distance_ / 2;
    window.sendTouches({{kLeftFinger, phase, {centre_.x - half, centre_.y}},
                        {kRightFinger, phase, {centre_.x + half, centre_.y}}});
}

void SyntheticPinch::step(ui::Window& window, gfx::Point pointer, float factor, double now) {
    if (!std::isfinite(factor) || !(factor > 0)) {
        return;
    }
    if (!active_) {
        active_ = true;
        centre_ = pointer;
        distance_ = kStartDistance;
        send(window, ui::TouchPhase::Began);
    }
    lastStep_ = now;
    distance_ = std::clamp(distance_ * factor, kMinimumDistance, 100 * kStartDistance);
    send(window, ui::TouchPhase::Moved);
}

void SyntheticPinch::idle(ui::Window& window, double now) {
    if (active_ && now >= restDeadline()) {
        end(window);
    }
}

void SyntheticPinch::end(ui::Window& window) {
    if (!active_) {
        return;
    }
    active_ = false;
    send(window, ui::TouchPhase::Ended);
}

float wheelZoomFactor(float notches) {
    return std::pow(1.1f, std::clamp(notches, -20.0f, 20.0f));
}

}  // namespace host
