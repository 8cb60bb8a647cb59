/*
 * Draws a bar button as a slate shape with a one-point border and a white title. The shape is a
 * rounded rectangle, or, for a back button, one whose left end comes to a point. sizeThatFits
 * sizes the button from its title, and drawRect centres the title between margins that leave room
 * for the point.
 */
#include "platform/ui/bar_button.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {

namespace {
constexpr float kPi = std::numbers::pi_v<float>;
// Slate boxes, darker than any row of the bar, under white titles at 7:1.
const gfx::Color kButtonFill = gfx::Color::rgb(0.28f, 0.35f, 0.44f);
const gfx::Color kButtonHighlighted = gfx::Color::rgb(0.18f, 0.23f, 0.30f);
const gfx::Color kButtonBorder = gfx::Color::rgb(0.16f, 0.20f, 0.26f);
}  // namespace

BarButton::BarButton(bool back) : Button(ButtonType::Custom), back_(back) {
    setTitleFont(gfx::Font::boldSystem(12));
    setTitleColor(gfx::Color::white());
}

gfx::Size BarButton::sizeThatFits(gfx::Size) const {
    // Title width rounded up plus 20, plus 8 for back, at least 40: a title 33.2 wide gives 54, or
    // 62 as back.
    float width = std::ceil(titleFont().advance(titleForState(ControlStateNormal))) + 20;
    if (back_) {
        width += 8;
    }
    return {std::max(width, 40.0f), kHeight};
}

void BarButton::drawRect(const gfx::Rect&) {
    gfx::Context& c = *currentGraphicsContext();
    // Half-point inset puts the one-point stroke's edges on whole points.
    const gfx::Rect b = bounds().insetBy(0.5f, 0.5f);
    const float r = 5;
    c.beginPath();
    // Point at mid-left, edges meeting it 10 points in, right corners rounded with radius 5.
    if (back_) {
        const float tip = 10;
        c.moveTo(b.minX(), b.midY());
        c.addLineTo(b.minX() + tip, b.minY());
        c.addLineTo(b.maxX() - r, b.minY());
        c.addArc(b.maxX() - r, b.minY() + r, r, -kPi / 2, 0, false);
        c.addLineTo(b.maxX(), b.maxY() - r);
        c.addArc(b.maxX() - r, b.maxY() - r, r, 0, kPi / 2, false);
        c.addLineTo(b.minX() + tip, b.maxY());
        c.closePath();
    } else {
        c.addRoundedRect(b, r);
    }
    c.setFillColor(isHighlighted() ? kButtonHighlighted : kButtonFill);
    c.setStrokeColor(kButtonBorder);
    c.setLineWidth(1);
    c.drawPath(gfx::PathDrawingMode::FillStroke);
    const std::string title = titleForState(ControlStateNormal);
    c.setFont(titleFont());
    const float width = titleFont().advance(title);
    const float left = back_ ? 14 : 10;
    // E.g. a plain button 60 wide with a title 30 wide: x = 10 + (60 - 10 - 10 - 30) / 2 = 15.
    const float x = left + (bounds().width() - left - (back_ ? 6 : 10) - width) / 2;
    const float baseline =
        std::round((bounds().height() + titleFont().ascent() - titleFont().descent()) / 2);
    // Disabled buttons draw the title in half-transparent white.
    c.setFillColor(isEnabled() ? gfx::Color::white() : gfx::Color::grey(1, 0.5f));
    c.drawText(title, {x, baseline});
}

}  // namespace ui
