// JPEG pictures: grey and colour files decode to opaque pixels, files that are not JPEG or
// claim an unreasonable size give nothing, and load() tells PNG from JPEG by content.
#include <gtest/gtest.h>
#include <stddef.h>
#include <stdio.h>
// libjpeg's header needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gfx/image.h"
#include "tests/platform/base/temp_dir.h"

namespace gfx {
namespace {

// A small JPEG in memory: grey (one component) or RGB, at the highest quality so decoded
// levels stay within a step or two of the source.
std::vector<unsigned char> encode(int width, int height, int components,
                                  const std::vector<unsigned char>& pixels) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(pixels.data()) +
                       static_cast<std::size_t>(info.next_scanline) * width * components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<unsigned char> bytes(out, out + size);
    std::free(out);
    return bytes;
}

void write(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

TEST(JpegFiles, GreyAndColourDecodeOpaqueAndUpright) {
    testing_support::TempDir dir;
    // Grey: the top half 40, the bottom half 210.
    std::vector<unsigned char> grey(32 * 16);
    for (int i = 0; i < 32 * 16; ++i) {
        grey[static_cast<std::size_t>(i)] = i < 32 * 8 ? 40 : 210;
    }
    write(dir / "grey.jpg", encode(32, 16, 1, grey));
    // Colour: pure red, a plain area that compresses exactly enough.
    std::vector<unsigned char> red(16 * 16 * 3);
    for (std::size_t i = 0; i < red.size(); i += 3) {
        red[i] = 250;
    }
    write(dir / "red.jpg", encode(16, 16, 3, red));

    auto g = Image::loadJPEG((dir / "grey.jpg").string(), 2);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->pixelWidth(), 32);
    EXPECT_EQ(g->pixelHeight(), 16);
    EXPECT_EQ(g->scale(), 2);
    const Pixel top = g->pixel(5, 1), bottom = g->pixel(5, 14);
    EXPECT_NEAR(top.r, 40, 2);
    EXPECT_EQ(top.r, top.g);
    EXPECT_EQ(top.g, top.b);
    EXPECT_EQ(top.a, 255);
    EXPECT_NEAR(bottom.r, 210, 2);

    auto c = Image::load((dir / "red.jpg").string());
    ASSERT_TRUE(c.has_value());
    const Pixel p = c->pixel(8, 8);
    EXPECT_NEAR(p.r, 250, 3);
    EXPECT_NEAR(p.g, 0, 3);
    EXPECT_NEAR(p.b, 0, 3);
    EXPECT_EQ(p.a, 255);
}

TEST(JpegFiles, WhatCannotBeReadGivesNothing) {
    testing_support::TempDir dir;
    std::vector<unsigned char> grey(8 * 8, 128);
    const std::vector<unsigned char> good = encode(8, 8, 1, grey);
    // The frame header (SOF0: FF C0, length, precision, height, width) claims 20000 x 20000.
    std::vector<unsigned char> huge = good;
    for (std::size_t i = 0; i + 8 < huge.size(); ++i) {
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0x4E, huge[i + 6] = 0x20, huge[i + 7] = 0x4E, huge[i + 8] = 0x20;
            break;
        }
    }
    std::vector<unsigned char> headerOnly(good.begin(), good.begin() + 20);
    std::vector<unsigned char> garbage = {0xFF, 0xD8, 0xFF, 0x00, 0x12, 0x34, 0x56};
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"huge.jpg", huge},       {"header-only.jpg", headerOnly},
        {"garbage.jpg", garbage}, {"text.jpg", {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'}},
        {"empty.jpg", {}},
    };
    for (const auto& c : cases) {
        write(dir / c.name, c.bytes);
        EXPECT_FALSE(Image::loadJPEG((dir / c.name).string()).has_value()) << c.name;
        EXPECT_FALSE(Image::load((dir / c.name).string()).has_value()) << c.name;
    }
    EXPECT_FALSE(Image::loadJPEG((dir / "missing.jpg").string()).has_value());
}

TEST(JpegFiles, LoadTellsTheFormatByContentNotName) {
    testing_support::TempDir dir;
    Image png(2, 2);
    png.fill(Color::grey(0.25f));
    ASSERT_TRUE(png.savePNG((dir / "really-png.jpg").string()));
    std::vector<unsigned char> grey(8 * 8, 200);
    write(dir / "really-jpeg.png", encode(8, 8, 1, grey));

    auto a = Image::load((dir / "really-png.jpg").string());
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->pixel(1, 1), (Pixel{64, 64, 64, 255}));
    auto b = Image::load((dir / "really-jpeg.png").string());
    ASSERT_TRUE(b.has_value());
    EXPECT_NEAR(b->pixel(3, 3).r, 200, 2);
}

}  // namespace
}  // namespace gfx
