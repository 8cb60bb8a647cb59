// The real program on a script, as an integrator takes a request from the For Integrators page:
// a double click on a word and Ctrl+C, then Ctrl+A and Ctrl+C, each copy read back with the
// script's `clipboard` command; and a script's Ctrl+A where no page is shown stops it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/shell/IntegratorViewController.h"
#include "platform/host/headless.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/shell/menu_program.h"
#include "tests/platform/base/temp_dir.h"
#include "tests/support/headless_program.h"
#include "tests/support/process.h"

namespace app {
namespace {

// Where the word "application" of the page's heading is in a window of 1024 x 768 points,
// with the page pushed below the navigation bar as the menu pushes it.
gfx::Point headingWordInWindow() {
    host::Headless host({1024, 768}, 1);
    auto page = IntegratorViewController::create();
    host.setRootViewController(ui::NavigationController::create(page));
    host.runPending();
    const auto& web = *page->webview();
    const std::string heading = web.pageLayout()->document().blocks.at(0).text();
    EXPECT_EQ(heading, "Tavrix for your application");
    const std::size_t at = heading.find("application") + 4;
    const auto rects = web.pageLayout()->rangeRects({{0, at}, {0, at + 1}});
    EXPECT_EQ(rects.size(), 1u);
    return rects.empty() ? gfx::Point{}
                         : web.convertPointToView({rects[0].midX(), rects[0].midY()}, nullptr);
}

TEST(CopyProgram, AScriptCopiesAWordAndTheWholeIntegratorsPage) {
    testing_support::TempDir dir;
    shell_testing::answerFirstRunPrompts(dir / "config");
    const gfx::Point menu = shell_testing::menuButtonInWindow(MenuButtonId::Integrator);
    const gfx::Point word = headingWordInWindow();
    const auto file = [&](const char* name) { return (dir / name).string(); };
    std::ofstream script(dir / "copy.script");
    script << "wait 1\ntap " << menu.x << " " << menu.y << "\nwait 1\n"
           << "tap " << word.x << " " << word.y << "\ntap " << word.x << " " << word.y << " 2\n"
           << "key ctrl+c\nclipboard " << file("word.txt") << "\n"
           << "key ctrl+a\nkey ctrl+c\nclipboard " << file("page.txt") << "\n"
           << "snapshot " << file("page.png") << "\n";
    script.close();
    ASSERT_EQ(support::runHeadlessProgram(TAVRIX_PROGRAM, dir.path(), dir / "copy.script"), 0);

    EXPECT_EQ(support::readFile(file("word.txt")), "application");
    const std::string page = support::readFile(file("page.txt"));
    for (const char* request :
         {"\ntavrix://com.norvane.get/showCalibrationViewController?callback=x-myapp://result"
          "&requester=MyApp\n",
          "\ntavrix://com.norvane.get/showQATestViewController?callback=x-myapp://result"
          "&requester=MyApp\n"}) {
        EXPECT_NE(page.find(request), std::string::npos) << page;
    }

    // On the menu no page takes the keys: the script stops there.
    std::ofstream menuOnly(dir / "menu.script");
    menuOnly << "wait 1\nkey ctrl+a\nsnapshot " << file("never.png") << "\n";
    menuOnly.close();
    EXPECT_EQ(support::runHeadlessProgram(TAVRIX_PROGRAM, dir.path(), dir / "menu.script"), 1);
    EXPECT_FALSE(std::filesystem::exists(file("never.png")));
}

}  // namespace
}  // namespace app
