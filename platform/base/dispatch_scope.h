// What the program lets go of while it handles an event lives until that handling returns,
// as the platform's autorelease pool keeps it: a screen popped or dismissed inside its own
// handler, a view removed from its superview inside its own touch handler, or a request object
// whose last owners go inside its own callback are still there until the task, timer, touch or
// key that is being handled has returned. A DispatchScope marks one such handling; objects
// given to releaseAtEndOfDispatch are dropped when the outermost scope ends (outside any
// scope they are not kept: nothing is being handled). Main thread only.
#pragma once

#include <memory>

namespace base {

class DispatchScope {
  public:
    DispatchScope();
    ~DispatchScope();
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;
};

void releaseAtEndOfDispatch(std::shared_ptr<const void> object);

// Drops what was kept now (a host shutting down, a test starting afresh).
void drainDispatchPool();

}  // namespace base
