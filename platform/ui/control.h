// A control: a view that tracks a touch and sends actions to its targets for control
// events. Actions for one event run in the order they were added, each given the control
// and the touch event. Targets are weak: an action whose target is gone is skipped, and a
// target is held strongly while its action runs.
//
// A touch counts as inside while it is within the bounds grown by kTrackingMargin points on
// every side; touch up inside and drag inside use that test, so a finger may stray a little.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/ui/view.h"

namespace ui {

enum ControlEvent : unsigned {
    TouchDown = 1u << 0,
    TouchDownRepeat = 1u << 1,
    TouchDragInside = 1u << 2,
    TouchDragOutside = 1u << 3,
    TouchDragEnter = 1u << 4,
    TouchDragExit = 1u << 5,
    TouchUpInside = 1u << 6,
    TouchUpOutside = 1u << 7,
    TouchCancel = 1u << 8,
    ValueChanged = 1u << 12,
    EditingDidBegin = 1u << 16,
    EditingChanged = 1u << 17,
    EditingDidEnd = 1u << 18,
    EditingDidEndOnExit = 1u << 19,
    AllTouchEvents = 0x00000FFFu,
    AllEditingEvents = 0x000F0000u,
    AllEvents = 0xFFFFFFFFu,
};
using ControlEvents = unsigned;

enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1u << 0,
    ControlStateDisabled = 1u << 1,
    ControlStateSelected = 1u << 2,
};

class Control : public View {
  public:
    static constexpr float kTrackingMargin = 70;

    explicit Control(const gfx::Rect& frame = {});

    using Action = std::function<void(Control& sender, const Event* event)>;

    // Adds an action that owns what it captures (no target).
    void addAction(Action action, ControlEvents events);

    // Target-action with a target that is a shared object. `target` may be a raw pointer
    // to an object already owned by a std::shared_ptr that derives from
    // std::enable_shared_from_this (so a view can register itself: addTarget(this, ...)).
    // The action may take nothing, the sender, or the sender and the event; the sender may
    // be declared as any Control subclass.
    template <class T, class M>
    void addTarget(T* target, M method, ControlEvents events) {
        addTargetWeak(std::weak_ptr<void>(target->weak_from_this().lock()), target, method, events);
    }
    template <class T, class M>
    void addTarget(const std::shared_ptr<T>& target, M method, ControlEvents events) {
        addTargetWeak(std::weak_ptr<void>(target), target.get(), method, events);
    }
    // Removes the actions of `target` (every target when null) for the events.
    void removeTarget(const void* target, ControlEvents events);

    // Runs the actions registered for any of the events, in registration order.
    void sendActionsForControlEvents(ControlEvents events, const Event* event = nullptr);

    // The state setters redraw the control only when the state changes.
    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    unsigned state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

  protected:
    // Tracking hooks for subclasses, run before the control sends its touch events, so a
    // control's value is up to date when its targets hear of the touch. Returning false
    // from begin or continue stops the tracking.
    virtual bool beginTrackingWithTouch(const Touch& touch, const Event& event);
    virtual bool continueTrackingWithTouch(const Touch& touch, const Event& event);
    virtual void endTrackingWithTouch(const Touch* touch, const Event* event);
    virtual void cancelTrackingWithEvent(const Event* event);
    // Whether a point (own coordinates) counts as inside for tracking.
    bool isInsideForTracking(gfx::Point point) const;

  private:
    struct Entry {
        bool hasTarget = false;
        std::weak_ptr<void> target;
        const void* targetAddress = nullptr;
        std::function<void(Control&, const Event*)> call;
        ControlEvents events = 0;
    };

    template <class S>
    static S* senderAs(Control& control) {
        if constexpr (std::is_same_v<S, Control>) {
            return &control;
        } else {
            return dynamic_cast<S*>(&control);
        }
    }

    template <class T>
    void addTargetWeak(std::weak_ptr<void> weak, T* target, void (T::*method)(), ControlEvents e) {
        add(
            std::move(weak), target,
            [target, method](Control&, const Event*) { (target->*method)(); }, e);
    }
    template <class T, class S>
    void addTargetWeak(std::weak_ptr<void> weak, T* target, void (T::*method)(S&),
                       ControlEvents e) {
        add(
            std::move(weak), target,
            [target, method](Control& c, const Event*) {
                if (S* s = senderAs<S>(c)) {
                    (target->*method)(*s);
                }
            },
            e);
    }
    template <class T, class S>
    void addTargetWeak(std::weak_ptr<void> weak, T* target, void (T::*method)(S&, const Event*),
                       ControlEvents e) {
        add(
            std::move(weak), target,
            [target, method](Control& c, const Event* event) {
                if (S* s = senderAs<S>(c)) {
                    (target->*method)(*s, event);
                }
            },
            e);
    }
    void add(std::weak_ptr<void> target, const void* address,
             std::function<void(Control&, const Event*)> call, ControlEvents events);

    std::vector<Entry> entries_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    std::weak_ptr<Touch> trackingTouch_;
};

}  // namespace ui
