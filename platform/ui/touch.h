// Touches and touch events. A touch begins on one view and stays with it through its moves
// until it ends or is cancelled; the window keeps it and hands the same object to every
// handler, so a screen may compare touches by identity.
#pragma once

#include <memory>
#include <vector>

#include "platform/gfx/geometry.h"

namespace ui {

class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
  public:
    TouchPhase phase() const { return phase_; }
    // 1 for a single tap, 2 for the second tap of a double tap, and so on.
    int tapCount() const { return tapCount_; }
    // Monotonic seconds of the last change.
    double timestamp() const { return timestamp_; }
    // The view the touch began on (null once it left the window).
    std::shared_ptr<View> view() const { return view_.lock(); }
    // Where the touch is, in the coordinates of `view` (its bounds), or of the window when
    // `view` is null. Works for any view in the window, not just the touch's own.
    gfx::Point locationInView(const View* view) const;
    gfx::Point previousLocationInView(const View* view) const;
    // The host's identifier of the finger (or the mouse).
    int identifier() const { return identifier_; }
    // The hosts give the mouse's button this identifier and fingers on a touch screen others
    // (a headless script's one finger is the mouse's; a pinch's two are fingers).
    static constexpr int kMouseIdentifier = 0;
    bool isMouse() const { return identifier_ == kMouseIdentifier; }

  private:
    friend class Window;
    int identifier_ = 0;
    TouchPhase phase_ = TouchPhase::Began;
    int tapCount_ = 1;
    double timestamp_ = 0;
    gfx::Point location_;  // window coordinates
    gfx::Point previous_;
    std::weak_ptr<View> view_;
};

// A set of touches, in the order they began.
class TouchSet {
  public:
    TouchSet() = default;
    explicit TouchSet(std::vector<std::shared_ptr<Touch>> touches) : touches_(std::move(touches)) {}
    std::size_t count() const { return touches_.size(); }
    bool empty() const { return touches_.empty(); }
    // Any one touch of the set (the first), or null when empty.
    std::shared_ptr<Touch> anyObject() const {
        return touches_.empty() ? nullptr : touches_.front();
    }
    bool contains(const Touch* touch) const;
    auto begin() const { return touches_.begin(); }
    auto end() const { return touches_.end(); }
    const std::shared_ptr<Touch>& operator[](std::size_t i) const { return touches_[i]; }

  private:
    std::vector<std::shared_ptr<Touch>> touches_;
};

// One delivery of touches: all touches currently on the screen, with the changed ones
// given to the handler separately.
class Event {
  public:
    double timestamp() const { return timestamp_; }
    // Every touch in progress (including the changed ones).
    const TouchSet& allTouches() const { return all_; }
    // The touches of this event that began on `view`.
    TouchSet touchesForView(const View* view) const;

  private:
    friend class Window;
    double timestamp_ = 0;
    TouchSet all_;
};

}  // namespace ui
