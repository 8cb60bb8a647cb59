#include "service/qatest/QATestLayout.h"

#include <gtest/gtest.h>

#include <ostream>

namespace gfx {
// Shown when a rectangle differs.
std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
}  // namespace gfx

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

TEST(QATestLayoutTest, TheMethodPanelKeepsItsSizeWhereItFitsAndShrinksItsGuideWhereItDoesNot) {
    struct Case {
        const char* name;
        gfx::Rect bounds;
        gfx::Rect panel, guide, start;
    };
    const Case cases[] = {
        // Room enough: 500 by 600, centred, as autoresizing from a zero-sized view puts it.
        {"tablet landscape",
         {0, 0, 1024, 704},
         {262, 52, 500, 600},
         {0, 0, 500, 500},
         {198, 550, 104, 39}},
        {"tablet portrait",
         {0, 0, 768, 960},
         {134, 180, 500, 600},
         {0, 0, 500, 500},
         {198, 550, 104, 39}},
        // The smallest window: the guide shrinks to keep the button in the view.
        {"short window",
         {0, 0, 768, 496},
         {134, 8, 500, 480},
         {60, 0, 380, 380},
         {198, 430, 104, 39}},
        // Narrower than the guide: it shrinks to the width.
        {"narrow view",
         {0, 0, 400, 800},
         {-50, 158, 500, 484},
         {58, 0, 384, 384},
         {198, 434, 104, 39}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QAMethodPanelLayout layout = qaMethodPanelLayout(c.bounds);
        EXPECT_EQ(layout.panel, c.panel);
        EXPECT_EQ(layout.guide, c.guide);
        EXPECT_EQ(layout.start, c.start);
        EXPECT_LE(layout.start.maxY(), layout.panel.height());
    }
}

TEST(QATestLayoutTest, TheResultsPanelLiesBelowTheTextAndKeepsItsScoresAboveThePicture) {
    // "Results" one line of 29 points, the scores two of 28, the picture 120 high.
    constexpr float title = 29, scores = 56, picture = 120;
    struct Case {
        const char* name;
        gfx::Rect bounds;
        float titleHeight, scoresHeight;
        bool atBottom;  // pushed up to end at the view's bottom, over the text's last line
    };
    const Case cases[] = {
        // Room enough: two rows of 100 points.
        {"tablet landscape", {0, 0, 1024, 704}, 100, 100, false},
        {"tablet portrait", {0, 0, 768, 960}, 100, 100, false},
        // Short: each row its text and a little more.
        {"short window", {0, 0, 768, 496}, 37, 64, false},
        {"short and wide", {0, 0, 1024, 496}, 37, 64, false},
        // Too short even for that: the panel ends at the view's bottom.
        {"very short", {0, 0, 768, 200}, 37, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QAResultsPanelLayout layout = qaResultsPanelLayout(c.bounds, title, scores, picture);
        EXPECT_EQ(layout.titleHeight, c.titleHeight);
        EXPECT_EQ(layout.scoresHeight, c.scoresHeight);
        const float bottom = layout.top + layout.titleHeight + layout.scoresHeight;
        const QATestResultsLayout drawn = qaResultsLayout(c.bounds, 0, 0, 10);
        const QATestResultsLine& last = drawn.lines.back();
        if (c.atBottom) {
            EXPECT_FLOAT_EQ(bottom, c.bounds.maxY());
        } else {
            // Just below the last line of the drawn text, the scores above the picture.
            EXPECT_GT(layout.top, last.baseline);
            EXPECT_LT(layout.top, last.baseline + qaFontSize(last.size));
            const float scoresMid = layout.top + layout.titleHeight + layout.scoresHeight / 2;
            EXPECT_LE(scoresMid + scores / 2, c.bounds.maxY() - picture);
        }
    }
}

}  // namespace
}  // namespace service
