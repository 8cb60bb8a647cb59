/*
 * Draws an ImagePtr inside the view's bounds, placed by content mode. The scaling modes size the
 * picture to the bounds; the other modes keep its own size and pin it to an edge, a corner or the
 * centre. All placement and drawing happen in drawRect, and setImage only marks the view for
 * redrawing.
 */
#include "platform/ui/image_view.h"

#include <algorithm>

namespace ui {

ImageView::ImageView(const gfx::Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
}

ImageView::ImageView(ImagePtr image)
    : View(image ? gfx::Rect{{0, 0}, image->size()} : gfx::Rect{}), image_(std::move(image)) {
    setUserInteractionEnabled(false);
}

void ImageView::setImage(ImagePtr image) {
    // Compares pointers: the same shared picture skips the redraw, but a different object with
    // equal pixels still triggers one.
    if (image == image_) {
        return;
    }
    image_ = std::move(image);
    setNeedsDisplay();
}

gfx::Size ImageView::sizeThatFits(gfx::Size) const {
    return image_ ? image_->size() : gfx::Size{0, 0};
}

void ImageView::drawRect(const gfx::Rect&) {
    if (!image_ || image_->pixels().isNull()) {
        return;
    }
    gfx::Context& c = *currentGraphicsContext();
    const gfx::Rect b = bounds();
    const gfx::Size s = image_->size();
    gfx::Rect r = b;
    switch (contentMode()) {
        case ContentMode::ScaleToFill:
        // Redraw is handled like ScaleToFill: r stays the full bounds.
        case ContentMode::Redraw:
            break;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            if (s.width <= 0 || s.height <= 0) {
                return;
            }
            // For bounds 100 x 40 and a 20 x 10 picture, fx = 5 and fy = 4. Fit takes 4 and draws
            // 80 x 40 at x + 10; fill takes 5 and draws 100 x 50 at y - 5.
            const float fx = b.width() / s.width, fy = b.height() / s.height;
            const float f =
                contentMode() == ContentMode::ScaleAspectFit ? std::min(fx, fy) : std::max(fx, fy);
            const float w = s.width * f, h = s.height * f;
            r = {b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2, w, h};
            break;
        }
        default: {
            // The picture at its own size, placed by the mode.
            float x = b.x() + (b.width() - s.width) / 2;
            float y = b.y() + (b.height() - s.height) / 2;
            const ContentMode m = contentMode();
            if (m == ContentMode::Left || m == ContentMode::TopLeft ||
                m == ContentMode::BottomLeft) {
                x = b.x();
            }
            if (m == ContentMode::Right || m == ContentMode::TopRight ||
                m == ContentMode::BottomRight) {
                x = b.maxX() - s.width;
            }
            if (m == ContentMode::Top || m == ContentMode::TopLeft || m == ContentMode::TopRight) {
                y = b.y();
            }
            if (m == ContentMode::Bottom || m == ContentMode::BottomLeft ||
                m == ContentMode::BottomRight) {
                y = b.maxY() - s.height;
            }
            // A mode not matched by any test above keeps both centred coordinates.
            r = {x, y, s.width, s.height};
            break;
        }
    }
    // Only fill can spill past the bounds, so only fill clips. save and restore keep that clip
    // from reaching later drawing.
    if (contentMode() == ContentMode::ScaleAspectFill) {
        c.save();
        c.clipToRect(b);
        image_->drawInRect(c, r);
        c.restore();
    } else {
        image_->drawInRect(c, r);
    }
}

}  // namespace ui
