/*
 * Implements the process-wide service. The constructor opens the history store, loads both
 * histories in ascending date order and applies the newest calibration. After that, apply, reset
 * and clearCalibrationHistory replace lutData_ and calibrationPoints_, and isCalibrated follows
 * whether points remain. saveResult and checkStore turn store states into alerts for the user. The
 * upload scheduler reaches back into the object through two callbacks. readUploadSnapshot collects
 * the newest test and calibration, and markUploaded later marks those same events uploaded,
 * provided they are still stored.
 */
#include "service/store/NorvaneQAService.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "platform/base/log.h"
#include "platform/base/message_words.h"
#include "platform/base/paths.h"
#include "service/defaults/DefaultsKeys.h"
#include "service/store/HistoryModel.h"

namespace service {

namespace {
// The shared instance once it exists, for finishSharedInstance (which must not create it).
std::atomic<NorvaneQAService*> g_sharedInstance{nullptr};
}  // namespace

NorvaneQAService& NorvaneQAService::sharedInstance() {
    // Created once, under the lock of the function-local static, from whichever thread comes
    // first; never destroyed.
    static NorvaneQAService* instance = [] {
        // The pointer is published for finishSharedInstance within the same one-time
        // initialisation.
        auto* created = new NorvaneQAService(Environment{});
        g_sharedInstance = created;
        return created;
    }();
    return *instance;
}

// Never creates the instance: when it was never used, there is nothing to finish, and the answer
// is true.
bool NorvaneQAService::finishSharedInstance(double seconds) {
    NorvaneQAService* instance = g_sharedInstance.load();
    return instance ? instance->finish(seconds) : true;
}

bool NorvaneQAService::finish(double seconds) {
    // Uploads stop first, so a run's uploaded marks can reach the context before the last save and
    // the close.
    const bool stopped = uploads_.stopUploads(seconds);
    // A result that waits since its save failed (the disk was full) has this last chance.
    if (context_->hasChanges())
        context_->save();
    context_->close();
    return stopped;
}

// Null defaults or settings fall back to the standard ones; uploads_ can use defaults_ and
// settings_ because both are declared, and so initialised, before it.
NorvaneQAService::NorvaneQAService(const Environment& environment)
    : defaults_(environment.defaults ? environment.defaults : &base::UserDefaults::standard()),
      settings_(environment.settings ? environment.settings : &base::Settings::standard()),
      uploads_({defaults_, settings_, environment.internetReach, environment.wifiReach,
                environment.reporter},
               {[this] { return readUploadSnapshot(); },
                [this](const UploadSnapshot& snapshot) { markUploaded(snapshot); }}) {
    // Registered fallbacks only answer while no value is stored under the key.
    defaults_->registerDefaults({{defaults::kDepId, defaults::kDepIdFallback}});
    defaults_->registerDefaults({{defaults::kTerminated, defaults::kTerminatedFallback}});

    const std::filesystem::path file = environment.storeFile.empty()
                                           ? base::paths::documentsDirectory() / "dataStore.sqlite"
                                           : environment.storeFile;
    // A store that cannot be used leaves both histories empty; the store logs why. One that
    // cannot be read is never written over: the store moves it aside and starts anew.
    context_ = store::Context::open(file, historySchema(), {store::Unreadable::MoveAside});
    // A read-only store is only logged here; the user hears of it through checkStore.
    if (context_->isReadOnly())
        base::logf("Results cannot be saved: the store %s is open for reading only (%s).",
                   file.c_str(), context_->whyReadOnly().c_str());

    // Sorted by date ascending, so back() is the newest calibration, here and in
    // lastCalibrationDate.
    calibrationEvents_ = context_->fetchAll<CalibrationEvent>("date");
    // Gives lookup and _getLutRef a table even when no calibration is stored.
    lutData_ = std::make_shared<LutData>();
    // The newest stored calibration is the one in force, the one the status panel shows.
    if (!calibrationEvents_.empty())
        apply(calibrationEvents_.back());
    // Also ascending by date, so lastQATestEvent returns back().
    qaTestEvents_ = context_->fetchAll<QATestEvent>("date");
}

// The scheduler, destroyed first, waits for the runs still queued.
NorvaneQAService::~NorvaneQAService() = default;

float NorvaneQAService::lookup(float level) const {
    // Written as a negated range test so that NaN, for which both comparisons are false, also
    // returns NaN.
    if (!(level >= 0.0f && level <= 1.0f))
        return std::numeric_limits<float>::quiet_NaN();
    const XYArray& table = lutData_->_getXyLutRef();
    if (table.count() == 0)
        return level;
    // The table maps 0 to 255 on both axes: level 0.5 looks up x = 127.5 and divides the y found
    // by 255.
    return static_cast<float>(table.getYWithX(static_cast<double>(level) * 255.0) / 255.0);
}

void NorvaneQAService::apply(const std::shared_ptr<CalibrationEvent>& event) {
    if (!event)
        return;
    CalibrationPointList points = event->calibrationPoints();
    // Points with an unset `first` sort first (as minus infinity); stable_sort keeps stored order
    // among equal values.
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
        return a->first().value_or(-INFINITY) < b->first().value_or(-INFINITY);
    });
    // A fresh LutData on each call, so a holder of the old shared pointer keeps the old table
    // rather than seeing it change.
    lutData_ = std::make_shared<LutData>();
    // Fewer than two usable points make no curve: such an event counts as one without points.
    const auto lutPoints = toLutPoints(points);
    // The short-circuit skips calculateDicom for fewer than two points; clearing the points in
    // either failure case makes isCalibrated false.
    if (lutPoints.size() < 2 ||
        !lutData_->calculateDicom(lutPoints, kCalibrationLmin, kCalibrationLmax)) {
        points.clear();
    }
    calibrationPoints_ = std::move(points);
}

