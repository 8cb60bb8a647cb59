// The eight fixed entries of a visual calibration (black, white and six luminance
// percentages between them) and the order in which the steps visit them.
#pragma once

#include <array>
#include <cstdint>

namespace service {

struct CalibrationPointsEntry {
    double percentage = 0;  // the step's luminance in percent of the display's range
    int32_t low = 0;        // entry whose value is the first level of this step's dither
    int32_t high = 0;       // entry whose value is the second level of this step's dither
    double value = 0;       // start guess, then the matched grey level (0 to 255 once stored)
};

class CalibrationPoints {
  public:
    static constexpr int32_t kCount = 8;

    // The eight entries at their start guesses, in ascending percentage.
    CalibrationPoints();

    // The entry at the index clamped to 0..7.
    CalibrationPointsEntry& getEntry(int32_t index);
    const CalibrationPointsEntry& getEntry(int32_t index) const;

    // The entry that step k (clamped to 0..7) works on: black, white, 50, 75, 25, 12.5,
    // 6.25 and 3.125 percent.
    CalibrationPointsEntry& getSortedEntry(int32_t step);
    const CalibrationPointsEntry& getSortedEntry(int32_t step) const;

    int32_t count() const { return kCount; }

    // True when the levels as stored (truncated) can describe a display: they never fall as
    // the percentage rises (equal neighbours, such as a crushed black, are allowed) and white
    // lies above black.
    bool matchesAreConsistent() const;

    // The entry index that step k (clamped to 0..7) works on.
    static int32_t entryIndexOfStep(int32_t step);

  private:
    std::array<CalibrationPointsEntry, kCount> levelEntries;
};

}  // namespace service
