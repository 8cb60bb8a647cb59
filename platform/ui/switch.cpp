/*
 * Implements the switch: on_ holds the value, while knob_ holds where the knob is drawn, from 0 to
 * 1. moveKnob either sets knob_ at once or starts a Tween whose duration scales with the distance.
 * A touch records where it started and becomes a slide once it passes kSlideThreshold. The end of
 * tracking decides the value, from the knob's position for a slide or from whether a tap lifted
 * inside. drawRect derives the colour split, the label positions and the knob from knob_.
 */
#include "platform/ui/switch.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
const gfx::Color kOnColour = gfx::Color::rgb(0.0f, 0.50f, 0.92f);
const gfx::Color kOffColour = gfx::Color::grey(0.93f);
const gfx::Color kBorder = gfx::Color::grey(0.62f);
}  // namespace

Switch::Switch(const gfx::Rect& frame) : Control({frame.origin, {kWidth, kHeight}}) {
    // Not opaque because drawRect clips to the rounded track, which leaves the corners unpainted.
    setOpaque(false);
}

void Switch::setFrame(const gfx::Rect& frame) {
    Control::setFrame({frame.origin, {kWidth, kHeight}});
}

gfx::Size Switch::sizeThatFits(gfx::Size) const {
    return {kWidth, kHeight};
}

// The knob is kHeight wide, so it can travel 79 - 27 = 52 points.
float Switch::travel() const {
    return kWidth - kHeight;
}

void Switch::moveKnob(float to, Animated animated) {
    // Any running tween is stopped first so that two tweens never write knob_ at once.
    if (tween_) {
        tween_->stop();
        tween_.reset();
    }
    // Outside a window there is nothing to animate, so the knob jumps straight to its place.
    if (animated == Animated::No || !window()) {
        knob_ = to;
        setNeedsDisplay();
        return;
    }
    const float from = knob_;
    std::weak_ptr<View> weak = weak_from_this();
    // The duration scales with distance: 0 to 1 takes 0.2 s, and 0.5 to 1 takes 0.1 s. The weak
    // pointer is checked before using the captured this, so ticks that come after the switch is
    // gone do nothing.
    tween_ = Tween::start(kKnobDuration * std::fabs(to - from), [weak, this, from, to](double t) {
        if (weak.lock()) {
            knob_ = static_cast<float>(from + (to - from) * t);
            setNeedsDisplay();
        }
    });
}

void Switch::setOn(bool on, Animated animated) {
    const bool changed = on != on_;
    on_ = on;
    // The knob also moves when the value stays the same but the knob is not at rest, as after a
    // cancelled slide. This is skipped while sliding so that the finger keeps the knob.
    if (changed || (!sliding_ && knob_ != (on ? 1.0f : 0.0f))) {
        moveKnob(on ? 1.0f : 0.0f, animated);
    }
}

bool Switch::beginTrackingWithTouch(const Touch& touch, const Event&) {
    downX_ = touch.locationInView(this).x;
    downKnob_ = knob_;
    sliding_ = false;
    return true;
}

bool Switch::continueTrackingWithTouch(const Touch& touch, const Event&) {
    const float dx = touch.locationInView(this).x - downX_;
    // Below 4 points of movement a touch stays a tap, so a little jitter does not drag the knob.
    // Any tween is stopped so it cannot override the finger.
    if (!sliding_ && std::fabs(dx) > kSlideThreshold) {
        sliding_ = true;
        if (tween_) {
            tween_->stop();
            tween_.reset();
        }
    }
    if (sliding_) {
        // The knob moves relative to where it started. Example: from 0, dx 26 gives 26 / 52 = 0.5.
        // The result is clamped to 0 to 1.
        knob_ = std::clamp(downKnob_ + dx / travel(), 0.0f, 1.0f);
        setNeedsDisplay();
    }
    return true;
}

void Switch::endTrackingWithTouch(const Touch* touch, const Event* event) {
    bool on = on_;
    // A slide decides by the knob alone, wherever the finger is. A tap turns the switch over only
    // if it lifts inside, and a null touch keeps the value.
    if (sliding_) {
        on = knob_ >= 0.5f;
    } else if (touch && isInsideForTracking(touch->locationInView(this))) {
        on = !on_;
    }
    // Cleared before setOn, whose check skips moving the knob while sliding_ is set, so an
    // unchanged value still lets the knob settle at 0 or 1.
    sliding_ = false;
    // Taken before setOn, which overwrites on_.
    const bool changed = on != on_;
    setOn(on, Animated::Yes);
    if (changed) {
        sendActionsForControlEvents(ValueChanged, event);
    }
}

void Switch::cancelTrackingWithEvent(const Event*) {
    sliding_ = false;
    // The value stays as it was; only the knob goes back to its rest position.
    moveKnob(on_ ? 1.0f : 0.0f, Animated::Yes);
}

void Switch::drawRect(const gfx::Rect&) {
    gfx::Context& c = *currentGraphicsContext();
    const gfx::Rect b = bounds();
    const gfx::Rect track = b.insetBy(0.5f, 0.5f);
    const float radius = track.height() / 2;
    // knob_ 0 puts the knob at the left edge, and knob_ 1 puts it 52 points in.
    const float knobX = b.x() + knob_ * travel();  // left edge of the knob
    const gfx::Font font = gfx::Font::boldSystem(15);
    c.save();
    c.beginPath();
    c.addRoundedRect(track, radius);
    c.clip();
    // The blue half ends under the knob's middle; the grey half starts there.
    const float split = knobX + kHeight / 2;
    c.setFillColor(isEnabled() ? kOnColour : kOnColour.withAlpha(0.5f));
    c.fillRect({b.x(), b.y(), split - b.x(), b.height()});
    c.setFillColor(kOffColour);
    c.fillRect({split, b.y(), b.maxX() - split, b.height()});
    c.setFont(font);
    // Centres the text vertically between its ascent and descent.
    const float baseline = std::round((b.height() + font.ascent() - font.descent()) / 2);
    const float onWidth = font.advance("ON");
    const float offWidth = font.advance("OFF");
    c.setFillColor(gfx::Color::white());
    // ON is centred in the travel-wide area left of the knob, and OFF in the area right of it, so
    // both slide with the knob and the clip hides whichever is off the track.
    c.drawText("ON", {std::round(knobX - travel() / 2 - onWidth / 2), baseline});
    c.setFillColor(gfx::Color::grey(0.45f));
    c.drawText("OFF", {std::round(knobX + kHeight + travel() / 2 - offWidth / 2), baseline});
    // The clip is dropped before the border is stroked, so half of the stroke is not cut away.
    c.restore();
    c.setStrokeColor(kBorder);
    c.setLineWidth(1);
    c.beginPath();
    c.addRoundedRect(track, radius);
    c.strokePath();
    // The knob.
    const gfx::Rect knob{knobX + 0.5f, b.y() + 0.5f, kHeight - 1, kHeight - 1};
    c.setFillColor(isHighlighted() ? gfx::Color::grey(0.88f) : gfx::Color::white());
    c.fillEllipseInRect(knob);
    c.setStrokeColor(gfx::Color::grey(0.55f));
    c.strokeEllipseInRect(knob);
}

}  // namespace ui
