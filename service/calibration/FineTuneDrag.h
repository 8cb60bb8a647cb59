// The arithmetic of the calibration slider's fine-tuning drag: the further the finger
// moves below the slider, the narrower the part of the range its full width covers.
#pragma once

#include <optional>

namespace service {

class FineTuneDrag {
  public:
    // A new touch on the slider: the drag starts again from the full range.
    void touchDown(double minimum, double maximum, double value);

    // One drag event. (x, y) is the finger in the slider's own coordinates; width and
    // height are the slider's frame size. Returns the slider's new value and remembers it
    // as the last value; returns nothing, and changes nothing, when the slider has no
    // width or the range or the position cannot be used.
    std::optional<double> drag(double x, double y, double width, double height, double minimum,
                               double maximum);

    double rangeStart() const { return rangeStart_; }
    double rangeEnd() const { return rangeEnd_; }
    // The value of the last drag (or of the touch down): the slider's value on release.
    double lastValue() const { return lastValue_; }

  private:
    double rangeStart_ = 0;
    double rangeEnd_ = 0;
    double lastValue_ = 0;
};

}  // namespace service
