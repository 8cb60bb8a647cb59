// The real program, run headless from the command line with a script and data of its own: it
// opens the viewer from the main menu, takes the offer to calibrate and comes back to the
// viewer calibrated, switches the three modes, drags the split point, slides the strip in,
// drags a thumbnail past its neighbour, picks a picture and leaves; the defaults then hold
// the mode and the picture, which the next visit (turned to portrait) shows. It also opens
// the two diagnostic screens with --screen, the calibration points before and after a
// calibration. Every step is snapshotted; VIEWER_SNAPSHOT_DIR
// keeps the pictures for a look.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/viewer/ViewerViewController.h"
#include "platform/base/user_defaults.h"
#include "platform/gfx/image.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/segmented_control.h"
#include "service/calibration/CalibrationLayout.h"
#include "service/defaults/DefaultsKeys.h"
#include "tests/app/shell/menu_program.h"
#include "tests/platform/base/temp_dir.h"
#include "tests/support/headless_program.h"

namespace app {
namespace {

namespace fs = std::filesystem;

constexpr float kTop = ui::Application::kStatusBarHeight + ui::NavigationBar::kHeight;

class ViewerProgram : public ::testing::Test {
  protected:
    void SetUp() override { shell_testing::answerFirstRunPrompts(dir_ / "config"); }
    void TearDown() override {
        if (const char* keep = getenv("VIEWER_SNAPSHOT_DIR")) {
            for (const auto& entry : fs::directory_iterator(dir_)) {
                if (entry.path().extension() == ".png") {
                    fs::copy_file(entry.path(), fs::path(keep) / entry.path().filename(),
                                  fs::copy_options::overwrite_existing);
                }
            }
        }
    }

    std::string snapshot(const std::string& name) {
        return "snapshot " + (dir_ / (name + ".png")).string() + "\n";
    }
    gfx::Image picture(const std::string& name) {
        auto image = gfx::Image::loadPNG((dir_ / (name + ".png")).string(), 1);
        EXPECT_TRUE(image.has_value()) << name;
        return image ? *image : gfx::Image(1, 1);
    }
    int level(const std::string& name, int x, int y) { return picture(name).pixel(x, y).r; }
    int play(const std::string& text, const std::vector<std::string>& extra = {}) {
        std::ofstream(dir_ / "run.script") << text;
        return support::runHeadlessProgram(TAVRIX_PROGRAM, dir_, dir_ / "run.script", extra);
    }

