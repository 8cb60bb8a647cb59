#include "platform/host/sdl_host.h"

#include <SDL.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "platform/base/bundle.h"
#include "platform/base/clock.h"
#include "platform/base/dispatch_scope.h"
#include "platform/base/log.h"
#include "platform/base/run_loop.h"
#include "platform/gfx/image.h"
#include "platform/host/pinch.h"
#include "platform/host/window_frame.h"
#include "platform/host/window_size.h"
#include "platform/system/clipboard.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

namespace host {

namespace {

std::atomic<bool> quitRequested{false};
std::atomic<std::uint32_t> wakeEvent{0};

// SDL's timeout for a wait of `seconds`: whole milliseconds rounded up, so the loop never
// wakes just before a timer is due; -1, no timeout, when nothing is due at all (an event ends
// the wait, and a task posted from another thread pushes one: RunLoop::setWakeUp).
int waitMilliseconds(double seconds) {
    if (seconds == std::numeric_limits<double>::infinity())
        return -1;
    const double ms = std::ceil(seconds * 1000);
    if (!(ms > 0))
        return 0;
    return static_cast<int>(std::min(ms, double(std::numeric_limits<int>::max())));
}

// How far one notch of a mouse wheel scrolls, in points.
constexpr float kWheelPoints = 40;

// How long the window manager is given to tell the window's frame, in seconds (it takes a few
// milliseconds; a manager that does not answer in time gets the assumed frame).
constexpr double kFramePatience = 2;

// The window's icon in the bundle: the logo's mark.
constexpr const char* kIconName = "Tavrix_icon_128px";

// Gives the window the program's icon (_NET_WM_ICON on X), from the bundle's picture.
void setIcon(SDL_Window* window) {
    const auto path = base::Bundle::main().pathForResource(kIconName, "png");
    const auto image = path ? gfx::Image::loadPNG(path->string()) : std::nullopt;
    if (!image) {
        base::logf("the window has no icon: %s.png is not in the bundle", kIconName);
        return;
    }
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, image->pixelWidth(), image->pixelHeight(),
                                                       32, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) {
        base::logf("the window has no icon: %s", SDL_GetError());
        return;
    }
    // SDL takes the icon's colours as they are, not premultiplied by its alpha.
    for (int y = 0; y < icon->h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(icon->pixels) +
                                                     y * icon->pitch);
        for (int x = 0; x < icon->w; ++x) {
            const gfx::Pixel p = image->pixel(x, y);
            row[x] = SDL_MapRGBA(icon->format, p.r, p.g, p.b, p.a);
        }
    }
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

// Mouse touches and finger touches get different identifiers.
constexpr int kMouseTouch = ui::Touch::kMouseIdentifier;
int fingerTouch(SDL_FingerID finger) {
    return 1 + static_cast<int>(finger & 0x3fffffff);
}

// The keys that edit a text field or answer an alert, Ctrl+A and Ctrl+C for a page, Ctrl+V
// and Shift+Insert that paste, the keys that scroll the page in front, and Ctrl+Q.
std::optional<ui::Key> keyFor(const SDL_Keysym& keysym) {
    const auto only = [&keysym](Uint16 modifiers) {
        return (keysym.mod & modifiers) &&
               !(keysym.mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_ALT | KMOD_GUI) & ~modifiers);
    };
    if (only(KMOD_CTRL)) {
        switch (keysym.sym) {
            case SDLK_a:
                return ui::Key::SelectAll;
            case SDLK_c:
                return ui::Key::Copy;
            case SDLK_v:
                return ui::Key::Paste;
            case SDLK_q:
                return ui::Key::Quit;
            default:
                break;
        }
    }
    if (only(KMOD_SHIFT) && keysym.sym == SDLK_INSERT)
        return ui::Key::Paste;
    switch (keysym.sym) {
        case SDLK_BACKSPACE:
            return ui::Key::Backspace;
        case SDLK_DELETE:
            return ui::Key::Delete;
        case SDLK_LEFT:
            return ui::Key::Left;
        case SDLK_RIGHT:
            return ui::Key::Right;
        case SDLK_UP:
            return ui::Key::Up;
        case SDLK_DOWN:
            return ui::Key::Down;
        case SDLK_HOME:
            return ui::Key::Home;
        case SDLK_END:
            return ui::Key::End;
        case SDLK_PAGEUP:
            return ui::Key::PageUp;
        case SDLK_PAGEDOWN:
            return ui::Key::PageDown;
        case SDLK_SPACE:
            // Shift+Space and the like are not the page's.
            if (keysym.mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_ALT | KMOD_GUI))
                return std::nullopt;
            return ui::Key::Space;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return ui::Key::Enter;
        case SDLK_ESCAPE:
            return ui::Key::Escape;
        default:
            return std::nullopt;
    }
}

