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

// The method-choice panel: the chosen method's guide picture, square, with its Start button
// below it; frames of the guide and the button are in the panel's coordinates.
struct QAMethodPanelLayout {
    gfx::Rect panel;
    gfx::Rect guide;
    gfx::Rect start;
};

// The method-choice panel centred in a view with these bounds: 500 by 600 points, the guide 500
// points square at its top and the button 50 points below it, where the view has room for
// that with a margin above and below; in a shorter (or narrower) view the guide shrinks,
// keeping its square and centred across the panel, and the panel with it, so that the whole
// guide and the button stay in the view.
QAMethodPanelLayout qaMethodPanelLayout(const gfx::Rect& bounds);

// The results panel: its label "Results" in one row and the two scores in the row below.
struct QAResultsPanelLayout {
    float top = 0;           // the panel's top in the view
    float titleHeight = 0;   // the row of "Results"
    float scoresHeight = 0;  // the row of the scores, below it
};

// The results panel in a view with these bounds, just below the last line of the results text
// drawn in the square. Its rows are 100 points high where the scores, centred in theirs, then
// end above the background picture in the view's bottom-right corner (`pictureHeight` high);
// in a shorter view each row is as high as its text (`titleTextHeight`, `scoresTextHeight`)
// and a little more, so that the labels stay clear of the picture. Where the view is too short
// even for that, the panel moves up as far as it must to end in the view.
QAResultsPanelLayout qaResultsPanelLayout(const gfx::Rect& bounds, float titleTextHeight,
                                          float scoresTextHeight, float pictureHeight);

}  // namespace service
