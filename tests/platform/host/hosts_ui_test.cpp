// The two hosts: a script played on the headless host, and the window host starting on
// SDL's display-less video driver, where Ctrl+A and Ctrl+C put a page's text on SDL's
// clipboard and primary selection, a paste takes SDL's, and the keys scroll and quit; and on a
// virtual display, where a task posted from another thread wakes its idle loop.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "platform/base/main_queue.h"
#include "platform/gfx/image.h"
#include "platform/host/headless.h"
#include "platform/host/script.h"
#include "platform/host/sdl_host.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/html_view.h"
#include "platform/ui/text_field.h"
#include "tests/platform/host/events_seen.h"
#include "tests/support/process.h"
#include "tests/support/virtual_display.h"

namespace {

// A screen with a button that turns the background white and asks with an alert.
class Screen : public ui::ViewController, public ui::AlertViewDelegate {
  public:
    std::string answer;
    void viewDidLoad() override {
        auto button = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
        button->setFrame({100, 100, 100, 40});
        button->setTitle("Ask");
        button->addTarget(this, &Screen::ask, ui::TouchUpInside);
        view()->addSubview(button);
    }
    void ask() {
        view()->setBackgroundColor(gfx::Color::white());
        auto self = std::dynamic_pointer_cast<Screen>(shared_from_this());
        auto alert = std::make_shared<ui::AlertView>("Question", "Well?",
                                                     std::weak_ptr<ui::AlertViewDelegate>(self),
                                                     "No", std::vector<std::string>{"Yes"});
        alert->show();
    }
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) override {
        answer = alert.buttonTitleAtIndex(index);
    }
};

TEST(HostsTest, AScriptTapsAnswersRotatesAndSnapshots) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("tavrix-script-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string before = (dir / "before.png").string();
    const std::string after = (dir / "after.png").string();
    host::Headless host({400, 300}, 1);
    auto screen = std::make_shared<Screen>();
    host.setRootViewController(screen);
    std::vector<host::ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(host::parseScript("tap 150 140\nwait 0.5\nsnapshot " + before +
                                      "\nalert Yes\nrotate\nwait 0.1\nsnapshot " + after + "\n",
                                  commands, error))
        << error;
    ASSERT_TRUE(host::runScript(host, commands, error)) << error;
    EXPECT_EQ(screen->answer, "Yes");
    auto shotBefore = gfx::Image::loadPNG(before);
    auto shotAfter = gfx::Image::loadPNG(after);
    ASSERT_TRUE(shotBefore && shotAfter);
    EXPECT_EQ(shotBefore->pixelWidth(), 400);
    EXPECT_EQ(shotAfter->pixelWidth(), 300) << "rotated to portrait";
    // Under the alert the white screen is dimmed; after the answer it is plain white.
    EXPECT_LT(shotBefore->pixel(5, 290).r, 200);
    EXPECT_EQ(shotAfter->pixel(5, 390), (gfx::Pixel{255, 255, 255, 255}));
    // A command that fails stops the script and says where.
    commands.clear();
    ASSERT_TRUE(host::parseScript("wait 0\nalert Maybe\n", commands, error));
    EXPECT_FALSE(host::runScript(host, commands, error));
    EXPECT_EQ(error, "line 2: no alert with that button");
    std::filesystem::remove_all(dir);
}

TEST(HostsTest, TheWindowHostStartsAndRunsWithoutADisplay) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    host::Sdl window(gfx::Size{1024, 768});
    std::string why;
    ASSERT_TRUE(window.open(why)) << why;
    window.setRootViewController(std::make_shared<Screen>());
    window.setFrameLimit(2);
    EXPECT_EQ(window.run(), 0);
    const gfx::Image& frame = ui::Application::shared().frameImage();
    EXPECT_EQ(frame.pixelWidth(), 1024);
    EXPECT_EQ(frame.pixelHeight(), 768);
}

// A page of text filling the screen.
class Page : public ui::ViewController {
  public:
    void loadView() override {
        page = std::make_shared<ui::HtmlView>(gfx::Rect{0, 0, 1024, 748});
        setView(page);
    }
    void viewDidLoad() override {
        page->loadHTMLString("<h1>From the window</h1><p>to the desktop.</p>", "");
    }
    std::shared_ptr<ui::HtmlView> page;
};

void press(SDL_Keycode key, Uint16 modifiers = KMOD_NONE) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.mod = modifiers;
    SDL_PushEvent(&event);
}

void pressWithCtrl(SDL_Keycode key) {
    press(key, KMOD_LCTRL);
}

