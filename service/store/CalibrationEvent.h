// A stored calibration: when it was saved, who asked for it, whether it has been reported to
// the server (unset until then; a stored false is a mark too), and its set of points.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/date.h"
#include "platform/store/object.h"
#include "service/store/CalibrationPoint.h"

namespace service {

class CalibrationEvent : public store::Object {
  public:
    static const store::Entity& entityDescription();
    CalibrationEvent() : store::Object(entityDescription()) {}

    std::optional<bool> uploaded() const { return boolValue("uploaded"); }
    void setUploaded(std::optional<bool> v) {
        setValue("uploaded", v ? store::Value(*v) : store::Value());
    }
    std::optional<base::Date> date() const { return dateValue("date"); }
    void setDate(std::optional<base::Date> v) {
        setValue("date", v ? store::Value(*v) : store::Value());
    }
    std::optional<std::string> requester() const { return stringValue("requester"); }
    void setRequester(std::optional<std::string> v) {
        setValue("requester", v ? store::Value(std::move(*v)) : store::Value());
    }

    // The event's points, in the order they were added. Deleting the event deletes them.
    CalibrationPointList calibrationPoints() const;
    void addCalibrationPoint(const std::shared_ptr<CalibrationPoint>& point) {
        addRelated("calibrationPoints", point);
    }
};

using CalibrationEventList = std::vector<std::shared_ptr<CalibrationEvent>>;

}  // namespace service
