/*
 * Reads a window's geometry, size hints, frame extents and icon from an X server, grabs screen
 * pixels, and fakes pointer clicks, so tests can check a running program from outside. Each public
 * function opens its own display connection, does its work, and closes it before returning, so no
 * Xlib state outlives a call. windowOnDisplay uses findTitled to search the window tree
 * depth-first from the root, then uses property to read the EWMH properties of the window it
 * found.
 */
#include "tests/app/window_on_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace program_testing {

namespace {

// The 32-bit items of a property of `window`; empty when it is not set.
std::vector<unsigned long> property(::Display* x, ::Window window, const char* name, Atom type) {
    std::vector<unsigned long> items;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The request covers at most 1 << 20 32-bit units from offset 0 and does not delete the
    // property. A failed request, an unset property, or a different type or format leaves `items`
    // empty.
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 1 << 20, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
        data) {
        if (actual == type && format == 32) {
            // Xlib hands 32-bit items as longs, sign-extended.
            const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                items.push_back(values[i] & 0xffffffffUL);
        }
        // The buffer Xlib allocated is freed on every path that returned data, whether or not the
        // items were kept.
        XFree(data);
    }
    return items;
}

// The mapped window titled `title` among `window` and the windows below it.
std::optional<::Window> findTitled(::Display* x, ::Window window, const std::string& title) {
    char* name = nullptr;
    XWindowAttributes attributes{};
    // A window matches only when its name equals `title` exactly and it is viewable. A titled
    // window that is unmapped, or has an unmapped ancestor, is passed over, and the search goes on
    // below it.
    const bool found = XFetchName(x, window, &name) && name && title == name &&
                       XGetWindowAttributes(x, window, &attributes) &&
                       attributes.map_state == IsViewable;
    if (name)
        XFree(name);
    if (found)
        return window;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    std::optional<::Window> below;
    if (XQueryTree(x, window, &root, &parent, &children, &count)) {
        // Children are visited in XQueryTree's order, bottom of the stacking order first, and the
        // first match stops the loop. So of two matching windows, the first one reached wins.
        for (unsigned i = 0; i < count && !below; ++i)
            below = findTitled(x, children[i], title);
        if (children)
            XFree(children);
    }
    return below;
}

}  // namespace

std::optional<WindowOnDisplay> windowOnDisplay(const std::string& display,
                                               const std::string& title) {
    ::Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return std::nullopt;
    std::optional<WindowOnDisplay> found;
    const ::Window root = DefaultRootWindow(x);
    if (const auto window = findTitled(x, root, title)) {
        XWindowAttributes attributes{};
        int left = 0, top = 0;
        ::Window child = 0;
        if (XGetWindowAttributes(x, *window, &attributes) &&
            XTranslateCoordinates(x, *window, root, 0, 0, &left, &top, &child)) {
            // A result exists only when both queries succeed; a matching window whose attributes
            // or coordinates cannot be read still gives nullopt.
            found.emplace();
            found->x = left;
            found->y = top;
            found->width = attributes.width;
            found->height = attributes.height;
            XSizeHints hints{};
            long supplied = 0;
            // The minimum stays 0 unless the hints carry PMinSize.
            if (XGetWMNormalHints(x, *window, &hints, &supplied) && (hints.flags & PMinSize)) {
                found->minimumWidth = hints.min_width;
                found->minimumHeight = hints.min_height;
            }
            const auto extents = property(x, *window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
            // The property's order (left, right, top, bottom) is the order of FrameExtents'
            // fields. Any count other than four leaves `frame` empty.
            if (extents.size() == 4)
                found->frame =
                    FrameExtents{static_cast<int>(extents[0]), static_cast<int>(extents[1]),
                                 static_cast<int>(extents[2]), static_cast<int>(extents[3])};
            found->icon = property(x, *window, "_NET_WM_ICON", XA_CARDINAL);
        }
    }
    // `found` holds only copied values, so the connection can be closed before it is returned.
    XCloseDisplay(x);
    return found;
}

std::optional<gfx::Image> screenPixels(const std::string& display, int left, int top, int width,
                                       int height) {
    ::Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return std::nullopt;
    std::optional<gfx::Image> pixels;
    if (XImage* shot = XGetImage(x, DefaultRootWindow(x), left, top, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), AllPlanes, ZPixmap)) {
        pixels.emplace(width, height);
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                // Red is taken from bits 16–23, green from 8–15 and blue from 0–7, with alpha
                // forced to 255. For example, 0x336699 becomes (0x33, 0x66, 0x99, 255).
                const unsigned long rgb = XGetPixel(shot, column, row);
                pixels->setPixel(column, row,
                                 {static_cast<std::uint8_t>(rgb >> 16 & 0xff),
                                  static_cast<std::uint8_t>(rgb >> 8 & 0xff),
                                  static_cast<std::uint8_t>(rgb & 0xff), 255});
            }
        }
        XDestroyImage(shot);
    }
    XCloseDisplay(x);
    return pixels;
}

bool clickOnDisplay(const std::string& display, int x, int y) {
    ::Display* x11 = XOpenDisplay(display.c_str());
    if (!x11)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    // The result reports only whether XTEST is present, not whether the click reached any window.
    const bool clicked = XTestQueryExtension(x11, &event, &error, &major, &minor);
    if (clicked) {
        // Screen -1 means the screen the pointer is currently on; x and y are absolute coordinates
        // on it.
        XTestFakeMotionEvent(x11, -1, x, y, CurrentTime);
        XSync(x11, False);
        // Syncing first puts the motion on the server before the pause, so the pointer rests at
        // (x, y) for the whole 200 ms before the press.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Pressing and then releasing button 1 with no gap makes a single left click.
        XTestFakeButtonEvent(x11, 1, True, CurrentTime);
        XTestFakeButtonEvent(x11, 1, False, CurrentTime);
        XSync(x11, False);
    }
    XCloseDisplay(x11);
    return clicked;
}

}  // namespace program_testing
