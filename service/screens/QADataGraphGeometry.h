// The score graph's arithmetic, apart from its view: whole points, fraction rectangles, the
// map between the world (seconds since 2001-01-01 UTC across, scores up) and the plot (view
// points), one pan step, one zoom step, and the times of the day lines.
//
// The graph keeps its rectangles and points in single precision, times included, so a time
// on the axis is quantised (to 64 s around the present); these functions compute in single
// precision wherever the graph does, and say where they do not.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/geometry.h"

namespace service {

// floor(v + 0.5) in single precision.
float whole(float v);

// The rectangle from the fractions of a base rectangle: left = x + l * w, top = y + t * h,
// right = x + r * w, bottom = y + b * h, as (whole(left), whole(top), whole(right - left),
// whole(bottom - top)).
gfx::Rect fractionRect(const gfx::Rect& base, float left, float top, float right, float bottom);

// The plot area within the view's bounds.
gfx::Rect graphPlotRect(const gfx::Rect& bounds);

// A point of the world in view coordinates, and back. `world` is (start, 10, span, -10):
// score 10 at the plot's top edge, 0 at its bottom.
gfx::Point plotFromWorld(const gfx::Rect& plot, const gfx::Rect& world, gfx::Point point);
gfx::Point worldFromPlot(const gfx::Rect& plot, const gfx::Rect& world, gfx::Point point);

// The start of the visible range after one pan step of a finger from `from` to `to` (view
// coordinates): dragging to the right brings earlier times into view.
float pannedStart(const gfx::Rect& plot, const gfx::Rect& world, gfx::Point from, gfx::Point to);

// The limits of the visible span in seconds: two hours and 364 days.
inline constexpr double kMinimumSpan = 7200;
inline constexpr double kMaximumSpan = 31449600;

// One zoom step between two fingers: `reference` is their horizontal distance at the
// previous step, `distance` at this one (either sign). The span changes by reference /
// distance (spreading zooms in), within the limits, around the middle of the range. While the
// fingers are closer than a twentieth of the plot width nothing changes; a step from such a
// distance only takes the new distance as its reference, so the span never jumps.
struct ZoomStep {
    float start = 0;
    float span = 0;
    float reference = 0;  // for the next step
};
ZoomStep zoomStep(float start, float span, float reference, float distance, float plotWidth);

// The day lines of one graph, from draw to draw: the start of the day after each day start is
// remembered, so that a pan or zoom step works out only the days it brings into view. What it
// remembers holds for the time zone it was worked out in (TZ); a change of TZ forgets it.
class DayLines {
  public:
    // The times (seconds since 2001-01-01 UTC) of the day lines for the range from `start` to
    // `end`: the start of the local calendar day that contains `start` (at or before `start`),
    // then the start of every following day that begins before `end`. A day of 23 or 25 hours
    // still ends at the next local midnight. Empty when `start` is not before `end`.
    std::vector<double> times(double start, double end);

    // What follows the start of a day: the same local time a calendar day later, and the
    // start of that day.
    struct Next {
        double added = 0;
        double dayStart = 0;
    };

  private:
    std::string zone_;
    std::unordered_map<double, Next> next_;  // by the start of the day before
};

}  // namespace service
