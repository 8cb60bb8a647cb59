// A bitmap context: 8-bit RGB pixels in a buffer laid out the way its owner asks (four bytes a
// pixel in the order R,G,B,X or X,R,G,B, rows `bytesPerRow` apart, row 0 first), that can be
// written byte by byte and drawn into with a Context, and turned into an Image.
//
// The X byte is ignored when reading (every pixel is opaque) and written as 255 by drawing.
// Hand-over rule: each call to context() or data() hands the pixels to that side, so take
// context() again after writing through data(), and data() again after drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/context.h"
#include "platform/gfx/image.h"

namespace gfx {

enum class ByteOrder {
    RGBX,  // red, green, blue, then the ignored byte (the QA bitmaps)
    XRGB,  // the ignored byte, then red, green, blue (the calibration dither tile)
};

class BitmapContext {
  public:
    // A context over its own zeroed buffer (opaque black). bytesPerRow 0 means width x 4; a
    // bytesPerRow below width x 4 or a negative size gives an invalid context.
    BitmapContext(int width, int height, ByteOrder order, std::size_t bytesPerRow = 0);
    // A context over a buffer the caller owns and keeps alive longer than the context, of at
    // least bytesPerRow x height bytes. A null buffer gives an invalid context.
    BitmapContext(std::uint8_t* buffer, int width, int height, std::size_t bytesPerRow,
                  ByteOrder order);
    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    bool isValid() const { return valid_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    ByteOrder byteOrder() const { return order_; }

    // The drawing context; user space is one point per pixel, origin at row 0's first pixel.
    // Null when the bitmap is invalid.
    Context* context();
    // The pixel bytes, after anything drawn so far. Null when the bitmap is invalid.
    std::uint8_t* data();

    // An opaque copy of the pixels at scale 1 (null image when invalid).
    Image makeImage();

  private:
    void toSurface();
    void toBuffer();

    bool valid_ = false;
    int width_ = 0;
    int height_ = 0;
    std::size_t bytesPerRow_ = 0;
    ByteOrder order_ = ByteOrder::RGBX;
    std::vector<std::uint8_t> own_;
    std::uint8_t* buffer_ = nullptr;
    Image surface_;
    std::unique_ptr<Context> context_;
    enum class Side { Buffer, Surface } newer_ = Side::Buffer;
};

}  // namespace gfx
