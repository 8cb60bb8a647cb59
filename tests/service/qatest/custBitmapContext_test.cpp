/*
 * Unit tests for the bitmap context and its free helpers: size and row-stride rules, the empty
 * state left by sizes that give no bitmap, the dither byte chosen for one value, flat and
 * elliptical dithered fills, the soft edge blend, table lookup on a rectangle, gradients and how
 * drawing orients rows. The helpers read the buffer as four bytes per pixel with rows
 * getBytesPerRow apart, and greyHistogram also checks that every pixel is grey and opaque. Fills
 * that use random numbers run under fixed seeds where a test needs a repeatable result.
 */
#include "service/qatest/custBitmapContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "platform/base/log.h"
#include "platform/base/random.h"
#include "platform/gfx/context.h"
#include "platform/gfx/image.h"

namespace service {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// How often each byte occurs in the red channel, after checking that every pixel is grey
// (red = green = blue) with 255 in the fourth byte.
std::map<int, long> greyHistogram(custBitmapContext& b) {
    // A map keyed by byte, so begin and rbegin give the smallest and largest byte present.
    std::map<int, long> h;
    for (int i = 0; i < b.getHeight(); ++i) {
        // Rows step by getBytesPerRow, which can be more than four times the width.
        const std::uint8_t* row = b.getBuffer() + b.getBytesPerRow() * i;
        for (int j = 0; j < b.getWidth(); ++j) {
            const std::uint8_t* p = row + 4 * j;
            EXPECT_EQ(p[0], p[1]);
            EXPECT_EQ(p[0], p[2]);
            EXPECT_EQ(p[3], 255);
            ++h[p[0]];
        }
    }
    return h;
}

// The count-weighted mean byte; an empty map gives 0 / 0.
double meanOf(const std::map<int, long>& h) {
    double sum = 0;
    long n = 0;
    for (auto [v, c] : h) {
        sum += static_cast<double>(v) * c;
        n += c;
    }
    return sum / n;
}

const std::uint8_t* pixelAt(custBitmapContext& b, int column, int row) {
    return b.getBuffer() + b.getBytesPerRow() * row + 4 * column;
}

// Fractional sizes are cut down (3.7 by 2.2 gives 3 by 2); in each case the stride is 4 × width
// rounded up to a multiple of 16, e.g. 141 × 4 = 564 becomes 576.
TEST(custBitmapContextTest, SizesAndStrides) {
    struct Case {
        float w, h;
        int width, height;
        std::size_t bytesPerRow;
    };
    const Case cases[] = {
        {3.7f, 2.2f, 3, 2, 16},
        {4, 1, 4, 1, 16},
        {5, 1, 5, 1, 32},
        {1, 1, 1, 1, 16},
        {2048, 1536, 2048, 1536, 8192},
        {141.42f, 70.71f, 141, 70, 576},
    };
    for (const Case& c : cases) {
        custBitmapContext b(gfx::Size(c.w, c.h));
        EXPECT_EQ(b.getWidth(), c.width) << c.w;
        EXPECT_EQ(b.getHeight(), c.height) << c.h;
        EXPECT_EQ(b.getBytesPerRow(), c.bytesPerRow) << c.w;
        EXPECT_EQ(b.getBitsPerComponent(), 8u);
        EXPECT_EQ(b.getSize(), gfx::Size(c.width, c.height));
        ASSERT_NE(b.getBuffer(), nullptr);
    }
    // A new bitmap is opaque black.
    custBitmapContext b(gfx::Size(7, 3));
    // 7 × 3 = 21 pixels, all byte 0.
    EXPECT_EQ(greyHistogram(b), (std::map<int, long>{{0, 21}}));
}

// Each of these sizes must log an error and leave every getter at zero.
TEST(custBitmapContextTest, SizesThatGiveNoBitmapLeaveEverythingEmpty) {
    struct Case {
        const char* name;
        gfx::Size size;
    };
    const Case cases[] = {
        {"below one pixel wide", {0.5f, 10}},
        {"zero high", {10, 0}},
        {"negative", {-3, 4}},
        {"not a number", {std::numeric_limits<float>::quiet_NaN(), 4}},
        {"wider than any image", {40000, 1}},
        {"infinite", {std::numeric_limits<float>::infinity(), 1}},
    };
    for (const Case& c : cases) {
        base::LogCapture log;
        custBitmapContext b(c.size);
        EXPECT_TRUE(log.contains("Error creating bitmapContext")) << c.name;
        EXPECT_EQ(b.getWidth(), 0) << c.name;
        EXPECT_EQ(b.getHeight(), 0) << c.name;
        EXPECT_EQ(b.getBytesPerRow(), 0u) << c.name;
        EXPECT_EQ(b.getBitsPerComponent(), 0u) << c.name;
        EXPECT_EQ(b.getBuffer(), nullptr) << c.name;
        // Every fill does nothing, and drawing reports failure.
        b.fillDitheredLevel(0.5);
        b.fillDitheredOuterLevel(0.2, 0.8, 0.85);
        b.fillColors();
        b.fillCircGradient();
        gfx::Image target(4, 4);
        gfx::Context context(target);
        EXPECT_FALSE(b.drawInContext(context, {0, 0, 4, 4})) << c.name;
    }
    // A bitmap can be made again after clear.
    custBitmapContext b(gfx::Size(8, 8));
    // clear frees the buffer, and a new one can be made on the same object; 2 wide gives the
    // smallest stride, 16.
    b.clear();
    EXPECT_EQ(b.getBuffer(), nullptr);
    EXPECT_NE(b.createBitmapContextwithSize({2, 2}), nullptr);
    EXPECT_EQ(b.getBytesPerRow(), 16u);
}

// ditherLevelByte takes the upper byte when r = (R mod 100) / 99 is at most the fraction of v; a
// whole value has fraction 0, so only R mod 100 = 0 moves it up, and 255 cannot move up.
TEST(custBitmapContextTest, DitherOfOneValue) {
    struct Case {
        double v;
        std::uint32_t random;
        int byte;
    };
    const Case cases[] = {
        {127.5, 49, 128},   // r = 49/99 <= 0.5: the upper byte
        {127.5, 50, 127},   // r = 50/99 > 0.5: the lower byte
        {127.5, 149, 128},  // only R mod 100 counts
        {0, 0, 1},          // a whole value still takes v + 1 when r = 0
        {0, 1, 0},
        {254.5, 0, 255},
        {254.5, 99, 254},
        {255, 0, 255},
        {255, 99, 255},
        // Out of range and NaN are limited first: never a wrapped byte.
        {-3, 1, 0},
        {-300, 0, 1},
        {300, 7, 255},
        {kNaN, 1, 0},
        {std::numeric_limits<double>::infinity(), 1, 255},
        {-std::numeric_limits<double>::infinity(), 1, 0},
    };
    // -300 is limited to 0 first, so R = 0 gives 1, as for 0 itself.
    for (const Case& c : cases) {
        EXPECT_EQ(ditherLevelByte(c.v, c.random), c.byte) << c.v << " with " << c.random;
    }
}

TEST(custBitmapContextTest, FlatDitherAveragesToTheLevelWithTwoNeighbouringBytes) {
    struct Case {
        const char* name;
        double level;
        double expectedMean;  // on the 0..255 scale
    };
    const Case cases[] = {
        {"white", 1.0, 255},
        {"half", 0.5, 127.5},
        {"light ground of step 9", 0.884521, 0.884521 * 255},
        {"dark ground of step 11", 0.115479, 0.115479 * 255},
        {"pattern on black", 4.0 / 255, 4},
        {"a quarter above 100", 100.25 / 255, 100.25},
        {"just below white", 254.5 / 255, 254.5},
        {"black", 0.0, 0.01},  // a whole value: one pixel in a hundred one step up
    };
    // One seed for all cases, so the means are repeatable.
    base::FixedRandomSeed seed(99);
    for (const Case& c : cases) {
        custBitmapContext b(gfx::Size(1000, 1000));
        b.fillDitheredLevel(c.level);
        const auto h = greyHistogram(b);
        // At most two distinct bytes, and when there are two they are neighbours.
        ASSERT_LE(h.size(), 2u) << c.name;
        if (h.size() == 2) {
            EXPECT_EQ(h.rbegin()->first - h.begin()->first, 1) << c.name;
        }
        // The dither chooses the upper byte with probability (floor(99 f) + 1) / 100, so the
        // mean lies within 0.01 of the value; 0.003 more covers the grain of 10^6 pixels.
        EXPECT_NEAR(meanOf(h), c.expectedMean, 0.013) << c.name;
    }
    // 0.0: about 99 of 100 pixels 0, the rest 1.
    custBitmapContext b(gfx::Size(1000, 1000));
    b.fillDitheredLevel(0.0);
    const auto h = greyHistogram(b);
    // 10^6 pixels at 0.0: about one in a hundred is 1, within 0.0005.
    EXPECT_NEAR(h.at(1) / 1e6, 0.01, 0.0005);
    // 0.5: 127 and 128 in equal shares.
    b.fillDitheredLevel(0.5);
    // At 0.5 the value is 127.5, and R mod 100 from 0 to 49 gives r ≤ 0.5, so 50 of every 100
    // pixels are 128.
    EXPECT_NEAR(greyHistogram(b).at(128) / 1e6, 0.5, 0.002);
}

// Levels below 0 or NaN act as black (bytes 0 and 1), above 1 as white.
TEST(custBitmapContextTest, LevelsOutOfRangeBecomeBlackOrWhite) {
    struct Case {
        const char* name;
        double level;
        int highestByte;
    };
    const Case cases[] = {
        {"overshoot below black", -0.2, 1},
        {"far below", -1e9, 1},
        {"not a number", kNaN, 1},
        {"above white", 1.3, 255},
    };
    for (const Case& c : cases) {
        custBitmapContext b(gfx::Size(200, 200));
        b.fillDitheredLevel(c.level);
        const auto h = greyHistogram(b);
        EXPECT_LE(h.rbegin()->first, c.highestByte) << c.name;
        // Of 200 × 200 = 40000 pixels, more than 38000 must be 0, as black gives about 99 in 100.
        if (c.highestByte == 1) {
            EXPECT_GT(h.at(0), 38000) << c.name;
        }
        // The pattern fill with equal inner and outer levels must limit them the same way.
        b.fillDitheredOuterLevel(c.level, c.level, 0.85);
        EXPECT_LE(greyHistogram(b).rbegin()->first, c.highestByte) << c.name;
    }
    // A pattern whose inner level overshoots stays dark, not bright.
    custBitmapContext b(gfx::Size(100, 100));
    // The outer level 0.01 is about 2.55, so bytes 2 or 3; the negative inner level is limited to
    // black, so nothing exceeds 4.
    b.fillDitheredOuterLevel(0.01, -0.05, 0.85);
    EXPECT_LE(greyHistogram(b).rbegin()->first, 4);
}

// With edge start 0.85, d up to 0.85 gives the inner level, 1 and beyond the outer level, and
// halfway across, at 0.925, the mean of the two.
TEST(custBitmapContextTest, SoftEllipseLevelBlendsByARaisedCosine) {
    struct Case {
        double d;
        double level;
    };
    const double outer = 0.2, inner = 0.6;
    const Case cases[] = {
        {0, inner}, {0.5, inner}, {0.85, inner}, {0.925, (inner + outer) / 2},
        {1, outer}, {1.3, outer},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(softEllipseLevel(c.d, outer, inner, 0.85), c.level, 1e-12) << c.d;
    }
    // Falls steadily from inner to outer across the edge.
    double last = inner;
    // Sampled every 0.005 across the edge, each level is no higher than the one before.
    for (double d = 0.85; d <= 1.0; d += 0.005) {
        const double l = softEllipseLevel(d, outer, inner, 0.85);
        EXPECT_LE(l, last + 1e-12) << d;
        last = l;
    }
}

TEST(custBitmapContextTest, PatternFillIsInnerInTheMiddleOuterInTheCornersMeanOnTheEdge) {
    base::FixedRandomSeed seed(5);
    const double outer = 100.5 / 255, inner = 160.5 / 255;  // bytes 100/101 and 160/161
    // Odd sizes put a pixel at the exact middle.
    custBitmapContext b(gfx::Size(1001, 801));
    b.fillDitheredOuterLevel(outer, inner, 0.85);
    greyHistogram(b);  // every pixel grey and opaque
    const int w = b.getWidth(), h = b.getHeight();
    // The centre has d near 0, so inner bytes; the corners have d near √2, beyond 1, so outer
    // bytes.
    const int centre = pixelAt(b, w / 2, h / 2)[0];
    EXPECT_TRUE(centre == 160 || centre == 161) << centre;
    for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) {
        const int corner = pixelAt(b, x, y)[0];
        EXPECT_TRUE(corner == 100 || corner == 101) << x << "," << y << ": " << corner;
    }
    // Averaged over a thin ring around d = 0.925 the pattern shows the mean of its levels.
    double sum = 0;
    long n = 0;
    for (int i = 0; i < h; ++i) {
        // Maps rows and columns to -1..1, so d is 1 on the ellipse that just fits the bitmap.
        const double dy = (2.0 * i - h) / h;
        for (int j = 0; j < w; ++j) {
            const double dx = (2.0 * j - w) / w;
            const double d = std::sqrt(dx * dx + dy * dy);
            // A ring 0.008 wide around 0.925, where the blend is the mean: (100.5 + 160.5) / 2 =
            // 130.5 bytes.
            if (std::fabs(d - 0.925) < 0.004) {
                sum += pixelAt(b, j, i)[0];
                ++n;
            }
        }
    }
    ASSERT_GT(n, 5000);
    EXPECT_NEAR(sum / n, (outer + inner) / 2 * 255, 0.3);
}

