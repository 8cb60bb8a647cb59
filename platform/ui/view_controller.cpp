/*
 * Implements lazy loading of a controller's root view and the two-way link between that view and
 * its controller. It also presents and dismisses modal controllers. A presenter holds what it
 * presents strongly in presented_, and the presented one points back weakly through presenting_,
 * which forms a chain from the root to the front. Each presentation wraps the view in a
 * SheetContainer that Window::addSheet places below any alert. The container, the moving view and
 * any dimming are stored on the presented controller until dismissal takes them back. Animated
 * transitions run from or to the frame outFrame gives, using the Animations
 * begin/frameChanged/commit sequence.
 */
#include "platform/ui/view_controller.h"

#include <algorithm>
#include <cmath>

#include "platform/base/dispatch_scope.h"
#include "platform/ui/animation.h"

#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace ui {

namespace {

// What a modal sheet stands in: covers the window and swallows the touches that miss the
// sheet, so everything under it is out of reach while it shows. A form sheet in it is kept
// where formSheetFrame puts it as the window's size changes.
class SheetContainer : public View {
  public:
    using View::View;
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesEnded(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}

    // Set only for form and page sheets; for a full-screen presentation it stays empty and
    // layoutSubviews does nothing. It is weak because the container already holds the sheet as a
    // subview.
    std::weak_ptr<View> formSheet;

  protected:
    // Recomputed from the container's current bounds on every layout, so a window resize or
    // rotation re-centres or re-clamps the sheet.
    void layoutSubviews() override {
        if (const auto sheet = formSheet.lock())
            sheet->setFrame(formSheetFrame(bounds()));
    }
};

constexpr gfx::Size kFormSheetSize{540, 620};
// What a form sheet keeps free around it, below the status bar, in a window too small for it.
constexpr float kFormSheetMargin = 10;
// The length of every present and dismiss animation, passed to Animations::begin and View::animate
// alike.
constexpr double kModalDuration = 0.3;

}  // namespace

// For a 1024-wide window at x 0: width = min(540, 1004) = 540 and x = floor(484 / 2) = 242.
// Vertically the sheet is centred, then clamped between top (status bar plus margin) and bottom -
// height. Height never exceeds bottom - top unless that gap is negative, in which case height is
// 0. In that case bottom - height < top, and std::min(top, bottom - height) keeps std::clamp's low
// bound at or below its high bound, pinning y to bottom.
gfx::Rect formSheetFrame(const gfx::Rect& window) {
    const float top = window.minY() + Application::kStatusBarHeight + kFormSheetMargin;
    const float bottom = window.maxY() - kFormSheetMargin;
    const float width =
        std::min(kFormSheetSize.width, std::max(0.0f, window.width() - 2 * kFormSheetMargin));
    const float height = std::min(kFormSheetSize.height, std::max(0.0f, bottom - top));
    const float centred = std::floor(window.minY() + (window.height() - height) / 2);
    return {std::floor(window.minX() + (window.width() - width) / 2),
            std::clamp(centred, std::min(top, bottom - height), bottom - height), width, height};
}

ViewController::ViewController() = default;

// Clears the view's back-pointer only if it still names this controller, since the shared view may
// outlive it or have been handed to another controller.
ViewController::~ViewController() {
    if (view_ && view_->viewController_ == this) {
        view_->viewController_ = nullptr;
    }
}

// loadView may leave view_ empty; in that case a plain application-frame view is installed,
// without the autoresizing mask the default loadView sets. viewDidLoad runs once per load, so it
// runs again after didReceiveMemoryWarning unloads the view.
std::shared_ptr<View> ViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) {
            setView(std::make_shared<View>(Application::shared().applicationFrame()));
        }
        viewDidLoad();
    }
    return view_;
}

// Detaches the old view only if its back-pointer names this controller, then points the new view's
// back-pointer here.
void ViewController::setView(std::shared_ptr<View> view) {
    if (view_ && view_->viewController_ == this) {
        view_->viewController_ = nullptr;
    }
    view_ = std::move(view);
    if (view_) {
        view_->viewController_ = this;
    }
}

