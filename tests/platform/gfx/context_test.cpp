// Painter tests: draw into a small offscreen image and assert individual pixels.
#include "platform/gfx/context.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace gfx {
namespace {

Pixel grey(std::uint8_t v) {
    return {v, v, v, 255};
}

// An opaque image of the given colour.
Image filled(int w, int h, Color c, float scale = 1) {
    Image image(w, h, scale);
    image.fill(c);
    return image;
}

// An opaque image with horizontal and vertical stripes of several colours, so that a
// difference in how a colour is laid over the pixels shows somewhere.
Image striped(int w, int h, float scale) {
    Image image(w, h, scale);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.setPixel(x, y,
                           {static_cast<std::uint8_t>(255 - (x * 7) % 90),
                            static_cast<std::uint8_t>(200 + (y * 3) % 56),
                            static_cast<std::uint8_t>(120 + ((x / 5 + y / 3) % 2) * 135), 255});
        }
    }
    return image;
}

// The number of pixels where two images of one size differ.
int differingPixels(const Image& a, const Image& b) {
    int n = 0;
    for (int y = 0; y < a.pixelHeight(); ++y) {
        for (int x = 0; x < a.pixelWidth(); ++x)
            n += a.argb(x, y) != b.argb(x, y);
    }
    return n;
}

TEST(ContextColour, FractionsBecomeTheNearestByte) {
    struct Case {
        double level;  // on the 0..255 scale
        std::uint8_t expected;
    } cases[] = {
        {0, 0},       {0.49, 0},    {0.5, 1},   {100.4, 100}, {100.6, 101},
        {127.5, 128}, {254.5, 255}, {255, 255}, {300, 255},   {-3, 0},
    };
    for (const Case& c : cases) {
        Image image(2, 2);
        Context context(image);
        context.setGrayFillColor(static_cast<float>(c.level / 255.0), 1);
        context.fillRect({0, 0, 2, 2});
        EXPECT_EQ(image.pixel(1, 1), grey(c.expected)) << "level " << c.level;
        EXPECT_EQ(toByte(c.level / 255.0), c.expected) << "level " << c.level;
    }
}

TEST(ContextColour, RgbAndAlphaBlendOverWhatIsThere) {
    Image image = filled(4, 1, Color::black());
    Context context(image);
    context.setRGBFillColor(1, 0.5f, 0.2f, 1);
    context.fillRect({0, 0, 1, 1});
    context.setGrayFillColor(1, 0.5f);
    context.fillRect({1, 0, 1, 1});
    context.setAlpha(0.5f);
    context.setGrayFillColor(1, 1);
    context.fillRect({2, 0, 1, 1});
    EXPECT_EQ(image.pixel(0, 0), (Pixel{255, 128, 51, 255}));
    EXPECT_EQ(image.pixel(1, 0), grey(128));
    EXPECT_EQ(image.pixel(2, 0), grey(128));
    EXPECT_EQ(image.pixel(3, 0), grey(0));
}

TEST(ContextState, ClipAndRestoreBringBackTheEarlierState) {
    Image image = filled(10, 10, Color::white());
    Context context(image);
    context.setGrayFillColor(0, 1);
    context.save();
    context.clipToRect({2, 2, 3, 3});
    context.setGrayFillColor(0.5f, 1);
    context.fillRect({0, 0, 10, 10});
    context.restore();
    context.fillRect({8, 8, 2, 2});  // black again, and unclipped
    EXPECT_EQ(image.pixel(2, 2), grey(128));
    EXPECT_EQ(image.pixel(4, 4), grey(128));
    EXPECT_EQ(image.pixel(5, 5), grey(255));
    EXPECT_EQ(image.pixel(1, 1), grey(255));
    EXPECT_EQ(image.pixel(9, 9), grey(0));
    EXPECT_EQ(context.fillColor(), Color::grey(0, 1));
}

TEST(ContextState, UserSpaceIsPointsOfTheImageScale) {
    Image image = filled(8, 8, Color::white(), 2);  // 4 x 4 points
    Context context(image);
    EXPECT_EQ(image.size(), Size(4, 4));
    context.setGrayFillColor(0, 1);
    context.translate(1, 1);
    context.fillRect({0, 0, 1, 1});  // pixels (2..3, 2..3)
    context.scale(2, 2);
    context.fillRect({1, 0, 0.5f, 0.5f});  // points (3, 1) to (4, 2) = pixels (6..7, 2..3)
    EXPECT_EQ(image.pixel(1, 1), grey(255));
    EXPECT_EQ(image.pixel(2, 2), grey(0));
    EXPECT_EQ(image.pixel(3, 3), grey(0));
    EXPECT_EQ(image.pixel(4, 2), grey(255));
    EXPECT_EQ(image.pixel(6, 2), grey(0));
    EXPECT_EQ(image.pixel(7, 3), grey(0));
}

