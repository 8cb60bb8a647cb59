/*
 * Acts as the top of the view hierarchy: the root controller's view sits at index 0, sheet
 * containers lie above it and alerts on top, with only the frontmost alert visible. Raw touch
 * input becomes Touch objects kept in touches_ by finger identifier. Each touch is bound to a view
 * by hit testing when it begins, and deliver groups changed touches by view and phase. Keys go to
 * the focused text field, the top alert, or the views of the front layer through offerFrontToBack.
 * Each entry point opens a base::DispatchScope, so objects handed to releaseAtEndOfDispatch
 * survive until the handlers have returned.
 */
#include "platform/ui/window.h"

#include <algorithm>
#include <optional>

#include "platform/base/clock.h"
#include "platform/base/dispatch_scope.h"
#include "platform/system/clipboard.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"

namespace ui {

Window::Window(const gfx::Rect& frame) : View(frame) {
    setBackgroundColor(gfx::Color::black());
    // The window counts as its own window.
    window_ = this;
}

Window::~Window() {
    touches_.clear();
    alerts_.clear();
    // Subviews are told they left the window by View's destructor.
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    // Setting the same controller does nothing.
    if (root_ == controller) {
        return;
    }
    if (root_) {
        // The old root survives the rest of the dispatch. Its view is removed only if it is
        // loaded, so no view is created just to take it away.
        base::releaseAtEndOfDispatch(root_);
        root_->viewWillDisappear(false);
        if (root_->isViewLoaded()) {
            root_->view()->removeFromSuperview();
        }
        root_->viewDidDisappear(false);
    }
    root_ = std::move(controller);
    if (!root_) {
        return;
    }
    auto view = root_->view();
    view->setFrame(Application::shared().applicationFrame());
    view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    root_->viewWillAppear(false);
    // Index 0 puts the root below every sheet and alert.
    insertSubview(view, 0);
    root_->viewDidAppear(false);
}

void Window::layoutSubviews() {
    // Sheets and alerts cover the window and follow it; the root view fills the area below
    // the status bar by its autoresizing mask.
}

void Window::drawRect(const gfx::Rect&) {
    // The status bar strip.
    gfx::Context* context = currentGraphicsContext();
    context->setFillColor(gfx::Color::black());
    // A black strip across the full width, kStatusBarHeight tall, at the top.
    context->fillRect({0, 0, bounds().width(), Application::kStatusBarHeight});
}

void Window::sendTouch(int identifier, TouchPhase phase, gfx::Point location, int tapCount) {
    sendTouches({{identifier, phase, location, tapCount}});
}

std::shared_ptr<View> Window::viewForNewTouch(gfx::Point location) {
    // A null result still leaves a tracked touch, but one bound to no view. A second finger on a
    // view that does not take several touches goes nowhere. An exclusive-touch view, whether
    // already touched or newly hit, shares the screen with no other touched view.
    std::shared_ptr<View> hit = hitTest(location, nullptr);
    if (!hit) {
        return nullptr;
    }
    for (auto& [id, other] : touches_) {
        auto view = other->view();
        if (!view) {
            continue;
        }
        if (view == hit && !hit->isMultipleTouchEnabled()) {
            return nullptr;  // a view that does not take several touches gets only its first
        }
        if (view != hit && (view->isExclusiveTouch() || hit->isExclusiveTouch())) {
            return nullptr;
        }
    }
    return hit;
}

void Window::sendTouches(const std::vector<TouchInput>& changes) {
    base::DispatchScope scope;
    // Keeps the window alive while handlers run.
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    const double now = base::Clock::monotonicNow();
    std::vector<std::shared_ptr<Touch>> changed;
    for (const TouchInput& input : changes) {
        if (input.phase == TouchPhase::Began) {
            if (touches_.count(input.identifier)) {
                // A begin for a finger already down: end the old touch first.
                sendTouch(input.identifier, TouchPhase::Cancelled, input.location, input.tapCount);
            }
            auto touch = std::make_shared<Touch>();
            touch->identifier_ = input.identifier;
            touch->phase_ = TouchPhase::Began;
            // A tap count below 1 is raised to 1.
            touch->tapCount_ = std::max(1, input.tapCount);
            touch->timestamp_ = now;
            touch->location_ = input.location;
            touch->previous_ = input.location;
            touch->view_ = viewForNewTouch(input.location);
            touches_[input.identifier] = touch;
            changed.push_back(touch);
            continue;
        }
        auto it = touches_.find(input.identifier);
        // Unknown fingers are ignored, and so is a second change for a touch already changed in
        // this batch: each touch changes at most once per call.
        if (it == touches_.end() ||
            std::find(changed.begin(), changed.end(), it->second) != changed.end()) {
            continue;
        }
        auto touch = it->second;
        touch->previous_ = touch->location_;
        touch->location_ = input.location;
        touch->timestamp_ = now;
        // Stationary input is reported as Moved.
        touch->phase_ = input.phase == TouchPhase::Stationary ? TouchPhase::Moved : input.phase;
        changed.push_back(touch);
    }
    if (changed.empty()) {
        return;
    }
    deliver(changed);
    for (auto& touch : changed) {
        if (touch->phase_ == TouchPhase::Ended || touch->phase_ == TouchPhase::Cancelled) {
            auto it = touches_.find(touch->identifier_);
            // Erased only if the map still holds this same Touch, since a handler may have
            // replaced or cleared the entry, for example through cancelAllTouches.
            if (it != touches_.end() && it->second == touch) {
                touches_.erase(it);
            }
        }
    }
}

void Window::deliver(const std::shared_ptr<Touch>& touch, TouchPhase phase) {
    touch->phase_ = phase;
    deliver(std::vector<std::shared_ptr<Touch>>{touch});
}

// Expects a non-empty list, because the event timestamp is read from front().
void Window::deliver(const std::vector<std::shared_ptr<Touch>>& changed) {
    // Keep every view and controller of the responder chains alive while the handlers run: a
    // screen may release its last owner (pop itself) inside its own handler.
    std::vector<std::shared_ptr<View>> views;
    std::vector<std::shared_ptr<ViewController>> controllers;
    std::vector<std::shared_ptr<View>> targets;  // in the order of their first touch
    for (const auto& touch : changed) {
        auto view = touch->view();
        if (!view) {
            continue;
        }
        if (std::find(targets.begin(), targets.end(), view) == targets.end()) {
            targets.push_back(view);
        }
        // Every ancestor, and each controller whose root view is among them, is held for the whole
        // delivery.
        for (auto v = view; v; v = v->superview()) {
            views.push_back(v);
            if (auto* c = v->viewController()) {
                controllers.push_back(c->shared_from_this());
            }
        }
    }
    Event event;
    event.timestamp_ = changed.front()->timestamp_;
    std::vector<std::shared_ptr<Touch>> all;
    for (auto& [id, t] : touches_) {
        // Tracked touches outside this batch that were Began or Moved become Stationary.
        // event.all_ then holds every tracked touch, changed or not, including those with no view.
        if (std::find(changed.begin(), changed.end(), t) == changed.end() &&
            (t->phase_ == TouchPhase::Began || t->phase_ == TouchPhase::Moved)) {
            t->phase_ = TouchPhase::Stationary;
        }
        all.push_back(t);
    }
    event.all_ = TouchSet(std::move(all));
    // A view that pans its content may take a touch from a subview.
    for (const auto& touch : changed) {
        auto view = touch->view();
        if (!view || (touch->phase_ != TouchPhase::Began && touch->phase_ != TouchPhase::Moved)) {
            continue;
        }
        // The first ancestor, walking up, that claims a Began or Moved touch gets it. The original
        // view first receives touchesCancelled for that touch alone. The phase is then restored,
        // so the ancestor receives the touch in this same delivery with its real phase.
        for (auto ancestor = view->superview(); ancestor; ancestor = ancestor->superview()) {
            if (ancestor->shouldTakeTouchFromDescendant(*touch, event)) {
                const TouchPhase phase = touch->phase_;
                touch->phase_ = TouchPhase::Cancelled;
                view->touchesCancelled(TouchSet({touch}), event);
                touch->phase_ = phase;
                touch->view_ = ancestor;
                if (std::find(targets.begin(), targets.end(), ancestor) == targets.end()) {
                    targets.push_back(ancestor);
                }
                break;
            }
        }
    }
    // All Began sets go out first, then Moved, Ended and Cancelled. Within each phase, views
    // receive their sets in the order of their first touch.
    for (TouchPhase phase :
         {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended, TouchPhase::Cancelled}) {
        for (const auto& view : targets) {
            std::vector<std::shared_ptr<Touch>> mine;
            for (const auto& touch : changed) {
                if (touch->phase_ == phase && touch->view() == view) {
                    mine.push_back(touch);
                }
            }
            if (mine.empty()) {
                continue;
            }
            const TouchSet set(std::move(mine));
            switch (phase) {
                case TouchPhase::Began:
                    view->touchesBegan(set, event);
                    break;
                case TouchPhase::Moved:
                case TouchPhase::Stationary:
                    view->touchesMoved(set, event);
                    break;
                case TouchPhase::Ended:
                    view->touchesEnded(set, event);
                    break;
                case TouchPhase::Cancelled:
                    view->touchesCancelled(set, event);
                    break;
            }
        }
    }
}

void Window::cancelAllTouches() {
    base::DispatchScope scope;
    std::vector<std::shared_ptr<Touch>> all;
    for (auto& [id, touch] : touches_) {
        // Touches with no view are marked too but reach no handler.
        touch->phase_ = TouchPhase::Cancelled;
        all.push_back(touch);
    }
    if (!all.empty()) {
        deliver(all);
    }
    touches_.clear();
}

void Window::setFocusedField(const std::shared_ptr<TextField>& field) {
    auto old = focused_.lock();
    if (old == field) {
        return;
    }
    // focused_ is updated before either callback. The old field hears false first, and the new
    // field hears true only if the old field's callback did not move the focus elsewhere.
    focused_ = field;
    if (old) {
        old->focusChanged(false);
    }
    if (field && focused_.lock() == field) {
        field->focusChanged(true);
    }
}

bool Window::insertText(std::string_view text) {
    base::DispatchScope scope;
    auto field = focusedField();
    if (!field) {
        // Answers false when no field has the keyboard.
        return false;
    }
    field->insertText(text);
    return true;
}

namespace {

// What a scroll key asks of the page in front; none for the keys that do not scroll.
std::optional<ScrollCommand> scrollCommandFor(Key key) {
    switch (key) {
        case Key::Up:
            return ScrollCommand::LineUp;
        case Key::Down:
            return ScrollCommand::LineDown;
        case Key::Left:
            return ScrollCommand::LineLeft;
        case Key::Right:
            return ScrollCommand::LineRight;
        case Key::PageUp:
            return ScrollCommand::PageUp;
        case Key::PageDown:
        case Key::Space:
            // Space pages down when no field is focused.
            return ScrollCommand::PageDown;
        default:
            return std::nullopt;
    }
}

}  // namespace

bool Window::pressKey(Key key) {
    base::DispatchScope scope;
    // Keeps the window alive if a handler removes it.
    auto self = shared_from_this();
    auto field = focusedField();
    auto alert = topAlert();
    switch (key) {
        case Key::Enter: {
            bool taken = false;
            if (field) {
                // Enter ends the field's editing and also presses the alert's default button; it
                // is taken if either happened.
                field->sendActionsForControlEvents(EditingDidEndOnExit);
                taken = true;
            }
            if (alert) {
                taken |= alert->pressDefaultButton();
            }
            return taken;
        }
        case Key::Escape:
            // Escape goes first to an alert, then to a field, then to the front layer's
            // controllers.
            if (alert) {
                alert->cancel();
                return true;
            }
            if (field)
                return field->resignFirstResponder();
            if (const auto layer = frontLayer()) {
                // Only views that are a controller's root view can take Escape, and only within
                // the front layer, so controllers under a sheet never see it.
                return offerFrontToBack(*layer, [](View& view) {
                    ViewController* controller = view.viewController();
                    return controller && controller->performEscape();
                });
            }
            return false;
        case Key::SelectAll:
        case Key::Copy:
            // An alert is modal, and a field keeps the keyboard while it is edited.
            if (alert || field)
                return false;
            // Offered across the whole window rather than the front layer alone.
            return offerFrontToBack(*this, [key](View& view) {
                return view.performEditCommand(key == Key::Copy ? EditCommand::Copy
                                                                : EditCommand::SelectAll);
            });
        case Key::Quit:
            return false;  // the host's
        default:
            break;
    }
    // Without a field, scroll keys go to the front layer and every other key is refused.
    if (!field) {
        const auto command = scrollCommandFor(key);
        const auto layer = frontLayer();
        if (!command || !layer)
            return false;
        return offerFrontToBack(
            *layer, [command](View& view) { return view.performScrollCommand(*command); });
    }
    switch (key) {
        case Key::Backspace:
            field->deleteBackward();
            break;
        case Key::Delete:
            field->deleteForward();
            break;
        case Key::Left:
            field->moveCaretOnScreen(-1);
            break;
        case Key::Right:
            field->moveCaretOnScreen(1);
            break;
        case Key::Home:
            field->moveCaretToStart();
            break;
        case Key::End:
            field->moveCaretToEnd();
            break;
        case Key::Space:
            field->insertText(" ");
            break;
        case Key::Paste:
            if (const auto text = sys::Clipboard::pastedText(sys::Pasteboard::Clipboard))
                field->paste(*text);
            break;
        default:
            break;  // Up, Down, Page Up and Page Down: a line has nowhere to go
    }
    // With a field focused, every key reaching here counts as taken, even those the field ignores,
    // so arrows and paging keys never scroll the page behind it.
    return true;
}

bool Window::pastePrimarySelection(gfx::Point location) {
    base::DispatchScope scope;
    auto self = shared_from_this();
    std::shared_ptr<TextField> field;
    // Starts at the hit view and climbs to the nearest TextField among it and its ancestors.
    for (auto view = hitTest(location, nullptr); view && !field; view = view->superview())
        field = std::dynamic_pointer_cast<TextField>(view);
    if (!field || !field->becomeFirstResponder())
        return false;
    if (const auto text = sys::Clipboard::pastedText(sys::Pasteboard::PrimarySelection))
        field->paste(*text);
    // True once the field takes focus, even when the selection has no text.
    return true;
}

std::shared_ptr<View> Window::frontLayer() const {
    const auto& layers = subviews();
    // The topmost subview that is shown, not nearly transparent and accepting interaction. A sheet
    // being dismissed has interaction turned off, so the layer beneath it counts as front.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        View& layer = **it;
        if (!layer.isHidden() && layer.alpha() >= 0.01f && layer.isUserInteractionEnabled())
            return *it;
    }
    return nullptr;
}

