/*
 * Arithmetic behind the score graph. whole and fractionRect round layout rectangles, and a linear
 * map runs between world and plot coordinates. The pan step is built on that map, and the zoom
 * step scales the span and clamps it to its limits. DayLines works out the day-line times and
 * caches each day's step to the next, per time zone.
 */
#include "service/screens/QADataGraphGeometry.h"

#include <cmath>
#include <cstdlib>

#include "platform/base/date.h"

namespace service {

float whole(float v) {
    // Rounds halves upward: whole(2.5) is 3, whole(-2.5) is -2.
    return std::floor(v + 0.5f);
}

gfx::Rect fractionRect(const gfx::Rect& base, float left, float top, float right, float bottom) {
    const float l = base.x() + left * base.width();
    const float t = base.y() + top * base.height();
    const float r = base.x() + right * base.width();
    const float b = base.y() + bottom * base.height();
    // Width and height are rounded from the unrounded edges: left 10.4 and right 20.4 give x 10,
    // width 10.
    return {whole(l), whole(t), whole(r - l), whole(b - t)};
}

gfx::Rect graphPlotRect(const gfx::Rect& bounds) {
    // On a 400 by 300 view this gives x 40, y 18, width 316, height 228.
    return fractionRect(bounds, 0.10f, 0.06f, 0.89f, 0.82f);
}

gfx::Point plotFromWorld(const gfx::Rect& plot, const gfx::Rect& world, gfx::Point point) {
    // Linear in each axis: with plot x 40, width 316 and a world span of 172800 s, a time 86400 s
    // after the start maps to x 198.
    return {plot.x() + (point.x - world.x()) * plot.width() / world.width(),
            plot.y() + (point.y - world.y()) * plot.height() / world.height()};
}

gfx::Point worldFromPlot(const gfx::Rect& plot, const gfx::Rect& world, gfx::Point point) {
    return {world.x() + (point.x - plot.x()) * world.width() / plot.width(),
            world.y() + (point.y - plot.y()) * world.height() / plot.height()};
}

float pannedStart(const gfx::Rect& plot, const gfx::Rect& world, gfx::Point from, gfx::Point to) {
    const gfx::Point a = worldFromPlot(plot, world, from);
    const gfx::Point b = worldFromPlot(plot, world, to);
    // The start moves back by the world distance the finger covered: a drag of 79 points right on
    // a 316-point plot showing 172800 s moves the start 43200 s earlier.
    return world.x() + (a.x - b.x);
}

ZoomStep zoomStep(float start, float span, float reference, float distance, float plotWidth) {
    // On a 316-point plot the threshold is 15.8, so a 15-point distance counts as too close.
    const float threshold = plotWidth / 20;
    float scaling = std::trunc(std::fabs(distance));
    if (scaling < threshold || scaling <= 0)
        scaling = reference;
    // From fingers that were too close (or on one vertical) the ratio would jump the span to
    // a limit at once: such a step only sets the reference.
    if (reference < threshold || reference <= 0)
        return {start, span, scaling};
    // In double: span 86400 with reference 100 and distance 200 gives 43200, and the start moves
    // forward by 21600 so the middle stays where it was.
    double newSpan =
        static_cast<double>(span) * (static_cast<double>(reference) / static_cast<double>(scaling));
    if (newSpan < kMinimumSpan)
        newSpan = kMinimumSpan;
    // Written as a negated less-than so that a NaN span also ends up at the maximum.
    if (!(newSpan < kMaximumSpan))
        newSpan = kMaximumSpan;
    const double newStart =
        static_cast<double>(start) + static_cast<double>(span) / 2 - newSpan / 2;
    return {static_cast<float>(newStart), static_cast<float>(newSpan), scaling};
}

namespace {

// Adds one calendar day in local time and then takes the start of that day.
DayLines::Next nextDay(double dayStart) {
    const base::Date added = base::addingDays(base::Date::sinceReferenceDate(dayStart), 1);
    return {added.timeIntervalSinceReferenceDate(),
            base::startOfDay(added).timeIntervalSinceReferenceDate()};
}

// The loop of DayLines::times, with `next(t)` giving what follows the day start t.
template <typename Next>
std::vector<double> lines(double start, double end, Next&& next) {
    std::vector<double> times;
    double date = start;
    double dayStart = 0;
    while (date < end) {
        // Only the first day start is worked out from `start`; every later one comes from the
        // previous step's result.
        if (times.empty()) {
            dayStart = base::startOfDay(base::Date::sinceReferenceDate(date))
                           .timeIntervalSinceReferenceDate();
        }
        times.push_back(dayStart);
        const DayLines::Next day = next(dayStart);
        if (!(day.added > dayStart))
            break;  // a calendar that does not move on would never end the lines
        date = day.added;
        dayStart = day.dayStart;
    }
    return times;
}

// Bounds what a graph remembers while the user pans through the years.
constexpr std::size_t kRememberedDays = 4096;

}  // namespace

std::vector<double> DayLines::times(double start, double end) {
    // TZ is read at each call, so a changed zone empties the cache; an unset TZ counts as the
    // empty name.
    const char* zone = std::getenv("TZ");
    // An oversized cache is emptied whole rather than trimmed.
    if (zone_ != (zone ? zone : "") || next_.size() > kRememberedDays) {
        zone_ = zone ? zone : "";
        next_.clear();
    }
    // The map is filled on a miss, so a pan or zoom step only computes the days it newly brings
    // into view.
    return lines(start, end, [this](double dayStart) {
        auto it = next_.find(dayStart);
        if (it == next_.end())
            it = next_.emplace(dayStart, nextDay(dayStart)).first;
        return it->second;
    });
}

}  // namespace service
