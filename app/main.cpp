// The tavrix program.
//
//     tavrix                              opens the window (1024 x 768 points, resizable)
//     tavrix --headless --script FILE     runs without a display, playing FILE's events
//                                         (see platform/host/script.h and the README)
//     tavrix URL                          hands another application's request to the running
//                                         program, or starts with it (see the README)
//     options: --size WxH (points), --scale 1|2 (headless pixels per point),
//              --setting KEY=VALUE (overrides that key of tavrix.conf for this run),
//              --open-urls (headless: open URLs through xdg-open instead of logging them)
//
// Until the main menu exists, the root screen is a list of buttons, one per screen listed
// in kScreens; each button pushes a new instance of its screen. To add a screen, add one
// line to kScreens (and its header above it):
//
//     {"Calibration", [] { return std::make_shared<CalibrationViewController>(); }},
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/InstanceClaim.h"
#include "app/shell/Tavrix_Mobile_AppAppDelegate.h"
#include "app/shell/Tavrix_Mobile_AppNavigationController.h"
#include "app/viewer/ViewerPreviewController.h"
#include "platform/base/log.h"
#include "platform/base/settings.h"
#include "platform/host/headless.h"
#include "platform/host/script.h"
#include "platform/host/sdl_host.h"
#include "platform/system/incoming_url.h"
#include "platform/system/url_opener.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "service/calibration/CalibrationViewController.h"
#include "service/qatest/QATestViewController.h"
#include "service/store/NorvaneQAService.h"

namespace {

struct ScreenEntry {
    const char* title;
    std::function<std::shared_ptr<ui::ViewController>()> make;
};

// The screens the start-up list offers, in order.
const std::vector<ScreenEntry> kScreens = {
    {"QA Test", [] { return service::QATestViewController::create(); }},
    {"Calibration", [] { return service::CalibrationViewController::create(); }},
    {"Viewer", [] { return app::ViewerPreviewController::create(); }},
};

// The placeholder root screen: a column of buttons, one per registered screen.
class ScreenList : public ui::ViewController {
  public:
    ScreenList() { setTitle("Tavrix Mobile"); }

    void viewDidLoad() override {
        auto root = view();
        root->setBackgroundColor(gfx::Color::grey(0.85f));
        if (kScreens.empty()) {
            auto label = std::make_shared<ui::Label>(gfx::Rect{0, 40, root->bounds().width(), 30});
            label->setAutoresizingMask(ui::FlexibleWidth);
            label->setBackgroundColor(gfx::Color::clear());
            label->setTextAlignment(ui::TextAlignment::Center);
            label->setText("No screens yet");
            root->addSubview(label);
        }
        float y = 40;
        for (const auto& entry : kScreens) {
            auto button = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
            button->setTitle(entry.title);
            button->setFrame({(root->bounds().width() - 300) / 2, y, 300, 44});
            button->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
            auto make = entry.make;
            button->addAction(
                [this, make](ui::Control&, const ui::Event*) {
                    if (auto nav = navigationController()) {
                        nav->pushViewController(make(), ui::Animated::Yes);
                    }
                },
                ui::TouchUpInside);
            root->addSubview(button);
            y += 60;
        }
    }
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
};

// Launches the application in the host's window: the delegate with its navigation controller
// (the start-up list at its root) takes over the window and every incoming URL; a URL given on
// the command line comes in first.
std::shared_ptr<app::Tavrix_Mobile_AppAppDelegate> launch(const std::string& url) {
    auto delegate = std::make_shared<app::Tavrix_Mobile_AppAppDelegate>(
        app::Tavrix_Mobile_AppNavigationController::create(std::make_shared<ScreenList>()));
    delegate->applicationDidFinishLaunchingWithOptions();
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

// A URL as the command line gives it: the first argument that is not an option.
bool isURLArgument(const std::string& arg) {
    return !arg.empty() && arg[0] != '-' && arg.find(':') != std::string::npos;
}

bool parseSize(const char* text, gfx::Size& size) {
    int w = 0, h = 0;
    char x = 0;
    std::istringstream in(text);
    if (!(in >> w >> x >> h) || x != 'x' || w < 1 || h < 1 || w > 8192 || h > 8192) {
        return false;
    }
    size = {static_cast<float>(w), static_cast<float>(h)};
    return true;
}

int usage() {
    std::fputs(
        "usage: tavrix [--size WxH] [--setting KEY=VALUE]... "
        "[--headless --script FILE [--scale 1|2] [--open-urls]] [URL]\n",
        stderr);
    return 2;
}

int runHeadless(const std::string& path, gfx::Size size, float scale, const std::string& url,
                bool openURLs) {
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "tavrix: cannot read the script %s\n", path.c_str());
        return 2;
    }
    std::stringstream text;
    text << file.rdbuf();
    std::vector<host::ScriptCommand> commands;
    std::string error;
    if (!host::parseScript(text.str(), commands, error)) {
        std::fprintf(stderr, "tavrix: %s: %s\n", path.c_str(), error.c_str());
        return 2;
    }
    if (!openURLs) {
        // Nothing leaves a headless run: what it would open is logged instead.
        sys::UrlOpener::setLauncher([](const std::vector<std::string>& argv) {
            base::logf("headless: would open %s", argv.size() > 1 ? argv[1].c_str() : "");
            return true;
        });
    }
    host::Headless headless(size, scale);
    const auto delegate = launch(url);
    headless.runPending();
    if (!host::runScript(headless, commands, error)) {
        std::fprintf(stderr, "tavrix: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

// The program ends with the code: an upload run still on its worker is stopped first, for a
// few seconds at most, and the store is closed (its file then holds every save). The worker
// still uses the main queue, the log and the TLS library, which the normal exit destroys under
// it; when the run has not ended in that time, the program ends without running those
// destructors (what it stored is already on disk).
int finish(int code) {
    if (!service::NorvaneQAService::finishSharedInstance(5.0)) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    std::string script;
    gfx::Size size{1024, 768};
    float scale = 1;
    int frameLimit = 0;
    std::string url;
    bool openURLs = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--headless") {
            headless = true;
        } else if (arg == "--script" && hasValue) {
            script = argv[++i];
        } else if (arg == "--size" && hasValue) {
            if (!parseSize(argv[++i], size)) {
                return usage();
            }
        } else if (arg == "--scale" && hasValue) {
            const std::string value = argv[++i];
            if (value != "1" && value != "2") {
                return usage();
            }
            scale = value == "2" ? 2 : 1;
        } else if (arg == "--setting" && hasValue) {
            if (!base::Settings::standard().setFromArgument(argv[++i])) {
                return usage();
            }
        } else if (arg == "--frames" && hasValue) {
            // For start-up checks: close the window after this many loop passes.
            frameLimit = std::atoi(argv[++i]);
        } else if (arg == "--open-urls") {
            openURLs = true;
        } else if (url.empty() && isURLArgument(arg)) {
            url = arg;
        } else {
            return usage();
        }
    }
    if (headless) {
        if (script.empty()) {
            return usage();
        }
        return finish(runHeadless(script, size, scale, url, openURLs));
    }
    host::Sdl window(size);
    // One window per user: a later run hands its URL to this one and ends.
    sys::InstanceSocket instance;
    if (const auto handedOver = app::claimInstance(instance, url, [&window] { window.raise(); })) {
        return *handedOver;
    }
    if (!window.open()) {
        std::fputs("tavrix: no display to open the window on (try --headless --script FILE)\n",
                   stderr);
        return 1;
    }
    const auto delegate = launch(url);
    window.setFrameLimit(frameLimit);
    return finish(window.run());
}
