// The window's size: the range it takes (every screen is made to work from the minimum up) and
// the size it opens at on a display, as pure functions of what the display offers. Sizes are
// in points, SDL's screen coordinates, in which a display's usable area is given too.
#pragma once

#include "platform/gfx/geometry.h"

namespace host {

// The smallest window: the tablet's portrait width, and a laptop's 768 pixels of height less
// a panel and a title bar. The size it opens at where that fits. The largest one taken.
inline constexpr gfx::Size kMinimumWindowSize{768, 560};
inline constexpr gfx::Size kDefaultWindowSize{1024, 768};
inline constexpr gfx::Size kMaximumWindowSize{8192, 8192};

// Whether a size asked for (--size) is one the window takes: from the minimum to the largest,
// in whole points.
bool isWindowSizeInRange(gfx::Size size);

// What the window manager puts around the window's content on each side, in points.
using Decorations = gfx::EdgeInsets;

// What is taken for the decorations where the display does not tell them: a title bar.
inline constexpr Decorations kAssumedDecorations{40, 0, 0, 0};

// The size the window opens at on a display whose usable area (the screen less its panels)
// is `usable`: the default size where it fits with its decorations, otherwise as much of it
// as fits, and never below the minimum (then the window is larger than the area).
gfx::Size openingWindowSize(gfx::Size usable, Decorations decorations);

// Where the content of a window of `size` goes so that the window with its decorations stands
// centred in the usable area; a window larger than the area keeps its title bar on the
// area's top and its left edge on the area's left.
gfx::Point openingWindowOrigin(const gfx::Rect& usable, gfx::Size size, Decorations decorations);

}  // namespace host
