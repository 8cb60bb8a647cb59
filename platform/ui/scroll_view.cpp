/*
 * Keeps the scroll view's offset, which is the origin of its bounds, between zero and the content
 * size less the view size. Three sources move it: setContentOffset (at once, or through the Tween
 * kept in glide_), wheel steps and scroll commands, and a finger followed through tracked_,
 * ownTouch_ and dragging_. Every move goes through moveTo, the one place that sets the bounds and
 * calls didScroll. Scrolling raises the indicators' alpha and arms fadeTimer_ to fade them.
 * layoutSubviews keeps both indicators above the content and sizes them from the offset.
 */
#include "platform/ui/scroll_view.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// A scroll indicator: a dark bar with round ends, over whatever the content shows.
class ScrollIndicator : public View {
  public:
    // It starts hidden at alpha 0. showIndicators raises it only for an axis on which the content
    // overflows.
    ScrollIndicator() {
        setUserInteractionEnabled(false);
        setOpaque(false);
        setAlpha(0);
    }

  protected:
    void drawRect(const gfx::Rect&) override {
        gfx::Context& c = *currentGraphicsContext();
        const gfx::Rect b = bounds().insetBy(1, 1);
        c.beginPath();
        // The inset keeps the 1-point stroke inside the bounds. A radius of half the shorter side
        // gives round ends: a 7 by 40 bar becomes 5 by 38, with radius 2.5.
        c.addRoundedRect(b, std::min(b.width(), b.height()) / 2);
        c.setFillColor(gfx::Color::grey(0, 0.5f));
        c.setStrokeColor(gfx::Color::grey(1, 0.35f));
        c.setLineWidth(1);
        c.drawPath(gfx::PathDrawingMode::FillStroke);
    }
};

}  // namespace

ScrollView::ScrollView(const gfx::Rect& frame) : View(frame) {
    setClipsToBounds(true);
    // They join the view in layoutSubviews: a view owned by no shared_ptr yet cannot be a
    // superview.
    horizontal_ = std::make_shared<ScrollIndicator>();
    vertical_ = std::make_shared<ScrollIndicator>();
}

// For example, content 320 by 1000 in a 320 by 480 view gives (0, 520). Content no larger than the
// view gives 0 on that axis.
gfx::Point ScrollView::maximumContentOffset() const {
    const gfx::Rect b = bounds();
    return {std::max(0.0f, contentSize_.width - b.width()),
            std::max(0.0f, contentSize_.height - b.height())};
}

gfx::Point ScrollView::clamped(gfx::Point offset) const {
    const gfx::Point most = maximumContentOffset();
    // A NaN would come out of std::clamp unchanged, so any non-finite coordinate becomes 0
    // instead.
    auto clamp = [](float v, float hi) { return std::isfinite(v) ? std::clamp(v, 0.0f, hi) : 0; };
    return {clamp(offset.x, most.x), clamp(offset.y, most.y)};
}

void ScrollView::setContentSize(gfx::Size size) {
    // Negative sizes count as 0. Re-clamping the offset pulls the view back inside content that
    // shrank, and the layout request resizes the indicators.
    contentSize_ = {std::max(0.0f, size.width), std::max(0.0f, size.height)};
    moveTo(clamped(contentOffset()));
    setNeedsLayout();
}

void ScrollView::moveTo(gfx::Point offset) {
    const gfx::Rect b = bounds();
    // Returning early on no change means didScroll runs only for real moves.
    if (offset == b.origin) {
        return;
    }
    setBounds({offset, b.size});
    didScroll();
}

void ScrollView::stopGlide() {
    if (glide_) {
        // glide_ is emptied before stop(), so any call back into this view during the stop finds
        // no glide left to stop again.
        auto glide = std::move(glide_);
        glide->stop();
    }
}

void ScrollView::setContentOffset(gfx::Point offset, Animated animated) {
    stopGlide();
    const gfx::Point to = clamped(offset);
    // With no window, the move happens at once even when animation is asked for.
    if (animated == Animated::No || !window()) {
        moveTo(to);
        return;
    }
    const gfx::Point from = contentOffset();
    // The callbacks capture only a weak reference and check it before using this, so a tween or
    // timer that outlives the view does nothing.
    std::weak_ptr<View> weak = weak_from_this();
    showIndicators();
    glide_ = Tween::start(
        kScrollDuration,
        [weak, this, from, to](double t) {
            if (weak.lock()) {
                // This interpolates linearly by t: going from y 0 to 300, t 0.5 gives 150.
                moveTo({static_cast<float>(from.x + (to.x - from.x) * t),
                        static_cast<float>(from.y + (to.y - from.y) * t)});
            }
        },
        [weak, this](bool) {
            if (weak.lock()) {
                // Whether or not the glide finished, the indicators fade after kIndicatorLinger.
                fadeIndicatorsLater();
            }
        });
}

