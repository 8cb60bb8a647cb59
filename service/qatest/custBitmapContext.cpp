#include "service/qatest/custBitmapContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>

#include "platform/base/log.h"

namespace service {
namespace {

// One grey pixel in the order red, green, blue, unused (255).
inline void putGrey(std::uint8_t* p, std::uint8_t g) {
    p[0] = g;
    p[1] = g;
    p[2] = g;
    p[3] = 255;
}

// A value on the 0..255 scale limited to that range, NaN giving 0.
inline double clampScale(double v) {
    if (!(v > 0))
        return 0;  // also NaN
    return v > 255 ? 255 : v;
}

// The dither of a value known to lie in 0..255.
inline std::uint8_t ditherClamped(double v, std::uint32_t random) {
    const double lower = std::floor(v);
    const double f = v - lower;
    const double r = static_cast<double>(random % 100) / 99.0;
    if (r > f)
        return v >= 255 ? 255 : static_cast<std::uint8_t>(lower);
    return v + 1 >= 255 ? 255 : static_cast<std::uint8_t>(lower + 1);
}

// A bitmap side in pixels from a size in points: trunc, limited so that the conversion is
// defined; NaN gives 0.
int sideFromPoints(float points) {
    if (!(points > 0))
        return 0;
    if (points >= static_cast<float>(kMaxBitmapSide) + 1)
        return kMaxBitmapSide + 1;
    return static_cast<int>(points);
}

using U32x4 = base::RandomLanes::U32x4;

// Fills a flat dither: eight generators side by side, seeded from the process-wide source,
// draw one number per pixel, eight pixels at a time. A pixel takes `upper` when its number is
// below `threshold`, else `lower`.
void fillFlatRows(std::uint8_t* data, std::size_t bytesPerRow, int width, int height,
                  std::uint32_t threshold, std::uint32_t lower, std::uint32_t upper) {
    base::RandomLanes random = base::makeRandomLanes();
    const U32x4 limit = {threshold, threshold, threshold, threshold};
    const U32x4 up = {upper, upper, upper, upper};
    const U32x4 lo = {lower, lower, lower, lower};
    U32x4 numbers[2];
    U32x4 pixels[2];
    for (int i = 0; i < height; ++i) {
        std::uint8_t* row = data + bytesPerRow * static_cast<std::size_t>(i);
        for (int j = 0; j < width; j += 8) {
            random.next(numbers);
            for (int v = 0; v < 2; ++v) {
                const auto mask = reinterpret_cast<U32x4>(numbers[v] < limit);  // ones if below
                pixels[v] = (up & mask) | (lo & ~mask);
            }
            std::uint8_t* out = row + 4 * static_cast<std::size_t>(j);
            if (width - j >= 8) {
                std::memcpy(out, pixels, sizeof pixels);  // one fixed-size store
            } else {
                std::memcpy(out, pixels, 4 * static_cast<std::size_t>(width - j));
            }
        }
    }
}

}  // namespace

std::uint8_t ditherLevelByte(double v, std::uint32_t random) {
    return ditherClamped(clampScale(v), random);
}

double softEllipseLevel(double d, double outer, double inner, double innerDiam) {
    if (d <= innerDiam)
        return inner;
    if (d >= 1)
        return outer;
    const double t = 1 - (d - innerDiam) / (1 - innerDiam);
    return outer + (inner - outer) * (1 - std::cos(std::numbers::pi * t)) / 2;
}

std::uint8_t levelToByte(double t) {
    const double v = t * 255;
    if (!(v > 0))
        return 0;
    return v > 255 ? 255 : static_cast<std::uint8_t>(v);
}

gfx::BitmapContext* custBitmapContext::createBitmapContextwithSize(gfx::Size size) {
    clear();
    m_Width = sideFromPoints(size.width);
    m_Height = sideFromPoints(size.height);
    m_BitsPerComponent = 8;
    m_BytesPerRow = static_cast<std::size_t>(m_Width) * 4;
    m_BytesPerRow = (m_BytesPerRow + 15) & ~static_cast<std::size_t>(15);
    if (m_Width < 1 || m_Height < 1 || m_Width > kMaxBitmapSide || m_Height > kMaxBitmapSide) {
        base::log("Error creating bitmapContext");
        clear();
        return nullptr;
    }
    m_BitmapData.reset(new (std::nothrow) std::uint8_t[m_BytesPerRow * m_Height]);
    if (!m_BitmapData) {
        base::log("Error allocating bitmapData");
        clear();
        return nullptr;
    }
    // Opaque black; the padding at the end of each row is zero.
    const std::uint8_t black[4] = {0, 0, 0, 255};
    std::uint32_t blackPixel;
    std::memcpy(&blackPixel, black, 4);
    const std::size_t used = 4 * static_cast<std::size_t>(m_Width);
    for (int i = 0; i < m_Height; ++i) {
        std::uint8_t* p = row(i);
        for (int j = 0; j < m_Width; ++j)
            std::memcpy(p + 4 * j, &blackPixel, 4);
        std::memset(p + used, 0, m_BytesPerRow - used);
    }
    m_BitmapContext = std::make_unique<gfx::BitmapContext>(m_BitmapData.get(), m_Width, m_Height,
                                                           m_BytesPerRow, gfx::ByteOrder::RGBX);
    if (!m_BitmapContext->isValid()) {
        base::log("Error creating bitmapContext");
        clear();
        return nullptr;
    }
    return m_BitmapContext.get();
}

gfx::Context* custBitmapContext::context() {
    return m_BitmapContext ? m_BitmapContext->context() : nullptr;
}

void custBitmapContext::clear() {
    m_BitmapContext.reset();
    m_BitmapData.reset();
    m_Width = 0;
    m_Height = 0;
    m_BitsPerComponent = 0;
    m_BytesPerRow = 0;
}

void custBitmapContext::syncToBuffer() {
    // Whatever was drawn through the context goes into the buffer before bytes are written.
    if (m_BitmapContext)
        m_BitmapContext->data();
}

template <typename RowLevels>
void custBitmapContext::ditherEachPixel(RowLevels rowLevels) {
    if (m_Height < 1)
        return;
    syncToBuffer();
    base::Random random = base::makeRandom();
    for (int i = 0; i < m_Height; ++i) {
        std::uint8_t* p = row(i);
        const auto levelAt = rowLevels(i);
        for (int j = 0; j < m_Width; ++j)
            putGrey(p + 4 * j, ditherLevelByte(levelAt(j), random.next()));
    }
}

void custBitmapContext::fillDitheredLevel(double level) {
    if (m_Height < 1)
        return;
    syncToBuffer();
    // One level for every pixel: the two bytes, and how many of the hundred values of
    // (R mod 100) choose the upper one, are worked out once. The chance of the upper byte,
    // upperCount / 100, is then drawn as "R below upperCount / 100 of the 32-bit range",
    // which is the same law for a uniform R and costs one comparison a pixel.
    const double v = clampScale(level * 255);
    const double lowerValue = std::floor(v);
    const double f = v - lowerValue;
    const std::uint8_t lower = v >= 255 ? 255 : static_cast<std::uint8_t>(lowerValue);
    const std::uint8_t upper = v + 1 >= 255 ? 255 : static_cast<std::uint8_t>(lowerValue + 1);
    std::uint64_t upperCount = 0;
    while (upperCount < 100 && !(static_cast<double>(upperCount) / 99.0 > f))
        ++upperCount;
    // Below 2^32 unless every pixel takes the upper byte, which then stands for both.
    const auto threshold = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        (upperCount << 32) / 100, std::numeric_limits<std::uint32_t>::max()));

    std::uint32_t lowerPixel, upperPixel;
    const std::uint8_t lo[4] = {lower, lower, lower, 255};
    const std::uint8_t up[4] = {upper, upper, upper, 255};
    std::memcpy(&lowerPixel, lo, 4);
    std::memcpy(&upperPixel, up, 4);
    if (upperCount == 100)
        lowerPixel = upperPixel;

    fillFlatRows(m_BitmapData.get(), m_BytesPerRow, m_Width, m_Height, threshold, lowerPixel,
                 upperPixel);
}

