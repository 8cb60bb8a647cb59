// The tavrix program.
//
//     tavrix                              opens the window (1024 x 768 points, resizable)
//     tavrix --headless --script FILE     runs without a display, playing FILE's events
//                                         (see platform/host/script.h and the README)
//     options: --size WxH (points), --scale 1|2 (headless pixels per point),
//              --setting KEY=VALUE (overrides that key of tavrix.conf for this run)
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

#include "app/viewer/ViewerPreviewController.h"
#include "platform/base/settings.h"
#include "platform/base/user_defaults.h"
#include "platform/host/headless.h"
#include "platform/host/script.h"
#include "platform/host/sdl_host.h"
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

std::shared_ptr<ui::ViewController> makeRoot() {
    return ui::NavigationController::create(std::make_shared<ScreenList>());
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
        "[--headless --script FILE [--scale 1|2]]\n",
        stderr);
    return 2;
}

int runHeadless(const std::string& path, gfx::Size size, float scale) {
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
    host::Headless headless(size, scale);
    headless.setRootViewController(makeRoot());
    if (!host::runScript(headless, commands, error)) {
        std::fprintf(stderr, "tavrix: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

// The program ends with the code: an upload run still on its worker is stopped first, for a
// few seconds at most. The worker still uses the main queue, the log and the TLS library,
// which the normal exit destroys under it; when the run has not ended in that time, the
// program ends without running those destructors (what it stored is already on disk).
int finish(int code) {
    if (!service::NorvaneQAService::stopSharedUploads(5.0)) {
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
        } else {
            return usage();
        }
    }
    // The fallbacks the application registers when it has finished launching.
    base::UserDefaults::standard().registerDefaults(
        {{"upload", base::PlistValue(std::string("YES"))},
         {"qaTestMethod", base::PlistValue(std::string("METHOD1"))},
         {"NorvanePartnerIdKey", base::PlistValue(std::string())}});
    if (headless) {
        if (script.empty()) {
            return usage();
        }
        return finish(runHeadless(script, size, scale));
    }
    host::Sdl window(size);
    if (!window.open()) {
        std::fputs("tavrix: no display to open the window on (try --headless --script FILE)\n",
                   stderr);
        return 1;
    }
    window.setRootViewController(makeRoot());
    window.setFrameLimit(frameLimit);
    return finish(window.run());
}
