/*
 * Supplies the program's time: SystemClock reads the chrono system and steady clocks, and an
 * atomic pointer names the newest ManualClock, which Clock::current prefers whenever it is set.
 */
#include "platform/base/clock.h"

#include <chrono>

namespace base {

namespace {

class SystemClock final : public Clock {
  public:
    double wall() const override {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
    double monotonic() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};

const SystemClock systemClock;
std::atomic<const Clock*> installed{nullptr};

}  // namespace

const Clock& Clock::current() {
    const Clock* clock = installed.load(std::memory_order_acquire);
    return clock ? *clock : systemClock;
}

bool Clock::isManual() {
    return installed.load(std::memory_order_acquire) != nullptr;
}

ManualClock::ManualClock(double wallStart) : wall_(wallStart) {
    // Each ManualClock remembers the clock it displaced and restores it on destruction, so nested
    // clocks must end in reverse order of creation.
    previous_ = installed.exchange(this, std::memory_order_acq_rel);
}

ManualClock::~ManualClock() {
    installed.store(previous_, std::memory_order_release);
}

void ManualClock::advance(double seconds) {
    // Zero, negative values and NaN all fail this test and change nothing.
    if (!(seconds > 0)) {
        return;
    }
    wall_.store(wall_.load() + seconds);
    monotonic_.store(monotonic_.load() + seconds);
}

void ManualClock::setWall(double seconds) {
    wall_.store(seconds);
}

}  // namespace base
