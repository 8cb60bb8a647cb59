// A help page as the HTML viewer shows it: a title and a flat list of blocks (headings,
// paragraphs, list items, preformatted text, images, rules), each a list of styled runs of
// text, some of them links. Parsed with gumbo, the HTML5 parser, so any page (however broken)
// gives a document; scripts, styles and forms are dropped, never run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ui::html {

// Inline text of one style. Whitespace is already collapsed; "\n" stands for a line break.
struct Run {
    std::string text;
    bool bold = false;
    bool italic = false;
    bool code = false;
    std::string href;  // the link's target as written in the page; empty when not a link

    friend bool operator==(const Run&, const Run&) = default;
};

enum class BlockKind { Heading, Paragraph, ListItem, Preformatted, Image, Rule };

struct Block {
    BlockKind kind = BlockKind::Paragraph;
    int level = 0;         // heading level 1 to 6
    int indent = 0;        // nesting depth of lists and quotations around the block
    bool ordered = false;  // list item of a numbered list
    int number = 0;        // its number there
    std::vector<Run> runs;
    // Images: the src, alt, width and height attributes (0 when absent), and the target of a
    // link around the image.
    std::string source;
    std::string alt;
    float width = 0;
    float height = 0;
    std::string href;

    // The text of all runs.
    std::string text() const;
};

struct Document {
    std::string title;
    std::vector<Block> blocks;
};

// Never fails: text that is not HTML becomes paragraphs of text.
Document parseDocument(std::string_view html);

}  // namespace ui::html
