// What the calibration screen tells whoever showed it: the user answered the completion
// question ("Yes" or "No"); the calibration run is over.
#pragma once

namespace service {

class CalibrationViewDelegate {
  public:
    virtual ~CalibrationViewDelegate() = default;
    virtual void calibrationEnded() = 0;
};

}  // namespace service
