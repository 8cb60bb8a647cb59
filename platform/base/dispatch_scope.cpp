#include "platform/base/dispatch_scope.h"

#include <vector>

namespace base {

namespace {
int depth = 0;
std::vector<std::shared_ptr<const void>>& pool() {
    static std::vector<std::shared_ptr<const void>> kept;
    return kept;
}
}  // namespace

DispatchScope::DispatchScope() {
    ++depth;
}

DispatchScope::~DispatchScope() {
    if (--depth == 0) {
        drainDispatchPool();
    }
}

void releaseAtEndOfDispatch(std::shared_ptr<const void> object) {
    if (object && depth > 0) {  // outside any handling there is nothing to wait for
        pool().push_back(std::move(object));
    }
}

void drainDispatchPool() {
    // Destructors may hand over more; they go in the same drain.
    ++depth;
    while (!pool().empty()) {
        auto kept = std::move(pool());
        pool().clear();
        kept.clear();
    }
    --depth;
}

}  // namespace base
