// The tavrix program.
//
//     tavrix                              opens the window (1024 x 768 points where the
//                                         display has room, resizable down to 768 x 560)
//     tavrix --headless --script FILE     runs without a display, playing FILE's events
//                                         (see platform/host/script.h and the README)
//     tavrix URL                          hands another application's request to the running
//                                         program, or starts with it (see the README)
//     options: --size WxH (points, 768x560 at least), --scale 1|2 (pixels per point; the
//              window's default is the desktop's, a headless run's 1),
//              --setting KEY=VALUE (overrides that key of tavrix.conf for this run),
//              --open-urls (headless: open URLs through xdg-open instead of logging them),
//              --screen debug|sweep (opens that diagnostic screen over the first screen),
//              --frames N (the window closes after N frames at the display's rate),
//              --start-time 2026-01-01T00:00:00Z (the headless clock's start; the real time
//              of the start otherwise)
//
// The window opens on the main menu (app/shell/Tavrix_Mobile_AppViewController). SIGINT and
// SIGTERM close it as closing the window does; the program then ends by that signal.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/InstanceClaim.h"
#include "app/shell/Tavrix_Mobile_AppAppDelegate.h"
#include "app/shell/Tavrix_Mobile_AppNavigationController.h"
#include "app/shell/Tavrix_Mobile_AppViewController.h"
#include "app/viewer/DebugViewController.h"
#include "app/viewer/SweepViewController.h"
#include "platform/base/clock.h"
#include "platform/base/date.h"
#include "platform/base/log.h"
#include "platform/base/message_words.h"
#include "platform/base/run_loop.h"
#include "platform/base/settings.h"
#include "platform/base/small_file.h"
#include "platform/host/headless.h"
#include "platform/host/script.h"
#include "platform/host/sdl_host.h"
#include "platform/host/window_size.h"
#include "platform/system/incoming_url.h"
#include "platform/system/stop_signals.h"
#include "platform/system/url_opener.h"
#include "platform/ui/navigation_controller.h"
#include "service/store/NorvaneQAService.h"

namespace {

struct ScreenEntry {
    const char* title;
    std::function<std::shared_ptr<ui::ViewController>()> make;
};

// The diagnostic screens, which only --screen NAME opens.
const std::vector<ScreenEntry> kDiagnosticScreens = {
    {"debug", [] { return app::DebugViewController::create(); }},
    {"sweep", [] { return app::SweepViewController::create(); }},
};

const ScreenEntry* diagnosticScreen(std::string_view name) {
    for (const auto& entry : kDiagnosticScreens) {
        if (name == entry.title) {
            return &entry;
        }
    }
    return nullptr;
}

// Launches the application in the host's window: the delegate with its navigation controller
// (the main menu at its root) takes over the window and every incoming URL; a diagnostic
// screen asked for is pushed over the first screen; a URL given on the command line comes in
// first.
std::shared_ptr<app::Tavrix_Mobile_AppAppDelegate> launch(const std::string& url,
                                                          const ScreenEntry* screen) {
    auto delegate = std::make_shared<app::Tavrix_Mobile_AppAppDelegate>(
        app::Tavrix_Mobile_AppNavigationController::create(
            app::Tavrix_Mobile_AppViewController::create()));
    delegate->applicationDidFinishLaunchingWithOptions();
    if (screen) {
        delegate->navigationController()->pushViewController(screen->make(), ui::Animated::No);
    }
    sys::IncomingURLs::setHandler([weak = std::weak_ptr(delegate)](const std::string& incoming) {
        if (const auto d = weak.lock()) {
            d->applicationOpenURL(incoming);
        }
    });
    if (!url.empty()) {
        sys::IncomingURLs::deliver(url);
    }
    return delegate;
}

// A URL as the command line gives it: an argument that is not an option and has a ':'.
bool isURLArgument(std::string_view arg) {
    return !arg.empty() && arg[0] != '-' && arg.find(':') != std::string_view::npos;
}

// A URL as a refusal names it: by its scheme and length, never its text, which may carry
// another program's request (a callback, a requester, their tokens).
std::string describedURL(std::string_view url) {
    const std::string_view scheme = url.substr(0, url.find(':'));
    const bool named =
        !scheme.empty() && scheme.size() <= 32 &&
        std::isalpha(static_cast<unsigned char>(scheme[0])) &&
        std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        });
    return std::string(named ? "a " + std::string(scheme) + ": URL" : "a URL") + " of " +
           std::to_string(url.size()) + (url.size() == 1 ? " byte" : " bytes");
}

// A script is a short text; anything larger, or anything but a regular file, is refused
// before it is read.
constexpr std::size_t kMaxScriptSize = 1 << 20;