TEST(ContextShapes, EllipsesStrokesAndPaths) {
    Image image = filled(20, 20, Color::white());
    Context context(image);
    context.setGrayFillColor(0, 1);
    context.fillEllipseInRect({0, 0, 10, 10});
    EXPECT_EQ(image.pixel(5, 5), grey(0));
    EXPECT_EQ(image.pixel(0, 0), grey(255));  // the corner lies outside the ellipse
    EXPECT_EQ(image.pixel(9, 0), grey(255));

    context.setLineWidth(2);
    context.setGrayStrokeColor(0.5f, 1);
    context.strokeRect({12, 12, 6, 6});  // a 2-wide frame centred on the edges: 11..13, 17..19
    EXPECT_EQ(image.pixel(11, 15), grey(128));
    EXPECT_EQ(image.pixel(12, 15), grey(128));
    EXPECT_EQ(image.pixel(13, 15), grey(255));
    EXPECT_EQ(image.pixel(15, 18), grey(128));

    // A path keeps its points across a fillRect, and a fill uses it up.
    context.beginPath();
    context.moveTo(0, 12);
    context.addLineTo(8, 12);
    context.addLineTo(8, 20);
    context.addLineTo(0, 20);
    context.closePath();
    context.setGrayFillColor(1, 1);
    context.fillRect({19, 0, 1, 1});
    EXPECT_FALSE(context.isPathEmpty());
    context.setGrayFillColor(0, 1);
    context.fillPath();
    EXPECT_TRUE(context.isPathEmpty());
    EXPECT_EQ(image.pixel(4, 16), grey(0));
    EXPECT_EQ(image.pixel(9, 16), grey(255));
}

TEST(ContextShapes, ArcDirectionFollowsThePlatformsFlag) {
    // From angle 0 (right of the centre) to pi/2 (below it): growing angle is the short way
    // round through the lower right; the flag set takes the long way round.
    struct Case {
        bool clockwise;
        bool lowerRightFilled, upperLeftFilled;
    } cases[] = {{false, true, false}, {true, false, true}};
    for (const Case& c : cases) {
        Image image = filled(20, 20, Color::white());
        Context context(image);
        context.setGrayFillColor(0, 1);
        context.beginPath();
        context.moveTo(10, 10);
        context.addArc(10, 10, 9, 0, 1.5707964f, c.clockwise);
        context.closePath();
        context.fillPath();
        EXPECT_EQ(image.pixel(14, 14) == grey(0), c.lowerRightFilled) << c.clockwise;
        EXPECT_EQ(image.pixel(5, 5) == grey(0), c.upperLeftFilled) << c.clockwise;
    }
}

TEST(ContextShapes, ClearRectMakesPixelsTransparent) {
    Image image = filled(4, 4, Color::white());
    Context context(image);
    context.setShadow({1, 1}, 0);
    context.clearRect({1, 1, 2, 2});
    EXPECT_EQ(image.pixel(1, 1), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(image.pixel(3, 3), grey(255));
}

// A 2 x 2 dither: (0,0) and (1,1) dark, (0,1) and (1,0) light.
Image ditherTile() {
    Image tile(2, 2);
    tile.setPixel(0, 0, grey(10));
    tile.setPixel(1, 1, grey(10));
    tile.setPixel(1, 0, grey(200));
    tile.setPixel(0, 1, grey(200));
    return tile;
}

TEST(ContextImages, TilingKeepsTheDitherGrainAtBothScales) {
    // One tile pixel covers one physical pixel: 2-point tiles at scale 1, 1-point tiles at 2.
    struct Case {
        float scale;
        float tilePoints;
    } cases[] = {{1, 2}, {2, 1}};
    for (const Case& c : cases) {
        Image image = filled(12, 12, Color::white(), c.scale);
        Context context(image);
        context.save();
        // An odd clip origin proves the pattern is anchored at the view's origin, not the clip's.
        context.clipToRect({3 / c.scale, 3 / c.scale, 7 / c.scale, 5 / c.scale});
        context.drawTiledImage({0, 0, c.tilePoints, c.tilePoints}, ditherTile());
        context.restore();
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 12; ++x) {
                bool inside = x >= 3 && x < 10 && y >= 3 && y < 8;
                std::uint8_t expected = !inside ? 255 : ((x + y) % 2 == 0 ? 10 : 200);
                ASSERT_EQ(image.pixel(x, y), grey(expected))
                    << "scale " << c.scale << " at " << x << "," << y;
            }
        }
    }
}