// The desktop's pasteboards, through SDL: a text handed to it, or why it did not take it
// (SDL's reason), and the text a paste takes, nothing when it gives none.
sys::Clipboard::Refusal handToDesktop(sys::Pasteboard pasteboard, const std::string& text) {
    const int refused = pasteboard == sys::Pasteboard::Clipboard
                            ? SDL_SetClipboardText(text.c_str())
                            : SDL_SetPrimarySelectionText(text.c_str());
    if (refused != 0)
        return std::string(SDL_GetError());
    return std::nullopt;
}

std::optional<std::string> takeFromDesktop(sys::Pasteboard pasteboard) {
    // SDL answers an empty text both for an empty pasteboard and for one it could not read.
    char* text = pasteboard == sys::Pasteboard::Clipboard ? SDL_GetClipboardText()
                                                          : SDL_GetPrimarySelectionText();
    std::optional<std::string> taken;
    if (text && *text)
        taken = text;
    SDL_free(text);
    return taken;
}

// The displays the environment names, each with SDL's driver for it, in SDL's own order of
// preference.
struct DisplayVariable {
    const char* name;
    const char* driver;
};
constexpr DisplayVariable kDisplayVariables[] = {{"DISPLAY", "x11"},
                                                 {"WAYLAND_DISPLAY", "wayland"}};

// The variable's value when the environment sets it to something; null otherwise.
const char* setInEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value ? value : nullptr;
}

// The drivers of the displays the environment names ("x11,wayland": any, when it names none).
std::string displayDrivers() {
    std::string drivers;
    for (const auto& variable : kDisplayVariables) {
        if (!setInEnvironment(variable.name))
            continue;
        if (!drivers.empty())
            drivers += ',';
        drivers += variable.driver;
    }
    return drivers.empty() ? "x11,wayland" : drivers;
}

// Why SDL could not start on the displays the environment names, when they wrote nothing
// themselves: the user's own SDL_VIDEODRIVER says it in SDL's words, the others by name.
std::string noDisplayAnswers() {
    if (setInEnvironment("SDL_VIDEODRIVER"))
        return SDL_GetError();
    std::string names;
    for (const auto& variable : kDisplayVariables) {
        const char* value = setInEnvironment(variable.name);
        if (!value)
            continue;
        if (!names.empty())
            names += " or ";
        names.append(variable.name).append("=").append(value);
    }
    return "no display answers at " + (names.empty() ? std::string("DISPLAY") : names);
}