// Two fills at the same level must differ, so each fill draws new random numbers; 64 rows of 256
// bytes is the whole buffer.
TEST(custBitmapContextTest, EveryFillDrawsNewGrain) {
    custBitmapContext b(gfx::Size(64, 64));
    b.fillDitheredLevel(0.5);
    const std::vector<std::uint8_t> first(b.getBuffer(), b.getBuffer() + 64 * 256);
    b.fillDitheredLevel(0.5);
    const std::vector<std::uint8_t> second(b.getBuffer(), b.getBuffer() + 64 * 256);
    EXPECT_NE(first, second);
}

// The table gives a level for each byte; out-of-range and NaN entries must give 0 or 255, never a
// wrapped byte.
TEST(custBitmapContextTest, LutOnRectMapsBytesThroughTheTableWithinLimits) {
    double table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = i / 255.0 * 0.5;
    table[0] = -0.5;  // below black
    table[1] = kNaN;
    table[2] = 2.0;  // above white
    custBitmapContext b(gfx::Size(4, 2));
    const std::uint8_t start[4] = {0, 1, 2, 200};
    for (int row = 0; row < 2; ++row) {
        for (int j = 0; j < 4; ++j) {
            std::uint8_t* p = b.getBuffer() + b.getBytesPerRow() * row + 4 * j;
            p[0] = p[1] = p[2] = start[j];
            // The fourth byte is set to 77 so the test can see that the table leaves it alone.
            p[3] = 77;
        }
    }
    // From x 1 the width 2.5 does not reach column 3.
    b.applyLutOnRect({1, 0, 2.5f, 1}, table);  // columns 1 and 2 of row 0
    b.applyLutOnRect({3, 1, 50, 50}, table);   // clipped to column 3 of row 1
    b.applyLutOnRect({0, 0, 4, 2}, nullptr);   // no table: nothing
    // Row 0: 0 untouched, NaN gives 0, 2.0 gives 255, 200 untouched; row 1 column 3: 200 maps to
    // 200 / 255 × 0.5 × 255 = 100.
    const int expected[2][4] = {{0, 0, 255, 200}, {0, 1, 2, 100}};
    for (int row = 0; row < 2; ++row) {
        for (int j = 0; j < 4; ++j) {
            const std::uint8_t* p = pixelAt(b, j, row);
            EXPECT_EQ(p[0], expected[row][j]) << row << "," << j;
            EXPECT_EQ(p[2], expected[row][j]) << row << "," << j;
            EXPECT_EQ(p[3], 77) << "the fourth byte is left alone";
        }
    }
}

