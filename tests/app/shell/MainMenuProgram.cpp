// The real program from a fresh configuration, run headless twice as a user starts it: the
// first start shows both prompts, the name alert in front of the terms sheet; the name typed
// and "Accept" are stored; the next start shows neither and opens on the menu. In the smallest
// windows the terms are accepted all the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/Tavrix_Mobile_AppAppDelegate.h"
#include "app/shell/TermsOfUseViewController.h"
#include "platform/base/user_defaults.h"
#include "platform/gfx/image.h"
#include "platform/host/headless.h"
#include "platform/system/device_name.h"
#include "service/defaults/DefaultsKeys.h"
#include "tests/platform/base/temp_dir.h"
#include "tests/support/full_disk.h"
#include "tests/support/headless_program.h"
#include "tests/support/process.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Where the terms sheet's Accept button is in a window of `window` points.
gfx::Point acceptInWindow(gfx::Size window = {1024, 768}) {
    host::Headless host(window, 1);
    auto root = std::make_shared<ui::ViewController>();
    host.setRootViewController(root);
    auto sheet = TermsOfUseViewController::create();
    sheet->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    root->presentModalViewController(sheet, ui::Animated::No);
    host.runPending();
    const auto& accept = *sheet->acceptButton();
    return accept.convertPointToView({accept.bounds().midX(), accept.bounds().midY()}, nullptr);
}

// The grey of a pixel (its green), in the frame's points.
int greyAt(const gfx::Image& frame, float x, float y) {
    const float s = frame.scale();
    return frame.pixel(static_cast<int>(x * s), static_cast<int>(y * s)).g;
}

TEST(MainMenuProgram, FirstStartAsksBothQuestionsAndALaterStartNeither) {
    testing_support::TempDir dir;
    const gfx::Point accept = acceptInWindow();
    auto shot = [&](const char* name) { return (dir / name).string(); };
    std::ofstream first(dir / "first.script");
    first << "wait 1\nsnapshot " << shot("first.png") << "\n"
          << "# the name alert is in front: a name typed after the machine's\n"
          << "type , ward 3\nalert I agree\nwait 0.5\n"
          << "snapshot " << shot("terms.png") << "\n"
          << "tap " << accept.x << " " << accept.y << "\nwait 1\n"
          << "snapshot " << shot("menu.png") << "\n";
    first.close();
    ASSERT_EQ(support::runHeadlessProgram(TAVRIX_PROGRAM, dir.path(), dir / "first.script"), 0);

    base::UserDefaults stored(dir / "config" / "defaults.plist");
    EXPECT_EQ(stored.stringValue(service::defaults::kDeviceName), sys::deviceName() + ", ward 3");
    EXPECT_TRUE(stored.boolValue(service::defaults::kAccepted));
    const auto asked = gfx::Image::loadPNG(shot("first.png"));
    const auto terms = gfx::Image::loadPNG(shot("terms.png"));
    const auto menu = gfx::Image::loadPNG(shot("menu.png"));
    ASSERT_TRUE(asked && terms && menu);
    // Beside the sheet the menu is dimmed until Accept; the sheet's page is white.
    EXPECT_LT(greyAt(*terms, 100, 400), 170);
    EXPECT_EQ(greyAt(*terms, 512, 300), 255);
    EXPECT_GT(greyAt(*menu, 100, 400), 220);
    // The alert's dark box stands in the middle of the first frame, over the white page.
    EXPECT_LT(greyAt(*asked, 378, 400), 120);

    // A later start: neither prompt; a script that answers an alert stops, as there is none.
    std::ofstream later(dir / "later.script");
    later << "wait 1\nsnapshot " << shot("later.png") << "\nalert 0\n";
    later.close();
    EXPECT_EQ(support::runHeadlessProgram(TAVRIX_PROGRAM, dir.path(), dir / "later.script"), 1);
    const auto again = gfx::Image::loadPNG(shot("later.png"));
    ASSERT_TRUE(again);
    EXPECT_GT(greyAt(*again, 100, 400), 220);
    EXPECT_EQ(greyAt(*again, 512, 330), greyAt(*menu, 512, 330));
}

