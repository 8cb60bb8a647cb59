// What reaches the screen: layers drawn on the next frame only and kept, backgrounds, alpha
// over subtrees, clipping, and one drawn pixel per physical pixel.
#include <gtest/gtest.h>

#include "platform/gfx/bitmap_context.h"
#include "platform/host/headless.h"
#include "platform/ui/image_view.h"
#include "platform/ui/view.h"

namespace {

using gfx::Pixel;
using gfx::Rect;

// Fills its bounds with a grey that changes on every draw and counts the draws.
class CountingView : public ui::View {
  public:
    using View::View;
    int draws = 0;

  protected:
    void drawRect(const Rect& rect) override {
        ++draws;
        ui::currentGraphicsContext()->setGrayFillColor(draws * 10 / 255.0f, 1);
        ui::currentGraphicsContext()->fillRect(rect);
    }
};

class Root : public ui::ViewController {};

struct Fixture {
    explicit Fixture(float scale = 1) : host({200, 120}, scale) {
        controller = std::make_shared<Root>();
        host.setRootViewController(controller);
        root = controller->view();  // (0, 20) to (200, 120) in the window
    }
    Pixel at(int x, int y) { return host.snapshot().pixel(x, y); }
    host::Headless host;
    std::shared_ptr<Root> controller;
    std::shared_ptr<ui::View> root;
};

TEST(CompositorTest, DrawRectRunsOnTheNextFrameOnlyAndItsResultIsKept) {
    Fixture f;
    auto view = std::make_shared<CountingView>(Rect{0, 0, 50, 50});
    f.root->addSubview(view);
    EXPECT_EQ(view->draws, 0) << "nothing draws outside a frame";
    f.host.runPending();
    EXPECT_EQ(view->draws, 1);
    EXPECT_EQ(f.at(10, 30), (Pixel{10, 10, 10, 255}));
    f.host.advance(1);
    view->setFrame({5, 0, 50, 50});  // moving does not redraw
    f.host.runPending();
    EXPECT_EQ(view->draws, 1);
    EXPECT_EQ(f.at(54, 30), (Pixel{10, 10, 10, 255}));
    view->setNeedsDisplay();
    view->setNeedsDisplay();
    EXPECT_EQ(view->draws, 1);
    f.host.runPending();
    EXPECT_EQ(view->draws, 2) << "two marks, one draw";
    view->setFrame({5, 0, 60, 50});  // a new size redraws
    f.host.runPending();
    EXPECT_EQ(view->draws, 3);
    EXPECT_EQ(f.at(64, 30), (Pixel{30, 30, 30, 255}));
}

TEST(CompositorTest, BackgroundsAlphaOverSubtreesAndClipping) {
    Fixture f;
    f.root->setBackgroundColor(gfx::Color::white());
    auto parent = std::make_shared<ui::View>(Rect{10, 10, 40, 40});
    parent->setBackgroundColor(gfx::Color::black());
    auto child = std::make_shared<ui::View>(Rect{20, 20, 40, 40});  // sticks out
    child->setBackgroundColor(gfx::Color::black());
    parent->addSubview(child);
    f.root->addSubview(parent);
    auto clear = std::make_shared<ui::View>(Rect{100, 10, 20, 20});  // clear background
    f.root->addSubview(clear);

    EXPECT_EQ(f.at(15, 35), (Pixel{0, 0, 0, 255})) << "parent";
    EXPECT_EQ(f.at(65, 75), (Pixel{0, 0, 0, 255})) << "child outside its parent shows";
    EXPECT_EQ(f.at(105, 35), (Pixel{255, 255, 255, 255})) << "a clear view shows what is under";

    parent->setAlpha(0.25f);
    // A quarter black over white (255 x 0.75 = 191.25), child and parent together: not
    // darker where they overlap.
    EXPECT_EQ(f.at(15, 35), (Pixel{191, 191, 191, 255}));
    EXPECT_EQ(f.at(35, 55), (Pixel{191, 191, 191, 255})) << "overlap: alpha applies to the group";
    EXPECT_EQ(f.at(65, 75), (Pixel{191, 191, 191, 255})) << "the child fades with its parent";

    parent->setClipsToBounds(true);
    EXPECT_EQ(f.at(65, 75), (Pixel{255, 255, 255, 255})) << "clipped away";

    parent->setHidden(true);
    EXPECT_EQ(f.at(15, 35), (Pixel{255, 255, 255, 255}));
}

// A 2 x 2 checkerboard picture stretched into a 2 x 2 point view keeps its grain: at scale 1
// each picture pixel is one screen pixel; at scale 2 each point is two by two pixels, and a
// view drawing a one-pixel line at scale 2 lights exactly one row of pixels.
TEST(CompositorTest, OneDrawnPixelIsOnePhysicalPixel) {
    for (float scale : {1.0f, 2.0f}) {
        Fixture f(scale);
        gfx::BitmapContext bitmap(2, 2, gfx::ByteOrder::XRGB);
        bitmap.context()->setGrayFillColor(1, 1);
        bitmap.context()->fillRect({0, 0, 1, 1});
        bitmap.context()->fillRect({1, 1, 1, 1});
        auto image = std::make_shared<ui::Image>(bitmap.makeImage());
        auto view = std::make_shared<ui::ImageView>(image);
        view->setFrame({3, 3, 2, 2});
        f.root->addSubview(view);
        const int s = static_cast<int>(scale);
        const int x0 = 3 * s, y0 = (20 + 3) * s;
        for (int y = 0; y < 2 * s; ++y) {
            for (int x = 0; x < 2 * s; ++x) {
                const bool white = ((x / s) + (y / s)) % 2 == 0;
                const uint8_t v = white ? 255 : 0;
                EXPECT_EQ(f.at(x0 + x, y0 + y), (Pixel{v, v, v, 255}))
                    << "scale " << scale << " at " << x << "," << y;
            }
        }
    }
    {
        class Line : public ui::View {
          public:
            using View::View;

          protected:
            void drawRect(const Rect&) override {
                auto* c = ui::currentGraphicsContext();
                c->setGrayFillColor(1, 1);
                c->fillRect({0, 1, 10, 0.5f});  // half a point: one pixel at scale 2
            }
        };
        Fixture f(2);
        f.root->addSubview(std::make_shared<Line>(Rect{0, 0, 10, 4}));
        EXPECT_EQ(f.at(4, 41), (Pixel{0, 0, 0, 255}));
        EXPECT_EQ(f.at(4, 42), (Pixel{255, 255, 255, 255}));
        EXPECT_EQ(f.at(4, 43), (Pixel{0, 0, 0, 255}));
    }
}

TEST(CompositorTest, TheStatusBarIsBlackAndTheFrameHasTheWindowsPixelSize) {
    Fixture f(2);
    f.root->setBackgroundColor(gfx::Color::white());
    const gfx::Image& frame = f.host.snapshot();
    EXPECT_EQ(frame.pixelWidth(), 400);
    EXPECT_EQ(frame.pixelHeight(), 240);
    EXPECT_EQ(f.at(10, 39), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(f.at(10, 40), (Pixel{255, 255, 255, 255}));
}

}  // namespace
