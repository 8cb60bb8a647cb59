/*
 * Checks LutData, a 256-entry video table whose x stays the entry index while calculateDicom
 * rewrites y from measured points of percent and level, with a float copy holding y / 255. A fresh
 * LutData is the identity with one step per JND. calculateDicom places each point's luminance at
 * its JND position between Lmin and Lmin + Lmax and smooths a curve through the levels, clamped to
 * 0..255. It refuses fewer than two points, negative levels and NaN, keeping the previous table.
 */
#include "service/lut/LutData.h"

#include "service/lut/Gsdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace service {
namespace {

using Points = std::vector<LutData::Point>;

// What eight presses of "Next" with no other input give.
const Points kDefaultPoints = {{0, 0},    {3.125, 53}, {6.25, 72}, {12.5, 98},
                               {25, 134}, {50, 182},   {75, 221},  {100, 255}};

// Checks a table that has never been calibrated: x and y both equal the index and the float entry
// is i / 255 rounded to float, so entry 255 is 1.0.
void expectIdentity(const LutData& lut) {
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(lut.m_VideoLut().getXWithIndex(i), i);
        EXPECT_EQ(lut.m_VideoLut().getYWithIndex(i), i);
        EXPECT_EQ(lut._getLutRef()[i], static_cast<float>(i / 255.0));
    }
    EXPECT_EQ(lut._getStepsPerJND(), 1.0);
}

// Holds for any table calculateDicom leaves, refused or not: every y and float is finite, each
// float is exactly y / 255 as a float, and x is still the index, so only y is rewritten.
void expectFinite(const LutData& lut, const char* name) {
    for (int i = 0; i < 256; ++i) {
        const double y = lut.m_VideoLut().getYWithIndex(i);
        ASSERT_TRUE(std::isfinite(y)) << name << ": entry " << i;
        ASSERT_TRUE(std::isfinite(lut._getLutRef()[i])) << name << ": float " << i;
        EXPECT_EQ(lut._getLutRef()[i], static_cast<float>(y / 255)) << name << ": float " << i;
        EXPECT_EQ(lut.m_VideoLut().getXWithIndex(i), i) << name;
    }
    EXPECT_TRUE(std::isfinite(lut._getStepsPerJND())) << name;
}

TEST(LutData, StartsAsTheIdentity) {
    LutData lut;
    expectIdentity(lut);
    // _getXyLutRef and m_VideoLut return the same object, not copies.
    EXPECT_EQ(&lut._getXyLutRef(), &lut.m_VideoLut());
    // Halfway between entries 127 and 128, interpolation on the identity gives 127.5.
    EXPECT_DOUBLE_EQ(lut._getXyLutRef().getYWithX(127.5), 127.5);
}

TEST(LutData, EntryLookup) {
    LutData lut;
    const float* f = lut._getLutRef();
    const struct {
        double x;
        int entry;
    } cases[] = {{0.5, 127},   {0, 0},     {-0.2, 0},
                 {1, 255},     {1.7, 255}, {std::numeric_limits<double>::quiet_NaN(), 255},
                 {0.9999, 254}};
    // The entry is x × 255 truncated and clamped to 0..255: 0.5 gives 127.5 → 127, 0.9999 gives
    // 254.97 → 254, -0.2 gives 0, and 1.7 and NaN both give 255.
    for (const auto& c : cases)
        EXPECT_EQ(lut._getLutEntry(c.x), f[c.entry]) << c.x;
}

