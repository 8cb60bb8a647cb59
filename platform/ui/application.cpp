/*
 * Runs the Application singleton: start() and shutdown() replace or drop its one window,
 * setScreenSize() resizes it and notifies the shown controllers around the new layout, and
 * renderFrame() drives one frame. A frame first ticks the animations, then alternates a layout
 * pass over the whole tree with a display pass for at most four rounds. It composes the window
 * into frame_ only when a frame was asked for, an animation runs, or no image exists yet.
 * needsFrame() tells the host whether such work waits.
 */
#include "platform/ui/application.h"

#include <cmath>
#include <vector>

#include "platform/base/dispatch_scope.h"
#include "platform/ui/animation.h"
#include "platform/ui/compositor.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace ui {

namespace {

// A resize that keeps the shape keeps the orientation, so LandscapeRight stays LandscapeRight; a
// change of shape picks LandscapeLeft or Portrait, and a square counts as portrait.
InterfaceOrientation orientationFor(gfx::Size size, InterfaceOrientation current) {
    const bool landscape = size.width > size.height;
    if (landscape == isLandscape(current)) {
        return current;
    }
    return landscape ? InterfaceOrientation::LandscapeLeft : InterfaceOrientation::Portrait;
}

// Parents lay out before their subviews; the subview list is copied first, so a layout that adds
// or removes subviews does not disturb the loop.
void layoutTree(View& view) {
    view.layoutIfNeeded();
    auto subviews = view.subviews();
    for (auto& sub : subviews) {
        layoutTree(*sub);
    }
}

bool treeNeedsLayout(const View& view) {
    if (view.needsLayout()) {
        return true;
    }
    for (const auto& sub : view.subviews()) {
        if (treeNeedsLayout(*sub)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Runs the display pass of a tree; a friend of View.
class Display {
  public:
    // Hidden views and everything under them are skipped; the result says whether any view in the
    // tree drew.
    static bool run(View& view, float scale) {
        if (view.isHidden()) {
            return false;
        }
        bool drew = view.displayIfNeeded(scale);
        auto subviews = view.subviews();
        for (auto& sub : subviews) {
            drew |= run(*sub, scale);
        }
        return drew;
    }
};

Application& Application::shared() {
    static Application app;
    return app;
}

void Application::start(gfx::Size size, float scale) {
    shutdown();
    size_ = size;
    // Any scale of 2 or more becomes 2, anything else 1.
    scale_ = (scale >= 2) ? 2 : 1;
    orientation_ = size.width > size.height ? InterfaceOrientation::LandscapeLeft
                                            : InterfaceOrientation::Portrait;
    window_ = std::make_shared<Window>(gfx::Rect{0, 0, size.width, size.height});
    needsFrame_ = true;
}

void Application::shutdown() {
    // The window leaves window_ before its touches are cancelled, so code run by the cancellation
    // sees no window.
    auto window = std::move(window_);
    window_.reset();
    if (window) {
        window->cancelAllTouches();
    }
    window.reset();
    Animations::discardAll();
    base::drainDispatchPool();
    frame_ = gfx::Image();
}

gfx::Rect Application::applicationFrame() const {
    // Height is clamped at 0; a 1024x768 screen gives {0, 20, 1024, 748}.
    return {0, kStatusBarHeight, size_.width, std::max(0.0f, size_.height - kStatusBarHeight)};
}

void Application::setScreenSize(gfx::Size size) {
    base::DispatchScope scope;
    // The negated comparisons also reject NaN; an unchanged size does nothing.
    if (!(size.width > 0) || !(size.height > 0) || size == size_) {
        return;
    }
    const InterfaceOrientation from = orientation_;
    const InterfaceOrientation to = orientationFor(size, orientation_);
    std::vector<std::shared_ptr<ViewController>> shown;
    if (window_) {
        shown = window_->shownControllers();
    }
    const bool rotating = to != from;
    std::vector<std::shared_ptr<ViewController>> turning;
    // Only controllers that accept the new orientation hear the rotation, each told a 0.3
    // duration.
    if (rotating) {
        for (auto& controller : shown) {
            if (controller->shouldAutorotateToInterfaceOrientation(to)) {
                turning.push_back(controller);
            }
        }
        for (auto& controller : turning) {
            controller->willRotateToInterfaceOrientation(to, 0.3);
        }
    }
    // The size changes and the tree lays out between the two calls, so didRotate sees the new
    // layout.
    size_ = size;
    orientation_ = to;
    if (window_) {
        window_->setFrame({0, 0, size.width, size.height});
        layoutTree(*window_);
    }
    for (auto& controller : turning) {
        controller->didRotateFromInterfaceOrientation(from);
    }
    needsFrame_ = true;
}

void Application::rotate() {
    setScreenSize({size_.height, size_.width});
}

bool Application::needsFrame() const {
    return needsFrame_ || Animations::running() || (window_ && treeNeedsLayout(*window_));
}

bool Application::renderFrame() {
    base::DispatchScope scope;  // animation completions run in it
    Animations::tick();
    if (!window_) {
        return false;
    }
    auto window = window_;
    // Layout may mark more views for layout or display, and drawing may mark views for
    // layout (a view that lays out in drawRect): a few rounds settle it; anything still
    // marked after them waits for the next frame.
    for (int round = 0; round < 4; ++round) {
        layoutTree(*window);
        bool drew = Display::run(*window, scale_);
        if (!drew && !treeNeedsLayout(*window)) {
            break;
        }
    }
    const bool animating = Animations::running();
    // Nothing new and an image already made: no compose.
    if (!needsFrame_ && !animating && !frame_.isNull()) {
        return false;
    }
    needsFrame_ = false;
    // Pixel size rounds points times scale, e.g. 1024x768 at 2 gives 2048x1536; the image is
    // remade only when that changes.
    const int pw = static_cast<int>(std::lround(size_.width * scale_));
    const int ph = static_cast<int>(std::lround(size_.height * scale_));
    if (frame_.isNull() || frame_.pixelWidth() != pw || frame_.pixelHeight() != ph) {
        frame_ = gfx::Image(pw, ph, scale_);
    }
    Compositor::compose(*window, frame_);
    return true;
}

}  // namespace ui
