// The real program's window on a desktop, read back from the X server as a user would see it:
// under a window manager (openbox, metacity) its frame and content lie on the screen, centred,
// at the first start on a small laptop's screen; it draws at the scale asked for or the one the
// desktop asks for, with the same pixels as a headless run at that scale, and takes a click
// where its points are; it shows the program's icon, which the desktop entry's install puts
// where the entry names it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/shell/MainMenuLayout.h"
#include "platform/gfx/image.h"
#include "platform/system/instance_socket.h"
#include "tests/app/shell/menu_program.h"
#include "tests/app/window_on_display.h"
#include "tests/support/headless_program.h"
#include "tests/support/process.h"
#include "tests/support/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using program_testing::WindowOnDisplay;
using support::WindowManager;

const std::string kBundle = std::string(TAVRIX_SOURCE_DIR) + "/resources";

// The program's window on `display`, started as a desktop starts it: a clean environment (and
// `env`), its files and runtime folder in `dir`, the bundle of this source tree. Stopped at the
// end of the scope.
class ProgramWindow {
  public:
    ProgramWindow(const fs::path& dir, const std::string& display,
                  const std::vector<std::string>& args = {},
                  const std::vector<std::string>& env = {})
        : dir_(dir), process_(argv(dir, display, args, env), (dir / "window.log").string()) {}

    std::string log() const { return support::readFile((dir_ / "window.log").string()); }

    // The window once it is open (the program then takes requests at its instance socket,
    // which it opens only after the window is placed and shown), as the display has it; none
    // when the program ended first or a minute passed.
    std::optional<WindowOnDisplay> shown() {
        const fs::path socket = dir_ / "runtime" / "tavrix";
        for (int i = 0; i < 600 && process_.running(); ++i) {
            if (sys::InstanceSocket::send(socket, "") == sys::InstanceSocket::Handover::Taken)
                return program_testing::windowOnDisplay(display_, "Tavrix");
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

  private:
    std::vector<std::string> argv(const fs::path& dir, const std::string& display,
                                  const std::vector<std::string>& args,
                                  const std::vector<std::string>& env) {
        display_ = display;
        const fs::path runtime = dir / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        std::vector<std::string> argv = {"/usr/bin/env",
                                         "-i",
                                         "PATH=/usr/bin:/bin",
                                         "HOME=" + dir.string(),
                                         "DISPLAY=" + display,
                                         "XDG_RUNTIME_DIR=" + runtime.string(),
                                         "TAVRIX_DATA_DIR=" + (dir / "data").string(),
                                         "TAVRIX_CONFIG_DIR=" + (dir / "config").string(),
                                         "TAVRIX_BUNDLE_DIR=" + kBundle};
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(keep))
                argv.push_back(std::string(keep) + "=" + value);
        }
        argv.insert(argv.end(), env.begin(), env.end());
        argv.push_back(TAVRIX_PROGRAM);
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    fs::path dir_;
    std::string display_;
    support::Process process_;
};

// A fresh folder for one run of the program.
fs::path runFolder(const support::TempDir& dir, const std::string& name) {
    const fs::path folder = fs::path(dir.path()) / name;
    fs::create_directories(folder);
    return folder;
}

// The screen's size from Xvfb's WxHxDEPTH.
std::pair<int, int> screenSize(const std::string& screen) {
    int width = 0, height = 0;
    std::sscanf(screen.c_str(), "%dx%d", &width, &height);
    return {width, height};
}

// Under a window manager the window opens as large as fits, up to 1024 x 768 points, with its
// frame and its content on the screen and the frame centred on it, at the first start; where
// not even the smallest window fits, that one opens and the log says so.
class WindowUnderAWindowManager : public ::testing::TestWithParam<WindowManager::Kind> {};

TEST_P(WindowUnderAWindowManager, ItsFrameAndContentLieOnTheScreen) {
    if (!support::VirtualDisplay::available() || !WindowManager::available(GetParam()))
        GTEST_SKIP() << "Xvfb or the window manager is not installed (tools/setup installs them)";
    const struct {
        const char* screen;
        bool fits;  // the smallest window fits with its frame
    } cases[] = {
        {"1024x600x24", true},  // a small laptop's
        {"800x600x24", true},  {"1280x800x24", true},
        {"1366x768x24", true}, {"640x480x24", false},  // smaller than the smallest window
    };
    support::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(WindowManager::name(GetParam())) + " on " + c.screen);
        const support::VirtualDisplay display(dir.file(std::string(c.screen) + ".log"), c.screen);
        const WindowManager manager(display, GetParam(), dir.path());
        ProgramWindow window(runFolder(dir, c.screen), display.name(), {}, {"TAVRIX_LOG=debug"});
        const auto shown = window.shown();
        ASSERT_TRUE(shown) << window.log();
        ASSERT_TRUE(shown->frame) << "the window manager tells no frame";
        SCOPED_TRACE(window.log());
        const auto& frame = *shown->frame;
        const auto [width, height] = screenSize(c.screen);
        const int outerWidth = frame.left + shown->width + frame.right;
        const int outerHeight = frame.top + shown->height + frame.bottom;
        const int frameLeft = shown->x - frame.left, frameTop = shown->y - frame.top;
        if (c.fits) {
            EXPECT_EQ(shown->width, std::min(1024, width - frame.left - frame.right));
            EXPECT_EQ(shown->height, std::min(768, height - frame.top - frame.bottom));
            EXPECT_EQ(frameLeft, (width - outerWidth) / 2);
            EXPECT_EQ(frameTop, (height - outerHeight) / 2);
            EXPECT_LE(frameLeft + outerWidth, width);
            EXPECT_LE(frameTop + outerHeight, height);
        } else {
            // Opened at the screen's top left (a window manager may centre one larger than
            // the screen), it covers the screen.
            EXPECT_EQ(shown->width, 768);
            EXPECT_EQ(shown->height, 560);
            EXPECT_LE(frameLeft, 0);
            EXPECT_LE(frameTop, 0);
            EXPECT_GE(frameLeft + outerWidth, width);
            EXPECT_GE(frameTop + outerHeight, height);
            EXPECT_NE(window.log().find("holds no window of the smallest size"), std::string::npos)
                << window.log();
        }
        EXPECT_EQ(shown->minimumWidth, 768);
        EXPECT_EQ(shown->minimumHeight, 560);
    }
}

