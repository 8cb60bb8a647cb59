// Selecting and copying a laid-out page: what a range copies (a broken URL whole, blocks apart
// as a browser keeps them), which place and word a point finds, and the highlight drawn behind
// the selected text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/html_layout.h"

namespace ui::html {
namespace {

// The text the preformatted block's first line copies as, with the page's &amp; read as a plain &.
// The block's offsets count its newline, so kURL.size() + 1 is where "short" begins.
const std::string kURL =
    "tavrix://com.norvane.get/showCalibrationViewController?callback=x-myapp://result"
    "&requester=MyApp";

// A page of every kind of block with text, in a column narrow enough to break the URL.
class Selection : public ::testing::Test {
  protected:
    Selection()
        : layout_(parseDocument("<h1>Help</h1><p>First paragraph, <b>bold</b> and <a "
                                "href='https://example.com/'>a link</a>.</p><ul><li>One</li>"
                                "<li>Two<br>lines</li></ul><pre>tavrix://com.norvane.get/"
                                "showCalibrationViewController?callback=x-myapp://result&amp;"
                                "requester=MyApp\nshort</pre><hr><p>Last.</p>"),
                  ".") {
        // At 360 wide the preformatted URL must wrap onto several lines. The highlight checks
        // below expect text only between x 20 and 340.
        layout_.setWidth(360);
    }

    // The block whose text begins with `start`.
    std::size_t block(const std::string& start) const {
        const auto& blocks = layout_.document().blocks;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            // The first block whose text starts with the prefix wins, so "tavrix:" finds the
            // preformatted block, because its text opens with the URL.
            if (blocks[i].text().starts_with(start))
                return i;
        }
        // With no match the test is marked failed, and the helper goes on with block 0 so that
        // later lookups still run.
        ADD_FAILURE() << "no block " << start;
        return 0;
    }
    // The middle of the character at `offset` of the block, where it is drawn.
    gfx::Point middleOf(std::size_t b, std::size_t offset) const {
        // Uses a one-character range. It expects a single rect and falls back to the origin point
        // when there is none.
        const auto rects = layout_.rangeRects({{b, offset}, {b, offset + 1}});
        EXPECT_EQ(rects.size(), 1u);
        return rects.empty() ? gfx::Point{} : gfx::Point{rects[0].midX(), rects[0].midY()};
    }

