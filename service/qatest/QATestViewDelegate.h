// What the QA test tells the screen that shows it: each step as it starts (method 2; method 1
// with the shape to look for) and the end of the test, once its result is stored.
#pragma once

#include <cstdint>

namespace service {

class QATestViewDelegate {
  public:
    virtual ~QATestViewDelegate() = default;
    // Step 0 to 19 (20 after a rotation at the end).
    virtual void stepStarted(int32_t step) = 0;
    // The step and the shape code of the pattern to tap: 0 disk, 1 upright, 2 lying oval.
    virtual void stepStarted(int32_t step, int32_t shape) = 0;
    virtual void testEnded() = 0;
};

}  // namespace service
