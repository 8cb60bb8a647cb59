// What one reporting run sends, and how often a run that left data undelivered is tried again.
// Pure values and rules, so the scheduler, the agent calls and the tests share them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/date.h"
#include "platform/store/object.h"

namespace service {

// The reporting identity.
inline constexpr const char* kReportingDeviceModel = "com.norvane.apple.ipad.brevio";
inline constexpr const char* kReportingOwner = "drm-data_source";
inline constexpr const char* kReportingDepId = "143";

// One stored event as the run saw it on the main thread before it started: the object, to
// find it again afterwards (not kept alive: an event deleted meanwhile is gone), and what it
// reports.
struct UploadEventSnapshot {
    std::weak_ptr<store::Object> object;
    std::optional<bool> uploaded;  // any stored mark, even false: not reported again
    std::optional<base::Date> date;
    std::optional<std::int64_t> calibratedScore;  // tests only
};

struct UploadSnapshot {
    std::optional<UploadEventSnapshot> test;         // the newest QATestEvent
    std::optional<UploadEventSnapshot> calibration;  // the newest CalibrationEvent
};

// One data item to post, with the agent's types: 0 ANALOG (analog), 1 DIGITAL (digital),
// 2 STRING (text). Quality is always good; the timestamp is whole seconds since 1970 UTC.
struct UploadItem {
    std::string name;
    std::int32_t type = 0;
    double analog = 0;
    std::int32_t digital = 0;
    std::string text;
    std::int32_t timestamp = 0;

    bool operator==(const UploadItem&) const = default;
};

// True when the text is an http:// or https:// address (the scheme in any case) that the
// reporting agent can post to: a host, an optional port, no blank or control character.
bool isReportingAddress(const std::string& text);

// Whole seconds since 1970 UTC, the fraction cut toward zero, clamped to what the agent's
// 32-bit seconds hold.
std::int32_t uploadTimestamp(double secondsSince1970);

// True when the event is due: it exists, has no mark yet, and has what its item carries
// (a date; for a test, its calibrated score).
bool isDueTest(const std::optional<UploadEventSnapshot>& test);
bool isDueCalibration(const std::optional<UploadEventSnapshot>& calibration);

// The items of one run, in posting order: "score" (when the test is due), "calibration" (when
// the calibration is due), "name" and "depId" (always), the last two stamped with the run's
// time.
std::vector<UploadItem> composeUploadItems(const UploadSnapshot& snapshot,
                                           const std::string& deviceName, double runTimeSince1970);

// Paces the retries after runs that left data undelivered: 30 s after the first failure,
// doubling after each further one, at most 30 minutes apart, and no more after eight failed
// retries in a row. A new trigger (a calibration, a test, the switch) or a delivered run
// starts afresh.
class RetryPacer {
  public:
    static constexpr double kFirstDelay = 30.0;
    static constexpr double kLongestDelay = 30.0 * 60.0;
    static constexpr int kMaxRetries = 8;

    // A run failed: the delay before the next try, or nullopt when retrying stops until the
    // next trigger.
    std::optional<double> failed();
    void reset() { failures_ = 0; }

  private:
    int failures_ = 0;
};

}  // namespace service