void ViewController::setTitle(std::string title) {
    // Copied before moving, so title_ and the navigation item each keep the text.
    title_ = title;
    navigationItem_.setTitle(std::move(title));
}

void ViewController::loadView() {
    auto view = std::make_shared<View>(Application::shared().applicationFrame());
    view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    setView(std::move(view));
}

void ViewController::didReceiveMemoryWarning() {
    // A view still in a window is kept. viewDidUnload runs after setView(nullptr), so the hook
    // already sees isViewLoaded() false.
    if (view_ && !view_->window()) {
        setView(nullptr);
        viewDidUnload();
    }
}

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
    return orientation == InterfaceOrientation::Portrait;
}

InterfaceOrientation ViewController::interfaceOrientation() const {
    return Application::shared().statusBarOrientation();
}

std::shared_ptr<ViewController> ViewController::parentViewController() const {
    // A presenter takes precedence over the navigation controller.
    if (auto presenting = presenting_.lock()) {
        return presenting;
    }
    return navigationController_.lock();
}

bool ViewController::dimsBehind() const {
    // Walks every presenter up the chain but not this controller itself. Any presenter that made a
    // dimming view means the window is already dimmed.
    for (auto p = presenting_.lock(); p; p = p->presenting_.lock()) {
        if (p->sheetDim_) {
            return true;
        }
    }
    return false;
}

namespace {

// Where a transition shows the sheet (or full-screen view) when it is out: below the window
// for a cover, folded to its middle for a flip.
gfx::Rect outFrame(ModalTransitionStyle style, const gfx::Rect& frame, const gfx::Rect& window) {
    // CoverVertical moves the frame so its top sits on the window's bottom edge: a frame at y 100
    // in a window ending at 768 is shifted down by 668. FlipHorizontal collapses the frame to zero
    // width at its horizontal middle. CrossDissolve and PartialCurl keep the frame, and a dissolve
    // fades through alpha instead.
    switch (style) {
        case ModalTransitionStyle::CoverVertical:
            return frame.offsetBy(0, window.maxY() - frame.minY());
        case ModalTransitionStyle::FlipHorizontal:
            return {frame.midX(), frame.y(), 0, frame.height()};
        default:
            return frame;
    }
}

}  // namespace

void ViewController::presentModalViewController(std::shared_ptr<ViewController> controller,
                                                Animated animated) {
    const auto& window = Application::shared().window();
    // Null controllers, a missing window and self-presentation are ignored silently.
    if (!controller || !window || controller.get() == this) {
        return;
    }
    if (presented_) {
        // Already presenting: the new one goes over the one in front.
        presented_->presentModalViewController(std::move(controller), animated);
        return;
    }
    const bool animate = animated == Animated::Yes;
    auto container = std::make_shared<SheetContainer>(window->bounds());
    container->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // May run loadView and viewDidLoad before any presentation state is set.
    auto view = controller->view();
    std::shared_ptr<View> moving;  // what the transition moves
    // Set before dimsBehind, whose walk starts at this presenter.
    controller->presenting_ = weak_from_this();
    const bool sheet = controller->presentationStyle_ == ModalPresentationStyle::FormSheet ||
                       controller->presentationStyle_ == ModalPresentationStyle::PageSheet;
    if (sheet) {
        if (!controller->dimsBehind()) {
            // One dimming for a stack of sheets: a sheet over a sheet covers the one below.
            controller->sheetDim_ = std::make_shared<View>(container->bounds());
            controller->sheetDim_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
            controller->sheetDim_->setBackgroundColor(gfx::Color::grey(0, 0.4f));
            container->addSubview(controller->sheetDim_);
        }
        // The sheet is a white, clipping wrapper placed by formSheetFrame, used for page sheets as
        // well as form sheets; the controller's view fills it and follows its size.
        moving = std::make_shared<View>(formSheetFrame(container->bounds()));
        container->formSheet = moving;
        moving->setClipsToBounds(true);
        moving->setBackgroundColor(gfx::Color::white());
        view->setFrame(moving->bounds());
        view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        moving->addSubview(view);
        container->addSubview(moving);
    } else {
        // A full-screen view is itself what moves, placed in the application frame.
        view->setFrame(Application::shared().applicationFrame());
        view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        container->addSubview(view);
        moving = view;
    }
    // All state is recorded before viewWillAppear, so the hook already sees modalViewController()
    // and parentViewController() set.
    presented_ = controller;
    controller->sheetContainer_ = container;
    controller->sheetView_ = moving;
    controller->viewWillAppear(animate);
    window->addSheet(container);
    if (animate) {
        const ModalTransitionStyle style = controller->transitionStyle_;
        const gfx::Rect frame = moving->frame();
        Animations::begin(kModalDuration, {});
        // The frame animates from the out position to the final one.
        Animations::frameChanged(*moving, outFrame(style, frame, window->bounds()), frame);
        Animations::commit();
        std::vector<View*> fading;
        if (controller->sheetDim_) {
            fading.push_back(controller->sheetDim_.get());
        }
        if (style == ModalTransitionStyle::CrossDissolve) {
            fading.push_back(moving.get());
        }
        for (View* v : fading) {
            // Alpha starts at 0 before the block, so View::animate fades the dimming, and a
            // dissolving sheet, up to 1.
            v->setAlpha(0);
        }
        View::animate(kModalDuration, [&] {
            for (View* v : fading) {
                v->setAlpha(1);
            }
        });
    }
    // Called right after the animations are started, not when they finish.
    controller->viewDidAppear(animate);
}

