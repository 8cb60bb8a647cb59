#include "service/calibration/CalibrationPoints.h"

#include <algorithm>
#include <cmath>

namespace service {

namespace {

// Each step after black and white matches a level whose light output is halfway between
// two levels already matched: 50 % between black and white, 75 % between 50 % and white,
// and every lower percentage between black and the one twice as bright.
constexpr std::array<CalibrationPointsEntry, CalibrationPoints::kCount> kStartEntries{{
    {0, 0, 0, 0},
    {3.125, 0, 2, 53},
    {6.25, 0, 3, 72},
    {12.5, 0, 4, 98},
    {25, 0, 5, 134},
    {50, 0, 7, 182},
    {75, 5, 7, 221},
    {100, 7, 7, 255},
}};

constexpr std::array<int32_t, CalibrationPoints::kCount> kStepOrder{0, 7, 5, 6, 4, 3, 2, 1};

int32_t clampIndex(int32_t index) {
    return std::clamp(index, 0, CalibrationPoints::kCount - 1);
}

}  // namespace

CalibrationPoints::CalibrationPoints() : levelEntries(kStartEntries) {}

CalibrationPointsEntry& CalibrationPoints::getEntry(int32_t index) {
    return levelEntries[static_cast<size_t>(clampIndex(index))];
}

const CalibrationPointsEntry& CalibrationPoints::getEntry(int32_t index) const {
    return levelEntries[static_cast<size_t>(clampIndex(index))];
}

int32_t CalibrationPoints::entryIndexOfStep(int32_t step) {
    return kStepOrder[static_cast<size_t>(clampIndex(step))];
}

bool CalibrationPoints::matchesAreConsistent() const {
    // The entries are in ascending percentage; a LUT from falling levels would fold.
    for (int32_t i = 1; i < kCount; ++i) {
        if (std::trunc(getEntry(i).value) < std::trunc(getEntry(i - 1).value))
            return false;
    }
    return std::trunc(getEntry(kCount - 1).value) > std::trunc(getEntry(0).value);
}

CalibrationPointsEntry& CalibrationPoints::getSortedEntry(int32_t step) {
    return getEntry(entryIndexOfStep(step));
}

const CalibrationPointsEntry& CalibrationPoints::getSortedEntry(int32_t step) const {
    return getEntry(entryIndexOfStep(step));
}

}  // namespace service
