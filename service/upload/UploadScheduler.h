// When results are reported, and the runs that report them: the gate (not stopped by the
// server, reporting on, a usable server setting, a reachable network), one run at a time on the
// upload worker, the paced retries after a run that left data undelivered, what became of a run
// for the one who asked for it, and the stop at the end of the program.
//
// The history a run reports from belongs to the main thread: the run reads what it sends there
// before it reaches the agent, and sets the marks there once it was delivered. The agent's four
// callbacks reach the scheduler whose run is inside the agent (onQueueStatus, onWebError,
// onSetTag, and the log line, which needs no scheduler).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/settings.h"
#include "platform/base/timer.h"
#include "platform/base/user_defaults.h"
#include "platform/base/worker_queue.h"
#include "platform/system/reachability.h"
#include "service/upload/UploadRun.h"

namespace service {

class UploadScheduler;

// Whether a reporting run can start now, and when it cannot, why: the first of these that holds,
// in this order. The server's stop comes before the user's own switch, which it also turns off.
enum class UploadGate {
    Open,            // a run can start
    Stopped,         // the program is ending
    Terminated,      // the server has stopped reporting for good (the user default "terminated")
    ReportingOff,    // the user default "upload" is off
    NoServer,        // no "reporting.server" is set
    UnusableServer,  // "reporting.server" is no http:// or https:// address
    ServerPortNotANumber,  // its port is not a number
    ServerPortOutOfRange,  // its port is 0 or above 65535
    NoNetwork,             // neither Wi-Fi nor the cellular network is reachable
};
// The answer in a few words that end a sentence such as "Nothing is sent: %s.".
const char* uploadGateText(UploadGate gate);

// What became of a run, told on the main thread once it has ended (see UploadScheduler::upload).
struct UploadOutcome {
    bool delivered = false;
    // Not delivered: why (undeliveredReason), and what follows. A retry waits `retryDelay`
    // seconds, or a run queued meanwhile (`anotherRunQueued`) tries at once, or neither (the
    // retries stopped until the next trigger). `gate` is the gate as the run ended: closed for
    // another reason than the network, it stops the retry too.
    std::string reason{};
    std::optional<double> retryDelay{};
    bool anotherRunQueued = false;
    UploadGate gate = UploadGate::Open;
};
using UploadDone = std::function<void(const UploadOutcome&)>;
// What an undelivered run means for the user, in two sentences: that the report was not
// delivered and why, and when it is tried again or why not.
std::string uploadOutcomeText(const UploadOutcome& outcome);
// The UploadDone of a run the user asked for: when it was not delivered, an alert with one
// "Close" button says so (uploadOutcomeText), in the window, whatever screen asked.
void tellUndeliveredUpload(const UploadOutcome& outcome);

// What one reporting run hands to the reporting agent.
struct UploadRequest {
    std::string serverURL;              // the base address followed by "/eMessage"
    std::optional<std::string> caFile;  // trusted roots for the server, besides the system's
    std::string serialNumber;           // the installation's "uuid"
    std::vector<UploadItem> items;      // in posting order
};

// Delivers one run's items; true only when every item was queued. The program's own goes
// through the reporting agent (reportThroughAgent), which calls the scheduler's onQueueStatus,
// onWebError and onSetTag from inside the agent's calls.
using UploadReporter = std::function<bool(UploadScheduler&, const UploadRequest&)>;
bool reportThroughAgent(UploadScheduler& uploads, const UploadRequest& request);

// What a run needs of the history, called on the main thread: the newest events as they stand
// before the run, and the marks once the run delivered them.
struct UploadHistory {
    std::function<UploadSnapshot()> snapshot;
    std::function<void(const UploadSnapshot&)> markUploaded;
};

class UploadScheduler {
  public:
    // The gate's settings and network, and the way items are delivered. Empty fields take the
    // program's own: the system's reachability monitors and the reporting agent.
    struct Environment {
        base::UserDefaults* defaults = nullptr;
        base::Settings* settings = nullptr;
        std::shared_ptr<sys::Reachability> internetReach;
        std::shared_ptr<sys::Reachability> wifiReach;
        UploadReporter reporter{};
    };

    // `defaults` and `settings` must outlive the scheduler.
    UploadScheduler(Environment environment, UploadHistory history);
    // Waits for the runs still queued (serving the main queue meanwhile, on the main thread)
    // and cancels a retry that waits.
    ~UploadScheduler();
    UploadScheduler(const UploadScheduler&) = delete;
    UploadScheduler& operator=(const UploadScheduler&) = delete;

