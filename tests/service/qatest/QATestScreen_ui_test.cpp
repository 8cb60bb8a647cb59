/*
 * UI tests that drive the QA test screen through a headless host and check what it shows, what it
 * forwards and what it stores. The fixture writes the chosen method into the defaults, then
 * replaces any earlier controller and host, makes a new controller from the service, attaches a
 * recording delegate and lays the screen out. Taps are given in a view's own coordinates and
 * converted to window points before they reach the host. Tests then read the flow's state, label
 * texts, pixels of snapshots and the service's stored events. The parameterised suite repeats the
 * layout checks for each window case, with the screen under a navigation bar.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/random.h"
#include "platform/base/user_defaults.h"
#include "platform/host/headless.h"
#include "platform/store/context.h"
#include "platform/system/reachability.h"
#include "platform/ui/navigation_controller.h"
#include "service/defaults/DefaultsKeys.h"
#include "service/qatest/QATestLayout.h"
#include "service/qatest/QATestView.h"
#include "service/qatest/QATestViewController.h"
#include "service/store/NorvaneQAService.h"
#include "tests/service/service_environment.h"
#include "tests/support/on_screen.h"

namespace service {
namespace {

namespace fs = std::filesystem;

// Hears what the screen forwards, in order, as another application's request would.
struct ScriptedObserver : QATestViewDelegate {
    // Each forwarded message as text, in the order it arrived; tests compare the whole vector with
    // the sequence they expect.
    std::vector<std::string> heard;
    // The one-argument form is what method 2 steps send, recorded as "step N" with the 0-based
    // step.
    void stepStarted(int32_t step) override { heard.push_back("step " + std::to_string(step)); }
    // Method 1 steps send the shape as well, recorded as "step N shape S", so a test can check
    // that the shape matches patch 0.
    void stepStarted(int32_t step, int32_t shape) override {
        heard.push_back("step " + std::to_string(step) + " shape " + std::to_string(shape));
    }
    void testEnded() override { heard.push_back("ended"); }
};

// Holds one service harness for the whole test; the host, controller and observer are replaced on
// every open.
class QATestScreen : public ::testing::Test {
  protected:
    // Releases the controller before the host, the same order open uses when it replaces them.
    void TearDown() override {
        controller_.reset();
        host_.reset();
    }

    // Fetched from the harness on each call rather than kept, because harness_.restart() can give
    // a new service.
    NorvaneQAService& service() { return harness_.service(); }

    // Opens the screen with the method setting given; the default window is 1024 by 768 at scale
    // 1.
    void open(const std::string& method, gfx::Size size = {1024, 768}, float scale = 1) {
        // The setting is written before the controller is made, so each open starts from the
        // requested method.
        harness_.defaults().setString(service::defaults::kQATestMethod, method);
        controller_.reset();
        host_.reset();  // one application at a time
        host_ = std::make_unique<host::Headless>(size, scale);
        controller_ = service().qaTestViewController(0);
        // A fresh observer on each open, so heard only holds messages from this screen.
        observer_ = std::make_shared<ScriptedObserver>();
        controller_->setQaTestViewDelegate(observer_);
        host_->setRootViewController(controller_);
        // Runs pending work so the screen is laid out before any test reads frames or taps.
        host_->runPending();
    }

    // Both helpers go through the current controller, so they must be called after open.
    QATestView& view() { return *controller_->qaTestView(); }
    const QATestFlow& flow() { return view().flow(); }

    // Converts p from v's coordinates to the window's (a null target view) before tapping, so
    // callers can give points local to any subview.
    void tapIn(const ui::View& v, gfx::Point p) { host_->tap(v.convertPointToView(p, nullptr)); }
    void tapCentre(const ui::View& v) { tapIn(v, {v.bounds().midX(), v.bounds().midY()}); }
    // Taps at patchX/patchY of pattern i, read as a point in the screen view's coordinates.
    void tapPattern(int i) {
        tapIn(view(), {static_cast<float>(flow().patchX(i)), static_cast<float>(flow().patchY(i))});
    }

    // A point of the view that lies in no pattern's box, for sampling the background.
    gfx::Point backgroundPoint() {
        // Scans a grid from (5, 5) in steps of 37 points and returns the first point that lies
        // outside every pattern box grown by 4 points on each side, so antialiased edges are not
        // sampled.
        for (float y = 5; y < view().bounds().height(); y += 37) {
            for (float x = 5; x < view().bounds().width(); x += 37) {
                bool clear = true;
                for (int i = 0; i < flow().patternCount(); ++i) {
                    if (flow().patternRect(i).insetBy(-4, -4).contains({x, y}))
                        clear = false;
                }
                // The point is returned in window coordinates, matching the snapshot's pixels at
                // scale 1.
                if (clear)
                    return view().convertPointToView({x, y}, nullptr);
            }
        }
        // An empty point only when every grid point touches a pattern.
        return {};
    }

    // Snapshots go to the directory named by TAVRIX_SNAPSHOT_DIR when it is set, else to the
    // harness's own directory.
    std::string snapshotPath(const std::string& name) {
        const char* dir = std::getenv("TAVRIX_SNAPSHOT_DIR");
        return ((dir ? fs::path(dir) : harness_.dir()) / name).string();
    }

    // Declared first, so it is destroyed after the host, controller and observer that use its
    // service.
    testing_support::ServiceHarness harness_;
    std::unique_ptr<host::Headless> host_;
    std::shared_ptr<QATestViewController> controller_;
    std::shared_ptr<ScriptedObserver> observer_;
};

// Each setting opens a new screen: "METHOD1" and "METHOD2" show only their own guide and start
// button, and any other value shows neither.
TEST_F(QATestScreen, MethodChoiceShowsOnlyTheConfiguredMethod) {
    struct Case {
        const char* setting;
        bool method1, method2;
    };
    // Each case is copied from the initializer list.
    for (const Case c : {Case{"METHOD1", true, false}, Case{"METHOD2", false, true},
                         Case{"OTHER", false, false}}) {
        open(c.setting);
        EXPECT_EQ(!view().method1StartButton()->isHidden(), c.method1) << c.setting;
        EXPECT_EQ(!view().method1GuideView()->isHidden(), c.method1) << c.setting;
        EXPECT_EQ(!view().method2StartButton()->isHidden(), c.method2) << c.setting;
        EXPECT_EQ(!view().method2GuideView()->isHidden(), c.method2) << c.setting;
        // The start buttons keep tags 0 and 1 whatever the setting is.
        EXPECT_EQ(view().method1StartButton()->tag(), 0);
        EXPECT_EQ(view().method2StartButton()->tag(), 1);
        EXPECT_FALSE(view().backgroundView()->isHidden());
        EXPECT_TRUE(view().diskButton()->isHidden());
        EXPECT_EQ(flow().state(), kQAStateMethodChoice) << c.setting;
        EXPECT_EQ(controller_->label()->text(), "QA Test");
    }
    // Saved after the last case, so the snapshot shows the screen for "OTHER".
    host_->saveSnapshot(snapshotPath("qatest-choice.png"));
}

// The fixed seed makes the steps' patterns and levels the same on every run.
TEST_F(QATestScreen, MethodOneAnsweredRightScoresTenAndTenAndIsStored) {
    base::FixedRandomSeed seed(31);
    open("METHOD1");
    host_->saveSnapshot(snapshotPath("qatest-method1-choice.png"));
    tapCentre(*view().method1StartButton());
    ASSERT_EQ(flow().state(), kQAStateTesting);
    EXPECT_TRUE(view().method1GuideView()->isHidden());
    EXPECT_TRUE(view().backgroundView()->isHidden());
    EXPECT_EQ(controller_->label()->text(), "Step 1 of 20: tap this pattern: ");
    // The title carries a picture of the shape to tap during method 1 steps.
    EXPECT_NE(controller_->imageView()->image(), nullptr);

    // Step 1 is calibrated (the identity here) at white: the background is all 255.
    const gfx::Image& frame = host_->snapshot();
    // The sample point comes from the scan above, so it reads the background and not a pattern.
    const gfx::Point bg = backgroundPoint();
    EXPECT_EQ(frame.pixel(static_cast<int>(bg.x), static_cast<int>(bg.y)).r, 255);
    host_->saveSnapshot(snapshotPath("qatest-method1-step1.png"));

    std::vector<std::string> expected;
    // The shape is recorded before the tap, because the tap moves the flow to the next step; the
    // delegate numbers steps 0 to 19 while the title counts 1 to 20.
    for (int step = 0; step < 20; ++step) {
        expected.push_back("step " + std::to_string(step) + " shape " +
                           std::to_string(flow().patchShape(0)));
        // Step index 10 is titled "Step 11 of 20".
        if (step == 10)
            host_->saveSnapshot(snapshotPath("qatest-method1-step11.png"));
        // Tapping pattern 0 on all 20 steps must give 10 in both scores, as checked below.
        tapPattern(0);
    }
    // After the twentieth tap the delegate hears "ended" once, last.
    expected.push_back("ended");
    EXPECT_EQ(observer_->heard, expected);
    EXPECT_EQ(flow().state(), kQAStateFinished);
    EXPECT_EQ(controller_->label()->text(), "QA Test");
    EXPECT_EQ(controller_->imageView()->image(), nullptr);
    EXPECT_FALSE(view().resultsLabel()->isHidden());
    EXPECT_EQ(view().resultsLabel()->text(),
              "Calibrated pattern detection: 10 / 10\nNon-calibrated pattern detection: 10 / 10");
    // Lets the results be laid out before the snapshot.
    host_->runPending();
    host_->saveSnapshot(snapshotPath("qatest-method1-results.png"));

    // An ASSERT inside the lambda only returns from the lambda, so the test goes on to its later
    // checks.
    auto check = [](const std::shared_ptr<QATestEvent>& e) {
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->calibratedScore(), 10);
        EXPECT_EQ(e->uncalibratedScore(), 10);
        EXPECT_EQ(e->goodScore(), 0);
        EXPECT_EQ(e->excellentScore(), 10);
        EXPECT_EQ(e->requester(), "test");
        EXPECT_TRUE(e->date().has_value());
        EXPECT_FALSE(e->uploaded().has_value());
    };
    // Exactly one event: the finished test stored a single result.
    ASSERT_EQ(service().qaTestEvents().size(), 1u);
    check(service().lastQATestEvent());
    // The result is in the store file, not only in memory.
    controller_.reset();
    host_.reset();
    harness_.restart();
    ASSERT_EQ(service().qaTestEvents().size(), 1u);
    check(service().lastQATestEvent());
}

// The question mark answers every step without a hit, so both scores stay 0.
TEST_F(QATestScreen, MethodTwoAnsweredWithTheQuestionMarkScoresNothing) {
    open("METHOD2");
    tapCentre(*view().method2StartButton());
    ASSERT_EQ(flow().state(), kQAStateTesting);
    EXPECT_EQ(controller_->label()->text(), "Step 1 of 20: tap pattern or push button");
    host_->saveSnapshot(snapshotPath("qatest-method2-step1.png"));
    std::vector<std::string> expected;
    for (int step = 0; step < 20; ++step) {
        EXPECT_FALSE(view().questionMarkButton()->isHidden()) << step;
        // The pattern stays clear of the button bar.
        EXPECT_LE(flow().patternRect(0).maxY(),
                  view().bounds().height() - kQAButtonBarHeight + 1 + 0.01f);
        // Method 2 reports steps without a shape.
        expected.push_back("step " + std::to_string(step));
        tapCentre(*view().questionMarkButton());
    }
    expected.push_back("ended");
    EXPECT_EQ(observer_->heard, expected);
    // Once the test has ended the answer buttons are hidden again.
    EXPECT_TRUE(view().questionMarkButton()->isHidden());
    EXPECT_EQ(service().lastQATestEvent()->calibratedScore(), 0);
    EXPECT_EQ(service().lastQATestEvent()->uncalibratedScore(), 0);
}

TEST_F(QATestScreen, MethodTwoRightButtonsScoreTenAndTen) {
    // 1024 by 704 is the landscape view height below the bars.
    open("METHOD2", {1024, 704});
    tapCentre(*view().method2StartButton());
    for (int step = 0; step < 20; ++step) {
        const int32_t shape = flow().patchShape(0);
        // Picks the answer button from patch 0's shape: disk, upright oval, or otherwise the
        // horizontal oval.
        const ui::Button& b = shape == kShapeDisk           ? *view().diskButton()
                              : shape == kShapeVerticalOval ? *view().ovalVertButton()
                                                            : *view().ovalHoriButton();
        // Near the top edge, where the panels around the middle of the view reach down.
        tapIn(b, {b.bounds().midX(), 2});
    }
    // The right button on every step gives 10 in both scores.
    EXPECT_EQ(service().lastQATestEvent()->calibratedScore(), 10);
    EXPECT_EQ(service().lastQATestEvent()->uncalibratedScore(), 10);
}

// A result the store cannot take is told to the user; the test still ends as usual.
TEST_F(QATestScreen, AFailedSaveOfTheResultIsToldInAnAlert) {
    // Nineteen answers first, so the failure is only in force for the twentieth tap, the one that
    // ends the test and stores its result.
    open("METHOD2");
    tapCentre(*view().method2StartButton());
    for (int step = 0; step < 19; ++step)
        tapCentre(*view().questionMarkButton());
    store::setStepFailure(1, true);
    tapCentre(*view().questionMarkButton());
    // Cleared straight after the tap so nothing else in this test meets the injected failure.
    store::setStepFailure(0, false);
    // The alert is read from the host's window.
    auto alert = host_->window().topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "The QA test result could not be stored.");
    // The substring check first gives a readable failure if only the exact wording below differs.
    EXPECT_NE(alert->message().find("disk I/O error"), std::string::npos) << alert->message();
    // It waits for the next save, and the alert says so.
    EXPECT_EQ(alert->message(),
              "It is not saved yet: disk I/O error (a fault the test injected). It will be saved "
              "with the next result, or as the program ends, if the store can be written then.");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Close");
    // The delegate still hears the end, and the flow finishes, even though the save failed.
    EXPECT_EQ(observer_->heard.back(), "ended");
    ASSERT_EQ(service().qaTestEvents().size(), 1u);
    // The event stays in memory with changes not yet written.
    EXPECT_TRUE(service().lastQATestEvent()->hasChanges());
    EXPECT_EQ(flow().state(), kQAStateFinished);
}

// A tap on the results text after a finished test goes back to the method choice.
TEST_F(QATestScreen, TapOnTheResultsStartsANewCheck) {
    open("METHOD2");
    tapCentre(*view().method2StartButton());
    for (int step = 0; step < 20; ++step)
        tapCentre(*view().questionMarkButton());
    ASSERT_EQ(flow().state(), kQAStateFinished);
    tapCentre(*view().resultsLabel());  // on the results text itself
    EXPECT_EQ(flow().state(), kQAStateMethodChoice);
    EXPECT_TRUE(view().resultsLabel()->isHidden());
    EXPECT_TRUE(view().resultsTitleLabel()->isHidden());
    EXPECT_FALSE(view().method2StartButton()->isHidden());
    tapCentre(*view().method2StartButton());
    // A new start resets the step counter to 0.
    EXPECT_EQ(flow().patchCnt(), 0);
    for (int step = 0; step < 20; ++step)
        tapPattern(0);  // a tap inside the pattern is a hit
    // The second run adds a second stored event rather than replacing the first.
    EXPECT_EQ(service().qaTestEvents().size(), 2u);
    EXPECT_EQ(service().lastQATestEvent()->calibratedScore(), 10);
}

// The results labels lie below every line of the results text drawn in the square, and show
// whole, in both orientations (the view below the bars, as in the program).
TEST_F(QATestScreen, TheResultsLabelsDoNotCoverTheDrawnResults) {
    // Landscape and portrait view sizes below the bars.
    for (gfx::Size size : {gfx::Size{1024, 704}, gfx::Size{768, 960}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        open("METHOD2", size);
        tapCentre(*view().method2StartButton());
        for (int step = 0; step < 20; ++step)
            tapCentre(*view().questionMarkButton());
        ASSERT_EQ(flow().state(), kQAStateFinished);
        host_->runPending();
        // Recomputes the layout the view draws its results text with, for the view's current
        // bounds.
        const QATestResultsLayout drawn = qaResultsLayout(view().bounds(), 0, 0, 10);
        float textBottom = 0;
        for (const QATestResultsLine& line : drawn.lines) {
            // Each line's lowest point is its baseline plus the descent of a Helvetica face at
            // that line's size; the largest over all lines is the bottom of the text.
            const gfx::Font font("Helvetica", static_cast<float>(qaFontSize(line.size)));
            textBottom = std::max(textBottom, static_cast<float>(line.baseline) + font.descent());
        }
        // Both label rectangles are converted into the screen view's coordinates so they compare
        // with the drawn text.
        const gfx::Rect title = view().resultsTitleLabel()->convertRectToView(
            view().resultsTitleLabel()->bounds(), &view());
        const gfx::Rect scores =
            view().resultsLabel()->convertRectToView(view().resultsLabel()->bounds(), &view());
        // Title below the text, scores below the title, scores inside the view, title centred to
        // within a point.
        EXPECT_GE(title.minY(), textBottom);
        EXPECT_GE(scores.minY(), title.maxY());
        EXPECT_LE(scores.maxY(), view().bounds().height());
        EXPECT_NEAR(title.midX(), view().bounds().midX(), 1);
        host_->saveSnapshot(
            snapshotPath("qatest-results-" + std::to_string(int(size.width)) + ".png"));
    }
}

// A turn during a step must lay the same step out again without starting a new one.
TEST_F(QATestScreen, RotationLaysTheStepOutAgain) {
    open("METHOD1");
    host_->rotate();
    // Turning on the method choice sends nothing to the delegate.
    EXPECT_TRUE(observer_->heard.empty()) << "nothing before a method is chosen";
    tapCentre(*view().method1StartButton());
    tapPattern(0);
    // Cleared after the first tap, so only what the turn sends is counted.
    observer_->heard.clear();
    // The level is compared exactly after the turn: it is kept, not drawn again.
    const double level = flow().patchLevel();
    host_->rotate();
    host_->runPending();
    // Exactly one message, re-announcing step 1 with its shape.
    ASSERT_EQ(observer_->heard.size(), 1u);
    EXPECT_EQ(observer_->heard[0].rfind("step 1 shape ", 0), 0u) << observer_->heard[0];
    EXPECT_EQ(flow().patchCnt(), 1);
    EXPECT_EQ(flow().patchLevel(), level);
    // The patterns lie inside the turned view.
    EXPECT_LE(flow().patternRect(0).maxX(), view().bounds().width() + 1 + 0.01f);
    // The tolerance of a point plus 0.01 allows for a pattern's rounded edge.
    EXPECT_LE(flow().patternRect(0).maxY(), view().bounds().height() + 1 + 0.01f);
}

// Calls the controller's delegate methods directly and checks the title, the picture and the
// forwarding.
TEST_F(QATestScreen, StepTitlesFollowTheMessages) {
    open("METHOD1");
    // Step index 19 with a shape is titled "Step 20 of 20" and shows a picture.
    controller_->stepStarted(19, kShapeHorizontalOval);
    EXPECT_EQ(controller_->label()->text(), "Step 20 of 20: tap this pattern: ");
    EXPECT_NE(controller_->imageView()->image(), nullptr);
    // Index 20 has no step title: the plain title comes back and the picture goes.
    controller_->stepStarted(20);
    EXPECT_EQ(controller_->label()->text(), "QA Test");
    EXPECT_EQ(controller_->imageView()->image(), nullptr);
    // Without a shape the method 2 wording is used.
    controller_->stepStarted(0);
    EXPECT_EQ(controller_->label()->text(), "Step 1 of 20: tap pattern or push button");
    EXPECT_EQ(observer_->heard, (std::vector<std::string>{"step 19 shape 2", "step 20", "step 0"}));
    // Without an outside delegate only the title changes.
    controller_->setQaTestViewDelegate(nullptr);
    controller_->testEnded();
    EXPECT_EQ(controller_->label()->text(), "QA Test");
}

// In method 1 the title shows the whole shape to tap, inside the title's clipped container,
// so that a disk is told from an upright oval: the dark pixels of the picture stand clear of
// the container's edges, in the shape's proportions.
TEST_F(QATestScreen, TheTitleShowsTheWholeShapeToTap) {
    // Each shape's accepted width-to-height range for the dark pixels in the title picture.
    struct Shape {
        int32_t code;
        float minAspect, maxAspect;  // width / height of the dark pixels
    };
    const Shape shapes[] = {{kShapeDisk, 0.8f, 1.25f},
                            {kShapeVerticalOval, 0.35f, 0.65f},
                            {kShapeHorizontalOval, 1.5f, 2.9f}};
    // At scale 2 the snapshot has two pixels per point, so the pixel scan below multiplies by the
    // scale.
    for (float scale : {1.0f, 2.0f}) {
        // The title shows in a navigation bar, as the program shows the screen.
        harness_.defaults().setString(service::defaults::kQATestMethod, "METHOD1");
        controller_.reset();
        host_.reset();
        host_ = std::make_unique<host::Headless>(gfx::Size{1024, 768}, scale);
        controller_ = service().qaTestViewController(0);
        host_->setRootViewController(ui::NavigationController::create(controller_));
        host_->runPending();
        // The title's own size, and a smaller one: a face whose line leaves less room than
        // the picture needs must not cut the shape off either.
        for (const auto& [titleSize, shape] : {std::pair{20.0f, shapes[0]},
                                               {20.0f, shapes[1]},
                                               {20.0f, shapes[2]},
                                               {14.0f, shapes[0]},
                                               {14.0f, shapes[1]}}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " shape " << shape.code
                                            << " title size " << titleSize);
            // The font is set before the step starts so the title is laid out with it.
            controller_->label()->setFont(gfx::Font::boldSystem(titleSize));
            controller_->stepStarted(0, shape.code);
            host_->runPending();
            const ui::View& box = *controller_->titleContainer();
            // The picture's frame is in the title container's coordinates and must lie wholly
            // inside its bounds.
            const gfx::Rect picture = controller_->imageView()->frame();
            ASSERT_GT(picture.width(), 0);
            EXPECT_GE(picture.minX(), 0);
            EXPECT_GE(picture.minY(), 0);
            EXPECT_LE(picture.maxX(), box.bounds().width());
            EXPECT_LE(picture.maxY(), box.bounds().height());

            const gfx::Image& frame = host_->snapshot();
            const gfx::Point origin =
                box.convertPointToView({picture.minX(), picture.minY()}, nullptr);
            // The picture's origin and size are turned into snapshot pixels by the scale.
            const int x0 = static_cast<int>(origin.x * scale);
            const int y0 = static_cast<int>(origin.y * scale);
            const int w = static_cast<int>(picture.width() * scale);
            const int h = static_cast<int>(picture.height() * scale);
            // Starts as an empty box (left past right, top past bottom), so any dark pixel found
            // sets all four edges.
            int left = w, right = -1, top = h, bottom = -1;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // A red value below 110 counts as part of the shape.
                    if (frame.pixel(x0 + x, y0 + y).r < 110) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
                }
            }
            // right ≥ left only if at least one dark pixel was found.
            ASSERT_GE(right, left) << "no shape shows";
            // The dark box must not touch the picture's edges, or the shape would be cut off.
            EXPECT_GT(left, 0);
            EXPECT_GT(top, 0);
            EXPECT_LT(right, w - 1);
            EXPECT_LT(bottom, h - 1);
            // For example a box 30 pixels wide and 60 high gives 0.5, inside the upright oval's
            // range.
            const float aspect = static_cast<float>(right - left + 1) / (bottom - top + 1);
            EXPECT_GE(aspect, shape.minAspect);
            EXPECT_LE(aspect, shape.maxAspect);
            // The longer side of the shape must be at least 14 points, converted to pixels.
            EXPECT_GE(std::max(right - left, bottom - top) + 1, 14 * scale);  // big enough to see
        }
        host_->saveSnapshot(snapshotPath("qatest-title-" + std::to_string(int(scale)) + "x.png"));
    }
}

// A window made smaller during a step, without turning, keeps every pattern of the step inside
// it, so that each can still be tapped (they get new places, as after a turn).
TEST_F(QATestScreen, AWindowMadeSmallerDuringAStepKeepsItsPatternsInside) {
    // Each row starts the test at from and shrinks the window to to before each step.
    struct Row {
        gfx::Size from, to;
    };
    for (const Row row : {Row{{1024, 768}, {768, 560}}, Row{{768, 1024}, {768, 900}},
                          Row{{1024, 768}, {1024, 560}}}) {
        SCOPED_TRACE(testing::Message() << row.from.width << "x" << row.from.height << " to "
                                        << row.to.width << "x" << row.to.height);
        // A fixed seed per row, so every row sees repeatable patterns.
        base::FixedRandomSeed seed(5);
        open("METHOD1", row.from);
        tapCentre(*view().method1StartButton());
        for (int step = 0; step < 20; ++step) {
            // Each step is shrunk, checked, answered and then grown back, so the layout is redone
            // in both directions on every step.
            host_->setScreenSize(row.to);
            host_->runPending();
            const gfx::Rect inside =
                view().bounds().insetBy(-1, -1);  // a pattern may overlap the edge by its rounding
            for (int i = 0; i < flow().patternCount(); ++i) {
                EXPECT_TRUE(support::within(flow().patternRect(i), inside))
                    << "step " << step << " pattern " << i;
            }
            // Tapping pattern 0 works in the shrunken window, which is why the final score is 10.
            tapPattern(0);
            host_->setScreenSize(row.from);
            host_->runPending();
        }
        EXPECT_EQ(flow().state(), kQAStateFinished);
        EXPECT_EQ(service().lastQATestEvent()->calibratedScore(), 10);
    }
}

// The screen in windows of every size, under the navigation bar as the program shows it.
class QATestInWindow : public QATestScreen,
                       public ::testing::WithParamInterface<support::WindowCase> {
  protected:
    // Like open, but under a navigation bar, with the window size and scale of the current
    // parameter and without a recording delegate.
    void openUnderBar(const std::string& method) {
        harness_.defaults().setString(service::defaults::kQATestMethod, method);
        controller_.reset();
        host_.reset();
        const support::WindowCase c = GetParam();
        host_ = std::make_unique<host::Headless>(c.size, c.scale);
        controller_ = service().qaTestViewController(0);
        host_->setRootViewController(ui::NavigationController::create(controller_));
        host_->runPending();
    }
};

// Both methods are checked in the same window case, each with a newly opened screen.
TEST_P(QATestInWindow, EachMethodsGuideAndStartButtonShowWholeAndStartTheTest) {
    for (const char* method : {"METHOD1", "METHOD2"}) {
        SCOPED_TRACE(method);
        openUnderBar(method);
        const bool first = std::string(method) == "METHOD1";
        const ui::View& guide = first ? *view().method1GuideView() : *view().method2GuideView();
        const ui::View& start = first ? *view().method1StartButton() : *view().method2StartButton();
        EXPECT_TRUE(support::insideWindow(guide)) << support::describe(guide);
        EXPECT_TRUE(support::insideWindow(start)) << support::describe(start);
        // The guide ends above the start button, so they do not overlap.
        EXPECT_LE(support::frameInWindow(guide).maxY(), support::frameInWindow(start).minY());
        // The guide keeps its picture's shape.
        EXPECT_FLOAT_EQ(guide.frame().width(), guide.frame().height());
        tapCentre(start);
        EXPECT_EQ(flow().state(), kQAStateTesting);
        if (!first) {
            // In method 2 all four answer buttons must lie inside the window too.
            for (const auto* button : {&view().ovalHoriButton(), &view().ovalVertButton(),
                                       &view().diskButton(), &view().questionMarkButton()}) {
                EXPECT_TRUE(support::insideWindow(**button)) << support::describe(**button);
            }
        }
    }
}

TEST_P(QATestInWindow, TheResultsShowWholeAboveTheBackgroundPicture) {
    openUnderBar("METHOD2");
    tapCentre(*view().method2StartButton());
    for (int step = 0; step < 20; ++step)
        tapCentre(*view().questionMarkButton());
    ASSERT_EQ(flow().state(), kQAStateFinished);
    host_->runPending();
    // The picture stands at its own size in the view's bottom-right corner.
    const gfx::Size picture = view().backgroundView()->image()->size();
    // The picture's top edge in window coordinates: the view's bottom minus the picture's height.
    const float pictureTop = support::frameInWindow(view()).maxY() - picture.height;
    for (const ui::Label* label : {view().resultsTitleLabel().get(), view().resultsLabel().get()}) {
        SCOPED_TRACE(label->text());
        EXPECT_TRUE(support::insideWindow(*label)) << support::describe(*label);
        EXPECT_TRUE(support::showsWholeText(*label)) << support::describe(*label);
        // The text, centred in the label, ends above the picture.
        gfx::TextLayout text(label->text(), label->font());
        text.setWidth(label->frame().width());
        const float textBottom = support::frameInWindow(*label).midY() + text.size().height / 2;
        EXPECT_LE(textBottom, pictureTop) << support::describe(*label);
    }
}

// Each instance is named after its window case.
INSTANTIATE_TEST_SUITE_P(Sizes, QATestInWindow, ::testing::ValuesIn(support::kWindowCases),
                         [](const auto& info) { return support::windowCaseName(info.param); });

// The method guides' text stands whole inside each picture at both scales: no dark pixel of
// the heading or of the lines below it within the margin at either side.
TEST(QATestPictures, TheGuidesTextIsNotCutOff) {
    // Both guide pictures at 1x and 2x, loaded from the resources directory.
    for (const char* name : {"qatest_method1_guide", "qatest_method2_guide"}) {
        for (int scale : {1, 2}) {
            SCOPED_TRACE(testing::Message() << name << " at " << scale << "x");
            const std::string path =
                std::string("resources/qatest/") + name + (scale == 2 ? "@2x" : "") + ".png";
            const auto picture = gfx::Image::loadPNG(path, static_cast<float>(scale));
            ASSERT_TRUE(picture.has_value()) << path;
            // The guide is 500 points wide at either scale.
            ASSERT_EQ(picture->pixelWidth(), 500 * scale);
            // The margin is 20 points, in pixels at the picture's scale.
            const int margin = 20 * scale;
            int textPixels = 0;
            for (int y = 0; y < picture->pixelHeight(); ++y) {
                for (int x = 0; x < picture->pixelWidth(); ++x) {
                    const gfx::Pixel p = picture->pixel(x, y);
                    if (p.a < 128 || p.r > 80 || p.b > 120)
                        continue;  // not text: the ground, the frame, the grey field
                    ++textPixels;
                    EXPECT_TRUE(x >= margin && x < picture->pixelWidth() - margin)
                        << "text at " << x << ", " << y;
                    // The first text pixel in a margin stops the whole test, so one cut line does
                    // not bring thousands of failures; later pictures are then not checked.
                    if (!(x >= margin && x < picture->pixelWidth() - margin))
                        return;
                }
            }
            // More than 1000 pixels must pass the filter, so the check cannot pass with no text
            // found.
            EXPECT_GT(textPixels, 1000);
        }
    }
}

}  // namespace
}  // namespace service
