/*
 * Turns a layer's size in points into whole pixel counts, and zeroes any side that rounds to no
 * pixels.
 */
#include "platform/gl/layer.h"

#include <algorithm>
#include <cmath>

namespace gl {

namespace {
int wholePixels(float points) {
    if (!std::isfinite(points) || points <= 0) {
        return 0;
    }
    // The cap keeps the int cast in range; lround takes 0.4 to 0 and 2.5 to 3.
    return static_cast<int>(std::lround(std::min(points, 65536.0f)));
}
}  // namespace

void Layer::setBounds(gfx::Size size) {
    pixelWidth_ = wholePixels(size.width);
    pixelHeight_ = wholePixels(size.height);
    bounds_ = {pixelWidth_ > 0 ? size.width : 0, pixelHeight_ > 0 ? size.height : 0};
}

}  // namespace gl
