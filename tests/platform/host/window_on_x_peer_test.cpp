// The window host on an X display of the test's own (Xvfb), driven by real X input (XTest): a
// page's Ctrl+A and Ctrl+C make the window the owner of the X clipboard and primary selection,
// and Ctrl+V, Shift+Insert and the middle button paste into a field what the X selections
// hold, the window's own and another program's; Ctrl+Q closes the window as its close does.
#include <SDL.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/sdl_host.h"
#include "platform/ui/html_view.h"
#include "platform/ui/text_field.h"
#include "tests/platform/base/temp_dir.h"
#include "tests/platform/host/events_seen.h"
#include "tests/support/virtual_display.h"

// Xlib last: its macros (None, Bool, True) would meet the declarations above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// A page with a field over it.
class Screen : public ui::ViewController {
  public:
    void loadView() override {
        page = std::make_shared<ui::HtmlView>(gfx::Rect{0, 0, 1024, 748});
        setView(page);
    }
    void viewDidLoad() override {
        page->loadHTMLString("<p>AB12CD</p><p>sent by mail</p>", "");
        field = std::make_shared<ui::TextField>(gfx::Rect{100, 200, 300, ui::TextField::kHeight});
        page->addSubview(field);
    }
    std::shared_ptr<ui::HtmlView> page;
    std::shared_ptr<ui::TextField> field;
};

// Another program on the display that owns the clipboard with a text and hands it to whoever
// asks, as UTF8_STRING, from a thread of its own.
class ClipboardOwner {
  public:
    ClipboardOwner(const std::string& display, std::string text) : text_(std::move(text)) {
        x_ = XOpenDisplay(display.c_str());
        if (!x_)
            return;
        window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(x_, "CLIPBOARD", False);
        utf8_ = XInternAtom(x_, "UTF8_STRING", False);
        targets_ = XInternAtom(x_, "TARGETS", False);
        XSetSelectionOwner(x_, clipboard_, window_, CurrentTime);
        XSync(x_, False);
        serving_ = std::thread([this] { serve(); });
    }
    ~ClipboardOwner() {
        stop_ = true;
        if (serving_.joinable())
            serving_.join();
        if (x_)
            XCloseDisplay(x_);
    }
    bool owns() const { return x_ && XGetSelectionOwner(x_, clipboard_) == window_; }

  private:
    void serve() {
        while (!stop_) {
            pollfd ready{ConnectionNumber(x_), POLLIN, 0};
            if (XPending(x_) == 0 && ::poll(&ready, 1, 20) <= 0)
                continue;
            while (XPending(x_) > 0) {
                XEvent event;
                XNextEvent(x_, &event);
                if (event.type == SelectionRequest)
                    answer(event.xselectionrequest);
            }
        }
    }
    // ICCCM §2.2: the text or the list of targets goes into the requestor's property, which a
    // SelectionNotify then names (None: refused).
    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent notify{};
        notify.type = SelectionNotify;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.time = request.time;
        notify.property = request.property == None ? request.target : request.property;
        if (request.target == targets_) {
            const Atom offered[] = {targets_, utf8_};
            XChangeProperty(x_, request.requestor, notify.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
        } else if (request.target == utf8_ || request.target == XA_STRING) {
            XChangeProperty(x_, request.requestor, notify.property, request.target, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(text_.data()),
                            static_cast<int>(text_.size()));
        } else {
            notify.property = None;
        }
        XSendEvent(x_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notify));
        XFlush(x_);
    }

    std::string text_;
    Display* x_ = nullptr;
    Window window_ = 0;
    Atom clipboard_ = 0, utf8_ = 0, targets_ = 0;
    std::atomic<bool> stop_{false};
    std::thread serving_;
};

