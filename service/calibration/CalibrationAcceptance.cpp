/*
 * Writes a finished run into both the service's store and its live state. The stored event, the
 * in-memory point list and the recomputed LUT are then all built from the same truncated levels.
 */
#include "service/calibration/CalibrationAcceptance.h"

#include <cmath>

#include "platform/base/log.h"
#include "platform/base/notification_center.h"

namespace service {

void acceptCalibration(NorvaneQAService& service, const CalibrationPoints& points,
                       const void* sender) {
    const std::shared_ptr<store::Context>& context = service.managedObjectContext();
    CalibrationPointList& current = service.calibrationPoints();
    // Clearing first leaves the list holding only this run's points, so the insert at begin() + i
    // below always lands at the end, keeping entry order.
    current.clear();

    auto event = context->insert<CalibrationEvent>();
    event->setDate(base::Date::now());
    for (int32_t i = 0; i < points.count(); ++i) {
        const CalibrationPointsEntry& entry = points.getEntry(i);
        auto point = context->insert<CalibrationPoint>();
        point->setFirst(entry.percentage);
        // Stored levels are within 0..255 (see storedLevel), so the conversion is safe.
        point->setSecond(static_cast<std::int64_t>(std::trunc(entry.value)));
        current.insert(current.begin() + i, point);
        event->addCalibrationPoint(point);
    }
    service.calibrationEvents().push_back(event);

    // A failed save does not stop the function: the LUT, the upload and the notification still
    // follow.
    service.saveResult(event,
                       {"The calibration could not be stored.", "It is in force, but not saved yet",
                        "It is in force until the program ends, but it is not kept"});
    // The LUT is built from `current`, the points just inserted, so it reflects the levels as
    // stored, between the fixed minimum and maximum luminance.
    service.lutData()->calculateDicom(toLutPoints(current), kCalibrationLmin, kCalibrationLmax);
    service.upload();
    // Posted last, so listeners already find the new points and LUT in place.
    base::NotificationCenter::defaultCenter().post(kTavrixDataChangedNotification, sender);
}

}  // namespace service
