#include "service/lut/Gsdf.h"

#include <gtest/gtest.h>

#include <cmath>

namespace service {
namespace {

// The standard's display function L(j) (PS3.14 §7.1), the reference our inverse j(L) is
// checked against: a rational polynomial in ln j.
double standardLuminance(double j) {
    const double x = std::log(j);
    const double a = -1.3011877, b = -2.5840191e-2, c = 8.0242636e-2, d = -1.0320229e-1,
                 e = 1.3646699e-1, f = 2.8745620e-2, g = -2.5468404e-2, h = -3.1978977e-3,
                 k = 1.2992634e-4, m = 1.3635334e-3;
    const double numerator = a + c * x + e * x * x + g * x * x * x + m * x * x * x * x;
    const double denominator =
        1 + b * x + d * x * x + f * x * x * x + h * x * x * x * x + k * x * x * x * x * x;
    return std::pow(10, numerator / denominator);
}

TEST(Gsdf, ReferenceMatchesThePublishedTableAtItsRounding) {
    const struct {
        double j;
        double luminance;
    } table[] = {{1, 0.0500}, {100, 1.8508}, {500, 119.1326}, {1000, 3439.2210}, {1023, 3993.4040}};
    for (const auto& row : table) {
        EXPECT_NEAR(standardLuminance(row.j) / row.luminance, 1.0, 5e-4) << "j = " << row.j;
    }
}

TEST(Gsdf, JndIndexInvertsTheDisplayFunction) {
    // The standard's inverse is an approximation of its own: within a tenth of a JND over
    // the whole range (the largest error, 0.09, is at the top).
    for (int j = 1; j <= 1023; ++j) {
        EXPECT_NEAR(JndIndexFromLuminance(standardLuminance(j)), j, 0.1) << "j = " << j;
    }
}

TEST(Gsdf, JndIndexAtKnownLuminances) {
    EXPECT_NEAR(JndIndexFromLuminance(1.0), 71.498068, 1e-9);
    EXPECT_NEAR(JndIndexFromLuminance(130.065284012159790), 511.99648, 1e-4);
}

TEST(Gsdf, RelativePositionAndInterpolation) {
    EXPECT_DOUBLE_EQ(RelativeJndPosition(0.4, 0.4, 370), 0.0);
    EXPECT_DOUBLE_EQ(RelativeJndPosition(370, 0.4, 370), 1.0);
    const double mid = RelativeJndPosition(20, 0.4, 370);
    EXPECT_GT(mid, 0.0);
    EXPECT_LT(mid, 1.0);
    EXPECT_DOUBLE_EQ(LinearInterpolate(25, 0, 100, 10, 20), 12.5);
    EXPECT_DOUBLE_EQ(LinearInterpolate(0, 0, 100, 10, 20), 10);
    EXPECT_DOUBLE_EQ(LinearInterpolate(150, 0, 100, 10, 20), 25);  // extrapolates
}

}  // namespace
}  // namespace service
