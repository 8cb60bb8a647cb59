// The status panel and the overview screen on the headless host: the panel's texts and
// picture for each state of the history, its refresh on the data-changed notification (two
// panels at once, none after its view was unloaded) and on its host's appearance; the
// overview's parts, help page, logo and rotation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/notification_center.h"
#include "platform/host/headless.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "service/screens/OverViewViewController.h"
#include "service/screens/QADataGraphGeometry.h"
#include "service/screens/QAStatusViewController.h"
#include "tests/service/screens/overview_fixture.h"

namespace service {
namespace {

using overview_testing::kDay;
using overview_testing::kNow;

std::string medium(double date) {
    return base::formatDate(base::Date::sinceReferenceDate(date), base::DateStyle::Medium,
                            base::DateStyle::Short);
}

class OverviewTest : public ::testing::Test, protected overview_testing::ServiceFixture {
  protected:
    void TearDown() override {
        navigation_.reset();
        host_.reset();
    }

    // Shows the overview pushed over a plain root, as the shell does.
    std::shared_ptr<OverViewViewController> showOverview(gfx::Size size = {1024, 768},
                                                         float scale = 1) {
        navigation_.reset();
        host_ = std::make_unique<host::Headless>(size, scale);
        auto root = std::make_shared<ui::ViewController>();
        root->setTitle("Tavrix Mobile");
        navigation_ = ui::NavigationController::create(root);
        host_->setRootViewController(navigation_);
        host_->runPending();
        auto overview = qa().overviewViewController();
        navigation_->pushViewController(overview, ui::Animated::Yes);
        host_->advance(1);
        return overview;
    }

    std::string snapshotPath(const std::string& name) {
        const char* folder = std::getenv("TAVRIX_SNAPSHOT_DIR");
        return (std::filesystem::path(folder ? folder : dir().string()) / name).string();
    }

