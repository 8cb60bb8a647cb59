// The viewer screen on the headless host, in a navigation stack, with the real service (its
// own store and defaults in a scratch folder), opened from the main menu, which is its
// calibration helper: the mode control while calibrated and not, the stored mode and picture, the
// offer to calibrate and the way back, the strip sliding in and out, picking, reordering and the
// autoscroll, and the autoscroll's timer when the screen leaves in the middle of a drag.
#include "app/viewer/ViewerViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/Tavrix_Mobile_AppAppDelegate.h"
#include "app/shell/Tavrix_Mobile_AppNavigationController.h"
#include "app/shell/Tavrix_Mobile_AppViewController.h"
#include "app/viewer/ThumbStrip.h"
#include "platform/base/bundle.h"
#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/base/paths.h"
#include "platform/host/headless.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "service/calibration/CalibrationViewController.h"
#include "service/defaults/DefaultsKeys.h"
#include "service/store/NorvaneQAService.h"
#include "tests/service/screens/overview_fixture.h"
#include "tests/service/service_environment.h"
#include "tests/support/on_screen.h"

namespace app {
namespace {

namespace fs = std::filesystem;

constexpr float kTop = ui::Application::kStatusBarHeight + ui::NavigationBar::kHeight;

class ViewerScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        // The first start's questions are answered: the menu raises nothing over the viewer.
        defaults().setBool(service::defaults::kAccepted, true);
        defaults().setString(service::defaults::kDeviceName, "Reading room");
    }
    void TearDown() override {
        viewer_.reset();
        delegate_.reset();
        nav_.reset();
        menu_.reset();
        host_.reset();
        base::paths::setBundleDirectory({});
    }

    service::NorvaneQAService& qa() { return harness_.service(); }
    base::UserDefaults& defaults() { return harness_.defaults(); }
    // The calibration the screen starts from, accepted as it stands.
    void calibrate() {
        overview_testing::storeCalibration(qa(), 1000);
        ASSERT_TRUE(qa().isCalibrated());
    }

    // The application as the program launches it (the delegate, its navigation controller
    // with the main menu over the service at the root), and a new viewer pushed from the
    // menu: by the menu's own action (the menu its helper), or else bare, without a helper.
    void open(gfx::Size size = {1024, 768}, bool withHelper = true, float scale = 1) {
        viewer_.reset();
        delegate_.reset();
        nav_.reset();
        menu_.reset();
        host_.reset();
        host_ = std::make_unique<host::Headless>(size, scale);
        menu_ = Tavrix_Mobile_AppViewController::create(&qa());
        nav_ = Tavrix_Mobile_AppNavigationController::create(menu_);
        delegate_ = std::make_shared<Tavrix_Mobile_AppAppDelegate>(nav_, &qa());
        ASSERT_TRUE(delegate_->applicationDidFinishLaunchingWithOptions());
        host_->runPending();
        ASSERT_EQ(host_->window().topAlert(), nullptr) << "the first start's questions are done";
        push(withHelper);
    }
    void push(bool withHelper = true) {
        if (withHelper) {
            menu_->showViewer();
            host_->advance(1);  // the push slides in
            viewer_ = std::dynamic_pointer_cast<ViewerViewController>(nav_->topViewController());
            ASSERT_NE(viewer_, nullptr);
        } else {
            viewer_ = ViewerViewController::create(&defaults());
            nav_->pushViewController(viewer_, ui::Animated::No);
            host_->runPending();
        }
        ASSERT_NE(viewer_->viewerView(), nullptr) << "no GL renderer";
    }
    void leave() {
        nav_->popViewControllerAnimated(ui::Animated::No);
        host_->runPending();
    }