bool Window::offerFrontToBack(View& view, const std::function<bool(View&)>& take) {
    // Front to back: a view's subviews stand in front of it, later ones before earlier ones.
    const auto subviews = view.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        View& subview = **it;
        if (!subview.isHidden() && subview.alpha() >= 0.01f && offerFrontToBack(subview, take))
            return true;
    }
    return take(view);
}

void Window::viewWillLeaveWindow(View& leaving) {
    // The field loses focus if it is leaving with the subtree.
    if (auto field = focusedField(); field && field->isDescendantOfView(&leaving)) {
        setFocusedField(nullptr);
    }
    // Copied because the delivered cancellations may change touches_.
    auto touches = touches_;
    for (auto& [id, touch] : touches) {
        auto view = touch->view();
        if (view && view->isDescendantOfView(&leaving)) {
            // A touch whose end is being delivered now has had its last word.
            if (touch->phase_ != TouchPhase::Ended && touch->phase_ != TouchPhase::Cancelled) {
                deliver(touch, TouchPhase::Cancelled);
            }
            // Unbound even when already ending, so later moves of the same finger reach no view.
            touch->view_.reset();  // the rest of this finger goes nowhere
        }
    }
}

void Window::presentAlert(const std::shared_ptr<AlertView>& alert) {
    // Null and already presented alerts are ignored.
    if (!alert || std::find(alerts_.begin(), alerts_.end(), alert) != alerts_.end()) {
        return;
    }
    // Only the alert in front is drawn: one behind it would show through its box and darken
    // the window once more. It comes back, with the focus in its field, when the one in front
    // is answered; until then nothing typed goes into a field that cannot be seen.
    if (!alerts_.empty()) {
        const auto& behind = alerts_.back();
        behind->setHidden(true);
        if (const auto field = focusedField(); field && field->isDescendantOfView(behind.get()))
            setFocusedField(nullptr);
    }
    alerts_.push_back(alert);
    alert->setHidden(false);
    // Sized to the whole window and appended on top of every subview.
    alert->setFrame(bounds());
    alert->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    addSubview(alert);
}

