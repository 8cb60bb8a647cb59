/*
 * Draws a row of segments, each with a title, and lets a touch choose one. Tracking highlights the
 * segment under the finger through pressed_. On release over that same enabled segment, if it was
 * not already selected, the control selects it and sends ValueChanged. Methods that take an index
 * ignore or reject indices outside the segments. rectForSegmentAtIndex is the one layout used by
 * both hit testing and drawing.
 */
#include "platform/ui/segmented_control.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
// The bar style stands in the navigation bar: slate segments like the bar's buttons, the
// selected one darker; white titles stand at 4.6:1 or more on every row of either.
const gfx::Color kBarTop = gfx::Color::rgb(0.39f, 0.46f, 0.55f);
const gfx::Color kBarBottom = gfx::Color::rgb(0.27f, 0.34f, 0.43f);
const gfx::Color kBarSelectedTop = gfx::Color::rgb(0.16f, 0.22f, 0.32f);
const gfx::Color kBarSelectedBottom = gfx::Color::rgb(0.09f, 0.14f, 0.22f);
const gfx::Color kPlainSelected = gfx::Color::rgb(0.16f, 0.42f, 0.85f);

// Blends channel by channel and forces alpha to 1: t 0 gives a, t 1 gives b, t 0.5 the midpoint.
gfx::Color mix(gfx::Color a, gfx::Color b, float t) {
    return {a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t,
            a.blue + (b.blue - a.blue) * t, 1};
}
}  // namespace

SegmentedControl::SegmentedControl(std::vector<std::string> items) {
    for (auto& title : items) {
        segments_.push_back({std::move(title), true});
    }
    setOpaque(false);
    // The control starts as wide as its titles need and kHeight tall.
    View::setFrame({0, 0, sizeThatFits({}).width, kHeight});
}

std::string SegmentedControl::titleForSegmentAtIndex(int index) const {
    // An out-of-range index yields an empty string.
    return index >= 0 && index < numberOfSegments() ? segments_[std::size_t(index)].title : "";
}

void SegmentedControl::setTitle(std::string title, int index) {
    if (index >= 0 && index < numberOfSegments()) {
        segments_[std::size_t(index)].title = std::move(title);
        setNeedsDisplay();
    }
}

void SegmentedControl::insertSegmentWithTitle(std::string title, int index, Animated) {
    // Out-of-range indices are clamped: a negative index inserts first, and one past the end
    // appends.
    index = std::clamp(index, 0, numberOfSegments());
    segments_.insert(segments_.begin() + index, {std::move(title), true});
    // The selection follows its segment. With segment 2 selected, inserting at 1 or 2 moves the
    // selection to 3; inserting at 3 leaves it at 2.
    if (selected_ >= index) {
        ++selected_;
    }
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = kNoSegment;
    setNeedsDisplay();
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    // An out-of-range index clears the selection. ValueChanged is not sent here; only
    // endTrackingWithTouch sends it.
    if (index < 0 || index >= numberOfSegments()) {
        index = kNoSegment;
    }
    if (index != selected_) {
        selected_ = index;
        setNeedsDisplay();
    }
}

bool SegmentedControl::isEnabledForSegmentAtIndex(int index) const {
    return index >= 0 && index < numberOfSegments() && segments_[std::size_t(index)].enabled;
}

void SegmentedControl::setEnabled(bool enabled, int index) {
    if (index >= 0 && index < numberOfSegments() &&
        segments_[std::size_t(index)].enabled != enabled) {
        segments_[std::size_t(index)].enabled = enabled;
        setNeedsDisplay();
    }
}

void SegmentedControl::setSegmentedControlStyle(SegmentedControlStyle style) {
    style_ = style;
    const gfx::Rect f = frame();
    // Origin and width are kept, and only the height follows the style, so the width is not
    // refitted.
    setFrame({f.x(), f.y(), f.width(), style == SegmentedControlStyle::Bar ? kBarHeight : kHeight});
    setNeedsDisplay();
}

gfx::Font SegmentedControl::font() const {
    return gfx::Font::boldSystem(style_ == SegmentedControlStyle::Bar ? 12 : 14);
}

gfx::Size SegmentedControl::sizeThatFits(gfx::Size) const {
    float widest = 0;
    for (const auto& s : segments_) {
        widest = std::max(widest, std::ceil(font().advance(s.title)));
    }
    // Each segment is the widest title plus 20, at least 44. Titles 30 and 52 wide over 3 segments
    // give 72 each, 216 in all.
    const float each = std::max(widest + 20, 44.0f);
    return {each * static_cast<float>(segments_.size()),
            style_ == SegmentedControlStyle::Bar ? kBarHeight : kHeight};
}

gfx::Rect SegmentedControl::rectForSegmentAtIndex(int index) const {
    const gfx::Rect b = bounds();
    const int n = numberOfSegments();
    if (index < 0 || index >= n) {
        return {};
    }
    // Edges are rounded from exact fractions, so the segments tile the width with no gaps. Width
    // 100 over 3 segments gives edges 0, 33, 67, 100.
    const float left = std::round(b.width() * float(index) / float(n));
    const float right = std::round(b.width() * float(index + 1) / float(n));
    return {b.x() + left, b.y(), right - left, b.height()};
}