INSTANTIATE_TEST_SUITE_P(Managers, WindowUnderAWindowManager,
                         ::testing::Values(WindowManager::Kind::Openbox,
                                           WindowManager::Kind::Metacity),
                         [](const auto& info) {
                             return std::string(WindowManager::name(info.param));
                         });

// The window draws at --scale, else at the scale the desktop asks for (GDK_SCALE), in pixels
// twice its points at scale 2; a desktop's scale 2 gives way to 1 where not even the smallest
// window fits at 2, while a --scale 2 asked for is kept. Without a window manager the window
// leaves room for an assumed title bar of 40 points.
TEST(WindowScale, TheWindowDrawsAtTheScaleAskedForOrTheDesktops) {
    if (!support::VirtualDisplay::available())
        GTEST_SKIP() << "Xvfb is not installed (tools/setup installs it)";
    const struct {
        const char* name;
        const char* screen;
        std::vector<std::string> args, env;
        int scale;
        int width, height;  // the window in pixels
        int x, y;           // its content's top left
        const char* logged;
    } cases[] = {
        {"--scale 2", "2560x1440x24", {"--scale", "2"}, {}, 2, 2048, 1360, 256, 80, ""},
        {"the desktop's GDK_SCALE=2",
         "2560x1440x24",
         {},
         {"GDK_SCALE=2"},
         2,
         2048,
         1360,
         256,
         80,
         ""},
        {"--scale 1 over the desktop's 2",
         "2560x1440x24",
         {"--scale", "1"},
         {"GDK_SCALE=2"},
         1,
         1024,
         768,
         768,
         356,
         ""},
        {"the desktop's GDK_SCALE=1",
         "2560x1440x24",
         {},
         {"GDK_SCALE=1"},
         1,
         1024,
         768,
         768,
         356,
         ""},
        {"the desktop's 2 where the smallest window does not fit at 2",
         "1024x600x24",
         {},
         {"GDK_SCALE=2"},
         1,
         1024,
         560,
         0,
         40,
         "the desktop asks for scale 2, at which the smallest window does not fit the screen: "
         "the window draws at scale 1"},
        {"--scale 2 where the smallest window does not fit: kept, reaching beyond the screen",
         "1024x600x24",
         {"--scale", "2"},
         {},
         2,
         1536,
         1120,
         0,
         80,
         "holds no window of the smallest size"},
    };
    support::TempDir dir;
    std::optional<support::VirtualDisplay> display;
    std::string screen;
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (screen != c.screen) {
            display.reset();
            display.emplace(dir.file(std::string(c.screen) + ".log"), c.screen);
            screen = c.screen;
        }
        ProgramWindow window(runFolder(dir, "run" + std::to_string(++run)), display->name(), c.args,
                             c.env);
        const auto shown = window.shown();
        ASSERT_TRUE(shown) << window.log();
        EXPECT_EQ(shown->width, c.width);
        EXPECT_EQ(shown->height, c.height);
        EXPECT_EQ(shown->x, c.x);
        EXPECT_EQ(shown->y, c.y);
        EXPECT_EQ(shown->minimumWidth, 768 * c.scale);
        EXPECT_EQ(shown->minimumHeight, 560 * c.scale);
        EXPECT_NE(window.log().find(c.logged), std::string::npos) << window.log();
    }
}

