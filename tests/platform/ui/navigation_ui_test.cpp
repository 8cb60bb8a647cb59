// The navigation controller, modal sheets and rotation; the bar's texts against its colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/headless.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/segmented_control.h"

namespace {

// Log shared by every Screen and by ListeningNavigation; tests compare it whole or by its ends, so
// each test clears it just before the steps it checks.
std::vector<std::string> calls;

class Screen : public ui::ViewController {
  public:
    // The title set here is what the navigation bar's title label shows while this screen is on
    // top, as the push test checks.
    explicit Screen(std::string name) : name_(std::move(name)) { setTitle(name_); }
    // Logging destruction lets a test see when the last owner let go, relative to the other
    // entries.
    ~Screen() override { calls.push_back(name_ + " destroyed"); }
    void viewWillAppear(bool) override { calls.push_back(name_ + " willAppear"); }
    void viewDidAppear(bool) override { calls.push_back(name_ + " didAppear"); }
    void viewWillDisappear(bool) override { calls.push_back(name_ + " willDisappear"); }
    void viewDidDisappear(bool) override { calls.push_back(name_ + " didDisappear"); }
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation, double) override {
        // The size is read at call time, so the entry holds the bounds before the rotation here
        // and after it in didRotate; see the rotation test.
        calls.push_back(name_ + " willRotate " + size());
    }
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation) override {
        calls.push_back(name_ + " didRotate " + size());
    }
    // Bounds as "WxH" with each side truncated to an int, e.g. 1024 by 704 points gives
    // "1024x704".
    std::string size() {
        auto b = view()->bounds();
        return std::to_string(int(b.width())) + "x" + std::to_string(int(b.height()));
    }

    // A "Done" button whose handler pops this very screen, and then touches its own state.
    void addSelfPoppingButton() {
        button = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
        button->setFrame({10, 10, 100, 40});
        // The target is the raw screen pointer, and the button is kept by this screen's `button`
        // member, so done() runs on a screen the pop may leave with no other owner.
        button->addTarget(this, &Screen::done, ui::TouchUpInside);
        view()->addSubview(button);
    }
    void done() {
        // After this pop the navigation stack no longer holds the screen; the next line still
        // reads name_, and the self-popping test expects its entry before "qa destroyed".
        navigationController()->popViewControllerAnimated(ui::Animated::No);
        calls.push_back(name_ + " handler returns");  // uses this after the pop
    }
    std::shared_ptr<ui::Button> button;

  private:
    std::string name_;
};

// A navigation controller that hears every pop, also the Back button's.
class ListeningNavigation : public ui::NavigationController {
  public:
    // Logs before delegating, so "pop" precedes every lifecycle entry the base pop produces,
    // whether the pop came from code or from the bar's Back button.
    std::shared_ptr<ui::ViewController> popViewControllerAnimated(ui::Animated a) override {
        calls.push_back("pop");
        return NavigationController::popViewControllerAnimated(a);
    }
};

struct Fixture {
    // Entries from pushing the menu and setting the root stay in the log; tests clear it again
    // before what they check.
    Fixture() : host({1024, 768}, 1) {
        calls.clear();
        nav = std::make_shared<ListeningNavigation>();
        nav->pushViewController(std::make_shared<Screen>("menu"), ui::Animated::No);
        host.setRootViewController(nav);
    }
    // Window coordinates of a view's centre: the midpoint of its bounds converted with a null
    // target view, the form that tap() takes.
    gfx::Point centreOf(const ui::View& v) {
        return v.convertPointToView({v.bounds().midX(), v.bounds().midY()}, nullptr);
    }
    host::Headless host;
    std::shared_ptr<ListeningNavigation> nav;
};

