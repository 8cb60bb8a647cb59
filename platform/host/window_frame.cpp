#include "platform/host/window_frame.h"

// The platform's headers come first: Xlib's macros (None, Status, Bool) would meet them.
#include "platform/base/clock.h"
#include "platform/base/log.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace host {

namespace {

// The X display and window of an SDL window on X; none on another display.
struct XWindow {
    ::Display* display = nullptr;
    ::Window window = 0;
};

std::optional<XWindow> xWindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    return XWindow{info.info.x11.display, info.info.x11.window};
}

// X errors while it lives are ignored: a window named by a property may be gone (a window
// manager's check window, left behind when it ended), which Xlib's own handler would end the
// program for.
class IgnoredErrors {
  public:
    explicit IgnoredErrors(::Display* display) : display_(display) {
        XSync(display_, False);
        previous_ = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    }
    ~IgnoredErrors() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    IgnoredErrors(const IgnoredErrors&) = delete;
    IgnoredErrors& operator=(const IgnoredErrors&) = delete;

  private:
    ::Display* display_;
    XErrorHandler previous_ = nullptr;
};

// The 32-bit items of a property of `type` on `window`; empty when it is not set.
std::vector<long> property(::Display* display, ::Window window, const char* name, Atom type) {
    std::vector<long> items;
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const IgnoredErrors ignored(display);
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, type,
                           &actualType, &format, &count, &after, &data) == Success &&
        data) {
        if (actualType == type && format == 32) {
            const long* values = reinterpret_cast<const long*>(data);  // Xlib's 32-bit items
            items.assign(values, values + count);
        }
        XFree(data);
    }
    return items;
}

// What the running window manager does about frames (EWMH 1.5, "Root Window Properties"): the
// root's _NET_SUPPORTING_WM_CHECK names a window whose own names itself while the manager
// runs, and _NET_SUPPORTED lists the properties and messages it honours.
enum class FrameTelling { Never, OnceShown, WhenAsked };

FrameTelling frameTelling(::Display* display) {
    const ::Window root = DefaultRootWindow(display);
    const auto check = property(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.empty())
        return FrameTelling::Never;
    const auto own =
        property(display, static_cast<::Window>(check[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (own.empty() || own[0] != check[0])
        return FrameTelling::Never;
    const auto supported = property(display, root, "_NET_SUPPORTED", XA_ATOM);
    const auto lists = [&](const char* name) {
        const long atom = static_cast<long>(XInternAtom(display, name, False));
        return std::find(supported.begin(), supported.end(), atom) != supported.end();
    };
    if (!lists("_NET_FRAME_EXTENTS"))
        return FrameTelling::Never;
    return lists("_NET_REQUEST_FRAME_EXTENTS") ? FrameTelling::WhenAsked : FrameTelling::OnceShown;
}

std::optional<Decorations> frameOf(const XWindow& x) {
    // left, right, top, bottom
    const auto extents = property(x.display, x.window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (extents.size() != 4)
        return std::nullopt;
    return Decorations{static_cast<float>(extents[2]), static_cast<float>(extents[0]),
                       static_cast<float>(extents[3]), static_cast<float>(extents[1])};
}

// Seconds after which a request for the frame that got no answer is made again.
constexpr double kAskAgain = 0.25;

// Asks the window manager to set _NET_FRAME_EXTENTS on the window before it is shown (EWMH
// 1.5, "_NET_REQUEST_FRAME_EXTENTS").
void requestFrame(const XWindow& x) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = x.window;
    event.xclient.message_type = XInternAtom(x.display, "_NET_REQUEST_FRAME_EXTENTS", False);
    event.xclient.format = 32;
    XSendEvent(x.display, DefaultRootWindow(x.display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(x.display);
}

// Whether SDL has taken in the frame (it reads the property when it hears of its change).
bool sdlKnows(SDL_Window* window, const Decorations& frame) {
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right);
    return Decorations{static_cast<float>(top), static_cast<float>(left),
                       static_cast<float>(bottom), static_cast<float>(right)} == frame;
}

// Waits at most `seconds` for the display to send something.
void waitForDisplay(::Display* display, double seconds) {
    if (XEventsQueued(display, QueuedAlready) > 0)
        return;  // read already, with a reply: SDL takes it on its next pump
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    ::poll(&connection, 1, static_cast<int>(std::ceil(seconds * 1000)));
}

}  // namespace

std::optional<Decorations> learnFrame(SDL_Window* window, double patience) {
    const auto x = xWindowOf(window);
    if (!x)
        return std::nullopt;
    const FrameTelling telling = frameTelling(x->display);
    if (telling == FrameTelling::Never) {
        base::debugLogf("window frame: no window manager tells it");
        return std::nullopt;
    }
    if (telling == FrameTelling::OnceShown)
        SDL_ShowWindow(window);
    const double start = base::Clock::monotonicNow();
    double asked = start - kAskAgain;
    for (;;) {
        // A manager that is still starting may drop the request: it is asked again.
        if (telling == FrameTelling::WhenAsked &&
            base::Clock::monotonicNow() - asked >= kAskAgain) {
            requestFrame(*x);
            asked = base::Clock::monotonicNow();
        }
        SDL_PumpEvents();
        const auto frame = frameOf(*x);
        const double waited = base::Clock::monotonicNow() - start;
        const bool known = frame && sdlKnows(window, *frame);
        if (known || waited >= patience) {
            if (frame)
                base::debugLogf(
                    "window frame: %g %g %g %g (top, left, bottom, right) told %s "
                    "after %.0f ms%s",
                    frame->top, frame->left, frame->bottom, frame->right,
                    telling == FrameTelling::WhenAsked ? "when asked" : "once shown", waited * 1000,
                    known ? "" : ", not yet known to SDL");
            else
                base::logf("the window manager told no frame within %g s: a title bar is assumed",
                           patience);
            return frame;
        }
        waitForDisplay(x->display, std::min(patience - waited, kAskAgain));
    }
}

std::optional<Decorations> toldFrame(SDL_Window* window) {
    const auto x = xWindowOf(window);
    if (!x)
        return std::nullopt;
    SDL_PumpEvents();
    return frameOf(*x);
}

}  // namespace host
