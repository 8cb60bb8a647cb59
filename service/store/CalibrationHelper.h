// How the image viewer reaches the calibration: whether the display is calibrated, the LUT in
// force, the offer to calibrate, and the calibration screen. The main menu implements it by
// forwarding the first three to NorvaneQAService; the viewer holds it weakly and asks it for
// the LUT at every frame.
#pragma once

#include <memory>

#include "platform/ui/alert_view.h"
#include "platform/ui/view_controller.h"

namespace service {

class CalibrationHelper {
  public:
    virtual ~CalibrationHelper() = default;

    virtual bool isCalibrated() = 0;
    // The LUT in force: 256 output levels 0 to 1, entry i for the input level i. Good for the
    // moment it is asked only (a new calibration replaces the table); null when there is none.
    virtual const float* _getLutRef() = 0;
    // When the display is not calibrated, offers a calibration in an alert ("No" index 0,
    // "Yes" index 1) answered to the delegate. Always true.
    virtual bool checkCalibration(const void* sender,
                                  std::weak_ptr<ui::AlertViewDelegate> delegate) = 0;
    // Shows the calibration screen over `sender`.
    virtual void showCalibrationView(ui::ViewController& sender) = 0;
};

}  // namespace service
