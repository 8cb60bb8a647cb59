#include "platform/ui/navigation_controller.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/base/dispatch_scope.h"

namespace ui {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kBarMargin = 5;
constexpr float kItemSpacing = 8;
constexpr float kBarButtonHeight = 30;
const gfx::Color kBarTop = gfx::Color::rgb(0.69f, 0.74f, 0.80f);
const gfx::Color kBarBottom = gfx::Color::rgb(0.43f, 0.52f, 0.62f);
const gfx::Color kButtonFill = gfx::Color::rgb(0.36f, 0.45f, 0.56f);

// A button of the bar: a bordered box with a white title; the Back button has a pointed
// left end.
class BarButton : public Button {
  public:
    explicit BarButton(bool back) : Button(ButtonType::Custom), back_(back) {
        setTitleFont(gfx::Font::boldSystem(12));
        setTitleColor(gfx::Color::white());
    }
    gfx::Size sizeThatFits(gfx::Size) const override {
        float width = std::ceil(titleFont().advance(titleForState(ControlStateNormal))) + 20;
        if (back_) {
            width += 8;
        }
        return {std::max(width, 40.0f), kBarButtonHeight};
    }

  protected:
    void drawRect(const gfx::Rect&) override {
        gfx::Context& c = *currentGraphicsContext();
        const gfx::Rect b = bounds().insetBy(0.5f, 0.5f);
        const float r = 5;
        c.beginPath();
        if (back_) {
            const float tip = 10;
            c.moveTo(b.minX(), b.midY());
            c.addLineTo(b.minX() + tip, b.minY());
            c.addLineTo(b.maxX() - r, b.minY());
            c.addArc(b.maxX() - r, b.minY() + r, r, -kPi / 2, 0, false);
            c.addLineTo(b.maxX(), b.maxY() - r);
            c.addArc(b.maxX() - r, b.maxY() - r, r, 0, kPi / 2, false);
            c.addLineTo(b.minX() + tip, b.maxY());
            c.closePath();
        } else {
            c.addRoundedRect(b, r);
        }
        c.setFillColor(isHighlighted() ? kButtonFill.withAlpha(1) : kButtonFill);
        if (isHighlighted()) {
            c.setFillColor(gfx::Color::rgb(0.25f, 0.32f, 0.42f));
        }
        c.setStrokeColor(gfx::Color::rgb(0.22f, 0.28f, 0.36f));
        c.setLineWidth(1);
        c.drawPath(gfx::PathDrawingMode::FillStroke);
        const std::string title = titleForState(ControlStateNormal);
        c.setFont(titleFont());
        const float width = titleFont().advance(title);
        const float left = back_ ? 14 : 10;
        const float x = left + (bounds().width() - left - (back_ ? 6 : 10) - width) / 2;
        const float baseline =
            std::round((bounds().height() + titleFont().ascent() - titleFont().descent()) / 2);
        c.setFillColor(isEnabled() ? gfx::Color::white() : gfx::Color::grey(1, 0.5f));
        c.drawText(title, {x, baseline});
    }

  private:
    bool back_;
};

}  // namespace

NavigationBar::NavigationBar(const gfx::Rect& frame) : View(frame) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setBackgroundColor(gfx::Color::clear());
    titleLabel_->setFont(gfx::Font::boldSystem(20));
    titleLabel_->setTextColor(gfx::Color::white());
    titleLabel_->setShadowColor(gfx::Color::grey(0, 0.5f));
    titleLabel_->setShadowOffset({0, -1});
    titleLabel_->setTextAlignment(TextAlignment::Center);
}

void NavigationBar::showItem(NavigationItem* item, NavigationItem* previous,
                             std::weak_ptr<NavigationController> controller) {
    if (item_ && item_ != item && item_->bar_.lock().get() == this) {
        item_->bar_.reset();
    }
    item_ = item;
    previous_ = previous;
    controller_ = std::move(controller);
    if (item_) {
        item_->bar_ = std::static_pointer_cast<NavigationBar>(shared_from_this());
    }
    refresh();
}