void custBitmapContext::fillDitheredOuterLevel(double outer, double inner, double innerDiam) {
    const double w = m_Width;
    const double h = m_Height;
    ditherEachPixel([=](int i) {
        const double dy = (2.0 * static_cast<float>(i) - h) / h;
        return [=](int j) {
            const double dx = (2.0 * j - w) / w;
            const double d = std::sqrt(dx * dx + dy * dy);
            return softEllipseLevel(d, outer, inner, innerDiam) * 255;
        };
    });
}

void custBitmapContext::fillGradientWithLevTL(double tl, double tr, double br, double bl,
                                              const double* pLUT) {
    const double w = m_Width;
    const double h = m_Height;
    ditherEachPixel([=](int i) {
        const double left = tl + (bl - tl) * (h - i) / h;
        const double right = tr + (br - tr) * (h - i) / h;
        return [=](int j) {
            double v = (left + (right - left) * j / w) * 255;
            if (pLUT) {
                // The table is indexed by the whole part: keep it inside the table.
                v = clampScale(v);
                const int n = static_cast<int>(v);
                const double f = v - n;
                v = (pLUT[n] * (1 - f) + pLUT[std::min(n + 1, 255)] * f) * 255;
            }
            return v;
        };
    });
}

void custBitmapContext::fillDoubleGradientDitherWithLev1L(double lev1L, double lev1R, double lev2L,
                                                          double lev2R) {
    const double w = m_Width;
    ditherEachPixel([=](int i) {
        return [=](int j) {
            const double level = (i + j) % 2 == 0 ? lev1L + (lev1R - lev1L) * j / w
                                                  : lev2L + (lev2R - lev2L) * j / w;
            return level * 255;
        };
    });
}

