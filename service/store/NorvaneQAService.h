// The front door of the calibration and QA service: one object for the whole process. It
// owns the history store (calibrations and QA test results), the calibration points in force
// and the current LUT; hands out the service's screens; answers LUT questions for the viewer,
// the QA test and calling applications; and starts uploads of results.
//
// Everything runs on the main thread, except sharedInstance() (any thread) and the upload
// worker, which never touches the store context or the lists.
//
// Guide for the screens:
//   auto& s = NorvaneQAService::sharedInstance();
//   auto event = s.managedObjectContext()->insert<CalibrationEvent>();   // pending
//   event->setDate(base::Date::now());
//   auto p = s.managedObjectContext()->insert<CalibrationPoint>();
//   p->setFirst(50.0); p->setSecond(182); event->addCalibrationPoint(p);
//   s.calibrationPoints().push_back(p); s.calibrationEvents().push_back(event);
//   if (!s.managedObjectContext()->save()) base::log("save failed");
//   s.lutData()->calculateDicom(toLutPoints(s.calibrationPoints()), kCalibrationLmin,
//                               kCalibrationLmax);
//   s.upload();
//   base::NotificationCenter::defaultCenter().post(kTavrixDataChangedNotification, view);
// The store's save() logs its own reason ("save failed: …") as well.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/settings.h"
#include "platform/base/timer.h"
#include "platform/base/user_defaults.h"
#include "platform/base/worker_queue.h"
#include "platform/store/context.h"
#include "platform/system/reachability.h"
#include "platform/ui/alert_view.h"
#include "service/lut/LutData.h"
#include "service/lut/XYArray.h"
#include "service/store/CalibrationEvent.h"
#include "service/store/CalibrationPoint.h"
#include "service/store/QATestEvent.h"
#include "service/store/UploadRun.h"

namespace service {

// Posted by the calibration screen once it has saved an accepted calibration, recomputed the
// LUT and asked for an upload, with the calibration view as its object.
inline constexpr const char* kTavrixDataChangedNotification = "tavrix data changed notification";
// Observed by the viewer; nothing posts it.
inline constexpr const char* kCalibrationChangedNotification = "calibration changed notification";

// The service's screens; each is defined with its screen, in service/calibration,
// service/qatest and service/screens, which also define the factories below.
class CalibrationViewController;
class QATestViewController;
class OverViewViewController;

class NorvaneQAService;

// What one reporting run hands to the reporting agent.
struct UploadRequest {
    std::string serverURL;              // the base address followed by "/eMessage"
    std::optional<std::string> caFile;  // trusted roots for the server, besides the system's
    std::string serialNumber;           // the installation's "uuid"
    std::vector<UploadItem> items;      // in posting order
};

// Delivers one run's items; true only when every item was queued and delivered. The service's
// own goes through the reporting agent (reportThroughAgent); it calls the service's
// onQueueStatus, onWebError and onSetTag from inside the agent's calls.
using UploadReporter = std::function<bool(NorvaneQAService&, const UploadRequest&)>;
bool reportThroughAgent(NorvaneQAService& service, const UploadRequest& request);

class NorvaneQAService {
  public:
    // Where the service finds what it uses; every empty field takes the program's own:
    // the store "dataStore.sqlite" in the documents directory, the standard user defaults and
    // settings (tavrix.conf), the system's reachability monitors, and the reporting agent.
    // Tests give their own.
    struct Environment {
        std::filesystem::path storeFile;
        base::UserDefaults* defaults = nullptr;
        std::shared_ptr<sys::Reachability> internetReach;
        std::shared_ptr<sys::Reachability> wifiReach;
        base::Settings* settings = nullptr;
        UploadReporter reporter{};
    };

    // The one service of the process, created on first use (from any thread) with the
    // program's environment, and never destroyed.
    static NorvaneQAService& sharedInstance();

    // Start-up: registers the fallbacks "depId" = "" and "terminated" = "NO", opens the store,
    // loads both histories (date ascending) and makes the newest stored calibration current
    // (the identity LUT when there is none).
    explicit NorvaneQAService(const Environment& environment);
    ~NorvaneQAService();
    NorvaneQAService(const NorvaneQAService&) = delete;
    NorvaneQAService& operator=(const NorvaneQAService&) = delete;

    // The current LUT's output for a level 0 to 1 (the level itself without a table); NaN for
    // a level outside 0 to 1.
    float lookup(float level) const;
    // The current LutData's 256 floats. apply, reset and clearCalibrationHistory replace the
    // LutData: fetch the pointer again for each use.
    const float* _getLutRef() const { return lutData_->_getLutRef(); }

    // Makes the event's calibration current: its points (sorted by `first`) and a LUT computed
    // from them. Null does nothing; an event with fewer than two usable points leaves the
    // service uncalibrated with the identity LUT. Nothing is saved, posted or uploaded.
    void apply(const std::shared_ptr<CalibrationEvent>& event);
    // Deletes every stored calibration (the QA history stays), then reset().
    void clearCalibrationHistory();
    // Back to the identity LUT and no points, when calibrated; otherwise nothing changes.
    // Stored events stay.
    void reset();

    // A new screen on each call (the integer is ignored; callers pass 0).
    std::shared_ptr<CalibrationViewController> calibrationViewController(int unused);
    std::shared_ptr<QATestViewController> qaTestViewController(int unused);
    std::shared_ptr<OverViewViewController> overviewViewController();

