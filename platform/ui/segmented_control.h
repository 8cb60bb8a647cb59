// A segmented control: a row of titled segments of which at most one is selected
// (selectedSegmentIndex, kNoSegment when none). A finger that goes down on an enabled segment
// and lifts on it selects it; when that changes the selection the control sends value changed
// (before touch up inside). Setting the selection in code sends nothing. Segments can be
// disabled one by one (drawn faded, deaf to touches). The bar style is drawn in the navigation
// bar's colours and sized for it, so the control can stand in a bar as a title view.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/control.h"

namespace ui {

enum class SegmentedControlStyle { Plain, Bordered, Bar, Bezeled };

class SegmentedControl : public Control {
  public:
    static constexpr int kNoSegment = -1;
    static constexpr float kBarHeight = 30;
    static constexpr float kHeight = 44;

    explicit SegmentedControl(std::vector<std::string> items = {});

    int numberOfSegments() const { return static_cast<int>(segments_.size()); }
    std::string titleForSegmentAtIndex(int index) const;
    void setTitle(std::string title, int index);
    void insertSegmentWithTitle(std::string title, int index, Animated animated = Animated::No);
    void removeAllSegments();

    // kNoSegment, or 0 to numberOfSegments() - 1; anything else selects nothing.
    int selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(int index);
    bool isEnabledForSegmentAtIndex(int index) const;
    void setEnabled(bool enabled, int index);
    using Control::setEnabled;

    SegmentedControlStyle segmentedControlStyle() const { return style_; }
    // The bar style is kBarHeight high, the others kHeight; the width stays.
    void setSegmentedControlStyle(SegmentedControlStyle style);

    // Wide enough for every title with room around it, and the style's height.
    gfx::Size sizeThatFits(gfx::Size size) const override;
    // The segment under a point of the control, or kNoSegment.
    int segmentAtPoint(gfx::Point point) const;
    gfx::Rect rectForSegmentAtIndex(int index) const;

  protected:
    bool beginTrackingWithTouch(const Touch& touch, const Event& event) override;
    bool continueTrackingWithTouch(const Touch& touch, const Event& event) override;
    void endTrackingWithTouch(const Touch* touch, const Event* event) override;
    void cancelTrackingWithEvent(const Event* event) override;
    void drawRect(const gfx::Rect& rect) override;

  private:
    struct Segment {
        std::string title;
        bool enabled = true;
    };
    gfx::Font font() const;
    void setPressed(int index);
    std::vector<Segment> segments_;
    int selected_ = kNoSegment;
    int pressed_ = kNoSegment;  // the segment under the finger while tracking
    int downSegment_ = kNoSegment;
    SegmentedControlStyle style_ = SegmentedControlStyle::Plain;
};

}  // namespace ui