// In the smallest windows a first start gets past the terms too: the sheet's Accept is in the
// window, at the sizes --size takes from its smallest.
TEST(MainMenuProgram, AFirstStartInAShortWindowAcceptsTheTerms) {
    for (const gfx::Size size : {gfx::Size{800, 560}, gfx::Size{1024, 560}}) {
        const std::string name = std::to_string(static_cast<int>(size.width)) + "x" +
                                 std::to_string(static_cast<int>(size.height));
        SCOPED_TRACE(name);
        testing_support::TempDir dir;
        const gfx::Point accept = acceptInWindow(size);
        std::ofstream(dir / "first.script") << "wait 1\nalert I agree\nwait 0.5\ntap " << accept.x
                                            << " " << accept.y << "\nwait 1\n";
        ASSERT_EQ(support::runHeadlessProgram(TAVRIX_PROGRAM, dir.path(), dir / "first.script",
                                              {"--size", name}),
                  0);
        base::UserDefaults stored(dir / "config" / "defaults.plist");
        EXPECT_TRUE(stored.boolValue(service::defaults::kAccepted));
        EXPECT_EQ(stored.stringValue(service::defaults::kDeviceName), sys::deviceName());
    }
}

// Lists a folder's file names, in order.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A first start that finds the history and the settings damaged (and, on a full disk where the
// test can mount one, can keep neither) tells each in an alert of its own in front of the
// first-start questions: a script closes them one by one (a script stops with status 1 at an
// alert that is not there), answers the questions, and ends on the menu. Nothing is lost: the
// damaged files are kept beside, and a full disk gets no file it did not have.
TEST(MainMenuProgram, AFirstStartThatMeetsDamagedOrUnwritableFilesTellsEachAndCanBeCompleted) {
    struct Case {
        const char* name;
        bool fullDisk;
        // The alerts in front of the name prompt, then those after its answer.
        std::vector<const char*> before;
        std::vector<const char*> after;
    };
    const Case cases[] = {
        {"damaged files", false, {"settings", "history"}, {}},
        {"damaged files on a full disk", true, {"settings", "results", "history"}, {"settings"}},
    };
    const gfx::Point accept = acceptInWindow();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        testing_support::TempDir dir;  // the script and the snapshot
        // The program's data and configuration folders, on a disk of their own when full.
        std::unique_ptr<support::FullDisk> disk;
        if (k.fullDisk && !(disk = support::FullDisk::mount(dir / "disk"))) {
            std::cout << "[ NOTE     ] no full disk of the test's own here\n";
            continue;
        }
        const fs::path home = disk ? disk->dir() : dir.path();
        const fs::path data = home / "data";
        const fs::path config = home / "config";
        fs::create_directories(data);
        fs::create_directories(config);
        std::ofstream(data / "dataStore.sqlite") << "not a store at all";
        std::ofstream(config / "defaults.plist") << "<plist><dict>";
        if (disk) {
            ASSERT_TRUE(disk->fill());
        }
        std::ofstream script(dir / "first.script");
        script << "wait 1\n";
        for (const char* told : k.before)
            script << "# " << told << "\nalert Close\n";
        script << "alert I agree\nwait 0.5\n";
        for (const char* told : k.after)
            script << "# " << told << "\nalert Close\n";
        script << "tap " << accept.x << " " << accept.y << "\nwait 1\n"
               << "snapshot " << (dir / "menu.png").string() << "\n";
        script.close();
        ASSERT_EQ(support::runHeadlessProgram(TAVRIX_PROGRAM, home, dir / "first.script"), 0);
        const auto menu = gfx::Image::loadPNG((dir / "menu.png").string());
        ASSERT_TRUE(menu);
        EXPECT_GT(greyAt(*menu, 100, 400), 220) << "an alert or the sheet is still up";
        // The damaged files are kept beside under their own names.
        std::vector<std::string> stores = namesIn(data);
        std::vector<std::string> settings = namesIn(config);
        if (disk) {
            // Nothing could be written: no new store, log or index, no settings file.
            ASSERT_EQ(stores.size(), 1u);
            ASSERT_EQ(settings.size(), 1u);
        } else {
            // The new store and the settings as answered.
            ASSERT_EQ(stores.size(), 2u);
            EXPECT_EQ(stores[1], "dataStore.sqlite");
            stores.pop_back();
            ASSERT_EQ(settings.size(), 2u);
            EXPECT_EQ(settings[1], "defaults.plist");
            settings.pop_back();
            base::UserDefaults stored(config / "defaults.plist");
            EXPECT_EQ(stored.stringValue(service::defaults::kDeviceName), sys::deviceName());
            EXPECT_TRUE(stored.boolValue(service::defaults::kAccepted));
        }
        EXPECT_TRUE(stores[0].rfind("dataStore-unreadable-", 0) == 0) << stores[0];
        EXPECT_EQ(support::readFile((data / stores[0]).string()), "not a store at all");
        EXPECT_TRUE(settings[0].rfind("defaults-damaged-", 0) == 0) << settings[0];
        EXPECT_EQ(support::readFile((config / settings[0]).string()), "<plist><dict>");
    }
}

}  // namespace
}  // namespace app