// The user at the display's keyboard and mouse.
class User {
  public:
    explicit User(const std::string& display) : x_(XOpenDisplay(display.c_str())) {}
    ~User() {
        if (x_)
            XCloseDisplay(x_);
    }
    bool connected() const { return x_ != nullptr; }
    // Presses the keys together, the first held longest (Ctrl, then V).
    void press(std::initializer_list<KeySym> chord) {
        for (KeySym key : chord)
            XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, key), True, CurrentTime);
        for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
            XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, *it), False, CurrentTime);
        XSync(x_, False);
    }
    void click(int x, int y, unsigned button) {
        XTestFakeMotionEvent(x_, 0, x, y, CurrentTime);
        XTestFakeButtonEvent(x_, button, True, CurrentTime);
        XTestFakeButtonEvent(x_, button, False, CurrentTime);
        XSync(x_, False);
    }
    Window selectionOwner(const char* selection) {
        return XGetSelectionOwner(x_, XInternAtom(x_, selection, False));
    }

  private:
    Display* x_;
};

TEST(WindowOnX, CopiesAndPastesGoThroughTheXSelectionsAndCtrlQCloses) {
    if (!support::VirtualDisplay::available())
        GTEST_SKIP() << "Xvfb is not installed (tools/setup installs it)";
    XInitThreads();  // the clipboard's owner serves from a thread of its own
    testing_support::TempDir dir;
    const support::VirtualDisplay display((dir / "xvfb.log").string());
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SDL_VIDEODRIVER");
    host::Sdl window(gfx::Size{1024, 768});
    std::string why;
    ASSERT_TRUE(window.open(why)) << why;
    auto screen = std::make_shared<Screen>();
    window.setRootViewController(screen);
    const auto run = [&window](int frames = 20) {
        window.setFrameLimit(frames);
        EXPECT_EQ(window.run(), 0);
    };
    run();
    // Where the window stands on the display (no window manager moves it).
    SDL_Window* shown = nullptr;
    for (Uint32 id = 1; id < 16 && !shown; ++id)
        shown = SDL_GetWindowFromID(id);
    ASSERT_NE(shown, nullptr);
    int left = 0, top = 0;
    SDL_GetWindowPosition(shown, &left, &top);
    User user(display.name());
    ASSERT_TRUE(user.connected());
    const gfx::Point onField =
        screen->field->convertPointToView({150, ui::TextField::kHeight / 2}, nullptr);
    const int fieldX = left + static_cast<int>(onField.x),
              fieldY = top + static_cast<int>(onField.y);
    user.click(left + 600, top + 500, Button1);  // the pointer in the window: its keyboard
    run();

    // The page's text becomes the X clipboard and primary selection, owned by the window.
    user.press({XK_Control_L, XK_a});
    user.press({XK_Control_L, XK_c});
    run();
    EXPECT_EQ(screen->page->selectedText(), "AB12CD\n\nsent by mail");
    EXPECT_NE(user.selectionOwner("CLIPBOARD"), static_cast<Window>(None));
    EXPECT_NE(user.selectionOwner("PRIMARY"), static_cast<Window>(None));

    // A click gives the field the focus; Ctrl+V pastes the clipboard's first line.
    user.click(fieldX, fieldY, Button1);
    run();
    ASSERT_TRUE(screen->field->isEditing());
    user.press({XK_Control_L, XK_v});
    run();
    EXPECT_EQ(screen->field->text(), "AB12CD");

    // Another program's clipboard, by Shift+Insert.
    {
        const ClipboardOwner other(display.name(), "-Zz98Yx\nthe rest of the mail");
        ASSERT_TRUE(other.owns());
        user.press({XK_Shift_L, XK_Insert});
        run();
        EXPECT_EQ(screen->field->text(), "AB12CD-Zz98Yx");
    }

    // The middle button pastes the primary selection, still the page's.
    user.click(fieldX, fieldY, Button2);
    run();
    EXPECT_EQ(screen->field->text(), "AB12CD-Zz98YxAB12CD");

    // Ctrl+Q closes the window as its close button does.
    const host_testing::EventsSeen quits(SDL_QUIT);
    user.press({XK_Control_L, XK_q});
    run(600);
    EXPECT_EQ(quits.count, 1);
}

}  // namespace
