// A stored QA test result: when the test ended, the two scores out of ten (calibrated and
// uncalibrated steps), the good and excellent marks, the requester, and whether it has been
// reported (unset until then).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/date.h"
#include "platform/store/object.h"

namespace service {

class QATestEvent : public store::Object {
  public:
    static const store::Entity& entityDescription();
    QATestEvent() : store::Object(entityDescription()) {}

    std::optional<bool> uploaded() const { return boolValue("uploaded"); }
    void setUploaded(std::optional<bool> v) { set("uploaded", v); }
    std::optional<base::Date> date() const { return dateValue("date"); }
    void setDate(std::optional<base::Date> v) { set("date", v); }
    std::optional<std::int64_t> calibratedScore() const { return integerValue("calibratedScore"); }
    void setCalibratedScore(std::optional<std::int64_t> v) { set("calibratedScore", v); }
    std::optional<std::int64_t> uncalibratedScore() const {
        return integerValue("uncalibratedScore");
    }
    void setUncalibratedScore(std::optional<std::int64_t> v) { set("uncalibratedScore", v); }
    std::optional<std::int64_t> goodScore() const { return integerValue("goodScore"); }
    void setGoodScore(std::optional<std::int64_t> v) { set("goodScore", v); }
    std::optional<std::int64_t> excellentScore() const { return integerValue("excellentScore"); }
    void setExcellentScore(std::optional<std::int64_t> v) { set("excellentScore", v); }
    std::optional<std::string> requester() const { return stringValue("requester"); }
    void setRequester(std::optional<std::string> v) { set("requester", std::move(v)); }

  private:
    template <class T>
    void set(std::string_view name, std::optional<T> v) {
        setValue(name, v ? store::Value(std::move(*v)) : store::Value());
    }
};

using QATestEventList = std::vector<std::shared_ptr<QATestEvent>>;

}  // namespace service
