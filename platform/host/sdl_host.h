// The window host: shows the application's frames in an SDL2 window of the screen's size
// in points, at the display's native pixels (scale 2 on a high-density display), without
// scaling. The mouse and touch fingers become touches (a double click is tap count 2), Ctrl +
// wheel and a trackpad pinch become a two-finger pinch around the pointer (SyntheticPinch),
// SDL's text input and the editing keys go to the focused text field (ui::Window::pressKey), a
// resize of the window resizes the screen (a portrait/landscape flip is a rotation), and the
// main run loop runs between events.
#pragma once

#include <memory>
#include <string>

#include "platform/gfx/geometry.h"
#include "platform/ui/view_controller.h"

namespace host {

class Sdl {
  public:
    explicit Sdl(gfx::Size size = {1024, 768}, std::string title = "Tavrix");
    ~Sdl();
    Sdl(const Sdl&) = delete;
    Sdl& operator=(const Sdl&) = delete;

    // Opens the window and starts the application in it; false (with a log line) when
    // there is no display to open it on.
    bool open();
    void setRootViewController(std::shared_ptr<ui::ViewController> controller);
    // Runs until the window is closed or quit() is called; returns the exit status.
    int run();
    // Ends run() (from any thread).
    static void quit();
    // Brings the window to the front (another run handed it a request).
    void raise();
    // With a limit, run() also ends after that many passes of its loop (a pass is at most a
    // second apart; for start-up checks).
    void setFrameLimit(int frames) { frameLimit_ = frames; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    gfx::Size size_;
    std::string title_;
    int frameLimit_ = 0;
};

}  // namespace host
