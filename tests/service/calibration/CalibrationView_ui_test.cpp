/*
 * Runs the calibration screen end to end in a headless host. The CalibrationScreen fixture gets a
 * service from a ServiceHarness and opens the service's calibration controller in a Headless
 * window. It counts the delegate's calibrationEnded calls and records the object of each
 * data-changed notification. Tests tap, drag and answer alerts through the host as a user would.
 * They check the view's state at each step, what Yes, No and Start again leave in the service, its
 * LUT and the store file, and the pixels of snapshots. Parameterised suites repeat the pixel
 * checks at scales 1 and 2 and the fit checks for each window case.
 */
#include "service/calibration/CalibrationView.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/base/user_defaults.h"
#include "platform/host/headless.h"
#include "platform/store/context.h"
#include "platform/system/reachability.h"
#include "platform/ui/navigation_controller.h"
#include "service/calibration/CalibrationLayout.h"
#include "service/calibration/CalibrationViewController.h"
#include "service/store/HistoryModel.h"
#include "service/store/NorvaneQAService.h"
#include "tests/service/service_environment.h"
#include "tests/support/on_screen.h"

namespace service {
namespace {

namespace fs = std::filesystem;

// Counts calibrationEnded calls, so tests can tell whether the screen finished and how often.
struct RecordingDelegate : CalibrationViewDelegate {
    int ended = 0;
    void calibrationEnded() override { ++ended; }
};

gfx::Pixel grey(int level) {
    const auto v = static_cast<std::uint8_t>(level);
    return {v, v, v, 255};
}

class CalibrationScreen : public ::testing::Test {
  protected:
    // The lambda captures this, so TearDown must remove the observer before the fixture goes away.
    void SetUp() override {
        base::NotificationCenter::defaultCenter().addObserver(
            this, kTavrixDataChangedNotification,
            [this](const base::Notification& n) { posted_.push_back(n.object); });
    }

    // The observer is removed first, then the controller is released before the host that shows
    // it.
    void TearDown() override {
        base::NotificationCenter::defaultCenter().removeObserver(this);
        controller_.reset();
        host_.reset();
    }

    NorvaneQAService& service() { return harness_.service(); }
    fs::path storeFile() const { return harness_.storeFile(); }

    // Defaults to a portrait 768 x 1024 window at scale 1; runPending lets the host finish layout
    // before the first check. Calling open again replaces host, controller and delegate, as the
    // disk-full test does for each case.
    void open(gfx::Size size = {768, 1024}, float scale = 1) {
        host_ = std::make_unique<host::Headless>(size, scale);
        controller_ = service().calibrationViewController(0);
        delegate_ = std::make_shared<RecordingDelegate>();
        controller_->setDelegate(delegate_);
        host_->setRootViewController(controller_);
        host_->runPending();
    }

    CalibrationView& view() { return *controller_->calibrationView(); }

    // A point of a view, in window coordinates.
    gfx::Point inWindow(const ui::View& v, gfx::Point p) {
        // Converting to nullptr gives window coordinates, which the host's tap and drag expect.
        return v.convertPointToView(p, nullptr);
    }
    void tapCentre(const ui::View& v) {
        host_->tap(inWindow(v, {v.bounds().midX(), v.bounds().midY()}));
    }
    // Each press is a tap on the centre of the Next button as drawn, so a button laid out
    // off-screen or covered would fail here.
    void next(int times = 1) {
        for (int i = 0; i < times; ++i) {
            tapCentre(*view().setPointButton());
        }
    }

