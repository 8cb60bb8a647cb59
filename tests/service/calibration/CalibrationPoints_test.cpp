/*
 * Checks CalibrationPoints, a table of eight entries stored by ascending percentage, each with a
 * percentage, the indices low and high of two entries and a level value that starts at a guess.
 * Steps visit the entries in a fixed order: entryIndexOfStep maps a step to its entry, and
 * getSortedEntry(step) returns a reference to that same entry. Indices past either end clamp to
 * the nearest end. matchesAreConsistent accepts levels that never fall from entry to entry and end
 * above the first.
 */
#include "service/calibration/CalibrationPoints.h"

#include <gtest/gtest.h>

#include <array>

namespace service {
namespace {

// One step of the run: the entry it fills, that entry's percentage, the indices low and high of
// the two entries it lies between, and its starting level.
struct StepRow {
    int32_t step;
    int32_t entry;
    double percentage;
    int32_t low;
    int32_t high;
    double startGuess;
};

// Black, white, then each level halfway in light between two levels already matched.
constexpr StepRow kSteps[] = {
    {0, 0, 0, 0, 0, 0},    {1, 7, 100, 7, 7, 255}, {2, 5, 50, 0, 7, 182},  {3, 6, 75, 5, 7, 221},
    {4, 4, 25, 0, 5, 134}, {5, 3, 12.5, 0, 4, 98}, {6, 2, 6.25, 0, 3, 72}, {7, 1, 3.125, 0, 2, 53},
};

TEST(CalibrationPoints, StepsVisitTheEntriesInTheFixedOrderWithTheirStartGuesses) {
    CalibrationPoints points;
    ASSERT_EQ(points.count(), 8);
    for (const StepRow& row : kSteps) {
        SCOPED_TRACE(row.step);
        EXPECT_EQ(CalibrationPoints::entryIndexOfStep(row.step), row.entry);
        const CalibrationPointsEntry& e = points.getSortedEntry(row.step);
        // Comparing addresses shows getSortedEntry hands out the very entry getEntry holds, not a
        // copy.
        EXPECT_EQ(&e, &points.getEntry(row.entry));
        EXPECT_EQ(e.percentage, row.percentage);
        EXPECT_EQ(e.low, row.low);
        EXPECT_EQ(e.high, row.high);
        EXPECT_EQ(e.value, row.startGuess);
    }
}

TEST(CalibrationPoints, EntriesAreInAscendingPercentage) {
    const CalibrationPoints points;
    for (int32_t i = 1; i < points.count(); ++i) {
        EXPECT_LT(points.getEntry(i - 1).percentage, points.getEntry(i).percentage) << i;
    }
}

TEST(CalibrationPoints, IndicesOutsideTheTableAreClampedToItsEnds) {
    CalibrationPoints points;
    struct {
        int32_t index;
        int32_t entry;
        int32_t sortedEntry;
    } rows[] = {{-1, 0, 0}, {-100000, 0, 0}, {8, 7, 1}, {1000, 7, 1}, {INT32_MIN, 0, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(&points.getEntry(row.index), &points.getEntry(row.entry));
        EXPECT_EQ(&points.getSortedEntry(row.index), &points.getEntry(row.sortedEntry));
    }
}

TEST(CalibrationPoints, EntriesAreHandedOutByReferenceAndEachObjectHasItsOwn) {
    CalibrationPoints first;
    // Step 4 fills entry 4, so the write through the sorted view is seen through getEntry(4).
    first.getSortedEntry(4).value = 97.6;
    EXPECT_EQ(first.getEntry(4).value, 97.6);

    const CalibrationPoints second;
    // A second object still holds the start guess 134, so the table is not shared between objects.
    EXPECT_EQ(second.getEntry(4).value, 134);
}

// Levels in entry order (0 %, 3.125 %, … 100 %) that can or cannot describe a display.
TEST(CalibrationPoints, OnlyLevelsThatNeverFallAndEndAboveBlackAreConsistent) {
    struct {
        const char* name;
        std::array<double, 8> levels;
        bool consistent;
    } rows[] = {
        {"the start guesses", {0, 53, 72, 98, 134, 182, 221, 255}, true},
        {"a crushed black: equal neighbours", {0, 0, 0, 20, 134, 182, 221, 255}, true},
        {"equal after truncation", {0, 53, 72, 97.9, 97.1, 182, 221, 255}, true},
        {"black equals white", {128, 128, 128, 128, 128, 128, 128, 128}, false},
        {"50 % below 25 %", {0, 53, 72, 98, 134, 120, 221, 255}, false},
        {"white below black", {255, 200, 150, 100, 80, 50, 20, 0}, false},
        {"one fall at the top", {0, 53, 72, 98, 134, 182, 221, 220}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CalibrationPoints points;
        for (int32_t i = 0; i < points.count(); ++i)
            points.getEntry(i).value = row.levels[static_cast<size_t>(i)];
        EXPECT_EQ(points.matchesAreConsistent(), row.consistent);
    }
}

}  // namespace
}  // namespace service
