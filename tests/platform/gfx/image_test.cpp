// Images: pixel access with round to nearest, deep copies, PNG files.
#include "platform/gfx/image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace gfx {
namespace {

TEST(ImagePixels, PremultipliedStorageReadsBackWithinRounding) {
    Image image(4, 1, 2);
    // Four by one pixels at scale 2 measure 2 by 0.5 points: the size is the pixel count divided
    // by the scale.
    EXPECT_EQ(image.size(), Size(2, 0.5f));
    image.setPixel(0, 0, {200, 100, 50, 255});
    image.setPixel(1, 0, {255, 255, 255, 128});
    image.setPixel(2, 0, {10, 20, 30, 0});
    EXPECT_EQ(image.pixel(0, 0), (Pixel{200, 100, 50, 255}));
    EXPECT_EQ(image.pixel(1, 0), (Pixel{255, 255, 255, 128}));
    // Storage is premultiplied with alpha in the top byte: 255 x 128 / 255 = 128 = 0x80 in each
    // channel, hence 0x80808080.
    EXPECT_EQ(image.argb(1, 0), 0x80808080u);
    // At alpha 0 premultiplication zeroes every channel, so the colour is lost and the default
    // Pixel reads back.
    EXPECT_EQ(image.pixel(2, 0), (Pixel{}));
    // Reads outside the image give the default Pixel.
    EXPECT_EQ(image.pixel(-1, 0), (Pixel{}));
    EXPECT_EQ(image.pixel(4, 0), (Pixel{}));
    image.setPixel(9, 9, {1, 2, 3, 4});  // outside: ignored
}

TEST(ImagePixels, CopiesAreDeepAndMovesEmptyTheSource) {
    Image a(2, 2, 2);
    a.fill(Color::grey(0.5f));
    // Filling the copy leaves the original unchanged, so copies share no pixels.
    Image b = a;
    b.fill(Color::black());
    EXPECT_EQ(a.pixel(1, 1), (Pixel{128, 128, 128, 255}));
    EXPECT_EQ(b.scale(), 2);
    Image c = std::move(a);
    EXPECT_TRUE(a.isNull());  // NOLINT(bugprone-use-after-move): the moved-from state is defined
    EXPECT_EQ(c.pixel(0, 0), (Pixel{128, 128, 128, 255}));
    EXPECT_TRUE(Image(-3, 2).pixelWidth() == 0);
}

TEST(ImageFiles, PngRoundTripAndBadFiles) {
    // The process id keeps concurrent test runs out of each other's directory.
    auto dir =
        std::filesystem::temp_directory_path() / ("gfx-image-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Image image(3, 2);
    image.setPixel(0, 0, {1, 2, 3, 255});
    image.setPixel(2, 1, {250, 128, 0, 255});
    ASSERT_TRUE(image.savePNG((dir / "a.png").string()));
    // The second argument sets the loaded image's scale.
    auto loaded = Image::loadPNG((dir / "a.png").string(), 2);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->pixelWidth(), 3);
    EXPECT_EQ(loaded->scale(), 2);
    EXPECT_EQ(loaded->pixel(0, 0), (Pixel{1, 2, 3, 255}));
    EXPECT_EQ(loaded->pixel(2, 1), (Pixel{250, 128, 0, 255}));
    // A pixel never set stays transparent through the save and load.
    EXPECT_EQ(loaded->pixel(1, 0), (Pixel{}));

    EXPECT_FALSE(Image::loadPNG((dir / "missing.png").string()).has_value());
    std::ofstream((dir / "bad.png").string()) << "not a png";
    EXPECT_FALSE(Image::loadPNG((dir / "bad.png").string()).has_value());
    // Saving fails, rather than creating directories, when the parent is missing.
    EXPECT_FALSE(image.savePNG((dir / "no-such-dir" / "x.png").string()));
    EXPECT_FALSE(Image().savePNG((dir / "null.png").string()));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace gfx
