/*
 * Checks FineTuneDrag, a slider drag whose range narrows as the finger moves below the slider.
 * touchDown resets the range to minimum..maximum and sets the last value; each drag maps x across
 * the width onto the current range, clamped at both ends. Past twice the slider's height the range
 * shrinks, to a tenth at 100 points further down. The level under the finger stays put and the
 * range stays inside minimum..maximum. Unusable input returns nothing and changes no state.
 */
#include "service/calibration/FineTuneDrag.h"

#include <gtest/gtest.h>

#include <limits>

namespace service {
namespace {

constexpr double kWidth = 622;  // the portrait screen's slider
constexpr double kHeight = 23;

TEST(FineTuneDrag, NearTheSliderItIsAnOrdinarySlider) {
    struct {
        double minimum, maximum, x, y, value;
    } rows[] = {
        {0, 255, 0, 10, 0},
        {0, 255, kWidth, 10, 255},
        {0, 255, 311, 46, 127.5},
        {-127, 128, 0, -30, -127},
        {127, 382, 155.5, 0, 190.75},
        {0, 255, -50, 10, 0},
        {0, 255, kWidth + 80, 10, 255},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << "," << row.y);
        FineTuneDrag drag;
        // The touch-down value is replaced by the first drag: the first row expects 0, not 100.
        drag.touchDown(row.minimum, row.maximum, 100);
        const std::optional<double> v =
            drag.drag(row.x, row.y, kWidth, kHeight, row.minimum, row.maximum);
        ASSERT_TRUE(v.has_value());
        EXPECT_DOUBLE_EQ(*v, row.value);
        EXPECT_DOUBLE_EQ(drag.lastValue(), row.value);
    }
}

TEST(FineTuneDrag, HundredPointsBelowTheFullWidthCoversATenthOfTheRange) {
    FineTuneDrag drag;
    drag.touchDown(0, 255, 102);
    const double below = 2 * kHeight + 100;
    // The range shrinks around the level under the finger, which stays put.
    EXPECT_DOUBLE_EQ(*drag.drag(0.4 * kWidth, below, kWidth, kHeight, 0, 255), 102);
    EXPECT_DOUBLE_EQ(drag.rangeEnd() - drag.rangeStart(), 25.5);
    // 102 minus 0.4 of the 25.5-wide range gives 102 - 10.2 = 91.8.
    EXPECT_DOUBLE_EQ(drag.rangeStart(), 91.8);
    // Further down changes nothing more; the full width now spans the tenth.
    EXPECT_DOUBLE_EQ(*drag.drag(0, below + 300, kWidth, kHeight, 0, 255), 91.8);
    EXPECT_DOUBLE_EQ(*drag.drag(kWidth, below, kWidth, kHeight, 0, 255), 117.3);
    // Half way (25 points below the line) the range is 1 - 0.9 * 5 / 10 of the full one.
    EXPECT_NEAR(*drag.drag(kWidth / 2, 2 * kHeight + 25, kWidth, kHeight, 0, 255), 104.55, 1e-9);
    EXPECT_DOUBLE_EQ(drag.rangeEnd() - drag.rangeStart(), 0.55 * 255);
}

TEST(FineTuneDrag, NarrowRangeIsPushedBackInsideTheSlidersRange) {
    struct {
        double x;
        double start, end;
    } rows[] = {{0, 0, 25.5}, {kWidth, 229.5, 255}};
    for (const auto& row : rows) {
        FineTuneDrag drag;
        drag.touchDown(0, 255, 0);
        // First go far down at the slider's end, then widen the range back near the slider.
        drag.drag(row.x, 500, kWidth, kHeight, 0, 255);
        // At x = 0 the level there (0) stays at the range's start, giving 0..25.5; at x = kWidth
        // the level 255 stays at its end, giving 229.5..255.
        EXPECT_DOUBLE_EQ(drag.rangeStart(), row.start);
        EXPECT_DOUBLE_EQ(drag.rangeEnd(), row.end);
        // Widening around the opposite end would reach past 0..255 (for example -229.5..25.5), so
        // the range is shifted back to exactly 0..255.
        drag.drag(kWidth - row.x, 0, kWidth, kHeight, 0, 255);
        EXPECT_DOUBLE_EQ(drag.rangeStart(), 0);
        EXPECT_DOUBLE_EQ(drag.rangeEnd(), 255);
    }
}

TEST(FineTuneDrag, ANewTouchStartsFromTheFullRangeAgain) {
    FineTuneDrag drag;
    drag.touchDown(0, 255, 100);
    drag.drag(0.5 * kWidth, 300, kWidth, kHeight, 0, 255);
    ASSERT_LT(drag.rangeEnd() - drag.rangeStart(), 255);

    drag.touchDown(0, 255, 140);
    EXPECT_DOUBLE_EQ(drag.lastValue(), 140);
    EXPECT_DOUBLE_EQ(*drag.drag(0.25 * kWidth, 0, kWidth, kHeight, 0, 255), 63.75);
}

TEST(FineTuneDrag, ASliderWithoutWidthOrAnUnusablePositionChangesNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct {
        const char* name;
        double x, y, width;
    } rows[] = {{"zero width", 10, 10, 0},
                {"negative width", 10, 10, -5},
                {"width not a number", 10, 10, nan},
                {"position not a number", nan, 10, kWidth},
                {"height below not a number", 10, nan, kWidth}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FineTuneDrag drag;
        drag.touchDown(0, 255, 77);
        // Each row breaks one input: a width that is not positive, or a NaN width, x or y.
        EXPECT_FALSE(drag.drag(row.x, row.y, row.width, kHeight, 0, 255).has_value());
        EXPECT_EQ(drag.lastValue(), 77);
        EXPECT_EQ(drag.rangeStart(), 0);
        EXPECT_EQ(drag.rangeEnd(), 255);
    }
}

}  // namespace
}  // namespace service
