/*
 * Checks the pixels that paintAdjustField draws into an offscreen image for a field 691 x 230
 * points, at scales 1 and 2. Each test builds a state, paints it with paint, and reads pixels back
 * at points multiplied by the scale. The state's four numbers are used as the pattern level, the
 * two dither levels and the step index. Reference squares are compared with a checkerboard of the
 * two dither levels, and side patches with the levels one below and one above the middle. Margins,
 * skipped patches and the red frame are compared with their fixed colours.
 */
#include "service/calibration/AdjustFieldPainting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "platform/gfx/image.h"
#include "service/calibration/CalibrationLayout.h"

namespace service {
namespace {

// The portrait screen's field, drawn at the origin of its own view.
constexpr float kFieldWidth = 691;
constexpr float kFieldHeight = 230;

// The image is sized in physical pixels (691 x 230 at scale 1, 1382 x 460 at scale 2) and the
// field is painted at its origin, so pixel (x, y) lies at point (x / scale, y / scale).
gfx::Image paint(const AdjustFieldState& state, float scale) {
    gfx::Image image(static_cast<int>(kFieldWidth * scale), static_cast<int>(kFieldHeight * scale),
                     scale);
    gfx::Context context(image);
    paintAdjustField(context, {0, 0, kFieldWidth, kFieldHeight}, state, scale);
    return image;
}

// Opaque grey with all three colour components at level; callers pass levels within 0..255.
gfx::Pixel grey(int level) {
    const auto v = static_cast<std::uint8_t>(level);
    return {v, v, v, 255};
}

// The physical pixels of a rectangle given in points.
struct PixelBox {
    // Whole physical pixels, so loops run from left to right - 1 and from top to bottom - 1.
    int left, top, right, bottom;  // right and bottom exclusive
};
// Left and top edges are rounded up and right and bottom edges down, so the box keeps only pixels
// wholly inside the rectangle; a square from 306 to 383 points at scale 2 gives pixels 612 to 765.
PixelBox pixels(const gfx::Rect& r, float scale) {
    return {static_cast<int>(std::ceil(r.minX() * scale)),
            static_cast<int>(std::ceil(r.minY() * scale)),
            static_cast<int>(std::floor(r.maxX() * scale)),
            static_cast<int>(std::floor(r.maxY() * scale))};
}

TEST(AdjustFieldPainting, ReferenceSquareIsACheckerboardOfTheTwoLevelsOnePixelPerTilePixel) {
    // Both scales are run because the dither tile must match physical pixels whatever the scale.
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        const gfx::Image image = paint({100, 90, 110, 2}, scale);
        for (int patch = 0; patch < kPatchCount; ++patch) {
            SCOPED_TRACE(patch);
            const gfx::Rect square =
                referenceSquareRect(patchRect({0, 0, kFieldWidth, kFieldHeight}, patch));
            const PixelBox box = pixels(square, scale);
            std::set<int> levels;
            for (int y = box.top; y < box.bottom; ++y) {
                for (int x = box.left; x < box.right; ++x) {
                    // Anchored at the view's origin: the first level on even diagonals.
                    const gfx::Pixel expected = (x + y) % 2 == 0 ? grey(90) : grey(110);
                    // ASSERT stops at the first wrong pixel, so one shifted pattern reports a
                    // single failure instead of thousands.
                    ASSERT_EQ(image.pixel(x, y), expected) << x << "," << y;
                    levels.insert(image.pixel(x, y).r);
                }
            }
            // Requiring both levels also fails a square painted in one level alone, and it fails
            // an empty box, which the parity loop would let pass.
            EXPECT_EQ(levels, (std::set<int>{90, 110}));
        }
    }
}

// Each row gives a state and the grey expected in the left, middle and right patch: the middle
// shows the level truncated, the sides one level either side, and levels beyond black or white
// clamp all three.
TEST(AdjustFieldPainting, SidePatchesAreOneLevelBelowAndAboveTheMiddle) {
    struct {
        const char* name;
        AdjustFieldState state;
        int left, middle, right;
    } rows[] = {
        {"mid grey", {128, 0, 255, 2}, 127, 128, 129},
        {"a fraction shows the level it is stored as", {97.6f, 0, 134, 5}, 96, 97, 98},
        {"just below a whole level", {181.55f, 0, 255, 2}, 180, 181, 182},
        {"below black is drawn black", {-20, 0, 0, 3}, 0, 0, 0},
        {"above white is drawn white", {300, 0, 0, 3}, 255, 255, 255},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (float scale : {1.0f, 2.0f}) {
            const gfx::Image image = paint(row.state, scale);
            // Points in each patch, away from its square, its frame and its margin.
            const int y = static_cast<int>(40 * scale);
            // x of 40, 270 and 500 points falls in the thirds that start at 0, 230 and 460; y and
            // x are scaled with the image.
            EXPECT_EQ(image.pixel(static_cast<int>(40 * scale), y), grey(row.left));
            EXPECT_EQ(image.pixel(static_cast<int>(270 * scale), y), grey(row.middle));
            EXPECT_EQ(image.pixel(static_cast<int>(500 * scale), y), grey(row.right));
        }
    }
}

// The reference square shows earlier matches as they are stored: whole levels, truncated.
TEST(AdjustFieldPainting, FractionalDitherLevelsAreShownAsStored) {
    // Dither levels 89.7 and 110.5 must appear as 89 and 110, not rounded up to 90 or 111.
    const gfx::Image image = paint({100, 89.7f, 110.5f, 2}, 1);
    const PixelBox box =
        pixels(referenceSquareRect(patchRect({0, 0, kFieldWidth, kFieldHeight}, 1)), 1);
    std::set<int> levels;
    for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left; x < box.right; ++x)
            levels.insert(image.pixel(x, y).r);
    }
    EXPECT_EQ(levels, (std::set<int>{89, 110}));
}