TEST(custBitmapContextTest, GradientsStayInsideTheirTableAndTheByteRange) {
    double table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = i / 255.0;
    custBitmapContext b(gfx::Size(64, 32));
    // Corner levels far outside 0..1 would index the table out of bounds.
    b.fillGradientWithLevTL(-2, 3, kNaN, 0.5, table);
    greyHistogram(b);
    // With no table the gradient still fills.
    b.fillGradientWithLevTL(0, 1, 1, 0, nullptr);
    // Row 0 carries the bottom-left and bottom-right levels: left dark, right light.
    EXPECT_LE(pixelAt(b, 0, 0)[0], 1);
    EXPECT_GE(pixelAt(b, 63, 0)[0], 245);
    // Neighbouring pixels in row 0 are expected to get 0 or 1 and 255.
    b.fillDoubleGradientDitherWithLev1L(0, 0, 1, 1);
    EXPECT_LE(pixelAt(b, 0, 0)[0], 1);
    EXPECT_EQ(pixelAt(b, 1, 0)[0], 255);
    b.fillCircGradient();
    greyHistogram(b);
    // The colour fill is not grey: at (0, 0) red is 0 and green 255, and at the far corner red is
    // 63 × 255 / 64 = 251 and blue 31 × 255 / 32 = 247, in integer division.
    b.fillColors();
    EXPECT_EQ(pixelAt(b, 0, 0)[0], 0);
    EXPECT_EQ(pixelAt(b, 0, 0)[1], 255);
    EXPECT_EQ(pixelAt(b, 63, 31)[0], 63 * 255 / 64);
    EXPECT_EQ(pixelAt(b, 63, 31)[2], 31 * 255 / 32);
}

