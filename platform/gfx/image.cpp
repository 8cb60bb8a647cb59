/*
 * Implements Image as an owned cairo ARGB32 image surface: creation, copy and move, loading PNG
 * and JPEG files, saving PNG, and per-pixel access. Every new surface passes through adopt, which
 * converts it to ARGB32 and records width, height, stride and scale; a surface that failed leaves
 * the image null. Pixels are stored premultiplied in native-endian 0xAARRGGBB words, and pixel and
 * setPixel convert to and from straight colour. Raw bytes are reached through data or mutableData,
 * which flush cairo's pending drawing first; mutableData also marks the surface dirty so cairo
 * rereads the changed bytes.
 */
#include "platform/gfx/image.h"

#include <cairo.h>
// libjpeg's header needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <csetjmp>
#include <cstdio>

#include <algorithm>
#include <cstring>
#include <utility>

namespace gfx {

// Negative sizes are clamped to 0; a surface cairo cannot create leaves the image null through
// adopt.
Image::Image(int pixelWidth, int pixelHeight, float scale) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(pixelWidth, 0),
                                                    std::max(pixelHeight, 0));
    adopt(s, scale);
}

Image::~Image() {
    if (surface_)
        cairo_surface_destroy(surface_);
}

// Only width*4 bytes of each row are copied, so any padding past the pixels in a row is never
// read.
Image::Image(const Image& other) {
    if (other.surface_) {
        Image copy(other.width_, other.height_, other.scale_);
        if (!copy.isNull()) {
            cairo_surface_flush(other.surface_);
            const std::uint8_t* from = other.data();
            std::uint8_t* to = copy.mutableData();
            for (int y = 0; y < other.height_; ++y) {
                std::memcpy(to + static_cast<std::ptrdiff_t>(y) * copy.stride_,
                            from + static_cast<std::ptrdiff_t>(y) * other.stride_,
                            static_cast<std::size_t>(other.width_) * 4);
            }
        }
        *this = std::move(copy);
    }
    // Set even when the source is null or the copy failed, so a null copy still carries the
    // source's scale.
    scale_ = other.scale_;
}

// The copy is built first and then moved in, so the old surface is released only once the new one
// exists.
Image& Image::operator=(const Image& other) {
    if (this != &other) {
        Image copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The moved-from image is left null with scale 1.
Image::Image(Image&& other) noexcept
    : surface_(std::exchange(other.surface_, nullptr)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      stride_(std::exchange(other.stride_, 0)),
      scale_(std::exchange(other.scale_, 1.0f)) {}

Image& Image::operator=(Image&& other) noexcept {
    if (this != &other) {
        if (surface_)
            cairo_surface_destroy(surface_);
        surface_ = std::exchange(other.surface_, nullptr);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        stride_ = std::exchange(other.stride_, 0);
        scale_ = std::exchange(other.scale_, 1.0f);
    }
    return *this;
}

// Takes ownership of `s` in every case: it is either kept or destroyed here. A scale of zero or
// less becomes 1, and it is set even when the surface fails.
void Image::adopt(cairo_surface_t* s, float scale) {
    scale_ = scale > 0 ? scale : 1;
    if (!s || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        if (s)
            cairo_surface_destroy(s);
        return;
    }
    // Everything we draw into and read from is ARGB32; convert other PNG formats once here.
    if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
        int w = cairo_image_surface_get_width(s);
        int h = cairo_image_surface_get_height(s);
        cairo_surface_t* c = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(c);
        cairo_set_source_surface(cr, s, 0, 0);
        // SOURCE replaces each destination pixel instead of compositing over it, so the converted
        // surface gets exactly the source's pixels and alpha.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        s = c;
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(s);
            return;
        }
    }
    surface_ = s;
    width_ = cairo_image_surface_get_width(s);
    height_ = cairo_image_surface_get_height(s);
    stride_ = cairo_image_surface_get_stride(s);
}

std::optional<Image> Image::loadPNG(const std::string& path, float scale) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    Image image;
    image.adopt(s, scale);
    if (image.isNull())
        return std::nullopt;
    return image;
}

namespace {

// Checked before any pixel memory is allocated. 64 << 20 is 67,108,864 pixels: 8192×8192 passes
// exactly, while a 16384×16384 image, within the side limit, is still rejected.
constexpr JDIMENSION kMaxJPEGSide = 16384;
constexpr unsigned long long kMaxJPEGPixels = 64ull << 20;

// The manager must stay the first member, because jpegFailed casts libjpeg's err pointer back to
// the whole struct.
struct JPEGError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error_exit, which would end the process, with a jump back to the
// setjmp in readJPEG.
[[noreturn]] void jpegFailed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JPEGError*>(info->err)->jump, 1);
}
// Keeps libjpeg's warnings off stderr.
void jpegQuiet(j_common_ptr) {}

