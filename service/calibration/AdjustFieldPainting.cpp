#include "service/calibration/AdjustFieldPainting.h"

#include "platform/gfx/bitmap_context.h"
#include "service/calibration/CalibrationLayout.h"

namespace service {

namespace {

// The 2x2 checkerboard of the two dither levels: level1 on the diagonal, level2 off it. The
// levels are earlier matches, shown as they are stored.
gfx::Image ditherTile(float level1, float level2) {
    level1 = shownLevel(level1);
    level2 = shownLevel(level2);
    gfx::BitmapContext bitmap(2, 2, gfx::ByteOrder::XRGB, 16);
    gfx::Context* c = bitmap.context();
    if (c == nullptr) {
        return {};
    }
    c->setGrayFillColor(level1 / 255, 1);
    c->fillRect({0, 0, 1, 1});
    c->fillRect({1, 1, 1, 1});
    c->setGrayFillColor(level2 / 255, 1);
    c->fillRect({1, 0, 1, 1});
    c->fillRect({0, 1, 1, 1});
    return bitmap.makeImage();
}

}  // namespace

void paintAdjustField(gfx::Context& c, const gfx::Rect& rect, const AdjustFieldState& state,
                      float screenScale) {
    const float tile = ditherTileSize(screenScale);
    const gfx::Image pattern = ditherTile(state.level1, state.level2);

    for (int i = 0; i < kPatchCount; ++i) {
        if (!patchDrawn(i, state.step)) {
            continue;
        }
        const float t = patchLevel(state.level, i);
        c.setGrayFillColor(t / 255, 1);
        const gfx::Rect third = patchRect(rect, i);
        if (kPatchLevelOffset[static_cast<size_t>(i)] == 0) {
            c.fillRect(third);
            // "The red box": dim on a dark patch, full red on a bright one.
            c.setLineWidth(3);
            c.setRGBStrokeColor(redFrameComponent(t), 0, 0, 1);
            c.strokeRect({third.x(), third.y(), third.width() - 1, third.height() - 1});
        } else {
            c.fillRect(sidePatchInnerRect(third));
        }
        c.save();
        c.clipToRect(referenceSquareRect(third));
        c.drawTiledImage({0, 0, tile, tile}, pattern);
        c.restore();
    }
}

}  // namespace service
