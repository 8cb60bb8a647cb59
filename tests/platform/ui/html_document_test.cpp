// The help viewer's reading of HTML: blocks, runs, links, whitespace, and what is dropped.
#include "platform/ui/html_document.h"

#include <gtest/gtest.h>

#include <string>

namespace ui::html {
namespace {

// Expects the title's whitespace collapsed and trimmed, style and script contents dropped, an
// unknown h7 read as a paragraph, and a paragraph inside a list item merged into that item.
TEST(HtmlDocument, BlocksInOrderWithTheirKinds) {
    Document d = parseDocument(
        "<html><head><title> Main\n help </title><style>p{}</style></head><body>"
        "<h1>Calibration</h1><p>Match the <b>grey</b> patches.</p>"
        "<ul><li>One</li><li><p>Two</p><ol start=3><li>Inner</li><li>Next</li></ol></li></ul>"
        "<hr><pre>\n  a  b\n</pre><img src='logo.png' width=35 height='20' alt=' The  logo '>"
        "<script>alert('x')</script><h7>not a heading</h7></body></html>");
    EXPECT_EQ(d.title, "Main help");
    // Nested list items indent one level deeper; the pre block loses its first and last newline
    // but keeps its inner spaces.
    struct Expected {
        BlockKind kind;
        std::string text;
        int indent;
    } expected[] = {
        {BlockKind::Heading, "Calibration", 0},
        {BlockKind::Paragraph, "Match the grey patches.", 0},
        {BlockKind::ListItem, "One", 1},
        {BlockKind::ListItem, "Two", 1},
        {BlockKind::ListItem, "Inner", 2},
        {BlockKind::ListItem, "Next", 2},
        {BlockKind::Rule, "", 0},
        {BlockKind::Preformatted, "  a  b", 0},
        {BlockKind::Image, "", 0},
        {BlockKind::Paragraph, "not a heading", 0},
    };
    // ASSERT, not EXPECT, so the indexing below stays in range.
    ASSERT_EQ(d.blocks.size(), std::size(expected));
    for (std::size_t i = 0; i < d.blocks.size(); ++i) {
        EXPECT_EQ(d.blocks[i].kind, expected[i].kind) << i;
        EXPECT_EQ(d.blocks[i].text(), expected[i].text) << i;
        EXPECT_EQ(d.blocks[i].indent, expected[i].indent) << i;
    }
    EXPECT_EQ(d.blocks[0].level, 1);
    EXPECT_FALSE(d.blocks[2].ordered);
    EXPECT_TRUE(d.blocks[4].ordered);
    // An ol with start=3 numbers its items from 3, counting up.
    EXPECT_EQ(d.blocks[4].number, 3);
    EXPECT_EQ(d.blocks[5].number, 4);
    const Block& image = d.blocks[8];
    EXPECT_EQ(image.source, "logo.png");
    // The alt text is trimmed and its inner runs of spaces collapse to one.
    EXPECT_EQ(image.alt, "The logo");
    EXPECT_EQ(image.width, 35);
    EXPECT_EQ(image.height, 20);
    // Three runs: the plain text before the bold word, the word, and the plain text after it.
    ASSERT_EQ(d.blocks[1].runs.size(), 3u);
    EXPECT_TRUE(d.blocks[1].runs[1].bold);
    EXPECT_EQ(d.blocks[1].runs[1].text, "grey");
}

// A br gives a newline and drops the whitespace after it; &amp; is decoded inside an attribute; a
// run nested in a link splits it and keeps the href; a paragraph holding only a linked image
// becomes an Image block carrying the link.
TEST(HtmlDocument, LinksWhitespaceAndEntities) {
    Document d = parseDocument(
        "<p>  See\n\n the <a href=\"https://example.com/x?a=1&amp;b=2\">web <i>page</i></a>,"
        " or <a href='mailto:help@example.com'>mail us</a>.<br>\n Next line &lt;ok&gt;  </p>"
        "<p><a href='https://example.com/'><img src='pic.png'></a></p>");
    ASSERT_EQ(d.blocks.size(), 2u);
    const Block& p = d.blocks[0];
    EXPECT_EQ(p.text(), "See the web page, or mail us.\nNext line <ok>");
    std::vector<std::string> links;
    for (const ui::html::Run& r : p.runs) {
        if (!r.href.empty())
            links.push_back(r.href + "|" + r.text);
    }
    EXPECT_EQ(links, (std::vector<std::string>{"https://example.com/x?a=1&b=2|web ",
                                               "https://example.com/x?a=1&b=2|page",
                                               "mailto:help@example.com|mail us"}));
    EXPECT_EQ(d.blocks[1].kind, BlockKind::Image);
    EXPECT_EQ(d.blocks[1].href, "https://example.com/");
}

// 5000 unclosed nesting levels, a NUL, invalid UTF-8 and stray closing tags must all parse; for
// every input no Paragraph block may be empty.
TEST(HtmlDocument, AnythingParsesWithoutFailing) {
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<div><b>";
    deep += "deep text";
    const std::string inputs[] = {
        "",
        "plain text, not HTML",
        "<p>unclosed <b>bold <i>both",
        "</p></p><li>stray item</li>",
        std::string("nul\0inside", 10),
        "\xff\xfe<p>\xc3</p>",
        deep,
        "<table><tr><td>a</td><td>b</td></tr></table>",
        "<form><input value=x><button>Go</button><select><option>o</select></form>after",
    };
    for (const std::string& input : inputs) {
        Document d = parseDocument(input);
        for (const Block& b : d.blocks)
            EXPECT_FALSE(b.text().empty() && b.kind == BlockKind::Paragraph);
    }
    EXPECT_EQ(parseDocument("plain text, not HTML").blocks.at(0).text(), "plain text, not HTML");
    // Table cells join with a space; form controls and their text are dropped while the text after
    // the form stays.
    EXPECT_EQ(parseDocument("<table><tr><td>a</td><td>b</td></tr></table>").blocks.at(0).text(),
              "a b");
    EXPECT_EQ(
        parseDocument("<form><input value=x><button>Go</button></form>after").blocks.at(0).text(),
        "after");
}

}  // namespace
}  // namespace ui::html