// What the command line asks for.
struct Options {
    bool headless = false;
    std::string script;
    std::optional<gfx::Size> size;        // the window's or screen's size asked for
    std::optional<float> scale;           // pixels per point
    int frameLimit = 0;                   // 0: the window runs until it is closed
    std::optional<base::Date> startTime;  // the headless clock's start
    std::string url;                      // another application's request
    bool openURLs = false;                // headless: open URLs instead of logging them
    const ScreenEntry* screen = nullptr;  // a diagnostic screen to open at the start
    std::vector<std::string> given;       // the options given, by name, each once
};

std::string sizeText(gfx::Size size) {
    return std::to_string(static_cast<int>(size.width)) + "x" +
           std::to_string(static_cast<int>(size.height));
}

// WxH in whole points, in the range the window takes.
bool parseSize(std::string_view text, std::optional<gfx::Size>& size) {
    int w = 0, h = 0;
    char x = 0;
    std::istringstream in{std::string(text)};
    if (!(in >> w >> x >> h) || x != 'x' || !(in >> std::ws).eof() ||
        !host::isWindowSizeInRange({static_cast<float>(w), static_cast<float>(h)})) {
        return false;
    }
    size = gfx::Size{static_cast<float>(w), static_cast<float>(h)};
    return true;
}

// A whole number from 1 to a billion, written in decimal digits and nothing else.
bool parseCount(std::string_view text, int& count) {
    if (text.empty() || text.size() > 10)
        return false;
    long long n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 1'000'000'000)
        return false;
    count = static_cast<int>(n);
    return true;
}

// Reads the command line. On an option it cannot use, false with the reason for the user.
// Each option is one entry here; one that takes a value reads it with `value`.
bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    const auto refuse = [&error](std::string why) {
        error = std::move(why);
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string_view(argv[++i]);
        };
        if (arg.starts_with("--") &&
            std::find(options.given.begin(), options.given.end(), arg) == options.given.end())
            options.given.emplace_back(arg);
        std::optional<std::string_view> v;
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--script") {
            if (!(v = value()) || v->empty())
                return refuse("--script takes a file");
            options.script = std::string(*v);
        } else if (arg == "--size") {
            if (!(v = value()) || !parseSize(*v, options.size))
                return refuse("--size takes WxH in points, from " +
                              sizeText(host::kMinimumWindowSize) + " to " +
                              sizeText(host::kMaximumWindowSize) + ", e.g. " +
                              sizeText(host::kDefaultWindowSize));
        } else if (arg == "--scale") {
            if (!(v = value()) || (*v != "1" && *v != "2"))
                return refuse("--scale takes 1 or 2");
            options.scale = *v == "2" ? 2 : 1;
        } else if (arg == "--setting") {
            if (!(v = value()))
                return refuse("--setting takes KEY=VALUE with a known key");
            // A key the program does not read would be taken and never used: named instead.
            const std::string_view key = v->substr(0, v->find('='));
            if (key.size() < v->size() && base::Settings::isValidKey(key) &&
                !base::settings::isKnownKey(key)) {
                return refuse("--setting: " + base::quoted(key) +
                              " is not a known key; the keys are " +
                              base::settings::knownKeysText());
            }
            if (!base::Settings::standard().setFromArgument(*v))
                return refuse("--setting takes KEY=VALUE with a known key");
        } else if (arg == "--frames") {
            // For start-up checks: close the window after this many frames of the display.
            if (!(v = value()) || !parseCount(*v, options.frameLimit))
                return refuse("--frames takes a whole number of at least 1");
        } else if (arg == "--start-time") {
            if (!(v = value()) || !(options.startTime = base::Date::parseIso8601(*v)))
                return refuse("--start-time takes a time such as 2026-01-01T00:00:00Z");
        } else if (arg == "--open-urls") {
            options.openURLs = true;
        } else if (arg == "--screen") {
            if (!(v = value()) || !(options.screen = diagnosticScreen(*v)))
                return refuse("--screen takes debug or sweep");
        } else if (arg.empty()) {
            return refuse("an empty argument, which is neither an option nor a URL");
        } else if (isURLArgument(arg)) {
            if (!options.url.empty())
                return refuse("only one URL can be given; got a second (" + describedURL(arg) +
                              ")");
            options.url = std::string(arg);
        } else if (arg[0] == '-') {
            return refuse("unknown option " + std::string(arg));
        } else {
            return refuse(base::quoted(arg) + " is neither an option nor a URL");
        }
    }
    if (options.headless && options.script.empty())
        return refuse("--headless needs --script FILE");
    return true;
}

int usage(const std::string& error) {
    std::fprintf(stderr, "tavrix: %s\n", error.c_str());
    std::fputs(
        "usage: tavrix [--size WxH] [--scale 1|2] [--setting KEY=VALUE]... [--frames N] "
        "[--screen debug|sweep] [URL]\n"
        "       tavrix --headless --script FILE [--size WxH] [--scale 1|2] "
        "[--start-time TIME] [--open-urls] [--setting KEY=VALUE]... [--screen debug|sweep] "
        "[URL]\n",
        stderr);
    return 2;
}

