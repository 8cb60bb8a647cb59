/*
 * Pure functions, with no shared state, turn what a display offers into the window's size, place
 * and scale. openingWindowPlacement converts the usable area and frame into points, lets
 * openingWindowSize choose a size, turns it back into display units and centres it with
 * openingWindowOrigin. desktopScale chooses 1 or 2.
 */
#include "platform/host/window_size.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace host {

gfx::Size scaled(gfx::Size size, float by) {
    return {size.width * by, size.height * by};
}

Decorations scaled(Decorations decorations, float by) {
    return {decorations.top * by, decorations.left * by, decorations.bottom * by,
            decorations.right * by};
}

bool isWindowSizeInRange(gfx::Size size) {
    auto whole = [](float v) { return std::floor(v) == v; };
    return whole(size.width) && whole(size.height) && size.width >= kMinimumWindowSize.width &&
           size.height >= kMinimumWindowSize.height && size.width <= kMaximumWindowSize.width &&
           size.height <= kMaximumWindowSize.height;
}

gfx::Size openingWindowSize(gfx::Size usable, Decorations decorations) {
    // Room is floored to whole points. Example: usable 1366 x 728 with a 40-point title bar leaves
    // 1366 x 688, which clamps to 1024 x 688.
    const float room[] = {std::floor(usable.width - decorations.left - decorations.right),
                          std::floor(usable.height - decorations.top - decorations.bottom)};
    return {std::clamp(room[0], kMinimumWindowSize.width, kDefaultWindowSize.width),
            std::clamp(room[1], kMinimumWindowSize.height, kDefaultWindowSize.height)};
}

gfx::Point openingWindowOrigin(const gfx::Rect& usable, gfx::Size size, Decorations decorations) {
    const float outerWidth = size.width + decorations.left + decorations.right;
    const float outerHeight = size.height + decorations.top + decorations.bottom;
    // Centres the outer frame: a 1920-wide area and a 1024-wide window give 448. When the window
    // is larger, max keeps the area's top left.
    const float left = usable.x() + std::max(0.0f, std::floor((usable.width() - outerWidth) / 2));
    const float top = usable.y() + std::max(0.0f, std::floor((usable.height() - outerHeight) / 2));
    return {left + decorations.left, top + decorations.top};
}

bool smallestWindowFits(gfx::Size usable, Decorations decorations) {
    return kMinimumWindowSize.width + decorations.left + decorations.right <= usable.width &&
           kMinimumWindowSize.height + decorations.top + decorations.bottom <= usable.height;
}

WindowPlacement openingWindowPlacement(const gfx::Rect& usable, Decorations frame,
                                       float pointsPerUnit, std::optional<gfx::Size> asked) {
    const gfx::Size points =
        asked ? *asked
              : openingWindowSize(scaled(usable.size, pointsPerUnit), scaled(frame, pointsPerUnit));
    // With 0.5 points a unit, 1024 points become 2048 units; floor drops any fraction.
    const gfx::Size size{std::floor(points.width / pointsPerUnit),
                         std::floor(points.height / pointsPerUnit)};
    return {size, openingWindowOrigin(usable, size, frame)};
}

float desktopScale(const char* gdkScale, float dotsPerInch) {
    if (gdkScale && *gdkScale) {
        char* end = nullptr;
        const long asked = std::strtol(gdkScale, &end, 10);
        // A value with trailing text, such as "2x", or one below 1 falls through to dots an inch;
        // "3" gives 2.
        if (*end == '\0' && asked >= 1)
            return asked >= 2 ? 2 : 1;
    }
    // 192 dots an inch gives 2; 0, when unknown, gives 1.
    return dotsPerInch >= 2 * 96 ? 2 : 1;
}

}  // namespace host
