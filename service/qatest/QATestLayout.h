// Where the QA view draws: the background rectangle of a redraw during the test, and the
// lines of the results text at the end, fitted to a square in the middle of the redraw area.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/gfx/geometry.h"

namespace service {

// The redraw rectangle rounded to whole points, halves upwards: each of x, y, width and height
// becomes floor(value + 0.5), width and height taken as (x + w) - x and (y + h) - y.
gfx::Rect qaBackgroundRect(gfx::Rect redraw);

// The font size, in points, of the results text for a size parameter s.
double qaFontSize(double s);

// One centred line of the results.
struct QATestResultsLine {
    std::string text;
    double baseline = 0;  // y of the baseline
    double size = 0;      // the size parameter s; the font is qaFontSize(s)
};

// The results text laid out in the square of the redraw rectangle's shorter side.
struct QATestResultsLayout {
    double left = 0;     // L: left edge of the square
    double top = 0;      // T: top edge
    double width = 0;    // Sh
    double height = 0;   // Sv
    double centreX = 0;  // cx: every line is centred on it
    std::array<QATestResultsLine, 5> lines;
};

QATestResultsLayout qaResultsLayout(gfx::Rect redraw, int32_t calibrated, int32_t uncalibrated,
                                    int32_t stepsPerMode);

// The top of the results panel (its labels "Results" and the two scores, `labelsHeight` from
// its top) in a view with these bounds: just below the last line of the results text drawn in
// the square, or as low as the labels still fit when the view is too short for that.
float qaResultsPanelTop(const gfx::Rect& bounds, float labelsHeight);

}  // namespace service