void NorvaneQAService::reset() {
    // When uncalibrated, the current LutData is kept as it is rather than replaced.
    if (!isCalibrated())
        return;
    lutData_ = std::make_shared<LutData>();
    calibrationPoints_.clear();
}

bool NorvaneQAService::clearCalibrationHistory(std::string* why) {
    // All of them go from the file, or none: a history half cleared, or deletes left waiting
    // for the next save, would bring back or take away calibrations the list does not show.
    if (!context_->deleteObjectsNow({calibrationEvents_.begin(), calibrationEvents_.end()})) {
        if (why)
            *why = whyNotWritten();
        return false;
    }
    calibrationEvents_.clear();
    reset();
    return true;
}

std::string NorvaneQAService::whyNotWritten() const {
    // Checked from broadest to narrowest: no store, then a read-only store, then the last save's
    // own error.
    if (!context_->hasStore())
        return "the history store is not available (" + context_->whyNoStore() + ")";
    if (context_->isReadOnly())
        return "the history can be read but not written (" + context_->whyReadOnly() + ")";
    return "the history store could not be written (" + context_->saveError() + ")";
}

bool NorvaneQAService::saveResult(const std::shared_ptr<store::Object>& result,
                                  const SaveFailureTexts& texts) {
    // The save's return value is not used: the result is judged written when it no longer has
    // changes.
    context_->save();
    if (!result->hasChanges())
        return true;
    base::log("save failed");
    std::string message;
    // A writable store keeps the result pending in the context; otherwise the message says it
    // cannot be kept in this run.
    if (context_->hasStore() && !context_->isReadOnly()) {
        // Pending in the context: every later save writes it along, if it can.
        message = texts.notSavedYet + ": " + context_->saveError() +
                  ". It will be saved with the next result, or as the program ends, " +
                  (context_->saveFoundTheDiskFull() ? "once there is room."
                                                    : "if the store can be written then.");
    } else {
        message = texts.notKept + ": " +
                  (context_->isReadOnly() ? context_->whyReadOnly()
                                          : std::string("the history store is not available")) +
                  ".";
    }
    ui::AlertView::showClose(texts.title, message);
    return false;
}