    ViewerViewController& v() { return *viewer_; }
    std::vector<bool> enabledSegments() {
        std::vector<bool> enabled;
        for (int i = 0; i < 3; ++i) {
            enabled.push_back(v().segmentedControl()->isEnabledForSegmentAtIndex(i));
        }
        return enabled;
    }
    // A tap on the viewer outside the picture's square: the left margin of a landscape view.
    void tapOutsideSquare() { host_->tap({80, kTop + 300}); }
    // Answers "No" to the offer of a calibration, when it is up.
    void declineOffer() {
        if (host_->window().topAlert()) {
            ASSERT_TRUE(host_->answerAlert("No"));
        }
    }
    void showStrip() {
        declineOffer();
        tapOutsideSquare();
        host_->advance(0.5);
        ASSERT_TRUE(v().isThumbViewShowing());
    }
    std::vector<ThumbImageView*> thumbs() {
        std::vector<ThumbImageView*> all;
        for (const auto& sub : v().thumbScrollView()->subviews()) {
            if (auto* thumb = dynamic_cast<ThumbImageView*>(sub.get())) {
                all.push_back(thumb);
            }
        }
        return all;
    }
    ThumbImageView* thumbNamed(const std::string& name) {
        for (auto* thumb : thumbs()) {
            if (thumb->imageName() == name) {
                return thumb;
            }
        }
        return nullptr;
    }
    float offsetX() { return v().thumbScrollView()->contentOffset().x; }
    // A finger down on a thumbnail's middle that has moved past the drag threshold, so the
    // thumbnail follows it from `to` on.
    void startDrag(const ThumbImageView& thumb, gfx::Point to) {
        const gfx::Point middle =
            thumb.convertPointToView({thumb.bounds().midX(), thumb.bounds().midY()}, nullptr);
        host_->touchDown(middle);
        host_->touchMove({middle.x + 11, middle.y});
        ASSERT_TRUE(thumb.isDragging());
        host_->touchMove(to);
    }
    int shownLevel(gfx::Point p) {
        return host_->snapshot().pixel(static_cast<int>(p.x), static_cast<int>(p.y)).r;
    }

    testing_support::ServiceHarness harness_;
    std::unique_ptr<host::Headless> host_;
    std::shared_ptr<Tavrix_Mobile_AppViewController> menu_;
    std::shared_ptr<Tavrix_Mobile_AppNavigationController> nav_;
    std::shared_ptr<Tavrix_Mobile_AppAppDelegate> delegate_;
    std::shared_ptr<ViewerViewController> viewer_;
};