// Standard error, held while the window opens: the display's libraries write their reasons
// there (Xlib: "Authorization required, but no authorization protocol specified"). On failure
// they become the reason, in one line; on success, or when the capture cannot be made, what
// was written goes on to standard error as it would have.
class StderrCapture {
  public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        file_ = ::memfd_create("tavrix-stderr", MFD_CLOEXEC);
        if (saved_ < 0 || file_ < 0 || ::dup2(file_, STDERR_FILENO) < 0)
            restore();
    }
    ~StderrCapture() { success(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Standard error as it was, with what was written meanwhile.
    void success() {
        const std::string text = restore();
        if (!text.empty()) {
            [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        }
    }
    // Standard error as it was; the reason in one line: what was written meanwhile (its lines
    // joined), or `fallback` when nothing was.
    std::string failure(const std::string& fallback) {
        std::string reason;
        std::istringstream lines(restore());
        for (std::string line; std::getline(lines, line);) {
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            reason += (reason.empty() ? "" : "; ") + line;
        }
        if (reason.empty())
            reason = fallback.empty() ? "no display answered" : fallback;
        constexpr std::size_t kLongest = 300;
        if (reason.size() > kLongest)
            reason = reason.substr(0, kLongest) + "...";
        return reason;
    }

  private:
    // Puts standard error back and returns what the capture holds.
    std::string restore() {
        std::string text;
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
        if (file_ >= 0) {
            char buffer[4096];
            ssize_t n;
            ::lseek(file_, 0, SEEK_SET);
            while ((n = ::read(file_, buffer, sizeof buffer)) > 0 && text.size() < 65536)
                text.append(buffer, static_cast<std::size_t>(n));
            ::close(file_);
            file_ = -1;
        }
        return text;
    }

    int saved_ = -1;
    int file_ = -1;
};

}  // namespace

struct Sdl::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    bool mouseDown = false;
    bool sdlStarted = false;
    SyntheticPinch pinch;
    float scale = 1;          // the frame's pixels a point
    float pixelsPerUnit = 1;  // pixels in one of SDL's window units: 1 on X, more on Wayland
    float pointsPerUnit = 1;  // pixelsPerUnit / scale

    // The frame's pixels a point; SDL's window coordinates follow.
    void setScale(float pixelsPerPoint) {
        scale = pixelsPerPoint;
        pointsPerUnit = pixelsPerUnit / scale;
    }

    // A place SDL gives in window coordinates, in the window's points.
    gfx::Point toPoints(float x, float y) const { return {x * pointsPerUnit, y * pointsPerUnit}; }

    gfx::Point pointer() const {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        return toPoints(static_cast<float>(x), static_cast<float>(y));
    }

    ~Impl() {
        if (texture)
            SDL_DestroyTexture(texture);
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        if (sdlStarted)
            SDL_Quit();
    }

    // The display's refresh rate in frames a second; 60 when it does not say (Xvfb).
    double rate() const {
        SDL_DisplayMode mode{};
        const int display = SDL_GetWindowDisplayIndex(window);
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
            return mode.refresh_rate;
        return 60;
    }

    // The usable area of a display (the screen less its panels), in SDL's units; none when the
    // display does not say.
    static std::optional<gfx::Rect> usableArea(int display) {
        SDL_Rect area{};
        if (display < 0 || SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 ||
            area.h <= 0)
            return std::nullopt;
        return gfx::Rect{static_cast<float>(area.x), static_cast<float>(area.y),
                         static_cast<float>(area.w), static_cast<float>(area.h)};
    }

    // Takes the scale the window draws at: the one asked for, else the desktop's (GDK_SCALE, a
    // display of twice the usual dots an inch, a Wayland output of two pixels a unit).
    void chooseScale(std::optional<float> asked) {
        int units = 0, pixels = 0, height = 0;
        SDL_GetWindowSize(window, &units, &height);
        SDL_GetWindowSizeInPixels(window, &pixels, &height);
        pixelsPerUnit = units > 0 && pixels >= 2 * units ? 2 : 1;
        float dpi = 0;
        if (SDL_GetDisplayDPI(std::max(0, SDL_GetWindowDisplayIndex(window)), &dpi, nullptr,
                              nullptr) != 0)
            dpi = 0;
        const float desktop = desktopScale(std::getenv("GDK_SCALE"), dpi);
        setScale(asked ? *asked : std::max(desktop, pixelsPerUnit));
    }

    // Gives the window, created hidden, its frame's room on the display and shows it: the size
    // `asked` or the one that fits the usable area with the window manager's frame (a title bar
    // assumed where it tells none), centred in the area, and the minimum size. A scale the
    // desktop chose gives way to 1 where not even the smallest window fits at it.
    void placeOnDisplay(const std::optional<gfx::Size>& asked, bool scaleAsked) {
        const std::optional<Decorations> told = learnFrame(window, kFramePatience);
        const auto usable = usableArea(SDL_GetWindowDisplayIndex(window));
        const auto frame = [&] {
            return told ? *told : scaled(kAssumedDecorations, 1 / pointsPerUnit);
        };
        if (usable && !scaleAsked && scale > 1 &&
            !smallestWindowFits(scaled(usable->size, pointsPerUnit),
                                scaled(frame(), pointsPerUnit))) {
            base::logf(
                "the desktop asks for scale %g, at which the smallest window does not fit "
                "the screen: the window draws at scale 1",
                scale);
            setScale(1);
        }
        SDL_SetWindowMinimumSize(window, static_cast<int>(kMinimumWindowSize.width / pointsPerUnit),
                                 static_cast<int>(kMinimumWindowSize.height / pointsPerUnit));
        place(usable, frame(), asked);
        SDL_ShowWindow(window);
        // A frame told before the window was shown is what the manager expects to put around
        // it; where the one it put differs, the window takes its room again.
        if (const auto now = told ? toldFrame(window) : std::nullopt; now && *now != *told)
            place(usable, *now, asked);
    }

    // Sets the hidden or shown window's size and place for a frame.
    void place(const std::optional<gfx::Rect>& usable, Decorations frame,
               const std::optional<gfx::Size>& asked) {
        if (!usable) {
            const gfx::Size size = scaled(asked.value_or(kDefaultWindowSize), 1 / pointsPerUnit);
            SDL_SetWindowSize(window, static_cast<int>(size.width), static_cast<int>(size.height));
            return;
        }
        if (!asked &&
            !smallestWindowFits(scaled(usable->size, pointsPerUnit), scaled(frame, pointsPerUnit)))
            base::logf(
                "the screen's usable area, %gx%g points, holds no window of the smallest "
                "size, %gx%g points, with its frame: the window opens at the area's top left "
                "and reaches beyond it",
                usable->width() * pointsPerUnit, usable->height() * pointsPerUnit,
                kMinimumWindowSize.width, kMinimumWindowSize.height);
        const WindowPlacement at = openingWindowPlacement(*usable, frame, pointsPerUnit, asked);
        SDL_SetWindowSize(window, static_cast<int>(at.size.width),
                          static_cast<int>(at.size.height));
        SDL_SetWindowPosition(window, static_cast<int>(at.origin.x), static_cast<int>(at.origin.y));
    }

    // The window's size in whole points (a pixel left over at scale 2 stays clear).
    gfx::Size windowPoints() const {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        return {std::floor(w * pointsPerUnit), std::floor(h * pointsPerUnit)};
    }

    void present() {
        const gfx::Image& frame = ui::Application::shared().frameImage();
        if (frame.isNull()) {
            return;
        }
        if (!texture || textureWidth != frame.pixelWidth() ||
            textureHeight != frame.pixelHeight()) {
            if (texture)
                SDL_DestroyTexture(texture);
            textureWidth = frame.pixelWidth();
            textureHeight = frame.pixelHeight();
            // Cairo's ARGB32 is a native-endian 0xAARRGGBB word, SDL's ARGB8888 too.
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING, textureWidth, textureHeight);
        }
        if (!texture) {
            return;
        }
        SDL_UpdateTexture(texture, nullptr, frame.data(), frame.stride());
        SDL_RenderClear(renderer);
        // One frame pixel to one window pixel: the destination is the texture's own size.
        SDL_Rect dest{0, 0, textureWidth, textureHeight};
        SDL_RenderCopy(renderer, texture, nullptr, &dest);
        SDL_RenderPresent(renderer);
    }
};

