// The real program, run headless from the command line with a script: it opens the
// calibration screen from the main menu, presses "Next" through all eight steps, answers
// "Yes", and the calibration is then in the store file, with the date of the run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/store/context.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "service/calibration/CalibrationLayout.h"
#include "service/store/CalibrationEvent.h"
#include "service/store/HistoryModel.h"
#include "tests/app/shell/menu_program.h"
#include "tests/platform/base/temp_dir.h"
#include "tests/support/headless_program.h"

namespace service {
namespace {

namespace fs = std::filesystem;

TEST(CalibrationProgram, ScriptedRunThroughTheEightStepsStoresTheCalibration) {
    const testing_support::TempDir temp;
    const fs::path& dir = temp.path();

    // The program's window is 1024 x 768 points; screens sit below the status and
    // navigation bars, so the calibration view is 1024 x 704, laid out as the layout says.
    const float top = ui::Application::kStatusBarHeight + ui::NavigationBar::kHeight;
    const CalibrationLayout layout = calibrationLayout({0, 0, 1024, 768 - top});
    const gfx::Rect next = layout.nextButton;
    shell_testing::answerFirstRunPrompts(dir / "config");
    const gfx::Point calibrate = shell_testing::menuButtonInWindow(app::MenuButtonId::Calibration);
    std::ofstream script(dir / "calibrate.script");
    script << "# open the calibration screen from the main menu\n"
           << "tap " << calibrate.x << " " << calibrate.y << "\nwait 1\n"
           << "snapshot " << (dir / "step1.png").string() << "\n";
    for (int step = 0; step < 8; ++step) {
        script << "tap " << next.midX() << " " << top + next.midY() << "\nwait 0.1\n";
    }
    script << "snapshot " << (dir / "question.png").string() << "\n"
           << "alert Yes\nwait 1\n";
    script.close();

    const double before = static_cast<double>(time(nullptr));
    ASSERT_EQ(support::runHeadlessProgram(TAVRIX_PROGRAM, dir, dir / "calibrate.script"), 0);
    const double after = static_cast<double>(time(nullptr)) + 1;
    EXPECT_TRUE(fs::exists(dir / "step1.png"));

    // The program closed its store as it ended: the file alone, copied, holds the calibration.
    EXPECT_FALSE(fs::exists(dir / "data" / "dataStore.sqlite-wal"));
    fs::copy_file(dir / "data" / "dataStore.sqlite", dir / "copy.sqlite");
    auto context = store::Context::open(dir / "copy.sqlite", historySchema());
    ASSERT_TRUE(context->hasStore());
    const auto events = context->fetchAll<CalibrationEvent>("date");
    ASSERT_EQ(events.size(), 1u);
    // Stamped with the real time of the run (the script's few seconds after its start).
    ASSERT_TRUE(events[0]->date().has_value());
    EXPECT_GE(events[0]->date()->timeIntervalSince1970(), before);
    EXPECT_LE(events[0]->date()->timeIntervalSince1970(), after + 5);
    std::set<std::pair<double, std::int64_t>> stored;
    for (const auto& p : events[0]->calibrationPoints()) {
        stored.emplace(p->first().value_or(-1), p->second().value_or(-1));
    }
    EXPECT_EQ(stored, (std::set<std::pair<double, std::int64_t>>{{0, 0},
                                                                 {3.125, 53},
                                                                 {6.25, 72},
                                                                 {12.5, 98},
                                                                 {25, 134},
                                                                 {50, 182},
                                                                 {75, 221},
                                                                 {100, 255}}));
    // A run given its start time stamps the calibration from there.
    context.reset();
    ASSERT_EQ(support::runHeadlessProgram(TAVRIX_PROGRAM, dir, dir / "calibrate.script",
                                          {"--start-time", "2026-01-01T00:00:00Z"}),
              0);
    auto second = store::Context::open(dir / "data" / "dataStore.sqlite", historySchema());
    const auto both = second->fetchAll<CalibrationEvent>("date");
    ASSERT_EQ(both.size(), 2u);
    const double scripted = both[0]->date()->timeIntervalSince1970() - 1767225600.0;
    EXPECT_GE(scripted, 0);
    EXPECT_LE(scripted, 10);  // the script's waits
    second.reset();
    if (const char* keep = getenv("CALIBRATION_SNAPSHOT_DIR")) {
        for (const char* name : {"step1.png", "question.png"}) {
            fs::copy_file(dir / name, fs::path(keep) / (std::string("program-") + name),
                          fs::copy_options::overwrite_existing);
        }
    }
}

}  // namespace
}  // namespace service
