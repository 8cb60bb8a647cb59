// The in-process notification centre: observers register a handler for a notification name;
// a post calls every handler of that name at once, on the posting thread, in the order they
// were added. An observer is any address that identifies it (usually `this`); it removes all
// of its handlers in one call, typically from its destructor.
// Safe from any thread; handlers may add or remove observers while a post runs: a handler
// removed during a post is not called after its removal, one added is called from the next
// post on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace base {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, as the poster names it; may be null
};

class NotificationCenter {
  public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    void addObserver(const void* observer, std::string name, Handler handler);
    void removeObserver(const void* observer);
    void post(std::string_view name, const void* object = nullptr);
    // How many handlers the observer has for the name: what a post of it would call.
    std::size_t handlerCount(const void* observer, std::string_view name) const;

  private:
    struct Entry {
        std::uint64_t id;
        const void* observer;
        std::string name;
        std::shared_ptr<Handler> handler;
    };
    bool isRegistered(std::uint64_t id) const;

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
};

}  // namespace base
