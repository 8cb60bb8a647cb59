/*
 * Draws the score graph and turns touches into pans and zooms. drawRect recomputes the plot area
 * from the bounds, then paints back to front in a fixed order, and each step maps world points
 * through m_PlotMap and m_WorldMap. The histories are read from the service at every draw, while
 * DayLines carries day starts from one draw to the next. Gestures change only m_WorldMap and
 * request a redraw. Their flags start a gesture on its first move and are cleared when a finger of
 * this view ends or is cancelled.
 */
#include "service/screens/QADataGraphView.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/log.h"
#include "service/screens/QADataGraphGeometry.h"
#include "service/store/NorvaneQAService.h"

namespace service {
namespace {

// Seconds in a day, for the starting range of one day either side of now.
constexpr double kDay = 86400;

// A horizontal score band: filled from lower to upper, labelled near its top right edge.
struct Band {
    float lower, upper;
    gfx::Color colour;
    const char* label;
};
// Neighbouring bands overlap by 0.01 of a score, where both colours show.
constexpr Band kBands[] = {
    {0.0f, 3.34f, {1, 0, 0}, "Poor"},
    {3.33f, 6.67f, {0.557f, 0.553f, 0.573f}, "Good"},
    {6.66f, 10.0f, {0, 1, 0}, "Excellent"},
};

constexpr gfx::Color kDayLine{0.7f, 0.7f, 1.0f};
constexpr gfx::Color kAxis = gfx::Color::grey(0.75f);
constexpr gfx::Color kSeries = gfx::Color::grey(0.5f);

// Narrowed to float like the world rectangle, so event times fall on the same grid as the range
// they are mapped through.
float worldTime(base::Date date) {
    return static_cast<float>(date.timeIntervalSinceReferenceDate());
}

}  // namespace

void DrawAlignedText(gfx::Context& context, const char* text, double x, double y, double size,
                     double alignment) {
    // For example, size 12 gives a 16.72-point font (12 × 4/3 × 1.045).
    const gfx::Font font("Helvetica", static_cast<float>(size * 4 / 3 * 1.045));
    context.setFont(font);
    const double width = font.advance(text);
    // With alignment 50, a text 100 points wide starts 50 points left of x.
    context.drawText(text,
                     {static_cast<float>(x - width * alignment / 100), static_cast<float>(y)});
}

QADataGraphView::QADataGraphView(const gfx::Rect& frame, NorvaneQAService* service)
    : ui::View(frame), service_(service) {
    doInit();
}

void QADataGraphView::doInit() {
    setOpaque(false);
    setClearsContextBeforeDrawing(true);
    setUserInteractionEnabled(true);
    setMultipleTouchEnabled(true);
    setExclusiveTouch(true);
    const double now = base::Date::now().timeIntervalSinceReferenceDate();
    // Both ends are computed in double from one reading of now, and only then narrowed.
    const float start = static_cast<float>(now - kDay);
    const float end = static_cast<float>(now + kDay);
    m_WorldMap = {start, 10, end - start, -10};
    m_WorldShiftingActive = 0;
    m_WorldScalingActive = 0;
}

NorvaneQAService& QADataGraphView::service() const {
    return service_ ? *service_ : NorvaneQAService::sharedInstance();
}

void QADataGraphView::setWorldMap(const gfx::Rect& world) {
    m_WorldMap = world;
    setNeedsDisplay();
}

gfx::Point QADataGraphView::getPlotFromWorld(gfx::Point world) const {
    return plotFromWorld(m_PlotMap, m_WorldMap, world);
}

gfx::Point QADataGraphView::getWorldFromPlot(gfx::Point plot) const {
    return worldFromPlot(m_PlotMap, m_WorldMap, plot);
}

void QADataGraphView::drawCaliQAPointInContext(gfx::Context& context, gfx::Point world) const {
    const gfx::Point p = getPlotFromWorld(world);
    // The 7-point square runs from 3 left to 4 right of the point and from 2 above to 5 below it.
    // With the line width 2 left by drawAxes, its rim reaches 5 points right of the point.
    const gfx::Rect square{p.x - 3, p.y - 2, 7, 7};
    // Saved and restored so the white fill and grey stroke do not carry over to the next segment.
    context.save();
    context.setFillColor(gfx::Color::white());
    context.fillEllipseInRect(square);
    context.setStrokeColor(kSeries);
    context.strokeEllipseInRect(square);
    context.restore();
}

void QADataGraphView::drawRect(const gfx::Rect&) {
    gfx::Context* c = ui::currentGraphicsContext();
    // Without a current context nothing is drawn, and m_PlotMap keeps the value of the last draw.
    if (!c)
        return;
    // Recomputed at every draw, so after a resize every step maps through the new plot area;
    // gestures in between use this draw's value.
    m_PlotMap = graphPlotRect(bounds());
    drawPlotArea(*c);
    drawBands(*c);
    drawDayLines(*c);
    drawMarks(*c);
    // The order is significant: drawAxes leaves line width 2 set, and drawSeries relies on it for
    // its dots.
    drawAxes(*c);
    drawScoreTicks(*c);
    drawRangeDates(*c);
    drawSeries(*c);
}

void QADataGraphView::drawPlotArea(gfx::Context& c) const {
    c.setFillColor(gfx::Color::white());
    c.fillRect(m_PlotMap);
}

void QADataGraphView::drawBands(gfx::Context& c) const {
    const float x = m_PlotMap.x(), w = m_PlotMap.width();
    for (const Band& band : kBands) {
        c.save();
        // Score 10 maps to the plot's top, so `upper` gives the smaller y and top lies above
        // bottom.
        const float top = getPlotFromWorld({0, band.upper}).y;
        const float bottom = getPlotFromWorld({0, band.lower}).y;
        c.setFillColor(band.colour.withAlpha(0.1f));
        c.fillRect({x, top, w, bottom - top});
        c.setFillColor(gfx::Color::black().withAlpha(0.25f));
        // Right-aligned (100) 10 points inside the plot's right edge, with the baseline 24 points
        // below the band's top.
        DrawAlignedText(c, band.label, x + w - 10, top + 24, 12, 100);
        c.restore();
    }
}

void QADataGraphView::drawDayLines(gfx::Context& c) {
    const float y = m_PlotMap.y(), h = m_PlotMap.height();
    const double rangeStart = m_WorldMap.x();
    const double rangeEnd = m_WorldMap.x() + m_WorldMap.width();
    const bool debug = base::debugLogging();
    if (debug)
        base::debugLogf("%s", base::Date::sinceReferenceDate(rangeStart).description().c_str());
    c.save();
    // Clipped because the first day start lies at or before the range start, that is, left of the
    // plot.
    c.clipToRect(m_PlotMap);
    c.setFillColor(kDayLine);
    // All day lines go into one path that is filled once; each is a 1-point-wide rectangle
    // covering the plot's full height.
    c.beginPath();
    for (double t : dayLines_.times(rangeStart, rangeEnd)) {
        if (debug)
            base::debugLogf("date = %s", base::Date::sinceReferenceDate(t).description().c_str());
        c.addRect({getPlotFromWorld({static_cast<float>(t), 0}).x, y, 1, h});
    }
    c.fillPath();
    c.restore();
}

void QADataGraphView::drawMarks(gfx::Context& c) const {
    const float x = m_PlotMap.x(), y = m_PlotMap.y();
    const float w = m_PlotMap.width(), h = m_PlotMap.height();
    c.save();
    c.clipToRect(m_PlotMap);
    c.setFillColor(gfx::Color::rgb(1, 0, 0));
    // The present moment is read at each draw, so the red line only moves when the view is
    // redrawn.
    c.fillRect({getPlotFromWorld({worldTime(base::Date::now()), 0}).x, y, 1, h});
    c.setFillColor(gfx::Color::black());
    for (const auto& event : service().calibrationEvents()) {
        // Calibrations without a date get no line.
        if (const std::optional<base::Date> date = event->date())
            c.fillRect({getPlotFromWorld({worldTime(*date), 0}).x, y, 1, h});
    }
    // The inner shadow: white rectangles just outside the plot whose shadows alone fall
    // inside it.
    c.setFillColor(gfx::Color::white());
    // The shadow offsets point into the plot: 5 right, 5 left and 5 down from the left, right and
    // top sides, but only 1 up from the bottom; the top rectangle is also inset 4 points at each
    // end.
    c.setShadow({5, 0}, 5);
    c.fillRect({x - 10, y, 10, h});
    c.setShadow({-5, 0}, 5);
    c.fillRect({x + w, y, 10, h});
    c.setShadow({0, 5}, 5);
    c.fillRect({x + 4, y - 10, w - 8, 10});
    c.setShadow({0, -1}, 5);
    c.fillRect({x, y + h, w, 10});
    // Restoring also drops the clip and the shadow, which the later steps would otherwise inherit.
    c.restore();
}

void QADataGraphView::drawAxes(gfx::Context& c) const {
    const float x = m_PlotMap.x(), y = m_PlotMap.y();
    const float w = m_PlotMap.width(), h = m_PlotMap.height();
    c.setLineWidth(2);
    c.setStrokeColor(kAxis);
    c.beginPath();
    // The x axis runs 1 point below the plot from 2 points left of it, and the y axis runs 1 point
    // left of it, so the 2-point strokes sit on the edge of the white area.
    c.moveTo(x - 2, y + h + 1);
    c.addLineTo(x + w, y + h + 1);
    c.moveTo(x - 1, y);
    c.addLineTo(x - 1, y + h);
    c.strokePath();
}

void QADataGraphView::drawScoreTicks(gfx::Context& c) const {
    const float x = m_PlotMap.x();
    // Scores 0, 2, …, 10: six ticks.
    for (int score = 0; score <= 10; score += 2) {
        const float py = getPlotFromWorld({0, static_cast<float>(score)}).y;
        c.setFillColor(kAxis);
        c.fillRect({x - 6, py, 5, 2});
        char text[10];
        // "%2.1f" gives "0.0" up to "10.0", which fit the 10-byte buffer.
        std::snprintf(text, sizeof text, "%2.1f", static_cast<double>(score));
        c.setFillColor(gfx::Color::black());
        // Alignment 80 puts four fifths of the number left of x - 20, with the baseline 5 points
        // below the tick.
        DrawAlignedText(c, text, x - 20, py + 5, 10, 80);
    }
}

void QADataGraphView::drawRangeDates(gfx::Context& c) const {
    const float x = m_PlotMap.x(), y = m_PlotMap.y(), w = m_PlotMap.width();
    // The strip spans the plot's width from the view's top down to the plot's top. Its labels use
    // 98% of that width and its upper three quarters, with the baseline on the three-quarter line.
    const gfx::Rect strip{x, bounds().y(), w, y - bounds().y()};
    const gfx::Rect labels = fractionRect(strip, 0.01f, 0, 0.99f, 0.75f);
    const float start = m_WorldMap.x(), span = m_WorldMap.width();
    const std::string first = base::formatDate(base::Date::sinceReferenceDate(start),
                                               base::DateStyle::Medium, base::DateStyle::None);
    const std::string last = base::formatDate(base::Date::sinceReferenceDate(start + span),
                                              base::DateStyle::Medium, base::DateStyle::None);
    // Only the middle label carries a time; the two ends show the date alone.
    const std::string middle = base::formatDate(base::Date::sinceReferenceDate(start + span / 2),
                                                base::DateStyle::Medium, base::DateStyle::Short);
    const double baseline = labels.y() + labels.height();
    c.setFillColor(gfx::Color::black());
    // Each label is centred (50) on its point, so the first and last stick out past the plot's
    // edges by half their width.
    DrawAlignedText(c, first.c_str(), labels.x(), baseline, 12, 50);
    DrawAlignedText(c, last.c_str(), labels.x() + labels.width(), baseline, 12, 50);
    DrawAlignedText(c, middle.c_str(), labels.x() + labels.width() / 2, baseline, 12, 50);
}

void QADataGraphView::drawSeries(gfx::Context& c) const {
    const float x = m_PlotMap.x(), y = m_PlotMap.y();
    const float w = m_PlotMap.width(), h = m_PlotMap.height();
    const auto& events = service().qaTestEvents();
    std::vector<gfx::Point> points;
    points.reserve(events.size());
    for (const auto& event : events) {
        if (const std::optional<base::Date> date = event->date()) {
            // A missing score becomes 0, and the score is then truncated to an integer, so 7.8 is
            // plotted at 7; points keep the service's order.
            points.push_back({worldTime(*date), static_cast<float>(static_cast<int>(
                                                    event->calibratedScore().value_or(0)))});
        }
    }
    c.save();
    // The clip reaches 10 points above the plot so that dots at score 10 are not cut off.
    c.clipToRect({x, y - 10, w, h + 10});
    // The shading goes down to score -0.5, below the plot's bottom, where the clip trims it.
    const float floor = getPlotFromWorld({0, -0.5f}).y;
    // A pair wholly beyond either side of the plot draws nothing that shows (the dot reaches
    // 5 points right of its point, the line 1 point around it): it is passed over.
    const float leftmost = x - 6, rightmost = x + w + 6;
    // Each pass draws segment i-1 to i and then the dot at i-1, so every dot lies over both
    // segments that meet at it; the last dot follows the loop.
    for (std::size_t i = 1; i < points.size(); ++i) {
        const gfx::Point previous = getPlotFromWorld(points[i - 1]);
        const gfx::Point current = getPlotFromWorld(points[i]);
        if ((previous.x < leftmost && current.x < leftmost) ||
            (previous.x > rightmost && current.x > rightmost)) {
            continue;
        }
        c.beginPath();
        c.moveTo(previous.x, previous.y);
        c.addLineTo(current.x, current.y);
        c.addLineTo(current.x, floor);
        c.addLineTo(previous.x, floor);
        c.closePath();
        c.setFillColor(gfx::Color::black().withAlpha(0.2f));
        c.fillPath();
        c.setStrokeColor(kSeries);
        c.setLineWidth(2);
        c.strokeLine(previous, current);
        drawCaliQAPointInContext(c, points[i - 1]);
    }
    if (!points.empty())
        drawCaliQAPointInContext(c, points.back());
    c.restore();
}

void QADataGraphView::touchesMoved(const ui::TouchSet&, const ui::Event& event) {
    const ui::TouchSet mine = event.touchesForView(this);
    // One finger: the first move only records its position; each later move pans by the distance
    // since the previous one.
    if (mine.count() == 1) {
        const gfx::Point p = mine.anyObject()->locationInView(this);
        if (!m_WorldShiftingActive) {
            m_WorldShiftRef = p;
            m_WorldShiftingActive = 1;
        } else {
            m_WorldShift = p;
            // Only the start of the range changes; the current point becomes the reference for the
            // next step.
            m_WorldMap.origin.x = pannedStart(m_PlotMap, m_WorldMap, m_WorldShiftRef, m_WorldShift);
            m_WorldShiftRef = m_WorldShift;
        }
        setNeedsDisplay();
    }
    // The counts are tested separately, so going from one finger to two starts a zoom while the
    // pan flag stays set.
    if (mine.count() == 2) {
        // Signed horizontal distance; the first move stores its magnitude as the reference, and
        // zoomStep takes the magnitude later.
        const float d = mine[0]->locationInView(this).x - mine[1]->locationInView(this).x;
        if (!m_WorldScalingActive) {
            m_WorldScalingRef.x = std::fabs(d);
            m_WorldScalingActive = 1;
        } else {
            const ZoomStep step = zoomStep(m_WorldMap.x(), m_WorldMap.width(), m_WorldScalingRef.x,
                                           d, m_PlotMap.width());
            // The returned reference is this step's distance, or the previous reference when the
            // fingers were too close, and it becomes the next reference.
            m_WorldScaling.x = step.reference;
            m_WorldMap.origin.x = step.start;
            m_WorldMap.size.width = step.span;
            m_WorldScalingRef.x = m_WorldScaling.x;
            setNeedsDisplay();
        }
    }
}

void QADataGraphView::endGestures(const ui::TouchSet& touches, const ui::Event& event) {
    // The gesture counts as this view's if the event still lists touches for it or an ending touch
    // belongs to it. Lifting one of two fingers clears both flags, so the remaining finger starts
    // a new pan on its next move.
    bool mine = !event.touchesForView(this).empty();
    for (const auto& touch : touches) {
        if (touch->view().get() == this)
            mine = true;
    }
    if (mine) {
        m_WorldShiftingActive = 0;
        m_WorldScalingActive = 0;
    }
}

void QADataGraphView::touchesEnded(const ui::TouchSet& touches, const ui::Event& event) {
    endGestures(touches, event);
}

void QADataGraphView::touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) {
    endGestures(touches, event);
}

}  // namespace service