void ScrollView::setShowsHorizontalScrollIndicator(bool shows) {
    showsHorizontal_ = shows;
    setNeedsLayout();
}

void ScrollView::setShowsVerticalScrollIndicator(bool shows) {
    showsVertical_ = shows;
    setNeedsLayout();
}

void ScrollView::showIndicators() {
    // Cancelling a pending fade keeps an earlier timer from hiding indicators shown now.
    if (fadeTimer_) {
        fadeTimer_->invalidate();
        fadeTimer_.reset();
    }
    const gfx::Point most = maximumContentOffset();
    horizontal_->setAlpha(showsHorizontal_ && most.x > 0 ? 1 : 0);
    vertical_->setAlpha(showsVertical_ && most.y > 0 ? 1 : 0);
    setNeedsLayout();
}

void ScrollView::fadeIndicatorsLater() {
    // Only the latest schedule survives, so every scroll restarts the linger.
    if (fadeTimer_) {
        fadeTimer_->invalidate();
    }
    std::weak_ptr<View> weak = weak_from_this();
    fadeTimer_ =
        base::Timer::scheduled(kIndicatorLinger, base::Repeats::No, [weak, this](base::Timer&) {
            if (weak.lock()) {
                // The timer clears its own slot before animating both alphas to 0 over
                // kIndicatorFade.
                fadeTimer_.reset();
                View::animate(kIndicatorFade, [this] {
                    horizontal_->setAlpha(0);
                    vertical_->setAlpha(0);
                });
            }
        });
}

void ScrollView::flashScrollIndicators() {
    showIndicators();
    fadeIndicatorsLater();
}

bool ScrollView::scrollByWheel(gfx::Size delta) {
    if (!scrollEnabled_) {
        return false;
    }
    const gfx::Point before = contentOffset();
    // The delta is subtracted: offset y 100 with delta height 40 becomes 60, showing content
    // above.
    const gfx::Point to = clamped({before.x - delta.width, before.y - delta.height});
    if (to == before) {
        return false;
    }
    // Stopping the glide first keeps the tween from overwriting this move. Showing the indicators
    // before moving lets them lay out at the new offset.
    stopGlide();
    showIndicators();
    moveTo(to);
    fadeIndicatorsLater();
    return true;
}

bool ScrollView::performScrollCommand(ScrollCommand command) {
    const bool sideways = command == ScrollCommand::LineLeft || command == ScrollCommand::LineRight;
    const gfx::Point most = maximumContentOffset();
    // LineLeft and LineRight act horizontally and every other command vertically. A command is
    // refused when the content does not overflow on that axis.
    if (!scrollEnabled_ || !((sideways ? most.x : most.y) > 0))
        return false;
    scrollByWheel(scrollDelta(command, bounds().size));
    return true;
}

void ScrollView::layoutSubviews() {
    const gfx::Rect b = bounds();
    // The indicators stay above the content.
    const auto& subs = subviews();
    // The indicators are added again whenever they are not the last two subviews, for example
    // after content was added above them.
    if (subs.size() < 2 || subs[subs.size() - 2] != horizontal_ || subs.back() != vertical_) {
        addSubview(horizontal_);
        addSubview(vertical_);
    }
    // Each bar is as long as the view's share of the content, and stands where the view does.
    const float inset = 2;
    if (contentSize_.height > 0) {
        // The track is the height less both insets and room for the crossing bar. With view 480
        // and content 960: track 469, length max(14, 234.5) = 234.5, most 480. At offset 240 the
        // bar sits at y = 234.5 × 240 / 480 = 117.25.
        const float track = b.height() - 2 * inset - kIndicatorWidth;
        const float length =
            std::max(kIndicatorWidth * 2, track * b.height() / contentSize_.height);
        const float most = maximumContentOffset().y;
        const float y = most > 0 ? (track - length) * b.y() / most : 0;
        // b.y() is added because the bounds origin is the offset. The indicators live in content
        // coordinates and must follow the offset to stay in view.
        vertical_->setFrame({b.maxX() - kIndicatorWidth - 1, b.y() + inset + y, kIndicatorWidth,
                             std::min(length, track)});
    }
    if (contentSize_.width > 0) {
        const float track = b.width() - 2 * inset - kIndicatorWidth;
        const float length = std::max(kIndicatorWidth * 2, track * b.width() / contentSize_.width);
        const float most = maximumContentOffset().x;
        const float x = most > 0 ? (track - length) * b.x() / most : 0;
        horizontal_->setFrame({b.x() + inset + x, b.maxY() - kIndicatorWidth - 1,
                               std::min(length, track), kIndicatorWidth});
    }
}