    testing_support::ServiceHarness harness_;
    std::unique_ptr<host::Headless> host_;
    std::shared_ptr<CalibrationViewController> controller_;
    std::shared_ptr<RecordingDelegate> delegate_;
    // Objects of the data-changed notifications, compared against &view().
    std::vector<const void*> posted_;
};

TEST_F(CalibrationScreen, EachStepSetsUpItsDitherRangeStartLevelAndCaption) {
    open();
    struct {
        float level1, level2, minimum, maximum, start;
        bool panelShown;
    } steps[] = {
        {0, 0, -127, 128, 0, true},    {255, 255, 127, 382, 255, true}, {0, 255, 0, 255, 182, true},
        {182, 255, 0, 255, 221, true}, {0, 182, 0, 255, 134, false},    {0, 134, 0, 255, 98, false},
        {0, 98, 0, 255, 72, false},    {0, 72, 0, 255, 53, false},
    };
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const auto& s = steps[k];
        EXPECT_EQ(view().calibrationPointIndex(), k);
        EXPECT_EQ(view().captionText(), "Step " + std::to_string(k + 1) + " of 8");
        EXPECT_EQ(view().adjustView()->calibrationPointIndex(), k);
        EXPECT_EQ(view().adjustView()->m_Level1(), s.level1);
        EXPECT_EQ(view().adjustView()->m_Level2(), s.level2);
        EXPECT_EQ(view().slider()->minimumValue(), s.minimum);
        EXPECT_EQ(view().slider()->maximumValue(), s.maximum);
        EXPECT_EQ(view().slider()->value(), s.start);
        EXPECT_EQ(view().adjustView()->m_Level(), s.start);
        EXPECT_EQ(!view().explanationView()->isHidden(), s.panelShown);
        if (s.panelShown) {
            EXPECT_EQ(view().explanationView()->alpha(), 1);
        }
        // The loop stops at the last step without pressing Next, so no completion alert is raised
        // here.
        if (k < 7) {
            next();
        }
    }
    EXPECT_EQ(controller_->navigationItem().title(), "Calibration");
}

TEST_F(CalibrationScreen, EightNextPressesStoreTheStartGuessesAndMakeThatLutCurrent) {
    open();
    // The pointer is kept to show the LUT is recomputed in place rather than replaced.
    const float* lut = service()._getLutRef();
    next(8);
    ASSERT_NE(view().completionAlert(), nullptr);
    EXPECT_EQ(view().completionAlert()->title(), "Calibration completed");
    EXPECT_EQ(view().completionAlert()->message(), "Do you want to use this data?");
    // The question is pending, so the delegate must not have been told yet.
    EXPECT_EQ(delegate_->ended, 0);
    ASSERT_TRUE(host_->answerAlert("Yes"));

    // Pairs of percentage and stored level, in entry order.
    const std::vector<std::pair<double, std::int64_t>> expected = {
        {0, 0}, {3.125, 53}, {6.25, 72}, {12.5, 98}, {25, 134}, {50, 182}, {75, 221}, {100, 255}};
    std::vector<std::pair<double, std::int64_t>> current;
    for (const auto& p : service().calibrationPoints()) {
        current.emplace_back(p->first().value_or(-1), p->second().value_or(-1));
    }
    EXPECT_EQ(current, expected);
    ASSERT_EQ(service().calibrationEvents().size(), 1u);
    const auto& event = service().calibrationEvents().back();
    EXPECT_TRUE(event->date().has_value());
    EXPECT_FALSE(event->uploaded().has_value());
    EXPECT_EQ(event->calibrationPoints().size(), 8u);

    // The LUT in force was recomputed in place from exactly these points.
    EXPECT_EQ(service()._getLutRef(), lut);
    LutData reference;
    std::vector<LutData::Point> points;
    for (const auto& [first, second] : expected) {
        points.push_back({first, static_cast<double>(second)});
    }
    // A reference LUT computed from the same points must match entry for entry, exactly, since the
    // inputs are the same.
    ASSERT_TRUE(reference.calculateDicom(points, kCalibrationLmin, kCalibrationLmax));
    for (int i = 0; i < LutData::kEntries; ++i) {
        ASSERT_EQ(lut[i], reference._getLutRef()[i]) << i;
    }
    EXPECT_TRUE(service().isCalibrated());

    // Exactly one data-changed notification, with the view as its object.
    EXPECT_EQ(posted_, (std::vector<const void*>{&view()}));
    EXPECT_EQ(delegate_->ended, 1);

    // And the event is in the store file.
    auto reopened = store::Context::open(storeFile(), historySchema());
    const auto events = reopened->fetchAll<CalibrationEvent>("date");
    ASSERT_EQ(events.size(), 1u);
    std::set<std::pair<double, std::int64_t>> stored;
    for (const auto& p : events[0]->calibrationPoints()) {
        stored.emplace(p->first().value_or(-1), p->second().value_or(-1));
    }
    EXPECT_EQ(stored,
              (std::set<std::pair<double, std::int64_t>>(expected.begin(), expected.end())));
}

// A calibration the store cannot take is in force, told to the user, and kept by the next save
// that goes through.
TEST_F(CalibrationScreen, AFailedSaveIsToldInAnAlertAndALaterSaveKeepsIt) {
    open();
    next(8);
    store::setStepFailure(1, true);  // the disk refuses every write from now on
    // Capture starts before Yes, so the failed save's log line is caught.
    base::LogCapture log;
    ASSERT_TRUE(host_->answerAlert("Yes"));
    store::setStepFailure(0, false);
    EXPECT_TRUE(log.contains("save failed"));
    auto alert = host_->window().topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "The calibration could not be stored.");
    EXPECT_NE(alert->message().find("disk I/O error"), std::string::npos) << alert->message();
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Close");
    // The calibration is in force, the screen finished and the notification went out once,
    // although the save failed.
    EXPECT_TRUE(service().isCalibrated());
    EXPECT_EQ(service().calibrationEvents().size(), 1u);
    EXPECT_EQ(delegate_->ended, 1);
    EXPECT_EQ(posted_.size(), 1u);
    ASSERT_TRUE(host_->answerAlert("Close"));