// Step 0 leaves the left patch transparent, step 1 the right; the other side patch still shows the
// level one step away, and the middle square shows the dither levels, here both 0 or both 255.
TEST(AdjustFieldPainting, BlackAndWhiteStepsLeaveTheirSkippedPatchUnpainted) {
    const gfx::Pixel clear{0, 0, 0, 0};
    const gfx::Image black = paint({10, 0, 0, 0}, 1);
    EXPECT_EQ(black.pixel(40, 40), clear);
    EXPECT_EQ(black.pixel(115, 115), clear);  // where the left square would be
    EXPECT_EQ(black.pixel(500, 40), grey(11));
    EXPECT_EQ(black.pixel(576, 115), grey(0));  // the right patch's square: pure black

    const gfx::Image white = paint({250, 255, 255, 1}, 1);
    EXPECT_EQ(white.pixel(500, 40), clear);
    EXPECT_EQ(white.pixel(576, 115), clear);
    // 249 is the level 250 less one, in the left patch that the white step keeps.
    EXPECT_EQ(white.pixel(40, 40), grey(249));
    EXPECT_EQ(white.pixel(115, 115), grey(255));
}

TEST(AdjustFieldPainting, SidePatchMarginIsLeftForTheBackgroundToShow) {
    const gfx::Image image = paint({128, 0, 255, 2}, 1);
    const gfx::Pixel clear{0, 0, 0, 0};
    // Left third (0, 0, 231, 231): filled from (23, 23) to (208, 208).
    EXPECT_EQ(image.pixel(22, 100), clear);
    EXPECT_EQ(image.pixel(23, 100), grey(127));
    EXPECT_EQ(image.pixel(207, 100), grey(127));
    EXPECT_EQ(image.pixel(208, 100), clear);
}

// Red rises from 60 at black to 255 at white; a level below 0 gets the black value, and 85 gives
// 125, a third of the way from 60 to 255.
TEST(AdjustFieldPainting, RedFrameIsDimOnADarkPatchAndFullOnABrightOne) {
    struct {
        float level;
        int red;
    } rows[] = {{0, 60}, {-5, 60}, {255, 255}, {85, 125}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.level);
        for (float scale : {1.0f, 2.0f}) {
            const gfx::Image image = paint({row.level, 0, 0, 3}, scale);
            // The middle third starts at x = 230; its frame is 3 points wide around x = 230.
            const gfx::Pixel frame =
                image.pixel(static_cast<int>(230 * scale), static_cast<int>(100 * scale));
            EXPECT_EQ(frame, (gfx::Pixel{static_cast<std::uint8_t>(row.red), 0, 0, 255}));
        }
    }
}

}  // namespace
}  // namespace service