TEST(ContextImages, StretchingUsesTheNearestPixel) {
    Image image = filled(10, 10, Color::white());
    Context context(image);
    context.drawImage(Rect{1, 1, 8, 8}, ditherTile());
    for (int y = 1; y < 9; ++y) {
        for (int x = 1; x < 9; ++x) {
            int tx = (x - 1) / 4, ty = (y - 1) / 4;
            ASSERT_EQ(image.pixel(x, y), grey((tx + ty) % 2 == 0 ? 10 : 200)) << x << "," << y;
        }
    }
    EXPECT_EQ(image.pixel(0, 0), grey(255));
    EXPECT_EQ(image.pixel(9, 9), grey(255));
}

TEST(ContextImages, ImageAlphaAndGlobalAlpha) {
    Image image = filled(3, 1, Color::black());
    Image half(1, 1);
    half.setPixel(0, 0, {255, 255, 255, 128});
    Context context(image);
    context.drawImage(Point{0, 0}, half);
    context.setAlpha(0.5f);
    context.drawImage(Rect{1, 0, 1, 1}, filled(1, 1, Color::white()));
    EXPECT_EQ(image.pixel(0, 0), grey(128));
    EXPECT_EQ(image.pixel(1, 0), grey(128));
    EXPECT_EQ(image.pixel(2, 0), grey(0));
}

TEST(ContextImages, StretchableImageKeepsItsCaps) {
    // A 3 x 3 source: a dark border one pixel wide around a light middle.
    Image source(3, 3);
    source.fill(Color::grey(0.1f));
    source.setPixel(1, 1, grey(240));
    Image image = filled(10, 6, Color::white());
    Context context(image);
    context.drawImage(Rect{0, 0, 10, 6}, source, EdgeInsets{1, 1, 1, 1});
    EXPECT_EQ(image.pixel(0, 0), grey(26));
    EXPECT_EQ(image.pixel(9, 5), grey(26));
    EXPECT_EQ(image.pixel(5, 0), grey(26));
    EXPECT_EQ(image.pixel(0, 3), grey(26));
    EXPECT_EQ(image.pixel(1, 1), grey(240));
    EXPECT_EQ(image.pixel(8, 4), grey(240));
}

TEST(ContextShadow, DefaultShadowIsBlackAtOneThirdAlpha) {
    Image image = filled(20, 10, Color::white());
    Context context(image);
    context.setShadow({5, 0}, 0);
    context.setGrayFillColor(1, 1);
    context.fillRect({0, 0, 10, 10});  // white on white: only the shadow shows
    EXPECT_EQ(image.pixel(9, 5), grey(255));
    EXPECT_EQ(image.pixel(10, 5), grey(170));  // 255 x 2/3
    EXPECT_EQ(image.pixel(14, 5), grey(170));
    EXPECT_EQ(image.pixel(15, 5), grey(255));
}

