// The two diagnostic screens on the headless host with a service of their own: the sweep's
// levels tap by tap (double taps included, never past 255), its text and grey, its restart
// and its step timer; the calibration points' rows, and the mixed view showing the LUT in
// force on one side of its split and the picture as it is on the other.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/viewer/DebugViewController.h"
#include "app/viewer/SweepViewController.h"
#include "platform/base/number_format.h"
#include "platform/host/headless.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view_cell.h"
#include "service/store/NorvaneQAService.h"
#include "tests/service/screens/overview_fixture.h"
#include "tests/service/service_environment.h"

namespace app {
namespace {

constexpr float kTop = ui::Application::kStatusBarHeight + ui::NavigationBar::kHeight;

class DiagnosticScreens : public ::testing::Test {
  protected:
    void SetUp() override {
        host_ = std::make_unique<host::Headless>(gfx::Size{1024, 768}, 1);
        auto first = std::make_shared<ui::ViewController>();
        first->setTitle("Tavrix Mobile");
        nav_ = ui::NavigationController::create(first);
        host_->setRootViewController(nav_);
        host_->runPending();
    }

    service::NorvaneQAService& qa() { return harness_.service(); }
    void calibrate() { overview_testing::storeCalibration(qa(), 1000); }
    void show(const std::shared_ptr<ui::ViewController>& screen) {
        nav_->pushViewController(screen, ui::Animated::No);
        host_->runPending();
    }

    testing_support::ServiceHarness harness_;
    std::unique_ptr<host::Headless> host_;
    std::shared_ptr<ui::NavigationController> nav_;
};

// The text and grey the sweep shows for an input level, through the service's LUT.
std::string sweepText(float step, float output) {
    return base::formatCLocale("Sweep: step number = %f/256  input: %f calibrated output %f",
                               static_cast<double>(step), static_cast<double>(step),
                               static_cast<double>(output * 255));
}

TEST_F(DiagnosticScreens, TheSweepStepsByFifteenBackByThreeOnADoubleTapAndNeverPast255) {
    for (const bool calibrated : {false, true}) {
        SCOPED_TRACE(calibrated ? "calibrated" : "identity LUT");
        if (calibrated) {
            calibrate();
        }
        auto sweep = SweepViewController::create(&qa());
        show(sweep);
        EXPECT_EQ(sweep->myLabel()->text(), "Sweep 0->255\n(10s/step)");
        EXPECT_EQ(sweep->view()->backgroundColor(), gfx::Color::darkGrey());

        struct Tap {
            int count;
            float shown;
        };
        std::vector<Tap> taps;
        taps.push_back({2, 0});  // a double tap's second tap when the next step is 0: 0
        for (float s = 15; s <= 240; s += 15) {
            taps.push_back({1, s});
        }
        taps.push_back({2, 252});  // back 3 from the 255 that came next
        taps.push_back({1, 255});  // then 255, not 267
        taps.push_back({1, 0});    // and round again
        taps.push_back({1, 15});
        taps.push_back({1, 30});
        taps.push_back({2, 42});  // a whole double tap: 30, then 45 - 3
        for (const Tap& tap : taps) {
            SCOPED_TRACE(tap.shown);
            host_->tap({500, kTop + 400}, tap.count);
            const float output = qa().lookup(tap.shown / 255);
            EXPECT_EQ(sweep->myLabel()->text(), sweepText(tap.shown, output));
            const gfx::Color grey = sweep->view()->backgroundColor();
            EXPECT_EQ(grey, gfx::Color::rgb(output, output, output));
            EXPECT_LE(SweepViewController::sweepStep(), 255);
        }
        EXPECT_EQ(SweepViewController::sweepStep(), 57);

        // Shown again: from 0, on dark grey; the first tap on an identity LUT shows black.
        nav_->popViewControllerAnimated(ui::Animated::No);
        show(sweep);
        EXPECT_EQ(SweepViewController::sweepStep(), 0);
        EXPECT_EQ(sweep->view()->backgroundColor(), gfx::Color::darkGrey());
        host_->tap({500, kTop + 400});
        EXPECT_EQ(sweep->myLabel()->text(), sweepText(0, qa().lookup(0)));
        if (!calibrated) {
            EXPECT_EQ(sweep->myLabel()->text(),
                      "Sweep: step number = 0.000000/256  input: 0.000000 calibrated output "
                      "0.000000");
            EXPECT_EQ(host_->snapshot().pixel(500, static_cast<int>(kTop) + 400).r, 0);
        }
        nav_->popViewControllerAnimated(ui::Animated::No);
        host_->runPending();
    }
}

TEST_F(DiagnosticScreens, LeavingTheSweepStopsAndForgetsItsStepTimer) {
    auto sweep = SweepViewController::create(&qa());
    show(sweep);
    SweepViewController::stepTimer() = base::Timer::scheduled(
        10, base::Repeats::Yes, [weak = std::weak_ptr(sweep)](base::Timer& timer) {
            if (auto s = weak.lock()) {
                s->onTick(timer);
            }
        });
    const auto timer = SweepViewController::stepTimer();
    host_->advance(10.5);
    EXPECT_EQ(SweepViewController::sweepStep(), 15) << "a tick shows a step as a tap does";
    nav_->popViewControllerAnimated(ui::Animated::No);
    host_->runPending();
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(SweepViewController::stepTimer(), nullptr);
}

TEST_F(DiagnosticScreens, TheDebugTableListsThePointsInForceBesideTheMixedView) {
    // Uncalibrated, both halves of the square show the picture as it is.
    auto uncalibrated = DebugViewController::create(&qa());
    show(uncalibrated);
    EXPECT_EQ(uncalibrated->tableView()->numberOfRowsInSection(0), 0);
    ASSERT_NE(uncalibrated->glView(), nullptr);
    const gfx::Image plain = uncalibrated->glView()->layer();
    nav_->popViewControllerAnimated(ui::Animated::No);
    host_->runPending();

    calibrate();
    auto debug = DebugViewController::create(&qa());
    show(debug);
    ui::TableView& table = *debug->tableView();
    EXPECT_EQ(table.numberOfSections(), 1);
    EXPECT_EQ(debug->tableViewNumberOfRowsInSection(table, 1), 0);
    std::vector<std::string> rows;
    for (int row = 0; row < table.numberOfRowsInSection(0); ++row) {
        rows.push_back(debug->tableViewCellForRowAtIndexPath(table, {0, row})->textLabel()->text());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"0: 0", "3.125: 53", "6.25: 72", "12.5: 98",
                                              "25: 134", "50: 182", "75: 221", "100: 255"}));
    ASSERT_NE(debug->glView(), nullptr);
    EXPECT_EQ(debug->glView()->mode(), 2);