    // The event stays in the context after the failed save, so this save writes it, and the
    // restart reads it back from the file.
    ASSERT_TRUE(service().managedObjectContext()->save());
    controller_.reset();
    host_.reset();
    harness_.restart();
    EXPECT_EQ(service().calibrationEvents().size(), 1u);
    EXPECT_TRUE(service().isCalibrated());
}

// A calibration the disk has no room for is in force either way, and its alert says what
// becomes of it: when the disk filled during the run it waits and the next result saves it
// along; when the store could only be read from the start it is not kept. Set
// TAVRIX_SNAPSHOT_DIR to see both alerts at both orientations and both scales.
TEST_F(CalibrationScreen, TheAlertOfACalibrationTheDiskHasNoRoomForSaysWhatBecomesOfIt) {
    struct Case {
        const char* name;
        bool fullAtStart;
        const char* message;
        // fullAtStart chooses whether the store has room when the harness restarts, and so which
        // message the alert must show.
        size_t storedOnceThereIsRoom;  // calibrations after the next result and a restart
    };
    const Case cases[] = {
        {"not-saved-yet", false,
         "It is in force, but not saved yet: the disk is full. It will be saved with the next "
         "result, or as the program ends, once there is room.",
         1},
        {"not-kept", true,
         "It is in force until the program ends, but it is not kept: the disk is full.", 0},
    };
    const char* keep = std::getenv("TAVRIX_SNAPSHOT_DIR");
    // Only landscape at scale 1 runs by default; with a snapshot directory set, all four
    // orientations and scales run.
    std::vector<std::pair<gfx::Size, float>> looks = {{{1024, 768}, 1.0f}};
    if (keep)
        looks.insert(looks.end(), {{{768, 1024}, 1.0f}, {{1024, 768}, 2.0f}, {{768, 1024}, 2.0f}});
    for (const auto& [size, scale] : looks) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message()
                         << k.name << " at " << size.width << "x" << size.height << "@" << scale);
            // Set before the restart, so the harness opens the store with or without room.
            store::setDiskFull(k.fullAtStart);
            harness_.restart();
            open(size, scale);
            next(8);
            // The disk is full only for the save that Yes triggers.
            store::setDiskFull(true);
            ASSERT_TRUE(host_->answerAlert("Yes"));
            store::setDiskFull(false);
            auto alert = host_->window().topAlert();
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->title(), "The calibration could not be stored.");
            EXPECT_EQ(alert->message(), k.message);
            EXPECT_TRUE(service().isCalibrated());
            EXPECT_EQ(delegate_->ended, 1);
            if (keep) {
                host_->saveSnapshot(std::string(keep) + "/calibration-" + k.name + "-" +
                                    (size.width > size.height ? "landscape" : "portrait") +
                                    (scale == 2 ? "@2x" : "") + ".png");
            }
            ASSERT_TRUE(host_->answerAlert("Close"));
            // The next result: a test, saved as the test screen saves it.
            auto test = service().managedObjectContext()->insert<QATestEvent>();
            test->setDate(base::Date::now());
            service().qaTestEvents().push_back(test);
            service().saveResult(test, {"The QA test result could not be stored.",
                                        "It is not saved yet", "It is not kept"});
            controller_.reset();
            host_.reset();
            harness_.restart();
            EXPECT_EQ(service().calibrationEvents().size(), k.storedOnceThereIsRoom);
            // Cleared so the next case starts with no calibration stored.
            service().clearCalibrationHistory();
        }
    }
}

