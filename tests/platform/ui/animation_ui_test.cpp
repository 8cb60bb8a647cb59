// Animation on the clock: the model value changes at once, the shown value follows.
#include <gtest/gtest.h>

#include "platform/host/headless.h"

namespace {

// An empty controller subclass, used only as the root of the window.
class Root : public ui::ViewController {};

// Pixel (10, 30) lies inside the 50×50 white panel. Its red channel is checked against the shown
// value while alpha() gives the model value.
TEST(AnimationTest, AlphaModelChangesAtOnceAndTheShownValueFollowsTheClock) {
    host::Headless host({200, 120}, 1);
    auto controller = std::make_shared<Root>();
    host.setRootViewController(controller);
    auto panel = std::make_shared<ui::View>(gfx::Rect{0, 0, 50, 50});
    panel->setBackgroundColor(gfx::Color::white());
    controller->view()->addSubview(panel);
    host.runPending();
    bool finished = false;
    ui::View::animate(
        1.0, [&] { panel->setAlpha(0); }, [&](bool done) { finished = done; });
    EXPECT_EQ(panel->alpha(), 0) << "the model is the new value at once";
    // Once the model alpha is 0, hitTest no longer finds the panel, even while it is still drawn.
    EXPECT_EQ(panel->hitTest({10, 10}, nullptr), nullptr) << "and is no longer hit";
    EXPECT_EQ(host.snapshot().pixel(10, 30).r, 255) << "but is still shown";
    // Halfway through the second, red lies between 64 and 192. By 1.1 s it is 0 and the completion
    // has received true.
    host.advance(0.5);
    const int half = host.snapshot().pixel(10, 30).r;
    EXPECT_GT(half, 64);
    EXPECT_LT(half, 192);
    EXPECT_FALSE(finished);
    host.advance(0.6);
    EXPECT_EQ(host.snapshot().pixel(10, 30).r, 0);
    EXPECT_TRUE(finished);
}

TEST(AnimationTest, FramesMoveOverTheDurationAndANewAnimationTakesOver) {
    host::Headless host({200, 120}, 1);
    auto controller = std::make_shared<Root>();
    host.setRootViewController(controller);
    auto panel = std::make_shared<ui::View>(gfx::Rect{0, 0, 10, 10});
    controller->view()->addSubview(panel);
    // Starts as true, so the later check passes only if the completion is called with false.
    bool firstFinished = true;
    ui::View::animate(
        1.0,
        [&] {
            panel->setFrame({100, 0, 10, 10});
        },
        [&](bool done) { firstFinished = done; });
    // At 0.5 s the model frame is already at x=100, while the shown frame is near the halfway
    // value of 50.
    host.advance(0.5);
    EXPECT_EQ(panel->frame().x(), 100);
    EXPECT_NEAR(panel->presentationFrame().x(), 50, 1);
    // A second animation of the same frame takes over. The first one's completion gets false, and
    // after 2 s the shown x is 0.
    ui::View::animate(1.0, [&] { panel->setFrame({0, 0, 10, 10}); });
    host.advance(2);
    EXPECT_FALSE(firstFinished) << "taken over";
    EXPECT_EQ(panel->presentationFrame().x(), 0);
}

}  // namespace