    // The square (704 points beside the 240-point table) shows the picture through the LUT in
    // force left of the split point, where each grey is the LUT's output for the grey shown
    // uncalibrated, and as it is right of it.
    const gfx::Rect square = debug->glView()->renderer().frame();
    ASSERT_EQ(square.width(), 704);
    const gfx::Image& frame = debug->glView()->layer();
    ASSERT_EQ(frame.pixelWidth(), plain.pixelWidth());
    int changed = 0;
    for (const float down : {0.2f, 0.5f, 0.8f}) {
        const int y = static_cast<int>(square.y() + square.height() * down);
        for (float across = 0.02f; across < 0.98f; across += 0.04f) {
            const int x = static_cast<int>(square.x() + square.width() * across);
            if (std::abs(across - 0.5f) < 0.03f)
                continue;  // the split point
            SCOPED_TRACE(testing::Message() << "at " << across << ", " << down);
            const int before = plain.pixel(x, y).r;
            const int shown = frame.pixel(x, y).r;
            if (across > 0.5f) {
                EXPECT_NEAR(shown, before, 1);
                continue;
            }
            const float expected = qa().lookup(static_cast<float>(before) / 255) * 255;
            EXPECT_NEAR(shown, expected, 3) << "uncalibrated " << before;
            changed += std::abs(expected - static_cast<float>(before)) > 10;
        }
    }
    // Enough of the picture is mid-grey for the LUT to show: an identity LUT would fail here.
    EXPECT_GE(changed, 10);
}

}  // namespace
}  // namespace app
