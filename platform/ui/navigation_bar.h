// The bar at the top of a navigation controller's view: the top screen's title (or title
// view), its left or right-hand items and, below the root, a Back button titled after the
// previous screen that pops through the controller.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_item.h"

namespace ui {

class NavigationController;

class NavigationBar : public View {
  public:
    static constexpr float kHeight = 44;

    explicit NavigationBar(const gfx::Rect& frame = {});
    // Shows the item (and a Back button titled from `previous`, when there is one).
    void showItem(NavigationItem* item, NavigationItem* previous,
                  std::weak_ptr<NavigationController> controller);
    // The Back button on screen (null at the root), for hosts and tests.
    const std::shared_ptr<Button>& backButton() const { return backButton_; }
    // The views standing for the right-hand items, outermost first.
    const std::vector<std::shared_ptr<View>>& rightItemViews() const { return rightViews_; }
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }

  protected:
    void layoutSubviews() override;
    void drawRect(const gfx::Rect& rect) override;

  private:
    friend class NavigationItem;
    void refresh();
    std::shared_ptr<View> viewForItem(const std::shared_ptr<BarButtonItem>& item);
    NavigationItem* item_ = nullptr;
    NavigationItem* previous_ = nullptr;
    std::weak_ptr<NavigationController> controller_;
    std::shared_ptr<Button> backButton_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<View> titleView_;
    std::shared_ptr<View> leftView_;
    std::vector<std::shared_ptr<View>> rightViews_;
};

}  // namespace ui
