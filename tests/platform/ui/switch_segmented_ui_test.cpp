// The switch and the segmented control under a finger: what they send, and when.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/headless.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/switch.h"

namespace {

// An empty page that holds the controls under test.
class Page : public ui::ViewController {};

struct Fixture {
    // The page is the host's root directly, with no navigation bar.
    Fixture() {
        page = std::make_shared<Page>();
        host.setRootViewController(page);
    }
    // Records the events a control sends, by name.
    void listen(ui::Control& control) {
        // The three events this file checks, each mapped to the word written to the log.
        const std::pair<ui::ControlEvents, const char*> names[] = {
            {ui::ValueChanged, "changed"},
            {ui::TouchUpInside, "upInside"},
            {ui::TouchUpOutside, "upOutside"},
        };
        for (auto [event, name] : names) {
            // The name is copied into a std::string owned by the action, and each event the
            // control sends adds one entry to the log in the order it was sent.
            control.addAction([this, name = std::string(name)](
                                  ui::Control&, const ui::Event*) { log.push_back(name); },
                              event);
        }
    }
    // Converts a point in a view's own coordinates into the window coordinates the host's touches
    // take.
    gfx::Point at(const ui::View& v, float x, float y) {
        return v.convertPointToView({x, y}, nullptr);
    }
    host::Headless host{{1024, 768}, 1};
    std::shared_ptr<Page> page;
    std::vector<std::string> log;
};

TEST(SwitchTest, TapsAndSlidesChangeTheValueAndSayItBeforeTheTouchUp) {
    Fixture f;
    // The switch is created with a 300 × 300 frame, but it takes its own fixed size, as the next
    // check shows.
    auto toggle = std::make_shared<ui::Switch>(gfx::Rect{100, 100, 300, 300});
    // Tag 2 lets viewWithTag find the switch at the end of the test.
    toggle->setTag(2);
    f.page->view()->addSubview(toggle);
    EXPECT_EQ(toggle->frame().size, (gfx::Size{ui::Switch::kWidth, ui::Switch::kHeight}));
    f.listen(*toggle);
    struct Case {
        const char* name;
        float fromX, toX, toY;  // own coordinates; toY beyond the tracking margin is outside
        bool on;
        std::vector<std::string> log;
    };
    // The cases run in order on one switch, each starting from the state the one before left it
    // in: off, on, off, on, still on, off, still off.
    const Case cases[] = {
        {"a tap turns it on", 20, 20, 10, true, {"changed", "upInside"}},
        {"a tap turns it off", 60, 60, 10, false, {"changed", "upInside"}},
        {"a slide to the right that ends far outside", 10, 75, 400, true, {"changed", "upOutside"}},
        {"a slide that stops short of the middle", 60, 45, 10, true, {"upInside"}},
        {"a slide to the left", 70, 0, 10, false, {"changed", "upInside"}},
        {"a tap that ends outside changes nothing", 20, 20, 400, false, {"upOutside"}},
    };
    for (const Case& c : cases) {
        f.log.clear();
        // Every gesture goes down at y = 10, passes the point halfway, then moves to and lifts at
        // the end point, so a slide is seen as a slide.
        f.host.touchDown(f.at(*toggle, c.fromX, 10));
        f.host.touchMove(f.at(*toggle, (c.fromX + c.toX) / 2, 10));
        f.host.touchMove(f.at(*toggle, c.toX, c.toY));
        f.host.touchUp(f.at(*toggle, c.toX, c.toY));
        // A second on the clock lets the knob finish moving before its position is read.
        f.host.advance(1);
        EXPECT_EQ(toggle->isOn(), c.on) << c.name;
        EXPECT_EQ(f.log, c.log) << c.name;
        // A knob at rest stands at 1 when on and at 0 when off.
        EXPECT_EQ(toggle->knobPosition(), c.on ? 1.0f : 0.0f) << c.name;
    }
    EXPECT_EQ(f.page->view()->viewWithTag(2), toggle);
}

TEST(SwitchTest, SetOnSendsNothingAndTheKnobMovesOnTheClock) {
    Fixture f;
    auto toggle = std::make_shared<ui::Switch>(gfx::Rect{100, 100, 0, 0});
    f.page->view()->addSubview(toggle);
    f.listen(*toggle);
    // An animated setOn changes isOn at once, while the knob moves over kKnobDuration.
    toggle->setOn(true, ui::Animated::Yes);
    EXPECT_TRUE(toggle->isOn());
    f.host.advance(ui::Switch::kKnobDuration / 2);
    // Halfway through, the knob is well between its two ends.
    EXPECT_GT(toggle->knobPosition(), 0.2f);
    EXPECT_LT(toggle->knobPosition(), 0.8f);
    f.host.advance(ui::Switch::kKnobDuration);
    EXPECT_EQ(toggle->knobPosition(), 1.0f);
    // Called without an animation argument, the knob is back at 0 at once.
    toggle->setOn(false);
    EXPECT_EQ(toggle->knobPosition(), 0.0f);
    // Nothing was logged, so changes made in code send no events.
    EXPECT_TRUE(f.log.empty());
}

TEST(SegmentedControlTest, OnlyATouchThatChangesTheSelectionSendsValueChanged) {
    Fixture f;
    auto control = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{"Calibrated", "Non-calibrated", "Mixed"});
    control->setFrame({100, 100, 300, 44});
    f.page->view()->addSubview(control);
    f.listen(*control);
    EXPECT_EQ(control->selectedSegmentIndex(), ui::SegmentedControl::kNoSegment);
    // Segment 0 is disabled before any touch.
    control->setEnabled(false, 0);
    // Taps the middle of a segment's rect, taken in the control's own coordinates.
    auto tapSegment = [&](int index) {
        const gfx::Rect r = control->rectForSegmentAtIndex(index);
        f.host.tap(f.at(*control, r.midX(), r.midY()));
    };
    struct Step {
        const char* name;
        int tap;
        int selected;
        std::vector<std::string> log;
    };
    // The steps write no selection as -1; a disabled segment takes the touch but keeps the
    // selection empty.
    const Step steps[] = {
        {"a disabled segment", 0, -1, {"upInside"}},
        {"the first choice", 1, 1, {"changed", "upInside"}},
        {"the same again", 1, 1, {"upInside"}},
        {"another", 2, 2, {"changed", "upInside"}},
    };
    for (const Step& s : steps) {
        f.log.clear();
        tapSegment(s.tap);
        EXPECT_EQ(control->selectedSegmentIndex(), s.selected) << s.name;
        EXPECT_EQ(f.log, s.log) << s.name;
    }
    f.log.clear();
    control->setSelectedSegmentIndex(0);
    EXPECT_EQ(control->selectedSegmentIndex(), 0) << "code may select a disabled segment";
    // Index 7 is beyond the three segments, and it clears the selection.
    control->setSelectedSegmentIndex(7);
    EXPECT_EQ(control->selectedSegmentIndex(), ui::SegmentedControl::kNoSegment);
    EXPECT_TRUE(f.log.empty()) << "selection in code sends nothing";
    // A finger that goes down on one segment and lifts on another selects nothing.
    const gfx::Rect one = control->rectForSegmentAtIndex(1),
                    two = control->rectForSegmentAtIndex(2);
    // The drag goes from segment 1 to segment 2 at y = 20, inside the 44-point height, in 3 steps,
    // starting from the empty selection left above.
    f.host.drag(f.at(*control, one.midX(), 20), f.at(*control, two.midX(), 20), 3);
    EXPECT_EQ(control->selectedSegmentIndex(), ui::SegmentedControl::kNoSegment);
}

TEST(SegmentedControlTest, ABarStyleControlStandsCentredInTheNavigationBarAsTitleView) {
    host::Headless host({1024, 768}, 1);
    auto page = std::make_shared<Page>();
    auto nav = ui::NavigationController::create(page);
    host.setRootViewController(nav);
    auto control = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{"Calibrated", "Non-calibrated", "Mixed"});
    control->setSegmentedControlStyle(ui::SegmentedControlStyle::Bar);
    control->setSelectedSegmentIndex(0);
    // Sized to its titles before it becomes the title view, so the bar can centre it.
    control->sizeToFit();
    page->navigationItem().setTitleView(control);
    host.runPending();
    // The title view is placed in the navigation bar itself.
    EXPECT_EQ(control->superview(), nav->navigationBar());
    EXPECT_EQ(control->frame().height(), ui::SegmentedControl::kBarHeight);
    // 512 is half of the 1024-point-wide bar.
    EXPECT_NEAR(control->frame().midX(), 512, 1);
    // More than 80 points for each of the three titles.
    EXPECT_GT(control->frame().width(), 3 * 80.0f) << "room for every title";
}

}  // namespace
