// One reporting run on the upload worker, the gate before it, and the pacing of the retries
// after a run that left data undelivered.
#include "service/upload/UploadScheduler.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "agent/Ae.h"
#include "agent/http/AeURL.h"
#include "platform/base/clock.h"
#include "platform/base/log.h"
#include "platform/base/main_queue.h"
#include "platform/base/run_loop.h"
#include "platform/base/uuid.h"
#include "platform/system/device_name.h"
#include "platform/ui/alert_view.h"
#include "service/defaults/DefaultsKeys.h"

namespace service {

UploadScheduler::UploadScheduler(Environment environment, UploadHistory history)
    : defaults_(environment.defaults),
      settings_(environment.settings),
      internetReach_(environment.internetReach ? std::move(environment.internetReach)
                                               : sys::Reachability::forInternetConnection()),
      wifiReach_(environment.wifiReach ? std::move(environment.wifiReach)
                                       : sys::Reachability::forLocalWiFi()),
      reporter_(environment.reporter ? std::move(environment.reporter)
                                     : UploadReporter(reportThroughAgent)),
      history_(std::move(history)) {}

// Waiting comes first: a run still queued can end by scheduling a retry on the main thread.
// Cancelling afterwards also removes that retry, so no timer is left to fire into a destroyed
// scheduler.
UploadScheduler::~UploadScheduler() {
    waitForUploads();
    cancelRetry();
}

const char* uploadGateText(UploadGate gate) {
    switch (gate) {
        case UploadGate::Open:
            return "a report can start";
        case UploadGate::Stopped:
            return "the program is ending";
        case UploadGate::Terminated:
            return "the server has stopped reporting for this device";
        case UploadGate::ReportingOff:
            return "reporting is turned off in the Settings";
        case UploadGate::NoServer:
            return "no reporting server is configured";
        case UploadGate::UnusableServer:
            return "the reporting server is not an http:// or https:// address";
        case UploadGate::ServerPortNotANumber:
            return "the reporting server's port is not a number";
        case UploadGate::ServerPortOutOfRange:
            return "the reporting server's port is out of range (1 to 65535)";
        case UploadGate::NoNetwork:
            return "the network cannot be reached";
    }
    // Reached only for a value outside the named gates, for example one cast from an integer; the
    // switch above covers every enumerator.
    return "";
}

namespace {

// "30 seconds", "1 minute", "16 minutes".
std::string spokenDelay(double seconds) {
    const auto count = [](long n, const char* unit) {
        return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
    };
    // Below a minute the seconds are rounded but never shown as 0, so 0.2 s reads "1 second". From
    // 60 s on the minutes are rounded: 90 s gives lround(1.5) = 2, "2 minutes".
    if (seconds < 60)
        return count(std::max(1L, std::lround(seconds)), "second");
    return count(std::lround(seconds / 60), "minute");
}

}  // namespace

std::string uploadOutcomeText(const UploadOutcome& outcome) {
    if (outcome.delivered)
        return "The report was delivered to the Tavrix server.";
    std::string text = "The report was not delivered to the Tavrix server: " + outcome.reason + ".";
    // A gate closed for any reason but the network also ends retryUpload without a run, so this
    // sentence replaces any news of a retry. NoNetwork keeps the retry going, so it falls through
    // to the other cases.
    if (outcome.gate != UploadGate::Open && outcome.gate != UploadGate::NoNetwork) {
        text += std::string(" It will not be tried again: ") + uploadGateText(outcome.gate) + ".";
    } else if (outcome.anotherRunQueued) {
        text += " The next report, already waiting, tries again now.";
    } else if (outcome.retryDelay) {
        text += " It will be tried again in " + spokenDelay(*outcome.retryDelay) + ".";
    } else {
        text += " It will not be tried again until the next calibration, QA test or report.";
    }
    return text;
}

void tellUndeliveredUpload(const UploadOutcome& outcome) {
    if (!outcome.delivered)
        ui::AlertView::showClose("Report Not Delivered", uploadOutcomeText(outcome));
}

UploadGate UploadScheduler::upload(UploadDone done) {
    // Once stopping, the pacer and any waiting retry are left alone and `done` is dropped.
    if (stopped_)
        return UploadGate::Stopped;
    // Every trigger starts the retries afresh; a retry still waiting is superseded.
    retryPacer_.reset();
    cancelRetry();
    const UploadGate answer = passGate();
    // `done` only travels with a started run; on any closed gate it is discarded and never called,
    // so a caller learns of the refusal only from the returned gate.
    if (answer == UploadGate::Open)
        startUpload(std::move(done));
    return answer;
}

std::string UploadScheduler::reportingServer() const {
    std::string server = settings_->value(base::settings::kReportingServer).value_or("");
    while (!server.empty() && server.back() == '/')
        server.pop_back();
    return server;
}

UploadGate UploadScheduler::gate() const {
    if (stopped_)
        return UploadGate::Stopped;
    // Checked before the user's switch because onSetTag turns both on and off. Without this order,
    // a server stop would be reported as reporting turned off.
    if (defaults_->boolValue(defaults::kTerminated))
        return UploadGate::Terminated;
    if (!defaults_->boolValue(defaults::kUpload))
        return UploadGate::ReportingOff;
    const std::string server = reportingServer();
    if (server.empty())
        return UploadGate::NoServer;
    switch (reportingAddressFault(server)) {
        case ReportingAddressFault::None:
            break;
        case ReportingAddressFault::NotAnAddress:
            return UploadGate::UnusableServer;
        case ReportingAddressFault::PortNotANumber:
            return UploadGate::ServerPortNotANumber;
        case ReportingAddressFault::PortOutOfRange:
            return UploadGate::ServerPortOutOfRange;
    }
    // Any other status from either monitor, including an unknown one, closes the gate as
    // NoNetwork.
    if (wifiReach_->currentReachabilityStatus() == sys::NetworkStatus::ReachableViaWiFi ||
        internetReach_->currentReachabilityStatus() == sys::NetworkStatus::ReachableViaWWAN) {
        return UploadGate::Open;
    }
    return UploadGate::NoNetwork;
}

namespace {

// What the log says of a server setting the gate found unusable, after the setting's value;
// nullptr for the other answers.
const char* unusableServerLogText(UploadGate gate) {
    switch (gate) {
        case UploadGate::UnusableServer:
            return "is not an http:// or https:// address; nothing is reported until it is one";
        case UploadGate::ServerPortNotANumber:
            return "has a port that is not a number; nothing is reported until it is changed";
        case UploadGate::ServerPortOutOfRange:
            return "has a port out of range (1 to 65535); nothing is reported until it is changed";
        default:
            return nullptr;
    }
}

}  // namespace

UploadGate UploadScheduler::passGate() {
    const UploadGate answer = gate();
    if (answer == UploadGate::NoServer) {
        base::log(
            "Upload not started: no reporting server is set (\"reporting.server\" in "
            "tavrix.conf).");
    } else if (const char* why = unusableServerLogText(answer)) {
        // Every run would fail alike: no run, no retry, one line until the setting changes.
        const std::string server = reportingServer();
        // The line is logged only when the unusable value differs from the one last logged. Any
        // Open answer forgets it, so the same bad value entered again after a good one is logged
        // again. NoServer and NoNetwork leave the memory unchanged.
        if (server != unusableServer_) {
            char shown[256];
            // The setting reaches the log only through AeURLTextForLog, written into a 256-byte
            // buffer.
            AeURLTextForLog(server.c_str(), shown, sizeof shown);
            base::logf("Upload not started: the setting \"reporting.server\" (\"%s\") %s.", shown,
                       why);
        }
        unusableServer_ = server;
    } else if (answer == UploadGate::Open) {
        unusableServer_.clear();
    }
    return answer;
}

void UploadScheduler::startUpload(UploadDone done) {
    if (stopped_)
        return;
    // Counted on the main thread before posting, and decremented on the worker only after the run,
    // or after skipping it once stopped. A trigger arriving while a run ends is therefore already
    // counted when that run checks runsQueued_.
    ++runsQueued_;
    // The server is read at trigger time, so a later change of the setting does not redirect this
    // queued run.
    uploadWorker_.post([this, server = reportingServer(), done = std::move(done)] {
        if (!stopped_) {
            ++runsStarted_;
            doUpload(server, done);
        }
        --runsQueued_;
    });
}

void UploadScheduler::doUpload(const std::string& server, const UploadDone& done) {
    // The callback state is cleared per run because onQueueStatus, onWebError and onHttpStatus
    // only ever overwrite or set it.
    status_ = AeQueueEmpty;
    queueSeenNonEmpty_ = false;
    webErrorInRun_ = false;
    webError_ = 0;
    httpStatus_ = 0;

    // The installation's serial number, made once.
    std::string serial = defaults_->stringValue(defaults::kSerialNumber).value_or("");
    // An empty stored serial gets a fresh UUID that is saved, so every later run reports the same
    // one.
    if (serial.empty()) {
        serial = base::makeUuid();
        defaults_->setString(defaults::kSerialNumber, serial);
    }
    const std::string name =
        defaults_->stringValue(defaults::kDeviceName).value_or(sys::deviceName());

    UploadSnapshot snapshot;
    // Blocks the worker until the main thread has read the history, which belongs to that thread.
    base::MainQueue::postAndWait([&] { snapshot = history_.snapshot(); });
    const std::optional<bool> testMark = snapshot.test ? snapshot.test->uploaded : std::nullopt;
    base::logf("QATestEvent uploaded: %s", !testMark ? "(null)" : *testMark ? "1" : "0");

    UploadRequest request;
    request.serverURL = server + "/eMessage";
    request.caFile = settings_->value(base::settings::kReportingCAFile);
    if (request.caFile && request.caFile->empty())
        request.caFile.reset();
    request.serialNumber = serial;
    request.items = composeUploadItems(snapshot, name, base::Clock::wallNow());

    // The reporter calls this scheduler's callbacks while it runs, filling status_,
    // queueSeenNonEmpty_ and the error fields read below.
    const bool allPosted = reporter_(*this, request);
    // Delivered only when every item was queued and the queue was seen to fill and then to
    // empty again.
    if (allPosted && queueSeenNonEmpty_ && status_ == AeQueueEmpty) {
        // Marking and resetting the pacer happen on the main thread, where the history and the
        // pacer live.
        base::MainQueue::postAndWait([&] {
            retryPacer_.reset();
            history_.markUploaded(snapshot);
            if (done && !stopped_)
                done(UploadOutcome{.delivered = true});
        });
        return;
    }
    // A queue last seen non-empty means messages were left; otherwise either an item was not
    // queued or the queue never filled.
    if (status_ != AeQueueEmpty) {
        base::log("Upload failed. DRM Queue still contained messages on shutdown. Retrying.");
    } else {
        base::log("Upload failed. Not every data item was queued and delivered. Retrying.");
    }
    UploadOutcome outcome;
    outcome.reason = undeliveredReason(
        allPosted, webErrorInRun_ ? std::optional<std::int32_t>(webError_) : std::nullopt,
        httpStatus_ != 0 ? std::optional<int>(httpStatus_) : std::nullopt);
    // Read on the main thread, where triggers queue runs: a trigger that came while this run
    // was ending is seen, so no retry is scheduled beside the run it queued.
    base::MainQueue::postAndWait([&] {
        // This run still counts itself until its worker lambda returns, so only a count above 1
        // means a later trigger queued another run.
        outcome.anotherRunQueued = runsQueued_ > 1;
        outcome.retryDelay = runFailed(outcome.anotherRunQueued);
        // The gate is read again as the run ends, so the outcome reflects, for example, an
        // onSetTag received during this run.
        outcome.gate = gate();
        if (done && !stopped_)
            done(outcome);
    });
}

std::optional<double> UploadScheduler::runFailed(bool anotherRunQueued) {
    // No timer while another run is queued or the program is stopping, so a retry never runs
    // beside a queued run.
    if (anotherRunQueued || stopped_)
        return std::nullopt;
    const auto delay = retryPacer_.failed();
    if (!delay) {
        base::logf(
            "Upload retries stopped after %d failed retries in a row; the next "
            "calibration, test or switch starts them again.",
            RetryPacer::kMaxRetries);
        return std::nullopt;
    }
    // Any earlier timer is dropped so at most one retry waits.
    cancelRetry();
    retryDelay_ = *delay;
    // The handle is cleared before retrying, so pendingRetryDelay reports none while the retry
    // runs. A cancelRetry inside a following runFailed then leaves the timer that just fired
    // alone.
    retryTimer_ = base::Timer::scheduled(*delay, base::Repeats::No, [this](base::Timer&) {
        retryTimer_.reset();
        retryUpload();
    });
    return delay;
}

// Goes through passGate rather than upload, so the pacer is not reset and delays keep growing
// across failures: 30 s, 60 s, 120 s and so on.
void UploadScheduler::retryUpload() {
    switch (passGate()) {
        case UploadGate::Open:
            startUpload();
            break;
        case UploadGate::NoNetwork:
            // Still offline: this try counts as failed, and the next one waits longer.
            runFailed(runsQueued_ > 0);
            break;
        case UploadGate::Stopped:
        case UploadGate::Terminated:
        case UploadGate::NoServer:
        case UploadGate::UnusableServer:
        case UploadGate::ServerPortNotANumber:
        case UploadGate::ServerPortOutOfRange:
        case UploadGate::ReportingOff:
            break;  // reporting was switched off or cannot go anywhere: no more retries
    }
}

void UploadScheduler::cancelRetry() {
    if (retryTimer_) {
        retryTimer_->invalidate();
        retryTimer_.reset();
    }
}

bool UploadScheduler::stopUploads(double seconds) {
    stopped_ = true;
    cancelRetry();
    // A run reads and marks the store on the main thread: keep serving it while waiting.
    const double deadline = base::Clock::monotonicNow() + std::max(seconds, 0.0);
    for (;;) {
        base::RunLoop::main().runPending();
        if (runsQueued_ == 0)
            return true;
        const double left = deadline - base::Clock::monotonicNow();
        if (left <= 0)
            return false;
        // Sleeps at most 5 ms at a time, or less when the deadline is nearer, so runsQueued_ is
        // checked often.
        base::RunLoop::main().waitForWork(std::min(left, 0.005));
    }
}

std::optional<double> UploadScheduler::pendingRetryDelay() const {
    // A timer that was invalidated but not yet cleared counts as no retry waiting.
    if (!retryTimer_ || !retryTimer_->isValid())
        return std::nullopt;
    return retryDelay_;
}

void UploadScheduler::waitForUploads() {
    // Off the main thread, waiting for the worker is enough. On it, the worker may be blocked in
    // postAndWait, so the main queue must be served or both would wait forever.
    if (!base::MainQueue::isMainThread()) {
        uploadWorker_.waitUntilIdle();
        return;
    }
    // A run reads and marks the store on the main thread: keep serving it.
    while (runsQueued_ > 0) {
        base::RunLoop::main().runPending();
        if (runsQueued_ > 0)
            base::RunLoop::main().waitForWork(0.005);
    }
}

void UploadScheduler::onQueueStatus(std::int32_t status) {
    // Any non-zero status marks the queue as seen non-empty. Delivery needs that mark and a last
    // status of empty.
    status_ = status;
    if (status != AeQueueEmpty)
        queueSeenNonEmpty_ = true;
}

void UploadScheduler::onWebError(std::int32_t /*serverId*/, std::int32_t error) {
    // Only the last error code of the run is kept; the server id is ignored.
    webError_ = error;
    webErrorInRun_ = true;
    base::log("A server error occured.");
}

void UploadScheduler::onHttpStatus(int status) {
    httpStatus_ = status;
}

void UploadScheduler::onSetTag() {
    defaults_->setBool(defaults::kTerminated, true);
    defaults_->setBool(defaults::kUpload, false);
}

}  // namespace service
