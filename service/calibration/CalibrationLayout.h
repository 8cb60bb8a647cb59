// Where the calibration screen's elements go, as pure functions of the view's size, and the
// geometry of the three patches of the adjust field (which are also the tap zones).
// Everything is single precision, as the screen's coordinates are.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/gfx/geometry.h"

namespace service {

struct CalibrationLayout {
    gfx::Rect adjustField;  // the three patches, the square's full width, a third high
    gfx::Rect textInfo;     // the caption band above the adjust field
    float sliderX = 0;      // the slider keeps its own height
    float sliderY = 0;
    float sliderWidth = 0;
    gfx::Rect oneDownButton;  // "-1"
    gfx::Rect nextButton;     // "Next"
    gfx::Rect oneUpButton;    // "+1"
    gfx::Rect explanationPanel;
};

// The elements of a calibration view with the given bounds. They all live in a square
// of 0.9 times the smaller side, centred in the view. The explanation panel is three quarters
// of the square wide, or `explanationWidth` where its picture and text need more than that (in
// a short window): it then grows to the right, and to the left only as far as it must to stay
// in the view.
CalibrationLayout calibrationLayout(const gfx::Rect& bounds, float explanationWidth = 0);

// Font size of the step caption for a caption band of the given height.
float captionFontSize(float bandHeight);

// The adjust field's three patches, left to right, and the level offset of each.
constexpr int kPatchCount = 3;
constexpr std::array<int, kPatchCount> kPatchLevelOffset{-1, 0, +1};

// The third of the rectangle that patch i covers, widened by one point so that neighbours
// overlap; the same rectangle is the tap zone of patch i when given the field's frame.
gfx::Rect patchRect(const gfx::Rect& field, int patch);

// A tap at p on the calibration view, with the adjust field at `field`: each zone
// that contains the point applies its offset to the level in turn, within the slider's
// range, so a tap on an edge shared by two zones applies both. Returns the new level, or
// nothing when no zone contains the point.
std::optional<float> levelAfterTap(const gfx::Rect& field, gfx::Point p, float level, float minimum,
                                   float maximum);

// A side patch is filled inside a 10 % margin of its third.
gfx::Rect sidePatchInnerRect(const gfx::Rect& third);

// The reference square in the middle of a patch's third, where the dither is shown.
gfx::Rect referenceSquareRect(const gfx::Rect& third);

// A level as the screen shows it: limited to 0..255 and truncated to a whole level, as "Next"
// stores it, so that what the user matches is what is kept.
float shownLevel(float level);

// The grey level of a patch: the level being matched plus the patch's offset, shown.
float patchLevel(float level, int patch);

// Red component (0..1) of the frame around the middle patch at the given patch level:
// dim on a dark patch, full red on a bright one.
float redFrameComponent(float patchLevel);

// Whether patch i is drawn in step k: the black step has no darker patch, the white step
// no brighter one.
bool patchDrawn(int patch, int32_t step);

// Size in points of one copy of the 2x2 dither tile, so that one tile pixel covers one
// physical pixel: 1 point on a screen of scale 2, else 2 points (screens have scale 1 or 2).
float ditherTileSize(float screenScale);

// Where the step caption starts: its baseline at three quarters of the band's height, and
// centred across the band for a text of the given advance width.
struct CaptionOrigin {
    float x = 0;
    float baseline = 0;
};
CaptionOrigin captionOrigin(const gfx::Rect& band, float textAdvance);

// The level "Next" stores for the slider's value: clamped to 0..255, kept fractional;
// a value that is not a number keeps the level stored before.
double storedLevel(float sliderValue, double previousLevel);

}  // namespace service
