// What one reporting run sends, why a run left data undelivered, and how often such a run is
// tried again. Pure values and rules, so the scheduler, the agent calls and the tests share them.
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

// What keeps a reporting server setting from being used, the first that holds: no http:// or
// https:// scheme, then a port that is not a number or out of range, then anything else the
// reporting agent cannot post to.
enum class ReportingAddressFault {
    None,            // an address the reporting agent can post to
    NotAnAddress,    // no http:// or https:// address (no host, a blank or control character, ...)
    PortNotANumber,  // a ':' after the host, and not only decimal digits after it
    PortOutOfRange,  // a port of 0, or above 65535
};
ReportingAddressFault reportingAddressFault(const std::string& text);
// True when the text is an http:// or https:// address (the scheme in any case) that the
// reporting agent can post to: a host, an optional port from 1 to 65535, no blank or control
// character.
bool isReportingAddress(const std::string& text);

// Whole seconds since 1970 UTC, the fraction cut toward zero, clamped to what the agent's
// 32-bit seconds hold.
std::int32_t uploadTimestamp(double secondsSince1970);

// True when the event is due: it exists, has no mark yet, and has what its item carries
// (a date; for a test, its calibrated score).
bool isDueTest(const std::optional<UploadEventSnapshot>& test);
bool isDueCalibration(const std::optional<UploadEventSnapshot>& calibration);

// Where the newest stored event of one kind stands for a run started now.
enum class UploadDue {
    NothingStored,  // no such event is stored
    Reported,       // the newest carries its mark (it was reported): it is not sent again
    Due,            // the newest is sent
};
// What a run started now reports of the history, besides the device's name.
struct UploadContents {
    UploadDue test = UploadDue::NothingStored;
    UploadDue calibration = UploadDue::NothingStored;

    bool operator==(const UploadContents&) const = default;
};
UploadContents uploadContents(const UploadSnapshot& snapshot);

// Why a run did not deliver, from what the agent told in it, in a few words that end a
// sentence such as "The report was not delivered: %s.": the transport's or TLS's failure
// (`webError`, an agent error code), else the server's HTTP status other than 200, else an
// item the agent would not queue, else a server that did not confirm the items.
std::string undeliveredReason(bool allPosted, std::optional<std::int32_t> webError,
                              std::optional<int> httpStatus);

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
