// The help viewer's layout: link areas hit-test to their targets, text wraps in the column,
// preformatted URLs too wide for it break where a URL may break, images fit it, and the page
// draws where its blocks say.
#include "platform/ui/html_layout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace ui::html {
namespace {

namespace fs = std::filesystem;

bool inkIn(const gfx::Image& image, const gfx::Rect& r, int below = 160) {
    for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y) {
        for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x) {
            if (image.pixel(x, y).r < below)
                return true;
        }
    }
    return false;
}

TEST(HtmlLayout, LinksAreFoundWhereTheyAreDrawn) {
    Layout layout(parseDocument("<h1>Help</h1><p>Plain words first, then <a href='https://"
                                "example.com/a'>the first link</a> and more plain words that "
                                "wrap onto following lines until <a href='mailto:x@example.com'>"
                                "a second link that itself is long enough to wrap</a>.</p>"),
                  ".");
    layout.setWidth(300);
    auto areas = layout.linkAreas();
    ASSERT_GE(areas.size(), 3u);  // the second link wraps: one area per line
    EXPECT_EQ(areas.front().href, "https://example.com/a");
    EXPECT_EQ(areas.back().href, "mailto:x@example.com");
    for (const auto& a : areas) {
        EXPECT_EQ(layout.linkAt({a.rect.midX(), a.rect.midY()}), a.href);
        EXPECT_GE(a.rect.minX(), 20 - 0.01);
        EXPECT_LE(a.rect.maxX(), 280 + 0.01);
    }
    EXPECT_FALSE(layout.linkAt({25, 10}).has_value());                              // the margin
    EXPECT_FALSE(layout.linkAt({30, layout.blockFrames()[0].midY()}).has_value());  // the heading

    gfx::Image image(300, static_cast<int>(layout.height()) + 1);
    image.fill(gfx::Color::white());
    gfx::Context context(image);
    layout.draw(context);
    for (const auto& a : areas)
        EXPECT_TRUE(inkIn(image, a.rect)) << a.href;
    // Link text is blue.
    const auto& first = areas.front().rect;
    bool blue = false;
    for (int x = static_cast<int>(first.minX()); x < first.maxX() && !blue; ++x) {
        for (int y = static_cast<int>(first.minY()); y < first.maxY(); ++y) {
            gfx::Pixel p = image.pixel(x, y);
            if (p.b > p.r + 80)
                blue = true;
        }
    }
    EXPECT_TRUE(blue);
}

TEST(HtmlLayout, TextWrapsInTheColumnAndBlocksStack) {
    Document d = parseDocument(
        "<p>A paragraph long enough to need several lines in a narrow column of text.</p>"
        "<ul><li>An item</li></ul><hr><p>After.</p>");
    Layout wide(d, ".");
    wide.setWidth(1000);
    Layout narrow(d, ".");
    narrow.setWidth(200);
    EXPECT_GT(narrow.height(), wide.height());
    auto frames = narrow.blockFrames();
    ASSERT_EQ(frames.size(), 4u);
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_GT(frames[i].minY(), frames[i - 1].maxY());
    EXPECT_LE(frames[0].maxX(), 180 + 0.01);
    EXPECT_GT(frames[1].minX(), frames[0].minX());  // the item is indented
    // Its bullet hangs in the indent, left of the item's text.
    gfx::Image image(200, static_cast<int>(narrow.height()) + 1);
    image.fill(gfx::Color::white());
    gfx::Context context(image);
    narrow.draw(context);
    EXPECT_TRUE(inkIn(image, {frames[0].minX(), frames[1].minY(),
                              frames[1].minX() - frames[0].minX(), frames[1].height()}));
    EXPECT_TRUE(inkIn(image, frames[2], 230));  // the rule, light grey
}