// Rows are flipped when drawn: buffer row 0 lands at the bottom of the target rectangle.
TEST(custBitmapContextTest, DrawingPutsRowZeroAtTheBottomOfTheRectangle) {
    custBitmapContext b(gfx::Size(2, 2));
    for (int j = 0; j < 2; ++j) {
        std::uint8_t* p = b.getBuffer() + 4 * j;  // row 0 white, row 1 stays black
        p[0] = p[1] = p[2] = 255;
    }
    gfx::Image target(4, 6);
    // The target is filled with pure red, so any pixel still green 0 and red 255 lies outside the
    // drawing.
    target.fill(gfx::Color::rgb(1, 0, 0));
    gfx::Context context(target);
    // The 2 × 2 bitmap fills rows 2 to 5 of the target: row 1, black, on rows 2 and 3, and row 0,
    // white, on rows 4 and 5.
    ASSERT_TRUE(b.drawInContext(context, {0, 2, 4, 4}));  // stretched two times
    EXPECT_EQ(target.pixel(0, 0).r, 255);
    EXPECT_EQ(target.pixel(0, 0).g, 0) << "outside the rectangle";
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(target.pixel(x, 2).g, 0) << "row 1 on top: black";
        EXPECT_EQ(target.pixel(x, 3).g, 0);
        EXPECT_EQ(target.pixel(x, 4).g, 255) << "row 0 at the bottom: white";
        EXPECT_EQ(target.pixel(x, 5).g, 255);
    }
}

}  // namespace
}  // namespace service
