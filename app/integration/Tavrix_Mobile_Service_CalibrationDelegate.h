// Another application's calibration request: when the requested calibration screen ends it
// pops that screen and opens the caller's callback with "?lut=" and the LUT in force, sealed
// for transport. A LUT that cannot be sealed is not sent: the caller gets its bare callback.
// The calibration screen holds this object (its retained delegate).
#pragma once

#include <memory>

#include "app/integration/URLRequest.h"
#include "service/calibration/CalibrationViewDelegate.h"

namespace app {

class Tavrix_Mobile_Service_CalibrationDelegate : public URLRequest,
                                                  public service::CalibrationViewDelegate {
  public:
    explicit Tavrix_Mobile_Service_CalibrationDelegate(service::NorvaneQAService* service = nullptr)
        : URLRequest(service) {}

    // The user answered the completion question ("Yes" has already stored the calibration
    // and recomputed the LUT; "No" left the LUT in force as it was).
    void calibrationEnded() override;
};

}  // namespace app
