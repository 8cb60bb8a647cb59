#include "service/screens/QADataGraphGeometry.h"

#include <cmath>

#include "platform/base/date.h"

namespace service {

float whole(float v) {
    return std::floor(v + 0.5f);
}

gfx::Rect fractionRect(const gfx::Rect& base, float left, float top, float right, float bottom) {
    const float l = base.x() + left * base.width();
    const float t = base.y() + top * base.height();
    const float r = base.x() + right * base.width();
    const float b = base.y() + bottom * base.height();
    return {whole(l), whole(t), whole(r - l), whole(b - t)};
}

gfx::Rect graphPlotRect(const gfx::Rect& bounds) {
    return fractionRect(bounds, 0.10f, 0.06f, 0.89f, 0.82f);
}

gfx::Point plotFromWorld(const gfx::Rect& plot, const gfx::Rect& world, gfx::Point point) {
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
    return world.x() + (a.x - b.x);
}

ZoomStep zoomStep(float start, float span, float reference, float distance, float plotWidth) {
    const float threshold = plotWidth / 20;
    float scaling = std::trunc(std::fabs(distance));
    if (scaling < threshold || scaling <= 0)
        scaling = reference;
    // From fingers that were too close (or on one vertical) the ratio would jump the span to
    // a limit at once: such a step only sets the reference.
    if (reference < threshold || reference <= 0)
        return {start, span, scaling};
    double newSpan =
        static_cast<double>(span) * (static_cast<double>(reference) / static_cast<double>(scaling));
    if (newSpan < kMinimumSpan)
        newSpan = kMinimumSpan;
    if (!(newSpan < kMaximumSpan))
        newSpan = kMaximumSpan;
    const double newStart =
        static_cast<double>(start) + static_cast<double>(span) / 2 - newSpan / 2;
    return {static_cast<float>(newStart), static_cast<float>(newSpan), scaling};
}

std::vector<double> dayLineTimes(double start, double end) {
    std::vector<double> times;
    base::Date date = base::Date::sinceReferenceDate(start);
    while (date.timeIntervalSinceReferenceDate() < end) {
        date = base::startOfDay(date);
        times.push_back(date.timeIntervalSinceReferenceDate());
        const base::Date next = base::addingDays(date, 1);
        if (!(next > date))
            break;  // a calendar that does not move on would never end the lines
        date = next;
    }
    return times;
}

}  // namespace service