TEST(NavigationTest, PushShowsBackTitledAfterThePreviousScreenAndBackPopsThroughTheOverride) {
    Fixture f;
    auto menu = f.nav->topViewController();
    // The back item is set on the menu, not on the pushed screen; it titles the Back button shown
    // once calibration is above it.
    menu->navigationItem().setBackBarButtonItem(
        std::make_shared<ui::BarButtonItem>("Tavrix Mobile", ui::BarButtonItemStyle::Bordered));
    calls.clear();
    f.nav->pushViewController(std::make_shared<Screen>("calibration"), ui::Animated::Yes);
    // Advancing the host lets the animated push finish, so both did-callbacks are logged after the
    // two will-callbacks.
    f.host.advance(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"menu willDisappear", "calibration willAppear",
                                               "menu didDisappear", "calibration didAppear"}));
    auto top = std::static_pointer_cast<Screen>(f.nav->topViewController());
    // 768 high less 704 leaves 64 points; the hidden-bar test gets 748 without the bar, so 20 are
    // the status bar's and 44 the navigation bar's.
    EXPECT_EQ(top->size(), "1024x704") << "below the status bar and the navigation bar";
    auto back = f.nav->navigationBar()->backButton();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->titleForState(ui::ControlStateNormal), "Tavrix Mobile");
    EXPECT_EQ(f.nav->navigationBar()->titleLabel()->text(), "calibration");
    calls.clear();
    // Dropping the test's own reference leaves the navigation stack as the screen's only owner, so
    // its destruction can show up in the log.
    top.reset();
    f.host.tap(f.centreOf(*back));
    f.host.advance(1);
    EXPECT_EQ(calls.front(), "pop");
    EXPECT_EQ(calls.back(), "calibration destroyed") << "popped and released after its animation";
    EXPECT_EQ(f.nav->viewControllers().size(), 1u);
    // With only the menu left there is nothing to go back to, so the bar shows no Back button.
    EXPECT_EQ(f.nav->navigationBar()->backButton(), nullptr);
}

TEST(NavigationTest, AScreenPoppingItselfInItsOwnHandlerLivesUntilTheHandlerReturns) {
    Fixture f;
    {
        auto screen = std::make_shared<Screen>("qa");
        f.nav->pushViewController(screen, ui::Animated::No);
        screen->addSelfPoppingButton();
    }
    // Copying only the button's shared_ptr leaves the test holding no Screen, so the tap's pop can
    // drop the screen's last owner.
    auto button = std::static_pointer_cast<Screen>(f.nav->topViewController())->button;
    calls.clear();
    f.host.tap(f.centreOf(*button));
    // The overridden pop, the non-animated transition's four callbacks, the handler's own line
    // once the pop returns, and only then the destructor.
    const std::vector<std::string> expected = {"pop",
                                               "qa willDisappear",
                                               "menu willAppear",
                                               "qa didDisappear",
                                               "menu didAppear",
                                               "qa handler returns",
                                               "qa destroyed"};
    EXPECT_EQ(calls, expected);
}

TEST(NavigationTest, RightItemsKeepTheirOrderOutermostFirst) {
    Fixture f;
    auto info = ui::Button::buttonWithType(ui::ButtonType::InfoDark);
    auto logo = std::make_shared<ui::View>(gfx::Rect{0, 0, 35, 35});
    auto& item = f.nav->topViewController()->navigationItem();
    // Setting a single item first makes rightBarButtonItems() yield [info]; prepending the logo
    // below gives [logo, info].
    item.setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(info));
    std::vector<std::shared_ptr<ui::BarButtonItem>> items{
        std::make_shared<ui::BarButtonItem>(logo)};
    for (auto& i : item.rightBarButtonItems()) {
        items.push_back(i);
    }
    item.setRightBarButtonItems(items);
    f.host.runPending();
    const auto& views = f.nav->navigationBar()->rightItemViews();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0], logo);
    EXPECT_EQ(views[1], info);
    // The first item in the list is the outermost: logo ends 5 points short of the 1024-wide bar,
    // at 1019, with info to its left.
    EXPECT_GT(logo->frame().x(), info->frame().x()) << "the first item stands at the right edge";
    EXPECT_EQ(logo->frame().maxX(), 1024 - 5);
}

