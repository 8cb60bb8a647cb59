// One reporting run of the service, on its upload worker, and the pacing of the retries
// after a run that left data undelivered.
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/base/clock.h"
#include "platform/base/log.h"
#include "platform/base/main_queue.h"
#include "platform/base/run_loop.h"
#include "platform/base/uuid.h"
#include "platform/system/device_name.h"
#include "service/store/NorvaneQAService.h"

namespace service {
namespace {

template <class Event>
UploadEventSnapshot snapshotOf(const std::shared_ptr<Event>& event) {
    UploadEventSnapshot out;
    out.object = event;
    out.uploaded = event->uploaded();
    out.date = event->date();
    return out;
}

// The stored event the snapshot was taken of, when it still exists (not deleted).
template <class Event>
std::shared_ptr<Event> stillStored(store::Context& context, const UploadEventSnapshot& snapshot) {
    const auto object = snapshot.object.lock();
    if (!object)
        return nullptr;
    for (auto& event : context.fetchAll<Event>()) {
        if (event == object)
            return event;
    }
    return nullptr;
}

}  // namespace

void NorvaneQAService::doUpload() {
    status_ = 0;
    queueSeenNonEmpty_ = false;
    webErrorInRun_ = false;

    std::string server = settings_->value(base::settings::kReportingServer).value_or("");
    while (!server.empty() && server.back() == '/')
        server.pop_back();
    if (server.empty()) {
        base::log(
            "Upload not started: no reporting server is set (\"reporting.server\" in "
            "tavrix.conf).");
        return;
    }

    // The installation's serial number, made once.
    std::string serial = defaults_->stringValue("uuid").value_or("");
    if (serial.empty()) {
        serial = base::makeUuid();
        defaults_->setString("uuid", serial);
    }
    const std::string name =
        defaults_->stringValue("Tavrix device name").value_or(sys::deviceName());

    UploadSnapshot snapshot;
    base::MainQueue::postAndWait([&] { snapshot = readUploadSnapshot(); });
    const std::optional<bool> testMark = snapshot.test ? snapshot.test->uploaded : std::nullopt;
    base::logf("QATestEvent uploaded: %s", !testMark ? "(null)" : *testMark ? "1" : "0");

    UploadRequest request;
    request.serverURL = server + "/eMessage";
    request.caFile = settings_->value(base::settings::kReportingCAFile);
    if (request.caFile && request.caFile->empty())
        request.caFile.reset();
    request.serialNumber = serial;
    request.items = composeUploadItems(snapshot, name, base::Clock::wallNow());

    const bool allPosted = reporter_(*this, request);
    // Delivered only when every item was queued and the queue was seen to fill and then to
    // empty again.
    if (allPosted && queueSeenNonEmpty_ && status_ == 0) {
        base::MainQueue::postAndWait([&] { markUploaded(snapshot); });
        return;
    }
    if (status_ != 0) {
        base::log("Upload failed. DRM Queue still contained messages on shutdown. Retrying.");
    } else {
        base::log("Upload failed. Not every data item was queued and delivered. Retrying.");
    }
    // Read on the main thread, where triggers queue runs: a trigger that came while this run
    // was ending is seen, so no retry is scheduled beside the run it queued.
    base::MainQueue::postAndWait([&] { runFailed(runsQueued_ > 1); });
}

UploadSnapshot NorvaneQAService::readUploadSnapshot() const {
    UploadSnapshot snapshot;
    if (const auto test = lastQATestEvent()) {
        snapshot.test = snapshotOf(test);
        snapshot.test->calibratedScore = test->calibratedScore();
    }
    if (!calibrationEvents_.empty())
        snapshot.calibration = snapshotOf(calibrationEvents_.back());
    return snapshot;
}

void NorvaneQAService::markUploaded(const UploadSnapshot& snapshot) {
    retryPacer_.reset();
    if (!context_)
        return;
    bool marked = false;
    if (isDueTest(snapshot.test)) {
        if (auto event = stillStored<QATestEvent>(*context_, *snapshot.test);
            event && !event->uploaded()) {
            event->setUploaded(true);
            marked = true;
        }
    }
    if (isDueCalibration(snapshot.calibration)) {
        if (auto event = stillStored<CalibrationEvent>(*context_, *snapshot.calibration);
            event && !event->uploaded()) {
            event->setUploaded(true);
            marked = true;
        }
    }
    if (marked && !context_->save())
        base::log("save failed");
}

void NorvaneQAService::runFailed(bool anotherRunQueued) {
    if (anotherRunQueued || stopped_)
        return;
    const auto delay = retryPacer_.failed();
    if (!delay) {
        base::logf(
            "Upload retries stopped after %d failed retries in a row; the next "
            "calibration, test or switch starts them again.",
            RetryPacer::kMaxRetries);
        return;
    }
    cancelRetry();
    retryDelay_ = *delay;
    retryTimer_ = base::Timer::scheduled(*delay, base::Repeats::No, [this](base::Timer&) {
        retryTimer_.reset();
        retryUpload();
    });
}

void NorvaneQAService::retryUpload() {
    switch (gate()) {
        case Gate::Open:
            startUpload();
            break;
        case Gate::NoNetwork:
            // Still offline: this try counts as failed, and the next one waits longer.
            runFailed(runsQueued_ > 0);
            break;
        case Gate::ReportingOff:
        case Gate::Terminated:
            break;  // reporting was switched off: no more retries
    }
}

void NorvaneQAService::cancelRetry() {
    if (retryTimer_) {
        retryTimer_->invalidate();
        retryTimer_.reset();
    }
}

bool NorvaneQAService::stopUploads(double seconds) {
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
        base::RunLoop::main().waitForWork(std::min(left, 0.005));
    }
}

std::optional<double> NorvaneQAService::pendingRetryDelay() const {
    if (!retryTimer_ || !retryTimer_->isValid())
        return std::nullopt;
    return retryDelay_;
}

void NorvaneQAService::waitForUploads() {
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

void NorvaneQAService::onQueueStatus(std::int32_t status) {
    status_ = status;
    if (status != 0)
        queueSeenNonEmpty_ = true;
}

void NorvaneQAService::onWebError(std::int32_t /*serverId*/, std::int32_t /*error*/) {
    webErrorInRun_ = true;
    base::log("A server error occured.");
}

void NorvaneQAService::onSetTag() {
    defaults_->setBool("terminated", true);
    defaults_->setBool("upload", false);
}

}  // namespace service
