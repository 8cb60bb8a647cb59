/*
 * Implements the slider: setValue clamps to the range and redraws, the range setters keep minimum
 * no greater than maximum, and drawRect maps the value onto a track. continueTrackingWithTouch and
 * endTrackingWithTouch both pass the finger to followFinger, which turns its x into a value
 * through valueForX. beginTrackingWithTouch resets changedWhileTracking_, and at release that flag
 * decides whether a non-continuous slider sends value changed once for the whole drag.
 */
#include "platform/ui/slider.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {

namespace {
// The track is inset by this at both ends, so the thumb at either extreme stays inside the bounds.
constexpr float kThumbRadius = 11;
}

// Only the frame's origin and width are kept; the height is always kHeight.
Slider::Slider(const gfx::Rect& frame) : Control({frame.origin, {frame.width(), kHeight}}) {}

void Slider::setFrame(const gfx::Rect& frame) {
    Control::setFrame({frame.origin, {frame.width(), kHeight}});
}

gfx::Size Slider::sizeThatFits(gfx::Size size) const {
    return {size.width, kHeight};
}

void Slider::setValue(float value, Animated) {
    // std::clamp would pass NaN through, since every comparison with it is false, and value !=
    // value_ would then always hold.
    if (std::isnan(value)) {
        return;
    }
    value = std::clamp(value, minimum_, maximum_);
    if (value != value_) {
        value_ = value;
        setNeedsDisplay();
    }
}

// Example: range 0 to 1 with value 0.5, then setMinimumValue(2): the maximum becomes 2 and the
// value is clamped up to 2. Redraws even when nothing changed.
void Slider::setMinimumValue(float value) {
    if (std::isnan(value)) {
        return;
    }
    minimum_ = value;
    maximum_ = std::max(maximum_, value);
    value_ = std::clamp(value_, minimum_, maximum_);
    setNeedsDisplay();
}

void Slider::setMaximumValue(float value) {
    if (std::isnan(value)) {
        return;
    }
    maximum_ = value;
    minimum_ = std::min(minimum_, value);
    value_ = std::clamp(value_, minimum_, maximum_);
    setNeedsDisplay();
}

// Example: width 200, range 0 to 10. x 50 gives t 0.25 and value 2.5, and x -30 clamps to the
// minimum. A zero-width slider always gives the minimum.
float Slider::valueForX(float x) const {
    const float width = bounds().width();
    const float t = width > 0 ? std::clamp(x / width, 0.0f, 1.0f) : 0.0f;
    return minimum_ + t * (maximum_ - minimum_);
}

// Comparing against the value before the move keeps a finger that moves within a clamped end from
// counting as a change or sending anything.
void Slider::followFinger(const Touch& touch, const Event* event) {
    const float before = value_;
    setValue(valueForX(touch.locationInView(this).x));
    if (value_ != before) {
        changedWhileTracking_ = true;
        if (continuous_) {
            sendActionsForControlEvents(ValueChanged, event);
        }
    }
}

// A touch down does not move the value; it only moves once the finger moves or lifts.
bool Slider::beginTrackingWithTouch(const Touch&, const Event&) {
    changedWhileTracking_ = false;
    return true;
}

bool Slider::continueTrackingWithTouch(const Touch& touch, const Event& event) {
    followFinger(touch, &event);
    return true;
}

// touch may be null, and then the value stays where the last move left it. A continuous slider has
// already sent value changed for each move, so only a non-continuous one sends here, and only if
// some move changed the value.
void Slider::endTrackingWithTouch(const Touch* touch, const Event* event) {
    if (touch) {
        followFinger(*touch, event);
    }
    if (!continuous_ && changedWhileTracking_) {
        sendActionsForControlEvents(ValueChanged, event);
    }
}

void Slider::drawRect(const gfx::Rect&) {
    gfx::Context& c = *currentGraphicsContext();
    const gfx::Rect b = bounds();
    const float range = maximum_ - minimum_;
    // An empty range puts the thumb at the left end. Example: width 200 gives left 11 and right
    // 189, so value 0.5 in 0 to 1 puts the thumb's centre at x 100.
    const float t = range > 0 ? (value_ - minimum_) / range : 0;
    const float left = kThumbRadius, right = b.width() - kThumbRadius;
    const float x = left + t * std::max(0.0f, right - left);
    const float midY = b.height() / 2;
    // Track: blue up to the thumb, light grey after it.
    c.setFillColor(gfx::Color::rgb(0.16f, 0.42f, 0.85f));
    c.fillRect({left, midY - 2, std::max(0.0f, x - left), 4});
    c.setFillColor(gfx::Color::grey(0.8f));
    c.fillRect({x, midY - 2, std::max(0.0f, right - x), 4});
    // Thumb.
    const gfx::Rect thumb{x - kThumbRadius, midY - kThumbRadius, 2 * kThumbRadius,
                          2 * kThumbRadius};
    c.setFillColor(isHighlighted() ? gfx::Color::grey(0.85f) : gfx::Color::white());
    // The half-point inset keeps the 1-point stroke inside the thumb's rectangle.
    c.fillEllipseInRect(thumb.insetBy(0.5f, 0.5f));
    c.setStrokeColor(gfx::Color::grey(0.55f));
    c.setLineWidth(1);
    c.strokeEllipseInRect(thumb.insetBy(0.5f, 0.5f));
}

}  // namespace ui
