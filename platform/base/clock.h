// The one source of time in the program: a wall clock and a monotonic clock.
// Timers, animations, dates and the agent read it, so a test that installs a ManualClock
// advances time by hand instead of sleeping. Safe to read from any thread.
#pragma once

#include <atomic>

namespace base {

class Clock {
  public:
    virtual ~Clock() = default;

    // Seconds since 1970-01-01 00:00:00 UTC (may jump when the system time is set).
    virtual double wall() const = 0;
    // Seconds from an arbitrary start; never goes back. Deadlines are measured on it.
    virtual double monotonic() const = 0;

    // The clock in use: the system clock, unless a ManualClock is alive (the newest wins).
    static const Clock& current();
    static double wallNow() { return current().wall(); }
    static double monotonicNow() { return current().monotonic(); }
    // True while a ManualClock is installed: waiting in real time would not move it.
    static bool isManual();
};

// A clock that moves only when told to. While one exists it is Clock::current().
// Create and destroy it on one thread (usually the test's); reading it is safe anywhere.
class ManualClock final : public Clock {
  public:
    // Starts at the given wall time (default 2026-01-01 00:00:00 UTC) and monotonic 1000 s.
    explicit ManualClock(double wallStart = 1767225600.0);
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    double wall() const override { return wall_.load(); }
    double monotonic() const override { return monotonic_.load(); }

    // Moves both clocks forward by `seconds` (negative values are ignored). Due timers fire
    // on the run loop's next pass (RunLoop::runPending, or a host's advance).
    void advance(double seconds);
    // Sets the wall clock alone, as a user changing the system time would; monotonic stays.
    void setWall(double seconds);

  private:
    std::atomic<double> wall_;
    std::atomic<double> monotonic_{1000.0};
    const Clock* previous_ = nullptr;
};

}  // namespace base
