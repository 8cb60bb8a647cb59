/*
 * Pins the exact numbers of the pure layout and geometry functions behind the calibration screen.
 * calibrationLayout places each element for a view size and, optionally, the width the explanation
 * needs; captionOrigin places the caption; the patch functions split the adjust field and choose
 * its levels. levelAfterTap turns a tap into a new level, and storedLevel gives the level kept
 * when Next is pressed. None of them touches a view, so each test feeds plain values and compares
 * results, printing rectangles with the operator<< below on failure.
 */
#include "service/calibration/CalibrationLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace gfx {
// Shown when a rectangle differs.
std::ostream& operator<<(std::ostream& out, const Rect& r) {
    // Lets gtest print a differing gfx::Rect as (x, y, width, height) instead of its raw bytes.
    return out << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
}  // namespace gfx

namespace service {
namespace {

// 768 x 960 is the portrait view below the bars; each element is compared to the point, so any
// change to the layout's formulas shows here first.
TEST(CalibrationLayout, PortraitScreenLaysOutTheElementsToThePoint) {
    const CalibrationLayout l = calibrationLayout({0, 0, 768, 960});
    EXPECT_EQ(l.adjustField, (gfx::Rect{38, 191, 691, 230}));
    EXPECT_EQ(l.textInfo, (gfx::Rect{38, 134, 691, 57}));
    // The caption's font size depends only on the band's height, here 57 points.
    EXPECT_NEAR(captionFontSize(l.textInfo.height()), 19.855, 0.001);
    EXPECT_EQ(l.oneDownButton, (gfx::Rect{135, 473, 39, 39}));
    EXPECT_EQ(l.nextButton, (gfx::Rect{260, 473, 249, 39}));
    EXPECT_EQ(l.oneUpButton, (gfx::Rect{594, 473, 39, 39}));
    EXPECT_EQ(l.sliderX, 73);
    EXPECT_EQ(l.sliderY, 556);
    EXPECT_EQ(l.sliderWidth, 622);
    EXPECT_EQ(l.explanationPanel, (gfx::Rect{73, 618, 518, 120}));
}

TEST(CalibrationLayout, LandscapeScreenLaysOutTheElementsToThePoint) {
    // 1024 x 704 is the landscape view below the bars; beside the exact rectangles, the order of
    // the elements from top to bottom is checked.
    const CalibrationLayout l = calibrationLayout({0, 0, 1024, 704});
    EXPECT_EQ(l.adjustField, (gfx::Rect{195, 87, 634, 211}));
    EXPECT_EQ(l.sliderX, 227);
    EXPECT_EQ(l.sliderY, 422);
    EXPECT_EQ(l.sliderWidth, 570);
    EXPECT_EQ(l.oneUpButton, (gfx::Rect{701, 346, 39, 39}));
    // From top to bottom: caption band, field, buttons, slider, panel.
    EXPECT_EQ(l.textInfo.maxY(), l.adjustField.y());
    EXPECT_LT(l.adjustField.maxY(), l.oneUpButton.y());
    EXPECT_LT(l.oneUpButton.maxY(), l.sliderY);
    EXPECT_LT(l.sliderY, l.explanationPanel.y());
}

// Each row passes the width the panel's content needs as the second argument to calibrationLayout
// and gives the panel rectangle expected for that view.
TEST(CalibrationLayout, TheExplanationPanelWidensToWhatItsContentNeedsAndStaysInTheView) {
    struct Row {
        const char* name;
        gfx::Rect bounds;
        float needed;
        gfx::Rect panel;
    };
    const Row rows[] = {
        // Three quarters of the square is room enough: the panel keeps that width.
        {"tablet landscape", {0, 0, 1024, 704}, 475, {227, 479, 475, 120}},
        {"tablet portrait", {0, 0, 768, 960}, 475, {73, 618, 518, 120}},
        // A short window: the panel keeps its left edge under the slider's and grows right.
        {"short window", {0, 0, 768, 496}, 475, {183, 337, 475, 120}},
        // Where growing right would leave the view, it moves left as far as it must, but
        // never past the view's left edge, where its picture and text begin.
        {"narrow view", {0, 0, 500, 300}, 475, {25, 204, 475, 120}},
        {"narrower than the panel", {0, 0, 300, 496}, 475, {0, 302, 475, 120}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(calibrationLayout(row.bounds, row.needed).explanationPanel, row.panel);
    }
}

TEST(CalibrationLayout, CaptionIsCentredInItsBandWithItsBaselineAtThreeQuarters) {
    const gfx::Rect band{38, 134, 691, 57};
    struct {
        float advance;
        float x;
    } rows[] = {{0, 383.5f}, {100, 333.5f}, {691, 38}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.advance);
        const CaptionOrigin o = captionOrigin(band, row.advance);
        EXPECT_FLOAT_EQ(o.x, row.x);
        EXPECT_FLOAT_EQ(o.x + row.advance / 2, band.midX());
        // 134 + 0.75 × 57 = 176.75, independent of the text's width.
        EXPECT_FLOAT_EQ(o.baseline, 134 + 0.75f * 57);
    }
}

TEST(AdjustFieldGeometry, ThirdsOverlapByUpToOnePointAndHoldTheirSquares) {
    const gfx::Rect field{0, 0, 691, 230};
    // Each third is 231 points square and starts at 0, 230 and 460, so neighbours share the
    // columns at 230 and 460 and the last third ends at 691, the field's width.
    const gfx::Rect thirds[] = {{0, 0, 231, 231}, {230, 0, 231, 231}, {460, 0, 231, 231}};
    for (int i = 0; i < kPatchCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(patchRect(field, i), thirds[i]);
    }
    // The side patch's fill is inset 23 points on every side of its 231-point third, leaving 185;
    // the reference square's side of 77 is a third of 231.
    EXPECT_EQ(sidePatchInnerRect(thirds[0]), (gfx::Rect{23, 23, 185, 185}));
    EXPECT_EQ(referenceSquareRect(thirds[1]), (gfx::Rect{306, 76, 77, 77}));
}

// Step 0 skips patch 0, step 1 skips patch 2, and every other step checked, up to the last step 7,
// draws all three.
TEST(AdjustFieldGeometry, BlackStepSkipsTheDarkerPatchAndWhiteStepTheBrighter) {
    struct {
        int32_t step;
        bool left, middle, right;
    } rows[] = {{0, false, true, true},
                {1, true, true, false},
                {2, true, true, true},
                {7, true, true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.step);
        EXPECT_EQ(patchDrawn(0, row.step), row.left);
        EXPECT_EQ(patchDrawn(1, row.step), row.middle);
        EXPECT_EQ(patchDrawn(2, row.step), row.right);
    }
}

TEST(AdjustFieldGeometry, PatchLevelsAreTheWholeLevelsStoredOneApartWithinTheGreyScale) {
    struct {
        float level;
        float left, middle, right;
    } rows[] = {{130.4f, 129, 130, 131},  // the whole level "Next" stores
                {181.55f, 180, 181, 182}, {0, 0, 0, 1},    {-20, 0, 0, 0}, {255, 254, 255, 255},
                {382, 255, 255, 255},     {0.5f, 0, 0, 1}, {NAN, 0, 0, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.level);
        EXPECT_FLOAT_EQ(patchLevel(row.level, 0), row.left);
        EXPECT_FLOAT_EQ(patchLevel(row.level, 1), row.middle);
        EXPECT_FLOAT_EQ(patchLevel(row.level, 2), row.right);
        // The middle patch shows exactly the level "Next" keeps for the slider's value.
        if (!std::isnan(row.level)) {
            EXPECT_EQ(patchLevel(row.level, 1), std::trunc(storedLevel(row.level, -1)));
        }
    }
}

TEST(AdjustFieldGeometry, RedFrameIsDimOnADarkPatchAndFullOnABrightOne) {
    // Components are fractions of full red: 60 / 255 at black, 1 at white.
    EXPECT_FLOAT_EQ(redFrameComponent(0), 60.0f / 255);
    EXPECT_FLOAT_EQ(redFrameComponent(255), 1.0f);
    EXPECT_FLOAT_EQ(redFrameComponent(85), (65.0f + 60) / 255);
}

TEST(AdjustFieldGeometry, DitherTileCoversOnePhysicalPixelPerTilePixel) {
    // Scale 2 takes a tile of 1 and scales 1 and 3 a tile of 2.
    EXPECT_EQ(ditherTileSize(1), 2);
    EXPECT_EQ(ditherTileSize(2), 1);
    EXPECT_EQ(ditherTileSize(3), 2);
}

TEST(CalibrationTaps, EachZoneContainingTheTapAppliesItsOffsetInTurn) {
    const gfx::Rect field{38, 191, 691, 230};  // the portrait screen's field
    // Zones: [38, 269), [268, 499), [498, 729) across, [191, 422) down.
    struct {
        const char* name;
        float x, y, level, minimum, maximum;
        std::optional<float> result;
    } rows[] = {
        {"left third lowers", 100, 300, 130.4f, 0, 255, 129.4f},
        {"middle third keeps", 380, 300, 130.4f, 0, 255, 130.4f},
        {"right third raises", 700, 300, 130.4f, 0, 255, 131.4f},
        {"edge of left and middle applies -1 then 0", 268, 300, 100, 0, 255, 99},
        {"edge of middle and right applies 0 then +1", 498.5f, 300, 100, 0, 255, 101},
        {"first point of the field", 38, 191, 100, 0, 255, 99},
        {"outside to the left", 37.9f, 300, 100, 0, 255, std::nullopt},
        {"below the field", 300, 422, 100, 0, 255, std::nullopt},
        {"last row of the field", 300, 421.9f, 100, 0, 255, 100},
        {"lowering stops at the minimum", 100, 300, -127, -127, 128, -127},
        {"raising stops at the maximum", 700, 300, 382, 127, 382, 382},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The zones are derived from the field passed in, so the same rule holds in view
        // coordinates at any field position.
        EXPECT_EQ(levelAfterTap(field, {row.x, row.y}, row.level, row.minimum, row.maximum),
                  row.result);
    }
}

TEST(CalibrationNext, StoredLevelIsClampedKeptFractionalAndNeverANonNumber) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct {
        const char* name;
        float slider;
        double previous;
        double stored;
    } rows[] = {
        {"below black stores 0", -20, 0, 0},
        {"above white stores 255", 300, 255, 255},
        {"exactly 255", 255, 1, 255},
        {"fraction kept, widened not rounded", 97.6f, 98, static_cast<double>(97.6f)},
        {"just under 255", 254.9f, 1, static_cast<double>(254.9f)},
        {"not a number keeps the level before", nan, 182, 182},
        {"minus infinity", -std::numeric_limits<float>::infinity(), 5, 0},
        {"plus infinity", std::numeric_limits<float>::infinity(), 5, 255},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(storedLevel(row.slider, row.previous), row.stored);
    }
}

}  // namespace
}  // namespace service
