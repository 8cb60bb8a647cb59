/*
 * Draws a button and works out its size from per-state tables of titles, title colours, shadow
 * colours, images and background images. Each setter stores its value in a map keyed by state bits
 * and asks for a redraw. Each getter resolves a state through lookup, which tries the exact state,
 * then single flags, then the normal entry. drawRect reads the control's current state and paints
 * the type's box, then the background, the image and the title, centred together as one row.
 * sizeThatFits measures the same content, using the normal state only.
 */
#include "platform/ui/button.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
// Side of the square frame and fitted size of the information-style types, in points.
constexpr float kInfoSize = 22;
const gfx::Color kRoundedTitle = gfx::Color::rgb(0.196f, 0.310f, 0.522f);

}  // namespace

Button::Button(ButtonType type) : type_(type) {
    font_ = type == ButtonType::RoundedRect ? gfx::Font::boldSystem(15) : gfx::Font::boldSystem(15);
    if (type == ButtonType::RoundedRect) {
        // Rounded buttons start with a coloured normal title that turns white when highlighted;
        // the other types start with a white normal title, which every unset state falls back to.
        titleColors_[ControlStateNormal] = kRoundedTitle;
        titleColors_[ControlStateHighlighted] = gfx::Color::white();
    } else {
        titleColors_[ControlStateNormal] = gfx::Color::white();
    }
    if (type == ButtonType::InfoLight || type == ButtonType::InfoDark ||
        type == ButtonType::DetailDisclosure || type == ButtonType::ContactAdd) {
        // Only the four information-style types get a frame here; the others keep an empty frame
        // until the caller sets one.
        View::setFrame({0, 0, kInfoSize, kInfoSize});
    }
}

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) {
    return std::make_shared<Button>(type);
}

template <class T>
T Button::lookup(const std::map<unsigned, T>& table, unsigned state, T fallback) {
    // An exact match wins first, so a combined key such as highlighted|selected (1|4 = 5) beats
    // any single flag stored for the same button.
    if (auto it = table.find(state); it != table.end()) {
        return it->second;
    }
    // The single flags, most specific first, then normal.
    for (unsigned flag : {ControlStateDisabled, ControlStateHighlighted, ControlStateSelected}) {
        // For state 6 (disabled|selected), disabled is checked before selected, so a disabled
        // entry is used when both exist.
        if (state & flag) {
            if (auto it = table.find(flag); it != table.end()) {
                return it->second;
            }
        }
    }
    if (auto it = table.find(ControlStateNormal); it != table.end()) {
        return it->second;
    }
    // Reached only when not even the normal state has an entry.
    return fallback;
}

void Button::setTitle(std::string title, unsigned state) {
    titles_[state] = std::move(title);
    setNeedsDisplay();
}

std::string Button::titleForState(unsigned state) const {
    return lookup<std::string>(titles_, state, "");
}

void Button::setTitleColor(gfx::Color color, unsigned state) {
    titleColors_[state] = color;
    setNeedsDisplay();
}

gfx::Color Button::titleColorForState(unsigned state) const {
    return lookup<gfx::Color>(titleColors_, state, gfx::Color::white());
}

void Button::setTitleShadowColor(gfx::Color color, unsigned state) {
    shadowColors_[state] = color;
    setNeedsDisplay();
}

void Button::setImage(ImagePtr image, unsigned state) {
    images_[state] = std::move(image);
    setNeedsDisplay();
}

ImagePtr Button::imageForState(unsigned state) const {
    return lookup<ImagePtr>(images_, state, nullptr);
}

void Button::setBackgroundImage(ImagePtr image, unsigned state) {
    backgrounds_[state] = std::move(image);
    setNeedsDisplay();
}

ImagePtr Button::backgroundImageForState(unsigned state) const {
    return lookup<ImagePtr>(backgrounds_, state, nullptr);
}

void Button::setTitleFont(const gfx::Font& font) {
    font_ = font;
    setNeedsDisplay();
}

void Button::setTitleShadowOffset(gfx::Size offset) {
    shadowOffset_ = offset;
    setNeedsDisplay();
}

gfx::Size Button::sizeThatFits(gfx::Size) const {
    // Every type other than Custom and RoundedRect reports the fixed information size and ignores
    // its content.
    if (type_ != ButtonType::Custom && type_ != ButtonType::RoundedRect) {
        return {kInfoSize, kInfoSize};
    }
    const std::string title = titleForState(ControlStateNormal);
    // Sizes come from the normal state only, and fractional text metrics are rounded up to whole
    // points.
    float width = title.empty() ? 0 : std::ceil(font_.advance(title));
    float height = title.empty() ? 0 : std::ceil(font_.lineHeight());
    if (auto image = imageForState(ControlStateNormal)) {
        // The image sits beside the title, so the widths add and the height is the taller of the
        // two.
        width += image->size().width;
        height = std::max(height, image->size().height);
    }
    if (auto background = backgroundImageForState(ControlStateNormal)) {
        // A background lies under both, so it can only widen or heighten the result to its own
        // size.
        width = std::max(width, background->size().width);
        height = std::max(height, background->size().height);
    }
    if (type_ == ButtonType::RoundedRect) {
        // Rounded buttons add 12 points on each side and 7 above and below, with a 37-point
        // minimum height: a 60x18 title gives 84x37.
        return {width + 24, std::max(height + 14, 37.0f)};
    }
    return {width, height};
}

