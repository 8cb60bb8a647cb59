/*
 * Builds and lays out the navigation bar's subviews from a NavigationItem, and paints the bar's
 * gradient background. showItem() records the item, its predecessor and the controller. refresh()
 * then removes every view of the previous item and builds the new ones, and layoutSubviews()
 * places them from the left, from the right and in the centre. The title label is made once and
 * reused, while button views are rebuilt on each refresh. The Back button pops through a weak
 * reference to the controller.
 */
#include "platform/ui/navigation_bar.h"

#include <cmath>

#include "platform/ui/bar_button.h"
#include "platform/ui/navigation_controller.h"

namespace ui {

namespace {
// The first value is the outer gap at each end of the bar; the second is the gap between
// neighbouring items.
constexpr float kBarMargin = 5;
constexpr float kItemSpacing = 8;
// A light blue-grey gradient under a dark slate title, which stands at 5:1 or more against
// every row (WCAG 2 contrast: relative luminance 0.50 at the top, 0.31 at the bottom, 0.018 for
// the title). What else the bar shows is made for light ground: the logo, the dark
// information button, the QA test's own dark title and shapes.
const gfx::Color kBarTop = gfx::Color::rgb(0.69f, 0.74f, 0.80f);
const gfx::Color kBarBottom = gfx::Color::rgb(0.52f, 0.60f, 0.69f);
const gfx::Color kTitleColor = gfx::Color::rgb(0.11f, 0.15f, 0.21f);
}  // namespace

NavigationBar::NavigationBar(const gfx::Rect& frame) : View(frame) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setBackgroundColor(gfx::Color::clear());
    titleLabel_->setFont(gfx::Font::boldSystem(20));
    titleLabel_->setTextColor(kTitleColor);
    titleLabel_->setShadowColor(gfx::Color::grey(1, 0.5f));
    titleLabel_->setShadowOffset({0, 1});
    titleLabel_->setTextAlignment(TextAlignment::Center);
}

void NavigationBar::showItem(NavigationItem* item, NavigationItem* previous,
                             std::weak_ptr<NavigationController> controller) {
    // The old item's link back is cleared only when it points at this bar, so an item now shown by
    // another bar keeps its own link.
    if (item_ && item_ != item && item_->bar_.lock().get() == this) {
        item_->bar_.reset();
    }
    // Plain pointers: the bar does not own the items it shows.
    item_ = item;
    previous_ = previous;
    controller_ = std::move(controller);
    if (item_) {
        // shared_from_this needs the bar to be held by a shared_ptr whenever an item is shown.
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
    // Weak, so the button does not keep the item alive; a tap after the item is gone does nothing.
    std::weak_ptr<BarButtonItem> weak = item;
    button->addAction(
        [weak](Control&, const Event*) {
            if (auto strong = weak.lock(); strong && strong->action()) {
                // The action is called through a copy, so the handler stays valid even if it
                // replaces or clears the item's action.
                auto action = strong->action();
                action();
            }
        },
        TouchUpInside);
    button->sizeToFit();
    return button;
}

void NavigationBar::refresh() {
    // Views are removed only while they are still in this bar; a custom view that was moved
    // elsewhere is left where it is.
    for (auto& v : rightViews_) {
        if (v->superview().get() == this) {
            v->removeFromSuperview();
        }
    }
    rightViews_.clear();
    if (backButton_) {
        backButton_->removeFromSuperview();
        backButton_.reset();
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
    // A left item takes the Back button's place. The Back title comes from the previous screen's
    // back item, else from its title, else it is "Back".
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
    // Laid out at once, so the new views already have their frames when refresh returns.
    layoutIfNeeded();
}

void NavigationBar::layoutSubviews() {
    const gfx::Rect b = bounds();
    auto centreY = [&](View& v) {
        gfx::Rect f = v.frame();
        return std::floor((b.height() - f.height()) / 2);
    };
    float left = kBarMargin;
    // At most one of these is set, because refresh builds either a left view or a Back button,
    // never both.
    for (View* v : {static_cast<View*>(backButton_.get()), leftView_.get()}) {
        if (v) {
            v->setFrame({left, centreY(*v), v->frame().width(), v->frame().height()});
            left += v->frame().width() + kItemSpacing;
        }
    }
    float right = b.width() - kBarMargin;
    // Placed from the right edge inward, so the first item is the outermost.
    for (auto& v : rightViews_) {
        const gfx::Rect f = v->frame();
        right -= f.width();
        v->setFrame({right, centreY(*v), f.width(), f.height()});
        right -= kItemSpacing;
    }
    if (titleView_) {
        const gfx::Rect f = titleView_->frame();
        // A title view is centred on the whole bar, without regard to the items.
        titleView_->setFrame(
            {std::floor((b.width() - f.width()) / 2), centreY(*titleView_), f.width(), f.height()});
    } else if (titleLabel_->superview().get() == this) {
        // Centred in the bar; kept clear of the items on either side.
        const float side = std::max(left, b.width() - right);
        // Equal insets on both sides keep the text centred in the bar. Take width 320, a 60-wide
        // Back button and one 40-wide right item: left = 5 + 60 + 8 = 73 and right = 315 - 40 - 8
        // = 267. So side = max(73, 53) = 73, and the label is 174 wide.
        titleLabel_->setFrame({side, 0, std::max(0.0f, b.width() - 2 * side), b.height()});
    }
}

void NavigationBar::drawRect(const gfx::Rect&) {
    gfx::Context& c = *currentGraphicsContext();
    const gfx::Rect b = bounds();
    // One fill per row. At height 44, t runs from 0 to 1 over rows 0 to 43, so the first row is
    // kBarTop and the last is kBarBottom; a single row uses kBarTop.
    const int rows = static_cast<int>(std::ceil(b.height()));
    for (int y = 0; y < rows; ++y) {
        const float t = rows > 1 ? float(y) / float(rows - 1) : 0;
        c.setFillColor({kBarTop.red + (kBarBottom.red - kBarTop.red) * t,
                        kBarTop.green + (kBarBottom.green - kBarTop.green) * t,
                        kBarTop.blue + (kBarBottom.blue - kBarTop.blue) * t, 1});
        c.fillRect({b.x(), b.y() + y, b.width(), 1});
    }
    c.setFillColor(gfx::Color::rgb(0.18f, 0.22f, 0.28f));
    // A dark line over the bottom row marks the bar's lower edge.
    c.fillRect({b.x(), b.maxY() - 1, b.width(), 1});
}

}  // namespace ui
