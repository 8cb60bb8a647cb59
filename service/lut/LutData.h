// The display look-up table: 256 (input level, output level) pairs, and the same curve as
// 256 floats from 0 to 1 for the viewer's shader. A new LutData is the identity;
// calculateDicom rewrites it in place from the eight visual calibration matches so that
// input levels are spaced evenly in just-noticeable differences of the GSDF.
#pragma once

#include <array>
#include <span>

#include "service/lut/XYArray.h"

namespace service {

// The luminance limits every caller passes: single-precision 0.4 and 370 cd/m² widened
// to double (the minimum is then 0.4000000059604645).
inline constexpr double kCalibrationLmin = static_cast<double>(0.4f);
inline constexpr double kCalibrationLmax = static_cast<double>(370.0f);

class LutData {
  public:
    static constexpr int kEntries = 256;

    // One calibration match: `first` the step's luminance as a percentage of the display's
    // range (0 to 100), `second` its grey level (0 to 255).
    struct Point {
        double first;
        double second;
    };

    LutData();  // the identity: pair i = (i, i), float i = i/255, StepsPerJnd 1
    LutData(const LutData&) = delete;
    LutData& operator=(const LutData&) = delete;

    // Recomputes this LUT in place from the points (in any order) for the luminance range
    // Lmin..Lmax. Returns false and changes nothing with fewer than two points, or when the
    // points give no usable curve (every entry would be undefined). Every entry it leaves
    // is finite and within the drive levels 0..255 (0..1 in the float table).
    bool calculateDicom(std::span<const Point> points, double lmin, double lmax);

    // The 256 floats themselves, not a copy: valid while this LutData exists, rewritten in
    // place by calculateDicom.
    const float* _getLutRef() const { return fVideoLut.data(); }
    // The 256-pair table.
    const XYArray& _getXyLutRef() const { return m_VideoLut_; }
    const XYArray& m_VideoLut() const { return m_VideoLut_; }
    // fVideoLut[k] with k = x·255 limited to 0..255 and truncated; a NaN x gives k = 255.
    float _getLutEntry(double x) const;
    double _getStepsPerJND() const { return StepsPerJnd; }

  private:
    // Fixed names; m_VideoLut_ is m_VideoLut, whose read-only property takes the name.
    XYArray m_VideoLut_;
    std::array<float, kEntries> fVideoLut{};
    double StepsPerJnd = 1.0;
};

}  // namespace service
