// For tests that check a screen in a small window: whether a view lies wholly inside the
// window, where a user can reach it, and whether a label shows its whole text.
//
//     EXPECT_TRUE(support::insideWindow(*button)) << support::describe(*button);
//     EXPECT_TRUE(support::showsWholeText(*label));
#pragma once

#include <cmath>
#include <sstream>
#include <string>

#include "platform/gfx/font.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace support {

// The sizes a window may have, from the smallest it can be made up, each at scale 1 and 2.
struct WindowCase {
    gfx::Size size;
    float scale = 1;
};

// The window sizes every screen is checked at: the smallest window, short ones as wide as
// common screens, the tablet's two orientations and a tall narrow one.
inline constexpr WindowCase kWindowCases[] = {
    {{768, 560}, 1},  {{768, 560}, 2},  {{800, 560}, 1},  {{800, 560}, 2},
    {{1024, 560}, 1}, {{1024, 560}, 2}, {{1024, 768}, 1}, {{1024, 768}, 2},
    {{768, 1024}, 1}, {{768, 1024}, 2}, {{768, 900}, 1},  {{768, 900}, 2},
};

// A test name for a case, "768x560_scale2".
inline std::string windowCaseName(const WindowCase& c) {
    std::ostringstream name;
    name << c.size.width << "x" << c.size.height << "_scale" << c.scale;
    return name.str();
}

// A view's frame in window points.
inline gfx::Rect frameInWindow(const ui::View& view) {
    return view.convertRectToView(view.bounds(), nullptr);
}

// Whether `inner` lies within `outer`, edges included (half a point of rounding allowed).
inline bool within(const gfx::Rect& inner, const gfx::Rect& outer) {
    constexpr float slack = 0.5f;
    return inner.minX() >= outer.minX() - slack && inner.minY() >= outer.minY() - slack &&
           inner.maxX() <= outer.maxX() + slack && inner.maxY() <= outer.maxY() + slack;
}

// Whether the whole view lies inside its window, so that every point of it can be touched.
inline bool insideWindow(const ui::View& view) {
    const ui::Window* window = view.window();
    return window && within(frameInWindow(view), window->bounds());
}

// Whether the whole view lies inside its superview's bounds, so that none of it is cut off
// by a border drawn there or by clipping.
inline bool insideSuperview(const ui::View& view) {
    const auto superview = view.superview();
    return superview && within(view.frame(), superview->bounds());
}

// Whether a label's frame holds all of its text: wrapped at its width, in no more lines
// than it may use and no taller than its frame (a single line no wider than the frame).
inline bool showsWholeText(const ui::Label& label) {
    const gfx::Rect frame = label.frame();
    gfx::TextLayout text(label.text(), label.font());
    if (label.numberOfLines() == 1) {
        return std::ceil(label.font().advance(label.text())) <= frame.width();
    }
    text.setWidth(frame.width());
    text.setLineBreak(gfx::LineBreak::WordWrap);
    const bool linesFit = label.numberOfLines() == 0 || text.lineCount() <= label.numberOfLines();
    return linesFit && std::ceil(text.size().height) <= frame.height() &&
           std::ceil(text.size().width) <= frame.width();
}

// "(x, y, w, h)" of a view's frame in window points, for messages.
inline std::string describe(const ui::View& view) {
    const gfx::Rect r = frameInWindow(view);
    std::ostringstream out;
    out << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
    return out.str();
}

}  // namespace support
