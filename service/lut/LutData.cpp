#include "service/lut/LutData.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "service/lut/Gsdf.h"

namespace service {

LutData::LutData() {
    m_VideoLut_.setNumPairs(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        m_VideoLut_.addXYWithIndex(i, i, i);
        fVideoLut[static_cast<size_t>(i)] = static_cast<float>(static_cast<double>(i) / 255.0);
    }
}

float LutData::_getLutEntry(double x) const {
    const double k = std::isnan(x) ? 255.0 : std::clamp(x * 255.0, 0.0, 255.0);
    return fVideoLut[static_cast<size_t>(k)];
}

bool LutData::calculateDicom(std::span<const Point> points, double lmin, double lmax) {
    // The curve needs the two darkest points at least.
    if (points.size() < 2)
        return false;
    std::vector<Point> p(points.begin(), points.end());
    std::stable_sort(p.begin(), p.end(),
                     [](const Point& a, const Point& b) { return a.first < b.first; });
    const size_t n = p.size();

    // T: the points as (percentage, level), with three more between the two darkest at the
    // level fractions 1/8, 1/4 and 1/2, whose luminance follows a 2.2 power of the level.
    // Each position comes straight from its fraction, so two darkest points of the same
    // level still give three distinct positions.
    const double p0 = p[0].first, d0 = p[0].second;
    const double p1 = p[1].first, d1 = p[1].second;
    const double m = (d0 + d1) / 2;
    const double q = (m + d0) / 2;
    const double e = (q + d0) / 2;
    std::vector<Point> t;
    t.reserve(n + 3);
    t.push_back({p0, d0});
    t.push_back({p0 + (p1 - p0) * std::pow(1.0 / 8, 2.2), e});
    t.push_back({p0 + (p1 - p0) * std::pow(1.0 / 4, 2.2), q});
    t.push_back({p0 + (p1 - p0) * std::pow(1.0 / 2, 2.2), m});
    t.insert(t.end(), p.begin() + 1, p.end());

    // The luminance range runs from S, the darkest point's level on a 2.2 power curve from
    // Lmin to Lmax, to S + Lmax. N maps each point onto the JND-uniform input scale 0..255.
    const double s = lmin + (lmax - lmin) * std::pow(d0 / 255, 2.2);
    const double u = s + lmax;
    XYArray smoothed;
    if (!smoothed.setNumPairs(static_cast<int32_t>(t.size())))
        return false;
    for (size_t k = 0; k < t.size(); ++k) {
        const double l = LinearInterpolate(t[k].first, 0, 100, s, u);
        smoothed.addXYWithIndex(static_cast<int32_t>(k), 255 * RelativeJndPosition(l, s, u),
                                t[k].second);
    }
    const double stepsPerJnd = 255 / (JndIndexFromLuminance(u) - JndIndexFromLuminance(s));
    for (int pass = 0; pass < 4; ++pass) {
        if (!smoothed.smooth())
            return false;
    }

    std::array<double, kEntries> y;
    for (int i = 0; i < kEntries; ++i)
        y[static_cast<size_t>(i)] = smoothed.getYWithX(i);

    // Input levels the curve does not reach (a table that does not span 0..255, such as
    // matches that all share one percentage) take the curve's value at its nearest end; a
    // gap inside takes the nearest defined entry. No NaN leaves the LUT.
    if (std::any_of(y.begin(), y.end(), [](double v) { return std::isnan(v); })) {
        double lo = INFINITY, hi = -INFINITY;
        for (int32_t k = 0; k < smoothed.count(); ++k) {
            const double x = smoothed.getXWithIndex(k);
            if (std::isfinite(x) && std::isfinite(smoothed.getYWithIndex(k))) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
        if (lo > hi)
            return false;
        const double yLo = smoothed.getYWithX(lo);
        const double yHi = smoothed.getYWithX(hi);
        std::array<double, kEntries> looked = y;
        for (int i = 0; i < kEntries; ++i) {
            double& v = y[static_cast<size_t>(i)];
            if (!std::isnan(v))
                continue;
            if (i <= lo) {
                v = yLo;
            } else if (i >= hi) {
                v = yHi;
            } else {
                for (int d = 1; d < kEntries && std::isnan(v); ++d) {
                    if (i - d >= 0 && !std::isnan(looked[static_cast<size_t>(i - d)])) {
                        v = looked[static_cast<size_t>(i - d)];
                    } else if (i + d < kEntries &&
                               !std::isnan(looked[static_cast<size_t>(i + d)])) {
                        v = looked[static_cast<size_t>(i + d)];
                    }
                }
            }
        }
    }
    if (!std::isfinite(stepsPerJnd) ||
        std::any_of(y.begin(), y.end(), [](double v) { return !std::isfinite(v); })) {
        return false;
    }

    m_VideoLut_.setNumPairs(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        // The smoothing overshoots at sharp corners (a black at 0 with the next match at 1
        // dips below 0; a jump from 0 to 255 rises above it): every entry is kept to the
        // drive levels 0..255, 0..1 in the float table.
        const double v = std::clamp(y[static_cast<size_t>(i)], 0.0, 255.0);
        m_VideoLut_.addXYWithIndex(i, i, v);
        fVideoLut[static_cast<size_t>(i)] = static_cast<float>(v / 255);
    }
    StepsPerJnd = stepsPerJnd;
    return true;
}

}  // namespace service