Sdl::Sdl(std::optional<gfx::Size> size, std::optional<float> scale, std::string title)
    : impl_(std::make_unique<Impl>()), size_(size), scale_(scale), title_(std::move(title)) {}

Sdl::~Sdl() {
    sys::Clipboard::setSink({});
    sys::Clipboard::setSource({});
    base::RunLoop::main().setWakeUp(nullptr);
    ui::Application::shared().shutdown();
}

bool Sdl::hasDisplay() {
    return setInEnvironment("SDL_VIDEODRIVER") ||
           std::any_of(std::begin(kDisplayVariables), std::end(kDisplayVariables),
                       [](const DisplayVariable& v) { return setInEnvironment(v.name); });
}

bool Sdl::open(std::string& why) {
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // The frame is composed in memory and the window only shows it, which needs no GL: a
    // software renderer on the window's own framebuffer. A GL context of SDL's would stay
    // current on this thread, and the GL views' contexts (EGL) could then not be made current.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SIGINT and SIGTERM are the program's own (sys::StopSignals).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Only a display the user can see: SDL would otherwise fall back to drawing offscreen.
    // SDL_VIDEODRIVER, the user's own choice, comes before this hint.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, displayDrivers().c_str());
    StderrCapture capture;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        why = capture.failure(noDisplayAnswers());
        return false;
    }
    impl_->sdlStarted = true;
    // Made hidden, to be shown once its size and place are known (placeOnDisplay), so that it
    // appears where it stays.
    const gfx::Size size = size_.value_or(kDefaultWindowSize);
    impl_->window =
        SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         static_cast<int>(size.width), static_cast<int>(size.height),
                         SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!impl_->window) {
        why = capture.failure(SDL_GetError());
        return false;
    }
    setIcon(impl_->window);
    impl_->chooseScale(scale_);
    impl_->placeOnDisplay(size_, scale_.has_value());
    impl_->renderer = SDL_CreateRenderer(impl_->window, -1, SDL_RENDERER_SOFTWARE);
    if (!impl_->renderer) {
        why = capture.failure(SDL_GetError());
        return false;
    }
    capture.success();
    // What the program copies or selects goes to the desktop's clipboard and primary selection,
    // and a paste takes the desktop's text.
    sys::Clipboard::setSink(handToDesktop);
    sys::Clipboard::setSource(takeFromDesktop);
    wakeEvent = SDL_RegisterEvents(1);
    base::RunLoop::main().setWakeUp([] {
        SDL_Event event{};
        event.type = wakeEvent;
        SDL_PushEvent(&event);
    });
    ui::Application::shared().start(impl_->windowPoints(), impl_->scale);
    return true;
}