    overview_testing::ScopedTimeZone utc_{"UTC"};
    std::unique_ptr<host::Headless> host_;
    std::shared_ptr<ui::NavigationController> navigation_;
};

struct PanelTexts {
    std::string qaDate, score, calibrationDate;
    ui::ImagePtr picture;
    friend bool operator==(const PanelTexts&, const PanelTexts&) = default;
};

PanelTexts textsOf(const QAStatusViewController& panel) {
    return {panel.lastQADateLabel()->text(), panel.scoreLabel()->text(),
            panel.lastCalibrationDateLabel()->text(), panel.statusImageView()->image()};
}

TEST_F(OverviewTest, ThePanelShowsTheNewestResultAndTheCalibrationInForce) {
    host_ = std::make_unique<host::Headless>(gfx::Size{1024, 768}, 1);
    const ui::ImagePtr poor = ui::Image::named("images/poor");
    const ui::ImagePtr excellent = ui::Image::named("images/excellent");
    const ui::ImagePtr noread = ui::Image::named("images/noread");
    ASSERT_TRUE(poor && excellent && noread);
    struct Case {
        const char* name;
        std::vector<int> scores;  // one result a day, oldest first
        bool calibrated;          // a stored calibration in force, or one after a reset
        PanelTexts shown;
    };
    const std::string newest = medium(kNow - kDay);  // the last of the results below
    const std::string calibration = medium(kNow - 10 * kDay);
    const Case cases[] = {
        {"nothing stored", {}, false, {"Not available", "Not available", "Not available", noread}},
        {"no result, calibrated",
         {},
         true,
         {"Not available", "Not available", calibration, noread}},
        {"5 is poor", {5}, true, {newest, "5.0", calibration, poor}},
        {"6 is excellent", {6}, true, {newest, "6.0", calibration, excellent}},
        {"10", {10}, false, {newest, "10.0", "Not available", excellent}},
        {"0", {0}, true, {newest, "0.0", calibration, poor}},
        {"several: the newest only", {9, 2, 7}, true, {newest, "7.0", calibration, excellent}},
        {"several ending poor", {9, 8, 3}, false, {newest, "3.0", "Not available", poor}},
    };
    for (const Case& c : cases) {
        overview_testing::ServiceFixture fresh;
        for (std::size_t i = 0; i < c.scores.size(); ++i)
            fresh.storeTest(kNow - kDay * static_cast<double>(c.scores.size() - i), c.scores[i]);
        fresh.storeCalibration(kNow - 10 * kDay);
        if (!c.calibrated)
            fresh.qa().reset();  // events stored, but none in force
        auto panel = std::make_shared<QAStatusViewController>(&fresh.qa());
        panel->view();
        panel->dataChanged(nullptr);
        EXPECT_EQ(textsOf(*panel), c.shown) << c.name;
    }
}

TEST_F(OverviewTest, OneSaveRefreshesEveryObservingPanelAndNoUnloadedOne) {
    host_ = std::make_unique<host::Headless>(gfx::Size{1024, 768}, 1);
    auto mainMenuPanel = std::make_shared<QAStatusViewController>(&qa());
    auto overviewPanel = std::make_shared<QAStatusViewController>(&qa());
    auto unloadedPanel = std::make_shared<QAStatusViewController>(&qa());
    auto& center = base::NotificationCenter::defaultCenter();
    const auto observing = [&](const std::shared_ptr<QAStatusViewController>& panel) {
        return center.handlerCount(panel.get(), kTavrixDataChangedNotification);
    };
    for (const auto& panel : {mainMenuPanel, overviewPanel, unloadedPanel}) {
        panel->view();
        panel->dataChanged(nullptr);
        ASSERT_EQ(panel->lastCalibrationDateLabel()->text(), "Not available");
        EXPECT_EQ(observing(panel), 1u);
    }
    // A memory warning while the panel is off screen unloads its view: it stops observing.
    unloadedPanel->didReceiveMemoryWarning();
    ASSERT_FALSE(unloadedPanel->isViewLoaded());
    EXPECT_EQ(unloadedPanel->scoreLabel(), nullptr);
    EXPECT_EQ(observing(unloadedPanel), 0u);

    // A finished test posts nothing: the panels keep what they showed.
    storeTest(kNow - 3600, 8);
    EXPECT_EQ(mainMenuPanel->scoreLabel()->text(), "Not available");

    // A saved calibration posts the notification once: both observing panels show it all.
    storeCalibration(kNow - 60);
    base::NotificationCenter::defaultCenter().post(kTavrixDataChangedNotification, this);
    for (const auto& panel : {mainMenuPanel, overviewPanel}) {
        EXPECT_EQ(panel->lastCalibrationDateLabel()->text(), medium(kNow - 60));
        EXPECT_EQ(panel->scoreLabel()->text(), "8.0");
        EXPECT_EQ(panel->lastQADateLabel()->text(), medium(kNow - 3600));
    }
    // Loaded again, the third panel observes again, once.
    unloadedPanel->view();
    EXPECT_EQ(observing(unloadedPanel), 1u);
    storeTest(kNow - 30, 4);
    base::NotificationCenter::defaultCenter().post(kTavrixDataChangedNotification, nullptr);
    EXPECT_EQ(unloadedPanel->scoreLabel()->text(), "4.0");
    EXPECT_EQ(overviewPanel->scoreLabel()->text(), "4.0");
}

TEST_F(OverviewTest, APanelGoneStopsObserving) {
    host_ = std::make_unique<host::Headless>(gfx::Size{1024, 768}, 1);
    auto panel = std::make_shared<QAStatusViewController>(&qa());
    panel->view();
    panel.reset();
    // Nothing is called on the destroyed panel.
    base::NotificationCenter::defaultCenter().post(kTavrixDataChangedNotification, nullptr);
}

TEST_F(OverviewTest, TheOverviewHoldsThePanelOverTheGraphWithHelpAndLogo) {
    storeTest(kNow - 7200, 6);
    auto overview = showOverview();
    ASSERT_NE(overview->graphView(), nullptr);
    ASSERT_NE(overview->statusViewController(), nullptr);
    // The panel's view fills its container; the graph fills the rest of the screen.
    const auto panelView = overview->statusViewController()->view();
    EXPECT_EQ(panelView->superview(), overview->statusView());
    EXPECT_EQ(panelView->frame(), (gfx::Rect{{0, 0}, overview->statusView()->frame().size}));
    EXPECT_EQ(overview->statusView()->frame().maxY(), overview->graphView()->frame().minY());
    EXPECT_EQ(overview->graphView()->frame().maxY(), overview->view()->bounds().height());
    EXPECT_EQ(overview->graphView()->frame().width(), 1024);
    // Its appearance refreshed the panel.
    EXPECT_EQ(overview->statusViewController()->scoreLabel()->text(), "6.0");

    // The help page behind the information button, and the logo outermost beside it.
    ASSERT_NE(overview->helpViewController(), nullptr);
    EXPECT_EQ(overview->helpViewController()->owner(), overview);
    EXPECT_NE(overview->helpViewController()->helpPageURL().find("OverviewHelp.html"),
              std::string::npos);
    const auto& items = overview->navigationItem().rightBarButtonItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NE(std::dynamic_pointer_cast<ui::ImageView>(items[0]->customView()), nullptr);
    EXPECT_EQ(items[1]->customView(), overview->helpViewController()->infoButton());
    EXPECT_TRUE(
        overview->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::Portrait));
    EXPECT_TRUE(
        overview->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));