TEST_F(CalibrationScreen, NoStoresNothingAndLeavesTheLutInForce) {
    open();
    const float* lut = service()._getLutRef();
    // Values are copied because the pointer alone stays the same when the LUT changes in place.
    const std::vector<float> before(lut, lut + LutData::kEntries);
    next(8);
    ASSERT_TRUE(host_->answerAlert("No"));
    EXPECT_EQ(delegate_->ended, 1);
    EXPECT_TRUE(service().calibrationEvents().empty());
    EXPECT_TRUE(service().calibrationPoints().empty());
    EXPECT_EQ(service()._getLutRef(), lut);
    EXPECT_EQ(std::vector<float>(lut, lut + LutData::kEntries), before);
    // No answer stores nothing, so nothing is posted.
    EXPECT_TRUE(posted_.empty());
    auto reopened = store::Context::open(storeFile(), historySchema());
    EXPECT_TRUE(reopened->fetchAll<CalibrationEvent>().empty());
    EXPECT_TRUE(reopened->fetchAll<CalibrationPoint>().empty());
}

// Matches that cannot describe a display are not offered for use: the question says so and
// only starts again, from the first step and the start guesses, with nothing stored.
TEST_F(CalibrationScreen, InconsistentMatchesCanOnlyStartAgain) {
    open();
    const float* lut = service()._getLutRef();
    const std::vector<float> before(lut, lut + LutData::kEntries);
    // Levels by entry (0 % … 100 %): the 50 % match below the 25 % one.
    const double folded[8] = {0, 53, 72, 98, 150, 120, 221, 255};
    for (int32_t k = 0; k < 8; ++k) {
        // entryIndexOfStep gives the entry each step fills, so each step is set to the level meant
        // for its entry.
        view().slider()->setValue(
            static_cast<float>(folded[CalibrationPoints::entryIndexOfStep(k)]));
        next();
    }
    auto alert = view().completionAlert();
    ASSERT_NE(alert, nullptr);
    // The tag tells this alert apart from the usual completion question.
    EXPECT_EQ(alert->tag(), CalibrationView::kInconsistentAlertTag);
    EXPECT_NE(alert->message().find("inconsistent"), std::string::npos);
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Start again");
    ASSERT_TRUE(host_->answerAlert("Start again"));

    EXPECT_EQ(view().calibrationPointIndex(), 0);
    EXPECT_EQ(view().captionText(), "Step 1 of 8");
    EXPECT_EQ(view().slider()->value(), 0);
    // Entry 5, 50 %, is back at its start guess of 182.
    EXPECT_EQ(view().calibrationPoints().getEntry(5).value, 182);  // the start guess again
    EXPECT_FALSE(view().explanationView()->isHidden());
    EXPECT_EQ(view().explanationLabel()->text().rfind("Adjust the slider", 0), 0u);
    EXPECT_EQ(delegate_->ended, 0);
    EXPECT_TRUE(service().calibrationEvents().empty());
    EXPECT_FALSE(service().isCalibrated());
    // Neither the service nor its LUT changed when Start again was pressed.
    EXPECT_EQ(std::vector<float>(lut, lut + LutData::kEntries), before);
    EXPECT_TRUE(posted_.empty());

    // The new run ends with the usual question.
    next(8);
    ASSERT_NE(view().completionAlert(), nullptr);
    EXPECT_EQ(view().completionAlert()->tag(), CalibrationView::kCompletionAlertTag);
    ASSERT_TRUE(host_->answerAlert("Yes"));
    EXPECT_EQ(service().calibrationEvents().size(), 1u);
    EXPECT_EQ(delegate_->ended, 1);
}

