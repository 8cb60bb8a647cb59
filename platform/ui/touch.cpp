/*
 * Gives touch locations in a view's coordinates, tests a touch set for membership by pointer, and
 * picks out an event's touches that belong to one view.
 */
#include "platform/ui/touch.h"

#include <algorithm>

#include "platform/ui/view.h"

namespace ui {

gfx::Point Touch::locationInView(const View* view) const {
    // A null view returns the stored point unchanged.
    return view ? view->convertPointFromView(location_, nullptr) : location_;
}

gfx::Point Touch::previousLocationInView(const View* view) const {
    return view ? view->convertPointFromView(previous_, nullptr) : previous_;
}

bool TouchSet::contains(const Touch* touch) const {
    // Membership is by pointer identity, not by position.
    return std::any_of(touches_.begin(), touches_.end(),
                       [touch](const auto& t) { return t.get() == touch; });
}

TouchSet Event::touchesForView(const View* view) const {
    std::vector<std::shared_ptr<Touch>> mine;
    for (const auto& touch : all_) {
        // Only touches whose view is exactly this one are kept; touches on its subviews are left
        // out.
        if (touch->view().get() == view) {
            mine.push_back(touch);
        }
    }
    return TouchSet(std::move(mine));
}

}  // namespace ui