std::shared_ptr<View> NavigationBar::viewForItem(const std::shared_ptr<BarButtonItem>& item) {
    if (item->customView()) {
        return item->customView();
    }
    auto button = std::make_shared<BarButton>(false);
    button->setTitle(item->title());
    button->setEnabled(item->isEnabled());
    std::weak_ptr<BarButtonItem> weak = item;
    button->addAction(
        [weak](Control&, const Event*) {
            if (auto strong = weak.lock(); strong && strong->action()) {
                auto action = strong->action();
                action();
            }
        },
        TouchUpInside);
    button->sizeToFit();
    return button;
}

void NavigationBar::refresh() {
    for (auto* views : {&rightViews_}) {
        for (auto& v : *views) {
            if (v->superview().get() == this) {
                v->removeFromSuperview();
            }
        }
        views->clear();
    }
    for (auto* v : {&backButton_}) {
        if (*v) {
            (*v)->removeFromSuperview();
            v->reset();
        }
    }
    if (leftView_) {
        leftView_->removeFromSuperview();
        leftView_.reset();
    }
    if (titleView_ && titleView_->superview().get() == this) {
        titleView_->removeFromSuperview();
    }
    titleView_.reset();
    titleLabel_->removeFromSuperview();
    if (!item_) {
        setNeedsLayout();
        return;
    }
    if (item_->leftBarButtonItem()) {
        leftView_ = viewForItem(item_->leftBarButtonItem());
        addSubview(leftView_);
    } else if (previous_ && !item_->hidesBackButton()) {
        std::string title = "Back";
        if (previous_->backBarButtonItem()) {
            title = previous_->backBarButtonItem()->title();
        } else if (!previous_->title().empty()) {
            title = previous_->title();
        }
        backButton_ = std::make_shared<BarButton>(true);
        backButton_->setTitle(title);
        std::weak_ptr<NavigationController> weak = controller_;
        backButton_->addAction(
            [weak](Control&, const Event*) {
                if (auto controller = weak.lock()) {
                    controller->popViewControllerAnimated(Animated::Yes);
                }
            },
            TouchUpInside);
        backButton_->sizeToFit();
        addSubview(backButton_);
    }
    if (item_->titleView()) {
        titleView_ = item_->titleView();
        addSubview(titleView_);
    } else {
        titleLabel_->setText(item_->title());
        addSubview(titleLabel_);
    }
    for (const auto& item : item_->rightBarButtonItems()) {
        auto view = viewForItem(item);
        rightViews_.push_back(view);
        addSubview(view);
    }
    setNeedsLayout();
    layoutIfNeeded();
}

void NavigationBar::layoutSubviews() {
    const gfx::Rect b = bounds();
    auto centreY = [&](View& v) {
        gfx::Rect f = v.frame();
        return std::floor((b.height() - f.height()) / 2);
    };
    float left = kBarMargin;
    for (View* v : {static_cast<View*>(backButton_.get()), leftView_.get()}) {
        if (v) {
            v->setFrame({left, centreY(*v), v->frame().width(), v->frame().height()});
            left += v->frame().width() + kItemSpacing;
        }
    }
    float right = b.width() - kBarMargin;
    for (auto& v : rightViews_) {
        const gfx::Rect f = v->frame();
        right -= f.width();
        v->setFrame({right, centreY(*v), f.width(), f.height()});
        right -= kItemSpacing;
    }
    if (titleView_) {
        const gfx::Rect f = titleView_->frame();
        titleView_->setFrame(
            {std::floor((b.width() - f.width()) / 2), centreY(*titleView_), f.width(), f.height()});
    } else if (titleLabel_->superview().get() == this) {
        // Centred in the bar; kept clear of the items on either side.
        const float side = std::max(left, b.width() - right);
        titleLabel_->setFrame({side, 0, std::max(0.0f, b.width() - 2 * side), b.height()});
    }
}

