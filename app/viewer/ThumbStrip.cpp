/*
 * Pure functions of positions and widths, with no views or state: the viewer screen passes in
 * frames and applies the results.
 */
#include "app/viewer/ThumbStrip.h"

#include <algorithm>
#include <cmath>

namespace app::thumbstrip {

float autoscrollDistanceForProximityToEdge(float distance) {
    // At the edge (distance 0) this gives 6, at 29 it gives ceil(0.2) = 1, and 10 points past the
    // edge (-10) gives 8.
    return std::ceil((kAutoscrollZone - distance) / 5);
}

float autoscrollDistance(float touchX, float minX, float maxX) {
    // The start is tested first, so where both zones overlap, in a strip under 60 points wide, it
    // scrolls back.
    if (touchX - minX < kAutoscrollZone) {
        return -autoscrollDistanceForProximityToEdge(touchX - minX);
    }
    if (maxX - touchX < kAutoscrollZone) {
        return autoscrollDistanceForProximityToEdge(maxX - touchX);
    }
    return 0;
}

float legalizeAutoscrollDistance(float distance, float offsetX, float contentWidth,
                                 float stripWidth) {
    // For offset 100, content 1000 and strip 320, a scroll stays between -100 and 580.
    const float lower = -offsetX;
    // Content narrower than the strip has one place, its start at the strip's left edge.
    const float upper = std::max(contentWidth - (stripWidth + offsetX), lower);
    return std::min(std::max(distance, lower), upper);
}

double returnDuration(float distance) {
    return 0.1 + 0.001 * static_cast<double>(distance);
}

Reorder reorder(const gfx::Rect& dragHome, float dragFrameX, float touchX,
                const std::vector<Neighbour>& neighbours) {
    // The side is taken from the frame's position, not from the finger's.
    const bool right = dragFrameX > dragHome.x();
    const float from = right ? dragHome.maxX() : touchX;
    const float to = right ? touchX : dragHome.minX();
    Reorder result;
    for (std::size_t i = 0; i < neighbours.size(); ++i) {
        const gfx::Rect& home = neighbours[i].home;
        if (home.midX() < from || home.midX() > to) {
            continue;
        }
        // Example: home x 10, width 100, finger at 250. A neighbour whose middle is at 170 moves
        // left by 110.
        const float step = dragHome.width() + kSpacing;
        result.moves.push_back({i, home.offsetBy(right ? -step : step, 0)});
        const float room = neighbours[i].width + kSpacing;
        result.dragHomeShift += right ? room : -room;
    }
    return result;
}

bool isPlainImageName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos &&
           name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace app::thumbstrip
