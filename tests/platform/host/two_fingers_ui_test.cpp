// Two fingers: a pinch in a script and the window's Ctrl + wheel reach a view as two touches in
// one event; views that take one touch, or exclusive ones, keep the rules they state.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/host/headless.h"
#include "platform/host/pinch.h"
#include "platform/host/script.h"

namespace {

// Records every call: the phase, how many changed touches, how many of the event's touches
// are in this view, and the horizontal distance between them when there are two.
class Recorder : public ui::View {
  public:
    using View::View;
    struct Call {
        std::string phase;
        std::size_t changed, mine;
        float distance;
    };
    std::vector<Call> calls;

    void touchesBegan(const ui::TouchSet& t, const ui::Event& e) override { note("began", t, e); }
    void touchesMoved(const ui::TouchSet& t, const ui::Event& e) override { note("moved", t, e); }
    void touchesEnded(const ui::TouchSet& t, const ui::Event& e) override { note("ended", t, e); }
    void touchesCancelled(const ui::TouchSet& t, const ui::Event& e) override {
        note("cancelled", t, e);
    }

  private:
    void note(const char* phase, const ui::TouchSet& touches, const ui::Event& event) {
        const ui::TouchSet mine = event.touchesForView(this);
        float distance = 0;
        if (mine.count() == 2) {
            distance = std::fabs(mine[0]->locationInView(this).x - mine[1]->locationInView(this).x);
        }
        calls.push_back({phase, touches.count(), mine.count(), distance});
    }
};

class Page : public ui::ViewController {};

struct Fixture {
    Fixture() {
        page = std::make_shared<Page>();
        host.setRootViewController(page);
        graph = std::make_shared<Recorder>(gfx::Rect{100, 100, 800, 500});
        graph->setMultipleTouchEnabled(true);
        page->view()->addSubview(graph);
    }
    host::Headless host{{1024, 768}, 1};
    std::shared_ptr<Page> page;
    std::shared_ptr<Recorder> graph;
};

TEST(TwoFingers, APinchInAScriptReachesTheViewAsTwoTouchesInEachEvent) {
    Fixture f;
    std::vector<host::ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(host::parseScript("pinch 500 400 100 300 4\n", commands, error)) << error;
    ASSERT_TRUE(host::runScript(f.host, commands, error)) << error;
    const auto& calls = f.graph->calls;
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls.front().phase, "began");
    EXPECT_EQ(calls.back().phase, "ended");
    std::vector<float> distances;
    for (const auto& c : calls) {
        EXPECT_EQ(c.changed, 2u) << c.phase << ": both fingers change in one call";
        EXPECT_EQ(c.mine, 2u) << c.phase;
        distances.push_back(c.distance);
    }
    EXPECT_EQ(distances, (std::vector<float>{100, 150, 200, 250, 300, 300}));
    EXPECT_EQ(f.host.window().activeTouchCount(), 0u);
}

TEST(TwoFingers, CtrlWheelSpreadsTwoFingersAroundThePointerAndLiftsThemAtRest) {
    Fixture f;
    host::SyntheticPinch pinch;
    double now = 10;
    for (float notches : {1.0f, 1.0f, -1.0f}) {
        pinch.step(f.host.window(), {500, 400}, host::wheelZoomFactor(notches), now);
        now += 0.05;
    }
    pinch.idle(f.host.window(), now);
    EXPECT_TRUE(pinch.active()) << "still within the rest time";
    pinch.idle(f.host.window(), now + host::SyntheticPinch::kRestSeconds);
    EXPECT_FALSE(pinch.active());
    const auto& calls = f.graph->calls;
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].phase, "began");
    EXPECT_EQ(calls[0].distance, host::SyntheticPinch::kStartDistance);
    // The first move stays where the fingers went down: a zooming view takes its reference
    // there, so the first notch zooms too.
    EXPECT_EQ(calls[1].phase, "moved");
    EXPECT_EQ(calls[1].distance, host::SyntheticPinch::kStartDistance);
    EXPECT_NEAR(calls[2].distance, 220, 0.01) << "a notch away from the user spreads by 10 %";
    EXPECT_NEAR(calls[3].distance, 242, 0.01);
    EXPECT_NEAR(calls[4].distance, 220, 0.01);
    EXPECT_EQ(calls[5].phase, "ended");
    for (const auto& c : calls) {
        EXPECT_EQ(c.mine, 2u);
    }
}

TEST(TwoFingers, ALongBurstPutsTheFingersDownAgainBeforeTheyLeaveTheirRange) {
    Fixture f;
    host::SyntheticPinch pinch;
    for (int i = 0; i < 30; ++i) {
        pinch.step(f.host.window(), {500, 400}, host::wheelZoomFactor(-1), 10 + 0.02 * i);
    }
    pinch.end(f.host.window());
    // Every notch is a move by 1 / 1.1 from the move before it, within one touch-down, to
    // whole points; the fingers never come closer than the minimum.
    const auto& calls = f.graph->calls;
    int notches = 0;
    for (std::size_t i = 1; i < calls.size(); ++i) {
        const auto& c = calls[i];
        EXPECT_GE(c.distance, host::SyntheticPinch::kMinimumDistance);
        EXPECT_EQ(c.distance, std::round(c.distance));
        if (c.phase == "moved" && calls[i - 1].phase == "moved") {
            EXPECT_NEAR(c.distance * 1.1f, calls[i - 1].distance, 1.1f) << i;
            ++notches;
        }
    }
    EXPECT_EQ(notches, 30);
    EXPECT_EQ(f.host.window().activeTouchCount(), 0u);
}

TEST(TwoFingers, ASecondFingerOnAOneTouchOrNextToAnExclusiveViewGoesNowhere) {
    Fixture f;
    auto single = std::make_shared<Recorder>(gfx::Rect{0, 0, 90, 90});
    auto exclusive = std::make_shared<Recorder>(gfx::Rect{920, 0, 90, 90});
    exclusive->setExclusiveTouch(true);
    f.page->view()->addSubview(single);
    f.page->view()->addSubview(exclusive);
    auto& window = f.host.window();
    // Two fingers on the view that takes one touch.
    window.sendTouch(1, ui::TouchPhase::Began, {20, 40});
    window.sendTouch(2, ui::TouchPhase::Began, {60, 40});
    window.sendTouch(2, ui::TouchPhase::Ended, {60, 40});
    window.sendTouch(1, ui::TouchPhase::Ended, {20, 40});
    ASSERT_EQ(single->calls.size(), 2u) << "only the first finger's began and ended";
    // While the exclusive view has a finger, a finger elsewhere goes nowhere, and the other
    // way round.
    window.sendTouch(1, ui::TouchPhase::Began, {950, 40});
    window.sendTouch(2, ui::TouchPhase::Began, {500, 400});
    window.sendTouch(1, ui::TouchPhase::Ended, {950, 40});
    window.sendTouch(2, ui::TouchPhase::Ended, {500, 400});
    window.sendTouch(3, ui::TouchPhase::Began, {500, 400});
    window.sendTouch(4, ui::TouchPhase::Began, {950, 40});
    window.sendTouch(3, ui::TouchPhase::Ended, {500, 400});
    window.sendTouch(4, ui::TouchPhase::Ended, {950, 40});
    EXPECT_EQ(exclusive->calls.size(), 2u);
    EXPECT_EQ(f.graph->calls.size(), 2u)
        << "only the finger that came after the exclusive one ended";
}

}  // namespace