void custBitmapContext::fillColors() {
    if (!m_BitmapContext)
        return;
    syncToBuffer();
    for (int i = 0; i < m_Height; ++i) {
        std::uint8_t* p = row(i);
        for (int j = 0; j < m_Width; ++j) {
            const int red = (j * 255) / m_Width;
            p[4 * j] = static_cast<std::uint8_t>(red);
            p[4 * j + 1] = static_cast<std::uint8_t>(255 - red);
            p[4 * j + 2] = static_cast<std::uint8_t>((i * 255) / m_Height);
            p[4 * j + 3] = 255;
        }
    }
}

void custBitmapContext::fillCircGradient() {
    const double w = m_Width;
    const double h = m_Height;
    const double m = std::min(w, h);
    ditherEachPixel([=](int i) {
        const double dy = (2.0 * static_cast<float>(i) - h) / m;
        return [=](int j) {
            const double dx = (2.0 * j - w) / m;
            double v = std::sqrt(dx * dx + dy * dy) * 255 / 0.9 + 0.5;
            if (v > 255)
                v -= 255 * std::floor(std::trunc(v) / 255);
            if (dx * dy < 0)
                v = 255 - v;
            return v;
        };
    });
}

void custBitmapContext::applyLutOnRect(gfx::Rect rect, const double* pLut) {
    if (!pLut || m_Height < 1)
        return;
    syncToBuffer();
    const gfx::Rect r = rect.intersection(gfx::Rect(0, 0, m_Width, m_Height));
    if (r.isEmpty())
        return;
    const int top = static_cast<int>(r.minY());
    const int bottom = std::min(static_cast<int>(r.minY() + r.height()), m_Height);
    const int left = static_cast<int>(r.minX());
    const int right = std::min(static_cast<int>(r.minX() + r.width()), m_Width);
    for (int i = top; i < bottom; ++i) {
        std::uint8_t* p = row(i);
        for (int j = left; j < right; ++j) {
            for (int c = 0; c < 3; ++c)
                p[4 * j + c] = levelToByte(pLut[p[4 * j + c]]);
        }
    }
}

bool custBitmapContext::drawUIImageWithArInRect(gfx::Rect rect, const gfx::Image& image, float ar) {
    if (!m_BitmapData || !m_BitmapContext)
        return false;
    const double x = rect.x();
    const double y = rect.y();
    const double w = rect.width();
    const double h = rect.height();
    double left, right, top, bottom;
    if (w <= h * ar) {
        left = x;
        right = x + w;
        top = rect.midY() - (w / ar) / 2;
        bottom = rect.midY() + (w / ar) / 2;
    } else {
        top = y;
        bottom = y + h;
        left = rect.midX() - std::trunc(h * ar / 2);
        right = rect.midX() + std::trunc(h * ar / 2);
    }
    gfx::Context* context = this->context();
    if (!context)
        return false;
    // The rectangle is measured with y upwards from the last row, as the bitmap shows when
    // drawn (row 0 at the bottom): the image goes in upside down in memory, so that it
    // stands upright on screen.
    context->save();
    context->translate(static_cast<float>(std::trunc(left)),
                       static_cast<float>(m_Height - std::trunc(top)));
    context->scale(1, -1);
    context->drawImage(gfx::Rect(0, 0, static_cast<float>(std::trunc(right - left)),
                                 static_cast<float>(std::trunc(bottom - top))),
                       image);
    context->restore();
    return true;
}

gfx::Image custBitmapContext::makeImage() {
    if (!m_BitmapContext)
        return {};
    return m_BitmapContext->makeImage();
}

bool custBitmapContext::drawInContext(gfx::Context& target, gfx::Rect rect) {
    // The drawing context draws into the bitmap's own image, brought up to date with the
    // buffer: drawing that image spares a copy of the pixels.
    gfx::Context* own = context();
    if (!own)
        return false;
    const gfx::Image& image = own->target();
    if (image.isNull())
        return false;
    // Row 0 lands at the rectangle's bottom edge, as in the bitmap's own coordinates.
    target.save();
    target.translate(rect.x(), rect.y() + rect.height());
    target.scale(1, -1);
    target.drawImage(gfx::Rect(0, 0, rect.width(), rect.height()), image);
    target.restore();
    return true;
}

}  // namespace service
