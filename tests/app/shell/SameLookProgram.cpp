// The real program shows the same pixels whatever fonts the machine has and however its
// fontconfig is set up: the main screens (the menu, the QA test's guides, title, results and
// help page, the overview with its graph and help page, the sweep screen in Verdana) are
// snapshotted once in the test's own environment and once with FONTCONFIG_FILE naming a
// configuration that prefers other faces for every family, and the snapshots must match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/image.h"
#include "service/qatest/QATestView.h"
#include "service/qatest/QATestViewController.h"
#include "service/screens/HelpViewController.h"
#include "service/screens/OverViewViewController.h"
#include "tests/app/shell/menu_program.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/headless_program.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Where the scripts tap, found on the same screens built in this process.
struct Places {
    gfx::Point qaTest, overview, start, unseen, qaHelp, back, overviewHelp;
};

class SameLookProgram : public shell_testing::ShellFixture {
  protected:
    gfx::Point centre(const ui::View& v) const {
        return v.convertPointToView({v.bounds().midX(), v.bounds().midY()}, nullptr);
    }

    Places places() {
        Places p;
        p.qaTest = shell_testing::menuButtonInWindow(MenuButtonId::QATest);
        p.overview = shell_testing::menuButtonInWindow(MenuButtonId::Overview);
        launch();
        tapMenu(MenuButtonId::QATest);
        auto qa = std::dynamic_pointer_cast<service::QATestViewController>(top());
        EXPECT_NE(qa, nullptr);
        if (!qa)
            return p;
        p.start = centre(*qa->qaTestView()->method1StartButton());
        p.unseen = centre(*qa->qaTestView()->questionMarkButton());
        p.qaHelp = centre(*qa->helpViewController()->infoButton());
        p.back = centre(*nav_->navigationBar()->backButton());
        back();
        tapMenu(MenuButtonId::Overview);
        auto overview = std::dynamic_pointer_cast<service::OverViewViewController>(top());
        EXPECT_NE(overview, nullptr);
        if (overview)
            p.overviewHelp = centre(*overview->helpViewController()->infoButton());
        return p;
    }
};

struct Script {
    const char* name;
    const char* method;              // stored under kQATestMethod
    std::vector<std::string> extra;  // more arguments of the program
    std::string text;                // the commands; "@" stands for the folder of the snapshots
};

using shell_testing::differenceIn;
using shell_testing::replaced;

