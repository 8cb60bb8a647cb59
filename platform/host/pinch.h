// Two fingers made up from a desktop zoom gesture, so a mouse or trackpad user can do what a
// two-finger pinch does on a touch screen: Ctrl + mouse wheel and a trackpad pinch put two
// fingers down on a horizontal line through the pointer, spread or close them by each step of
// the gesture, and lift them once the gesture has rested for a moment. The views hear the
// same two touches a pinch in a script gives them.
//
// A view that zooms takes its first two-finger move as the reference distance and zooms from
// the next one on, so the fingers, once down, first move to where they went down: every step
// of the gesture (the first notch of a burst, a lone notch) then zooms. When the fingers would
// come closer than kMinimumDistance or further apart than kMaximumDistance, they are lifted
// and put down again at kStartDistance, as a hand would do, so a long burst goes on zooming.
#pragma once

#include "platform/gfx/geometry.h"
#include "platform/ui/touch.h"

namespace ui {
class Window;
}

namespace host {

class SyntheticPinch {
  public:
    // Touch identifiers of the two fingers, apart from the mouse's and real fingers'.
    static constexpr int kLeftFinger = 0x40000001;
    static constexpr int kRightFinger = 0x40000002;
    // How far apart the fingers go down, and the range they move in before they are put
    // down again: the score graph ignores fingers closer than a twentieth of its plot's
    // width, under 100 points in any window up to 2,500 points wide.
    static constexpr float kStartDistance = 200;
    static constexpr float kMinimumDistance = 100;
    static constexpr float kMaximumDistance = 400;
    // The gesture has ended when no step came for this long.
    static constexpr double kRestSeconds = 0.3;

    // One step of the gesture at `pointer` (window points): the distance between the fingers
    // is multiplied by `factor` (above 1 spreads them, zooming in). The first step of a
    // gesture puts the fingers down around the pointer (and moves them to where they are, so
    // the step itself is a second move); later steps keep that centre.
    void step(ui::Window& window, gfx::Point pointer, float factor, double now);
    // Lifts the fingers when the gesture has rested since its last step.
    void idle(ui::Window& window, double now);
    // Lifts the fingers now (the window lost the pointer, Ctrl was let go).
    void end(ui::Window& window);
    bool active() const { return active_; }
    // When idle() will lift the fingers (meaningful while active).
    double restDeadline() const { return lastStep_ + kRestSeconds; }

  private:
    void send(ui::Window& window, ui::TouchPhase phase);
    void putDown(ui::Window& window, gfx::Point centre);
    bool active_ = false;
    gfx::Point centre_;
    float distance_ = kStartDistance;
    double lastStep_ = 0;
};

// The zoom factor of a mouse-wheel movement with Ctrl held: 10 % a notch, spreading (zooming
// in) when the wheel turns away from the user (positive `notches`).
float wheelZoomFactor(float notches);

}  // namespace host
