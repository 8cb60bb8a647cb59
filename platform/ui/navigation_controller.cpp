/*
 * Keeps a stack of view controllers and shows the top one's view in a content area under a
 * NavigationBar, sliding views sideways on push and pop. pushViewController() and the pop methods
 * change stack_ first, then call show(). show() places the views, refreshes the bar through
 * updateBar(), and sends appearance calls only while this controller has itself appeared. Before
 * the view is loaded, stack changes only edit stack_, and loadView() later puts the top view in
 * place. appeared_ follows this controller's own will-appear and did-disappear calls, and the
 * appearance and rotation calls are passed on to the top controller.
 */
#include "platform/ui/navigation_controller.h"

#include <algorithm>
#include <cmath>

#include "platform/base/dispatch_scope.h"

namespace ui {

NavigationController::NavigationController() = default;

std::shared_ptr<NavigationController> NavigationController::create(
    std::shared_ptr<ViewController> root) {
    auto controller = std::make_shared<NavigationController>();
    if (root) {
        // The view is not loaded yet, so this only records root; loadView shows it later.
        controller->pushViewController(std::move(root), Animated::No);
    }
    return controller;
}

void NavigationController::loadView() {
    const gfx::Rect frame = Application::shared().applicationFrame();
    auto view = std::make_shared<View>(frame);
    view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    bar_ = std::make_shared<NavigationBar>(gfx::Rect{0, 0, frame.width(), NavigationBar::kHeight});
    bar_->setAutoresizingMask(FlexibleWidth);
    content_ = std::make_shared<View>(gfx::Rect{0, NavigationBar::kHeight, frame.width(),
                                                frame.height() - NavigationBar::kHeight});
    content_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    content_->setClipsToBounds(true);
    view->addSubview(content_);
    view->addSubview(bar_);
    setView(view);
    // Screens pushed before the view existed are put in place here, without appearance calls.
    if (auto top = topViewController()) {
        auto topView = top->view();
        topView->setFrame(content_->bounds());
        topView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        content_->addSubview(topView);
    }
    updateBar();
}

const std::shared_ptr<NavigationBar>& NavigationController::navigationBar() {
    // Called for its effect: loading the view creates bar_.
    view();
    return bar_;
}

void NavigationController::placeContent() {
    const gfx::Rect b = view()->bounds();
    // In a view 480 points high, the content spans y 44 to 480 (436 high) with the bar shown, and
    // the full 480 without it.
    const float top = barHidden_ ? 0 : NavigationBar::kHeight;
    content_->setFrame({0, top, b.width(), b.height() - top});
}

void NavigationController::setNavigationBarHidden(bool hidden, Animated animated) {
    view();
    if (hidden == barHidden_) {
        return;
    }
    barHidden_ = hidden;
    const gfx::Rect shown{0, 0, view()->bounds().width(), NavigationBar::kHeight};
    const gfx::Rect gone = shown.offsetBy(0, -NavigationBar::kHeight);
    // Off screen or without animation the change is immediate. The bar's frame is reset to its
    // shown place so a later animated show starts from there.
    if (animated == Animated::No || !appeared()) {
        bar_->setHidden(hidden);
        bar_->setFrame(shown);
        placeContent();
        return;
    }
    // self keeps the controller alive until the completion runs.
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    if (hidden) {
        // The screen takes the room at once; the bar slides up over it.
        placeContent();
        View::animate(
            kPushDuration, [&] { bar_->setFrame(gone); },
            [self, shown](bool) {
                // Checked because a show may have started while the slide ran, and that show then
                // owns the bar.
                if (self->barHidden_) {
                    self->bar_->setHidden(true);
                    self->bar_->setFrame(shown);
                }
            });
    } else {
        bar_->setHidden(false);
        bar_->setFrame(gone);
        View::animate(
            kPushDuration, [&] { bar_->setFrame(shown); },
            [self](bool) {
                // The content shrinks back only when the slide ends, and only if the bar is still
                // meant to be shown.
                if (!self->barHidden_) {
                    self->placeContent();
                }
            });
    }
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    auto top = topViewController();
    // A modal over the top screen counts as visible instead of the top screen.
    if (top && top->modalViewController()) {
        return top->modalViewController();
    }
    return top;
}

void NavigationController::updateBar() {
    if (!bar_) {
        return;
    }
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    // item and previous point into the last two stack entries. A stack of one gives no previous,
    // and so no Back button.
    NavigationItem* item = stack_.empty() ? nullptr : &stack_.back()->navigationItem();
    NavigationItem* previous =
        stack_.size() >= 2 ? &stack_[stack_.size() - 2]->navigationItem() : nullptr;
    bar_->showItem(item, previous, self);
}

bool NavigationController::appeared() const {
    return appeared_ && isViewLoaded();
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller,
                                              Animated animated) {
    // Null controllers and controllers already on the stack are ignored, so a controller appears
    // on the stack at most once.
    if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
        return;
    }
    auto outgoing = topViewController();
    // Set before show(), so it is already in place when the incoming screen's appearance calls
    // run.
    controller->navigationController_ =
        std::static_pointer_cast<NavigationController>(shared_from_this());
    stack_.push_back(controller);
    show(controller, outgoing, animated, Direction::Push);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(Animated animated) {
    // The root cannot be popped: with one screen or none, nothing changes and null is returned.
    if (stack_.size() <= 1) {
        return nullptr;
    }
    // Keeps this controller alive until the pop finishes, even if a callback during show() drops
    // the last other reference to it.
    auto keepSelf = shared_from_this();
    auto outgoing = stack_.back();
    stack_.pop_back();
    base::releaseAtEndOfDispatch(outgoing);  // popped inside its own handler, it lives on
    show(stack_.back(), outgoing, animated, Direction::Pop);
    // Cleared after show(), so the outgoing screen still sees its controller during its
    // disappearance calls.
    outgoing->navigationController_.reset();
    return outgoing;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(
    Animated animated) {
    std::vector<std::shared_ptr<ViewController>> popped;
    if (stack_.size() <= 1) {
        return popped;
    }
    auto keepSelf = shared_from_this();
    auto outgoing = stack_.back();
    // The stack A, B, C gives popped = B, C and outgoing = C. Only C's view takes part in the
    // transition.
    popped.assign(stack_.begin() + 1, stack_.end());
    stack_.resize(1);
    show(stack_.back(), outgoing, animated, Direction::Pop);
    for (auto& c : popped) {
        c->navigationController_.reset();
        base::releaseAtEndOfDispatch(c);
    }
    return popped;
}

void NavigationController::show(const std::shared_ptr<ViewController>& incoming,
                                const std::shared_ptr<ViewController>& outgoing, Animated animated,
                                Direction direction) {
    const bool push = direction == Direction::Push;
    if (!isViewLoaded()) {
        return;  // loadView shows the top screen
    }
    auto keepSelf = shared_from_this();
    const bool visible = appeared();
    // Animates only when asked to, when on screen, and when there is a different, loaded outgoing
    // view to slide.
    const bool animate = animated == Animated::Yes && visible && outgoing &&
                         outgoing->isViewLoaded() && outgoing != incoming;
    auto inView = incoming->view();
    const gfx::Rect frame = content_->bounds();
    inView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    if (visible) {
        if (outgoing && outgoing != incoming) {
            outgoing->viewWillDisappear(animate);
        }
        incoming->viewWillAppear(animate);
    }
    std::shared_ptr<View> outView =
        outgoing && outgoing != incoming && outgoing->isViewLoaded() ? outgoing->view() : nullptr;
    // A push adds the new view on top. A pop inserts it below the outgoing view, which then slides
    // off over it.
    if (push || !outView) {
        content_->addSubview(inView);
    } else {
        content_->insertSubviewBelow(inView, outView.get());
    }
    updateBar();
    // Runs once the views are in place, either at once or after the slide.
    auto finish = [keepSelf, incoming, outgoing, outView, animate, visible](bool) {
        auto* self = static_cast<NavigationController*>(keepSelf.get());
        // The old view is removed unless its controller is the top again (pushed back during the
        // slide) or the view was moved out of the content area.
        if (outView && outgoing != self->topViewController() &&
            outView->superview() == self->content_) {
            outView->removeFromSuperview();
        }
        if (outView) {
            // The frame goes back to the content bounds, undoing the slide offset, for when the
            // view is shown again.
            outView->setFrame(self->content_->bounds());
        }
        if (visible) {
            if (outgoing && outgoing != incoming) {
                outgoing->viewDidDisappear(animate);
            }
            incoming->viewDidAppear(animate);
        }
    };
    if (animate) {
        const float w = frame.width();
        // With w = 320, a push brings the new view from x 320 to 0 and sends the old one to -320;
        // a pop mirrors this.
        inView->setFrame(frame.offsetBy(push ? w : -w, 0));
        View::animate(
            kPushDuration,
            [&] {
                inView->setFrame(frame);
                outView->setFrame(frame.offsetBy(push ? -w : w, 0));
            },
            finish);
    } else {
        inView->setFrame(frame);
        // Without animation, the cleanup and the did-appear calls run before show returns.
        finish(true);
    }
}

void NavigationController::viewWillAppear(bool animated) {
    view();
    // Set before forwarding, so pushes made from the top screen's will-appear see this controller
    // as on screen.
    appeared_ = true;
    if (auto top = topViewController()) {
        top->viewWillAppear(animated);
    }
}

void NavigationController::viewDidAppear(bool animated) {
    if (auto top = topViewController()) {
        top->viewDidAppear(animated);
    }
}

void NavigationController::viewWillDisappear(bool animated) {
    if (auto top = topViewController()) {
        top->viewWillDisappear(animated);
    }
}

void NavigationController::viewDidDisappear(bool animated) {
    // Cleared first, so stack changes from here on skip appearance calls.
    appeared_ = false;
    if (auto top = topViewController()) {
        top->viewDidDisappear(animated);
    }
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
    auto top = topViewController();
    // With no screen on the stack, the base class decides.
    return top ? top->shouldAutorotateToInterfaceOrientation(o)
               : ViewController::shouldAutorotateToInterfaceOrientation(o);
}

void NavigationController::willRotateToInterfaceOrientation(InterfaceOrientation to,
                                                            double duration) {
    if (auto top = topViewController()) {
        top->willRotateToInterfaceOrientation(to, duration);
    }
}

void NavigationController::didRotateFromInterfaceOrientation(InterfaceOrientation from) {
    if (auto top = topViewController()) {
        top->didRotateFromInterfaceOrientation(from);
    }
}

}  // namespace ui
