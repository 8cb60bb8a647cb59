/*
 * Flattens a view tree into an image with cairo. compose opens a cairo context on the target,
 * paints black unless the root's background covers every pixel, scales to the target's density and
 * hands the root to paintView. paintView recurses depth-first through subviews in order. Each
 * level saves and restores the cairo state, so a view's transform, clip and group apply only to
 * its own subtree.
 */
#include "platform/ui/compositor.h"

#include <cairo.h>

#include "platform/ui/view.h"

namespace ui {

namespace {

void paintView(cairo_t* cr, const View& view, float scale, bool isRoot) {
    if (view.isHidden()) {
        return;
    }
    // Alpha is quantised to 8 bits, round to nearest, like every colour.
    const float alpha = gfx::toByte(view.presentationAlpha()) / 255.0f;
    if (alpha <= 0) {
        return;
    }
    const gfx::Rect frame = view.presentationFrame();
    const gfx::Rect bounds = view.bounds();
    // Only a non-root view with real bounds is skipped this way; the root and views with empty
    // bounds go on to be drawn.
    if (!isRoot && bounds.width() > 0 && bounds.height() > 0 &&
        !(frame.width() > 0.001f && frame.height() > 0.001f)) {
        return;  // shown folded to nothing (a flip at its edge): a zero scale would stop cairo
    }
    cairo_save(cr);
    if (!isRoot) {
        // The root is drawn at the target's origin, whatever its frame position.
        cairo_translate(cr, frame.x(), frame.y());
    }
    // Scale between the model's size and the shown size (a frame animating its size).
    if (bounds.width() > 0 && bounds.height() > 0 &&
        (frame.width() != bounds.width() || frame.height() != bounds.height())) {
        // Bounds 100 wide shown in a 50-wide frame scale by 0.5 horizontally, so the layer and the
        // subviews shrink together.
        cairo_scale(cr, frame.width() / bounds.width(), frame.height() / bounds.height());
    }
    // Content drawn at the bounds origin lands at the frame's top-left.
    cairo_translate(cr, -bounds.x(), -bounds.y());
    if (view.clipsToBounds()) {
        cairo_rectangle(cr, bounds.x(), bounds.y(), bounds.width(), bounds.height());
        cairo_clip(cr);
    }
    // With subviews, alpha is applied once to the composed group, so overlapping children do not
    // show through each other; a view without subviews multiplies its alpha straight into its own
    // paints.
    const bool group = alpha < 1 && !view.subviews().empty();
    if (group) {
        cairo_push_group(cr);
    }
    const float ownAlpha = group ? 1 : alpha;
    const gfx::Color bg = view.backgroundColor();
    if (!bg.isClear()) {
        // Colour channels are quantised to bytes, the same as alpha.
        cairo_set_source_rgba(cr, gfx::toByte(bg.red) / 255.0, gfx::toByte(bg.green) / 255.0,
                              gfx::toByte(bg.blue) / 255.0,
                              gfx::toByte(bg.alpha) / 255.0 * ownAlpha);
        cairo_rectangle(cr, bounds.x(), bounds.y(), bounds.width(), bounds.height());
        cairo_fill(cr);
    }
    const gfx::Image& layer = view.layer();
    if (!layer.isNull()) {
        cairo_save(cr);
        cairo_translate(cr, bounds.x(), bounds.y());
        // A layer holds scale pixels per point, so painting it at 1/scale maps its pixels back to
        // points.
        cairo_scale(cr, 1.0 / layer.scale(), 1.0 / layer.scale());
        cairo_set_source_surface(cr, layer.cairoSurface(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        if (ownAlpha < 1) {
            cairo_paint_with_alpha(cr, ownAlpha);
        } else {
            cairo_paint(cr);
        }
        cairo_restore(cr);
    }
    (void)scale;
    for (const auto& sub : view.subviews()) {
        paintView(cr, *sub, scale, false);
    }
    if (group) {
        cairo_pop_group_to_source(cr);
        // The whole subtree is painted back with the view's alpha, once.
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
}

// Whether the root's own background alone paints every pixel of the target opaquely, so
// that the black under it never shows.
bool coversOpaquely(const View& root, const gfx::Image& target) {
    const gfx::Rect frame = root.presentationFrame();
    const gfx::Rect bounds = root.bounds();
    // Frame size must equal bounds size, because a scaled root would not fill the target.
    return !root.isHidden() && gfx::toByte(root.presentationAlpha()) == 255 &&
           gfx::toByte(root.backgroundColor().alpha) == 255 && frame.size == bounds.size &&
           bounds.width() * target.scale() >= static_cast<float>(target.pixelWidth()) &&
           bounds.height() * target.scale() >= static_cast<float>(target.pixelHeight());
}

}  // namespace

void Compositor::compose(const View& root, gfx::Image& target) {
    if (target.isNull()) {
        return;
    }
    // flush completes pending work on the surface before the new context draws; mark_dirty
    // afterwards tells cairo that its pixels changed.
    cairo_surface_flush(target.cairoSurface());
    cairo_t* cr = cairo_create(target.cairoSurface());
    // With antialiasing off, edges fall on whole pixels.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    if (!coversOpaquely(root, target)) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
    // From here on, coordinates are in points: at scale 2, one point is 2 target pixels.
    cairo_scale(cr, target.scale(), target.scale());
    paintView(cr, root, target.scale(), true);
    cairo_destroy(cr);
    cairo_surface_mark_dirty(target.cairoSurface());
}

}  // namespace ui
