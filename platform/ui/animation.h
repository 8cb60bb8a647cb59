// The animation model behind View::animate: for each animated view and property, where the
// shown value came from, where it goes and when. The model value is always the target; the
// compositor asks for the shown value. Time is base::Clock's monotonic time.
#pragma once

#include <functional>
#include <memory>

#include "platform/gfx/geometry.h"

namespace ui {

class View;

struct Animations {
    // True while an animate() block is collecting changes.
    static bool collecting();
    // Called by View when alpha or frame change; records an animation when collecting.
    static void alphaChanged(View& view, float shownBefore, float to);
    static void frameChanged(View& view, const gfx::Rect& shownBefore, const gfx::Rect& to);
    // The value shown now, or nullopt-like false when the property is not animating.
    static bool shownAlpha(const View& view, float& alpha);
    static bool shownFrame(const View& view, gfx::Rect& frame);
    // True while any animation runs (the host keeps producing frames).
    static bool running();
    // Ends the animations whose time is over and runs their completions; called each frame.
    static void tick();
    // Drops every animation (a view being destroyed, or a test starting afresh).
    static void forget(const View& view);
    static void discardAll();

    static void begin(double duration, std::function<void(bool)> completion);
    static void commit();
};

}  // namespace ui
