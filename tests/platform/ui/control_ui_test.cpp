// Controls on the headless host: target-action order, the tracking margin, and a slider
// whose handlers have the last word on its value.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/host/headless.h"
#include "platform/ui/button.h"
#include "platform/ui/slider.h"

namespace {

using gfx::Rect;

// A plain controller; its view is the root the tests add their views to.
class Root : public ui::ViewController {};

// A 1024 x 768 point headless window at scale 1 with a Root controller; tests get window points
// for touches by converting view points with a null target view.
struct Fixture {
    Fixture() : host({1024, 768}, 1) {
        controller = std::make_shared<Root>();
        host.setRootViewController(controller);
        root = controller->view();
    }
    host::Headless host;
    std::shared_ptr<Root> controller;
    std::shared_ptr<ui::View> root;
};

// A screen that handles a slider the way the calibration screen does: it records what it
// hears and sets the slider's value itself in the drag and release handlers.
class SliderScreen : public ui::View {
  public:
    // Each handler call appends its name and the slider's value as rounded by value().
    std::vector<std::string> log;
    std::shared_ptr<ui::Slider> slider;

    void build() {
        slider = std::make_shared<ui::Slider>(Rect{100, 100, 200, 40});
        slider->setMinimumValue(-127);
        slider->setMaximumValue(128);
        slider->addTarget(this, &SliderScreen::dragInOutside,
                          ui::TouchDragInside | ui::TouchDragOutside);
        slider->addTarget(this, &SliderScreen::upInOutside, ui::TouchUpInside | ui::TouchUpOutside);
        // touchDown is also registered for TouchUpOutside, after upInOutside, so a release outside
        // runs it second and it saves start again, which upInOutside has just restored.
        slider->addTarget(this, &SliderScreen::touchDown, ui::TouchDown | ui::TouchUpOutside);
        slider->addTarget(this, &SliderScreen::changed, ui::ValueChanged);
        addSubview(slider);
    }
    void touchDown(ui::Slider& s, const ui::Event*) {
        log.push_back("touchDown " + value(s));
        start = s.value();
    }
    // Logs first, then forces 42; the expected log has no "changed 42", so a value set in code
    // sends no ValueChanged.
    void dragInOutside(ui::Slider& s, const ui::Event*) {
        log.push_back("drag " + value(s));
        s.setValue(42);
    }
    // Restores the value saved at touch down, which is why the slider ends at 0.
    void upInOutside(ui::Slider& s, const ui::Event*) {
        log.push_back("up " + value(s));
        s.setValue(start);
    }
    // Takes only the sender: addTarget accepts actions with or without the event argument.
    void changed(ui::Slider& s) { log.push_back("changed " + value(s)); }

  private:
    // Rounds to the nearest whole number so float values log as, say, "128" and not "128.000000".
    static std::string value(const ui::Slider& s) {
        return std::to_string(static_cast<int>(std::lround(s.value())));
    }
    float start = 0;
};

TEST(ControlTest, SliderUpdatesFromTheFingerBeforeItsEventsAndHandlersHaveTheLastWord) {
    Fixture f;
    auto screen = std::make_shared<SliderScreen>();
    screen->setFrame(f.root->bounds());
    f.root->addSubview(screen);
    screen->build();
    screen->slider->setValue(0);
    // The slider's top-left in window points; y is 10 points below the slider's top.
    const gfx::Point origin = screen->slider->convertPointToView({0, 0}, nullptr);
    const float y = origin.y + 10;
    // Down at the middle, move to the right end, release far below (outside).
    f.host.touchDown({origin.x + 100, y});
    f.host.touchMove({origin.x + 200, y});
    // 500 points below is far past the tracking margin, so the release counts as outside and sends
    // TouchUpOutside.
    f.host.touchUp({origin.x + 200, y + 500});
    const std::vector<std::string> expected = {
        "touchDown 0", "changed 128", "drag 128",  // the value follows the finger, then the handler
        "changed 128", "up 128",                   // released: the finger again, then the handlers
        "touchDown 0",                             // registered last for touch up outside
    };
    EXPECT_EQ(screen->log, expected);
    EXPECT_EQ(screen->slider->value(), 0) << "the release handler set the value last";
}

// The frame's height is replaced by kHeight both in the constructor and in setFrame; raising the
// minimum above the current value pulls the value up to it.
TEST(ControlTest, SliderClampsRejectsNaNAndKeepsItsOwnHeight) {
    ui::Slider slider(Rect{0, 0, 100, 300});
    EXPECT_EQ(slider.frame().height(), ui::Slider::kHeight);
    slider.setFrame({5, 5, 80, 7});
    EXPECT_EQ(slider.frame(), (Rect{5, 5, 80, ui::Slider::kHeight}));
    slider.setMinimumValue(127);
    slider.setMaximumValue(382);
    EXPECT_EQ(slider.value(), 127) << "clamped into a new range";
    struct Case {
        float set, expected;
    };
    // Cases run in order on one slider: NaN yields 127, the value before it and also the minimum;
    // infinity clamps to the maximum; 300.5 shows values are not rounded.
    for (const Case c :
         {Case{300.5f, 300.5f}, Case{500, 382}, Case{-1e9f, 127}, Case{std::nanf(""), 127},
          Case{200, 200}, Case{std::numeric_limits<float>::infinity(), 382}}) {
        slider.setValue(c.set);
        EXPECT_EQ(slider.value(), c.expected) << c.set;
    }
    // valueForX maps the frame's 80-point width linearly onto the range: 40 gives 127 + 255 x 40 /
    // 80 = 254.5.
    EXPECT_EQ(slider.valueForX(0), 127);
    EXPECT_EQ(slider.valueForX(80), 382);
    EXPECT_EQ(slider.valueForX(40), 254.5f);
}

// The press is in the button's centre; each release point sits one point either side of the
// margin, below the bottom edge at o.y + 40 or left of the left edge at o.x.
TEST(ControlTest, TrackingMarginDecidesInsideOnBothSides) {
    Fixture f;
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setFrame({300, 300, 100, 40});
    f.root->addSubview(button);
    std::vector<std::string> log;
    button->addAction([&](ui::Control&, const ui::Event*) { log.push_back("dragInside"); },
                      ui::TouchDragInside);
    button->addAction([&](ui::Control&, const ui::Event*) { log.push_back("dragOutside"); },
                      ui::TouchDragOutside);
    button->addAction([&](ui::Control&, const ui::Event*) { log.push_back("upInside"); },
                      ui::TouchUpInside);
    button->addAction([&](ui::Control&, const ui::Event*) { log.push_back("upOutside"); },
                      ui::TouchUpOutside);
    const gfx::Point o = button->convertPointToView({0, 0}, nullptr);
    const float m = ui::Control::kTrackingMargin;
    struct Case {
        const char* name;
        gfx::Point release;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"just inside the margin below", {o.x + 50, o.y + 40 + m - 1}, {"dragInside", "upInside"}},
        {"just outside the margin below",
         {o.x + 50, o.y + 40 + m + 1},
         {"dragOutside", "upOutside"}},
        {"just inside the margin left", {o.x - m + 1, o.y + 20}, {"dragInside", "upInside"}},
        {"just outside the margin left", {o.x - m - 1, o.y + 20}, {"dragOutside", "upOutside"}},
    };
    // Each case is a whole touch sequence on a cleared log, expecting exactly one drag event and
    // then one release event, both on the same side of the margin.
    for (const auto& c : cases) {
        log.clear();
        f.host.touchDown({o.x + 50, o.y + 20});
        f.host.touchMove(c.release);
        f.host.touchUp(c.release);
        EXPECT_EQ(log, c.expected) << c.name;
    }
}