TEST_F(CalibrationScreen, LevelsBeyondBlackAndWhiteAreClampedAndFractionsKeptUntilStored) {
    open();
    const ui::Slider& slider = *view().slider();
    const gfx::Point left = inWindow(slider, {0, slider.bounds().midY()});
    const gfx::Point right = inWindow(slider, {slider.bounds().width(), slider.bounds().midY()});
    host_->drag(inWindow(slider, {slider.bounds().midX(), slider.bounds().midY()}),
                {left.x - 40, left.y});
    // Dragging past the left end stops at step 0's minimum, -127.
    EXPECT_EQ(view().slider()->value(), -127);
    next();
    host_->drag(inWindow(slider, {slider.bounds().midX(), slider.bounds().midY()}),
                {right.x + 40, right.y});
    // Past the right end the value stops at step 1's maximum, 382.
    EXPECT_EQ(view().slider()->value(), 382);
    next(3);                           // white, 50 %, 75 % at their start guesses
    view().slider()->setValue(97.6f);  // 25 %
    next();
    view().slider()->setValue(97.6f);  // 12.5 %
    next();
    // The 6.25 % step dithers black with the 12.5 % match, unrounded.
    EXPECT_EQ(view().adjustView()->m_Level2(), 97.6f);
    // Entry 3 is 12.5 %; it keeps the float 97.6 widened to double, not a rounded level.
    EXPECT_EQ(view().calibrationPoints().getEntry(3).value, static_cast<double>(97.6f));
    next(2);
    ASSERT_TRUE(host_->answerAlert("Yes"));
    const auto& points = service().calibrationPoints();
    ASSERT_EQ(points.size(), 8u);
    // Levels are clamped when Next stores them and truncated to whole levels when saved, so -127
    // becomes 0, 382 becomes 255 and 97.6 becomes 97.
    EXPECT_EQ(points[0]->second(), 0);    // black, from -127
    EXPECT_EQ(points[7]->second(), 255);  // white, from 382
    EXPECT_EQ(points[3]->second(), 97);   // 12.5 %, 97.6 truncated
    EXPECT_EQ(points[4]->second(), 97);   // 25 %
}

TEST_F(CalibrationScreen, ButtonsStepOneLevelWithinTheRangeAndFadeThePanel) {
    open();
    const ui::View& panel = *view().explanationView();
    tapCentre(*view().oneDownButton());
    // One down from the start level 0 of step 0 gives -1, within its range of -127..128.
    EXPECT_EQ(view().slider()->value(), -1);
    EXPECT_EQ(view().adjustView()->m_Level(), -1);
    // The model alpha drops to 0 at once while the shown alpha fades, still between 0 and 1 half a
    // second later.
    EXPECT_EQ(panel.alpha(), 0);
    host_->advance(0.5);
    EXPECT_GT(panel.presentationAlpha(), 0);
    EXPECT_LT(panel.presentationAlpha(), 1);
    tapCentre(*view().oneUpButton());
    tapCentre(*view().oneUpButton());
    EXPECT_EQ(view().slider()->value(), 1);
    host_->advance(1.0);
    EXPECT_EQ(panel.presentationAlpha(), 0);

    // The next step shows the panel again at once, with its own picture and text.
    next();
    EXPECT_EQ(panel.alpha(), 1);
    EXPECT_EQ(panel.presentationAlpha(), 1);
    EXPECT_NE(view().explanationLabel()->text().find("on the left"), std::string::npos);
    for (int i = 0; i < 3; ++i) {
        tapCentre(*view().oneUpButton());
    }
    // Step 1 starts at 255 and allows up to 382, so three steps give 258.
    EXPECT_EQ(view().slider()->value(), 258);

    view().slider()->setValue(382);
    tapCentre(*view().oneUpButton());
    // At the maximum, one up leaves the value at 382.
    EXPECT_EQ(view().slider()->value(), 382);
}

TEST_F(CalibrationScreen, TapsOnTheZonesStepTheLevelAndSharedEdgesApplyBoth) {
    open();
    const gfx::Rect field = view().adjustView()->frame();
    const gfx::Rect zone1 = patchRect(field, 1);
    const gfx::Rect zone2 = patchRect(field, 2);
    const float y = field.midY();
    view().slider()->setValue(10);
    struct {
        const char* name;
        float x;
        float level;
    } taps[] = {
        {"left zone, where the black step draws no patch", field.x() + 10, 9},
        {"middle zone", field.midX(), 9},
        {"right zone", field.maxX() - 10, 10},
        {"edge of left and middle", zone1.x(), 9},
        {"edge of middle and right", zone2.x(), 10},
    };
    for (const auto& t : taps) {
        SCOPED_TRACE(t.name);
        // Zone x values are in the view's coordinates, like the field frame they come from, so the
        // tap converts from the view.
        host_->tap(inWindow(view(), {t.x, y}));
        EXPECT_EQ(view().slider()->value(), t.level);
        EXPECT_EQ(view().adjustView()->m_Level(), t.level);
    }
    // Taps do not fade the panel.
    EXPECT_EQ(view().explanationView()->alpha(), 1);
}