TEST_F(ViewerScreen, CalibratedFirstVisitShowsTheDefaultPictureThroughTheLutWithEveryMode) {
    calibrate();
    open();
    EXPECT_EQ(v().segmentedControl()->selectedSegmentIndex(), 0);
    EXPECT_EQ(enabledSegments(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(v().viewerView()->mode(), 0);
    EXPECT_EQ(v().imageName(), "CR-CheatX1z1");
    EXPECT_EQ(host_->window().topAlert(), nullptr) << "no offer on a calibrated display";
    // The picture fills the square: the middle is lit, the margins are black.
    EXPECT_GT(shownLevel({512, kTop + 600}), 60);
    EXPECT_EQ(shownLevel({80, kTop + 600}), 0);
    EXPECT_EQ(v().label()->text(), "FOR DEMO PURPOSES ONLY");
    EXPECT_NEAR(v().label()->center().x, 512, 1);
    EXPECT_EQ(v().navigationItem().titleView(), v().segmentedControl());
    // The help page behind the information button, and the logo, in the bar.
    ASSERT_NE(v().helpViewController(), nullptr);
    EXPECT_NE(v().helpViewController()->helpPageURL().find("ViewerHelp.html"), std::string::npos);
    EXPECT_EQ(v().navigationItem().rightBarButtonItems().size(), 2u);

    // The control's segments switch the mode.
    for (int segment : {2, 1, 0}) {
        const gfx::Rect r = v().segmentedControl()->rectForSegmentAtIndex(segment);
        host_->tap(v().segmentedControl()->convertPointToView({r.midX(), r.midY()}, nullptr));
        EXPECT_EQ(v().viewerView()->mode(), segment);
    }
}

TEST_F(ViewerScreen, UncalibratedAllowsOnlyNonCalibratedAndThatModeIsWhatIsStored) {
    open();
    EXPECT_EQ(enabledSegments(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(v().segmentedControl()->selectedSegmentIndex(), 1);
    EXPECT_EQ(v().viewerView()->mode(), 1);
    ASSERT_NE(host_->window().topAlert(), nullptr);
    EXPECT_EQ(host_->window().topAlert()->title(), "This device is not yet calibrated.");
    ASSERT_TRUE(host_->answerAlert("No"));
    EXPECT_EQ(nav_->topViewController(), viewer_) << "No stays on the viewer";

    // A disabled segment does not take a tap.
    const gfx::Rect r = v().segmentedControl()->rectForSegmentAtIndex(0);
    host_->tap(v().segmentedControl()->convertPointToView({r.midX(), r.midY()}, nullptr));
    EXPECT_EQ(v().viewerView()->mode(), 1);

    leave();
    EXPECT_EQ(defaults().integerValue(service::defaults::kViewerMode), 1);
    EXPECT_EQ(defaults().stringValue(service::defaults::kViewerImageName), "CR-CheatX1z1");

    calibrate();
    push();
    EXPECT_EQ(v().viewerView()->mode(), 1) << "after a visit uncalibrated, mode 1 was stored";
    EXPECT_EQ(enabledSegments(), (std::vector<bool>{true, true, true}));
}

TEST_F(ViewerScreen, WithoutAHelperTheDisplayCountsAsUncalibratedAndNothingIsOffered) {
    calibrate();
    open({1024, 768}, false);
    EXPECT_EQ(v().viewerView()->mode(), 1);
    EXPECT_EQ(enabledSegments(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(host_->window().topAlert(), nullptr);
}

TEST_F(ViewerScreen, AStoredModeOutsideTheThreeFallsBackToCalibrated) {
    calibrate();
    struct Row {
        base::PlistValue stored;
        int mode;
    };
    const Row rows[] = {{std::int64_t{2}, 2},
                        {std::int64_t{1}, 1},
                        {std::int64_t{7}, 0},
                        {std::int64_t{-1}, 0},
                        {"2", 2},
                        {"many", 0}};
    open();
    leave();
    for (const Row& row : rows) {
        defaults().setObject(service::defaults::kViewerMode, row.stored);
        push();
        EXPECT_EQ(v().viewerView()->mode(), row.mode);
        EXPECT_EQ(v().segmentedControl()->selectedSegmentIndex(), row.mode);
        leave();
    }
}

TEST_F(ViewerScreen, AStoredNameThatIsNotPlainOrNamesNoPictureShowsNoStrangeFile) {
    calibrate();
    struct Row {
        std::string stored;
        std::string shown;  // the name the screen takes
        bool picture;
        const char* logged;
    };
    const Row rows[] = {
        {"Ramp", "Ramp", true, nullptr},
        {"../viewer/Ramp", "CR-CheatX1z1", true, "is not a plain name"},
        {"viewer/Ramp", "CR-CheatX1z1", true, "is not a plain name"},
        {std::string("Ramp\0.png", 9), "CR-CheatX1z1", true, "is not a plain name"},
        {"NoSuchPicture", "NoSuchPicture", false, "no picture \"NoSuchPicture.jpg\""},
    };
    open();
    leave();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        defaults().setString(service::defaults::kViewerImageName, row.stored);
        base::LogCapture log;
        push();
        EXPECT_EQ(v().imageName(), row.shown);
        // The square's middle shows a picture, or nothing (black).
        EXPECT_EQ(shownLevel({512, kTop + 600}) > 0, row.picture);
        int viewerLines = 0;
        for (const auto& line : log.lines()) {
            viewerLines += line.rfind("viewer:", 0) == 0;
        }
        EXPECT_EQ(viewerLines, row.logged ? 1 : 0);
        if (row.logged) {
            EXPECT_TRUE(log.contains(row.logged));
        }
        leave();
    }
}

TEST_F(ViewerScreen, YesOpensTheCalibrationWhichComesBackToTheViewerCalibrated) {
    open();
    ASSERT_TRUE(host_->answerAlert("Yes"));
    host_->advance(1);
    auto calibration =
        std::dynamic_pointer_cast<service::CalibrationViewController>(nav_->topViewController());
    ASSERT_NE(calibration, nullptr);
    const auto next = calibration->calibrationView()->setPointButton();
    for (int i = 0; i < 8; ++i) {
        host_->tap(
            next->convertPointToView({next->bounds().midX(), next->bounds().midY()}, nullptr));
    }
    ASSERT_TRUE(host_->answerAlert("Yes"));
    host_->advance(1);
    EXPECT_EQ(nav_->topViewController(), viewer_);
    EXPECT_TRUE(qa().isCalibrated());
    EXPECT_EQ(host_->window().topAlert(), nullptr) << "calibrated now: no second offer";
    EXPECT_EQ(enabledSegments(), (std::vector<bool>{true, true, true}));
    // The mode stored on leaving for the calibration was 1, so the viewer shows 1 again.
    EXPECT_EQ(v().viewerView()->mode(), 1);
}

TEST_F(ViewerScreen, TheCalibrationChangedNotificationIsHeardOnlyWhileOnScreen) {
    open();
    ASSERT_TRUE(host_->answerAlert("No"));
    calibrate();
    base::NotificationCenter::defaultCenter().post(service::kCalibrationChangedNotification);
    EXPECT_EQ(enabledSegments(), (std::vector<bool>{true, true, true}));
    leave();
    qa().reset();
    base::NotificationCenter::defaultCenter().post(service::kCalibrationChangedNotification);
    EXPECT_EQ(enabledSegments(), (std::vector<bool>{true, true, true}));
}

TEST_F(ViewerScreen, ATapOutsideTheSquareSlidesTheStripDownOverABlackBackdropAndBackUp) {
    calibrate();
    open();
    const gfx::Point under{700, kTop + 100};  // in the square, right of the last thumbnail
    const int before = shownLevel(under);
    ASSERT_GT(before, 40);
    host_->tap({512, kTop + 400});  // inside the square: nothing
    EXPECT_EQ(v().slideUpView(), nullptr);

    tapOutsideSquare();
    ASSERT_NE(v().slideUpView(), nullptr);
    EXPECT_EQ(v().slideUpView()->frame(), (gfx::Rect{0, 0, 1024, thumbstrip::kHeight}));
    host_->advance(0.15);
    const float halfway = v().slideUpView()->presentationFrame().y();
    EXPECT_GT(halfway, -thumbstrip::kHeight);
    EXPECT_LT(halfway, 0);
    host_->advance(0.2);
    EXPECT_EQ(v().slideUpView()->presentationFrame().y(), 0);
    EXPECT_NEAR(shownLevel(under), before * 0.25, 2) << "black at 0.75 over the picture";

    tapOutsideSquare();
    host_->advance(0.35);
    EXPECT_FALSE(v().isThumbViewShowing());
    EXPECT_EQ(v().slideUpView()->frame().y(), -thumbstrip::kHeight);
    EXPECT_EQ(shownLevel(under), before);
}

TEST_F(ViewerScreen, TheStripsThumbnailsAreAsTranslucentAsItsBackdrop) {
    open();
    declineOffer();
    // Inside the third thumbnail (LowContrast, from x 330), over the picture's square.
    const gfx::Point inThumb{405, kTop + 85};
    const int under = shownLevel(inThumb);
    showStrip();
    ThumbImageView* thumb = thumbNamed("LowContrast");
    ASSERT_NE(thumb, nullptr);
    ASSERT_EQ(thumb->frame().x(), 330);
    const int own = thumb->image()->pixels().pixel(75, 75).r;
    ASSERT_GT(std::abs(own - under), 20) << "a point where the two differ";
    EXPECT_NEAR(shownLevel(inThumb), 0.75 * own + 0.25 * under, 2)
        << "the thumbnail at the backdrop's alpha 0.75 over the picture";
}

TEST_F(ViewerScreen, TheStripHoldsTheListsThumbnailsInOrder) {
    open();
    showStrip();
    std::vector<std::string> names;
    std::vector<float> xs;
    for (auto* thumb : thumbs()) {
        names.push_back(thumb->imageName());
        xs.push_back(thumb->frame().x());
        EXPECT_EQ(thumb->frame().y(), 10);
        EXPECT_EQ(thumb->home(), thumb->frame());
        EXPECT_TRUE(thumb->isExclusiveTouch());
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"CR-CheatX1z1", "Ramp", "LowContrast", "LinePairs"}));
    EXPECT_EQ(xs, (std::vector<float>{10, 170, 330, 490}));
    EXPECT_EQ(v().thumbScrollView()->contentSize(), (gfx::Size{650, thumbstrip::kHeight}));
}

// A bundle of the sample pictures whose list is `list` (the XML of Images.plist; none when
// empty) and which lacks the thumbnails named in `withoutThumbs`.
void makeBundle(const fs::path& root, const std::string& list,
                const std::vector<std::string>& withoutThumbs) {
    base::paths::setBundleDirectory({});
    const fs::path source = base::paths::bundleDirectory() / "viewer";
    fs::create_directories(root / "viewer");
    for (const auto& entry : fs::directory_iterator(source)) {
        fs::copy_file(entry.path(), root / "viewer" / entry.path().filename());
    }
    fs::remove(root / "viewer" / "Images.plist");
    if (!list.empty()) {
        std::ofstream(root / "viewer" / "Images.plist") << list;
    }
    for (const auto& name : withoutThumbs) {
        fs::remove(root / "viewer" / (name + "_thumb.png"));
        fs::remove(root / "viewer" / (name + "_thumb@2x.png"));
    }
}

TEST_F(ViewerScreen, NamesWithoutAThumbnailOrNotPlainLeaveNoGapAndOneLineEach) {
    makeBundle(harness_.dir() / "bundle",
               "<plist version=\"1.0\"><array><string>Ramp</string><string>Gone</string>"
               "<string>../viewer/Ramp</string><integer>4</integer><string>LinePairs</string>"
               "</array></plist>",
               {});
    base::paths::setBundleDirectory(harness_.dir() / "bundle");
    open();
    base::LogCapture log;
    showStrip();
    std::vector<float> xs;
    for (auto* thumb : thumbs()) {
        xs.push_back(thumb->frame().x());
    }
    EXPECT_EQ(xs, (std::vector<float>{10, 170}));
    EXPECT_EQ(thumbs().at(1)->imageName(), "LinePairs");
    EXPECT_EQ(log.lines().size(), 3u);
    EXPECT_TRUE(log.contains("no thumbnail \"Gone_thumb.png\""));
    EXPECT_TRUE(log.contains("\"../viewer/Ramp\" is not a plain name"));
    EXPECT_TRUE(log.contains("(not a text)"));
}

TEST_F(ViewerScreen, AnUnreadableListLogsItsReasonAndTheEmptyStripStillComesAndGoes) {
    for (const std::string& list : {std::string(), std::string("<plist><array><string>x")}) {
        makeBundle(harness_.dir() / "bundle", list, {});
        base::paths::setBundleDirectory(harness_.dir() / "bundle");
        open();
        base::LogCapture log;
        showStrip();
        EXPECT_TRUE(thumbs().empty());
        EXPECT_EQ(v().thumbScrollView()->contentSize().width, 10);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].rfind("Failed to read image names. Error: ", 0), 0u)
            << log.lines()[0];
        tapOutsideSquare();
        host_->advance(0.5);
        EXPECT_FALSE(v().isThumbViewShowing());
        fs::remove_all(harness_.dir() / "bundle");
    }
}

TEST_F(ViewerScreen, ATapOnAThumbnailShowsItsPictureAndHidesTheStripASecondTapDoesNot) {
    calibrate();
    open();
    showStrip();
    auto* ramp = thumbNamed("Ramp");
    ASSERT_NE(ramp, nullptr);
    const gfx::Point middle = ramp->convertPointToView({75, 75}, nullptr);
    host_->tap(middle, 2);  // the second tap of a double tap alone
    EXPECT_EQ(v().imageName(), "CR-CheatX1z1");
    EXPECT_TRUE(v().isThumbViewShowing());

    host_->touchDown(middle);
    host_->touchMove({middle.x + 10, middle.y});  // not past the threshold: still a tap
    host_->touchUp({middle.x + 10, middle.y});
    EXPECT_EQ(v().imageName(), "Ramp");
    EXPECT_FALSE(v().isThumbViewShowing());
    host_->advance(0.5);
    // The ramp runs from black at its left to white at its right.
    EXPECT_LT(shownLevel({200, kTop + 200}), shownLevel({820, kTop + 200}));
    leave();
    EXPECT_EQ(defaults().stringValue(service::defaults::kViewerImageName), "Ramp");
}

TEST_F(ViewerScreen, DraggingRightAcrossTwoNeighboursMovesThemLeftAndLetsGoToTheNewHome) {
    open();
    showStrip();
    ThumbImageView* first = thumbNamed("CR-CheatX1z1");
    startDrag(*first, {410, kTop + 85});
    // The finger went down at 85 and the drag started at 96: the thumbnail followed by 314.
    EXPECT_EQ(first->frame().x(), 324);
    EXPECT_EQ(thumbs().back(), first) << "the dragged thumbnail is in front";
    EXPECT_EQ(thumbNamed("Ramp")->home().x(), 10);
    EXPECT_EQ(thumbNamed("LowContrast")->home().x(), 170);
    EXPECT_EQ(thumbNamed("LinePairs")->home().x(), 490);
    EXPECT_EQ(first->home().x(), 330);
    EXPECT_EQ(v().autoscrollTimer(), nullptr);

    host_->touchUp({410, kTop + 85});
    EXPECT_FALSE(first->isDragging());
    EXPECT_EQ(first->frame().x(), 330) << "the model is home at once";
    host_->advance(0.05);
    const float shown = first->presentationFrame().x();
    EXPECT_GT(shown, 324);
    EXPECT_LT(shown, 330) << "it slides home over 0.1 s + 6 ms";
    host_->advance(0.1);
    EXPECT_EQ(first->presentationFrame().x(), 330);
    host_->advance(0.15);  // the neighbours' way was 160 points: 0.26 s from the drag
    EXPECT_EQ(thumbNamed("Ramp")->presentationFrame().x(), 10);
    EXPECT_EQ(v().imageName(), "CR-CheatX1z1") << "a drag picks nothing";
}

// In a window 400 points wide the strip shows 400 of its 650 points.
class NarrowViewer : public ViewerScreen {
  protected:
    void SetUp() override {
        ViewerScreen::SetUp();
        reopen();
    }
    // A new screen with its strip showing.
    void reopen() {
        open({400, 768});
        declineOffer();
        host_->tap({200, 740});  // below the picture's square
        host_->advance(0.5);
        ASSERT_TRUE(v().isThumbViewShowing());
    }
    // Advances by `n` intervals of the autoscroll timer; after halfTick, each lands between
    // two fires.
    void ticks(int n) { host_->advance(n * thumbstrip::kAutoscrollInterval); }
    void halfTick() { host_->advance(0.5 * thumbstrip::kAutoscrollInterval); }
};

TEST_F(NarrowViewer, AFingerNearTheRightEndScrollsByTheWorkedSteps) {
    struct Row {
        const char* name;
        float fingerX;
        float perTick;
    };
    const Row rows[] = {
        {"5 points from the end", 395, 5},
        {"29.5 points from the end", 370.5f, 1},
        {"10 points beyond the end", 410, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reopen();
        ThumbImageView* first = thumbNamed("CR-CheatX1z1");
        startDrag(*first, {row.fingerX, kTop + 85});
        ASSERT_NE(v().autoscrollTimer(), nullptr);
        halfTick();
        EXPECT_EQ(offsetX(), 0);
        const float frameX = first->frame().x();
        ticks(1);
        EXPECT_EQ(offsetX(), row.perTick);
        EXPECT_EQ(first->frame().x(), frameX + row.perTick) << "it stays under the finger";
        ticks(1);
        EXPECT_EQ(offsetX(), 2 * row.perTick);
        host_->touchUp({row.fingerX, kTop + 85});
        EXPECT_EQ(v().autoscrollTimer(), nullptr) << "letting go stops it";
        ticks(3);
        EXPECT_EQ(offsetX(), 2 * row.perTick);
    }
}

TEST_F(NarrowViewer, AutoscrollStopsAtTheContentsEndAndStartAndOutsideTheStrip) {
    ThumbImageView* first = thumbNamed("CR-CheatX1z1");
    startDrag(*first, {395, kTop + 85});
    halfTick();
    ticks(80);
    EXPECT_EQ(offsetX(), 250) << "never past the end";
    host_->touchMove({5, kTop + 85});
    ticks(1);
    EXPECT_EQ(offsetX(), 245) << "near the start it scrolls the other way";
    ticks(80);
    EXPECT_EQ(offsetX(), 0) << "never before the start";

    // Dragged out of the strip: no scroll, no reorder, no timer.
    const std::vector<float> homes = {thumbNamed("Ramp")->home().x(),
                                      thumbNamed("LowContrast")->home().x(),
                                      thumbNamed("LinePairs")->home().x()};
    host_->touchMove({350, kTop + 500});
    EXPECT_EQ(v().autoscrollTimer(), nullptr);
    host_->touchMove({395, kTop + 500});
    ticks(5);
    EXPECT_EQ(offsetX(), 0);
    EXPECT_EQ(homes, (std::vector<float>{thumbNamed("Ramp")->home().x(),
                                         thumbNamed("LowContrast")->home().x(),
                                         thumbNamed("LinePairs")->home().x()}));
    host_->touchUp({395, kTop + 500});
}

TEST_F(ViewerScreen, ContentNarrowerThanTheStripDoesNotScrollAtEitherEnd) {
    open();
    showStrip();
    startDrag(*thumbNamed("LinePairs"), {1020, kTop + 85});
    host_->advance(0.5);
    EXPECT_EQ(offsetX(), 0) << "a finger at the right end moves nothing";
    host_->touchMove({4, kTop + 85});
    host_->advance(0.5);
    EXPECT_EQ(offsetX(), 0) << "nor at the left end";
    host_->touchUp({4, kTop + 85});
}

TEST_F(ViewerScreen, LeavingInTheMiddleOfADragStopsTheTimerAndLetsTheScreenGo) {
    open({400, 768});
    declineOffer();
    host_->tap({200, 740});
    host_->advance(0.5);
    ThumbImageView* first = thumbNamed("CR-CheatX1z1");
    startDrag(*first, {395, kTop + 85});
    const std::shared_ptr<base::Timer> timer = v().autoscrollTimer();
    ASSERT_NE(timer, nullptr);
    host_->advance(0.1);
    const float offset = offsetX();
    ASSERT_GT(offset, 0);

    // Something else takes the screen (another application's request, say) mid-drag.
    nav_->popViewControllerAnimated(ui::Animated::Yes);
    EXPECT_FALSE(timer->isValid()) << "stopped as the screen is about to disappear";
    const std::weak_ptr<ViewerViewController> gone = viewer_;
    const std::weak_ptr<ui::ScrollView> strip = viewer_->thumbScrollView();
    viewer_.reset();
    host_->touchMove({396, kTop + 85});  // the finger goes on moving during the slide
    host_->advance(1);
    EXPECT_TRUE(gone.expired()) << "nothing holds the screen once it has left";
    EXPECT_TRUE(strip.expired());
    host_->touchMove({398, kTop + 85});
    host_->touchUp({398, kTop + 85});
    host_->advance(0.5);
    EXPECT_EQ(host_->window().activeTouchCount(), 0u);
}

// The line pairs are shown pixel for pixel, in the square of either window size at either
// scale (a point of the square is a pixel of the picture, scale 2 doubling each), also after
// a turn; the only thing over them is the label, which stands on the picture's plain middle.
TEST_F(ViewerScreen, TheLinePairsShowEveryPicturePixelUnscaledAndTheLabelOnPlainGround) {
    struct Case {
        gfx::Size size;
        float scale;
        bool turn;
        float side;
        const char* picture;
    };
    const Case cases[] = {
        {{1024, 768}, 1, false, 704, "LinePairs@704px"},
        {{1024, 768}, 2, false, 704, "LinePairs@704px"},
        {{768, 1024}, 1, false, 768, "LinePairs"},
        {{768, 1024}, 2, false, 768, "LinePairs"},
        {{1024, 768}, 1, true, 768, "LinePairs"},
        {{768, 1024}, 2, true, 704, "LinePairs@704px"},
    };
    defaults().setString(service::defaults::kViewerImageName, "LinePairs");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.size.width)) + "x" + std::to_string(int(c.size.height)) +
                     " at scale " + std::to_string(int(c.scale)) + (c.turn ? ", turned" : ""));
        open(c.size, true, c.scale);
        declineOffer();
        if (c.turn) {
            host_->rotate();
            host_->advance(1);
        }
        ASSERT_EQ(v().imageName(), "LinePairs");
        EXPECT_EQ(v().shownPicture(), c.picture);
        const gfx::Rect square = v().viewerView()->renderer().frame();
        ASSERT_EQ(square.size, (gfx::Size{c.side, c.side}));
        const auto path = base::Bundle::main().pathForResource(c.picture, "jpg");
        ASSERT_TRUE(path.has_value());
        const auto picture = gfx::Image::loadJPEG(path->string());
        ASSERT_TRUE(picture.has_value());
        ASSERT_EQ(picture->pixelWidth(), int(c.side));
        const gfx::Image& frame = host_->snapshot();
        if (const char* dir = std::getenv("TAVRIX_SNAPSHOT_DIR")) {
            host_->saveSnapshot(std::string(dir) + "/viewer-linepairs-" +
                                std::to_string(int(c.size.width)) + "-" +
                                std::to_string(int(c.scale)) + (c.turn ? "-turned" : "") + ".png");
        }
        // Where the frame differs from the picture (both pixels of a point's diagonal at
        // scale 2): that must be the label's text, and nothing else.
        const gfx::Point origin = v().viewerView()->convertPointToView(square.origin, nullptr);
        int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
        for (int y = 0; y < picture->pixelHeight(); ++y) {
            for (int x = 0; x < picture->pixelWidth(); ++x) {
                const int want = picture->pixel(x, y).r;
                for (int d = 0; d < int(c.scale); ++d) {
                    const int shown = frame
                                          .pixel(int((origin.x + x) * c.scale) + d,
                                                 int((origin.y + y) * c.scale) + d)
                                          .r;
                    if (std::abs(shown - want) > 1) {
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    }
                }
            }
        }
        ASSERT_GE(right, 0) << "the label shows";
        const gfx::Rect label = v().label()->convertRectToView(v().label()->bounds(), nullptr);
        EXPECT_GE(origin.x + left, label.minX());
        EXPECT_LE(origin.x + right, label.maxX());
        EXPECT_GE(origin.y + top, label.minY());
        EXPECT_LE(origin.y + bottom, label.maxY());
        // Under the label's text and a few pixels round it the picture is plain.
        const int ground = picture->pixel(left, top).r;
        for (int y = top - 4; y <= bottom + 4; ++y) {
            for (int x = left - 4; x <= right + 4; ++x) {
                ASSERT_EQ(picture->pixel(x, y).r, ground) << x << ", " << y;
            }
        }
    }
}

