// The help viewer's layout: a parsed page set in a column of a given width with Pango
// (headings, paragraphs, bulleted and numbered lists, preformatted text, images, rules),
// drawn into a gfx::Context, with the rectangles of its links for hit-testing and the places
// of its text for selecting and copying. Preformatted text keeps its lines, except a line
// wider than the column (a long URL), which is broken where a URL may be broken; the
// document's text itself never changes, so what is copied is the text as written.
#pragma once

#include <compare>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/context.h"
#include "platform/gfx/geometry.h"
#include "platform/ui/html_document.h"

namespace ui::html {

class Layout {
  public:
    // Images are read from PNG files named relative to `baseDirectory`; a source that is
    // absolute, has a scheme or climbs out with ".." is not read.
    Layout(Document document, std::filesystem::path baseDirectory);
    ~Layout();
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    const Document& document() const;

    // Lays the page out for a column `width` points wide (margins included).
    void setWidth(float width);
    float width() const;
    // The height of the laid-out page, margins included.
    float height() const;

    // A place in the page's text: before byte `offset` of the text of block `block` (the
    // document's text, in which a broken line is whole and has no marks). Places order as
    // the page reads.
    struct Position {
        std::size_t block = 0;
        std::size_t offset = 0;
        friend auto operator<=>(const Position&, const Position&) = default;
    };
    // The text from `from` up to `to`; empty when they are one place.
    struct Range {
        Position from;
        Position to;
        bool empty() const { return !(from < to); }
        friend bool operator==(const Range&, const Range&) = default;
    };

    // Draws the page with its top-left corner at `origin`; text is dark grey on whatever is
    // below (the caller paints the background), the text of `selection` on a light blue
    // highlight. Only blocks within the clip are drawn.
    void draw(gfx::Context& context, gfx::Point origin, const Range& selection) const;
    void draw(gfx::Context& context, gfx::Point origin = {}) const;

    // The place in the text nearest `p` (page coordinates): within a block's lines, between
    // the letters there; above a block's text (in the space before it), the start of that
    // text; below the last, the end of the page.
    Position positionAt(gfx::Point p) const;
    // The word drawn at `p` (page coordinates; Unicode's word boundaries), or the one
    // character there when it is no word's (a space, a sign); as positionAt, outside the text.
    Range wordAt(gfx::Point p) const;
    // All the text of the page.
    Range wholePage() const;
    // The text of `range` as it is copied: each block's own text (a broken line whole, without
    // its marks; a list item without its bullet), blocks apart by a line break and paragraphs
    // by an empty line, as a browser copies them.
    std::string text(const Range& range) const;
    // Where `range` is highlighted: a rectangle for each piece of each line, page coordinates.
    std::vector<gfx::Rect> rangeRects(const Range& range) const;

    struct LinkArea {
        std::string href;
        gfx::Rect rect;  // in page coordinates
    };
    // Every piece of every link (a link that wraps has one area per line), in page order.
    std::vector<LinkArea> linkAreas() const;
    // The target of the link under `p` (page coordinates), if any.
    std::optional<std::string> linkAt(gfx::Point p) const;

    // The text of each line of a block as laid out (index in document order; none for a
    // block without text). A preformatted line too wide for the column is broken after
    // "?", "&" or "/" where it can be, and its continuation lines, set in, start with a mark.
    std::vector<std::string> lines(std::size_t block) const;

    // The frame of each shown block, in document order (blocks that show nothing, such as a
    // missing image without alt text, have an empty frame).
    std::vector<gfx::Rect> blockFrames() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui::html