void Button::drawRoundedBox(gfx::Context& c, const gfx::Rect& rect) const {
    c.beginPath();
    // Insetting by half a point keeps the 1-point stroke inside the bounds; the corner radius is
    // 9.
    c.addRoundedRect(rect.insetBy(0.5f, 0.5f), 9);
    if (isHighlighted()) {
        c.setFillColor(gfx::Color::rgb(0.16f, 0.42f, 0.85f));
    } else {
        c.setFillColor(gfx::Color::white());
    }
    c.setStrokeColor(gfx::Color::grey(0.55f));
    c.setLineWidth(1);
    c.drawPath(gfx::PathDrawingMode::FillStroke);
}

void Button::drawInfo(gfx::Context& c, const gfx::Rect& rect) const {
    // Every information type except InfoLight draws the dark variant: a grey ring with a white
    // mark.
    const bool dark = type_ != ButtonType::InfoLight;
    const gfx::Color ring = dark ? gfx::Color::grey(0.25f) : gfx::Color::white();
    const gfx::Color mark = dark ? gfx::Color::white() : gfx::Color::grey(0.25f);
    // The circle is 4 points smaller than the shorter side: a 22-point button gives an 18-point
    // circle, and so u = 1.
    const float d = std::min(rect.width(), rect.height()) - 4;
    const gfx::Rect circle{rect.midX() - d / 2, rect.midY() - d / 2, d, d};
    c.setFillColor(isHighlighted() ? ring.withAlpha(0.6f) : ring);
    c.fillEllipseInRect(circle);
    c.setFillColor(mark);
    // u scales glyph geometry laid out for an 18-point circle.
    const float u = d / 18;
    // The dot and the stem of the "i".
    c.fillEllipseInRect({rect.midX() - 1.5f * u, circle.minY() + 3 * u, 3 * u, 3 * u});
    c.fillRect({rect.midX() - 1.5f * u, circle.minY() + 7.5f * u, 3 * u, 7.5f * u});
}

void Button::drawRect(const gfx::Rect&) {
    gfx::Context& c = *currentGraphicsContext();
    const gfx::Rect b = bounds();
    const unsigned s = state();
    if (type_ == ButtonType::InfoLight || type_ == ButtonType::InfoDark ||
        type_ == ButtonType::DetailDisclosure || type_ == ButtonType::ContactAdd) {
        // Information buttons draw only the glyph; titles and images set on them are not drawn.
        drawInfo(c, b);
        return;
    }
    if (type_ == ButtonType::RoundedRect) {
        drawRoundedBox(c, b);
    }
    if (auto background = backgroundImageForState(s)) {
        background->drawInRect(c, b);
    }
    const std::string title = titleForState(s);
    auto image = imageForState(s);
    const float titleWidth = title.empty() ? 0 : font_.advance(title);
    const float imageWidth = image ? image->size().width : 0;
    // Title and image are centred as one row and rounded to a whole point: a width of 100 with a
    // 40-point title and a 20-point image gives x = round(40 / 2) = 20.
    float x = std::round(b.x() + (b.width() - titleWidth - imageWidth) / 2);
    if (image) {
        const gfx::Size is = image->size();
        image->drawInRect(
            c, {x, std::round(b.y() + (b.height() - is.height) / 2), is.width, is.height});
        x += is.width;
    }
    // The overlay comes after the image but before the title, so the title keeps its colour.
    if (isHighlighted() && adjustsImageWhenHighlighted_ && type_ == ButtonType::Custom &&
        (image || backgroundImageForState(s))) {
        // Darken what was drawn (not the transparent parts).
        cairo_t* cr = c.cairo();
        cairo_save(cr);
        // ATOP keeps the target's alpha and blends the translucent black only where something is
        // already drawn, so transparent pixels stay transparent.
        cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    if (!title.empty()) {
        c.setFont(font_);
        const float baseline =
            std::round(b.y() + (b.height() + font_.ascent() - font_.descent()) / 2);
        // The shadow colour comes only from the normal-state entry, whatever the current state is.
        if (auto it = shadowColors_.find(ControlStateNormal); it != shadowColors_.end()) {
            c.setShadow(shadowOffset_, 0, it->second);
        }
        gfx::Color color = titleColorForState(s);
        // A disabled button without an explicit disabled colour shows the resolved colour at half
        // its alpha.
        if (!isEnabled() && !titleColors_.count(ControlStateDisabled)) {
            color = color.withAlpha(color.alpha * 0.5f);
        }
        c.setFillColor(color);
        c.drawText(title, {x, baseline});
        // Cleared so that later drawing in the same context is not shadowed.
        c.clearShadow();
    }
}

}  // namespace ui