TEST_F(CalibrationScreen, DraggingBelowTheSliderRefinesAndANewTouchStartsFromTheFullRange) {
    open();
    base::LogCapture log;
    const ui::Slider& slider = *view().slider();
    const float w = slider.bounds().width();
    const float far = 2 * slider.bounds().height() + 100;
    host_->touchDown(inWindow(slider, {w / 2, 10}));
    host_->touchMove(inWindow(slider, {w / 2, far}));
    // Far below the track the value at mid-width is 0.5, the middle of -127..128.
    EXPECT_FLOAT_EQ(view().slider()->value(), 0.5f);
    host_->touchMove(inWindow(slider, {0, far}));
    // At this distance the full width spans 25.5 levels, a tenth of the 255-level range, around
    // 0.5: from -12.25 to 13.25.
    EXPECT_FLOAT_EQ(view().slider()->value(), -12.25f);
    host_->touchMove(inWindow(slider, {w, far}));
    EXPECT_FLOAT_EQ(view().slider()->value(), 13.25f);
    host_->touchUp(inWindow(slider, {w, far}));
    EXPECT_FLOAT_EQ(view().slider()->value(), 13.25f);
    EXPECT_FLOAT_EQ(view().adjustView()->m_Level(), 13.25f);
    EXPECT_TRUE(log.contains("touchDown"));
    EXPECT_TRUE(log.contains("upInOutside"));

    host_->touchDown(inWindow(slider, {w / 4, 10}));
    host_->touchMove(inWindow(slider, {w / 4, 12}));
    // A new touch near the track uses the full range again: a quarter of the width gives -127 +
    // 255 / 4.
    EXPECT_FLOAT_EQ(view().slider()->value(), -127 + 63.75f);
    host_->touchUp(inWindow(slider, {w / 4, 12}));
}

TEST_F(CalibrationScreen, ADragOnASliderWithoutWidthChangesNothing) {
    open();
    view().slider()->setValue(12);
    view().adjustView()->setPatternLevel(12);
    view().slider()->setFrame({73, 556, 0, 23});
    // The handlers are called directly, with no event, since a slider of zero width offers no
    // point to touch.
    view().touchDown(*view().slider(), nullptr);
    view().dragInOutside(*view().slider(), nullptr);
    EXPECT_EQ(view().slider()->value(), 12);
    EXPECT_EQ(view().adjustView()->m_Level(), 12);
    view().upInOutside(*view().slider(), nullptr);
    EXPECT_EQ(view().slider()->value(), 12);
}

TEST_F(CalibrationScreen, AnAlertWithAnotherTagChangesNothingAndSendsNothing) {
    open();
    ui::AlertView other("Other", "", {}, "No", {"Yes"});
    other.setTag(2);
    // Button 1 is "Yes", but the tag 2 is not the view's, so the answer is ignored.
    view().alertViewClickedButtonAtIndex(other, 1);
    EXPECT_EQ(delegate_->ended, 0);
    EXPECT_TRUE(service().calibrationEvents().empty());
    EXPECT_TRUE(posted_.empty());
}

TEST_F(CalibrationScreen, AControllerWithoutDelegateForwardsToNobody) {
    open();
    // An empty delegate: finishing must not reach the recorded delegate, whose count stays 0.
    controller_->setDelegate({});
    next(8);
    ASSERT_TRUE(host_->answerAlert("No"));
    EXPECT_EQ(delegate_->ended, 0);
}

TEST_F(CalibrationScreen, TurningTheScreenLaysTheElementsOutForTheNewSize) {
    open();
    EXPECT_EQ(view().adjustView()->frame(), calibrationLayout(view().bounds()).adjustField);
    const gfx::Rect portrait = view().adjustView()->frame();
    host_->rotate();
    host_->runPending();
    EXPECT_GT(view().bounds().width(), view().bounds().height());
    // The layout is recomputed from the rotated bounds, and each element's frame must follow it.
    const CalibrationLayout l = calibrationLayout(view().bounds());
    EXPECT_NE(l.adjustField, portrait);
    EXPECT_EQ(view().adjustView()->frame(), l.adjustField);
    EXPECT_EQ(view().setPointButton()->frame(), l.nextButton);
    EXPECT_EQ(view().slider()->frame().x(), l.sliderX);
    EXPECT_EQ(view().explanationView()->frame(), l.explanationPanel);
}

class CalibrationSnapshot : public CalibrationScreen,
                            public ::testing::WithParamInterface<float> {};