void Sdl::setRootViewController(std::shared_ptr<ui::ViewController> controller) {
    if (const auto& window = ui::Application::shared().window()) {
        window->setRootViewController(std::move(controller));
    }
}

void Sdl::raise() {
    if (impl_->window) {
        SDL_RestoreWindow(impl_->window);
        SDL_RaiseWindow(impl_->window);
    }
}

void Sdl::hide() {
    if (impl_->window) {
        SDL_HideWindow(impl_->window);
    }
}

void Sdl::quit() {
    quitRequested = true;
    // A task of its own wakes the wait (through the wake-up the window installs); not the main
    // loop's quit(), whose flag stays set and would keep every later wait of the ending (the
    // service's, for a report still running) from sleeping.
    base::RunLoop::main().post([] {});
}

int Sdl::run() {
    auto& app = ui::Application::shared();
    if (!impl_->window || !app.window()) {
        return 1;
    }
    // A frame limit is a time: that many frames at the display's rate.
    const double end = frameLimit_ > 0 ? base::Clock::monotonicNow() + frameLimit_ / impl_->rate()
                                       : std::numeric_limits<double>::infinity();
    auto handle = [&](const SDL_Event& e) {
        const auto& window = app.window();
        switch (e.type) {
            case SDL_QUIT:
                quitRequested = true;
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID) {
                    impl_->mouseDown = true;
                    window->sendTouch(kMouseTouch, ui::TouchPhase::Began,
                                      impl_->toPoints(e.button.x, e.button.y), e.button.clicks);
                } else if (e.button.button == SDL_BUTTON_MIDDLE &&
                           e.button.which != SDL_TOUCH_MOUSEID) {
                    window->pastePrimarySelection(impl_->toPoints(e.button.x, e.button.y));
                }
                break;
            case SDL_MOUSEMOTION:
                if (impl_->mouseDown && e.motion.which != SDL_TOUCH_MOUSEID) {
                    window->sendTouch(kMouseTouch, ui::TouchPhase::Moved,
                                      impl_->toPoints(e.motion.x, e.motion.y));
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT && impl_->mouseDown) {
                    impl_->mouseDown = false;
                    window->sendTouch(kMouseTouch, ui::TouchPhase::Ended,
                                      impl_->toPoints(e.button.x, e.button.y));
                }
                break;
            case SDL_MOUSEWHEEL: {
                float y = e.wheel.preciseY;
                if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                    y = -y;
                }
                float x = e.wheel.preciseX;
                if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                    x = -x;
                }
                if (SDL_GetModState() & KMOD_CTRL) {
                    // Ctrl + wheel zooms as two fingers would.
                    impl_->pinch.step(*window, impl_->pointer(), wheelZoomFactor(y),
                                      base::Clock::monotonicNow());
                } else {
                    window->scrollWheel(impl_->pointer(), {-x * kWheelPoints, y * kWheelPoints});
                }
                break;
            }
            case SDL_MULTIGESTURE:
                // A trackpad's pinch (a touch screen's fingers arrive as touches of their own).
                if (e.mgesture.numFingers == 2 &&
                    SDL_GetTouchDeviceType(e.mgesture.touchId) != SDL_TOUCH_DEVICE_DIRECT) {
                    impl_->pinch.step(*window, impl_->pointer(),
                                      std::clamp(1.0f + 3.0f * e.mgesture.dDist, 0.5f, 2.0f),
                                      base::Clock::monotonicNow());
                }
                break;
            case SDL_TEXTINPUT:
                window->insertText(e.text.text);
                break;
            case SDL_KEYDOWN:
                if (auto key = keyFor(e.key.keysym)) {
                    if (*key == ui::Key::Quit) {
                        // Ctrl+Q ends the run as closing the window does.
                        SDL_Event close{};
                        close.type = SDL_QUIT;
                        SDL_PushEvent(&close);
                    } else if (*key != ui::Key::Space || !window->focusedField()) {
                        // A space typed into a field comes as text.
                        window->pressKey(*key);
                    }
                }
                break;
            case SDL_KEYUP:
                if (e.key.keysym.sym == SDLK_LCTRL || e.key.keysym.sym == SDLK_RCTRL) {
                    impl_->pinch.end(*window);
                }
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                if (SDL_GetTouchDeviceType(e.tfinger.touchId) != SDL_TOUCH_DEVICE_DIRECT) {
                    break;  // a trackpad's fingers are not on the screen
                }
                const gfx::Size s = app.screenSize();
                const gfx::Point p{e.tfinger.x * s.width, e.tfinger.y * s.height};
                const ui::TouchPhase phase = e.type == SDL_FINGERDOWN ? ui::TouchPhase::Began
                                             : e.type == SDL_FINGERUP ? ui::TouchPhase::Ended
                                                                      : ui::TouchPhase::Moved;
                window->sendTouch(fingerTouch(e.tfinger.fingerId), phase, p);
                break;
            }
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    app.setScreenSize(impl_->windowPoints());
                } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    // The pointer went where we cannot follow it.
                    impl_->mouseDown = false;
                    impl_->pinch.end(*window);
                    window->cancelAllTouches();
                } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    app.setNeedsFrame();
                }
                break;
            default:
                break;
        }
    };
    while (!quitRequested) {
        base::DispatchScope pass;  // what the pass lets go of lives until it ends
        // Wait for an event, the next timer, or the next frame while something moves.
        double wait = base::RunLoop::main().nextTimerDeadline() - base::Clock::monotonicNow();
        if (app.needsFrame() || base::RunLoop::main().hasPendingTasks()) {
            wait = 0;
        }
        if (ui::Animations::running()) {
            wait = std::min(wait, 1.0 / 60);
        }
        if (impl_->pinch.active()) {
            wait = std::min(wait, impl_->pinch.restDeadline() - base::Clock::monotonicNow());
        }
        wait = std::min(wait, end - base::Clock::monotonicNow());
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, waitMilliseconds(wait))) {
            handle(event);
            while (SDL_PollEvent(&event)) {
                handle(event);
            }
        }
        impl_->pinch.idle(*app.window(), base::Clock::monotonicNow());
        base::RunLoop::main().runPending();
        if (app.renderFrame()) {
            impl_->present();
        }
        if (base::Clock::monotonicNow() >= end) {
            break;
        }
    }
    quitRequested = false;
    return 0;
}

}  // namespace host