TEST(HostsTest, InTheWindowCtrlAAndCtrlCReachTheDesktopsClipboardAndPrimarySelection) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    host::Sdl window(gfx::Size{1024, 768});
    std::string why;
    ASSERT_TRUE(window.open(why)) << why;
    auto page = std::make_shared<Page>();
    window.setRootViewController(page);
    SDL_SetClipboardText("before");
    pressWithCtrl(SDLK_a);
    pressWithCtrl(SDLK_c);
    window.setFrameLimit(2);
    EXPECT_EQ(window.run(), 0);
    const std::string text = "From the window\n\nto the desktop.";
    EXPECT_EQ(page->page->selectedText(), text);
    char* clipboard = SDL_GetClipboardText();
    char* primary = SDL_GetPrimarySelectionText();
    EXPECT_STREQ(clipboard, text.c_str());
    EXPECT_STREQ(primary, text.c_str());
    SDL_free(clipboard);
    SDL_free(primary);
}

// Idle in its window, with no timer due and no event, the loop runs a task another thread
// posts at once: the post itself wakes SDL's wait, as the report worker's, the instance
// socket's, a launch's and the stop signals' hand-overs need. Were it not to, nothing would
// until an event came: the test's own, half a minute on.
TEST(HostsTest, ATaskPostedFromAnotherThreadWakesTheIdleWindow) {
    if (!support::VirtualDisplay::available())
        GTEST_SKIP() << "Xvfb is not installed (tools/setup installs it)";
    support::TempDir dir;
    const support::VirtualDisplay display(dir.file("xvfb.log"));
    ::unsetenv("SDL_VIDEODRIVER");
    ::setenv("DISPLAY", display.name().c_str(), 1);
    host::Sdl window(gfx::Size{1024, 768});
    std::string why;
    ASSERT_TRUE(window.open(why)) << why;
    window.setRootViewController(std::make_shared<Screen>());

    std::atomic<bool> late{false};      // the test's event had to end the wait
    std::atomic<bool> promptly{false};  // the task ran before that
    std::promise<void> ran;
    std::thread poster([&] {
        // The window drawn and its loop gone idle first.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        auto taskRan = ran.get_future();
        base::MainQueue::post([&] {
            promptly = !late;
            ran.set_value();
            host::Sdl::quit();
        });
        if (taskRan.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
            late = true;
            SDL_Event event{};
            event.type = SDL_QUIT;
            SDL_PushEvent(&event);
        }
    });
    EXPECT_EQ(window.run(), 0);
    poster.join();
    EXPECT_TRUE(promptly) << "the posted task waited for an event";
}

// A page taller than the window with a field over it.
class FieldOverPage : public Page {
  public:
    void viewDidLoad() override {
        std::string html;
        for (int i = 0; i < 80; ++i)
            html += "<p>Line " + std::to_string(i) + "</p>";
        page->loadHTMLString(html, "");
        field = std::make_shared<ui::TextField>(gfx::Rect{100, 100, 300, ui::TextField::kHeight});
        page->addSubview(field);
    }
    std::shared_ptr<ui::TextField> field;
};

// In the window Ctrl+V and Shift+Insert paste the desktop's clipboard and the middle button
// its primary selection into the field; a space typed into the field comes once, as text; with
// no field in focus Page Down scrolls the page; Ctrl+Q closes the window as its close button
// does, with SDL's quit.
TEST(HostsTest, InTheWindowTheKeysPasteScrollAndQuit) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    host::Sdl window(gfx::Size{1024, 768});
    std::string why;
    ASSERT_TRUE(window.open(why)) << why;
    auto screen = std::make_shared<FieldOverPage>();
    window.setRootViewController(screen);
    auto run = [&window] {
        window.setFrameLimit(2);
        EXPECT_EQ(window.run(), 0);
    };
    run();
    ASSERT_TRUE(screen->field->becomeFirstResponder());
    SDL_SetClipboardText("AB12CD\nthe rest");
    press(SDLK_v, KMOD_LCTRL);
    press(SDLK_INSERT, KMOD_RSHIFT);
    press(SDLK_v, KMOD_LCTRL | KMOD_LALT);  // not a paste
    SDL_Event space{};
    space.type = SDL_TEXTINPUT;
    std::strcpy(space.text.text, " ");
    press(SDLK_SPACE);
    SDL_PushEvent(&space);
    run();
    EXPECT_EQ(screen->field->text(), "AB12CDAB12CD ");

    SDL_SetPrimarySelectionText("-selected");
    SDL_Event middle{};
    middle.type = SDL_MOUSEBUTTONDOWN;
    middle.button.button = SDL_BUTTON_MIDDLE;
    middle.button.x = 200;
    middle.button.y = 130;  // on the field, below the status bar
    middle.button.clicks = 1;
    SDL_PushEvent(&middle);
    run();
    EXPECT_EQ(screen->field->text(), "AB12CDAB12CD -selected");

    screen->field->resignFirstResponder();
    press(SDLK_PAGEDOWN);
    press(SDLK_SPACE, KMOD_LSHIFT);  // not the page's
    run();
    EXPECT_NEAR(screen->page->contentOffset(), screen->page->bounds().height() - ui::kScrollLine,
                0.5);

    const host_testing::EventsSeen quits(SDL_QUIT);
    press(SDLK_q, KMOD_RCTRL);
    run();
    EXPECT_EQ(quits.count, 1);
}

}  // namespace