TEST(ContextShadow, OffsetIsInViewCoordinatesAndFallsInsideAClip) {
    // At scale 2 and under a translation, an offset of (0, 3) points moves the shadow 6 pixels
    // down. The shape itself lies outside the clip: only its shadow reaches the clipped area.
    Image image = filled(20, 20, Color::white(), 2);
    Context context(image);
    context.translate(1, 0);
    context.clipToRect({-1, 2, 10, 8});
    context.setShadow({0, 3}, 0, Color::rgb(0, 0, 1, 1));
    context.setGrayFillColor(0, 1);
    context.fillRect({0, 0, 4, 2});  // pixels x 2..9, y 0..3: above the clip
    EXPECT_EQ(image.pixel(4, 3), grey(255));
    EXPECT_EQ(image.pixel(4, 6), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(image.pixel(9, 9), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(image.pixel(4, 10), grey(255));
    EXPECT_EQ(image.pixel(10, 6), grey(255));
}

TEST(ContextShadow, BlurSpreadsSymmetricallyAndClearShadowStopsIt) {
    Image image = filled(60, 30, Color::white());
    Context context(image);
    context.setShadow({0, 0}, 5);
    context.setGrayFillColor(1, 1);
    context.fillRect({20, 10, 10, 10});
    // Inside the shape the fill covers the shadow; just outside, the shadow fades away.
    EXPECT_EQ(image.pixel(25, 15), grey(255));
    std::uint8_t left = image.pixel(19, 15).r;
    std::uint8_t right = image.pixel(30, 15).r;
    EXPECT_LT(left, 255);
    EXPECT_GT(left, 170);
    EXPECT_NEAR(left, right, 1);
    EXPECT_LT(image.pixel(19, 15).r, image.pixel(16, 15).r);
    EXPECT_EQ(image.pixel(5, 15), grey(255));
    context.clearShadow();
    context.fillRect({45, 10, 10, 10});
    EXPECT_EQ(image.pixel(44, 15), grey(255));
}

TEST(ContextShadow, StrokesCastShadowsToo) {
    Image image = filled(20, 20, Color::white());
    Context context(image);
    context.setShadow({0, 4}, 0);
    context.setStrokeColor(Color::white());
    context.setLineWidth(2);
    context.strokeLine({2, 5}, {18, 5});  // y 4..5
    EXPECT_EQ(image.pixel(10, 5), grey(255));
    EXPECT_EQ(image.pixel(10, 8), grey(170));
    EXPECT_EQ(image.pixel(10, 9), grey(170));
    EXPECT_EQ(image.pixel(10, 10), grey(255));
}

// Shadows with a blur are kept from draw to draw on one thread. Each case drawn after all
// the others (so that a mask made for another case, were it taken, would show) gives the
// same pixels as the case drawn alone on a thread that has drawn nothing before.
TEST(ContextShadow, AKeptBlurIsTheOneTheDrawingWouldMakeAgain) {
    struct Case {
        const char* name;
        float scale;
        std::function<void(Context&)> draw;
    };
    auto rect = [](Rect r, Size offset, float blur, Color fill = Color::white()) {
        return [=](Context& c) {
            c.setShadow(offset, blur);
            c.setFillColor(fill);
            c.fillRect(r);
        };
    };
    const std::vector<Case> cases = {
        {"a rectangle", 1, rect({10, 10, 20, 30}, {5, 0}, 5)},
        {"moved by whole pixels", 1, rect({12, 14, 20, 30}, {5, 0}, 5)},
        {"moved by a fraction of a pixel", 1, rect({10.3f, 10, 20, 30}, {5, 0}, 5)},
        {"another offset", 1, rect({10, 10, 20, 30}, {0, -4}, 5)},
        {"another blur", 1, rect({10, 10, 20, 30}, {5, 0}, 2)},
        // The same reach and so the same scratch size, but blurred by one pixel more.
        {"a blur of 5.9", 1, rect({10, 10, 20, 30}, {5, 0}, 5.9f)},
        {"a blur of 5.94", 1, rect({10, 10, 20, 30}, {5, 0}, 5.94f)},
        {"a translucent shape", 1, rect({10, 10, 20, 30}, {5, 0}, 5, Color::grey(1, 0.4f))},
        {"another size", 1, rect({10, 10, 24, 30}, {5, 0}, 5)},
        {"at scale 2", 2, rect({10, 10, 20, 30}, {5, 0}, 5)},
        {"cut by a clip", 1,
         [](Context& c) {
             c.clipToRect({0, 0, 32, 60});
             c.setShadow({5, 0}, 5);
             c.fillRect({10, 10, 20, 30});
         }},
        {"a stroke", 1,
         [](Context& c) {
             c.setShadow({5, 0}, 5);
             c.setLineWidth(3);
             c.setStrokeColor(Color::white());
             c.strokeRect({10, 10, 20, 30});
         }},
        {"a thicker stroke", 1,
         [](Context& c) {
             c.setShadow({5, 0}, 5);
             c.setLineWidth(5);
             c.setStrokeColor(Color::white());
             c.strokeRect({10, 10, 20, 30});
         }},
        {"an ellipse", 1,
         [](Context& c) {
             c.setShadow({5, 0}, 5);
             c.setFillColor(Color::white());
             c.fillEllipseInRect({10, 10, 20, 30});
         }},
    };
    auto drawn = [](const Case& c) {
        Image image = filled(60, 60, Color::white(), c.scale);
        Context context(image);
        c.draw(context);
        return image;
    };
    std::vector<Image> alone;
    for (const Case& c : cases) {
        std::thread fresh([&] { alone.push_back(drawn(c)); });
        fresh.join();
    }
    for (const Case& c : cases)
        drawn(c);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(differingPixels(drawn(cases[i]), alone[i]), 0) << cases[i].name;
}

// A translucent fill is the same pixels whichever way the context composites it: compared
// with cairo's own fill of the same path, colour and clip, for tall shapes (the area under a
// steep line, slivers, curves, crossing edges), at both scales, under whole-pixel and
// fractional clips and with the context's alpha.
TEST(ContextShapes, TranslucentFillsAreCairosOwnFill) {
    struct Shape {
        const char* name;
        std::vector<Point> points;  // a closed polygon; empty: an ellipse in (30, 5, 9, 110)
        bool evenOdd = false;
    };
    const std::vector<Shape> shapes = {
        {"area under a steep segment",
         {{20.3f, 10.2f}, {21.9f, 95.7f}, {21.9f, 130}, {20.3f, 130}}},
        {"area under a falling segment", {{40.1f, 98}, {41.6f, 4.4f}, {41.6f, 130}, {40.1f, 130}}},
        {"sliver", {{5.5f, 2}, {6.25f, 118}, {5.75f, 118}}},
        {"crossing edges", {{50, 5}, {60, 110}, {60, 5}, {50, 110}}, true},
        {"ellipse", {}},
    };
    struct Clip {
        const char* name;
        Rect rect;  // empty: no clip
    };
    const Clip clips[] = {{"no clip", {}},
                          {"whole points", {4, 6, 56, 100}},
                          {"between pixels", {4.3f, 6.5f, 50.2f, 90.1f}}};
    struct Paint {
        Color colour;
        float alpha;
    };
    const Paint paints[] = {{Color::grey(0, 0.2f), 1},
                            {Color::rgb(0.2f, 0.4f, 0.9f, 0.5f), 1},
                            {Color::grey(0, 0.6f), 0.5f}};
    for (float scale : {1.0f, 2.0f}) {
        for (const Shape& shape : shapes) {
            for (const Clip& clip : clips) {
                for (const Paint& paint : paints) {
                    const int w = static_cast<int>(70 * scale), h = static_cast<int>(125 * scale);
                    Image ours = striped(w, h, scale);
                    {
                        Context c(ours);
                        if (!clip.rect.isEmpty())
                            c.clipToRect(clip.rect);
                        c.setAlpha(paint.alpha);
                        c.setFillColor(paint.colour);
                        c.beginPath();
                        if (shape.points.empty()) {
                            c.addEllipseInRect({30, 5, 9, 110});
                        } else {
                            c.moveTo(shape.points[0].x, shape.points[0].y);
                            for (std::size_t i = 1; i < shape.points.size(); ++i)
                                c.addLineTo(shape.points[i].x, shape.points[i].y);
                            c.closePath();
                        }
                        c.drawPath(shape.evenOdd ? PathDrawingMode::EvenOddFill
                                                 : PathDrawingMode::Fill);
                    }
                    Image cairos = striped(w, h, scale);
                    {
                        cairo_t* cr = cairo_create(cairos.cairoSurface());
                        cairo_scale(cr, scale, scale);
                        if (!clip.rect.isEmpty()) {
                            cairo_rectangle(cr, clip.rect.x(), clip.rect.y(), clip.rect.width(),
                                            clip.rect.height());
                            cairo_clip(cr);
                        }
                        const Color k = paint.colour;
                        cairo_set_source_rgba(cr, toByte(k.red) / 255.0, toByte(k.green) / 255.0,
                                              toByte(k.blue) / 255.0,
                                              toByte(k.alpha * paint.alpha) / 255.0);
                        if (shape.points.empty()) {
                            cairo_save(cr);
                            cairo_translate(cr, 34.5, 60);
                            cairo_scale(cr, 4.5, 55);
                            cairo_arc(cr, 0, 0, 1, 0, 2 * 3.14159265358979323846);
                            cairo_close_path(cr);
                            cairo_restore(cr);
                        } else {
                            cairo_move_to(cr, shape.points[0].x, shape.points[0].y);
                            for (std::size_t i = 1; i < shape.points.size(); ++i)
                                cairo_line_to(cr, shape.points[i].x, shape.points[i].y);
                            cairo_close_path(cr);
                        }
                        cairo_set_fill_rule(
                            cr, shape.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
                        cairo_fill(cr);
                        cairo_destroy(cr);
                        cairo_surface_mark_dirty(cairos.cairoSurface());
                    }
                    EXPECT_EQ(differingPixels(ours, cairos), 0)
                        << shape.name << ", " << clip.name << ", scale " << scale << ", alpha "
                        << paint.colour.alpha << " x " << paint.alpha;
                }
            }
        }
    }
}

TEST(ContextNull, NullTargetDrawsNothingAndDoesNotCrash) {
    Image none;
    Context context(none);
    context.fillRect({0, 0, 10, 10});
    context.drawImage(Rect{0, 0, 5, 5}, ditherTile());
    context.drawText("x", {0, 10});
    context.restore();  // unmatched
    EXPECT_TRUE(none.isNull());
}

}  // namespace
}  // namespace gfx
