// A value moving over time on the clock, for what View::animate does not cover (a switch's
// knob, a scroll view's offset, a table cell's fading selection): `step` runs on every frame
// (a 1/60 s timer on the main run loop) with the eased progress from 0 to 1, the last time
// with exactly 1, then `completion` with true. stop() ends it at once without the last step;
// the completion then hears false. A tween of no duration steps to 1 on the next frame.
#pragma once

#include <functional>
#include <memory>

#include "platform/base/timer.h"

namespace ui {

class Tween : public std::enable_shared_from_this<Tween> {
  public:
    static std::shared_ptr<Tween> start(double duration, std::function<void(double)> step,
                                        std::function<void(bool finished)> completion = {});
    ~Tween();
    void stop();

  private:
    Tween() = default;
    void tick();
    double start_ = 0;
    double duration_ = 0;
    std::function<void(double)> step_;
    std::function<void(bool)> completion_;
    std::shared_ptr<base::Timer> timer_;
};

}  // namespace ui