namespace {

// What a file beside the store is to a person, by its name's end.
std::string partName(const std::filesystem::path& aside) {
    // Names the leftover file by its suffix: "-wal" is the log, "-shm" the index, anything else
    // the journal.
    const std::string name = aside.filename().string();
    if (name.ends_with("-wal"))
        return "log";
    if (name.ends_with("-shm"))
        return "index";
    return "journal";
}

}  // namespace

void NorvaneQAService::checkStore() {
    if (storeChecked_)
        return;
    // Set before any alert, so every later call returns at once, whichever alerts this one showed.
    storeChecked_ = true;
    const bool writable = context_->hasStore() && !context_->isReadOnly();
    const std::string startsAgain = std::string(". The history starts again empty") +
                                    (writable ? " and keeps the results from now on." : ".");
    // Leftovers without their store: "one" chooses between "was ... it is" and "were ... they
    // are", e.g. a lone "-wal" file reads "its log was".
    if (const auto& left = context_->leftoversMovedAside(); !left.empty()) {
        std::vector<std::string> parts, places;
        for (const auto& aside : left) {
            parts.push_back(partName(aside));
            places.push_back(aside.filename().string());
        }
        const bool one = left.size() == 1;
        ui::AlertView::showClose(
            "The history could not be read.",
            "The history store " + context_->file().string() + " was not there, but its " +
                base::listed(parts) +
                (one ? " was: it is kept beside it as " : " were: they are kept beside it as ") +
                base::listed(places) + startsAgain);
    }
    // Independent of the leftovers alert, so both can appear in the same call.
    if (const auto& aside = context_->movedAsideTo()) {
        ui::AlertView::showClose("The history could not be read.",
                                 "The history store " + context_->file().string() +
                                     " could not be read: " + context_->whyMovedAside() +
                                     ". It is kept as " + aside->string() + startsAgain);
    }
    std::string why;
    // The last alert appears only when results cannot be written; a writable store returns here
    // without it.
    if (!context_->hasStore()) {
        why = "The history store is not available: " + context_->whyNoStore() + ".";
    } else if (context_->isReadOnly()) {
        why = "The history can be read but not written: " + context_->whyReadOnly() + ".";
    } else {
        return;
    }
    ui::AlertView::showClose(
        "Results cannot be saved.",
        why + " Calibrations and QA tests can be done, but their results are not kept.");
}

std::optional<base::Date> NorvaneQAService::lastCalibrationDate() const {
    if (calibrationEvents_.empty())
        return std::nullopt;
    // The newest event's date, which can itself be unset.
    return calibrationEvents_.back()->date();
}

std::shared_ptr<QATestEvent> NorvaneQAService::lastQATestEvent() const {
    return qaTestEvents_.empty() ? nullptr : qaTestEvents_.back();
}

bool NorvaneQAService::checkCalibration(const void* /*sender*/,
                                        std::weak_ptr<ui::AlertViewDelegate> delegate) {
    // When calibrated, nothing is shown and the caller gets true all the same.
    if (!isCalibrated()) {
        auto alert = std::make_shared<ui::AlertView>("This device is not yet calibrated.",
                                                     "Do you want to calibrate now?",
                                                     std::move(delegate), "No");
        alert->addButtonWithTitle("Yes");
        alert->setTag(1);
        alert->show();
    }
    return true;
}

namespace {

// Copies the uploaded mark and the date, and keeps a reference to the event that stillStored locks
// later.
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
    // An event that has been released fails to lock; one deleted from the context is not among
    // fetchAll, so it is not found by pointer identity either.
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

// Only the test snapshot carries the calibrated score; each part stays empty when its list is
// empty.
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

// Marks only events still in the context whose uploaded mark is unset; whether each part is due is
// decided by isDueTest and isDueCalibration.
void NorvaneQAService::markUploaded(const UploadSnapshot& snapshot) {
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
    // One save covers both marks and runs only when something changed; a failure is only logged,
    // and the marks stay pending in the context.
    if (marked && !context_->save())
        base::log("save failed");
}

}  // namespace service
