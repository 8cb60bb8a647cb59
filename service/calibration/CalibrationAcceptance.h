// What "Yes" at the end of a calibration does to the service: the run's eight matches become
// a stored calibration and the calibration in force.
#pragma once

#include "service/calibration/CalibrationPoints.h"
#include "service/store/NorvaneQAService.h"

namespace service {

// In this order: empties the service's calibration points; inserts a CalibrationEvent dated
// now with one CalibrationPoint per entry (percentage, level truncated toward zero) in entry
// order, which also become the service's points; appends the event to the service's
// calibration history; saves the store (a failure is logged "save failed", told in an alert,
// and the rest goes on); recomputes the service's current LUT in place from the points; asks for an
// upload; and posts the data-changed notification with `sender` as its object.
void acceptCalibration(NorvaneQAService& service, const CalibrationPoints& points,
                       const void* sender);

}  // namespace service