TEST(LutData, DefaultCalibrationSpansTheRangeInPlace) {
    LutData lut;
    const float* before = lut._getLutRef();
    ASSERT_TRUE(lut.calculateDicom(kDefaultPoints, kCalibrationLmin, kCalibrationLmax));
    EXPECT_EQ(lut._getLutRef(), before);  // the same table, rewritten in place
    expectFinite(lut, "default points");
    EXPECT_DOUBLE_EQ(lut.m_VideoLut().getYWithIndex(0), 0);
    // The end points {0, 0} and {100, 255} come out unchanged at entries 0 and 255.
    EXPECT_DOUBLE_EQ(lut.m_VideoLut().getYWithIndex(255), 255);
    EXPECT_FLOAT_EQ(lut._getLutRef()[255], 1.0f);
    // With the default points the curve rises at every step, so no two entries share a level.
    for (int i = 1; i < 256; ++i) {
        EXPECT_GT(lut.m_VideoLut().getYWithIndex(i), lut.m_VideoLut().getYWithIndex(i - 1)) << i;
    }
    // Black at level 0 puts the range at Lmin .. Lmin + Lmax. Each match lands on the input
    // level of its luminance's JND position in that range: 50 percent gives level 182.
    const double s = kCalibrationLmin, u = s + kCalibrationLmax;
    const double half = 255 * RelativeJndPosition(s + 0.5 * (u - s), s, u);
    EXPECT_NEAR(lut.m_VideoLut().getYWithX(half), 182, 0.5);
    // Steps per JND is the 255 entries divided by the JND span from Lmin to Lmin + Lmax.
    EXPECT_DOUBLE_EQ(lut._getStepsPerJND(),
                     255 / (JndIndexFromLuminance(u) - JndIndexFromLuminance(s)));
}

TEST(LutData, PointOrderDoesNotMatter) {
    // Reversing the list must give bit-identical floats, so the result depends only on the set of
    // points.
    Points shuffled(kDefaultPoints.rbegin(), kDefaultPoints.rend());
    LutData a, b;
    ASSERT_TRUE(a.calculateDicom(kDefaultPoints, kCalibrationLmin, kCalibrationLmax));
    ASSERT_TRUE(b.calculateDicom(shuffled, kCalibrationLmin, kCalibrationLmax));
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(a._getLutRef()[i], b._getLutRef()[i]);
}

TEST(LutData, TooFewPointsChangeNothing) {
    // An empty list and a single point are both refused, and the identity stays.
    for (const Points& points : {Points{}, Points{{50, 128}}}) {
        LutData lut;
        EXPECT_FALSE(lut.calculateDicom(points, kCalibrationLmin, kCalibrationLmax));
        expectIdentity(lut);
    }
    LutData lut;
    ASSERT_TRUE(lut.calculateDicom(kDefaultPoints, kCalibrationLmin, kCalibrationLmax));
    const float kept = lut._getLutRef()[40];
    // A refused call after a good one keeps the earlier calibration rather than resetting to the
    // identity.
    EXPECT_FALSE(lut.calculateDicom(Points{{0, 0}}, kCalibrationLmin, kCalibrationLmax));
    EXPECT_EQ(lut._getLutRef()[40], kept);
}

TEST(LutData, DegenerateMatchesNeverLeaveNaN) {
    const struct {
        const char* name;
        Points points;
    } cases[] = {
        {"two darkest at the same level",
         {{0, 0}, {3.125, 0}, {6.25, 72}, {12.5, 98}, {25, 134}, {50, 182}, {75, 221}, {100, 255}}},
        {"all points equal", Points(8, {50, 128})},
        {"all levels equal",
         {{0, 90}, {3.125, 90}, {6.25, 90}, {12.5, 90}, {25, 90}, {50, 90}, {75, 90}, {100, 90}}},
        {"black and white equal",
         {{0, 120},
          {3.125, 53},
          {6.25, 72},
          {12.5, 98},
          {25, 134},
          {50, 182},
          {75, 221},
          {100, 120}}},
        {"matches that are not monotone",
         {{0, 200}, {3.125, 10}, {6.25, 250}, {12.5, 5}, {25, 240}, {50, 0}, {75, 255}, {100, 30}}},
        {"two points only", {{0, 10}, {100, 240}}},
        {"repeated points", {{0, 0}, {0, 0}, {50, 128}, {50, 128}, {100, 255}, {100, 255}}},
        {"no point at 0 or 100 percent", {{10, 20}, {20, 60}, {90, 230}}},
    };
    for (const auto& c : cases) {
        LutData lut;
        // The result is ignored: some of these may be refused, and either way no entry may be NaN
        // or infinite.
        lut.calculateDicom(c.points, kCalibrationLmin, kCalibrationLmax);
        expectFinite(lut, c.name);
    }
}