int SegmentedControl::segmentAtPoint(gfx::Point p) const {
    for (int i = 0; i < numberOfSegments(); ++i) {
        if (rectForSegmentAtIndex(i).contains(p)) {
            return i;
        }
    }
    return kNoSegment;
}

void SegmentedControl::setPressed(int index) {
    if (pressed_ != index) {
        pressed_ = index;
        setNeedsDisplay();
    }
}

bool SegmentedControl::beginTrackingWithTouch(const Touch& touch, const Event&) {
    const int segment = segmentAtPoint(touch.locationInView(this));
    // A touch outside the segments or on a disabled one returns false and is not tracked.
    downSegment_ = isEnabledForSegmentAtIndex(segment) ? segment : kNoSegment;
    setPressed(downSegment_);
    return downSegment_ != kNoSegment;
}

bool SegmentedControl::continueTrackingWithTouch(const Touch& touch, const Event&) {
    // The highlight shows only while the finger stays over its starting segment. Sliding onto
    // another segment does not press that one.
    setPressed(segmentAtPoint(touch.locationInView(this)) == downSegment_ ? downSegment_
                                                                          : kNoSegment);
    return true;
}

void SegmentedControl::endTrackingWithTouch(const Touch* touch, const Event* event) {
    // A null touch counts as lifting outside every segment.
    const int segment = touch ? segmentAtPoint(touch->locationInView(this)) : kNoSegment;
    setPressed(kNoSegment);
    // Lifting on the segment that is already selected changes nothing and sends nothing.
    if (segment == downSegment_ && segment != kNoSegment && segment != selected_) {
        setSelectedSegmentIndex(segment);
        sendActionsForControlEvents(ValueChanged, event);
    }
    downSegment_ = kNoSegment;
}

void SegmentedControl::cancelTrackingWithEvent(const Event*) {
    setPressed(kNoSegment);
    downSegment_ = kNoSegment;
}

void SegmentedControl::drawRect(const gfx::Rect&) {
    gfx::Context& c = *currentGraphicsContext();
    const gfx::Rect b = bounds();
    const bool bar = style_ == SegmentedControlStyle::Bar;
    const float radius = bar ? 5 : 8;
    // Insetting by half a point keeps the 1-point outline stroke inside the bounds.
    const gfx::Rect outline = b.insetBy(0.5f, 0.5f);
    // Clipping to the rounded outline gives the end segments round corners. The restore drops the
    // clip before the border is stroked.
    c.save();
    c.beginPath();
    c.addRoundedRect(outline, radius);
    c.clip();
    const int rows = static_cast<int>(std::ceil(b.height()));
    for (int i = 0; i < numberOfSegments(); ++i) {
        const gfx::Rect r = rectForSegmentAtIndex(i);
        // A pressed segment is drawn as selected while the finger holds it.
        const bool on = i == selected_ || i == pressed_;
        if (bar) {
            // A vertical gradient, darker for the selected segment.
            for (int y = 0; y < rows; ++y) {
                // t runs from 0 on the top row to 1 on the bottom row: with 30 rows, row 15 has t
                // = 15/29.
                const float t = rows > 1 ? float(y) / float(rows - 1) : 0;
                c.setFillColor(on ? mix(kBarSelectedTop, kBarSelectedBottom, t)
                                  : mix(kBarTop, kBarBottom, t));
                c.fillRect({r.x(), b.y() + float(y), r.width(), 1});
            }
        } else {
            c.setFillColor(on ? kPlainSelected : gfx::Color::white());
            c.fillRect(r);
        }
    }
    c.restore();
    // Borders and dividers.
    const gfx::Color line = bar ? gfx::Color::rgb(0.16f, 0.20f, 0.26f) : gfx::Color::grey(0.55f);
    c.setStrokeColor(line);
    c.setLineWidth(1);
    c.beginPath();
    c.addRoundedRect(outline, radius);
    c.strokePath();
    c.setFillColor(line);
    for (int i = 1; i < numberOfSegments(); ++i) {
        // Each segment after the first gets a 1-point divider at its left edge.
        c.fillRect({rectForSegmentAtIndex(i).x(), b.y(), 1, b.height()});
    }
    // Titles, centred in their segments.
    const gfx::Font f = font();
    c.setFont(f);
    // With height 30, ascent 12 and descent 3, the baseline is round(39 / 2) = 20.
    const float baseline = std::round(b.y() + (b.height() + f.ascent() - f.descent()) / 2);
    for (int i = 0; i < numberOfSegments(); ++i) {
        const gfx::Rect r = rectForSegmentAtIndex(i);
        const std::string& title = segments_[std::size_t(i)].title;
        const bool on = i == selected_ || i == pressed_;
        // Bar titles are always white. Plain titles are white only on the selected fill and dark
        // grey otherwise.
        gfx::Color colour = bar || on ? gfx::Color::white() : gfx::Color::grey(0.30f);
        // A title is dimmed if its segment or the whole control is disabled.
        if (!segments_[std::size_t(i)].enabled || !isEnabled()) {
            colour = colour.withAlpha(0.4f);
        }
        if (bar) {
            c.setShadow({0, -1}, 0, gfx::Color::grey(0, 0.4f));
        }
        c.setFillColor(colour);
        c.drawText(title, {std::round(r.midX() - f.advance(title) / 2), baseline});
        // The shadow is cleared on every pass so it does not carry into later drawing.
        c.clearShadow();
    }
}

}  // namespace ui
