#include "platform/host/pinch.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/window.h"

namespace host {

void SyntheticPinch::send(ui::Window& window, ui::TouchPhase phase) {
    // Whole points apart, as a zooming view measures them, so that what it takes for each
    // step is the step's own factor (within half a point), not less.
    const float half = std::round(distance_) / 2;
    window.sendTouches({{kLeftFinger, phase, {centre_.x - half, centre_.y}},
                        {kRightFinger, phase, {centre_.x + half, centre_.y}}});
}

void SyntheticPinch::putDown(ui::Window& window, gfx::Point centre) {
    active_ = true;
    centre_ = centre;
    distance_ = kStartDistance;
    send(window, ui::TouchPhase::Began);
    // The move that gives a zooming view its reference distance.
    send(window, ui::TouchPhase::Moved);
}

void SyntheticPinch::step(ui::Window& window, gfx::Point pointer, float factor, double now) {
    if (!std::isfinite(factor) || !(factor > 0)) {
        return;
    }
    if (!active_) {
        putDown(window, pointer);
    } else {
        const float next = distance_ * factor;
        if (next < kMinimumDistance || next > kMaximumDistance) {
            const gfx::Point centre = centre_;
            end(window);
            putDown(window, centre);
        }
    }
    lastStep_ = now;
    // A factor beyond the range in one step (a fast trackpad pinch) goes as far as it can.
    distance_ = std::clamp(distance_ * factor, kMinimumDistance, kMaximumDistance);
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