// Sharp corners make the smoothing overshoot; every entry still lies within 0..255 (0..1 in the
// float table), and the corner's own level is kept where the curve would have gone past it.
TEST(LutData, EntriesStayWithinTheDriveLevelsAtSharpCorners) {
    const struct {
        const char* name;
        Points points;
        bool reachesBlack, reachesWhite;  // an entry sits exactly at 0 or at 255
    } cases[] = {
        {"black at 0, the next match at level 1",
         {{0, 0}, {3.125, 1}, {6.25, 72}, {12.5, 98}, {25, 134}, {50, 182}, {75, 221}, {100, 255}},
         true,
         true},
        {"a jump from 0 to 255",
         {{0, 0}, {3.125, 0}, {6.25, 0}, {12.5, 0}, {25, 0}, {50, 255}, {75, 255}, {100, 255}},
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LutData lut;
        ASSERT_TRUE(lut.calculateDicom(c.points, kCalibrationLmin, kCalibrationLmax));
        expectFinite(lut, c.name);
        double lowest = 255, highest = 0;
        for (int i = 0; i < 256; ++i) {
            const double y = lut.m_VideoLut().getYWithIndex(i);
            EXPECT_GE(y, 0) << i;
            EXPECT_LE(y, 255) << i;
            EXPECT_GE(lut._getLutRef()[i], 0.0f) << i;
            EXPECT_LE(lut._getLutRef()[i], 1.0f) << i;
            lowest = std::min(lowest, y);
            highest = std::max(highest, y);
        }
        EXPECT_EQ(lowest == 0, c.reachesBlack);
        EXPECT_EQ(highest == 255, c.reachesWhite);
    }
    // A calibration without sharp corners is not touched by the limits.
    LutData plain;
    ASSERT_TRUE(plain.calculateDicom(kDefaultPoints, kCalibrationLmin, kCalibrationLmax));
    // Only entries 1..254 are checked, since 0 and 255 sit at the ends by the points {0, 0} and
    // {100, 255}.
    for (int i = 1; i < 255; ++i) {
        EXPECT_GT(plain.m_VideoLut().getYWithIndex(i), 0) << i;
        EXPECT_LT(plain.m_VideoLut().getYWithIndex(i), 255) << i;
    }
}

TEST(LutData, TwoDarkestAtTheSameLevelKeepThatLevelAtTheBottom) {
    LutData lut;
    ASSERT_TRUE(lut.calculateDicom(Points{{0, 0},
                                          {3.125, 0},
                                          {6.25, 72},
                                          {12.5, 98},
                                          {25, 134},
                                          {50, 182},
                                          {75, 221},
                                          {100, 255}},
                                   kCalibrationLmin, kCalibrationLmax));
    // Despite the flat start, entry 0 stays at level 0 and entry 255 at 255.
    EXPECT_EQ(lut.m_VideoLut().getYWithIndex(0), 0);
    EXPECT_EQ(lut.m_VideoLut().getYWithIndex(255), 255);
}

TEST(LutData, UnusablePointsAreRefused) {
    // A negative level has no luminance on the power curve: no entry can be computed.
    LutData lut;
    EXPECT_FALSE(
        lut.calculateDicom(Points{{0, -10}, {100, 255}}, kCalibrationLmin, kCalibrationLmax));
    expectIdentity(lut);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // All-NaN points are refused too, and the identity from the earlier refusal is still there.
    EXPECT_FALSE(
        lut.calculateDicom(Points{{nan, nan}, {nan, nan}}, kCalibrationLmin, kCalibrationLmax));
    expectIdentity(lut);
}

}  // namespace
}  // namespace service
