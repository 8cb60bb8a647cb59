// The thumbnail strip's arithmetic, apart from its views: its measures, how far it scrolls by
// itself while a dragged thumbnail is near one of its ends, and which thumbnails make room
// when one is dragged across them. The viewer screen feeds these with its views' frames.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/gfx/geometry.h"

namespace app::thumbstrip {

inline constexpr float kHeight = 170;
// The margin before the first thumbnail, the gap between two and the offset from the top.
inline constexpr float kSpacing = 10;
// A finger that moves more than this from where it went down drags the thumbnail.
inline constexpr float kDragThreshold = 10;
// A dragged thumbnail's finger closer than this to an end of the strip scrolls it.
inline constexpr float kAutoscrollZone = 30;
inline constexpr double kAutoscrollInterval = 1.0 / 60;
inline constexpr double kSlideDuration = 0.3;
inline constexpr float kBackdropAlpha = 0.75f;

// Points scrolled per tick for a finger `distance` points inside an end of the strip:
// ceil((30 - distance) / 5), so 1 to 6 inside the zone and more beyond the end (negative).
float autoscrollDistanceForProximityToEdge(float distance);

// The scroll per tick for a finger at `touchX` (strip coordinates) in a strip whose visible
// part runs from `minX` to `maxX`: negative near the start, positive near the end, 0 outside
// both zones.
float autoscrollDistance(float touchX, float minX, float maxX);

// Keeps a scroll of `distance` from moving the content before its start or past its end:
// at least -offsetX, then at most contentWidth - (stripWidth + offsetX). Content narrower than
// the strip never scrolls: it stays with its start at the strip's left edge (moved there when
// it was elsewhere), instead of jumping to end at the strip's right edge.
float legalizeAutoscrollDistance(float distance, float offsetX, float contentWidth,
                                 float stripWidth);

// Seconds a thumbnail takes to slide back to its home `distance` points away.
double returnDuration(float distance);

// A thumbnail that may make room: its home, and the width of its frame now.
struct Neighbour {
    gfx::Rect home;
    float width = 0;
};

// What a drag does to the homes: the neighbours that make room, by their index in the list
// given, with their new homes, and how far the dragged thumbnail's home moves.
struct Reorder {
    struct Move {
        std::size_t index = 0;
        gfx::Rect home;
    };
    std::vector<Move> moves;
    float dragHomeShift = 0;
};

// A thumbnail with home `dragHome`, now at `dragFrameX`, held at `touchX` (strip coordinates):
// to the right of its home, every neighbour whose home's middle lies from the home's right
// edge to the finger moves left by the dragged width + gap, and the dragged home moves right
// by the neighbours' widths + gaps; to the left, the same mirrored. Bounds are included.
Reorder reorder(const gfx::Rect& dragHome, float dragFrameX, float touchX,
                const std::vector<Neighbour>& neighbours);

// A name from the defaults or the image list that may be used to find a resource: not empty,
// no "/", no "..", no NUL.
bool isPlainImageName(std::string_view name);

}  // namespace app::thumbstrip
