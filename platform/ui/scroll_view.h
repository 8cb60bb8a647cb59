// A scroll view: shows a part of its content, a plane of contentSize points. The content
// offset is the view's bounds origin, so subviews placed in content coordinates move with it
// and reach touches as any view does. A finger pans the content within its size (no bounce,
// no momentum), and the window's mouse wheel or trackpad scroll and its scroll keys move it
// too. A touch that begins on a subview which handles touches itself (a control, a thumbnail)
// stays with that subview, unless canCancelContentTouches is on (the default) and the finger
// moves past kPanThreshold in a direction the content can move (a sideways slide in content
// that only scrolls up and down does not count): the subview then hears touchesCancelled and
// the content pans. Scroll indicators show while the content moves and fade kIndicatorLinger
// seconds after; flashScrollIndicators shows them once. The view clips its content unless
// told not to.
#pragma once

#include <memory>

#include "platform/base/timer.h"
#include "platform/ui/tween.h"
#include "platform/ui/view.h"

namespace ui {

class ScrollView : public View {
  public:
    static constexpr float kPanThreshold = 10;
    static constexpr double kIndicatorLinger = 0.5;
    static constexpr double kIndicatorFade = 0.25;
    static constexpr float kIndicatorWidth = 7;
    static constexpr double kScrollDuration = 0.3;

    explicit ScrollView(const gfx::Rect& frame = {});

    gfx::Size contentSize() const { return contentSize_; }
    // The offset is kept within the new size.
    void setContentSize(gfx::Size size);
    gfx::Point contentOffset() const { return bounds().origin; }
    // Moves the content so that `offset` is at the view's top-left (kept within the content);
    // animated, it glides there on the clock.
    void setContentOffset(gfx::Point offset, Animated animated = Animated::No);
    // The largest offset: the content's size less the view's, at least 0.
    gfx::Point maximumContentOffset() const;

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    bool canCancelContentTouches() const { return canCancelContentTouches_; }
    void setCanCancelContentTouches(bool can) { canCancelContentTouches_ = can; }
    // True while a finger pans the content.
    bool isDragging() const { return dragging_; }

    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool shows);
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool shows);
    // Shows the indicators of the axes along which the content is larger than the view, and
    // fades them as after a scroll.
    void flashScrollIndicators();
    // The indicator views (for hosts and tests): shown when their alpha is above 0.
    const std::shared_ptr<View>& horizontalScrollIndicator() const { return horizontal_; }
    const std::shared_ptr<View>& verticalScrollIndicator() const { return vertical_; }

    // A wheel step: the content moves by `delta` points (positive shows what lies above and
    // to the left). Returns false when it could not move at all.
    bool scrollByWheel(gfx::Size delta) override;
    // A scroll key moves the content as the wheel does, by a line or a page (scrollDelta),
    // along an axis on which the content is larger than the view.
    bool performScrollCommand(ScrollCommand command) override;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

  protected:
    void layoutSubviews() override;
    bool shouldTakeTouchFromDescendant(const Touch& touch, const Event& event) override;
    // Called after the offset changed (by a finger, the wheel or setContentOffset).
    virtual void didScroll() {}

  private:
    gfx::Point clamped(gfx::Point offset) const;
    // Whether the finger at `p` (window coordinates) has moved from where it went down by
    // more than kPanThreshold along the axes the content can move on.
    bool pastPanThreshold(gfx::Point p) const;
    void moveTo(gfx::Point offset);
    void showIndicators();
    void fadeIndicatorsLater();
    void stopGlide();

    gfx::Size contentSize_;
    bool scrollEnabled_ = true;
    bool canCancelContentTouches_ = true;
    bool showsHorizontal_ = true;
    bool showsVertical_ = true;
    std::shared_ptr<View> horizontal_;
    std::shared_ptr<View> vertical_;
    std::shared_ptr<base::Timer> fadeTimer_;
    std::shared_ptr<Tween> glide_;

    // The finger that pans (or may pan) the content.
    const Touch* tracked_ = nullptr;
    bool ownTouch_ = false;  // it reached this view's own handlers
    gfx::Point downPoint_;   // window coordinates
    gfx::Point downOffset_;
    bool dragging_ = false;
};

}  // namespace ui
