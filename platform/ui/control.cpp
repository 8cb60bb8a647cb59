/*
 * Keeps a control's target-action list and turns one tracked touch into control events.
 * Registering appends an entry that pairs a call with an event mask; target entries also carry a
 * weak owner and an address used for removal. The touch handlers follow only the touch captured in
 * touchesBegan. For each one they run the subclass tracking hook, update highlighting, and then
 * dispatch through sendActionsForControlEvents.
 */
#include "platform/ui/control.h"

#include "platform/base/log.h"

namespace ui {

Control::Control(const gfx::Rect& frame) : View(frame) {}

void Control::add(std::weak_ptr<void> target, const void* address,
                  std::function<void(Control&, const Event*)> call, ControlEvents events) {
    if (target.expired()) {
        // The target is not (yet) owned by a shared_ptr: its action could never run.
        base::log("ui: control target is not a shared object; its action will not run");
    }
    entries_.push_back({true, std::move(target), address, std::move(call), events});
}

void Control::addAction(Action action, ControlEvents events) {
    // Plain actions have no address, so removeTarget with a null target is the only way to remove
    // them.
    entries_.push_back({false, {}, nullptr, std::move(action), events});
}

void Control::removeTarget(const void* target, ControlEvents events) {
    for (auto& entry : entries_) {
        if (target == nullptr || entry.targetAddress == target) {
            // Only the named bits are cleared: an entry with TouchDown|TouchUpInside, stripped of
            // TouchDown, stays with TouchUpInside.
            entry.events &= ~events;
        }
    }
    // Entries left with no events are dropped.
    std::erase_if(entries_, [](const Entry& e) { return e.events == 0; });
}

void Control::sendActionsForControlEvents(ControlEvents events, const Event* event) {
    // Keeps the control alive for the whole dispatch, even if an action drops the last other
    // reference to it.
    auto self = shared_from_this();
    // A copy: an action may add or remove actions.
    const auto entries = entries_;
    for (const auto& entry : entries) {
        if (!(entry.events & events)) {
            continue;
        }
        if (entry.hasTarget) {
            auto target = entry.target.lock();  // held for the length of the call
            if (!target) {
                continue;
            }
            entry.call(*this, event);
        } else {
            entry.call(*this, event);
        }
    }
}

void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled) {
        return;
    }
    enabled_ = enabled;
    setNeedsDisplay();
}

void Control::setSelected(bool selected) {
    if (selected_ == selected) {
        return;
    }
    selected_ = selected;
    setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) {
        return;
    }
    highlighted_ = highlighted;
    setNeedsDisplay();
}

unsigned Control::state() const {
    // Flags combine: a highlighted, disabled control reports 1|2 = 3.
    unsigned s = ControlStateNormal;
    if (highlighted_)
        s |= ControlStateHighlighted;
    if (!enabled_)
        s |= ControlStateDisabled;
    if (selected_)
        s |= ControlStateSelected;
    return s;
}

bool Control::isInsideForTracking(gfx::Point p) const {
    // With a margin of 70, a control 44 points wide counts x from -70 to 114 as inside, edges
    // included.
    const gfx::Rect b = bounds().insetBy(-kTrackingMargin, -kTrackingMargin);
    return p.x >= b.minX() && p.x <= b.maxX() && p.y >= b.minY() && p.y <= b.maxY();
}

bool Control::beginTrackingWithTouch(const Touch&, const Event&) {
    return true;
}
bool Control::continueTrackingWithTouch(const Touch&, const Event&) {
    return true;
}
void Control::endTrackingWithTouch(const Touch*, const Event*) {}
void Control::cancelTrackingWithEvent(const Event*) {}

void Control::touchesBegan(const TouchSet& touches, const Event& event) {
    // Only one touch is tracked at a time; another touch that begins while tracking is ignored.
    if (!enabled_ || tracking_) {
        return;  // a disabled control swallows touches
    }
    // When several touches begin together, the one anyObject returns is tracked.
    auto touch = touches.anyObject();
    auto self = shared_from_this();
    // Held weakly; the later handlers ignore every touch other than this one.
    trackingTouch_ = touch;
    touchInside_ = true;
    // The hook runs before highlighting and TouchDown, so a subclass sees the touch first; its
    // result decides only whether the continue and end hooks run.
    tracking_ = beginTrackingWithTouch(*touch, event);
    setHighlighted(true);
    ControlEvents events = TouchDown;
    // A repeated tap adds TouchDownRepeat to the same dispatch as TouchDown.
    if (touch->tapCount() > 1) {
        events |= TouchDownRepeat;
    }
    sendActionsForControlEvents(events, &event);
}

void Control::touchesMoved(const TouchSet& touches, const Event& event) {
    auto touch = trackingTouch_.lock();
    if (!touch || !touches.contains(touch.get())) {
        return;
    }
    auto self = shared_from_this();
    const bool wasInside = touchInside_;
    touchInside_ = isInsideForTracking(touch->locationInView(this));
    setHighlighted(touchInside_);
    // Once a hook returns false, later moves skip the hooks but still send drag events.
    if (tracking_) {
        tracking_ = continueTrackingWithTouch(*touch, event);
    }
    ControlEvents events = touchInside_ ? TouchDragInside : TouchDragOutside;
    // Enter or Exit is added only on the move that crosses the edge of the margin.
    if (wasInside != touchInside_) {
        events |= touchInside_ ? TouchDragEnter : TouchDragExit;
    }
    sendActionsForControlEvents(events, &event);
}

void Control::touchesEnded(const TouchSet& touches, const Event& event) {
    auto touch = trackingTouch_.lock();
    if (!touch || !touches.contains(touch.get())) {
        return;
    }
    auto self = shared_from_this();
    // Re-tested at the lift position, which chooses between TouchUpInside and TouchUpOutside.
    touchInside_ = isInsideForTracking(touch->locationInView(this));
    if (tracking_) {
        endTrackingWithTouch(touch.get(), &event);
    }
    // Tracking and highlight are reset before the actions run, so the actions see a control that
    // is no longer tracking.
    tracking_ = false;
    trackingTouch_.reset();
    setHighlighted(false);
    sendActionsForControlEvents(touchInside_ ? TouchUpInside : TouchUpOutside, &event);
    // Cleared only after dispatch, so the actions can still read isTouchInside.
    touchInside_ = false;
}

void Control::touchesCancelled(const TouchSet& touches, const Event& event) {
    auto touch = trackingTouch_.lock();
    if (!touch || !touches.contains(touch.get())) {
        return;
    }
    auto self = shared_from_this();
    if (tracking_) {
        cancelTrackingWithEvent(&event);
    }
    tracking_ = false;
    trackingTouch_.reset();
    touchInside_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(TouchCancel, &event);
}

}  // namespace ui
