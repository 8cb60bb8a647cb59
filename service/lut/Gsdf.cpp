/*
 * Evaluates the display function's JND index as an eighth-degree polynomial in log10 of the
 * luminance, and builds the relative position between two luminances on it.
 */
#include "service/lut/Gsdf.h"

#include <cmath>

namespace service {

double JndIndexFromLuminance(double luminance) {
    // PS3.14 §7.1: j(L) = A + B·l + C·l² + … + I·l⁸ with l = log10(L).
    static constexpr double kCoefficients[] = {
        71.498068,  94.593053,   41.912053,  9.8247004,    0.28175407,
        -1.1878455, -0.18014349, 0.14710899, -0.017046845,
    };
    const double l = std::log10(luminance);
    double j = 0.0;
    // Horner's scheme, from the l⁸ coefficient down: at L = 1, l = 0 and j is just A, 71.498068.
    for (int k = 8; k >= 0; --k)
        j = j * l + kCoefficients[k];
    return j;
}

double RelativeJndPosition(double luminance, double lmin, double lmax) {
    const double jmin = JndIndexFromLuminance(lmin);
    return (JndIndexFromLuminance(luminance) - jmin) / (JndIndexFromLuminance(lmax) - jmin);
}

double LinearInterpolate(double x, double x0, double x1, double y0, double y1) {
    return (x - x0) * (y1 - y0) / (x1 - x0) + y0;
}

}  // namespace service