// WCAG 2 contrast of two drawn colours: (lighter + 0.05) / (darker + 0.05) of their relative
// luminances, from the sRGB bytes.
double luminance(gfx::Pixel p) {
    auto linear = [](int byte) {
        const double c = byte / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(p.r) + 0.7152 * linear(p.g) + 0.0722 * linear(p.b);
}
// Argument order does not matter; black against white gives (1 + 0.05) / (0 + 0.05) = 21, and one
// colour against itself gives 1.
double contrast(gfx::Pixel a, gfx::Pixel b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The pixel of the frame inside a rectangle (window points) that stands out most from
// `ground`: the full colour of the text drawn there.
gfx::Pixel textIn(const gfx::Image& frame, const gfx::Rect& r, gfx::Pixel ground) {
    // The rectangle is in points; multiplying by the frame's scale gives pixel rows and columns,
    // truncated, with the max edges excluded.
    const float s = frame.scale();
    // Starting from the ground means a rectangle holding only the ground returns it, so a later
    // check against that ground yields 1 and fails a 4.5 bound.
    gfx::Pixel text = ground;
    for (int y = int(r.minY() * s); y < int(r.maxY() * s); ++y) {
        for (int x = int(r.minX() * s); x < int(r.maxX() * s); ++x) {
            // Strict greater keeps the first pixel, in row-by-row order, among equally contrasting
            // ones.
            if (contrast(frame.pixel(x, y), ground) > contrast(text, ground))
                text = frame.pixel(x, y);
        }
    }
    return text;
}
// A view's bounds in window points, the space textIn and the snapshot lookups expect before
// scaling.
gfx::Rect inWindow(const ui::View& view) {
    return view.convertRectToView(view.bounds(), nullptr);
}

TEST(NavigationTest, TitlesAndBarButtonsReadAtFourAndAHalfToOneOnEveryRowOfTheBar) {
    // Each scale builds its own host and controllers, so every pixel position below is recomputed
    // from point rectangles times the scale.
    for (int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        host::Headless host({1024, 768}, static_cast<float>(scale));
        auto nav = std::make_shared<ui::NavigationController>();
        nav->pushViewController(std::make_shared<Screen>("Main"), ui::Animated::No);
        auto page = std::make_shared<Screen>("Calibration");
        page->navigationItem().setRightBarButtonItem(
            std::make_shared<ui::BarButtonItem>("Edit", ui::BarButtonItemStyle::Bordered));
        nav->pushViewController(page, ui::Animated::No);
        host.setRootViewController(nav);
        host.runPending();
        const gfx::Image& frame = host.snapshot();
        // The snapshot is written out only when the variable is set, one file per scale; no check
        // depends on it.
        if (const char* dir = std::getenv("TAVRIX_SNAPSHOT_DIR")) {
            host.saveSnapshot(std::string(dir) + "/bar-" + std::to_string(scale) + ".png");
        }
        const auto& bar = *nav->navigationBar();
        ASSERT_NE(bar.backButton(), nullptr);
        ASSERT_EQ(bar.rightItemViews().size(), 1u);
        const gfx::Rect barRect = inWindow(bar);
        // Every row of the gradient, down to the dark line under it, read at the bar's left
        // edge, where no item stands.
        const int top = int(barRect.minY() * scale), bottom = int((barRect.maxY() - 1) * scale);
        const gfx::Rect titleRect = inWindow(*bar.titleLabel());
        const gfx::Pixel title =
            textIn(frame, titleRect, frame.pixel(1, int(titleRect.midY() * scale)));
        for (int y = top; y < bottom; ++y) {
            // The title colour is checked against every gradient row, not only the one it was
            // measured on.
            EXPECT_GE(contrast(title, frame.pixel(1, y)), 4.5) << "row " << y - top;
        }
        // The buttons' titles against their fill, read inside the right end of each box.
        const std::vector<const ui::View*> buttons{bar.backButton().get(),
                                                   bar.rightItemViews()[0].get()};
        for (const ui::View* button : buttons) {
            const gfx::Rect r = inWindow(*button);
            // The button's fill is sampled three points in from its right edge, at mid height.
            const gfx::Pixel fill = frame.pixel(int((r.maxX() - 3) * scale), int(r.midY() * scale));
            EXPECT_GE(contrast(textIn(frame, r, fill), fill), 4.5) << "button at x " << r.minX();
            // The box shows against the bar beside it.
            const gfx::Pixel beside =
                frame.pixel(int((r.maxX() + 2) * scale), int(r.midY() * scale));
            EXPECT_GE(contrast(fill, beside), 1.5) << "button at x " << r.minX();
        }

        // A bar-style segmented control as the title: each segment's title against every row
        // of its own gradient, selected or not.
        auto control = std::make_shared<ui::SegmentedControl>(
            std::vector<std::string>{"Calibrated", "Non-calibrated", "Mixed"});
        control->setSegmentedControlStyle(ui::SegmentedControlStyle::Bar);
        // Selecting the middle segment puts both the selected and the unselected look under test.
        control->setSelectedSegmentIndex(1);
        control->sizeToFit();
        page->navigationItem().setTitleView(control);
        host.runPending();
        const gfx::Image& titled = host.snapshot();
        for (int i = 0; i < 3; ++i) {
            const gfx::Rect segment = control->convertRectToView(
                control->rectForSegmentAtIndex(i).insetBy(2, 2), nullptr);
            // One pixel right of the inset edge serves as each row's ground.
            const int left = int(segment.minX() * scale) + 1;
            const gfx::Pixel text =
                textIn(titled, segment, titled.pixel(left, int(segment.midY() * scale)));
            for (int y = int(segment.minY() * scale); y < int(segment.maxY() * scale); ++y) {
                EXPECT_GE(contrast(text, titled.pixel(left, y)), 4.5)
                    << "segment " << i << ", row " << y;
            }
        }
    }
}

TEST(NavigationTest, ModalSheetsNestSwallowTouchesAndDismiss) {
    Fixture f;
    auto menu = f.nav->topViewController();
    auto help = std::make_shared<Screen>("help");
    help->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    auto inner = std::make_shared<Screen>("inner");
    calls.clear();
    menu->presentModalViewController(help, ui::Animated::Yes);
    help->presentModalViewController(inner, ui::Animated::No);
    // The presentation is recorded at once, before the animated sheet has finished; help's parent
    // is its presenter, menu.
    EXPECT_EQ(menu->modalViewController(), help);
    EXPECT_EQ(help->parentViewController(), menu);
    EXPECT_EQ(help->size(), "540x620");
    f.host.advance(1);
    // Dismissing the middle one takes the nested one with it.
    help->dismissModalViewControllerAnimated(ui::Animated::No);
    EXPECT_EQ(help->modalViewController(), nullptr);
    EXPECT_EQ(menu->modalViewController(), help);
    // Menu's modal slot clears at once, though the dismissal's animation still has to run.
    help->dismissModalViewControllerAnimated(ui::Animated::Yes);  // dismisses itself
    EXPECT_EQ(menu->modalViewController(), nullptr);
    f.host.advance(1);
    // No screen is destroyed in this log: the test still holds help and inner.
    EXPECT_EQ(calls, (std::vector<std::string>{"help willAppear", "help didAppear",
                                               "inner willAppear", "inner didAppear",
                                               "inner willDisappear", "inner didDisappear",
                                               "help willDisappear", "help didDisappear"}));
    const gfx::Image& frame = f.host.snapshot();
    EXPECT_EQ(frame.pixel(5, 760), (gfx::Pixel{0, 0, 0, 255})) << "no dimming left";
}

TEST(NavigationTest, RotationCallbacksStandAroundTheSizeChange) {
    Fixture f;
    f.nav->pushViewController(std::make_shared<Screen>("qa"), ui::Animated::No);
    calls.clear();
    // The screen is 1024x704 at willRotate and 768x960 at didRotate, that is 1024 less the 20- and
    // 44-point bars.
    f.host.rotate();
    EXPECT_EQ(calls, (std::vector<std::string>{"qa willRotate 1024x704", "qa didRotate 768x960"}));
    EXPECT_EQ(ui::Application::shared().statusBarOrientation(), ui::InterfaceOrientation::Portrait);
}

TEST(NavigationTest, AnAnimatedHiddenBarSlidesAndTheScreenTakesItsRoom) {
    Fixture f;
    auto top = std::static_pointer_cast<Screen>(f.nav->topViewController());
    const auto& bar = f.nav->navigationBar();
    // With animation the screen takes the bar's room first; the bar slides up and is marked hidden
    // only at the end.
    f.nav->setNavigationBarHidden(true, ui::Animated::Yes);
    EXPECT_EQ(top->size(), "1024x748") << "the screen takes the room at once";
    f.host.advance(ui::NavigationController::kPushDuration / 2);
    // Halfway through, the bar's presentation frame lies more than 5 points above its rest
    // position but less than its full height minus 5: mid-slide.
    EXPECT_LT(bar->presentationFrame().y(), -5);
    EXPECT_GT(bar->presentationFrame().y(), -ui::NavigationBar::kHeight + 5);
    EXPECT_FALSE(bar->isHidden()) << "still sliding";
    f.host.advance(1);
    EXPECT_TRUE(bar->isHidden());
    // Showing works the other way round: the bar is unhidden at once and slides in, and the screen
    // gives back its 44 points only once the slide ends.
    f.nav->setNavigationBarHidden(false, ui::Animated::Yes);
    f.host.advance(ui::NavigationController::kPushDuration / 2);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(top->size(), "1024x748") << "the room is given back once the bar is there";
    f.host.advance(1);
    EXPECT_EQ(top->size(), "1024x704");
    EXPECT_EQ(bar->presentationFrame().y(), 0);
    // Without animation both the hidden flag and the screen's 748 points apply immediately.
    f.nav->setNavigationBarHidden(true, ui::Animated::No);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(top->size(), "1024x748");
}

}  // namespace
