#include "platform/host/window_size.h"

#include <algorithm>
#include <cmath>

namespace host {

bool isWindowSizeInRange(gfx::Size size) {
    auto whole = [](float v) { return std::floor(v) == v; };
    return whole(size.width) && whole(size.height) && size.width >= kMinimumWindowSize.width &&
           size.height >= kMinimumWindowSize.height && size.width <= kMaximumWindowSize.width &&
           size.height <= kMaximumWindowSize.height;
}

gfx::Size openingWindowSize(gfx::Size usable, Decorations decorations) {
    const float room[] = {std::floor(usable.width - decorations.left - decorations.right),
                          std::floor(usable.height - decorations.top - decorations.bottom)};
    return {std::clamp(room[0], kMinimumWindowSize.width, kDefaultWindowSize.width),
            std::clamp(room[1], kMinimumWindowSize.height, kDefaultWindowSize.height)};
}

gfx::Point openingWindowOrigin(const gfx::Rect& usable, gfx::Size size, Decorations decorations) {
    const float outerWidth = size.width + decorations.left + decorations.right;
    const float outerHeight = size.height + decorations.top + decorations.bottom;
    const float left = usable.x() + std::max(0.0f, std::floor((usable.width() - outerWidth) / 2));
    const float top = usable.y() + std::max(0.0f, std::floor((usable.height() - outerHeight) / 2));
    return {left + decorations.left, top + decorations.top};
}

}  // namespace host