bool ScrollView::pastPanThreshold(gfx::Point p) const {
    // Only the ways the content can move count: in a table that scrolls up and down, a finger
    // sliding a switch sideways stays with the switch.
    const gfx::Point most = maximumContentOffset();
    const float dx = most.x > 0 ? p.x - downPoint_.x : 0;
    const float dy = most.y > 0 ? p.y - downPoint_.y : 0;
    // For example, content that scrolls only vertically, with a finger moving 30 across and 5
    // down, gives dx 0 and dy 5, which is not past 10. Content that cannot move at all never
    // passes.
    return (most.x > 0 || most.y > 0) && std::hypot(dx, dy) > kPanThreshold;
}

bool ScrollView::shouldTakeTouchFromDescendant(const Touch& touch, const Event&) {
    // At Began the descendant always keeps the touch. The finger is only noted as a candidate,
    // unless this view is already panning with a finger of its own.
    if (touch.phase() == TouchPhase::Began) {
        if (!ownTouch_) {  // a finger this view is not panning with yet
            tracked_ = &touch;
            ownTouch_ = false;
            downPoint_ = touch.locationInView(nullptr);
            downOffset_ = contentOffset();
        }
        return false;
    }
    // Later phases are taken only for the noted finger, only once, and only while cancelling
    // content touches and scrolling are both on.
    if (&touch != tracked_ || ownTouch_ || !canCancelContentTouches_ || !scrollEnabled_) {
        return false;
    }
    if (!pastPanThreshold(touch.locationInView(nullptr))) {
        return false;
    }
    // The content pans from here on, starting where the finger is now.
    ownTouch_ = true;
    dragging_ = true;
    // Restarting from the current point keeps the content from jumping by the threshold distance.
    downPoint_ = touch.locationInView(nullptr);
    downOffset_ = contentOffset();
    stopGlide();
    showIndicators();
    return true;
}

void ScrollView::touchesBegan(const TouchSet& touches, const Event&) {
    auto touch = touches.anyObject();
    // While this view owns a finger, other fingers are ignored. Otherwise a new finger replaces
    // any earlier candidate.
    if (!touch || (tracked_ && ownTouch_ && tracked_ != touch.get())) {
        return;
    }
    tracked_ = touch.get();
    ownTouch_ = true;
    // dragging_ stays false until the finger passes the threshold in touchesMoved, so a tap does
    // not scroll.
    dragging_ = false;
    downPoint_ = touch->locationInView(nullptr);
    downOffset_ = contentOffset();
    stopGlide();
}

void ScrollView::touchesMoved(const TouchSet& touches, const Event&) {
    if (!tracked_ || !touches.contains(tracked_) || !scrollEnabled_) {
        return;
    }
    const gfx::Point p = tracked_->locationInView(nullptr);
    if (!dragging_) {
        if (!pastPanThreshold(p)) {
            return;
        }
        dragging_ = true;
        downPoint_ = p;  // no jump by the threshold
        downOffset_ = contentOffset();
        showIndicators();
    }
    // The content moves against the finger: with the finger 50 below downPoint_ and downOffset_ y
    // 200, the offset becomes 150.
    moveTo(clamped({downOffset_.x - (p.x - downPoint_.x), downOffset_.y - (p.y - downPoint_.y)}));
}

void ScrollView::touchesEnded(const TouchSet& touches, const Event&) {
    if (tracked_ && touches.contains(tracked_)) {
        if (dragging_) {
            // Only a real drag starts the fade. A tap leaves the indicators as they are.
            fadeIndicatorsLater();
        }
        tracked_ = nullptr;
        ownTouch_ = false;
        dragging_ = false;
    }
}

void ScrollView::touchesCancelled(const TouchSet& touches, const Event& event) {
    // A cancelled touch ends tracking the same way a lifted one does.
    touchesEnded(touches, event);
}

}  // namespace ui