// Waits until the screen's pixels in the window's content are those of `expected` (a minute at
// most); where they still differ then, where.
std::string differenceUntilSame(const std::string& display, const WindowOnDisplay& window,
                                const gfx::Image& expected) {
    std::optional<gfx::Rect> differs;
    for (int i = 0; i < 600; ++i) {
        const auto seen =
            program_testing::screenPixels(display, window.x, window.y, window.width, window.height);
        if (!seen)
            return "the screen cannot be read";
        if (seen->pixelWidth() != expected.pixelWidth() ||
            seen->pixelHeight() != expected.pixelHeight())
            return "the window is " + std::to_string(seen->pixelWidth()) + "x" +
                   std::to_string(seen->pixelHeight()) + " pixels";
        differs = shell_testing::differenceIn(*seen, expected);
        if (!differs)
            return "";
        std::this_thread::sleep_for(100ms);
    }
    const auto whole = [](float v) { return std::to_string(static_cast<int>(v)); };
    return "they differ in (" + whole(differs->x()) + ", " + whole(differs->y()) + ", " +
           whole(differs->width()) + ", " + whole(differs->height()) + ")";
}

// At scale 2 the window shows the frames a headless run at scale 2 makes, pixel for pixel, and
// a click on a button at twice its points presses that button: the main menu, then the QA
// test's guide that its "QA Test" opens.
TEST(WindowScale, AtScale2TheWindowDrawsAsAHeadlessRunAndTakesClicksAtItsPoints) {
    if (!support::VirtualDisplay::available())
        GTEST_SKIP() << "Xvfb is not installed (tools/setup installs it)";
    support::TempDir dir;
    const gfx::Size points{1024, 680};  // 2560 x 1440 at scale 2, less a title bar
    const gfx::Point qaTest = shell_testing::menuButtonInWindow(app::MenuButtonId::QATest, points);
    const fs::path headless = runFolder(dir, "headless");
    shell_testing::answerFirstRunPrompts(headless / "config");
    std::ofstream(headless / "script")
        << "wait 1\nsnapshot " << (headless / "menu.png").string() << "\ntap " << qaTest.x << " "
        << qaTest.y << "\nwait 1\nsnapshot " << (headless / "guide.png").string() << "\n";
    ASSERT_EQ(support::runHeadlessProgram(TAVRIX_PROGRAM, headless, headless / "script",
                                          {"--scale", "2", "--size", "1024x680"},
                                          {{"TAVRIX_BUNDLE_DIR", kBundle}}),
              0);
    const auto menu = gfx::Image::loadPNG((headless / "menu.png").string());
    const auto guide = gfx::Image::loadPNG((headless / "guide.png").string());
    ASSERT_TRUE(menu && guide);

    const support::VirtualDisplay display(dir.file("xvfb.log"), "2560x1440x24");
    const fs::path folder = runFolder(dir, "window");
    shell_testing::answerFirstRunPrompts(folder / "config");
    ProgramWindow window(folder, display.name(), {"--scale", "2"});
    const auto shown = window.shown();
    ASSERT_TRUE(shown) << window.log();
    EXPECT_EQ(differenceUntilSame(display.name(), *shown, *menu), "") << "the menu";
    ASSERT_TRUE(program_testing::clickOnDisplay(display.name(), shown->x + static_cast<int>(2 * qaTest.x),
                                         shown->y + static_cast<int>(2 * qaTest.y)));
    EXPECT_EQ(differenceUntilSame(display.name(), *shown, *guide), "") << "the QA test's guide";
}

