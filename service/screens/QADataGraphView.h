// The score graph of the overview screen: the calibrated score of every stored QA test result
// against its date, over three score bands (Poor, Good, Excellent), with a line at the start
// of every local calendar day, a red line at the present moment and a black line at every
// stored calibration. One finger pans the time axis; two fingers zoom it around the middle of
// the visible range, from two hours to 364 days.
//
// The view reads the service's histories at every draw and keeps no copy of them; between
// draws it keeps only the plot and world rectangles and the gesture state. It is always drawn
// whole. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gfx/context.h"
#include "platform/ui/view.h"
#include "service/screens/QADataGraphGeometry.h"

namespace service {

class NorvaneQAService;

class QADataGraphView : public ui::View {
  public:
    // A graph showing one day either side of the moment it is made. It reads `service`, or
    // NorvaneQAService::sharedInstance() at each draw when that is null.
    explicit QADataGraphView(const gfx::Rect& frame = {}, NorvaneQAService* service = nullptr);

    // The map between the world (seconds since 2001-01-01 UTC, scores) and view coordinates,
    // through the plot area of the last draw and the visible range.
    gfx::Point getPlotFromWorld(gfx::Point world) const;
    gfx::Point getWorldFromPlot(gfx::Point plot) const;

    // The plot area of the last draw, in view coordinates.
    const gfx::Rect& plotMap() const { return m_PlotMap; }
    // The visible part of the world: x the start of the visible range, width its span in
    // seconds, y 10 and height -10.
    const gfx::Rect& worldMap() const { return m_WorldMap; }
    // Shows another range (for tests and benchmarks; the user moves it by gestures).
    void setWorldMap(const gfx::Rect& world);
    bool isPanning() const { return m_WorldShiftingActive != 0; }
    bool isZooming() const { return m_WorldScalingActive != 0; }

    // One point of the QA series (world units): a white dot with a grey rim in the current
    // line width.
    void drawCaliQAPointInContext(gfx::Context& context, gfx::Point world) const;

    // Pan with one finger of this view, zoom with two.
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
    // A finger of this view lifted or cancelled: the next move starts a new gesture.
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

  protected:
    void drawRect(const gfx::Rect& rect) override;

  private:
    // The steps of drawRect, in their order, over the plot area of this draw (m_PlotMap).
    // The plot area, white; the rest of the view stays transparent.
    void drawPlotArea(gfx::Context& context) const;
    // The three score bands, each with its label at the right.
    void drawBands(gfx::Context& context) const;
    // A line at the start of every local calendar day of the visible range.
    void drawDayLines(gfx::Context& context);
    // Inside the plot: the present moment (red), every calibration (black), the inner shadow.
    void drawMarks(gfx::Context& context) const;
    // The axes, in line width 2, which stays for the rest of the draw.
    void drawAxes(gfx::Context& context) const;
    // A tick at every second score, with its number.
    void drawScoreTicks(gfx::Context& context) const;
    // The dates of the range's start, middle and end above the plot.
    void drawRangeDates(gfx::Context& context) const;
    // The QA series: under each segment a shaded area down past score 0, the segment, and
    // each dot after both segments that meet at it.
    void drawSeries(gfx::Context& context) const;

    void doInit();
    NorvaneQAService& service() const;
    void endGestures(const ui::TouchSet& touches, const ui::Event& event);

    NorvaneQAService* service_ = nullptr;
    gfx::Rect m_PlotMap;
    gfx::Rect m_WorldMap;
    std::uint8_t m_WorldShiftingActive = 0;
    gfx::Point m_WorldShiftRef;
    gfx::Point m_WorldShift;
    std::uint8_t m_WorldScalingActive = 0;
    gfx::Point m_WorldScaling;
    gfx::Point m_WorldScalingRef;
    // The day lines' dates, remembered from draw to draw.
    DayLines dayLines_;
};

// Draws one line of text with its baseline at y and its left end at x - width * alignment /
// 100 (0 starts it at x, 50 centres it, 100 ends it there), in Helvetica at size * 4/3 *
// 1.045 points and the current fill colour.
void DrawAlignedText(gfx::Context& context, const char* text, double x, double y, double size,
                     double alignment);

}  // namespace service
