/*
 * Lays out and draws a label's text with gfx::TextLayout. layout() builds a fresh layout for both
 * sizing and drawing, so the two agree. Each setter stores its value and asks for a redraw;
 * setText skips the redraw when the text is unchanged.
 */
#include "platform/ui/label.h"

#include <cmath>

namespace ui {

Label::Label(const gfx::Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setBackgroundColor(gfx::Color::white());
}

void Label::setText(std::string text) {
    if (text == text_) {
        return;
    }
    text_ = std::move(text);
    setNeedsDisplay();
}

void Label::setFont(const gfx::Font& font) {
    font_ = font;
    setNeedsDisplay();
}

void Label::setTextColor(gfx::Color color) {
    textColor_ = color;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    // Negative counts become 0, the setting for any number of lines.
    numberOfLines_ = std::max(0, lines);
    setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreak mode) {
    lineBreak_ = mode;
    setNeedsDisplay();
}

void Label::setShadowColor(gfx::Color color) {
    shadowColor_ = color;
    setNeedsDisplay();
}

void Label::setShadowOffset(gfx::Size offset) {
    shadowOffset_ = offset;
    setNeedsDisplay();
}

void Label::setEnabled(bool enabled) {
    enabled_ = enabled;
    setNeedsDisplay();
}

gfx::TextLayout Label::layout(float width) const {
    gfx::TextLayout layout(text_, font_);
    // With more than one line, text wraps at words unless another break mode was chosen. With one
    // line word wrapping cannot apply, so it falls back to clipping.
    if (numberOfLines_ != 1) {
        layout.setWidth(width);
        layout.setLineBreak(LineBreak::WordWrap);
        if (lineBreak_ != LineBreak::WordWrap) {
            layout.setLineBreak(lineBreak_);
        }
    } else {
        layout.setWidth(width);
        layout.setLineBreak(lineBreak_ == LineBreak::WordWrap ? LineBreak::Clip : lineBreak_);
    }
    layout.setMaximumLines(numberOfLines_);
    layout.setAlignment(alignment_);
    return layout;
}

gfx::Size Label::sizeThatFits(gfx::Size size) const {
    if (text_.empty()) {
        return {0, 0};
    }
    // One line: as wide as the text. Several: wrapped within the width asked for.
    const float width = numberOfLines_ == 1 ? 0 : size.width;
    // Rounded up so a frame sized from the result is never smaller than the text: 52.3 x 20.1
    // becomes 53 x 21.
    gfx::Size s = layout(width).size();
    return {std::ceil(s.width), std::ceil(s.height)};
}

void Label::drawRect(const gfx::Rect&) {
    if (text_.empty()) {
        return;
    }
    gfx::Context& c = *currentGraphicsContext();
    const gfx::Rect b = bounds();
    gfx::TextLayout text = layout(b.width());
    const gfx::Size size = text.size();
    // Vertically centred, as many lines as fit.
    const float top = std::floor(b.y() + (b.height() - size.height) / 2);
    if (!shadowColor_.isClear()) {
        c.setShadow(shadowOffset_, 0, shadowColor_);
    }
    // Disabled text keeps its colour at half alpha, so opaque black draws at 0.5.
    c.setFillColor(enabled_ ? textColor_ : textColor_.withAlpha(textColor_.alpha * 0.5f));
    text.draw(c, {b.x(), top});
    // Cleared every time, so a shadow set here does not carry into later drawing in the context.
    c.clearShadow();
}

}  // namespace ui