TEST_F(ViewerScreen, AfterATurnTheStripSpansTheNewWidth) {
    open();
    showStrip();
    host_->rotate();
    host_->advance(1);
    EXPECT_EQ(v().slideUpView()->frame(), (gfx::Rect{0, 0, 768, thumbstrip::kHeight}));
    EXPECT_EQ(v().thumbScrollView()->frame(), (gfx::Rect{0, 0, 768, thumbstrip::kHeight}));
    EXPECT_NEAR(v().label()->center().x, 384, 1);
}

// The screen in windows of every size, reached by a window that was smaller or larger before
// and changed size without turning (as a desktop window does): the strip spans the window,
// and the mode control and every thumbnail are in it.
class ViewerInWindow : public ViewerScreen,
                       public ::testing::WithParamInterface<support::WindowCase> {};

TEST_P(ViewerInWindow, TheStripSpansTheWindowAndEveryControlIsInIt) {
    const support::WindowCase c = GetParam();
    calibrate();
    for (const gfx::Size before : {gfx::Size{1024, 768}, gfx::Size{768, 560}}) {
        SCOPED_TRACE(testing::Message() << "from " << before.width << "x" << before.height);
        open(before, true, c.scale);
        showStrip();
        host_->setScreenSize(c.size);
        host_->advance(0.5);
        const float width = host_->window().bounds().width();
        EXPECT_EQ(v().slideUpView()->frame().width(), width);
        EXPECT_EQ(v().thumbScrollView()->frame().width(), width);
        EXPECT_TRUE(support::insideWindow(*v().segmentedControl()))
            << support::describe(*v().segmentedControl());
        ASSERT_FALSE(thumbs().empty());
        for (const ThumbImageView* thumb : thumbs())
            EXPECT_TRUE(support::insideWindow(*thumb)) << thumb->imageName();
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ViewerInWindow, ::testing::ValuesIn(support::kWindowCases),
                         [](const auto& info) { return support::windowCaseName(info.param); });

}  // namespace
}  // namespace app
