// What a handler lets go of lives until the handler returns: a screen popped or dismissed from
// its own handler, a view that removes itself in its own touch handler, a request object whose
// last owners go inside its own callback. Each case uses what it let go of after letting go;
// the sanitizer build turns a use after free into a failure, both builds check the order.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/run_loop.h"
#include "platform/base/timer.h"
#include "platform/host/headless.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_controller.h"

namespace {

std::vector<std::string> events;

class Screen : public ui::ViewController {
  public:
    explicit Screen(std::string name) : name(std::move(name)) {}
    ~Screen() override { events.push_back(name + " destroyed"); }
    std::string name;
    std::shared_ptr<void> owned;  // what the screen holds, as a screen holds its delegate
};

// A request object of the kind another application's URL makes: held by the screen it asked
// for and by the navigation controller's pending slot; its callback clears the slot and pops
// the screen (its last owners), then goes on with its own fields.
class Request {
  public:
    ~Request() { events.push_back("request destroyed"); }
    std::shared_ptr<Request>* pending = nullptr;
    std::weak_ptr<ui::NavigationController> navigation;
    std::string target = "caller://done";
    void ended() {
        pending->reset();
        navigation.lock()->popViewControllerAnimated(ui::Animated::No);
        events.push_back("request opens " + target + "?score=7");
    }
};

// A view that takes itself off the screen when a finger lifts on it, then notes it.
class Vanishing : public ui::View {
  public:
    using View::View;
    ~Vanishing() override { events.push_back("view destroyed"); }
    std::string name = "view";
    void touchesEnded(const ui::TouchSet&, const ui::Event&) override {
        removeFromSuperview();
        events.push_back(name + " handler returns");
    }
};

struct Fixture {
    Fixture() {
        events.clear();
        nav = ui::NavigationController::create(std::make_shared<Screen>("menu"));
        host.setRootViewController(nav);
    }
    host::Headless host{{1024, 768}, 1};
    std::shared_ptr<ui::NavigationController> nav;
};

TEST(LifetimeTest, WhatAHandlerLetsGoOfLivesUntilItReturns) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> run;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a screen popped from a timer it started",
         [](Fixture& f) {
             auto screen = std::make_shared<Screen>("qa");
             f.nav->pushViewController(screen, ui::Animated::No);
             Screen* raw = screen.get();
             std::weak_ptr<ui::NavigationController> nav = f.nav;
             base::Timer::scheduled(0.1, base::Repeats::No, [raw, nav](base::Timer&) {
                 nav.lock()->popViewControllerAnimated(ui::Animated::No);
                 events.push_back(raw->name + " timer returns");
             });
             screen.reset();
             f.host.advance(0.2);
         },
         {"qa timer returns", "qa destroyed"}},
        {"a sheet dismissed from a task it posted",
         [](Fixture& f) {
             auto sheet = std::make_shared<Screen>("terms");
             sheet->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
             f.nav->topViewController()->presentModalViewController(sheet, ui::Animated::No);
             Screen* raw = sheet.get();
             base::RunLoop::main().post([raw] {
                 raw->dismissModalViewControllerAnimated(ui::Animated::No);
                 events.push_back(raw->name + " task returns");
             });
             sheet.reset();
             f.host.runPending();
         },
         {"terms task returns", "terms destroyed"}},
        {"a view that removes itself in its touch handler",
         [](Fixture& f) {
             auto view = std::make_shared<Vanishing>(gfx::Rect{100, 100, 100, 100});
             f.nav->topViewController()->view()->addSubview(view);
             view.reset();
             f.host.tap({150, 200});
         },
         {"view handler returns", "view destroyed"}},
        {"a request whose last owners go inside its own callback",
         [](Fixture& f) {
             static std::shared_ptr<Request> pending;
             auto screen = std::make_shared<Screen>("calibration");
             auto request = std::make_shared<Request>();
             request->pending = &pending;
             request->navigation = f.nav;
             screen->owned = request;
             pending = request;
             f.nav->pushViewController(screen, ui::Animated::No);
             Request* raw = request.get();
             request.reset();
             screen.reset();
             base::RunLoop::main().post([raw] { raw->ended(); });
             f.host.runPending();
         },
         {"request opens caller://done?score=7", "calibration destroyed", "request destroyed"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        c.run(f);
        EXPECT_EQ(events, c.expected) << c.name;
    }
}

}  // namespace