    bool isCalibrated() const { return !calibrationPoints_.empty(); }
    // The date of the newest stored calibration; nullopt when there is none.
    std::optional<base::Date> lastCalibrationDate() const;
    // The newest test result; null when there is none.
    std::shared_ptr<QATestEvent> lastQATestEvent() const;

    // Always true. When not calibrated, shows the alert "This device is not yet calibrated." /
    // "Do you want to calibrate now?" with the buttons "No" (index 0) and "Yes" (index 1) and
    // the tag 1, answered to the delegate; returns at once without waiting for the answer.
    bool checkCalibration(const void* sender, std::weak_ptr<ui::AlertViewDelegate> delegate);

    // A trigger (a calibration, a test, the settings switch): starts an upload when the user
    // default "upload" is on, "terminated" is off and the network is reachable; otherwise
    // nothing. Either way the pacing of retries starts afresh.
    void upload();

    // The shared lists: the calibration screen empties and fills calibrationPoints and
    // appends to calibrationEvents; the QA test appends to qaTestEvents.
    CalibrationEventList& calibrationEvents() { return calibrationEvents_; }
    QATestEventList& qaTestEvents() { return qaTestEvents_; }
    CalibrationPointList& calibrationPoints() { return calibrationPoints_; }
    const CalibrationEventList& calibrationEvents() const { return calibrationEvents_; }
    const QATestEventList& qaTestEvents() const { return qaTestEvents_; }
    const CalibrationPointList& calibrationPoints() const { return calibrationPoints_; }
    const std::shared_ptr<store::Context>& managedObjectContext() const { return context_; }
    // The current LUT, shared so that a holder notices when it is replaced.
    const std::shared_ptr<LutData>& lutData() const { return lutData_; }
    // No component sets it: always null.
    const XYArray* BrevioData() const { return nullptr; }

    // The reporting agent's last queue status in the current run: 0 empty, 1 not empty,
    // 2 full. Reset to 0 at the start of each run.
    std::int32_t status() const { return status_.load(); }
    base::UserDefaults& defaults() const { return *defaults_; }
    base::Settings& settings() const { return *settings_; }

    // The agent's callbacks, on the upload worker inside the agent's calls.
    // The queue status changed (and the queue was seen non-empty when it is not 0).
    void onQueueStatus(std::int32_t status);
    // A message to the server failed at the transport or HTTP level: logged.
    void onWebError(std::int32_t serverId, std::int32_t error);
    // The server switches reporting off for good: "terminated" on, then "upload" off.
    void onSetTag();
    // True when onWebError was called in the current run.
    bool webErrorInRun() const { return webErrorInRun_.load(); }
    // True when the queue status was seen other than 0 in the current run.
    bool queueSeenNonEmpty() const { return queueSeenNonEmpty_.load(); }

    // Runs started so far (each passed the gate).
    int uploadRunCount() const { return runsStarted_.load(); }
    // The delay of the retry waiting on its timer, or nullopt when none waits. Main thread.
    std::optional<double> pendingRetryDelay() const;

    // Returns when every upload run queued so far has finished, with its marks saved or its
    // retry scheduled. On the main thread it runs the main queue meanwhile (a run reads and
    // marks the store there).
    void waitForUploads();

    // Main thread, as the program ends: from now on no run starts (triggers and retries are
    // ignored, runs still queued are dropped) and the run in progress stops after its current
    // agent call, its marks still saved when it delivered. Runs the main queue while it waits,
    // at most `seconds`; true when no run is left on the worker. The program must not end
    // while a run is left: the worker still uses what the program's exit destroys.
    bool stopUploads(double seconds);
    // stopUploads of the shared instance, when it was created; true when it was not.
    static bool stopSharedUploads(double seconds);
    // True once stopUploads was called; the agent's calls of a run end on it.
    bool uploadsStopped() const { return stopped_.load(); }

  private:
    enum class Gate { Open, ReportingOff, Terminated, NoNetwork };
    Gate gate() const;
    // Hands one run to the upload worker.
    void startUpload();
    // One reporting run, on the upload worker (NorvaneQAServiceUpload.cpp).
    void doUpload();
    // Main thread, within a run: what it reports, and the marks after it was delivered.
    UploadSnapshot readUploadSnapshot() const;
    void markUploaded(const UploadSnapshot& snapshot);
    // Main thread: a run (or a retry the gate stopped for want of network) did not deliver;
    // no retry is scheduled while another run is queued (it tries anyway).
    void runFailed(bool anotherRunQueued);
    // The retry timer fired: through the gate again, without starting the pacing afresh.
    void retryUpload();
    void cancelRetry();

    base::UserDefaults* defaults_;
    base::Settings* settings_;
    UploadReporter reporter_;
    std::shared_ptr<store::Context> context_;
    CalibrationPointList calibrationPoints_;
    CalibrationEventList calibrationEvents_;
    QATestEventList qaTestEvents_;
    std::shared_ptr<LutData> lutData_;
    std::atomic<std::int32_t> status_{0};
    std::atomic<bool> queueSeenNonEmpty_{false};
    std::atomic<bool> webErrorInRun_{false};
    std::shared_ptr<sys::Reachability> internetReach_;
    std::shared_ptr<sys::Reachability> wifiReach_;
    // Main thread.
    RetryPacer retryPacer_;
    std::shared_ptr<base::Timer> retryTimer_;
    double retryDelay_ = 0;
    std::atomic<int> runsQueued_{0};
    std::atomic<int> runsStarted_{0};
    std::atomic<bool> stopped_{false};
    // Last: destroyed first, so a run still queued finishes while the rest stands.
    base::WorkerQueue uploadWorker_{"upload"};
};

}  // namespace service
