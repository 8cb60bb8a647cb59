// The bundle's sample pictures: the list "Images.plist" reads through the property-list reader,
// and every name on it is a plain name with a grey JPEG picture and a thumbnail that fits
// the strip (at most 160 points high) at both scales; the default picture is on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/bundle.h"
#include "platform/base/property_list.h"
#include "platform/gfx/image.h"

namespace app {
namespace {

TEST(SampleImages, TheListNamesPicturesAndThumbnailsThatFitTheStrip) {
    const base::Bundle bundle = base::Bundle::main();
    const auto list = bundle.pathForResource("Images", "plist");
    ASSERT_TRUE(list.has_value());
    std::string error;
    const auto value = base::readPropertyListFile(*list, &error);
    ASSERT_TRUE(value.has_value()) << error;
    const auto* names = value->as<base::PlistArray>();
    ASSERT_NE(names, nullptr);
    ASSERT_GE(names->size(), 4u);
    const auto* first = (*names)[0].as<std::string>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, "CR-CheatX1z1");

    for (const auto& entry : *names) {
        const auto* name = entry.as<std::string>();
        ASSERT_NE(name, nullptr);
        SCOPED_TRACE(*name);
        EXPECT_EQ(name->find_first_of("/\\"), std::string::npos);
        EXPECT_EQ(name->find(".."), std::string::npos);

        const auto picture = bundle.pathForResource(*name, "jpg");
        ASSERT_TRUE(picture.has_value());
        const auto pixels = gfx::Image::loadJPEG(picture->string());
        ASSERT_TRUE(pixels.has_value());
        EXPECT_GE(pixels->pixelWidth(), 512);
        for (int i = 0; i < 16; ++i) {
            const gfx::Pixel p =
                pixels->pixel(i * 61 % pixels->pixelWidth(), i * 37 % pixels->pixelHeight());
            EXPECT_EQ(p.r, p.g);
            EXPECT_EQ(p.g, p.b);
        }
        for (const auto& [suffix, scale] : {std::pair{"_thumb", 1.0f}, {"_thumb@2x", 2.0f}}) {
            const auto thumb = bundle.pathForResource(*name + suffix, "png");
            ASSERT_TRUE(thumb.has_value()) << suffix;
            const auto image = gfx::Image::loadPNG(thumb->string(), scale);
            ASSERT_TRUE(image.has_value()) << suffix;
            EXPECT_LE(image->size().height, 160) << suffix;
            EXPECT_GT(image->size().height, 100) << suffix;
        }
    }
}

}  // namespace
}  // namespace app
