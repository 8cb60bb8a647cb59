// The strip's arithmetic: the autoscroll step for a finger near either end, the bounds that
// keep the content in place, which neighbours make room for a dragged thumbnail, the return
// time, and the names the viewer accepts.
#include "app/viewer/ThumbStrip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app::thumbstrip {
namespace {

TEST(ThumbStrip, AutoscrollStepGrowsTowardsEitherEnd) {
    struct Row {
        const char* name;
        float touchX;  // in a strip whose visible part runs from 100 to 500
        float perTick;
    };
    // The expected steps follow ceil((30 - d) / 5), where d is the finger's distance inside an end
    // and negative beyond it. At the end itself, 30 / 5 = 6; at 10 beyond, 40 / 5 = 8. At d = 30
    // the step is 0, so the zone excludes its inner edge. Left-end steps are negated.
    const Row rows[] = {
        {"5 points from the right end: ceil(25 / 5)", 495, 5},
        {"29.5 points from the right end: ceil(0.1)", 470.5f, 1},
        {"10 beyond the right end: ceil(40 / 5)", 510, 8},
        {"at the right end", 500, 6},
        {"30 points from the right end is outside the zone", 470, 0},
        {"5 points from the left end, the other way", 105, -5},
        {"29.5 points from the left end", 129.5f, -1},
        {"10 before the left end", 90, -8},
        {"30 points from the left end is outside the zone", 130, 0},
        {"the middle", 300, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(autoscrollDistance(row.touchX, 100, 500), row.perTick) << row.name;
    }
}

TEST(ThumbStrip, LegalizedScrollStaysWithinTheContentAndNarrowContentStaysAtTheStart) {
    struct Row {
        const char* name;
        float distance, offsetX, contentWidth, stripWidth;
        float legal;
    };
    // The offset may range from 0 to contentWidth - stripWidth, here 600, so 598 + 6 is cut to 2
    // and 3 - 6 to -3. When the content is narrower than the strip, the result cancels the offset,
    // so -374 returns 374.
    const Row rows[] = {
        {"inside: as asked", 5, 100, 1000, 400, 5},
        {"not past the end", 6, 598, 1000, 400, 2},
        {"at the end: nothing", 6, 600, 1000, 400, 0},
        {"not before the start", -6, 3, 1000, 400, -3},
        {"at the start: nothing", -6, 0, 1000, 400, 0},
        {"narrow content, near the left end: nothing", -6, 0, 650, 1024, 0},
        {"narrow content, near the right end: nothing", 5, 0, 650, 1024, 0},
        {"narrow content elsewhere: back to the start", -6, -374, 650, 1024, 374},
        {"narrow content elsewhere, towards the end: back to the start", 5, 20, 650, 1024, -20},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(
            legalizeAutoscrollDistance(row.distance, row.offsetX, row.contentWidth, row.stripWidth),
            row.legal)
            << row.name;
    }
}

// Four thumbnails of 150 points in a row, as the strip lays them out: homes at 10, 170, 330,
// 490 (middles 85, 245, 405, 565).
std::vector<Neighbour> row4(std::size_t without) {
    std::vector<Neighbour> all;
    for (std::size_t i = 0; i < 4; ++i) {
        // Skipping the dragged index keeps the others in strip order, which is the order the
        // movedTo column lists them in.
        if (i != without) {
            all.push_back({{10 + 160.0f * static_cast<float>(i), 10, 150, 150}, 150});
        }
    }
    return all;
}

TEST(ThumbStrip, NeighboursWhoseMiddleTheFingerPassedMakeRoom) {
    struct Row {
        const char* name;
        std::size_t dragged;
        float frameX, touchX;
        std::vector<float> movedTo;  // new home x of each neighbour that moves, in list order
        float shift;
    };
    // The first row passes middles 245 and 405, so Ramp and LowContrast each step one slot (160)
    // left and the dragged home shifts by +320. The last row passes 405 and 245 going left, moving
    // those two right and shifting by -320. A finger exactly on a middle counts as passed.
    const Row rows[] = {
        {"the first dragged right past two middles", 0, 300, 410, {10, 170}, 320},
        {"the band's far end is included (finger on a middle)", 0, 240, 245, {10}, 160},
        {"right, the finger still over its own home: nobody moves", 1, 200, 244, {}, 0},
        {"right, short of the next middle", 0, 80, 244, {}, 0},
        {"the last dragged left past two middles", 3, 250, 240, {330, 490}, -320},
        {"left, exactly on a middle", 3, 400, 405, {490}, -160},
        {"not moved at all: to the left, the band runs from the finger to the home",
         1,
         170,
         180,
         {},
         0},
    };
    for (const Row& row : rows) {
        // Built with the same formula as row4, so the dragged thumbnail's home is the slot its
        // neighbours leave out.
        const gfx::Rect home{10 + 160.0f * static_cast<float>(row.dragged), 10, 150, 150};
        const Reorder r = reorder(home, row.frameX, row.touchX, row4(row.dragged));
        std::vector<float> movedTo;
        // Every move keeps y 10 and width 150; only x changes.
        for (const auto& move : r.moves) {
            movedTo.push_back(move.home.x());
            EXPECT_EQ(move.home.y(), 10) << row.name;
            EXPECT_EQ(move.home.width(), 150) << row.name;
        }
        EXPECT_EQ(movedTo, row.movedTo) << row.name;
        EXPECT_EQ(r.dragHomeShift, row.shift) << row.name;
    }
}

TEST(ThumbStrip, ReturnTakesATenthOfASecondAndAMillisecondPerPoint) {
    // The duration is 0.1 s plus 1 ms per point, so 320 points take 0.1 + 0.32 = 0.42 s.
    EXPECT_DOUBLE_EQ(returnDuration(0), 0.1);
    EXPECT_DOUBLE_EQ(returnDuration(320), 0.42);
}

TEST(ThumbStrip, OnlyPlainNamesAreUsed) {
    struct Row {
        std::string name;
        bool plain;
    };
    // Spaces and hyphens are accepted. Empty names, any slash, any ".." and an embedded NUL are
    // refused. The length-6 constructor keeps the NUL and the x in the string, which a plain
    // literal would cut off at "Ramp".
    const Row rows[] = {
        {"CR-CheatX1z1", true},
        {"Ramp 2", true},
        {"", false},
        {"viewer/Ramp", false},
        {"/etc/passwd", false},
        {"..", false},
        {"a..b", false},
        {std::string("Ramp\0x", 6), false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(isPlainImageName(row.name), row.plain) << row.name;
    }
}

}  // namespace
}  // namespace app::thumbstrip
