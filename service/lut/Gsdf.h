// The Grayscale Standard Display Function of DICOM PS3.14: the JND index of a luminance,
// and the two small helpers the LUT calculation builds on. Luminances in cd/m².
#pragma once

namespace service {

// The JND index j(L) of a luminance L > 0 (PS3.14 §7.1, the inverse of the display function).
double JndIndexFromLuminance(double luminance);

// (j(L) - j(Lmin)) / (j(Lmax) - j(Lmin)): 0 at Lmin, 1 at Lmax.
double RelativeJndPosition(double luminance, double lmin, double lmax);

// (x - x0) · (y1 - y0) / (x1 - x0) + y0.
double LinearInterpolate(double x, double x0, double x1, double y0, double y1);

}  // namespace service
