// A slider: a control for a float value in any range (minimumValue to maximumValue, which
// may be negative or beyond 255). The value is always clamped to the range and NaN is
// refused. The slider has a fixed height of its own (kHeight): setting a frame keeps the
// height. While a finger drags it, the value follows the finger (0 at the left end, the
// maximum at the right) and is updated before the control sends value changed, drag and
// touch up events, so the targets' handlers have the last word on the value.
#pragma once

#include "platform/ui/control.h"

namespace ui {

class Slider : public Control {
  public:
    static constexpr float kHeight = 23;

    explicit Slider(const gfx::Rect& frame = {});

    float value() const { return value_; }
    // Clamped to the range; NaN leaves the value unchanged. Sends no event.
    void setValue(float value, Animated animated = Animated::No);
    float minimumValue() const { return minimum_; }
    // Also raises the maximum to it when needed; the value is clamped again.
    void setMinimumValue(float value);
    float maximumValue() const { return maximum_; }
    // Also lowers the minimum to it when needed; the value is clamped again.
    void setMaximumValue(float value);
    // Continuous sliders send value changed on every move, others only on release.
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool continuous) { continuous_ = continuous; }

    // The height is always kHeight.
    void setFrame(const gfx::Rect& frame) override;
    gfx::Size sizeThatFits(gfx::Size size) const override;

    // The value a finger at x (own coordinates) stands for.
    float valueForX(float x) const;

  protected:
    bool beginTrackingWithTouch(const Touch& touch, const Event& event) override;
    bool continueTrackingWithTouch(const Touch& touch, const Event& event) override;
    void endTrackingWithTouch(const Touch* touch, const Event* event) override;
    void drawRect(const gfx::Rect& rect) override;

  private:
    void followFinger(const Touch& touch, const Event* event);
    float value_ = 0;
    float minimum_ = 0;
    float maximum_ = 1;
    bool continuous_ = true;
    bool changedWhileTracking_ = false;
};

}  // namespace ui
