// The window's size: the range --size takes, and the size and place the window opens at on
// displays from a desktop's to a small laptop's and a high-density one's, with and without
// the decorations the window manager tells.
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

}  // namespace
}  // namespace host
