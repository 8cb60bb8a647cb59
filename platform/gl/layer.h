// A GL layer: the drawable that a GL context renders one view into. It has the view's size at
// one pixel per point; a context gives a renderbuffer storage of that size (storage from the
// drawable) and later presents the renderbuffer into the layer, which copies its pixels, top
// row first, into contents(): the image the view shows as its layer, composited like any
// other. The contents stay until the next present, so views drawn over them (a strip sliding
// in) are composited without the GL frame being drawn again. Main thread only.
#pragma once

#include <functional>

#include "platform/gfx/geometry.h"
#include "platform/gfx/image.h"

namespace gl {

enum class ColorFormat {
    RGBA8,   // 8 bits a channel
    RGB565,  // 16 bits a pixel
};

// How the renderbuffer's storage is made. With retainedBacking false the renderbuffer's
// contents are undefined after a present, as on the platform: a renderer draws each frame
// whole.
struct DrawableProperties {
    bool retainedBacking = false;
    ColorFormat colorFormat = ColorFormat::RGBA8;
};

class Layer {
  public:
    Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // The layer's size in points; its drawable is that many pixels, rounded to whole pixels
    // (negative or non-finite sizes count as 0). Storage made earlier keeps its size until a
    // context makes it again.
    gfx::Size bounds() const { return bounds_; }
    void setBounds(gfx::Size size);
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }

    const DrawableProperties& drawableProperties() const { return properties_; }
    void setDrawableProperties(const DrawableProperties& properties) { properties_ = properties; }

    // An opaque layer shows every presented pixel at full alpha, whatever alpha GL wrote; a
    // layer that is not opaque keeps GL's alpha (premultiplied in the contents). What counts
    // is the layer's state when the storage was made.
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }

    // The last presented frame at scale 1 (one pixel per point), row 0 on top; a null image
    // before the first present and after presenting a 0 x 0 drawable.
    const gfx::Image& contents() const { return contents_; }

    // Called after every present, so the owner can have the screen composed again.
    void setPresentHandler(std::function<void()> handler) { presentHandler_ = std::move(handler); }

  private:
    friend class Context;
    gfx::Size bounds_;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
    DrawableProperties properties_;
    bool opaque_ = false;
    gfx::Image contents_;
    std::function<void()> presentHandler_;
};

}  // namespace gl