void Window::removeAlert(const AlertView* alert) {
    auto it = std::find_if(alerts_.begin(), alerts_.end(),
                           [alert](const auto& a) { return a.get() == alert; });
    if (it == alerts_.end()) {
        return;
    }
    // Held so removing it from its superview does not destroy it mid-call; the final release is
    // deferred to the end of the dispatch.
    auto keep = *it;
    alerts_.erase(it);
    keep->removeFromSuperview();
    if (!alerts_.empty() && alerts_.back()->isHidden()) {
        alerts_.back()->setHidden(false);
        // The revealed alert's first text field, if it has one, takes the keyboard again.
        if (const auto field = alerts_.back()->textFieldAtIndex(0))
            field->becomeFirstResponder();
    }
    base::releaseAtEndOfDispatch(std::move(keep));
}

std::shared_ptr<AlertView> Window::topAlert() const {
    return alerts_.empty() ? nullptr : alerts_.back();
}

void Window::addSheet(const std::shared_ptr<View>& container) {
    // Above the root and earlier sheets, below the first alert.
    std::size_t index = subviews().size();
    for (std::size_t i = 0; i < subviews().size(); ++i) {
        if (dynamic_cast<AlertView*>(subviews()[i].get())) {
            index = i;
            break;
        }
    }
    insertSubview(container, index);
}

bool Window::scrollWheel(gfx::Point location, gfx::Size delta) {
    base::DispatchScope scope;
    // The innermost view under the point is offered the wheel first, then each superview until one
    // takes it.
    for (auto view = hitTest(location, nullptr); view; view = view->superview()) {
        if (view->scrollByWheel(delta)) {
            return true;
        }
    }
    return false;
}

std::vector<std::shared_ptr<ViewController>> Window::shownControllers() const {
    std::vector<std::shared_ptr<ViewController>> shown;
    // The root, then each modally presented controller in turn up to the front; empty without a
    // root.
    for (auto c = root_; c; c = c->modalViewController()) {
        shown.push_back(c);
    }
    return shown;
}

}  // namespace ui
