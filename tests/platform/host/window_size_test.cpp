// The window's size: the range --size takes, and the size and place the window opens at on
// displays from a desktop's to a small laptop's and a high-density one's, with and without
// the decorations the window manager tells, at scale 1 and 2; and the scale the desktop asks
// for.
#include "platform/host/window_size.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(WindowSize, TheRangeRunsFromTheMinimumToTheLargest) {
    const struct {
        gfx::Size size;
        bool taken;
    } cases[] = {
        {{768, 560}, true},       // the minimum
        {{800, 560}, true},       // a small laptop's window
        {{768, 1024}, true},      // the tablet's portrait
        {{8192, 8192}, true},     // the largest
        {{767, 560}, false},      // a point too narrow
        {{768, 559}, false},      // a point too short
        {{560, 768}, false},      // the minimum turned: too narrow
        {{640, 480}, false},      // too small both ways
        {{8193, 768}, false},     // too wide
        {{1024, 8193}, false},    // too tall
        {{1024.5f, 768}, false},  // points are whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height);
        EXPECT_EQ(isWindowSizeInRange(c.size), c.taken);
    }
}

TEST(WindowSize, TheWindowOpensWithinTheUsableAreaAndNeverBelowTheMinimum) {
    const struct {
        const char* name;
        gfx::Size usable;
        Decorations decorations;
        gfx::Size opens;
    } cases[] = {
        {"a desktop: the full size", {1920, 1052}, kAssumedDecorations, {1024, 768}},
        {"exactly room for it", {1024, 808}, kAssumedDecorations, {1024, 768}},
        {"a 1024 x 600 screen", {1024, 600}, kAssumedDecorations, {1024, 560}},
        {"a 1366 x 768 laptop under a 28-point panel, a 37-point title bar",
         {1366, 740},
         {37, 0, 0, 0},
         {1024, 703}},
        {"2560 x 1440 at 200 %: 1280 x 720 points less a panel",
         {1280, 692},
         {37, 0, 0, 0},
         {1024, 655}},
        {"borders on every side", {1024, 768}, {30, 4, 4, 4}, {1016, 734}},
        {"an 800 x 600 screen", {800, 600}, kAssumedDecorations, {800, 560}},
        {"too small: the minimum", {640, 480}, kAssumedDecorations, {768, 560}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openingWindowSize(c.usable, c.decorations), c.opens);
    }
}

TEST(WindowSize, TheWindowStandsCentredInTheUsableAreaWithItsTitleBarOnIt) {
    const struct {
        const char* name;
        gfx::Rect usable;
        gfx::Size size;
        Decorations decorations;
        gfx::Point content;
    } cases[] = {
        {"centred below a top panel", {0, 28, 1920, 1052}, {1024, 768}, {37, 0, 0, 0}, {448, 188}},
        {"filling the height", {0, 28, 1280, 692}, {1024, 655}, {37, 0, 0, 0}, {128, 65}},
        {"on a second display", {1920, 0, 1024, 600}, {1024, 560}, kAssumedDecorations, {1920, 40}},
        {"larger than the area: from its top left",
         {0, 0, 640, 480},
         {768, 560},
         kAssumedDecorations,
         {0, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openingWindowOrigin(c.usable, c.size, c.decorations), c.content);
    }
}

// In the display's units (pixels on X) at scale 2 the window is twice its points, chosen to fit
// the usable area less the frame, both halved; the frame the window manager tells is in
// pixels, as openbox's of 1, 1, 20, 5 (left, right, top, bottom).
TEST(WindowSize, TheWindowIsPlacedInTheDisplaysUnitsAtEitherScale) {
    const Decorations openbox{20, 1, 5, 1};
    const struct {
        const char* name;
        gfx::Rect usable;
        Decorations frame;
        float pointsPerUnit;
        std::optional<gfx::Size> asked;
        WindowPlacement placed;
    } cases[] = {
        {"1024 x 600 under openbox: frame and content on the screen",
         {0, 0, 1024, 600},
         openbox,
         1,
         std::nullopt,
         {{1022, 575}, {1, 20}}},
        {"800 x 600 under openbox",
         {0, 0, 800, 600},
         openbox,
         1,
         std::nullopt,
         {{798, 575}, {1, 20}}},
        {"2560 x 1440 at scale 2 under openbox: 1024 x 707 points",
         {0, 0, 2560, 1440},
         openbox,
         0.5f,
         std::nullopt,
         {{2048, 1414}, {256, 20}}},
        {"2560 x 1440 at scale 2, a title bar of 40 points assumed",
         {0, 0, 2560, 1440},
         scaled(kAssumedDecorations, 2),
         0.5f,
         std::nullopt,
         {{2048, 1360}, {256, 80}}},
        {"a size asked for at scale 2",
         {0, 0, 2560, 1440},
         openbox,
         0.5f,
         gfx::Size{800, 600},
         {{1600, 1200}, {480, 127}}},
        {"too small at scale 2: the smallest window from the area's top left",
         {0, 0, 1024, 600},
         openbox,
         0.5f,
         std::nullopt,
         {{1536, 1120}, {1, 20}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openingWindowPlacement(c.usable, c.frame, c.pointsPerUnit, c.asked), c.placed);
    }
}

TEST(WindowSize, TheSmallestWindowFitsWhereTheAreaHoldsItWithItsFrame) {
    const struct {
        const char* name;
        gfx::Size usable;
        Decorations frame;
        bool fits;
    } cases[] = {
        {"exactly", {770, 585}, {20, 1, 5, 1}, true},
        {"a point too narrow", {769, 585}, {20, 1, 5, 1}, false},
        {"a point too short", {770, 584}, {20, 1, 5, 1}, false},
        {"1920 x 1080 at scale 2, less a panel", {960, 526}, {18.5f, 0, 0, 0}, false},
        {"2560 x 1440 at scale 2, less a panel", {1280, 706}, {18.5f, 0, 0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(smallestWindowFits(c.usable, c.frame), c.fits);
    }
}

TEST(WindowSize, TheDesktopAsksForScale2ByGdkScaleOrByItsDotsAnInch) {
    const struct {
        const char* gdkScale;
        float dotsPerInch;
        float scale;
    } cases[] = {
        {nullptr, 0, 1},    // nothing said
        {nullptr, 96, 1},   // an ordinary display
        {nullptr, 191, 1},  // not quite twice
        {nullptr, 192, 2},  // twice 96
        {nullptr, 227, 2},  // a 13-inch 2560 x 1600 laptop
        {"2", 0, 2},        // the desktop's own word
        {"3", 0, 2},        // more than the program draws at
        {"1", 227, 1},      // the desktop says 1 on a dense display
        {"", 227, 2},       // empty: not said
        {"two", 0, 1},      // not a number
        {"2x", 0, 1},       // not a whole number
        {"0", 192, 2},      // no scale: the display's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.gdkScale ? c.gdkScale : "(unset)") << " at " << c.dotsPerInch << " dpi");
        EXPECT_EQ(desktopScale(c.gdkScale, c.dotsPerInch), c.scale);
    }
}

}  // namespace
}  // namespace host