TEST_F(SameLookProgram, TheMainScreensAreTheSameUnderAnotherFontconfig) {
    const Places p = places();
    auto tap = [](gfx::Point at) {
        return "tap " + std::to_string(at.x) + " " + std::to_string(at.y) + "\nwait 1\n";
    };
    std::string answers;
    for (int i = 0; i < 20; ++i)
        answers +=
            "tap " + std::to_string(p.unseen.x) + " " + std::to_string(p.unseen.y) + "\nwait 0.2\n";
    const Script scripts[] = {
        {"method1",
         "METHOD1",
         {},
         "wait 1\nsnapshot @/menu.png\n" + tap(p.qaTest) + "snapshot @/guide1.png\n" +
             tap(p.start) + "snapshot @/title1.png\n" + tap(p.back) + tap(p.overview) +
             "snapshot @/overview.png\n" + tap(p.overviewHelp) + "snapshot @/overview-help.png\n"},
        {"method2",
         "METHOD2",
         {},
         tap(p.qaTest) + "snapshot @/guide2.png\n" + tap(p.start) + "snapshot @/title2.png\n" +
             answers + "wait 1\nsnapshot @/results.png\n" + tap(p.qaHelp) +
             "snapshot @/qatest-help.png\n"},
        {"sweep", "METHOD1", {"--screen", "sweep"}, "wait 1\nsnapshot @/sweep.png\n"},
    };
    const fs::path foreign = fs::current_path() / "tests/support/foreign_fonts.conf";
    ASSERT_TRUE(fs::exists(foreign)) << foreign;
    const std::pair<const char*, std::vector<std::pair<std::string, std::string>>> runs[] = {
        {"own", {}}, {"foreign", {{"FONTCONFIG_FILE", foreign.string()}}}};
    for (const auto& [runName, environment] : runs) {
        for (const Script& s : scripts) {
            const fs::path folder = fs::path(dir_.path()) / runName / s.name;
            fs::create_directories(folder / "config");
            shell_testing::answerFirstRunPrompts(folder / "config");
            base::UserDefaults(folder / "config" / "defaults.plist")
                .setString(service::defaults::kQATestMethod, s.method);
            std::ofstream(folder / "script") << replaced(s.text, folder.string());
            std::vector<std::string> arguments = {"--start-time", "2026-01-01T00:00:00Z"};
            arguments.insert(arguments.end(), s.extra.begin(), s.extra.end());
            std::vector<std::pair<std::string, std::string>> env = environment;
            env.emplace_back("TZ", "UTC");
            ASSERT_EQ(support::runHeadlessProgram(TAVRIX_PROGRAM, folder, folder / "script",
                                                  arguments, env),
                      0)
                << runName << " " << s.name;
        }
    }

    // Every frame whole; the title during the test only in its bar, above the test's random
    // grain, where the picture of the shape to tap is chosen at random too: the two bars may
    // differ only within one picture (20 x 19 points), never in the text.
    struct Shot {
        const char* script;
        const char* file;
        float barOnly;  // the bottom of the compared rows in points; 0: the whole frame
    };
    const Shot shots[] = {
        {"method1", "menu.png", 0},          {"method1", "guide1.png", 0},
        {"method1", "title1.png", 64},       {"method1", "overview.png", 0},
        {"method1", "overview-help.png", 0}, {"method2", "guide2.png", 0},
        {"method2", "title2.png", 64},       {"method2", "results.png", 0},
        {"method2", "qatest-help.png", 0},   {"sweep", "sweep.png", 0},
    };
    const char* keep = std::getenv("TAVRIX_SNAPSHOT_DIR");
    for (const Shot& shot : shots) {
        SCOPED_TRACE(std::string(shot.script) + "/" + shot.file);
        const fs::path own = fs::path(dir_.path()) / "own" / shot.script / shot.file;
        const fs::path other = fs::path(dir_.path()) / "foreign" / shot.script / shot.file;
        const auto a = gfx::Image::loadPNG(own.string());
        const auto b = gfx::Image::loadPNG(other.string());
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->pixelWidth(), b->pixelWidth());
        ASSERT_EQ(a->pixelHeight(), b->pixelHeight());
        const int bottom = shot.barOnly > 0 ? static_cast<int>(shot.barOnly) : a->pixelHeight();
        const auto differs = differenceIn(*a, *b, 0, bottom);
        if (std::string(shot.file) == "title1.png") {
            if (differs) {
                EXPECT_LE(differs->width(), 20) << "x " << differs->x();
                EXPECT_LE(differs->height(), 19) << "y " << differs->y();
            }
        } else {
            EXPECT_FALSE(differs) << "they differ in (" << differs->x() << ", " << differs->y()
                                  << ", " << differs->width() << ", " << differs->height() << ")";
        }
        if (keep) {
            for (const auto& [from, run] : {std::pair{own, "own"}, std::pair{other, "foreign"}}) {
                fs::copy_file(from,
                              fs::path(keep) / ("fonts-" + std::string(run) + "-" + shot.script +
                                                "-" + shot.file),
                              fs::copy_options::overwrite_existing);
            }
        }
    }
    // The answers reached the end: the results page is white beside its text.
    const auto results =
        gfx::Image::loadPNG((fs::path(dir_.path()) / "own/method2/results.png").string());
    ASSERT_TRUE(results);
    const gfx::Pixel beside = results->pixel(20, 150);
    EXPECT_EQ(beside.g, 255);
}

}  // namespace
}  // namespace app