TEST_P(CalibrationSnapshot, ReferenceDitherHasExactlyTheTwoLevelsOnePixelEachAndSidesAreOneApart) {
    const float scale = GetParam();
    open({768, 1024}, scale);
    // Step 2 fills 50 %: it dithers levels 0 and 255 and starts at 182.
    next(2);  // the 50 % step: black and white dithered, start level 182
    const gfx::Image& frame = host_->snapshot();
    // The field's rectangle in window coordinates, rounded to physical pixels, is where its image
    // starts within the snapshot.
    const gfx::Rect field =
        view().adjustView()->convertRectToView(view().adjustView()->bounds(), nullptr);
    const int ox = static_cast<int>(std::lround(field.x() * scale));
    const int oy = static_cast<int>(std::lround(field.y() * scale));
    const gfx::Rect local{0, 0, field.width(), field.height()};
    for (int patch = 0; patch < kPatchCount; ++patch) {
        SCOPED_TRACE(patch);
        const gfx::Rect square = referenceSquareRect(patchRect(local, patch));
        std::set<int> levels;
        const int x0 = static_cast<int>(square.minX() * scale);
        const int y0 = static_cast<int>(square.minY() * scale);
        const int x1 = static_cast<int>(square.maxX() * scale);
        const int y1 = static_cast<int>(square.maxY() * scale);
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                // Parity is taken in the field's own pixels, since the pattern starts at the
                // field's origin: black on even diagonals, white on odd.
                const gfx::Pixel expected = (x + y) % 2 == 0 ? grey(0) : grey(255);
                ASSERT_EQ(frame.pixel(ox + x, oy + y), expected) << x << "," << y;
                levels.insert(frame.pixel(ox + x, oy + y).r);
            }
        }
        EXPECT_EQ(levels, (std::set<int>{0, 255}));
    }
    auto at = [&](float x, float y) {
        return frame.pixel(ox + static_cast<int>(x * scale), oy + static_cast<int>(y * scale));
    };
    const float third = field.width() / 3;
    // Sides one level either side of the start level 182.
    EXPECT_EQ(at(third * 0.5f, field.height() * 0.2f), grey(181));
    EXPECT_EQ(at(third * 1.5f, field.height() * 0.2f), grey(182));
    EXPECT_EQ(at(third * 2.5f, field.height() * 0.2f), grey(183));
    // The margin of a side patch shows the screen's black; the red frame is full red-ish.
    EXPECT_EQ(at(2, field.height() / 2), grey(0));
    // The expected red is redFrameComponent(182) rounded to a byte.
    const auto red = static_cast<std::uint8_t>(std::lround(redFrameComponent(182) * 255));
    // The truncated third, 230 points for a 691-point field, is where the middle patch begins, on
    // its frame.
    EXPECT_EQ(at(std::trunc(third), field.height() / 2), (gfx::Pixel{red, 0, 0, 255}));

    const fs::path picture =
        harness_.dir() / ("calibration-" + std::to_string(int(scale)) + "x.png");
    EXPECT_TRUE(host_->saveSnapshot(picture.string()));
    // The picture is copied only where the environment names a directory.
    if (const char* keep = getenv("CALIBRATION_SNAPSHOT_DIR")) {
        fs::copy_file(picture, fs::path(keep) / picture.filename(),
                      fs::copy_options::overwrite_existing);
    }
}