    // Whether a run can start now. Main thread (the server setting, the defaults and the
    // network are read as they are).
    UploadGate gate() const;
    // A trigger (a calibration, a test, the report button, the settings switch): starts a run
    // when the gate is open; otherwise nothing, with a line in the log when the server setting
    // is missing or unusable. Either way the pacing of retries starts afresh. Returns the
    // gate's answer: Open exactly when a run was started. Main thread.
    // `done`, when given, hears what became of that run, on the main thread once it has ended
    // (after the runs queued before it), with its retry already scheduled; it is not called
    // when the gate was closed, nor once the program is ending (stopUploads).
    UploadGate upload(UploadDone done = {});
    // What a run started now would report of the history. Main thread.
    UploadContents contents() const { return uploadContents(history_.snapshot()); }

    // The agent's callbacks, on the upload worker inside the agent's calls.
    // The queue status changed (and the queue was seen non-empty when it is not 0).
    void onQueueStatus(std::int32_t status);
    // A message to the server failed at the transport or HTTP level: logged.
    void onWebError(std::int32_t serverId, std::int32_t error);
    // The server answered a message with an HTTP status other than 200, which the agent only
    // logs (and counts as a failure of that server).
    void onHttpStatus(int status);
    // The server switches reporting off for good: "terminated" on, then "upload" off.
    void onSetTag();

    // The reporting agent's last queue status in the current run: 0 empty, 1 not empty,
    // 2 full. Reset to 0 at the start of each run.
    std::int32_t status() const { return status_.load(); }
    // True when a message failed in the current run: onWebError or onHttpStatus was called.
    bool failureInRun() const { return webErrorInRun_.load() || httpStatus_.load() != 0; }

    // Runs started so far (each passed the gate).
    int uploadRunCount() const { return runsStarted_.load(); }
    // The delay of the retry waiting on its timer, or nullopt when none waits. Main thread.
    std::optional<double> pendingRetryDelay() const;

    // Returns when every run queued so far has finished, with its marks saved or its retry
    // scheduled. On the main thread it runs the main queue meanwhile (a run reads and marks the
    // history there).
    void waitForUploads();

    // Main thread, as the program ends: from now on no run starts (triggers and retries are
    // ignored, runs still queued are dropped) and the run in progress stops after its current
    // agent call, its marks still saved when it delivered. Runs the main queue while it waits,
    // at most `seconds`; true when no run is left on the worker. The program must not end
    // while a run is left: the worker still uses what the program's exit destroys.
    bool stopUploads(double seconds);
    // True once stopUploads was called; the agent's calls of a run end on it.
    bool uploadsStopped() const { return stopped_.load(); }

  private:
    // The server setting as a run uses it: the base address without trailing slashes ("" when
    // there is none).
    std::string reportingServer() const;
    // The gate, with the line in the log for a missing server setting, or for an unusable one
    // with why (said once for each such value, until the setting changes). Main thread.
    UploadGate passGate();
    // Hands one run to the upload worker, to the server set now.
    void startUpload(UploadDone done = {});
    // One reporting run to `server` (the base address), on the upload worker.
    void doUpload(const std::string& server, const UploadDone& done);
    // Main thread: a run (or a retry the gate stopped for want of network) did not deliver;
    // no retry is scheduled while another run is queued (it tries anyway). Returns the delay
    // of the retry it scheduled.
    std::optional<double> runFailed(bool anotherRunQueued);
    // The retry timer fired: through the gate again, without starting the pacing afresh.
    void retryUpload();
    void cancelRetry();

    base::UserDefaults* defaults_;
    base::Settings* settings_;
    std::shared_ptr<sys::Reachability> internetReach_;
    std::shared_ptr<sys::Reachability> wifiReach_;
    UploadReporter reporter_;
    UploadHistory history_;
    std::atomic<std::int32_t> status_{0};
    std::atomic<bool> queueSeenNonEmpty_{false};
    std::atomic<bool> webErrorInRun_{false};
    // The current run's last web error code, and last HTTP status other than 200 (0: none).
    std::atomic<std::int32_t> webError_{0};
    std::atomic<int> httpStatus_{0};
    // Main thread. The server setting last found unusable, so that it is said once.
    std::string unusableServer_;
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
