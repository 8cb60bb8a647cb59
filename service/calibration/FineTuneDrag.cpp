#include "service/calibration/FineTuneDrag.h"

#include <algorithm>
#include <cmath>

namespace service {

void FineTuneDrag::touchDown(double minimum, double maximum, double value) {
    rangeStart_ = minimum;
    rangeEnd_ = maximum;
    lastValue_ = value;
}

std::optional<double> FineTuneDrag::drag(double x, double y, double width, double height,
                                         double minimum, double maximum) {
    // A slider without width gives no position along it (and dividing by it would turn
    // the level into a non-number).
    if (!(width > 0) || !std::isfinite(width) || !std::isfinite(height) || !(maximum > minimum) ||
        !std::isfinite(x) || !std::isfinite(y)) {
        return std::nullopt;
    }
    // Distance below a line two slider heights under the slider's top, up to 100 points.
    const double below = std::clamp(y - 2 * height, 0.0, 100.0);
    const double t = std::clamp(x / width, 0.0, 1.0);
    const double span = maximum - minimum;

    // Full range near the slider, down to a tenth of it 100 points lower; the range
    // shrinks or grows around the value under the finger.
    const double newWidth = (1 - 0.9 * std::sqrt(below) / 10) * span;
    const double growth = newWidth - (rangeEnd_ - rangeStart_);
    rangeStart_ -= growth * t;
    rangeEnd_ += growth * (1 - t);
    if (rangeStart_ < minimum) {
        rangeEnd_ += minimum - rangeStart_;
        rangeStart_ = minimum;
    }
    if (rangeEnd_ > maximum) {
        rangeStart_ -= rangeEnd_ - maximum;
        rangeEnd_ = maximum;
    }
    // The finger's place on the full slider, mapped onto the current range.
    lastValue_ = rangeStart_ + (minimum + t * span - minimum) * (rangeEnd_ - rangeStart_) / span;
    return lastValue_;
}

}  // namespace service
