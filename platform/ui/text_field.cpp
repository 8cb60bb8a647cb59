#include "platform/ui/text_field.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/pango_text.h"
#include "platform/ui/window.h"

namespace ui {

namespace {
constexpr float kPadding = 6;

bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
}  // namespace

TextField::TextField(const gfx::Rect& frame) : Control(frame) {
    setOpaque(false);
}

void TextField::setText(std::optional<std::string> text) {
    if (text) {
        text = gfx::pango::validUtf8(*text);
    }
    text_ = std::move(text);
    caret_ = text_ ? text_->size() : 0;
    setNeedsDisplay();
}

void TextField::setFont(const gfx::Font& font) {
    font_ = font;
    setNeedsDisplay();
}

void TextField::setSecureTextEntry(bool secure) {
    secure_ = secure;
    setNeedsDisplay();
}

bool TextField::isEditing() const {
    Window* w = window();
    return w && w->focusedField().get() == this;
}

bool TextField::becomeFirstResponder() {
    Window* w = window();
    if (!w || !isEnabled()) {
        return false;
    }
    w->setFocusedField(std::static_pointer_cast<TextField>(shared_from_this()));
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isEditing()) {
        return false;
    }
    window()->setFocusedField(nullptr);
    return true;
}

void TextField::focusChanged(bool focused) {
    auto keep = shared_from_this();
    setNeedsDisplay();
    sendActionsForControlEvents(focused ? EditingDidBegin : EditingDidEnd);
}

void TextField::changed() {
    setNeedsDisplay();
    sendActionsForControlEvents(EditingChanged);
}

void TextField::insertText(std::string_view text) {
    std::string clean;
    for (char c : gfx::pango::validUtf8(text)) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
            clean += c;
        }
    }
    if (clean.empty()) {
        return;
    }
    if (!text_) {
        text_ = std::string();
    }
    text_->insert(caret_, clean);
    caret_ += clean.size();
    changed();
}

void TextField::deleteBackward() {
    if (!text_ || caret_ == 0) {
        return;
    }
    std::size_t start = caret_ - 1;
    while (start > 0 && continuation((*text_)[start])) {
        --start;
    }
    text_->erase(start, caret_ - start);
    caret_ = start;
    changed();
}

void TextField::deleteForward() {
    if (!text_ || caret_ >= text_->size()) {
        return;
    }
    std::size_t end = caret_ + 1;
    while (end < text_->size() && continuation((*text_)[end])) {
        ++end;
    }
    text_->erase(caret_, end - caret_);
    changed();
}

void TextField::moveCaret(int characters) {
    if (!text_) {
        return;
    }
    for (; characters < 0 && caret_ > 0; ++characters) {
        do {
            --caret_;
        } while (caret_ > 0 && continuation((*text_)[caret_]));
    }
    for (; characters > 0 && caret_ < text_->size(); --characters) {
        do {
            ++caret_;
        } while (caret_ < text_->size() && continuation((*text_)[caret_]));
    }
    setNeedsDisplay();
}

void TextField::moveCaretToStart() {
    caret_ = 0;
    setNeedsDisplay();
}

void TextField::moveCaretToEnd() {
    caret_ = text_ ? text_->size() : 0;
    setNeedsDisplay();
}

gfx::Size TextField::sizeThatFits(gfx::Size size) const {
    return {size.width, kHeight};
}

void TextField::endTrackingWithTouch(const Touch* touch, const Event*) {
    if (touch && isInsideForTracking(touch->locationInView(this))) {
        becomeFirstResponder();
    }
}

void TextField::drawRect(const gfx::Rect&) {
    gfx::Context& c = *currentGraphicsContext();
    const gfx::Rect b = bounds();
    c.beginPath();
    c.addRoundedRect(b.insetBy(0.5f, 0.5f), 5);
    c.setFillColor(gfx::Color::white());
    c.setStrokeColor(isEditing() ? gfx::Color::rgb(0.30f, 0.50f, 0.85f) : gfx::Color::grey(0.45f));
    c.setLineWidth(1);
    c.drawPath(gfx::PathDrawingMode::FillStroke);
    // What is drawn: the text, or a bullet for each of its characters (the caret after as
    // many bullets as characters before it).
    std::string shown = text_ ? *text_ : std::string();
    std::size_t shownCaret = caret_;
    if (secure_) {
        std::string bullets;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (i == caret_) {
                shownCaret = bullets.size();
            }
            if (!continuation(shown[i])) {
                bullets += "\u2022";
            }
        }
        if (caret_ >= shown.size()) {
            shownCaret = bullets.size();
        }
        shown = std::move(bullets);
    }
    const float caretX = font_.advance(std::string_view(shown).substr(0, shownCaret));
    // The text slides left when the caret would leave the box.
    const float room = b.width() - 2 * kPadding;
    const float shift = std::max(0.0f, caretX - room + 2);
    c.save();
    c.clipToRect(b.insetBy(2, 2));
    const float baseline = std::round(b.y() + (b.height() + font_.ascent() - font_.descent()) / 2);
    c.setFont(font_);
    c.setFillColor(isEnabled() ? gfx::Color::black() : gfx::Color::grey(0.5f));
    c.drawText(shown, {b.x() + kPadding - shift, baseline});
    if (isEditing()) {
        c.setFillColor(gfx::Color::rgb(0.26f, 0.42f, 0.95f));
        c.fillRect({std::round(b.x() + kPadding - shift + caretX), baseline - font_.ascent(), 2,
                    font_.ascent() + font_.descent()});
    }
    c.restore();
}

}  // namespace ui
