/*
 * Computes the geometry the QA view uses: the rounded background rectangle of a redraw, the five
 * centred lines of results text in a square of the redraw's shorter side, the method-choice panel
 * whose square guide shrinks to fit, and the results panel placed below the text's last line.
 * qaResultsPanelLayout calls qaResultsLayout to learn where that last line falls. Both rely on
 * qaFontSize to turn a size parameter into points.
 */
#include "service/qatest/QATestLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace service {
namespace {

// The method-choice panel at full size, and what it keeps in a view too short for that.
constexpr float kMethodPanelWidth = 500;
constexpr float kGuideSide = 500;
constexpr float kStartButtonGap = 50;  // from the guide's bottom to the button's top
constexpr float kStartButtonWidth = 104;
constexpr float kStartButtonHeight = 39;
// The 100 points hold the 50-point gap and the 39-point button, which leaves 11 points below the
// button.
constexpr float kStartButtonSpace = 100;  // the gap, the button and room below it
constexpr float kMethodPanelMargin = 8;   // kept above and below a shrunk panel

// The results panel's rows at full size, and the room a row keeps around its text when short.
constexpr float kResultsRowHeight = 100;
constexpr float kResultsRowPadding = 8;

}  // namespace

gfx::Rect qaBackgroundRect(gfx::Rect redraw) {
    const float x = redraw.x();
    const float y = redraw.y();
    const float w = (x + redraw.width()) - x;
    const float h = (y + redraw.height()) - y;
    // Halves round up: 2.5 becomes 3 and -2.5 becomes -2.
    auto round = [](float v) { return static_cast<float>(std::floor(v + 0.5)); };
    return {round(x), round(y), round(w), round(h)};
}

double qaFontSize(double s) {
    // Scales the size parameter by a fixed factor of about 1.393; for s = 35 the font is about
    // 48.8 points.
    return s * 1.3333333333333333 * 1.045;
}

QATestResultsLayout qaResultsLayout(gfx::Rect redraw, int32_t calibrated, int32_t uncalibrated,
                                    int32_t stepsPerMode) {
    const double x = redraw.x();
    const double y = redraw.y();
    const double w = redraw.width();
    const double h = redraw.height();
    double left, right, top, bottom;
    // A tall or square rect keeps its full width and centres the square vertically; a wide one
    // keeps its height and centres the square across, with the half-side truncated. For 1024 by
    // 768: midX 512, half 384, left 128, right 896, width 768.
    if (w <= h) {
        const double midY = y + h / 2;
        left = x;
        right = x + w;
        top = midY - w / 2;
        bottom = midY + w / 2;
    } else {
        const double midX = x + w / 2;
        top = y;
        bottom = y + h;
        left = midX - std::trunc(h / 2);
        right = midX + std::trunc(h / 2);
    }
    QATestResultsLayout layout;
    layout.left = std::trunc(left);
    layout.top = std::trunc(top);
    layout.width = std::trunc(right - left);
    layout.height = std::trunc(bottom - top);
    layout.centreX = layout.left + layout.width / 2;

    // Every baseline and size scales with the square's side; for Sv = 700 the title sits at top +
    // 175 with s = 28, the first count 80 below it, the second 40 further.
    const double sv = layout.height;
    // The counts go through a bounded buffer of 100 bytes.
    char calibratedLine[100];
    char uncalibratedLine[100];
    std::snprintf(calibratedLine, sizeof calibratedLine,
                  "Patterns detected in calibrated mode: %d / %d", calibrated, stepsPerMode);
    std::snprintf(uncalibratedLine, sizeof uncalibratedLine,
                  "Non-calibrated pattern detection: %d / %d", uncalibrated, stepsPerMode);
    const double y1 = layout.top + sv / 4;
    const double y2 = y1 + 4 * sv / 35;
    const double y3 = y2 + 2 * sv / 35;
    const double y4 = y3 + 4 * sv / 50;
    // The second instruction line goes one line height, 1.1 times its font size, below the first.
    const double y5 = y4 + 1.1 * qaFontSize(sv / 50);
    layout.lines = {{
        {"QA Check Results", y1, sv / 25},
        {calibratedLine, y2, sv / 35},
        {uncalibratedLine, y3, sv / 35},
        {"Tap to start a new check or touch the Back button", y4, sv / 50},
        {"to return to the main menu...", y5, sv / 50},
    }};
    return layout;
}

QAMethodPanelLayout qaMethodPanelLayout(const gfx::Rect& bounds) {
    // The room is the view's height less the button's 100 points, or its width if smaller, less 8
    // points above and below; a 1024 by 600 view gives min(500, 1024) - 16 = 484.
    const float room =
        std::min(bounds.height() - kStartButtonSpace, bounds.width()) - 2 * kMethodPanelMargin;
    // Clamped to 0..500 and floored, so 484 points of room give a 484-point guide in a 584-point
    // panel, while a roomy view keeps 500.
    const float side = std::max(0.0f, std::min(kGuideSide, std::floor(room)));
    const float height = side + kStartButtonSpace;
    QAMethodPanelLayout layout;
    layout.panel = {bounds.midX() - kMethodPanelWidth / 2, bounds.midY() - height / 2,
                    kMethodPanelWidth, height};
    // The panel stays 500 wide, so a shrunk guide is centred across it.
    layout.guide = {std::floor((kMethodPanelWidth - side) / 2), 0, side, side};
    // The button keeps its full size, centred: x = (500 - 104) / 2 = 198.
    layout.start = {(kMethodPanelWidth - kStartButtonWidth) / 2, side + kStartButtonGap,
                    kStartButtonWidth, kStartButtonHeight};
    return layout;
}

QAResultsPanelLayout qaResultsPanelLayout(const gfx::Rect& bounds, float titleTextHeight,
                                          float scoresTextHeight, float pictureHeight) {
    // Only the last line's baseline and size are read, and these depend on the bounds alone, not
    // on the counts.
    const QATestResultsLayout drawn = qaResultsLayout(bounds, 0, 0, 10);
    const QATestResultsLine& last = drawn.lines.back();
    // The last line's descenders, and a little room.
    const double below = last.baseline + 0.5 * qaFontSize(last.size);
    const double pictureTop = bounds.maxY() - pictureHeight;
    QAResultsPanelLayout layout{0, kResultsRowHeight, kResultsRowHeight};
    // The scores' text, centred in a second 100-point row, would end at below + 100 + (100 +
    // scoresTextHeight) / 2; past the picture's top, each row shrinks to its text plus 8 points.
    if (below + kResultsRowHeight + (kResultsRowHeight + scoresTextHeight) / 2 > pictureTop) {
        layout.titleHeight = titleTextHeight + kResultsRowPadding;
        layout.scoresHeight = scoresTextHeight + kResultsRowPadding;
    }
    const double lowest = bounds.maxY() - (layout.titleHeight + layout.scoresHeight);
    // Below the last line, unless the panel would then pass the view's bottom; raised just enough
    // for that, but never above the view's top.
    layout.top = static_cast<float>(std::max(bounds.y() + 0.0, std::min(below, lowest)));
    return layout;
}

}  // namespace service
