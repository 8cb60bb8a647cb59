#include "service/qatest/QATestLayout.h"

#include <gtest/gtest.h>

namespace service {
namespace {

TEST(QATestLayoutTest, BackgroundRectangleRoundsHalvesUp) {
    struct Case {
        gfx::Rect redraw;
        gfx::Rect expected;
    };
    const Case cases[] = {
        {{0.25f, 0.5f, 99.5f, 50.5f}, {0, 1, 100, 51}},
        {{0, 0, 1024, 704}, {0, 0, 1024, 704}},
        // The width is (x + w) - x in single precision: 30.499998 here, so it rounds down.
        {{10.49f, 20.5f, 30.5f, 40.49f}, {10, 21, 30, 40}},
        {{-0.5f, -1.5f, 2, 3}, {0, -1, 2, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qaBackgroundRect(c.redraw), c.expected)
            << c.redraw.x() << "," << c.redraw.y() << "," << c.redraw.width() << ","
            << c.redraw.height();
    }
}

TEST(QATestLayoutTest, ResultsLinesFitTheSquareOfTheShorterSide) {
    const QATestResultsLayout tall = qaResultsLayout({0, 0, 600, 800}, 7, 4, 10);
    EXPECT_EQ(tall.left, 0);
    EXPECT_EQ(tall.top, 100);
    EXPECT_EQ(tall.width, 600);
    EXPECT_EQ(tall.height, 600);
    EXPECT_EQ(tall.centreX, 300);
    struct Line {
        const char* text;
        double baseline, font;
    };
    const Line lines[] = {
        {"QA Check Results", 250, 33.44},
        {"Patterns detected in calibrated mode: 7 / 10", 318.571, 23.886},
        {"Non-calibrated pattern detection: 4 / 10", 352.857, 23.886},
        {"Tap to start a new check or touch the Back button", 400.857, 16.72},
        {"to return to the main menu...", 419.249, 16.72},
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tall.lines[i].text, lines[i].text);
        EXPECT_NEAR(tall.lines[i].baseline, lines[i].baseline, 0.001) << lines[i].text;
        EXPECT_NEAR(qaFontSize(tall.lines[i].size), lines[i].font, 0.001) << lines[i].text;
    }

    const QATestResultsLayout wide = qaResultsLayout({0, 0, 800, 601}, 0, 0, 10);
    EXPECT_EQ(wide.left, 100);
    EXPECT_EQ(wide.top, 0);
    EXPECT_EQ(wide.width, 600);
    EXPECT_EQ(wide.height, 601);
    EXPECT_EQ(wide.centreX, 400);
}

}  // namespace
}  // namespace service
