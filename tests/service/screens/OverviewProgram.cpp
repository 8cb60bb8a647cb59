// The real program, run headless from the command line with a script: it opens the overview
// from the main menu over a store that holds a few results and a calibration, pans the
// graph with one finger and zooms it with two, turns, opens the help page, and its snapshots show
// all of it: the panel shows the newest result and the calibration in force.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/image.h"
#include "platform/host/headless.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "service/screens/OverViewViewController.h"
#include "tests/app/shell/menu_program.h"
#include "tests/platform/base/temp_dir.h"
#include "tests/service/screens/overview_fixture.h"
#include "tests/support/headless_program.h"

namespace service {
namespace {

namespace fs = std::filesystem;

using overview_testing::kNow;  // the program's clock starts there

// What the program finds on disk: results in the hours before its start and a calibration.
void fillStore(const fs::path& folder) {
    base::UserDefaults defaults(folder / "defaults.plist");
    auto qa = overview_testing::offlineService(folder / "data" / "dataStore.sqlite", defaults);
    ASSERT_TRUE(qa->managedObjectContext()->hasStore());
    for (auto [hours, score] : {std::pair{-20, 3}, {-14, 6}, {-9, 5}, {-3, 8}})
        overview_testing::storeTest(*qa, kNow + hours * 3600, score);
    overview_testing::storeCalibration(*qa, kNow - 16 * 3600);
}

// The first column of the red present-moment line along a row of the frame, if there is
// one (at scale 1 the line may cover two columns half each).
std::optional<int> redColumn(const gfx::Image& frame, int row) {
    for (int x = 0; x < frame.pixelWidth(); ++x) {
        const gfx::Pixel p = frame.pixel(x, row);
        if (p.r > 180 && p.r - p.g > 80 && p.r - p.b > 80)
            return x;
    }
    return std::nullopt;
}

// Where the shell's overview puts its information button, in window points.
gfx::Point infoButtonInWindow(gfx::Size size) {
    overview_testing::ServiceFixture service;
    host::Headless host(size, 1);
    auto root = std::make_shared<ui::ViewController>();
    root->setTitle("Tavrix Mobile");
    auto navigation = ui::NavigationController::create(root);
    host.setRootViewController(navigation);
    host.runPending();
    auto overview = service.qa().overviewViewController();
    navigation->pushViewController(overview, ui::Animated::No);
    host.advance(1);
    const auto& button = *overview->helpViewController()->infoButton();
    return button.convertPointToView({button.bounds().midX(), button.bounds().midY()}, nullptr);
}

class OverviewProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(OverviewProgram, OpensPansPinchesTurnsAndShowsItsHelp) {
    const char* scale = GetParam();
    const float pixels = std::string(scale) == "2" ? 2 : 1;
    testing_support::TempDir dir;
    fs::create_directories(dir / "data");
    fillStore(dir.path());

    shell_testing::answerFirstRunPrompts(dir / "config");
    const gfx::Point overview = shell_testing::menuButtonInWindow(app::MenuButtonId::Overview);
    const gfx::Point info = infoButtonInWindow({1024, 768});
    auto shot = [&](const char* name) { return (dir / name).string(); };
    std::ofstream script(dir / "overview.script");
    script << "tap " << overview.x << " " << overview.y << "\nwait 1\n"
           << "snapshot " << shot("landscape.png") << "\n"
           << "# one finger, 300 points to the right: earlier times\n"
           << "drag 300 420 600 420 20\nwait 0.1\n"
           << "snapshot " << shot("panned.png") << "\n"
           << "# two fingers from 400 to 200 points apart: the span grows by 380 / 200\n"
           << "pinch 512 420 400 200 10\nwait 0.1\n"
           << "snapshot " << shot("pinched.png") << "\n"
           << "rotate\nwait 1\n"
           << "snapshot " << shot("portrait.png") << "\n"
           << "rotate\nwait 1\n"
           << "tap " << info.x << " " << info.y << "\nwait 1\n"
           << "snapshot " << shot("help.png") << "\n";
    script.close();
    ASSERT_EQ(support::runHeadlessProgram(TAVRIX_PROGRAM, dir.path(), dir / "overview.script",
                                          {"--scale", scale}, {{"TZ", "UTC"}}),
              0);

    const auto landscape = gfx::Image::loadPNG(shot("landscape.png"));
    const auto panned = gfx::Image::loadPNG(shot("panned.png"));
    const auto pinched = gfx::Image::loadPNG(shot("pinched.png"));
    const auto portrait = gfx::Image::loadPNG(shot("portrait.png"));
    const auto help = gfx::Image::loadPNG(shot("help.png"));
    ASSERT_TRUE(landscape && panned && pinched && portrait && help);
    EXPECT_EQ(landscape->pixelWidth(), 1024 * pixels);
    EXPECT_EQ(portrait->pixelWidth(), 768 * pixels);
    EXPECT_EQ(portrait->pixelHeight(), 1024 * pixels);

    // The red line stands in the middle of the plot at first; the pan (its first step only
    // takes the reference) moves it 285 points to the right.
    const int row = static_cast<int>(420 * pixels);
    const auto before = redColumn(*landscape, row);
    const auto after = redColumn(*panned, row);
    ASSERT_TRUE(before && after);
    EXPECT_NEAR(*before, 506 * pixels, pixels);
    EXPECT_NEAR(*after - *before, 285 * pixels, 3 * pixels);
    // The pinch (its first step only takes the reference, 380 points) zooms out around the
    // middle of the range: the line comes 380 / 200 times nearer to the middle.
    const auto zoomed = redColumn(*pinched, row);
    ASSERT_TRUE(zoomed);
    EXPECT_NEAR(*zoomed - *before, 285 * 200 / 380.0 * pixels, 3 * pixels);
    // In portrait the same range fills the narrower plot: the red line keeps its place
    // within it.
    const auto turned = redColumn(*portrait, static_cast<int>(600 * pixels));
    ASSERT_TRUE(turned);
    const float landscapeFraction = (*zoomed / pixels - 102) / 809;
    EXPECT_NEAR((*turned / pixels - 77) / 607, landscapeFraction, 0.01);
    // The help page is a sheet over the dimmed screen.
    const gfx::Pixel dimmed = help->pixel(static_cast<int>(10 * pixels), row);
    const gfx::Pixel undimmed = landscape->pixel(static_cast<int>(10 * pixels), row);
    EXPECT_LT(dimmed.g, undimmed.g - 40);

    if (const char* keep = std::getenv("TAVRIX_SNAPSHOT_DIR")) {
        for (const char* name :
             {"landscape.png", "panned.png", "pinched.png", "portrait.png", "help.png"}) {
            fs::copy_file(dir / name,
                          fs::path(keep) / ("program-" + std::string(scale) + "x-" + name),
                          fs::copy_options::overwrite_existing);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, OverviewProgram, ::testing::Values("1", "2"),
                         [](const auto& info) { return std::string("scale") + info.param; });

}  // namespace
}  // namespace service