TEST_P(CalibrationSnapshot, CaptionIsCentredInItsBand) {
    const float scale = GetParam();
    open({768, 1024}, scale);
    const gfx::Image& frame = host_->snapshot();
    const gfx::Rect band = view().convertRectToView(view().textInfo(), nullptr);
    // The sentinels sit outside the band, so the first lit pixel sets all four edges.
    int left = frame.pixelWidth(), right = -1, top = frame.pixelHeight(), bottom = -1;
    for (int y = static_cast<int>(band.minY() * scale); y < band.maxY() * scale; ++y) {
        for (int x = static_cast<int>(band.minX() * scale); x < band.maxX() * scale; ++x) {
            // The background is black, so any red above 0 belongs to the caption.
            if (frame.pixel(x, y).r > 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(right, left) << "no caption drawn";
    // right is inclusive, so adding 1 gives the right edge; the centre is then converted back to
    // points.
    const float centre = (left + right + 1) / 2.0f / scale;
    EXPECT_NEAR(centre, band.midX(), 2.0f);
    // Capitals of the stated size stand on a baseline at three quarters of the band ("p"
    // reaches below it).
    const float baseline = band.minY() + 0.75f * band.height();
    // Capitals are taken as 0.72 of the font size tall; 2 points of slack allow for rasterising.
    EXPECT_NEAR(top / scale, baseline - 0.72f * captionFontSize(band.height()), 2.0f);
    EXPECT_GT((bottom + 1) / scale, baseline);
}

INSTANTIATE_TEST_SUITE_P(Scales, CalibrationSnapshot, ::testing::Values(1.0f, 2.0f));

// The guide pictures' drawings and captions stand whole inside each picture at both scales:
// nothing is drawn in its outermost row or column, where a descender would be cut off.
TEST(CalibrationPictures, TheGuidesDrawingsAreNotCutOffAtTheEdges) {
    // Each guide picture at 1x and 2x; the border rows and columns must hold no pixel with alpha
    // above 0, and corners counted twice change nothing when the total must be 0.
    for (const char* name : {"calibration_guide1", "calibration_guide2", "calibration_guide3",
                             "calibration_guide3_finetune"}) {
        for (int scale : {1, 2}) {
            SCOPED_TRACE(testing::Message() << name << " at " << scale << "x");
            const std::string path =
                std::string("resources/calibration/") + name + (scale == 2 ? "@2x" : "") + ".png";
            const auto picture = gfx::Image::loadPNG(path, static_cast<float>(scale));
            ASSERT_TRUE(picture.has_value()) << path;
            const int w = picture->pixelWidth();
            const int h = picture->pixelHeight();
            int drawn = 0;
            for (int x = 0; x < w; ++x) {
                drawn += picture->pixel(x, 0).a > 0;
                drawn += picture->pixel(x, h - 1).a > 0;
            }
            for (int y = 0; y < h; ++y) {
                drawn += picture->pixel(0, y).a > 0;
                drawn += picture->pixel(w - 1, y).a > 0;
            }
            EXPECT_EQ(drawn, 0);
        }
    }
}

// The screen in windows of every size, under the navigation bar as the program shows it.
class CalibrationInWindow : public CalibrationScreen,
                            public ::testing::WithParamInterface<support::WindowCase> {
  protected:
    // The controller is pushed onto a navigation controller over a plain root, without animation,
    // so the screen sits under the navigation bar and runPending finishes its layout.
    void openUnderBar() {
        const support::WindowCase c = GetParam();
        host_ = std::make_unique<host::Headless>(c.size, c.scale);
        controller_ = service().calibrationViewController(0);
        delegate_ = std::make_shared<RecordingDelegate>();
        controller_->setDelegate(delegate_);
        auto root = std::make_shared<ui::ViewController>();
        auto navigation = ui::NavigationController::create(root);
        host_->setRootViewController(navigation);
        navigation->pushViewController(controller_, ui::Animated::No);
        host_->runPending();
    }
};

TEST_P(CalibrationInWindow, EveryControlIsInTheWindowAndTheExplanationFitsItsPanel) {
    openUnderBar();
    // The first four steps show the explanation panel, each with its own text.
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const CalibrationView& v = view();
        const std::vector<const ui::View*> controls = {
            v.slider().get(),         v.oneDownButton().get(), v.oneUpButton().get(),
            v.setPointButton().get(), v.adjustView().get(),    v.explanationView().get()};
        for (const ui::View* control : controls) {
            EXPECT_TRUE(support::insideWindow(*control)) << support::describe(*control);
        }
        const ui::Label& text = *v.explanationLabel();
        EXPECT_TRUE(support::insideSuperview(text)) << support::describe(text) << " in the panel "
                                                    << support::describe(*v.explanationView());
        // showsWholeText catches text that the panel cuts off, not only text that lies outside the
        // panel.
        EXPECT_TRUE(support::showsWholeText(text)) << text.text();
        const int step = v.calibrationPointIndex();
        next();  // "Next" is reached where it is drawn
        EXPECT_EQ(view().calibrationPointIndex(), step + 1);
    }
}

// Each window case gets a readable test name from windowCaseName.
INSTANTIATE_TEST_SUITE_P(Sizes, CalibrationInWindow, ::testing::ValuesIn(support::kWindowCases),
                         [](const auto& info) { return support::windowCaseName(info.param); });

}  // namespace
}  // namespace service
