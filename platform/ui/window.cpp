#include "platform/ui/window.h"

#include <algorithm>

#include "platform/base/clock.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"

namespace ui {

Window::Window(const gfx::Rect& frame) : View(frame) {
    setBackgroundColor(gfx::Color::black());
    window_ = this;
}

Window::~Window() {
    touches_.clear();
    alerts_.clear();
    // Subviews are told they left the window by View's destructor.
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (root_ == controller) {
        return;
    }
    if (root_) {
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
    context->fillRect({0, 0, bounds().width(), Application::kStatusBarHeight});
}

void Window::sendTouch(int identifier, TouchPhase phase, gfx::Point location, int tapCount) {
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    const double now = base::Clock::monotonicNow();
    if (phase == TouchPhase::Began) {
        if (touches_.count(identifier)) {
            // A begin for a finger already down: end the old touch first.
            sendTouch(identifier, TouchPhase::Cancelled, location, tapCount);
        }
        auto touch = std::make_shared<Touch>();
        touch->identifier_ = identifier;
        touch->phase_ = TouchPhase::Began;
        touch->tapCount_ = std::max(1, tapCount);
        touch->timestamp_ = now;
        touch->location_ = location;
        touch->previous_ = location;
        std::shared_ptr<View> hit = hitTest(location, nullptr);
        if (hit) {
            // A view that does not take several touches gets only its first one.
            bool busy = false;
            for (auto& [id, other] : touches_) {
                if (other->view() == hit) {
                    busy = true;
                }
            }
            if (busy && !hit->isMultipleTouchEnabled()) {
                hit.reset();
            }
        }
        touch->view_ = hit;
        touches_[identifier] = touch;
        deliver(touch, TouchPhase::Began);
        return;
    }
    auto it = touches_.find(identifier);
    if (it == touches_.end()) {
        return;
    }
    auto touch = it->second;
    touch->previous_ = touch->location_;
    touch->location_ = location;
    touch->timestamp_ = now;
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        deliver(touch, phase);
        touches_.erase(identifier);
    } else {
        deliver(touch, TouchPhase::Moved);
    }
}

void Window::deliver(const std::shared_ptr<Touch>& touch, TouchPhase phase) {
    touch->phase_ = phase;
    std::shared_ptr<View> view = touch->view();
    if (!view) {
        return;
    }
    // Keep the whole responder chain alive while the handlers run: a screen may release its
    // last owner (pop itself) inside its own handler.
    std::vector<std::shared_ptr<View>> views;
    std::vector<std::shared_ptr<ViewController>> controllers;
    for (auto v = view; v; v = v->superview()) {
        views.push_back(v);
        if (auto* c = v->viewController()) {
            controllers.push_back(c->shared_from_this());
        }
    }
    Event event;
    event.timestamp_ = touch->timestamp_;
    std::vector<std::shared_ptr<Touch>> all;
    for (auto& [id, t] : touches_) {
        all.push_back(t);
    }
    event.all_ = TouchSet(std::move(all));
    TouchSet changed({touch});
    switch (phase) {
        case TouchPhase::Began:
            view->touchesBegan(changed, event);
            break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary:
            view->touchesMoved(changed, event);
            break;
        case TouchPhase::Ended:
            view->touchesEnded(changed, event);
            break;
        case TouchPhase::Cancelled:
            view->touchesCancelled(changed, event);
            break;
    }
}

void Window::cancelAllTouches() {
    auto touches = touches_;
    for (auto& [id, touch] : touches) {
        deliver(touch, TouchPhase::Cancelled);
    }
    touches_.clear();
}

void Window::viewWillLeaveWindow(View& leaving) {
    auto touches = touches_;
    for (auto& [id, touch] : touches) {
        auto view = touch->view();
        if (view && view->isDescendantOfView(&leaving)) {
            // A touch whose end is being delivered now has had its last word.
            if (touch->phase_ != TouchPhase::Ended && touch->phase_ != TouchPhase::Cancelled) {
                deliver(touch, TouchPhase::Cancelled);
            }
            touch->view_.reset();  // the rest of this finger goes nowhere
        }
    }
}

void Window::presentAlert(const std::shared_ptr<AlertView>& alert) {
    if (!alert || std::find(alerts_.begin(), alerts_.end(), alert) != alerts_.end()) {
        return;
    }
    alerts_.push_back(alert);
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
    auto keep = *it;
    alerts_.erase(it);
    keep->removeFromSuperview();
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

std::vector<std::shared_ptr<ViewController>> Window::shownControllers() const {
    std::vector<std::shared_ptr<ViewController>> shown;
    for (auto c = root_; c; c = c->modalViewController()) {
        shown.push_back(c);
    }
    return shown;
}

}  // namespace ui
