// The real program from a fresh configuration, run headless twice as a user starts it: the
// first start shows both prompts, the name alert in front of the terms sheet; the name typed
// and "Accept" are stored; the next start shows neither and opens on the menu. In the smallest
// windows the terms are accepted all the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/shell/Tavrix_Mobile_AppAppDelegate.h"
#include "app/shell/TermsOfUseViewController.h"
#include "platform/base/user_defaults.h"
#include "platform/gfx/image.h"
#include "platform/host/headless.h"
#include "platform/system/device_name.h"
#include "service/defaults/DefaultsKeys.h"
#include "tests/platform/base/temp_dir.h"
#include "tests/support/headless_program.h"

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

}  // namespace
}  // namespace app
