/*
 * Each NavigationItem setter stores its new value and then calls changed(), which asks the bar now
 * showing the item to refresh. BarButtonItem is built either from a title, style and action, or
 * from a custom view, and keeps only the fields the chosen constructor sets.
 */
#include "platform/ui/navigation_item.h"

#include "platform/ui/navigation_controller.h"

namespace ui {

BarButtonItem::BarButtonItem(std::string title, BarButtonItemStyle style,
                             std::function<void()> action)
    : title_(std::move(title)), style_(style), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(std::shared_ptr<View> customView)
    : customView_(std::move(customView)) {}

// bar_ is weak. When no bar shows the item, or that bar is gone, lock() yields null and the new
// value is only stored.
void NavigationItem::changed() {
    if (auto bar = bar_.lock()) {
        bar->refresh();
    }
}

void NavigationItem::setTitle(std::string title) {
    title_ = std::move(title);
    changed();
}

void NavigationItem::setTitleView(std::shared_ptr<View> view) {
    titleView_ = std::move(view);
    changed();
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    backItem_ = std::move(item);
    changed();
}

void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
    rightItems_ = std::move(items);
    changed();
}

// This replaces the whole list. A null item leaves the list empty, so rightBarButtonItem() then
// returns null.
void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    rightItems_.clear();
    if (item) {
        rightItems_.push_back(std::move(item));
    }
    changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    leftItem_ = std::move(item);
    changed();
}

void NavigationItem::setHidesBackButton(bool hides) {
    hidesBackButton_ = hides;
    changed();
}

}  // namespace ui
