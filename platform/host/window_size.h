// The window's size: the range it takes (every screen is made to work from the minimum up),
// the size and place it opens at on a display, and the scale it draws at, as pure functions of
// what the display offers. Sizes in points are the application's; a display gives its usable
// area and the window manager's frame in its own units (SDL's screen coordinates: pixels on X,
// where a window at scale 2 is twice its points in pixels).
#pragma once

#include <optional>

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

// What the window manager puts around the window's content on each side (its frame).
using Decorations = gfx::EdgeInsets;

// A size or decorations in other units: each length times `by`.
gfx::Size scaled(gfx::Size size, float by);
Decorations scaled(Decorations decorations, float by);

// What is taken for the decorations, in points, where the window manager does not tell them:
// a title bar.
inline constexpr Decorations kAssumedDecorations{40, 0, 0, 0};

// The size the window opens at on a display whose usable area (the screen less its panels)
// is `usable`: the default size where it fits with its decorations, otherwise as much of it
// as fits, and never below the minimum (then the window is larger than the area).
gfx::Size openingWindowSize(gfx::Size usable, Decorations decorations);

// Where the content of a window of `size` goes so that the window with its decorations stands
// centred in the usable area; a window larger than the area keeps its title bar on the
// area's top and its left edge on the area's left.
gfx::Point openingWindowOrigin(const gfx::Rect& usable, gfx::Size size, Decorations decorations);

// Whether the smallest window with its decorations fits in the usable area.
bool smallestWindowFits(gfx::Size usable, Decorations decorations);

// The window's content as it opens, in the display's units.
struct WindowPlacement {
    gfx::Size size;
    gfx::Point origin;  // the content's top left
    friend constexpr bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// The window of `asked` points, or without one of the size that fits (openingWindowSize), on
// a display whose usable area and frame are in units of `pointsPerUnit` points (1 / the scale
// on X), centred by openingWindowOrigin.
WindowPlacement openingWindowPlacement(const gfx::Rect& usable, Decorations frame,
                                       float pointsPerUnit, std::optional<gfx::Size> asked);

// The pixels a point (1 or 2) the desktop asks the window to draw at. GDK_SCALE (`gdkScale`,
// the variable's value, null when unset) decides where it is a whole number from 1 up: 2 from
// 2 up. Otherwise 2 where the display has at least twice the 96 dots an inch of scale 1
// (`dotsPerInch`, 0 where the display does not say), else 1.
float desktopScale(const char* gdkScale, float dotsPerInch);

}  // namespace host
