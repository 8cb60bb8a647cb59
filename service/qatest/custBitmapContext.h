// An off-screen 8-bit RGB bitmap (four bytes a pixel: red, green, blue, an unused 255) filled
// pixel by pixel with grey values chosen by a random dither, so that an area averages out to a
// level finer than the display's 8-bit steps; then drawn into a view's context. The QA test
// fills a flat level for its background and a soft-edged ellipse for each pattern.
//
// Every level that becomes a byte is first limited to 0..255 (NaN counts as 0), so a level
// out of range, such as one from a calibration curve that overshoots, shows as black or white
// and never wraps round.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/base/random.h"
#include "platform/gfx/bitmap_context.h"
#include "platform/gfx/context.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/image.h"

namespace service {

// The dither of one value v on the 0..255 scale with one random number R: with f the fraction
// of v and r = (R mod 100) / 99, the lower byte trunc(v) when r > f, else the upper byte
// trunc(v + 1), each at most 255. v is first limited to 0..255, NaN giving 0.
std::uint8_t ditherLevelByte(double v, std::uint32_t random);

// The level of the soft-edged ellipse at the distance d from its centre (0 at the centre, 1 on
// the ellipse touching the bitmap's edges): inner up to innerDiam, outer from 1 on, and a
// raised cosine from one to the other in between.
double softEllipseLevel(double d, double outer, double inner, double innerDiam);

// A fraction 0..1 of a table entry as a byte: trunc(t x 255), limited to 0..255, NaN giving 0.
std::uint8_t levelToByte(double t);

// The largest bitmap side accepted (the drawing library's limit for an image).
inline constexpr int kMaxBitmapSide = 32767;

class custBitmapContext {
  public:
    // An invalid bitmap of no pixels.
    custBitmapContext() = default;
    // A bitmap of trunc(width) x trunc(height) pixels, opaque black; invalid (every field 0)
    // when it cannot be made.
    explicit custBitmapContext(gfx::Size size) { createBitmapContextwithSize(size); }
    ~custBitmapContext() { clear(); }
    custBitmapContext(const custBitmapContext&) = delete;
    custBitmapContext& operator=(const custBitmapContext&) = delete;

    // (Re)creates the bitmap; returns its bitmap context, or null (and logs why) when the
    // size gives no pixels, is too large, or the memory is not there.
    gfx::BitmapContext* createBitmapContextwithSize(gfx::Size size);
    // The drawing context over the pixels (null when there are none). Take getBuffer() again
    // after drawing with it.
    gfx::Context* context();
    // Releases everything; the bitmap is invalid.
    void clear();

    // The pixels, after anything drawn through the context; write them here, then draw.
    std::uint8_t* getBuffer() {
        syncToBuffer();
        return m_BitmapData.get();
    }
    std::size_t getBytesPerRow() const { return m_BytesPerRow; }
    int getWidth() const { return m_Width; }
    int getHeight() const { return m_Height; }
    gfx::Size getSize() const {
        return {static_cast<float>(m_Width), static_cast<float>(m_Height)};
    }
    std::uint32_t getBitsPerComponent() const { return m_BitsPerComponent; }

    // Every pixel at the level (0 to 1), dithered.
    void fillDitheredLevel(double level);
    // A soft-edged ellipse touching the four edges: `inner` over the inner `innerDiam` of its
    // diameter, blending by a raised cosine into `outer`, which also fills the corners.
    void fillDitheredOuterLevel(double outer, double inner, double innerDiam);
    // A gradient between the levels at the four corners (row 0 carries the bottom ones),
    // optionally through a table of 256 output levels 0..1, dithered.
    void fillGradientWithLevTL(double tl, double tr, double br, double bl, const double* pLUT);
    // A checkerboard of two horizontal ramps, dithered.
    void fillDoubleGradientDitherWithLev1L(double lev1L, double lev1R, double lev2L, double lev2R);
    // A colour test pattern (red across, blue down); no dither.
    void fillColors();
    // A radial ramp from black at the centre, repeating outwards, inverted in two quadrants.
    void fillCircGradient();
    // Each byte b of the pixels in the rectangle becomes trunc(T[b] x 255); nothing for null.
    void applyLutOnRect(gfx::Rect rect, const double* pLut);
    // Draws the image into the rectangle at the aspect ratio (width / height), centred and
    // fitted; false when there are no pixels.
    bool drawUIImageWithArInRect(gfx::Rect rect, const gfx::Image& image, float ar);

    // Draws the pixels stretched into the rectangle of the target, row 0 at the rectangle's
    // bottom edge as the bitmap's own coordinates have it; false when there are no pixels.
    bool drawInContext(gfx::Context& target, gfx::Rect rect);

    // The pixels as an image, row 0 on top (null when there are none).
    gfx::Image makeImage();

  private:
    std::uint8_t* row(int i) const { return m_BitmapData.get() + m_BytesPerRow * i; }
    void syncToBuffer();
    // Every pixel, dithered, at the level on the 0..255 scale that rowLevels(i)(j) gives the
    // pixel in row i and column j (rowLevels is called once per row): the one loop of the
    // dithered fills but the flat one.
    template <typename RowLevels>
    void ditherEachPixel(RowLevels rowLevels);

    int m_Width = 0;
    int m_Height = 0;
    std::uint32_t m_BitsPerComponent = 0;
    std::size_t m_BytesPerRow = 0;
    std::unique_ptr<std::uint8_t[]> m_BitmapData;
    std::unique_ptr<gfx::BitmapContext> m_BitmapContext;
};

}  // namespace service
