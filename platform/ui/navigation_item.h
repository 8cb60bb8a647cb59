// What a navigation bar shows for one screen: its title or title view, a Back button title
// for the screen pushed after it, and its right-hand items. Bar button items are a title
// with a target-action, or a custom view.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class View;
class NavigationBar;

enum class BarButtonItemStyle { Plain, Bordered, Done };

class BarButtonItem {
  public:
    // A button item with a title; `action` runs on touch up inside (may be empty).
    BarButtonItem(std::string title, BarButtonItemStyle style, std::function<void()> action = {});
    // An item that shows the given view as it is.
    explicit BarButtonItem(std::shared_ptr<View> customView);

    const std::string& title() const { return title_; }
    BarButtonItemStyle style() const { return style_; }
    const std::shared_ptr<View>& customView() const { return customView_; }
    const std::function<void()>& action() const { return action_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

  private:
    std::string title_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    std::shared_ptr<View> customView_;
    std::function<void()> action_;
    bool enabled_ = true;
};

class NavigationItem {
  public:
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    // Shown instead of the title when set; the bar keeps its size and centres it.
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> view);
    // The Back button shown on the next screen (its title is used; null: this title, or
    // "Back" when there is none).
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return backItem_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
    // Right-hand items; the first stands outermost at the right edge.
    const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const {
        return rightItems_;
    }
    void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items);
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const {
        return rightItems_.empty() ? nullptr : rightItems_.front();
    }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
    const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return leftItem_; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides);

  private:
    friend class NavigationBar;
    void changed();
    std::string title_;
    std::shared_ptr<View> titleView_;
    std::shared_ptr<BarButtonItem> backItem_;
    std::vector<std::shared_ptr<BarButtonItem>> rightItems_;
    std::shared_ptr<BarButtonItem> leftItem_;
    bool hidesBackButton_ = false;
    std::weak_ptr<NavigationBar> bar_;  // the bar showing this item, told of changes
};

}  // namespace ui