TEST(HtmlLayout, APreformattedURLTooWideBreaksAfterQuestionMarksAmpersandsAndSlashes) {
    const std::string url =
        "tavrix://com.norvane.get/showCalibrationViewController?callback=x-myapp://result"
        "&requester=MyApp";
    const std::string unbreakable(60, 'A');
    Document d = parseDocument("<pre>" +
                               std::string("tavrix://com.norvane.get/"
                                           "showCalibrationViewController?callback="
                                           "x-myapp://result&amp;requester=MyApp") +
                               "\nshort\n" + unbreakable + "</pre><p>After.</p>");
    ASSERT_EQ(d.blocks.size(), 2u);
    Layout wide(d, ".");
    wide.setWidth(1200);
    EXPECT_EQ(wide.lines(0), (std::vector<std::string>{url, "short", unbreakable}));

    // In a column narrower than the URL: every line fits, the URL's lines end where a URL may
    // break, and joined again they give the text as it was written.
    Layout narrow(d, ".");
    narrow.setWidth(400);
    EXPECT_EQ(narrow.document().blocks[0].text(), url + "\nshort\n" + unbreakable);
    const std::vector<std::string> lines = narrow.lines(0);
    ASSERT_GT(lines.size(), 4u);
    std::string joined;
    std::size_t shortAt = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "short") {
            shortAt = i;
            EXPECT_EQ(joined, url);
            joined.clear();
            continue;
        }
        joined += lines[i];
        if (shortAt == 0 && joined != url) {
            const char last = lines[i].back();
            EXPECT_TRUE(last == '?' || last == '&' || last == '/') << lines[i];
            EXPECT_FALSE(lines[i].ends_with("//")) << lines[i];
        }
    }
    ASSERT_GT(shortAt, 1u);
    EXPECT_EQ(joined, unbreakable) << "a line without a place to break is cut where it must be";

    gfx::Image image(400, static_cast<int>(narrow.height()) + 1);
    image.fill(gfx::Color::white());
    gfx::Context context(image);
    narrow.draw(context);
    const gfx::Rect pre = narrow.blockFrames()[0];
    EXPECT_LE(pre.maxX(), 380 + 0.01);
    EXPECT_GT(pre.height(), wide.blockFrames()[0].height() * 1.5);
    // Nothing is drawn past the column; every continuation line starts with its mark in the
    // indent (ink where a plain line of text has only its first letters).
    EXPECT_FALSE(inkIn(image, {381, 0, 19, narrow.height()}));
    const float line = (pre.height() - 16) / static_cast<float>(lines.size());
    int marked = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const gfx::Rect indent{pre.minX() + 8, pre.minY() + 8 + line * i, 16, line};
        if (inkIn(image, indent, 200))
            ++marked;
    }
    EXPECT_EQ(marked, static_cast<int>(lines.size())) << "text or a mark on every line";
}

TEST(HtmlLayout, ImagesFitTheColumnAndMissingOnesShowTheirDescription) {
    fs::path dir = fs::temp_directory_path() / ("html-layout-" + std::to_string(::getpid()));
    fs::create_directories(dir / "img");
    gfx::Image picture(400, 100);
    picture.fill(gfx::Color::black());
    ASSERT_TRUE(picture.savePNG((dir / "img" / "wide.png").string()));
    ASSERT_TRUE(picture.savePNG((dir.parent_path() / "outside.png").string()));
    Layout layout(parseDocument("<img src='img/wide.png'><img src='img/wide.png' width=100>"
                                "<img src='missing.png' alt='A missing picture'>"
                                "<img src='../outside.png'><img src='/etc/x.png'>"
                                "<img src='file:///tmp/x.png'>"),
                  dir);
    layout.setWidth(240);
    auto frames = layout.blockFrames();
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[0].size, gfx::Size(200, 50));  // scaled down to the 200-point column
    EXPECT_EQ(frames[1].size, gfx::Size(100, 25));  // the width attribute keeps the aspect
    EXPECT_GT(frames[2].height(), 10);              // the alt text
    for (int i = 3; i < 6; ++i)
        EXPECT_TRUE(frames[i].isEmpty()) << i;  // not read
    fs::remove_all(dir);
    fs::remove(dir.parent_path() / "outside.png");
}

}  // namespace
}  // namespace ui::html