void ViewController::dismissModalViewControllerAnimated(Animated animated) {
    if (!presented_) {
        // Nothing presented: the request goes to the presenter, which removes this controller.
        if (auto presenting = presenting_.lock()) {
            presenting->dismissModalViewControllerAnimated(animated);
        }
        return;
    }
    // Keeps this controller alive to the end even if a hook below drops its last owner.
    auto keepSelf = shared_from_this();
    auto dismissed = presented_;
    base::releaseAtEndOfDispatch(dismissed);  // dismissed inside its own handler, it lives on
    if (dismissed->presented_) {
        // Controllers stacked above go first and without animation, so only this one is seen
        // leaving.
        dismissed->dismissModalViewControllerAnimated(Animated::No);
    }
    const bool animate = animated == Animated::Yes;
    dismissed->viewWillDisappear(animate);
    // Moved out, so the dismissed controller no longer holds its container, sheet or dimming. The
    // completion lambda's captures keep the container and controller alive until the animation
    // ends and the container is removed.
    auto container = std::move(dismissed->sheetContainer_);
    auto moving = std::move(dismissed->sheetView_);
    auto dim = std::move(dismissed->sheetDim_);
    presented_.reset();
    dismissed->presenting_.reset();
    if (container) {
        // A container that cannot take interaction is skipped by Window::frontLayer, so keys reach
        // the layer beneath during the exit animation.
        container->setUserInteractionEnabled(false);
        if (animate && moving) {
            const ModalTransitionStyle style = dismissed->transitionStyle_;
            const gfx::Rect frame = moving->frame();
            Animations::begin(kModalDuration,
                              [container, dismissed](bool) { container->removeFromSuperview(); });
            Animations::frameChanged(*moving, frame, outFrame(style, frame, container->bounds()));
            if (dim || style == ModalTransitionStyle::CrossDissolve) {
                // When there is dimming, only the dimming fades; a dissolving sheet fades itself
                // only when nothing dims.
                View& fading = dim ? *dim : *moving;
                Animations::alphaChanged(fading, 1, 0);
            }
            Animations::commit();
        } else {
            container->removeFromSuperview();
        }
    }
    // Like viewDidAppear, this runs as soon as the exit animation starts.
    dismissed->viewDidDisappear(animate);
}

Responder* ViewController::nextResponder() const {
    // The root view's superview, or null when the view is not loaded or not in a hierarchy.
    return view_ ? view_->superview().get() : nullptr;
}

}  // namespace ui