    // A new screen on every call.
    EXPECT_NE(qa().overviewViewController(), qa().overviewViewController());
    host_->saveSnapshot(snapshotPath("overview-landscape.png"));
}

TEST_F(OverviewTest, ComingBackOnScreenShowsANewResult) {
    auto overview = showOverview();
    EXPECT_EQ(overview->statusViewController()->scoreLabel()->text(), "Not available");
    // A test taken meanwhile (it posts nothing) shows when the overview appears again.
    navigation_->pushViewController(std::make_shared<ui::ViewController>(), ui::Animated::No);
    host_->runPending();
    storeTest(kNow - 60, 9);
    navigation_->popViewControllerAnimated(ui::Animated::No);
    host_->runPending();
    EXPECT_EQ(overview->statusViewController()->scoreLabel()->text(), "9.0");
}

TEST_F(OverviewTest, RotatingRedrawsTheGraphForTheNewSizeOverTheSameRange) {
    storeCalibration(kNow - 20 * 3600);
    storeTest(kNow - 18 * 3600, 4);
    storeTest(kNow - 9 * 3600, 7);
    storeTest(kNow - 2 * 3600, 8);
    auto overview = showOverview();
    auto graph = overview->graphView();
    const gfx::Rect range = graph->worldMap();
    const gfx::Rect landscapePlot = graph->plotMap();
    host_->rotate();
    host_->advance(1);
    EXPECT_EQ(graph->worldMap(), range);
    EXPECT_EQ(graph->bounds().width(), 768);
    EXPECT_EQ(graph->plotMap(), graphPlotRect(graph->bounds()));
    EXPECT_NE(graph->plotMap(), landscapePlot);
    host_->saveSnapshot(snapshotPath("overview-portrait.png"));

    // Each rotation hook marks the graph itself, not only the resize between them.
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "willRotate" : "didRotate");
        ASSERT_FALSE(graph->needsDisplay());
        if (before) {
            overview->willRotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft,
                                                       0.3);
        } else {
            overview->didRotateFromInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft);
        }
        EXPECT_TRUE(graph->needsDisplay());
        host_->runPending();
    }
}

TEST_F(OverviewTest, UnloadingLetsGoOfTheViewsAndTheirPanel) {
    auto overview = showOverview();
    std::weak_ptr<QAStatusViewController> panel = overview->statusViewController();
    navigation_->popViewControllerAnimated(ui::Animated::No);
    host_->runPending();
    overview->didReceiveMemoryWarning();
    EXPECT_FALSE(overview->isViewLoaded());
    EXPECT_EQ(overview->graphView(), nullptr);
    EXPECT_EQ(overview->statusView(), nullptr);
    EXPECT_TRUE(panel.expired());
    // Loaded again: a new panel that observes.
    overview->view();
    ASSERT_NE(overview->statusViewController(), nullptr);
    storeTest(kNow, 3);
    base::NotificationCenter::defaultCenter().post(kTavrixDataChangedNotification, nullptr);
    EXPECT_EQ(overview->statusViewController()->scoreLabel()->text(), "3.0");
}

}  // namespace
}  // namespace service
