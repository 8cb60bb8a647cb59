// A switch: a control that is on or off, shown as a rounded track with "ON" in blue on the
// left and "OFF" in grey on the right, and a white knob over the side that is hidden. A tap
// turns it over; a finger may also slide the knob, and where the knob is when the finger lifts
// decides (past the middle: on), wherever the finger lifts, inside or out. Whenever the value
// changes by touch the switch sends value changed, before the touch up inside or outside of
// every control; setOn sends nothing. The knob moves there on the clock (kKnobDuration).
// The switch has a size of its own (kWidth x kHeight): a frame keeps only its origin.
#pragma once

#include <memory>

#include "platform/ui/control.h"
#include "platform/ui/tween.h"

namespace ui {

class Switch : public Control {
  public:
    static constexpr float kWidth = 79;
    static constexpr float kHeight = 27;
    static constexpr double kKnobDuration = 0.2;
    // A finger that moves further than this from where it went down slides the knob.
    static constexpr float kSlideThreshold = 4;

    explicit Switch(const gfx::Rect& frame = {});

    bool isOn() const { return on_; }
    void setOn(bool on, Animated animated = Animated::No);

    void setFrame(const gfx::Rect& frame) override;
    gfx::Size sizeThatFits(gfx::Size size) const override;
    // Where the knob stands: 0 off, 1 on (between while it moves).
    float knobPosition() const { return knob_; }

  protected:
    bool beginTrackingWithTouch(const Touch& touch, const Event& event) override;
    bool continueTrackingWithTouch(const Touch& touch, const Event& event) override;
    void endTrackingWithTouch(const Touch* touch, const Event* event) override;
    void cancelTrackingWithEvent(const Event* event) override;
    void drawRect(const gfx::Rect& rect) override;

  private:
    float travel() const;  // how far the knob goes, in points
    void moveKnob(float to, Animated animated);
    bool on_ = false;
    float knob_ = 0;
    float downX_ = 0;
    float downKnob_ = 0;
    bool sliding_ = false;
    std::shared_ptr<Tween> tween_;
};

}  // namespace ui