    testing_support::TempDir temp_;
    const fs::path& dir_ = temp_.path();
};

// Where to tap a segment of the mode control, centred in a bar `width` points wide.
gfx::Point segment(int index, float width) {
    ui::SegmentedControl control({"Calibrated", "Non-calibrated", "Mixed"});
    control.setSegmentedControlStyle(ui::SegmentedControlStyle::Bar);
    control.sizeToFit();
    const gfx::Rect r = control.rectForSegmentAtIndex(index);
    const gfx::Size size = control.frame().size;
    return {std::floor((width - size.width) / 2) + r.midX(),
            ui::Application::kStatusBarHeight +
                std::floor((ui::NavigationBar::kHeight - size.height) / 2) + r.midY()};
}

std::string tap(gfx::Point p) {
    std::ostringstream line;
    line << "tap " << p.x << " " << p.y << "\n";
    return line.str();
}

TEST_F(ViewerProgram, OpensCalibratesSwitchesModesSlidesTheStripPicksAndDragsAPicture) {
    const service::CalibrationLayout layout = service::calibrationLayout({0, 0, 1024, 768 - kTop});
    const gfx::Point next{layout.nextButton.midX(), kTop + layout.nextButton.midY()};
    std::string s;
    s += "# the viewer, from the main menu\n";
    s += tap(shell_testing::menuButtonInWindow(MenuButtonId::Viewer)) + "wait 1\n" +
         snapshot("offer");
    s += "alert Yes\nwait 1\n";
    for (int step = 0; step < 8; ++step) {
        s += tap(next) + "wait 0.1\n";
    }
    s += "alert Yes\nwait 1\n" + snapshot("back-calibrated");
    s += tap(segment(2, 1024)) + "wait 0.1\n" + snapshot("mixed");
    s += "drag 700 400 250 400 10\nwait 0.1\n" + snapshot("mixed-split");
    s += tap(segment(0, 1024)) + "wait 0.1\n" + snapshot("calibrated");
    s += tap(segment(1, 1024)) + "wait 0.1\n" + snapshot("noncalibrated");
    s += tap(segment(0, 1024)) + "wait 0.1\n";
    s += "# the strip: a tap beside the picture's square\n";
    s += "tap 80 400\nwait 0.15\n" + snapshot("strip-sliding") + "wait 0.3\n" + snapshot("strip");
    s += "# the first thumbnail dragged right past the second\n";
    s += "down 85 149\nmove 100 149\nmove 200 149\nmove 300 149\n" + snapshot("thumb-drag");
    s += "up 300 149\nwait 0.5\n" + snapshot("thumb-dropped");
    s += "# the second place now holds the first picture; the first place holds Ramp\n";
    s += "tap 85 149\nwait 0.5\n" + snapshot("picked");
    s += "# back to the menu, turned, and the viewer again\n";
    s += "tap 50 42\nwait 1\nrotate\nwait 1\n";
    s += tap(shell_testing::menuButtonInWindow(MenuButtonId::Viewer, {768, 1024})) + "wait 1\n" +
         snapshot("portrait");
    s += "tap 384 990\nwait 0.5\n" + snapshot("portrait-strip");
    ASSERT_EQ(play(s), 0);

    // The offer comes up over the uncalibrated viewer (mode 1), and the viewer is back after
    // the calibration.
    EXPECT_GT(level("offer", 512, 600), 30);
    const int calibratedLevel = level("back-calibrated", 512, 600);
    EXPECT_GT(calibratedLevel, 30);
    // Mixed: left of the split point through the LUT, right of it as it is.
    const int lutAt = level("calibrated", 300, 650), plainAt = level("noncalibrated", 300, 650);
    ASSERT_NE(lutAt, plainAt) << "the LUT changes this grey";
    EXPECT_EQ(level("mixed", 300, 650), lutAt) << "split at the middle: the left through it";
    EXPECT_EQ(level("mixed-split", 300, 650), plainAt) << "the split point dragged left of it";
    // The strip darkens the top 170 points of the picture, not what lies below.
    const int under = level("calibrated", 700, static_cast<int>(kTop) + 100);
    EXPECT_NEAR(level("strip", 700, static_cast<int>(kTop) + 100), under * 0.25, 2);
    EXPECT_EQ(level("strip", 700, 400), level("calibrated", 700, 400));
    const int sliding = level("strip-sliding", 700, static_cast<int>(kTop) + 10);
    EXPECT_LT(sliding, level("calibrated", 700, static_cast<int>(kTop) + 10));
    // Ramp picked: dark at its left, light at its right.
    EXPECT_LT(level("picked", 200, 300), level("picked", 820, 300));
    // The next visit shows the stored picture: Ramp again, in portrait.
    EXPECT_LT(level("portrait", 50, 500), level("portrait", 700, 500));

    base::UserDefaults defaults(dir_ / "config" / "defaults.plist");
    EXPECT_EQ(defaults.integerValue(service::defaults::kViewerMode), 0);
    EXPECT_EQ(defaults.stringValue(service::defaults::kViewerImageName), "Ramp");
}

TEST_F(ViewerProgram, ScreenOptionOpensTheSweepAndTheCalibrationPoints) {
    ASSERT_EQ(play("wait 0.5\n" + snapshot("sweep-shown") + "tap 500 400\n" + snapshot("sweep-0") +
                       "tap 500 400\ntap 500 400\n" + snapshot("sweep-30"),
                   {"--screen", "sweep"}),
              0);
    EXPECT_EQ(level("sweep-shown", 500, 400), 85) << "dark grey";
    EXPECT_EQ(level("sweep-0", 500, 400), 0) << "level 0 through the identity LUT";
    EXPECT_EQ(level("sweep-30", 500, 400), 30);
    // The red text in the top-left corner.
    bool red = false;
    const gfx::Image shown = picture("sweep-0");
    for (int x = 10; x < 300 && !red; ++x) {
        for (int y = static_cast<int>(kTop) + 10; y < static_cast<int>(kTop) + 54 && !red; ++y) {
            const gfx::Pixel p = shown.pixel(x, y);
            red = p.r > 200 && p.g < 60 && p.b < 60;
        }
    }
    EXPECT_TRUE(red);

    // The calibration points: none before a calibration, the eight after one.
    const auto tableHasText = [this](const std::string& name) {
        const gfx::Image shown = picture(name);
        for (int x = 10; x < 200; ++x) {
            for (int y = static_cast<int>(kTop) + 5; y < static_cast<int>(kTop) + 40; ++y) {
                if (shown.pixel(x, y).r < 100) {
                    return true;
                }
            }
        }
        return false;
    };
    ASSERT_EQ(play("wait 0.5\n" + snapshot("debug-none"), {"--screen", "debug"}), 0);
    EXPECT_FALSE(tableHasText("debug-none"));
    const service::CalibrationLayout layout = service::calibrationLayout({0, 0, 1024, 768 - kTop});
    std::string calibrate =
        tap(shell_testing::menuButtonInWindow(MenuButtonId::Calibration)) + "wait 1\n";
    for (int step = 0; step < 8; ++step) {
        calibrate += tap({layout.nextButton.midX(), kTop + layout.nextButton.midY()});
    }
    ASSERT_EQ(play(calibrate + "alert Yes\nwait 1\n"), 0);
    ASSERT_EQ(play("wait 0.5\n" + snapshot("debug"), {"--screen", "debug"}), 0);
    EXPECT_TRUE(tableHasText("debug"));
}

}  // namespace
}  // namespace app
