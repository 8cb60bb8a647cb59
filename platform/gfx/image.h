// An image: a buffer of premultiplied 32-bit ARGB pixels (cairo's native format) with a
// scale, the number of pixels per point. A view's layer at screen scale 2 is an Image of
// twice the view's size in points with scale 2; a picture loaded from the bundle has scale 1
// unless its file says otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/gfx/color.h"
#include "platform/gfx/geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace gfx {

class Image {
  public:
    // A null image: no pixels, size 0 x 0.
    Image() = default;
    // A transparent image of the given size in pixels (negative sizes count as 0). When the
    // pixels cannot be allocated the image is null.
    Image(int pixelWidth, int pixelHeight, float scale = 1);
    ~Image();
    Image(const Image& other);  // deep copy
    Image& operator=(const Image& other);
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;

    // Reads a PNG file; nothing when the file is missing or not a PNG.
    static std::optional<Image> loadPNG(const std::string& path, float scale = 1);
    // Reads a baseline or progressive JPEG file (grey-scale or colour; opaque); nothing when
    // the file is missing, not a JPEG, CMYK, or over 16384 pixels a side or 64 million pixels.
    // Data that ends early leaves the rest grey, as JPEG readers do.
    static std::optional<Image> loadJPEG(const std::string& path, float scale = 1);
    // A PNG or JPEG file, told apart by its first bytes, not by its name.
    static std::optional<Image> load(const std::string& path, float scale = 1);
    // Writes the pixels as a PNG file; false when the file could not be written.
    bool savePNG(const std::string& path) const;

    bool isNull() const { return surface_ == nullptr; }
    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    float scale() const { return scale_; }
    // Size in points: pixels divided by the scale.
    Size size() const { return {width_ / scale_, height_ / scale_}; }

    // The pixel at (x, y) (row 0 on top), un-premultiplied with round to nearest; a pixel
    // outside the image is transparent black.
    Pixel pixel(int x, int y) const;
    // The raw premultiplied value 0xAARRGGBB at (x, y); 0 outside.
    std::uint32_t argb(int x, int y) const;
    void setPixel(int x, int y, Pixel p);
    // Every pixel set to one colour (round to nearest, premultiplied).
    void fill(Color c);

    // Raw access: rows of `stride()` bytes, each pixel one native-endian uint32 0xAARRGGBB,
    // premultiplied. Take `mutableData()` again after drawing into the image with a Context.
    const std::uint8_t* data() const;
    std::uint8_t* mutableData();
    int stride() const { return stride_; }

    // The cairo surface behind the image (for platform code that draws with cairo directly).
    cairo_surface_t* cairoSurface() const { return surface_; }

  private:
    void adopt(cairo_surface_t* surface, float scale);
    cairo_surface_t* surface_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    float scale_ = 1;
};

}  // namespace gfx
