// What reaches the screen: layers drawn on the next frame only and kept, backgrounds, alpha
// over subtrees, clipping, and one drawn pixel per physical pixel.
#include <gtest/gtest.h>

#include "platform/gfx/bitmap_context.h"
#include "platform/host/headless.h"
#include "platform/ui/compositor.h"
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

// Draws a black square at a place that moves 10 points right on every draw.
class MovingSquare : public ui::View {
  public:
    using View::View;
    int draws = 0;

  protected:
    void drawRect(const Rect&) override {
        ui::currentGraphicsContext()->setGrayFillColor(0, 1);
        ui::currentGraphicsContext()->fillRect({10.0f * static_cast<float>(draws++), 0, 5, 5});
    }
};

// A redraw at the same size draws into the same layer buffer: cleared first unless the view
// says otherwise; a new size brings a new, clear buffer.
TEST(CompositorTest, ARedrawReusesTheLayerAndStartsClearWhenAsked) {
    for (float scale : {1.0f, 2.0f}) {
        for (bool clears : {true, false}) {
            Fixture f(scale);
            f.root->setBackgroundColor(gfx::Color::white());
            auto view = std::make_shared<MovingSquare>(Rect{0, 0, 40, 10});
            view->setOpaque(false);
            view->setClearsContextBeforeDrawing(clears);
            f.root->addSubview(view);
            f.host.runPending();
            const std::uint8_t* buffer = view->layer().data();
            view->setNeedsDisplay();
            f.host.runPending();
            EXPECT_EQ(view->layer().data(), buffer) << "scale " << scale;
            const int s = static_cast<int>(scale);
            const Pixel first = f.at(2 * s, 22 * s), second = f.at(12 * s, 22 * s);
            EXPECT_EQ(second, (Pixel{0, 0, 0, 255}));
            const Pixel kept = clears ? Pixel{255, 255, 255, 255} : Pixel{0, 0, 0, 255};
            EXPECT_EQ(first, kept) << "clears " << clears << ", scale " << scale;

            view->setFrame({0, 0, 45, 10});  // a new size: nothing of the old layer is kept
            f.host.runPending();
            EXPECT_EQ(f.at(2 * s, 22 * s), (Pixel{255, 255, 255, 255})) << "scale " << scale;
            EXPECT_EQ(f.at(12 * s, 22 * s), (Pixel{255, 255, 255, 255})) << "scale " << scale;
            EXPECT_EQ(f.at(22 * s, 22 * s), (Pixel{0, 0, 0, 255})) << "scale " << scale;
        }
    }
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

// What was in the target before never shows: under a root view that does not cover it
// opaquely the target is black first; a root whose opaque background covers it is all there is.
TEST(CompositorTest, TheTargetStartsBlackUnlessTheRootCoversItOpaquely) {
    struct Case {
        const char* name;
        Rect frame;
        gfx::Color background;
        float alpha;
        Pixel inside, outside;  // at (5, 5) and (15, 15) points
    };
    const Case cases[] = {
        {"opaque and covering",
         {0, 0, 20, 20},
         gfx::Color::rgb(0, 0, 1),
         1,
         {0, 0, 255, 255},
         {0, 0, 255, 255}},
        {"translucent background",
         {0, 0, 20, 20},
         gfx::Color::rgb(0, 0, 1, 0.5f),
         1,
         {0, 0, 128, 255},
         {0, 0, 128, 255}},
        {"translucent view",
         {0, 0, 20, 20},
         gfx::Color::rgb(0, 0, 1),
         0.5f,
         {0, 0, 128, 255},
         {0, 0, 128, 255}},
        {"smaller than the target",
         {0, 0, 10, 10},
         gfx::Color::rgb(0, 0, 1),
         1,
         {0, 0, 255, 255},
         {0, 0, 0, 255}},
    };
    for (float scale : {1.0f, 2.0f}) {
        for (const Case& c : cases) {
            auto root = std::make_shared<ui::View>(c.frame);
            root->setBackgroundColor(c.background);
            root->setAlpha(c.alpha);
            gfx::Image target(static_cast<int>(20 * scale), static_cast<int>(20 * scale), scale);
            target.fill(gfx::Color::rgb(1, 0, 0));  // the last frame's pixels
            ui::Compositor::compose(*root, target);
            const int s = static_cast<int>(scale);
            EXPECT_EQ(target.pixel(5 * s, 5 * s), c.inside) << c.name << ", scale " << scale;
            EXPECT_EQ(target.pixel(15 * s, 15 * s), c.outside) << c.name << ", scale " << scale;
        }
    }
}

}  // namespace
