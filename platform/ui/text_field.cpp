/*
 * Keeps one line of UTF-8 text and a caret as a byte offset, with both edited by the window's
 * keyboard calls. Caret moves and deletions step between stops given by gfx::TextLine for the
 * current font. shown() builds what is drawn, either the text itself or bullets with a mapped
 * caret. textOrigin slides that text left so the caret stays inside the box, and drawRect and
 * caretPosition both use it.
 */
#include "platform/ui/text_field.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/pango_text.h"
#include "platform/ui/window.h"

namespace ui {

namespace {
constexpr float kPadding = 6;
}  // namespace

TextField::TextField(const gfx::Rect& frame) : Control(frame) {
    setOpaque(false);
}

void TextField::setText(std::optional<std::string> text) {
    if (text) {
        // Invalid UTF-8 is cleaned first, so later caret stops see well-formed text. Nothing stays
        // nothing.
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
    // shared_from_this yields a base pointer, so it is cast back to TextField for the window's
    // focus.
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
    // A strong reference keeps the field alive while its actions run, even if one of them drops
    // it.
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
        // Bytes below 0x20 and 0x7F are dropped. Bytes of multi-byte characters are 0x80 or above,
        // so they pass. Example: "a\tb" becomes "ab".
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
            clean += c;
        }
    }
    // Input that filters to nothing sends no editing changed and leaves a nothing text as nothing.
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

void TextField::paste(std::string_view text) {
    // Line breaks: line feed, carriage return, next line, line and paragraph separators.
    std::size_t end = text.find_first_of("\n\r");
    for (std::string_view separator : {"\u0085", "\u2028", "\u2029"})
        end = std::min(end, text.find(separator));
    insertText(text.substr(0, end));
}

void TextField::deleteBackward() {
    if (!text_ || caret_ == 0) {
        return;
    }
    // This erases the bytes from the previous stop up to the caret, so a multi-byte character goes
    // in one step.
    const std::size_t start = gfx::TextLine(*text_, font_).stopBefore(caret_);
    text_->erase(start, caret_ - start);
    caret_ = start;
    changed();
}

void TextField::deleteForward() {
    if (!text_ || caret_ >= text_->size()) {
        return;
    }
    const std::size_t end = gfx::TextLine(*text_, font_).stopAfter(caret_);
    // The caret stays put, since only bytes after it are removed.
    text_->erase(caret_, end - caret_);
    changed();
}

void TextField::moveCaret(int characters) {
    if (!text_) {
        return;
    }
    const gfx::TextLine line(*text_, font_);
    // Each step moves one stop. Steps left over at either end of the text are dropped.
    for (; characters < 0 && caret_ > 0; ++characters) {
        caret_ = line.stopBefore(caret_);
    }
    for (; characters > 0 && caret_ < text_->size(); --characters) {
        caret_ = line.stopAfter(caret_);
    }
    setNeedsDisplay();
}

void TextField::moveCaretOnScreen(int characters) {
    if (!text_) {
        return;
    }
    if (secure_) {
        // Bullets run left to right, so screen order and text order agree for a secure field.
        moveCaret(characters);  // bullets run left to right
        return;
    }
    const gfx::TextLine line(*text_, font_);
    for (; characters != 0; characters += characters < 0 ? 1 : -1) {
        caret_ = line.movedOnScreen(caret_, characters);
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

TextField::Shown TextField::shown() const {
    const std::string text = text_ ? *text_ : std::string();
    if (!secure_) {
        return {text, caret_};
    }
    // A bullet for each character, the caret after as many bullets as characters before it.
    constexpr std::string_view kBullet = "\u2022";
    Shown shown;
    const gfx::TextLine line(text, font_);
    // The caret lands after the last stop at or before caret_. Example: stops 0, 1, 2, 3 and
    // caret_ 2 give three bullets with the caret after two, which is byte 6, as each bullet is
    // three bytes.
    for (std::size_t stop : line.caretStops()) {
        if (stop > 0) {
            shown.text += kBullet;
        }
        if (stop <= caret_) {
            shown.caret = shown.text.size();
        }
    }
    return shown;
}

float TextField::textOrigin(const gfx::TextLine& line, std::size_t shownCaret) const {
    // The text slides left when the caret would leave the box.
    const float room = bounds().width() - 2 * kPadding;
    // The extra 2 is the caret's width. Example: width 200 leaves room 188. A caret offset of 250
    // gives shift 64 and origin -58, so the caret is drawn at 192 to 194, just inside the right
    // padding.
    const float shift = std::max(0.0f, line.caretOffset(shownCaret) - room + 2);
    return bounds().x() + kPadding - shift;
}

float TextField::caretPosition() const {
    const Shown s = shown();
    const gfx::TextLine line(s.text, font_);
    // This is rounded as drawRect rounds the drawn caret, so both give the same left edge.
    return std::round(textOrigin(line, s.caret) + line.caretOffset(s.caret));
}

gfx::Size TextField::sizeThatFits(gfx::Size size) const {
    // The height is always kHeight; the width asked for is kept.
    return {size.width, kHeight};
}

void TextField::endTrackingWithTouch(const Touch* touch, const Event*) {
    // The field takes the focus only when the touch lifts inside it.
    if (touch && isInsideForTracking(touch->locationInView(this))) {
        becomeFirstResponder();
    }
}

void TextField::drawRect(const gfx::Rect&) {
    gfx::Context& c = *currentGraphicsContext();
    const gfx::Rect b = bounds();
    c.beginPath();
    // The half-point inset keeps the 1-point border stroke inside the bounds.
    c.addRoundedRect(b.insetBy(0.5f, 0.5f), 5);
    c.setFillColor(gfx::Color::white());
    c.setStrokeColor(isEditing() ? gfx::Color::rgb(0.30f, 0.50f, 0.85f) : gfx::Color::grey(0.45f));
    c.setLineWidth(1);
    c.drawPath(gfx::PathDrawingMode::FillStroke);
    const Shown s = shown();
    const gfx::TextLine line(s.text, font_);
    const float origin = textOrigin(line, s.caret);
    c.save();
    // The clip stops text that has slid left from drawing over the border.
    c.clipToRect(b.insetBy(2, 2));
    // This centres ascent plus descent in the box. Example: height 31, ascent 16, descent 4 gives
    // 21.5, which rounds to a baseline of 22.
    const float baseline = std::round(b.y() + (b.height() + font_.ascent() - font_.descent()) / 2);
    c.setFont(font_);
    c.setFillColor(isEnabled() ? gfx::Color::black() : gfx::Color::grey(0.5f));
    c.drawText(s.text, {origin, baseline});
    if (isEditing()) {
        // Where Pango puts the caret: the end of a right-to-left text is at its left.
        c.setFillColor(gfx::Color::rgb(0.26f, 0.42f, 0.95f));
        c.fillRect({std::round(origin + line.caretOffset(s.caret)), baseline - font_.ascent(), 2,
                    font_.ascent() + font_.descent()});
    }
    c.restore();
}

}  // namespace ui
