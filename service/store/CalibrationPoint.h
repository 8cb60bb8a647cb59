// A stored calibration match: `first` the step's luminance as a percentage of the display's
// range (0, 3.125, … 100), `second` the grey level 0 to 255 the user matched for it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/store/object.h"
#include "service/lut/LutData.h"

namespace service {

class CalibrationPoint : public store::Object {
  public:
    static const store::Entity& entityDescription();
    CalibrationPoint() : store::Object(entityDescription()) {}

    std::optional<double> first() const { return doubleValue("first"); }
    void setFirst(std::optional<double> v) {
        setValue("first", v ? store::Value(*v) : store::Value());
    }
    std::optional<std::int64_t> second() const { return integerValue("second"); }
    void setSecond(std::optional<std::int64_t> v) {
        setValue("second", v ? store::Value(*v) : store::Value());
    }
};

using CalibrationPointList = std::vector<std::shared_ptr<CalibrationPoint>>;

// The points as the LUT calculation takes them, in the same order; points with an unset
// `first` or `second` are left out.
std::vector<LutData::Point> toLutPoints(const CalibrationPointList& points);

}  // namespace service
