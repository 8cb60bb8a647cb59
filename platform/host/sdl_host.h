// The window host: shows the application's frames in an SDL2 window of the screen's size
// in points, at 1 or 2 pixels a point (--scale, or the desktop's GDK_SCALE or dots an inch), a
// frame's pixel to a pixel of the display. The window opens within the display's usable area
// with the frame the window manager tells (platform/host/window_frame.h), at 1024 x 768 points
// where that fits and smaller where it does not, and is never made smaller than 768 x 560
// points (platform/host/window_size.h); it shows the program's icon. The mouse and touch fingers
// become touches (a double click is tap count 2), Ctrl + wheel and a trackpad pinch become a
// two-finger pinch around the pointer (SyntheticPinch), SDL's text input and the editing keys go to
// the focused text field (ui::Window::pressKey), Ctrl+A and Ctrl+C to the page in front, the
// arrows, Page Up, Page Down and Space to the field or else the page in front, Ctrl+Q closes the
// window, what is copied or selected to the desktop's clipboard and primary selection
// (sys::Clipboard's sink), a paste (Ctrl+V, Shift+Insert, the middle button) takes the desktop's
// text (its source), a resize of the window resizes the screen (a portrait/landscape flip is a
// rotation), and the main run loop runs between events.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/gfx/geometry.h"
#include "platform/ui/view_controller.h"

namespace host {

class Sdl {
  public:
    // A window of `size` points as asked (in the range of isWindowSizeInRange), or, without
    // one, of the size that fits the display (openingWindowSize), drawn at `scale` pixels a
    // point (1 or 2), or, without one, at the scale the desktop asks for (desktopScale).
    explicit Sdl(std::optional<gfx::Size> size = std::nullopt,
                 std::optional<float> scale = std::nullopt, std::string title = "Tavrix");
    ~Sdl();
    Sdl(const Sdl&) = delete;
    Sdl& operator=(const Sdl&) = delete;

    // Whether the environment names a display to open the window on: an X or Wayland display
    // (DISPLAY, WAYLAND_DISPLAY), or a video driver the user chose for SDL (SDL_VIDEODRIVER).
    static bool hasDisplay();
    // Opens the window on an X or Wayland display (or the video driver SDL_VIDEODRIVER
    // names) and starts the application in it. False, with the reason in `why` (what the
    // display answered, in one line), when the display refuses it or none answers; SDL's
    // offscreen stand-in never takes a display's place. What the display's libraries write to
    // standard error while the window opens goes into `why` on failure, and on to standard
    // error otherwise.
    bool open(std::string& why);
    void setRootViewController(std::shared_ptr<ui::ViewController> controller);
    // Runs until the window is closed or quit() is called; returns the exit status. The window
    // stays on screen, so a caller may run it again.
    int run();
    // Takes the window off the screen, as a closed window goes: the program's ending (its last
    // save, the reporting agent's shutdown) goes on behind it.
    void hide();
    // Ends run() (from any thread); called before run(), run() returns at once.
    static void quit();
    // Brings the window to the front (another run handed it a request).
    void raise();
    // With a limit, run() also ends once that many frames of the display have passed
    // (frames / its refresh rate in seconds, 60 Hz when it does not say; for start-up checks).
    void setFrameLimit(int frames) { frameLimit_ = frames; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::optional<gfx::Size> size_;
    std::optional<float> scale_;
    std::string title_;
    int frameLimit_ = 0;
};

}  // namespace host
