#include "platform/ui/view_controller.h"

#include "platform/base/dispatch_scope.h"

#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace ui {

namespace {

// What a modal sheet stands in: covers the window and swallows the touches that miss the
// sheet, so everything under it is out of reach while it shows.
class SheetContainer : public View {
  public:
    using View::View;
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesEnded(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}
};

constexpr float kFormSheetWidth = 540;
constexpr float kFormSheetHeight = 620;
constexpr double kModalDuration = 0.3;

}  // namespace

ViewController::ViewController() = default;

ViewController::~ViewController() {
    if (view_ && view_->viewController_ == this) {
        view_->viewController_ = nullptr;
    }
}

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
    title_ = title;
    navigationItem_.setTitle(std::move(title));
}

void ViewController::loadView() {
    auto view = std::make_shared<View>(Application::shared().applicationFrame());
    view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    setView(std::move(view));
}

void ViewController::didReceiveMemoryWarning() {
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
    if (auto presenting = presenting_.lock()) {
        return presenting;
    }
    return navigationController_.lock();
}

void ViewController::presentModalViewController(std::shared_ptr<ViewController> controller,
                                                Animated animated) {
    const auto& window = Application::shared().window();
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
    auto view = controller->view();
    if (controller->presentationStyle_ == ModalPresentationStyle::FormSheet ||
        controller->presentationStyle_ == ModalPresentationStyle::PageSheet) {
        container->setBackgroundColor(gfx::Color::grey(0, 0.4f));
        const gfx::Rect bounds = window->bounds();
        auto sheet =
            std::make_shared<View>(gfx::Rect{std::floor((bounds.width() - kFormSheetWidth) / 2),
                                             std::floor((bounds.height() - kFormSheetHeight) / 2),
                                             kFormSheetWidth, kFormSheetHeight});
        sheet->setAutoresizingMask(FlexibleAllMargins);
        sheet->setClipsToBounds(true);
        sheet->setBackgroundColor(gfx::Color::white());
        view->setFrame(sheet->bounds());
        view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        sheet->addSubview(view);
        container->addSubview(sheet);
    } else {
        view->setFrame(Application::shared().applicationFrame());
        view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        container->addSubview(view);
    }
    presented_ = controller;
    controller->presenting_ = weak_from_this();
    controller->sheetContainer_ = container;
    controller->viewWillAppear(animate);
    window->addSheet(container);
    if (animate) {
        container->setAlpha(0);
        View::animate(kModalDuration, [&] { container->setAlpha(1); });
    }
    controller->viewDidAppear(animate);
}

void ViewController::dismissModalViewControllerAnimated(Animated animated) {
    if (!presented_) {
        if (auto presenting = presenting_.lock()) {
            presenting->dismissModalViewControllerAnimated(animated);
        }
        return;
    }
    auto keepSelf = shared_from_this();
    auto dismissed = presented_;
    base::releaseAtEndOfDispatch(dismissed);  // dismissed inside its own handler, it lives on
    if (dismissed->presented_) {
        dismissed->dismissModalViewControllerAnimated(Animated::No);
    }
    const bool animate = animated == Animated::Yes;
    dismissed->viewWillDisappear(animate);
    auto container = std::move(dismissed->sheetContainer_);
    dismissed->sheetContainer_.reset();
    presented_.reset();
    dismissed->presenting_.reset();
    if (container) {
        container->setUserInteractionEnabled(false);
        if (animate) {
            View::animate(
                kModalDuration, [&] { container->setAlpha(0); },
                [container, dismissed](bool) { container->removeFromSuperview(); });
        } else {
            container->removeFromSuperview();
        }
    }
    dismissed->viewDidDisappear(animate);
}

Responder* ViewController::nextResponder() const {
    return view_ ? view_->superview().get() : nullptr;
}

}  // namespace ui
