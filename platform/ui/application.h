// The application: the window, the screen it stands on (size in points, scale), its
// orientation, and the frame cycle a host drives: after each pass of the run loop the host
// asks for a frame, which lays out what was marked, draws what was marked, and composes the
// layers into one image when anything changed.
#pragma once

#include <memory>

#include "platform/gfx/geometry.h"
#include "platform/gfx/image.h"

namespace ui {

class Window;

enum class InterfaceOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };

inline bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

class Application {
  public:
    // The height of the status bar strip at the top of the window, in points.
    static constexpr float kStatusBarHeight = 20;

    static Application& shared();

    // Starts afresh with a new window of `size` points at `scale` (1 or 2) pixels a point.
    // Whatever the previous window held is dropped.
    void start(gfx::Size size, float scale);
    // Drops the window and everything on it, and every running animation.
    void shutdown();

    // The window (null before start()).
    const std::shared_ptr<Window>& window() const { return window_; }
    gfx::Size screenSize() const { return size_; }
    float scale() const { return scale_; }
    // The part of the window below the status bar, in window coordinates.
    gfx::Rect applicationFrame() const;
    InterfaceOrientation statusBarOrientation() const { return orientation_; }

    // The host's window changed size. When it turns between portrait and landscape this is a
    // rotation: the shown controllers hear willRotateToInterfaceOrientation before the views
    // change size and didRotateFromInterfaceOrientation after the new layout.
    void setScreenSize(gfx::Size size);
    // Turns the screen a quarter: portrait and landscape swap (width and height exchange).
    void rotate();

    // Something shown changed; the next frame composes.
    void setNeedsFrame() { needsFrame_ = true; }
    // True when the next renderFrame() has work (a change, or a running animation).
    bool needsFrame() const;
    // One frame: animations advance, marked views lay out and draw, and when anything
    // changed the layers are composed into frameImage(). Returns true when it composed.
    bool renderFrame();
    // The last composed frame: the window's size in points times the scale, in pixels.
    const gfx::Image& frameImage() const { return frame_; }

  private:
    Application() = default;
    std::shared_ptr<Window> window_;
    gfx::Size size_{1024, 768};
    float scale_ = 1;
    InterfaceOrientation orientation_ = InterfaceOrientation::LandscapeLeft;
    bool needsFrame_ = true;
    gfx::Image frame_;
};

}  // namespace ui
