#include "tests/app/window_on_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace program_testing {

std::optional<WindowOnDisplay> windowOnDisplay(const std::string& display,
                                               const std::string& title) {
    ::Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return std::nullopt;
    std::optional<WindowOnDisplay> found;
    ::Window root = DefaultRootWindow(x), parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes{};
            if (XFetchName(x, children[i], &name) && name && title == name &&
                XGetWindowAttributes(x, children[i], &attributes) &&
                attributes.map_state == IsViewable) {
                found = WindowOnDisplay{attributes.x, attributes.y, attributes.width,
                                        attributes.height};
                XSizeHints hints{};
                long supplied = 0;
                if (XGetWMNormalHints(x, children[i], &hints, &supplied) &&
                    (hints.flags & PMinSize)) {
                    found->minimumWidth = hints.min_width;
                    found->minimumHeight = hints.min_height;
                }
            }
            if (name)
                XFree(name);
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(x);
    return found;
}

bool clickOnDisplay(const std::string& display, int x, int y) {
    ::Display* x11 = XOpenDisplay(display.c_str());
    if (!x11)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    const bool clicked = XTestQueryExtension(x11, &event, &error, &major, &minor);
    if (clicked) {
        XTestFakeMotionEvent(x11, -1, x, y, CurrentTime);
        XSync(x11, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        XTestFakeButtonEvent(x11, 1, True, CurrentTime);
        XTestFakeButtonEvent(x11, 1, False, CurrentTime);
        XSync(x11, False);
    }
    XCloseDisplay(x11);
    return clicked;
}

}  // namespace program_testing
