// A top-level window as an X server has it: its size and place and the smallest size it asks
// the window manager for; and a click of the display's pointer, as a user's hand makes it.
// Kept apart from the tests so that Xlib's macros meet no other header.
#pragma once

#include <optional>
#include <string>

namespace program_testing {

struct WindowOnDisplay {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int minimumWidth = 0;  // 0 when the window asks for no minimum
    int minimumHeight = 0;
};

// The mapped top-level window titled `title` on the X display `display` (":N"); none when the
// display has none such (yet).
std::optional<WindowOnDisplay> windowOnDisplay(const std::string& display,
                                               const std::string& title);

// Moves the pointer of the X display `display` to (x, y) of its screen and, a moment later (a
// click that comes with the focus is not taken), clicks the left button there, through the
// server's XTEST extension. False when the display has no such extension or cannot be opened.
bool clickOnDisplay(const std::string& display, int x, int y);

}  // namespace program_testing
