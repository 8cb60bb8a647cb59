/*
 * Keeps every registration in one mutex-guarded list, each with a rising id. A post copies the
 * matching handlers under the lock and then calls them without it, so a handler can add or remove
 * observers without deadlocking.
 */
#include "platform/base/notification_center.h"

#include <algorithm>

namespace base {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never deleted, so no destructor runs at exit while another thread may still be using the
    // centre.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

void NotificationCenter::addObserver(const void* observer, std::string name, Handler handler) {
    std::lock_guard lock(mutex_);
    // The handler sits behind a shared_ptr so that a post's copy keeps it alive even if its entry
    // is erased mid-post.
    entries_.push_back(
        {nextId_++, observer, std::move(name), std::make_shared<Handler>(std::move(handler))});
}

void NotificationCenter::removeObserver(const void* observer) {
    std::lock_guard lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return e.observer == observer; }),
                   entries_.end());
}

std::size_t NotificationCenter::handlerCount(const void* observer, std::string_view name) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(),
                      [&](const Entry& e) { return e.observer == observer && e.name == name; }));
}

bool NotificationCenter::isRegistered(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.id == id; });
}

void NotificationCenter::post(std::string_view name, const void* object) {
    // The handlers of this post, chosen now; each is checked again just before its call.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Handler>>> due;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& e : entries_) {
            if (e.name == name)
                due.emplace_back(e.id, e.handler);
        }
    }
    const Notification n{std::string(name), object};
    for (auto& [id, handler] : due) {
        // Checked for each call, under the lock, so a handler removed by an earlier handler of
        // this post is skipped.
        if (isRegistered(id))
            (*handler)(n);
    }
}

}  // namespace base
