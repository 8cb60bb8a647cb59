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
//   s.saveResult(event, {"The calibration could not be stored.",
//                        "It is in force, but not saved yet",
//                        "It is in force until the program ends, but it is not kept"});
//   s.lutData()->calculateDicom(toLutPoints(s.calibrationPoints()), kCalibrationLmin,
//                               kCalibrationLmax);
//   s.upload();
//   base::NotificationCenter::defaultCenter().post(kTavrixDataChangedNotification, view);
// A failed save logs "save failed", with the store's own reason ("save failed: …"), and tells
// the user in an alert whether the result waits for the next save or cannot be kept at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/base/date.h"
#include "platform/base/settings.h"
#include "platform/base/user_defaults.h"
#include "platform/store/context.h"
#include "platform/system/reachability.h"
#include "platform/ui/alert_view.h"
#include "service/lut/LutData.h"
#include "service/lut/XYArray.h"
#include "service/store/CalibrationEvent.h"
#include "service/store/CalibrationPoint.h"
#include "service/store/QATestEvent.h"
#include "service/upload/UploadScheduler.h"

namespace service {

// Posted by the calibration screen once it has saved an accepted calibration, recomputed the
// LUT and asked for an upload, with the calibration view as its object.
inline constexpr const char* kTavrixDataChangedNotification = "tavrix data changed notification";
// Observed by the viewer; nothing posts it.
inline constexpr const char* kCalibrationChangedNotification = "calibration changed notification";

// The service's screens. Each factory below is defined beside its screen (service/calibration,
// service/qatest, service/screens), in the same library as the service, so that every
// function declared here links wherever the service does.
class CalibrationViewController;
class QATestViewController;
class OverViewViewController;

// What the alert of a result that could not be saved says: its title, and how the message
// begins when the result waits for a later save ("It is not saved yet") and when it cannot be
// kept in this run ("It is not kept"); the reason and what follows come after.
struct SaveFailureTexts {
    std::string title;
    std::string notSavedYet;
    std::string notKept;
};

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
        // How a run delivers its items (the reporting agent when empty).
        UploadReporter reporter{};
    };

    // The one service of the process, created on first use (from any thread) with the
    // program's environment, and never destroyed.
    static NorvaneQAService& sharedInstance();

    // Start-up: registers the fallbacks "depId" = "" and "terminated" = "NO", opens the store,
    // loads both histories (date ascending) and makes the newest stored calibration current
    // (the identity LUT when there is none). A store file that is not a store or is damaged, or
    // a database that is not a history of this program, is moved aside under a dated name and a
    // new one started; one that cannot be written (a read-only file or folder, a full disk) is
    // read all the same: results are then not kept. The log says either, and checkStore()
    // tells the user.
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
    // Deletes every stored calibration (the QA history stays), then reset(). When the store
    // cannot be written (it is open for reading only, the disk is full), nothing changes: the
    // history, the calibration in force and the file stay as they are, nothing waits for a
    // later save, and false comes back with `why` (when given) in words for a person.
    bool clearCalibrationHistory(std::string* why = nullptr);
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

    // Saves the store after a screen added a result (a calibration, a test). When `result`
    // could not be written, logs "save failed" and tells the user in an alert with the
    // reason: a store open for writing keeps the result pending, and the next save (the next
    // result's, or the one as the program ends) writes it once it can, which the alert says;
    // a store that cannot be written in this run does not keep it. False then. The result
    // stays in the lists either way.
    bool saveResult(const std::shared_ptr<store::Object>& result, const SaveFailureTexts& texts);
    // Once in a run: when the store file could not be read and was moved aside, or was not
    // there while its log or index was, which was moved aside, shows the alert "The history
    // could not be read." with why and where the files are kept; when results cannot be saved
    // (the store can only be read, or there is none), the alert "Results cannot be saved."
    // with why. Later calls do nothing.
    void checkStore();

    // Whether an upload can start now, and when not, why (see UploadGate).
    UploadGate uploadGate() const { return uploads_.gate(); }
    // A trigger (a calibration, a test, the report button, the settings switch): starts an
    // upload when the gate is open; otherwise nothing (see UploadScheduler). Returns the
    // gate's answer: Open exactly when an upload was started. `done` hears what became of
    // that upload once it has ended (UploadScheduler::upload).
    UploadGate upload(UploadDone done = {}) { return uploads_.upload(std::move(done)); }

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
    // 2 full.
    std::int32_t status() const { return uploads_.status(); }
    base::UserDefaults& defaults() const { return *defaults_; }
    base::Settings& settings() const { return *settings_; }
    // When and how results are reported.
    UploadScheduler& uploads() { return uploads_; }

    // The program ends: the uploads stop (at most `seconds`, see UploadScheduler::stopUploads),
    // what an earlier save could not write is saved once more, and the store is closed, so
    // that the store file alone holds every save. True when no run is left.
    bool finish(double seconds);
    // finish() for the shared instance, when it was created.
    static bool finishSharedInstance(double seconds);

  private:
    // Why the last write to the store did not happen, as the user is told.
    std::string whyNotWritten() const;
    // Main thread, within a run: what it reports, and the marks after it was delivered.
    UploadSnapshot readUploadSnapshot() const;
    void markUploaded(const UploadSnapshot& snapshot);

    // Our own.
    base::UserDefaults* defaults_;
    base::Settings* settings_;
    // Fixed names behind their accessors (context_ is managedObjectContext).
    std::shared_ptr<store::Context> context_;
    CalibrationPointList calibrationPoints_;
    CalibrationEventList calibrationEvents_;
    QATestEventList qaTestEvents_;
    std::shared_ptr<LutData> lutData_;
    // Our own: checkStore() has run.
    bool storeChecked_ = false;
    // Our own, holding the fields of the upload (status, internetReach, wifiReach). Last:
    // destroyed first, so that a run still queued finishes while the history stands.
    UploadScheduler uploads_;
};

}  // namespace service