struct Target : std::enable_shared_from_this<Target> {
    std::vector<std::string>* log = nullptr;
    std::string name;
    void pressed() { log->push_back(name); }
    void pressedWithSender(ui::Button& sender) {
        log->push_back(name + std::to_string(sender.tag()));
    }
};

TEST(ControlTest, SeveralTargetsRunInRegistrationOrderAndGoneTargetsAreSkipped) {
    Fixture f;
    auto button = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
    button->setFrame({10, 10, 100, 40});
    button->setTag(7);
    f.root->addSubview(button);
    std::vector<std::string> log;
    auto a = std::make_shared<Target>();
    auto b = std::make_shared<Target>();
    auto gone = std::make_shared<Target>();
    a->log = b->log = gone->log = &log;
    a->name = "a";
    b->name = "b";
    gone->name = "gone";
    // b is registered for two events and gone through a shared_ptr; a through a raw pointer, with
    // an action that takes the sender.
    button->addTarget(b, &Target::pressed, ui::TouchUpInside);
    button->addTarget(gone, &Target::pressed, ui::TouchUpInside);
    button->addTarget(a.get(), &Target::pressedWithSender, ui::TouchUpInside);
    button->addTarget(b, &Target::pressed, ui::TouchDown);
    // The button does not keep gone alive: the expected log skips it.
    gone.reset();
    f.host.tap(button->convertPointToView({50, 20}, nullptr));
    // TouchDown comes first, so b's TouchDown entry logs before the TouchUpInside ones, which run
    // in registration order: b, gone skipped, then a with tag 7.
    EXPECT_EQ(log, (std::vector<std::string>{"b", "b", "a7"}));
    log.clear();
    // AllEvents drops both of b's registrations, leaving only a.
    button->removeTarget(b.get(), ui::AllEvents);
    button->setEnabled(false);
    f.host.tap(button->convertPointToView({50, 20}, nullptr));
    EXPECT_TRUE(log.empty()) << "a disabled button sends nothing";
    button->setEnabled(true);
    f.host.tap(button->convertPointToView({50, 20}, nullptr));
    EXPECT_EQ(log, (std::vector<std::string>{"a7"}));
}

}  // namespace

namespace {

class CountingControl : public ui::Control {
  public:
    using Control::Control;
    int draws = 0;

  protected:
    void drawRect(const gfx::Rect&) override { ++draws; }
};

// Highlight changes at touch down and at touch up each cost one draw; moves that stay inside, and
// setters given the state the control already has, cost none.
TEST(ControlTest, MovesThatChangeNoStateDoNotRedraw) {
    Fixture f;
    auto control = std::make_shared<CountingControl>(Rect{100, 100, 100, 40});
    f.root->addSubview(control);
    f.host.runPending();
    const int before = control->draws;
    const gfx::Point o = control->convertPointToView({0, 0}, nullptr);
    f.host.touchDown({o.x + 10, o.y + 10});
    for (int i = 0; i < 5; ++i) {
        f.host.touchMove({o.x + 20.0f + i, o.y + 10});
    }
    EXPECT_EQ(control->draws, before + 1) << "highlighted once, not on every move";
    f.host.touchUp({o.x + 25, o.y + 10});
    EXPECT_EQ(control->draws, before + 2);
    control->setEnabled(true);
    control->setSelected(false);
    f.host.runPending();
    EXPECT_EQ(control->draws, before + 2);
}

}  // namespace