void NavigationBar::drawRect(const gfx::Rect&) {
    gfx::Context& c = *currentGraphicsContext();
    const gfx::Rect b = bounds();
    const int rows = static_cast<int>(std::ceil(b.height()));
    for (int y = 0; y < rows; ++y) {
        const float t = rows > 1 ? float(y) / float(rows - 1) : 0;
        c.setFillColor({kBarTop.red + (kBarBottom.red - kBarTop.red) * t,
                        kBarTop.green + (kBarBottom.green - kBarTop.green) * t,
                        kBarTop.blue + (kBarBottom.blue - kBarTop.blue) * t, 1});
        c.fillRect({b.x(), b.y() + y, b.width(), 1});
    }
    c.setFillColor(gfx::Color::rgb(0.18f, 0.22f, 0.28f));
    c.fillRect({b.x(), b.maxY() - 1, b.width(), 1});
}

NavigationController::NavigationController() = default;

std::shared_ptr<NavigationController> NavigationController::create(
    std::shared_ptr<ViewController> root) {
    auto controller = std::make_shared<NavigationController>();
    if (root) {
        controller->pushViewController(std::move(root), Animated::No);
    }
    return controller;
}

gfx::Rect NavigationController::contentFrame() const {
    if (!content_) {
        return {};
    }
    return content_->bounds();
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
    if (auto top = topViewController()) {
        auto topView = top->view();
        topView->setFrame(content_->bounds());
        topView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        content_->addSubview(topView);
    }
    updateBar();
}

const std::shared_ptr<NavigationBar>& NavigationController::navigationBar() {
    view();
    return bar_;
}

void NavigationController::setNavigationBarHidden(bool hidden, Animated) {
    view();
    barHidden_ = hidden;
    bar_->setHidden(hidden);
    const gfx::Rect b = view()->bounds();
    const float top = hidden ? 0 : NavigationBar::kHeight;
    content_->setFrame({0, top, b.width(), b.height() - top});
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    auto top = topViewController();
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
    if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
        return;
    }
    auto outgoing = topViewController();
    controller->navigationController_ =
        std::static_pointer_cast<NavigationController>(shared_from_this());
    stack_.push_back(controller);
    show(controller, outgoing, animated, true);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(Animated animated) {
    if (stack_.size() <= 1) {
        return nullptr;
    }
    auto keepSelf = shared_from_this();
    auto outgoing = stack_.back();
    stack_.pop_back();
    base::releaseAtEndOfDispatch(outgoing);  // popped inside its own handler, it lives on
    show(stack_.back(), outgoing, animated, false);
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
    popped.assign(stack_.begin() + 1, stack_.end());
    stack_.resize(1);
    show(stack_.back(), outgoing, animated, false);
    for (auto& c : popped) {
        c->navigationController_.reset();
        base::releaseAtEndOfDispatch(c);
    }
    return popped;
}

void NavigationController::show(const std::shared_ptr<ViewController>& incoming,
                                const std::shared_ptr<ViewController>& outgoing, Animated animated,
                                bool forward) {
    if (!isViewLoaded()) {
        return;  // loadView shows the top screen
    }
    auto keepSelf = shared_from_this();
    const bool visible = appeared();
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
    if (forward || !outView) {
        content_->addSubview(inView);
    } else {
        content_->insertSubviewBelow(inView, outView.get());
    }
    updateBar();
    auto finish = [keepSelf, incoming, outgoing, outView, animate, visible](bool) {
        auto* self = static_cast<NavigationController*>(keepSelf.get());
        if (outView && outgoing != self->topViewController() &&
            outView->superview() == self->content_) {
            outView->removeFromSuperview();
        }
        if (outView) {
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
        inView->setFrame(frame.offsetBy(forward ? w : -w, 0));
        View::animate(
            kPushDuration,
            [&] {
                inView->setFrame(frame);
                outView->setFrame(frame.offsetBy(forward ? -w : w, 0));
            },
            finish);
    } else {
        inView->setFrame(frame);
        finish(true);
    }
}

void NavigationController::viewWillAppear(bool animated) {
    view();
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
    appeared_ = false;
    if (auto top = topViewController()) {
        top->viewDidDisappear(animated);
    }
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
    auto top = topViewController();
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
