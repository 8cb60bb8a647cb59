// The headless host: the same run loop, frame cycle and compositor as the window, drawing
// into an image instead of a screen. Time is a ManualClock the host owns, so a test moves
// time forward by hand; touches are scripted; frames can be saved as PNG snapshots. What is
// copied stays in the process (sys::Clipboard), which each host starts empty, and a paste
// takes what was copied in it.
//
//     host::Headless host({1024, 768}, 1);
//     host.setRootViewController(controller);
//     host.tap({100, 200});
//     host.advance(1.0);                 // timers fire, animations run, frames compose
//     gfx::Pixel p = host.snapshot().pixel(100, 200);
#pragma once

#include <memory>
#include <string>

#include "platform/base/clock.h"
#include "platform/gfx/image.h"
#include "platform/ui/application.h"
#include "platform/ui/touch.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace host {

class Headless {
  public:
    static constexpr double kFrameInterval = 1.0 / 60;

    // Starts the application with a window of `size` points at `scale` (1 or 2), and an empty
    // clipboard and primary selection of the process's own (no sink or source of a desktop).
    explicit Headless(gfx::Size size = {1024, 768}, float scale = 1);
    // Shuts the application down and drops every task and timer left on the run loop.
    ~Headless();
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    ui::Window& window();
    base::ManualClock& clock() { return clock_; }
    void setRootViewController(std::shared_ptr<ui::ViewController> controller);

    // One pass: posted tasks, due timers, then a frame.
    void runPending();
    // Moves time forward by `seconds`, stopping at every timer's fire time and at every frame
    // (1/60 s) while animations run, so that each fires and shows as it would live.
    void advance(double seconds);

    // Touches, in window coordinates. Each runs a pass after it, as the live loop would.
    void touchDown(gfx::Point point, int identifier = 0, int tapCount = 1);
    void touchMove(gfx::Point point, int identifier = 0);
    void touchUp(gfx::Point point, int identifier = 0);
    void touchCancel(int identifier = 0);
    // Down and up at one point; a tapCount of 2 is the second tap of a double tap.
    void tap(gfx::Point point, int tapCount = 1);
    // Down at `from`, `steps` moves along the line (at one frame each), up at `to`; the mouse's
    // button by default, or the finger of `identifier`.
    void drag(gfx::Point from, gfx::Point to, int steps = 10,
              int identifier = ui::Touch::kMouseIdentifier);
    // Two fingers (identifiers 1 and 2, the first on the left) on a horizontal line through
    // `centre`, `fromDistance` points apart, go down together, move together in `steps`
    // frames to `toDistance` apart and lift together: each step is one event with both.
    void pinch(gfx::Point centre, float fromDistance, float toDistance, int steps = 10);

    // A mouse wheel or trackpad scroll over `point`: the content of the scroll view there
    // moves by `delta` points (positive shows what lies above and to the left).
    void wheel(gfx::Point point, gfx::Size delta);

    // The keyboard: text typed into the field with the focus, and one key; false when nothing
    // (no field, alert or page) took it. Quit (Ctrl+Q) is the host's own: it ends the run as
    // closing the window does (quitRequested).
    bool typeText(const std::string& text);
    bool pressKey(ui::Key key);
    // Whether Quit was pressed: the run is to end.
    bool quitRequested() const { return quitRequested_; }
    // The middle button at `point`: the field there pastes the primary selection (what the
    // last selection made in this process holds); false when no field is there.
    bool middleClick(gfx::Point point);

    // Answers the alert in front by tapping its button; false when there is no alert or
    // no such button.
    bool answerAlert(int buttonIndex);
    bool answerAlert(const std::string& buttonTitle);

    // Turns the screen a quarter (portrait and landscape swap).
    void rotate();
    void setScreenSize(gfx::Size size);

    // The frame as it stands after a pass.
    const gfx::Image& snapshot();
    bool saveSnapshot(const std::string& path);

  private:
    void frame();
    base::ManualClock clock_;
    bool quitRequested_ = false;
};

}  // namespace host