// Decodes a JPEG into a new ARGB32 surface; null when the file cannot be read. libjpeg reports
// errors by a long jump out of its calls, so nothing here has a destructor.
cairo_surface_t* readJPEG(std::FILE* file) {
    jpeg_decompress_struct info;
    JPEGError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFailed;
    error.manager.output_message = jpegQuiet;
    // Volatile so that its value assigned after setjmp is still valid when the long jump returns
    // there.
    cairo_surface_t* volatile surface = nullptr;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        if (surface) {
            cairo_surface_destroy(surface);
        }
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    const unsigned long long pixels =
        static_cast<unsigned long long>(info.image_width) * info.image_height;
    // CMYK and YCCK files are refused because libjpeg cannot convert them to the RGB-family output
    // chosen below.
    if (info.image_width > kMaxJPEGSide || info.image_height > kMaxJPEGSide ||
        pixels > kMaxJPEGPixels || info.jpeg_color_space == JCS_CMYK ||
        info.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    // Cairo's pixels are native-endian 0xAARRGGBB words; libjpeg-turbo writes 255 as alpha.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    info.out_color_space = JCS_EXT_BGRA;
#else
    info.out_color_space = JCS_EXT_ARGB;
#endif
    jpeg_start_decompress(&info);
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(info.output_width),
                                         static_cast<int>(info.output_height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        jpeg_destroy_decompress(&info);
        cairo_surface_destroy(surface);
        return nullptr;
    }
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    while (info.output_scanline < info.output_height) {
        // Each scanline is decoded straight into its surface row; with alpha always 255 the bytes
        // are already valid premultiplied pixels.
        JSAMPROW row = data + static_cast<std::ptrdiff_t>(info.output_scanline) * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // Tells cairo the surface memory was written behind its back.
    cairo_surface_mark_dirty(surface);
    return surface;
}

}  // namespace

// The file is closed as soon as decoding ends, whether it succeeded or not.
std::optional<Image> Image::loadJPEG(const std::string& path, float scale) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return std::nullopt;
    }
    cairo_surface_t* surface = readJPEG(file);
    std::fclose(file);
    Image image;
    image.adopt(surface, scale);
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

std::optional<Image> Image::load(const std::string& path, float scale) {
    unsigned char magic[4] = {};
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        const std::size_t got = std::fread(magic, 1, sizeof magic, file);
        std::fclose(file);
        // FF D8 FF opens every JPEG stream; anything else, including a short or unopenable file,
        // goes to loadPNG, which returns nullopt for non-PNG data.
        if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
            return loadJPEG(path, scale);
        }
    }
    return loadPNG(path, scale);
}

bool Image::savePNG(const std::string& path) const {
    if (!surface_)
        return false;
    cairo_surface_flush(surface_);
    return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// Returns the raw premultiplied word; a null image or a place outside it gives 0, transparent
// black.
std::uint32_t Image::argb(int x, int y) const {
    if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    cairo_surface_flush(surface_);
    const std::uint8_t* row = data() + static_cast<std::ptrdiff_t>(y) * stride_;
    std::uint32_t v;
    std::memcpy(&v, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
    return v;
}

// Un-premultiplies with rounding: with a = 128 and stored red 64, (64·255 + 64) / 128 = 128.
// Components larger than alpha are clamped to 255; a zero alpha gives the default Pixel.
Pixel Image::pixel(int x, int y) const {
    std::uint32_t v = argb(x, y);
    std::uint8_t a = v >> 24;
    if (a == 0)
        return {};
    auto un = [a](std::uint32_t c) {
        return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
    };
    return {un((v >> 16) & 0xff), un((v >> 8) & 0xff), un(v & 0xff), a};
}

namespace {
std::uint32_t premultiplied(Pixel p) {
    // Rounds to nearest: red 255 at alpha 128 gives (32640 + 127) / 255 = 128.
    auto pre = [a = p.a](std::uint32_t c) { return (c * a + 127) / 255; };
    return (std::uint32_t{p.a} << 24) | (pre(p.r) << 16) | (pre(p.g) << 8) | pre(p.b);
}
}  // namespace

// Writes outside the image are ignored; going through mutableData marks the surface dirty.
void Image::setPixel(int x, int y, Pixel p) {
    if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    std::uint32_t v = premultiplied(p);
    std::memcpy(mutableData() + static_cast<std::ptrdiff_t>(y) * stride_ +
                    static_cast<std::ptrdiff_t>(x) * 4,
                &v, 4);
}

// Every channel is quantised to a byte and premultiplied once; the same word then fills each row
// up to width_, leaving row padding untouched.
void Image::fill(Color c) {
    if (!surface_)
        return;
    std::uint32_t v =
        premultiplied({toByte(c.red), toByte(c.green), toByte(c.blue), toByte(c.alpha)});
    std::uint8_t* d = mutableData();
    for (int y = 0; y < height_; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(d + static_cast<std::ptrdiff_t>(y) * stride_);
        std::fill(row, row + width_, v);
    }
}

const std::uint8_t* Image::data() const {
    if (!surface_)
        return nullptr;
    cairo_surface_flush(surface_);
    return cairo_image_surface_get_data(surface_);
}

std::uint8_t* Image::mutableData() {
    if (!surface_)
        return nullptr;
    cairo_surface_flush(surface_);
    cairo_surface_mark_dirty(surface_);
    return cairo_image_surface_get_data(surface_);
}

}  // namespace gfx
