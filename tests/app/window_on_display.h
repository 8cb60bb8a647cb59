// A top-level window as an X server has it: its size and place on the screen, the smallest
// size it asks the window manager for, the frame the window manager tells and the icon the
// window gives; the screen's pixels; and a click of the display's pointer, as a user's hand
// makes it. Kept apart from the tests so that Xlib's macros meet no other header.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/image.h"

namespace program_testing {

// What the window manager puts around a window, in pixels (_NET_FRAME_EXTENTS).
struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

struct WindowOnDisplay {
    int x = 0;  // the content's top left on the screen
    int y = 0;
    int width = 0;
    int height = 0;
    int minimumWidth = 0;  // 0 when the window asks for no minimum
    int minimumHeight = 0;
    std::optional<FrameExtents> frame;  // none until the window manager tells it
    std::vector<unsigned long> icon;    // _NET_WM_ICON: width, height, ARGB pixels; or empty
};

// The mapped window titled `title` on the X display `display` (":N"), at the top level or in
// the frame a window manager put it in; none when the display has none such (yet).
std::optional<WindowOnDisplay> windowOnDisplay(const std::string& display,
                                               const std::string& title);

// The screen's pixels in the rectangle, opaque; none when they cannot be read.
std::optional<gfx::Image> screenPixels(const std::string& display, int x, int y, int width,
                                       int height);

// Moves the pointer of the X display `display` to (x, y) of its screen and, a moment later (a
// click that comes with the focus is not taken), clicks the left button there, through the
// server's XTEST extension. False when the display has no such extension or cannot be opened.
bool clickOnDisplay(const std::string& display, int x, int y);

}  // namespace program_testing
