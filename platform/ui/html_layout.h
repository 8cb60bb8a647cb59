// The help viewer's layout: a parsed page set in a column of a given width with Pango
// (headings, paragraphs, bulleted and numbered lists, preformatted text, images, rules),
// drawn into a gfx::Context, with the rectangles of its links for hit-testing. Preformatted
// text keeps its lines, except a line wider than the column (a long URL), which is broken
// where a URL may be broken; the document's text itself never changes.
#pragma once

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

    // Draws the page with its top-left corner at `origin`; text is dark grey on whatever is
    // below (the caller paints the background). Only blocks within the clip are drawn.
    void draw(gfx::Context& context, gfx::Point origin = {}) const;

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