    Layout layout_;
};

TEST_F(Selection, TheWholePageCopiesItsTextAsABrowserDoes) {
    const std::size_t pre = block("tavrix:");
    // The copy is only a real test of rejoining when the URL has been wrapped. The line count
    // includes "short".
    ASSERT_GT(layout_.lines(pre).size(), 3u) << "the URL is broken in this column";
    // Blocks are joined by a blank line. List items and the <br> are joined by one newline. The
    // pre block keeps its own newline, and the <hr> adds nothing of its own.
    EXPECT_EQ(layout_.text(layout_.wholePage()),
              "Help\n\nFirst paragraph, bold and a link.\n\nOne\nTwo\nlines\n" + kURL +
                  "\nshort\n\nLast.");
}

TEST_F(Selection, RangesCopyTheirTextAndTheBrokenURLWhole) {
    const std::size_t first = block("First"), pre = block("tavrix:"), last = block("Last");
    struct Case {
        const char* name;
        Layout::Range range;
        std::string copied;
    };
    // In "First paragraph, bold and a link." offsets 6 to 15 are "paragraph", and 28 is the "l" of
    // "link". first + 1 is the item "One", so ending at offset 2 gives "On".
    const Case cases[] = {
        {"within a paragraph", {{first, 6}, {first, 15}}, "paragraph"},
        {"the URL over its broken lines", {{pre, 0}, {pre, kURL.size()}}, kURL},
        {"the end of the URL", {{pre, 65}, {pre, kURL.size()}}, kURL.substr(65)},
        {"from a paragraph into an item", {{first, 28}, {first + 1, 2}}, "link.\n\nOn"},
        {"from the URL's line to the last paragraph",
         {{pre, kURL.size() + 1}, {last, 4}},
         "short\n\nLast"},
        {"nothing", {{first, 3}, {first, 3}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout_.text(c.range), c.copied);
        // A range highlights something exactly when it copies something; the empty range gives no
        // rects.
        EXPECT_EQ(layout_.rangeRects(c.range).empty(), c.copied.empty());
    }
    // The URL's highlight covers each of its lines, inside the column.
    const auto rects = layout_.rangeRects({{pre, 0}, {pre, kURL.size()}});
    // The range stops before the newline, so it gets one rect per wrapped URL line and none for
    // "short".
    EXPECT_EQ(rects.size(), layout_.lines(pre).size() - 1) << "every line but \"short\"";
    for (const gfx::Rect& r : rects) {
        EXPECT_GE(r.minX(), 20);
        EXPECT_LE(r.maxX(), 340 + 0.01);
    }
}

TEST_F(Selection, APointFindsThePlaceDrawnThereAndADoubleClickItsWord) {
    const std::size_t first = block("First"), pre = block("tavrix:");
    struct Case {
        const char* name;
        std::size_t block;
        std::size_t offset;  // of a character of the word
        std::string word;
    };
    const Case cases[] = {
        {"a word", first, 9, "paragraph"},
        {"a bold word", first, 18, "bold"},
        {"a word of a link", first, 29, "link"},
        {"a word of the URL on a continuation line", pre, kURL.find("requester") + 3, "requester"},
        {"the URL's last word", pre, kURL.size() - 1, "MyApp"},
        {"a sign", first, 15, ","},
        {"a space", first, 16, " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The midpoint of the character's rect may fall in either half of the glyph. The caret can
        // therefore land before or after it, which is why offset or offset + 1 is accepted below.
        const gfx::Point middle = middleOf(c.block, c.offset);
        // A caret goes before or after the character; a double click takes the character.
        const Layout::Position found = layout_.positionAt(middle);
        EXPECT_EQ(found.block, c.block);
        EXPECT_GE(found.offset, c.offset);
        EXPECT_LE(found.offset, c.offset + 1);
        // A sign or a space is taken as a word of its own, as the "," and " " cases show.
        EXPECT_EQ(layout_.text(layout_.wordAt(middle)), c.word);
    }
}

TEST_F(Selection, PointsOutsideTheTextFindTheNearestPlace) {
    const std::size_t heading = block("Help"), first = block("First"), last = block("Last");
    const auto frames = layout_.blockFrames();
    // This is the y halfway between the heading's bottom and the first paragraph's top.
    const float gap = (frames[heading].maxY() + frames[first].minY()) / 2;
    struct Case {
        const char* name;
        gfx::Point point;
        Layout::Position place;
    };
    // "Last." has five characters, so {last, 5} is its end. Points past the end of the text, to
    // the right or below, clamp there, and points above the page clamp to the heading's start.
    const Case cases[] = {
        {"above the page", {100, -50}, {heading, 0}},
        {"between two blocks", {100, gap}, {first, 0}},
        {"left of a line", {2, frames[first].minY() + 5}, {first, 0}},
        {"right of the last line", {358, frames[last].midY()}, {last, 5}},
        {"below the page", {100, layout_.height() + 50}, {last, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout_.positionAt(c.point), c.place);
    }
}

TEST_F(Selection, TheHighlightIsDrawnBehindTheSelectedTextOnly) {
    const std::size_t first = block("First");
    const Layout::Range selected{{first, 6}, {first, 15}};
    const auto draw = [&](const Layout::Range& selection) {
        // The extra row keeps a fractional last line of the layout inside the image.
        gfx::Image image(360, static_cast<int>(layout_.height()) + 1);
        image.fill(gfx::Color::white());
        gfx::Context context(image);
        layout_.draw(context, {}, selection);
        return image;
    };
    // The page is drawn once without a selection and once with it, and the two images are compared
    // pixel by pixel.
    const gfx::Image plain = draw({});
    const gfx::Image shown = draw(selected);
    const auto rects = layout_.rangeRects(selected);
    ASSERT_EQ(rects.size(), 1u);
    const gfx::Rect r = rects[0];
    int highlighted = 0, dark = 0, changedOutside = 0;
    for (int y = 0; y < plain.pixelHeight(); ++y) {
        for (int x = 0; x < plain.pixelWidth(); ++x) {
            const gfx::Pixel before = plain.pixel(x, y), after = shown.pixel(x, y);
            // The test uses pixel centres. A one-pixel band around the rect's edge is skipped both
            // ways, since edge blending may go either way.
            const bool inside = r.insetBy(1, 1).contains({x + 0.5f, y + 0.5f});
            // Beyond the grown rect, no pixel may differ between the two drawings.
            if (!inside && !r.insetBy(-1, -1).contains({x + 0.5f, y + 0.5f})) {
                changedOutside += before != after;
                continue;
            }
            if (!inside)
                continue;
            // Only pixels that were pure white before are tested for the blue tint. Letter pixels
            // are left to the dark count.
            if (before == gfx::Pixel{255, 255, 255, 255}) {
                // White page behind the letters turns light blue.
                EXPECT_GT(after.b, after.r + 40);
                EXPECT_GT(after.r, 150);
                ++highlighted;
            }
            dark += after.r < 100 && after.b < 100;  // the letters stay dark on it
        }
    }
    EXPECT_GT(highlighted, 100);
    EXPECT_GT(dark, 20);
    EXPECT_EQ(changedOutside, 0);
}

}  // namespace
}  // namespace ui::html
