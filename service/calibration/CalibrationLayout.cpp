/*
 * Computes the calibration screen's geometry from fractions of a square centred in the view,
 * rounding positions and sizes to whole points. It also converts slider values into the levels
 * shown and stored, and turns taps on the adjust field into level steps. The patch rectangles
 * serve both painting and hit-testing, so what is drawn and what is tapped always agree.
 */
#include "service/calibration/CalibrationLayout.h"

#include <algorithm>
#include <cmath>

namespace service {

namespace {

// Rounds halves upward: 2.5 gives 3 and -2.5 gives -2.
float rnd(float v) {
    return std::floor(v + 0.5f);
}
float trunc(float v) {
    return std::trunc(v);
}

// The rectangle with edges (a, b, c, d), as fractions of a square (x, y, s).
gfx::Rect edges(float x, float y, float s, float a, float b, float c, float d) {
    // Each size is the rounded distance between the two unrounded edges. For example, x = 16, s =
    // 288, a = 0.05 and c = 0.95 give x = rnd(30.4) = 30 and width = rnd(259.2) = 259.
    return {rnd(x + s * a), rnd(y + s * b), rnd((x + s * c) - (x + s * a)),
            rnd((y + s * d) - (y + s * b))};
}

struct PatchFraction {
    float x, y, width, height;
};
constexpr std::array<PatchFraction, kPatchCount> kPatches{{
    {0.0f, 0.0f, 1.0f / 3.0f, 1.0f},
    {1.0f / 3.0f, 0.0f, 1.0f / 3.0f, 1.0f},
    {2.0f / 3.0f, 0.0f, 1.0f / 3.0f, 1.0f},
}};

constexpr float kButtonSide = 39;
constexpr float kExplanationHeight = 120;

}  // namespace

CalibrationLayout calibrationLayout(const gfx::Rect& bounds, float explanationWidth) {
    CalibrationLayout layout;
    // For example, bounds of 320 by 480 give s = 288, x0 = 16 and y0 = 96.
    const float s = 0.9f * std::min(bounds.width(), bounds.height());
    const float x0 = bounds.midX() - s / 2;
    const float y0 = bounds.midY() - s / 2;

    // The square's upper half holds the caption band and the adjust field.
    const gfx::Rect upper = edges(x0, y0, s, 0, 0, 1, 0.5f);
    const float left = upper.x();
    const float right = upper.x() + upper.width();
    // The field is a third of the square's width high and centred on the upper half. Continuing
    // the example, upper is {16, 96, 288, 144}, so the field is {16, 120, 288, 96} and the caption
    // band is {16, 96, 288, 24}.
    const float top = upper.midY() - upper.width() / 6;
    const float bottom = upper.midY() + upper.width() / 6;
    layout.adjustField = {trunc(left), trunc(top), trunc(right - left), trunc(bottom - top)};
    layout.textInfo = {upper.x(), upper.y(), upper.width(), trunc(top) - upper.y()};

    // The top and bottom fractions are equal, so the slider's rectangle has no height; only its
    // position and width are used.
    const gfx::Rect slider = edges(x0, y0, s, 0.05f, 0.61f, 0.95f, 0.61f);
    layout.sliderX = slider.x();
    layout.sliderY = slider.y();
    layout.sliderWidth = slider.width();

    const gfx::Rect row = edges(x0, y0, s, 0.05f, 0.49f, 0.95f, 0.49f);
    // One horizontal slice of the button row, with the row's top and the fixed button height.
    auto cell = [&row](float a, float c) {
        const float cellLeft = rnd(row.x() + row.width() * a);
        const float cellWidth = rnd((row.x() + row.width() * c) - (row.x() + row.width() * a));
        return gfx::Rect(cellLeft, row.y(), cellWidth, kButtonSide);
    };
    const gfx::Rect up = cell(0.8f, 0.9f);
    // "+1" sits at the right edge of its slice and "-1" at the left edge of its own.
    layout.oneUpButton = {up.x() + up.width() - kButtonSide, row.y(), kButtonSide, kButtonSide};
    const gfx::Rect down = cell(0.1f, 0.2f);
    layout.oneDownButton = {down.x(), row.y(), kButtonSide, kButtonSide};
    layout.nextButton = cell(0.3f, 0.7f);

    // The panel is three quarters of the square wide: 216 in the example. It takes the
    // explanation's width instead when that is larger.
    const float panelWidth = std::max(rnd((x0 + 0.8f * s) - (x0 + 0.05f * s)), explanationWidth);
    // The panel starts at the square's 5 % edge and moves left only as far as keeps its right end
    // inside the view. bounds.minX() wins when the panel is wider than the view.
    const float panelX =
        std::max(bounds.minX(), std::min(rnd(x0 + 0.05f * s), bounds.maxX() - panelWidth));
    layout.explanationPanel = {panelX, rnd(y0 + 0.7f * s), panelWidth, kExplanationHeight};
    return layout;
}

float captionFontSize(float bandHeight) {
    // A band 24 high gives 24 × 0.25 × 4/3 × 1.045 = 8.36.
    return static_cast<float>(bandHeight * 0.25 * 1.3333333333333333 * 1.045);
}

CaptionOrigin captionOrigin(const gfx::Rect& band, float advance) {
    // Half the text's advance is taken off the band's centre, which centres the caption.
    return {band.x() + band.width() * 0.5f + advance * (-50) / 100,
            band.y() + 0.75f * band.height()};
}

gfx::Rect patchRect(const gfx::Rect& field, int patch) {
    // Out-of-range patch numbers are clamped to the nearest patch.
    const PatchFraction& f = kPatches[static_cast<size_t>(std::clamp(patch, 0, kPatchCount - 1))];
    // The + 1 before truncating lets neighbours overlap. In the example field, patch 1 covers x
    // 112..209 and patch 2 starts at 208.
    return {trunc(field.x() + field.width() * f.x), trunc(field.y() + field.height() * f.y),
            trunc(field.width() * f.width + 1), trunc(field.height() * f.height + 1)};
}

std::optional<float> levelAfterTap(const gfx::Rect& field, gfx::Point p, float level, float minimum,
                                   float maximum) {
    std::optional<float> result;
    // Every zone containing the point applies its offset in order, each result clamped to the
    // range. On the overlap of patches 1 and 2, 0 then +1 gives a net +1.
    for (int i = 0; i < kPatchCount; ++i) {
        if (patchRect(field, i).contains(p)) {
            const float offset = static_cast<float>(kPatchLevelOffset[static_cast<size_t>(i)]);
            level = std::max(std::min(level + offset, maximum), minimum);
            result = level;
        }
    }
    return result;
}

gfx::Rect sidePatchInnerRect(const gfx::Rect& r) {
    return {rnd(r.x() + 0.1f * r.width()), rnd(r.y() + 0.1f * r.height()),
            rnd((r.x() + 0.9f * r.width()) - (r.x() + 0.1f * r.width())),
            rnd((r.y() + 0.9f * r.height()) - (r.y() + 0.1f * r.height()))};
}

gfx::Rect referenceSquareRect(const gfx::Rect& r) {
    // Starts a third of the way into the patch; it is a third of the patch wide plus one point,
    // truncated.
    return {trunc(r.x() + 0.33f * r.width()), trunc(r.y() + 0.33f * r.height()),
            trunc(0.33f * r.width() + 1), trunc(0.33f * r.height() + 1)};
}

float shownLevel(float level) {
    // The negated comparison catches zero, negatives and NaN alike.
    if (!(level > 0))
        return 0;  // also NaN
    // For example, 254.9 shows as 254 and 300 as 255.
    return level >= 255 ? 255 : std::trunc(level);
}

float patchLevel(float level, int patch) {
    return shownLevel(
        level + static_cast<float>(
                    kPatchLevelOffset[static_cast<size_t>(std::clamp(patch, 0, kPatchCount - 1))]));
}

float redFrameComponent(float t) {
    // Level 0 gives 60/255 (about 0.24) and level 255 gives 1.
    return (t * 195 / 255 + 60) / 255;
}

bool patchDrawn(int patch, int32_t step) {
    // Step 0 is black and step 1 is white.
    if (step == 0 && patch == 0) {
        return false;
    }
    if (step == 1 && patch == 2) {
        return false;
    }
    return true;
}

float ditherTileSize(float screenScale) {
    // Only an exact scale of 2 gets 1 point; every other scale gets 2.
    return screenScale == 2.0f ? 1.0f : 2.0f;
}

double storedLevel(float sliderValue, double previousLevel) {
    // Checked first, because every comparison with NaN is false and would fall through to the
    // cast.
    if (std::isnan(sliderValue)) {
        return previousLevel;
    }
    if (sliderValue < 0) {
        return 0;
    }
    if (sliderValue >= 255) {
        return 255;
    }
    // Unlike shownLevel, the fraction is kept: 100.7 stays 100.7 here and is truncated only when
    // shown or accepted.
    return static_cast<double>(sliderValue);
}

}  // namespace service
