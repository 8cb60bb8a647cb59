// Painting of the adjust field: three grey patches one level apart, each with a reference
// square of the step's 2x2 dither, the middle one framed in red. Every level is painted as the
// whole level it is stored as (truncated), never rounded up to the next. Kept apart from the view
// so the pixels can be checked on any drawing context.
#pragma once

#include <cstdint>

#include "platform/gfx/context.h"
#include "platform/gfx/geometry.h"

namespace service {

struct AdjustFieldState {
    float level = 0;   // the level being matched, 0..255 units, may lie outside 0..255
    float level1 = 0;  // first level of the reference dither
    float level2 = 0;  // second level of the reference dither
    int32_t step = 0;  // the calibration step 0..7
};

// Paints the field into `rect` (the whole field). `screenScale` is the main screen's scale,
// which sets the dither's tile size so that one tile pixel is one physical pixel. What the
// patches leave free (the side patches' margins, a skipped patch) is left untouched.
void paintAdjustField(gfx::Context& context, const gfx::Rect& rect, const AdjustFieldState& state,
                      float screenScale);

}  // namespace service