// The window's icon is the program's (_NET_WM_ICON, read where no window manager stands in
// one of its own): the bundle's picture, pixel for pixel.
TEST(WindowIcon, TheWindowShowsTheProgramsIcon) {
    if (!support::VirtualDisplay::available())
        GTEST_SKIP() << "Xvfb is not installed (tools/setup installs it)";
    support::TempDir dir;
    const support::VirtualDisplay display(dir.file("xvfb.log"), "1280x1024x24");
    ProgramWindow window(runFolder(dir, "window"), display.name());
    const auto shown = window.shown();
    ASSERT_TRUE(shown) << window.log();
    const auto picture = gfx::Image::loadPNG(kBundle + "/images/Tavrix_icon_128px.png");
    ASSERT_TRUE(picture);
    ASSERT_GE(shown->icon.size(), 2u) << "no _NET_WM_ICON";
    ASSERT_EQ(shown->icon[0], 128u);
    ASSERT_EQ(shown->icon[1], 128u);
    ASSERT_EQ(shown->icon.size(), 2u + 128 * 128);
    int differing = 0;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const gfx::Pixel p = picture->pixel(x, y);
            const unsigned long argb = static_cast<unsigned long>(p.a) << 24 |
                                       static_cast<unsigned long>(p.r) << 16 |
                                       static_cast<unsigned long>(p.g) << 8 | p.b;
            differing += shown->icon[2 + y * 128 + x] != argb;
        }
    }
    EXPECT_EQ(differing, 0);
}

// The sizes the icon is installed at, in the desktop's icon theme.
constexpr int kIconSides[] = {48, 128, 256};

// What an installation must hold for the desktop to show the icon: the entry naming it
// (Icon=tavrix), and the icon at each size under icons/hicolor of `share`, the bundle's own.
void expectIconInstalled(const fs::path& entry, const fs::path& share) {
    const std::string text = support::readFile(entry.string());
    EXPECT_NE(text.find("\nIcon=tavrix\n"), std::string::npos) << text;
    for (const int side : kIconSides) {
        SCOPED_TRACE(side);
        const std::string size = std::to_string(side) + "x" + std::to_string(side);
        const fs::path icon = share / "icons/hicolor" / size / "apps/tavrix.png";
        ASSERT_TRUE(fs::exists(icon)) << icon;
        EXPECT_EQ(
            support::readFile(icon.string()),
            support::readFile(kBundle + "/images/Tavrix_icon_" + std::to_string(side) + "px.png"));
    }
}

// tools/install-desktop installs the entry with the icon it names into the user's data
// folder, and `cmake --install` into the prefix's share/.
TEST(DesktopInstall, TheEntryNamesTheIconThatIsInstalledBesideIt) {
    support::TempDir dir;
    {
        SCOPED_TRACE("tools/install-desktop");
        const std::string program = dir.write("tavrix", "#!/bin/sh\n", 0755);
        std::string output;
        ASSERT_EQ(support::runCommand(
                      {"/usr/bin/env", "XDG_DATA_HOME=" + dir.file("data"),
                       "XDG_CONFIG_HOME=" + dir.file("config"),
                       std::string(TAVRIX_SOURCE_DIR) + "/tools/install-desktop", program},
                      &output),
                  0)
            << output;
        expectIconInstalled(dir.file("data") + "/applications/tavrix.desktop", dir.file("data"));
    }
    {
        SCOPED_TRACE("cmake --install");
        std::string output;
        ASSERT_EQ(support::runCommand({CMAKE_COMMAND, "--install", TAVRIX_BUILD_DIR, "--prefix",
                                       dir.file("prefix")},
                                      &output),
                  0)
            << output;
        expectIconInstalled(dir.file("prefix") + "/share/applications/tavrix.desktop",
                            dir.file("prefix") + "/share");
    }
}

}  // namespace
