// Bitmap contexts: byte orders, hand-over between drawing and byte access, images made from them.
#include "platform/gfx/bitmap_context.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace gfx {
namespace {

TEST(BitmapContextOrder, DrawingWritesTheRequestedByteOrder) {
    struct Case {
        ByteOrder order;
        std::array<std::uint8_t, 4> bytes;  // of a pixel filled with (0.2, 0.4, 0.6)
    } cases[] = {
        {ByteOrder::RGBX, {51, 102, 153, 255}},
        {ByteOrder::XRGB, {255, 51, 102, 153}},
    };
    for (const Case& c : cases) {
        BitmapContext bitmap(3, 2, c.order, 16);
        ASSERT_TRUE(bitmap.isValid());
        EXPECT_EQ(bitmap.bytesPerRow(), 16u);
        bitmap.context()->setRGBFillColor(0.2f, 0.4f, 0.6f, 1);
        bitmap.context()->fillRect({1, 1, 1, 1});
        const std::uint8_t* d = bitmap.data();
        const std::uint8_t* p = d + 16 + 4;  // row 1, column 1
        EXPECT_EQ((std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]}), c.bytes);
        int x = c.order == ByteOrder::RGBX ? 3 : 0;  // the ignored byte
        int r = c.order == ByteOrder::RGBX ? 0 : 1;
        EXPECT_EQ(d[r] | d[r + 1] | d[r + 2], 0) << "a new bitmap is black";
        EXPECT_EQ(d[x], 255);
        // Padding at the end of a row is the owner's and stays untouched.
        EXPECT_EQ(d[12], 0);
    }
}

TEST(BitmapContextOrder, BytesWrittenDirectlyShowInTheImageAndTheNextDrawing) {
    for (ByteOrder order : {ByteOrder::RGBX, ByteOrder::XRGB}) {
        int r = order == ByteOrder::RGBX ? 0 : 1;
        BitmapContext bitmap(2, 2, order);
        std::uint8_t* d = bitmap.data();
        d[r] = 10;                                // pixel (0, 0): red 10
        d[8 + r + 1] = 20;                        // pixel (0, 1): green 20
        d[12 + r + 2] = 30;                       // pixel (1, 1): blue 30
        d[order == ByteOrder::RGBX ? 3 : 0] = 0;  // the ignored byte is ignored
        // Drawing after writing keeps what was written.
        bitmap.context()->setGrayFillColor(1, 1);
        bitmap.context()->fillRect({1, 0, 1, 1});
        Image image = bitmap.makeImage();
        EXPECT_EQ(image.pixel(0, 0), (Pixel{10, 0, 0, 255}));
        EXPECT_EQ(image.pixel(1, 0), (Pixel{255, 255, 255, 255}));
        EXPECT_EQ(image.pixel(0, 1), (Pixel{0, 20, 0, 255}));
        EXPECT_EQ(image.pixel(1, 1), (Pixel{0, 0, 30, 255}));
        EXPECT_EQ(bitmap.data()[4 + r], 255);
    }
}

TEST(BitmapContextOrder, OverACallersBuffer) {
    std::array<std::uint8_t, 32> buffer{};
    buffer.fill(7);
    BitmapContext bitmap(buffer.data(), 2, 2, 16, ByteOrder::XRGB);
    ASSERT_TRUE(bitmap.isValid());
    bitmap.context()->setGrayFillColor(0.5f, 1);
    bitmap.context()->fillRect({0, 0, 2, 1});
    bitmap.data();
    EXPECT_EQ(buffer[0], 255);
    EXPECT_EQ(buffer[1], 128);
    EXPECT_EQ(buffer[7], 128);
    EXPECT_EQ(buffer[8], 7);   // row padding untouched
    EXPECT_EQ(buffer[17], 7);  // row 1 keeps its bytes
}

TEST(BitmapContextOrder, InvalidShapesGiveAnInvalidContext) {
    BitmapContext narrow(4, 4, ByteOrder::RGBX, 8);
    BitmapContext negative(-1, 4, ByteOrder::RGBX);
    BitmapContext none(nullptr, 2, 2, 8, ByteOrder::RGBX);
    for (BitmapContext* b : {&narrow, &negative, &none}) {
        EXPECT_FALSE(b->isValid());
        EXPECT_EQ(b->context(), nullptr);
        EXPECT_EQ(b->data(), nullptr);
        EXPECT_TRUE(b->makeImage().isNull());
    }
    BitmapContext empty(0, 0, ByteOrder::RGBX);
    EXPECT_TRUE(empty.isValid());
}

}  // namespace
}  // namespace gfx