int runHeadless(const Options& options) {
    // Taken before the host's clock stands in for the system's.
    const double now = base::Clock::wallNow();
    std::string text;
    std::string why;
    if (!base::readSmallFile(options.script, kMaxScriptSize, text, why)) {
        std::fprintf(stderr, "tavrix: cannot read the script %s: %s\n", options.script.c_str(),
                     why.c_str());
        return 2;
    }
    std::vector<host::ScriptCommand> commands;
    std::string error;
    if (!host::parseScript(text, commands, error)) {
        std::fprintf(stderr, "tavrix: %s: %s\n", options.script.c_str(), error.c_str());
        return 2;
    }
    if (!options.openURLs) {
        // Nothing leaves a headless run: what it would open or start is logged instead.
        sys::UrlOpener::setLauncher(
            [](const std::vector<std::string>& argv, const sys::UrlOpener::Ended& ended) {
                ended(sys::LaunchOutcome::succeeded());
                if (!argv.empty() && argv[0] == "xdg-open") {
                    base::logf("headless: would open %s", argv.size() > 1 ? argv[1].c_str() : "");
                    return true;
                }
                std::string line;
                for (const std::string& arg : argv)
                    line += (line.empty() ? "" : " ") + arg;
                base::logf("headless: would run %s", line.c_str());
                return true;
            });
    }
    host::Headless headless(options.size.value_or(host::kDefaultWindowSize),
                            options.scale.value_or(1));
    // The script's time moves only as it says, from the real time of the start, so that what
    // the run stores carries a true date.
    headless.clock().setWall(options.startTime ? options.startTime->timeIntervalSince1970() : now);
    const auto delegate = launch(options.url, options.screen);
    headless.runPending();
    const auto stopRequested = [] { return sys::StopSignals::received() != 0; };
    if (!host::runScript(headless, commands, error, stopRequested)) {
        std::fprintf(stderr, "tavrix: %s: %s\n", options.script.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

constexpr const char* kNoDisplay =
    "tavrix: no display to open the window on (try --headless --script FILE)\n";
constexpr const char* kRefused =
    "tavrix: the display did not open the window: %s (try --headless --script FILE)\n";

// The program ends with the code: an upload run still on its worker is stopped first, for a
// few seconds at most, and the store is closed (its file then holds every save). The worker
// still uses the main queue, the log and the TLS library, which the normal exit destroys under
// it; when the run has not ended in that time, the program ends without running those
// destructors (what it stored is already on disk), by the stop signal when one came.
int finish(int code) {
    if (!service::NorvaneQAService::finishSharedInstance(5.0)) {
        std::fflush(nullptr);
        sys::StopSignals::endAsSignalled();
        std::_Exit(code);
    }
    return code;
}

// The window, from the claim of the instance to its close. The instance socket takes other
// runs' requests only once the window is up, so that a run whose window cannot open ends (in
// one line, with status 1) and takes nothing it cannot show.
int runWindow(const Options& options) {
    // One window per user: a later run hands its URL to the running one and ends; that one
    // keeps its own options.
    sys::InstanceSocket instance;
    if (const auto handedOver = app::claimInstance(instance, options.url, options.given))
        return *handedOver;
    if (!host::Sdl::hasDisplay()) {
        std::fputs(kNoDisplay, stderr);
        return 1;
    }
    const sys::StopSignals stopSignals([] { host::Sdl::quit(); });
    host::Sdl window(options.size, options.scale);
    std::string why;
    if (!window.open(why)) {
        std::fprintf(stderr, kRefused, why.c_str());
        return 1;
    }
    if (sys::StopSignals::received())
        return 0;  // stopped while the window opened
    app::takeRequests(instance, [&window] { window.raise(); });
    const auto delegate = launch(options.url, options.screen);
    window.setFrameLimit(options.frameLimit);
    const int code = window.run();
    // The program ends from here: the window leaves the screen at once, as a closed window
    // does, while the last save and the reporting agent's shutdown go on behind it. The socket
    // is removed and the lock let go before the last seconds of the ending, so that a later
    // run's request starts a window of its own instead of going to this one, and no socket is
    // left behind when the ending is cut short.
    window.hide();
    instance.stop();
    return finish(code);
}

}  // namespace

int main(int argc, char** argv) {
    // This thread is the main thread: fixed here, before any other thread starts that could
    // ask for the loop first (the stop signals' watcher, on a signal during SDL_Init).
    base::RunLoop::main();
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error))
        return usage(error);
    int code = 0;
    if (options.headless) {
        // SIGINT and SIGTERM end the script before its next command; the store is closed as
        // at the script's end.
        const sys::StopSignals stopSignals([] {});
        code = finish(runHeadless(options));
    } else {
        code = runWindow(options);
    }
    sys::StopSignals::endAsSignalled();
    return code;
}
