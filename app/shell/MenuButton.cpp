/*
 * Draws a menu row entirely by hand. The constructor fixes the title colours, the font and a clear
 * background. Each drawRect() call then paints, from the bounds, the state and the stored detail,
 * a rounded card, the title at the left, a chevron at the right and the detail squeezed into the
 * room between them.
 */
#include "app/shell/MenuButton.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/font.h"

namespace app {
namespace {

constexpr float kInset = 18;
constexpr float kChevronWidth = 8;
constexpr float kRadius = 10;
const gfx::Color kTitleColour = gfx::Color::rgb(0.12f, 0.2f, 0.36f);
const gfx::Color kDisabledTitleColour{0.6f, 0.6f, 0.6f, 1.0f};

}  // namespace

MenuButton::MenuButton(std::string title, std::string detail)
    : ui::Button(ui::ButtonType::Custom), detail_(std::move(detail)) {
    setTitle(std::move(title));
    setTitleColor(kTitleColour);
    // Greyed while the button is off (the report button sets the same colour itself).
    setTitleColor(kDisabledTitleColour, ui::ControlStateDisabled);
    setTitleFont(gfx::Font::boldSystem(18));
    setBackgroundColor(gfx::Color::clear());
}

void MenuButton::drawRect(const gfx::Rect&) {
    gfx::Context* c = ui::currentGraphicsContext();
    if (!c)
        return;
    const gfx::Rect b = bounds();
    // A disabled button never draws pressed, even while highlighted.
    const bool pressed = isHighlighted() && isEnabled();

    c->beginPath();
    // The half-point inset keeps the one-point stroke wholly inside the bounds.
    c->addRoundedRect(b.insetBy(0.5f, 0.5f), kRadius);
    c->setFillColor(pressed ? gfx::Color::rgb(0.85f, 0.9f, 0.98f) : gfx::Color::white());
    c->setStrokeColor(gfx::Color::grey(0.7f));
    c->setLineWidth(1);
    c->drawPath(gfx::PathDrawingMode::FillStroke);

    const gfx::Font& titleFont = this->titleFont();
    const std::string title = titleForState(state());
    const float titleWidth = titleFont.advance(title);
    c->setFont(titleFont);
    c->setFillColor(titleColorForState(state()));
    const float titleBaseline =
        std::round(b.y() + (b.height() + titleFont.ascent() - titleFont.descent()) / 2);
    c->drawText(title, {b.x() + kInset, titleBaseline});

    // The chevron, then the detail right-aligned before it, cut where it would meet the title.
    const gfx::Color faint = gfx::Color::grey(0.5f, isEnabled() ? 1.0f : 0.5f);
    const float chevronX = b.maxX() - kInset - kChevronWidth;
    c->setStrokeColor(faint);
    c->setLineWidth(2);
    c->beginPath();
    c->moveTo(chevronX, b.midY() - 6);
    c->addLineTo(chevronX + kChevronWidth - 2, b.midY());
    c->addLineTo(chevronX, b.midY() + 6);
    c->strokePath();

    const float detailRight = chevronX - 12;
    // Example: a row 400 wide puts the chevron at 374 and the detail's right edge at 362. A title
    // 150 wide puts the detail's left edge at 18 + 150 + 16 = 184, so the detail has 178 points.
    const float detailLeft = b.x() + kInset + titleWidth + 16;
    // With no detail, or a title so long it leaves no room, only the title and chevron show.
    if (detail_.empty() || detailRight <= detailLeft)
        return;
    gfx::TextLayout detail(detail_, gfx::Font::system(15));
    detail.setWidth(detailRight - detailLeft);
    detail.setMaximumLines(1);
    detail.setLineBreak(gfx::LineBreak::TailTruncate);
    detail.setAlignment(gfx::TextAlignment::Right);
    c->setFillColor(faint);
    // The single truncated line is centred on the row's middle and rounded to a whole point.
    detail.draw(*c, {detailLeft, std::round(b.midY() - detail.size().height / 2)});
}

}  // namespace app
