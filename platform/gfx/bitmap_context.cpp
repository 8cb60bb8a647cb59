/*
 * Keeps the pixels in two places, the byte buffer its owner sees and an Image surface that the
 * Context draws into, and copies between them only when needed. newer_ records which side holds
 * the latest pixels: context() and makeImage() bring the surface up to date, and data() brings the
 * buffer up to date. valid_ is set only when the sizes pass and the surface image is not null, and
 * every accessor returns null on an invalid context.
 */
#include "platform/gfx/bitmap_context.h"

#include <cstring>

namespace gfx {

BitmapContext::BitmapContext(int width, int height, ByteOrder order, std::size_t bytesPerRow)
    : width_(width), height_(height), order_(order) {
    if (width < 0 || height < 0)
        return;
    std::size_t minimum = static_cast<std::size_t>(width) * 4;
    // Example: width 10 gives a minimum of 40; bytesPerRow 0 becomes 40, and 36 leaves the context
    // invalid.
    bytesPerRow_ = bytesPerRow == 0 ? minimum : bytesPerRow;
    if (bytesPerRow_ < minimum)
        return;
    own_.assign(bytesPerRow_ * static_cast<std::size_t>(height), 0);
    buffer_ = own_.data();
    surface_ = Image(width, height, 1);
    valid_ = !surface_.isNull();
}

BitmapContext::BitmapContext(std::uint8_t* buffer, int width, int height, std::size_t bytesPerRow,
                             ByteOrder order)
    : width_(width), height_(height), bytesPerRow_(bytesPerRow), order_(order), buffer_(buffer) {
    if (!buffer || width < 0 || height < 0)
        return;
    // The caller's buffer is not checked against height; its size is taken on trust from the
    // caller.
    if (bytesPerRow < static_cast<std::size_t>(width) * 4)
        return;
    surface_ = Image(width, height, 1);
    valid_ = !surface_.isNull();
}

BitmapContext::~BitmapContext() = default;

namespace {
// Byte offsets of red, green and blue within a pixel.
struct Offsets {
    int r, g, b, x;
};
Offsets offsetsOf(ByteOrder order) {
    // RGBX puts red, green and blue at bytes 0 to 2 and X at 3; XRGB puts X at byte 0 and the
    // colours at 1 to 3.
    return order == ByteOrder::RGBX ? Offsets{0, 1, 2, 3} : Offsets{1, 2, 3, 0};
}
}  // namespace

void BitmapContext::toSurface() {
    Offsets o = offsetsOf(order_);
    std::uint8_t* to = surface_.mutableData();
    int stride = surface_.stride();
    for (int y = 0; y < height_; ++y) {
        // Buffer rows are bytesPerRow_ apart, so padding bytes past width × 4 are neither read nor
        // written.
        const std::uint8_t* row = buffer_ + bytesPerRow_ * static_cast<std::size_t>(y);
        auto* out = reinterpret_cast<std::uint32_t*>(to + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width_; ++x) {
            const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
            // Each pixel is packed as 0xFFRRGGBB with alpha forced opaque and the X byte ignored:
            // RGBX bytes 10, 20, 30, 0 give 0xFF0A141E.
            out[x] =
                0xff000000u | (std::uint32_t{p[o.r]} << 16) | (std::uint32_t{p[o.g]} << 8) | p[o.b];
        }
    }
}

void BitmapContext::toBuffer() {
    Offsets o = offsetsOf(order_);
    const std::uint8_t* from = surface_.data();
    int stride = surface_.stride();
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* row = buffer_ + bytesPerRow_ * static_cast<std::size_t>(y);
        const auto* in =
            reinterpret_cast<const std::uint32_t*>(from + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width_; ++x) {
            // Premultiplied: whatever was left transparent reads as black, as on an opaque bitmap.
            std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
            p[o.r] = static_cast<std::uint8_t>(in[x] >> 16);
            p[o.g] = static_cast<std::uint8_t>(in[x] >> 8);
            p[o.b] = static_cast<std::uint8_t>(in[x]);
            // X is always written as 255, whatever was in the buffer.
            p[o.x] = 255;
        }
    }
}

Context* BitmapContext::context() {
    if (!valid_)
        return nullptr;
    // newer_ starts at Buffer, so the first call copies the buffer (zeroed, or the caller's
    // pixels) into the surface.
    if (newer_ == Side::Buffer)
        toSurface();
    newer_ = Side::Surface;
    // The Context is made once and reused, so the returned pointer stays the same for the object's
    // life.
    if (!context_)
        context_ = std::make_unique<Context>(surface_);
    return context_.get();
}

std::uint8_t* BitmapContext::data() {
    if (!valid_)
        return nullptr;
    if (newer_ == Side::Surface)
        toBuffer();
    newer_ = Side::Buffer;
    return buffer_;
}

Image BitmapContext::makeImage() {
    if (!valid_)
        return {};
    // newer_ is left as it is, so a later context() copies the buffer across again.
    if (newer_ == Side::Buffer)
        toSurface();
    return surface_;
}

}  // namespace gfx
