/*
 * Lays a parsed Document out in page coordinates for the current width, draws it, and answers the
 * viewer's questions about links, caret positions, words, selection rectangles and copied text.
 * The constructor builds one Item per block, with its font, Pango attributes, link byte ranges or
 * image, then place() stacks the items top to bottom; setWidth runs place() again. Each text item
 * keeps a measured PangoLayout that the later queries read. Preformatted text too wide for its
 * column gets line separators inserted at break offsets, so offsets are translated between the
 * stored text and the shown text. Drawing sets up a fresh layout per item through Item::configure,
 * with the same settings used for measuring.
 */
#include "platform/ui/html_layout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <utility>

#include "platform/gfx/image.h"
#include "platform/gfx/pango_text.h"

namespace ui::html {
namespace {

// Page margin, used left, right, top and bottom.
constexpr float kMargin = 20;
// Added per level of Block::indent; draw() also widens its culling box by this much so list
// markers hanging left of a frame are not culled.
constexpr float kListIndent = 26;
constexpr float kBodySize = 16;
constexpr gfx::Color kTextColor{0.13f, 0.13f, 0.13f, 1};
constexpr gfx::Color kRuleColor{0.8f, 0.8f, 0.8f, 1};
constexpr gfx::Color kPreformattedBackground{0.95f, 0.95f, 0.95f, 1};
// Links: blue and underlined; 16-bit components for Pango.
constexpr guint16 kLinkRed = 0x0000, kLinkGreen = 0x5a00, kLinkBlue = 0xbf00;
const char* const kMonospace = "Liberation Mono";
// Preformatted text: its padding, and how far a continuation line of a broken line stands in.
constexpr float kPreformattedPadding = 8;
constexpr float kContinuationIndent = 18;
constexpr gfx::Color kContinuationMarkColor{0.45f, 0.45f, 0.45f, 1};
// Behind selected text: a light blue on which the dark text and the blue links stay readable.
constexpr gfx::Color kSelectionColor{0.70f, 0.84f, 1.0f, 1};
// U+2028 LINE SEPARATOR: Pango breaks the line there and keeps the paragraph, so a hanging
// indent sets the continuation apart.
constexpr std::string_view kLineSeparator = "\u2028";

// Levels 1 to 3 get larger sizes; level 4 and up, and any other value, use the body size.
float headingSize(int level) {
    switch (level) {
        case 1:
            return 26;
        case 2:
            return 21;
        case 3:
            return 18;
        default:
            return kBodySize;
    }
}

// Space above and below a block.
struct Spacing {
    // place() collapses these: the gap between two blocks is the larger of the earlier block's
    // `after` and the later block's `before`, not their sum.
    float before, after;
};
// Example: a paragraph (after 12) followed by a level-1 heading (before 14) gives a gap of max(14,
// 12) = 14 points.
Spacing spacingOf(const Block& b) {
    switch (b.kind) {
        case BlockKind::Heading:
            return {b.level <= 2 ? 14.0f : 10.0f, 6};
        case BlockKind::ListItem:
            return {0, 5};
        case BlockKind::Rule:
            return {6, 12};
        default:
            return {0, 12};
    }
}

// A source that names a file inside the page's folder.
std::optional<std::filesystem::path> localImage(const std::filesystem::path& base,
                                                const std::string& source) {
    // Rejects empty sources, any source containing ':' (a scheme such as "http:"), and absolute
    // paths starting with '/'.
    if (source.empty() || source.find(':') != std::string::npos || source.front() == '/') {
        return std::nullopt;
    }
    std::filesystem::path relative(source);
    // Rejects every source with a ".." component anywhere, so "a/../b.png" is refused too.
    for (const auto& part : relative) {
        if (part == "..")
            return std::nullopt;
    }
    return base / relative;
}

// One laid-out block. It owns one reference each to `attributes` and `layout`, released in the
// destructor, so copying is deleted and Impl keeps items through unique_ptr.
struct Item {
    const Block* block = nullptr;
    gfx::Rect frame;     // the block's box, page coordinates
    float textX = 0;     // where the text starts (after a list marker)
    std::string text;    // all runs
    std::string marker;  // "•" or "3." for list items
    // Byte ranges are offsets into `text`, never into the shown text with separators; configure
    // shifts a copy when breaks exist.
    PangoAttrList* attributes = nullptr;
    gfx::Font font;
    // Null for rules, images and empty text. place() replaces it each time, so anything read from
    // it is valid only until the next place().
    PangoLayout* layout = nullptr;  // measured layout, for the link areas
    // Links: byte ranges in `text` and their targets.
    struct Link {
        int start, end;
        std::string href;
    };
    std::vector<Link> links;
    // Points into Impl::images, whose map nodes do not move; null when the block is not an image
    // or the image could not be loaded.
    const gfx::Image* image = nullptr;
    // Preformatted text too wide for its column: the byte offsets in `text` where a line is
    // broken, each the start of a continuation line. The text itself stays whole.
    std::vector<int> breaks;

    Item() = default;
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    ~Item() {
        if (attributes)
            pango_attr_list_unref(attributes);
        if (layout)
            g_object_unref(layout);
    }

    // Sets up either the measuring layout or a drawing layout. Both must be configured alike,
    // because link areas, selection and hit-testing read the measuring layout while the drawn one
    // is what the user sees.
    void configure(PangoLayout* l, float wrapWidth) const {
        PangoFontDescription* d = gfx::pango::describe(font);
        pango_layout_set_font_description(l, d);
        pango_font_description_free(d);
        // With no breaks the stored text and attributes are used as they are.
        if (breaks.empty()) {
            pango_layout_set_text(l, text.data(), static_cast<int>(text.size()));
            pango_layout_set_attributes(l, attributes);
        } else {
            const std::string shown = shownText();
            PangoAttrList* shifted = pango_attr_list_copy(attributes);
            // pango_attr_list_update with 0 removed and 3 added pushes every attribute at or after
            // the break 3 bytes later. Walking the breaks from the last to the first keeps each
            // earlier offset valid in the text's own coordinates.
            for (auto at = breaks.rbegin(); at != breaks.rend(); ++at) {
                pango_attr_list_update(shifted, *at, 0, static_cast<int>(kLineSeparator.size()));
            }
            pango_layout_set_text(l, shown.data(), static_cast<int>(shown.size()));
            pango_layout_set_attributes(l, shifted);
            pango_attr_list_unref(shifted);
            // A negative indent in Pango indents every line but the first of a paragraph. The
            // separators keep a single paragraph, so each continuation line stands in by
            // kContinuationIndent.
            pango_layout_set_indent(l, static_cast<int>(-kContinuationIndent * PANGO_SCALE));
        }
        // -1 turns wrapping off for preformatted text; its lines break only at "\n" and at the
        // inserted separators. Other blocks wrap at the given width, clamped to at least 1 point.
        pango_layout_set_width(l, block->kind == BlockKind::Preformatted
                                      ? -1
                                      : static_cast<int>(std::max(wrapWidth, 1.0f) * PANGO_SCALE));
        pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
    }

    // The text as the layout holds it: a line separator at each break.
    std::string shownText() const {
        std::string shown = text;
        // Inserting from the last break back keeps the remaining break offsets valid. Example:
        // text "abcdef" with breaks {2, 4} becomes "ab" + separator + "cd" + separator + "ef".
        for (auto at = breaks.rbegin(); at != breaks.rend(); ++at)
            shown.insert(static_cast<std::size_t>(*at), kLineSeparator);
        return shown;
    }

    // Where a byte offset of `text` lies in the text as shown.
    int shownOffset(int offset) const {
        // upper_bound counts the breaks at or before `offset`, so an offset equal to a break lands
        // after its separator, at the start of the continuation line. Example: breaks {10, 20},
        // offset 20 gives 20 + 2 * 3 = 26.
        const auto before = std::upper_bound(breaks.begin(), breaks.end(), offset) - breaks.begin();
        return offset + static_cast<int>(before * kLineSeparator.size());
    }

    // Where a byte offset of the text as shown lies in `text`; within a line separator, at
    // the break it stands for.
    int textOffset(int shown) const {
        // Example with breaks {10, 20}: the first separator occupies shown bytes 10 to 12, so
        // shown 11 gives 10 and shown 15 gives 15 - 3 = 12.
        const int separator = static_cast<int>(kLineSeparator.size());
        int before = 0;
        for (int at : breaks) {
            const int start = at + before * separator;
            if (shown < start)
                break;
            if (shown < start + separator)
                return at;
            ++before;
        }
        return shown - before * separator;
    }
};

// Whether a line of preformatted text may break after the character at `i`: after "?", "&"
// and "/" (but not inside "//"), where a URL may be broken without reading as two.
bool breaksAfter(const std::string& text, std::size_t i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    return c == '?' || c == '&' || (c == '/' && next != '/');
}

// The breaks of a preformatted text laid out unwrapped in `layout`, so that no line is wider
// than `width`: at the last place a URL may break that fits, else (a line without one) at the
// last character that fits. Continuation lines are `indent` narrower.
std::vector<int> preformattedBreaks(PangoLayout* layout, const std::string& text, float width,
                                    float indent) {
    // Expects `layout` to be configured with no breaks, so its byte indices are those of `text`.
    // Each Pango line here is one hard line ending at "\n".
    std::vector<int> breaks;
    const int full = static_cast<int>(width * PANGO_SCALE);
    const int narrower = static_cast<int>((width - indent) * PANGO_SCALE);
    // `room` starts at the full width on each hard line and narrows only for that line's
    // continuations.
    for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
        PangoLayoutLine* line = static_cast<PangoLayoutLine*>(l->data);
        const int end = line->start_index + line->length;
        PangoRectangle logical;
        pango_layout_line_get_extents(line, nullptr, &logical);
        // x() gives a byte index's x position on the line; an index at or past the line end maps
        // to the line's full width.
        auto x = [&](int index) {
            int at = 0;
            if (index >= end)
                return logical.width;
            pango_layout_line_index_to_x(line, index, 0, &at);
            return at;
        };
        int start = line->start_index;
        int room = full;
        // While the part of the line after `origin` is wider than `room`, scan forward for the
        // last character boundary that fits and the last URL break that fits.
        for (int origin = x(start); logical.width - origin > room; origin = x(start)) {
            int atBreak = -1, atCharacter = -1;
            const char* const from = text.data() + start;
            for (const char* p = from; p < text.data() + end;) {
                const char* after = g_utf8_next_char(p);
                const int index = static_cast<int>(after - text.data());
                // The line's last character never becomes a candidate, so a cut always leaves
                // something for the rest of the line.
                if (index >= end || x(index) - origin > room)
                    break;
                atCharacter = index;
                if (breaksAfter(text, static_cast<std::size_t>(p - text.data())))
                    atBreak = index;
                p = after;
            }
            // A line that cannot hold one character takes one all the same.
            const int cut = atBreak > start ? atBreak
                            : atCharacter > start
                                ? atCharacter
                                : static_cast<int>(g_utf8_next_char(from) - text.data());
            if (cut >= end)
                break;
            breaks.push_back(cut);
            start = cut;
            // Example: width 300 and indent 18 allow a first segment of 300 points and 282 points
            // for each continuation.
            room = narrower;
        }
    }
    return breaks;
}

// The short hooked arrow that starts a continuation line, in the indent left of the text:
// `left` is the start of the line's text, `middle` the height of its lower-case letters' middle.
void drawContinuationMark(gfx::Context& context, float left, float middle) {
    // With the 18-point indent the arrow runs from 14 to 4 points left of the text: a short
    // vertical stroke down to `middle`, a horizontal stroke, then a two-stroke head at its right
    // end.
    const float x0 = left - kContinuationIndent + 4, x1 = left - 4;
    context.setStrokeColor(kContinuationMarkColor);
    context.setLineWidth(1.5f);
    context.beginPath();
    context.moveTo(x0, middle - 6);
    context.addLineTo(x0, middle);
    context.addLineTo(x1, middle);
    context.moveTo(x1 - 4, middle - 4);
    context.addLineTo(x1, middle);
    context.addLineTo(x1 - 4, middle + 4);
    context.strokePath();
}

// Sets the attribute's byte range before inserting; once inserted, the list owns the attribute.
void insert(PangoAttrList* list, PangoAttribute* a, std::size_t start, std::size_t end) {
    a->start_index = static_cast<guint>(start);
    a->end_index = static_cast<guint>(end);
    pango_attr_list_insert(list, a);
}

}  // namespace

// Holds the document and the state derived from it. `items` line up by index with document.blocks,
// and each item's `block` pointer points into `document`, so the document must not change after
// build().
struct Layout::Impl {
    Document document;
    std::filesystem::path base;
    // Stays 0 until setWidth, so the constructor's placement uses 1-point columns.
    float width = 0;
    float height = 0;
    std::vector<std::unique_ptr<Item>> items;
    // One entry per distinct source, including failures stored as an empty optional, so each
    // source is looked up and loaded at most once.
    std::map<std::string, std::optional<gfx::Image>> images;

    const gfx::Image* imageFor(const std::string& source) {
        auto found = images.find(source);
        if (found == images.end()) {
            std::optional<gfx::Image> image;
            if (auto path = localImage(base, source))
                image = gfx::Image::loadPNG(path->string());
            found = images.emplace(source, std::move(image)).first;
        }
        return found->second ? &*found->second : nullptr;
    }

    // Image blocks with no loadable image and no alt text, and rule blocks, get no text; place()
    // gives empty-text items a zero frame.
    void build() {
        items.clear();
        for (const Block& b : document.blocks) {
            auto item = std::make_unique<Item>();
            item->block = &b;
            if (b.kind == BlockKind::Image) {
                item->image = imageFor(b.source);
                // The alt text is used only when the image is missing; it is shown oblique and
                // bracketed, e.g. alt "Diagram" becomes "[Diagram]", and it links to the block's
                // href.
                if (!item->image && !b.alt.empty()) {
                    // A picture that cannot be shown is replaced by its description.
                    item->text = "[" + b.alt + "]";
                    item->font = gfx::Font("Helvetica-Oblique", kBodySize);
                    item->attributes = gfx::pango::plainAttributes();
                    if (!b.href.empty()) {
                        item->links.push_back({0, static_cast<int>(item->text.size()), b.href});
                    }
                }
            } else if (b.kind != BlockKind::Rule) {
                buildText(*item, b);
            }
            if (b.kind == BlockKind::ListItem) {
                // Ordered items show their number with a period, e.g. "3."; others show a bullet.
                item->marker = b.ordered ? std::to_string(b.number) + "." : "\u2022";
            }
            items.push_back(std::move(item));
        }
    }

    void buildText(Item& item, const Block& b) {
        // Headings use headingSize, preformatted text 14 points, everything else the body size.
        float size = b.kind == BlockKind::Heading        ? headingSize(b.level)
                     : b.kind == BlockKind::Preformatted ? 14
                                                         : kBodySize;
        item.font = b.kind == BlockKind::Heading ? gfx::Font("Helvetica-Bold", size)
                                                 : gfx::Font("Helvetica", size);
        if (b.kind == BlockKind::Preformatted)
            item.font = gfx::Font(kMonospace, size);
        item.attributes = gfx::pango::plainAttributes();
        for (const Run& r : b.runs) {
            std::size_t start = item.text.size();
            item.text += gfx::pango::validUtf8(r.text);
            std::size_t end = item.text.size();
            // Heading fonts are already bold, so no weight attribute is added in headings.
            if (r.bold && b.kind != BlockKind::Heading) {
                insert(item.attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD), start, end);
            }
            if (r.italic)
                insert(item.attributes, pango_attr_style_new(PANGO_STYLE_ITALIC), start, end);
            // Inside preformatted blocks the whole font is already monospace; elsewhere code runs
            // get the monospace family at 0.9 scale.
            if (r.code && b.kind != BlockKind::Preformatted) {
                const std::string code =
                    gfx::pango::families(gfx::Font(kMonospace, size).faceFamily());
                insert(item.attributes, pango_attr_family_new(code.c_str()), start, end);
                insert(item.attributes, pango_attr_scale_new(0.9), start, end);
            }
            if (!r.href.empty()) {
                insert(item.attributes, pango_attr_foreground_new(kLinkRed, kLinkGreen, kLinkBlue),
                       start, end);
                insert(item.attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), start,
                       end);
                // Consecutive runs that link to the same target form one link. Example: "see " and
                // a bold "here" both linking to "a.html" give one link covering both.
                if (!item.links.empty() && item.links.back().end == static_cast<int>(start) &&
                    item.links.back().href == r.href) {
                    item.links.back().end = static_cast<int>(end);
                } else {
                    item.links.push_back({static_cast<int>(start), static_cast<int>(end), r.href});
                }
            }
        }
    }

    // Recomputes every frame and measuring layout for the current width and sets the page height.
    // It must run after build() and again after each width change.
    void place() {
        float y = kMargin;
        float previousAfter = 0;
        bool first = true;
        for (auto& item : items) {
            const Block& b = *item->block;
            Spacing s = spacingOf(b);
            // The first block gets no `before` space. Later blocks add only the part of their
            // `before` that the previous `after` does not cover.
            if (!first)
                y += std::max(s.before, previousAfter) - previousAfter;
            // Example: indent 2 gives left = 20 + 2 * 26 = 72 points.
            float left = kMargin + b.indent * kListIndent;
            float columnWidth = std::max(width - left - kMargin, 1.0f);
            float h = 0;
            if (item->layout) {
                g_object_unref(item->layout);
                item->layout = nullptr;
            }
            if (b.kind == BlockKind::Rule) {
                h = 1;
            } else if (item->image) {
                gfx::Size natural = item->image->size();
                float w = b.width > 0 ? b.width : natural.width;
                float hh = b.height > 0 ? b.height
                           : b.width > 0 && natural.width > 0
                               ? natural.height * b.width / natural.width
                               : natural.height;
                // Too wide for the column: shrunk to the column width, keeping the ratio. E.g.
                // 600x300 in a 500-point column becomes 500x250.
                if (w > columnWidth && w > 0) {
                    hh *= columnWidth / w;
                    w = columnWidth;
                }
                item->frame = {left, y, w, hh};
                h = hh;
            } else if (!item->text.empty()) {
                item->layout = gfx::pango::measuringLayout();
                const bool preformatted = b.kind == BlockKind::Preformatted;
                // Preformatted blocks get 8 points of padding on every side, taken out of the wrap
                // width and added to the height.
                const float pad = preformatted ? kPreformattedPadding : 0;
                item->breaks.clear();
                item->configure(item->layout, columnWidth - 2 * pad);
                PangoRectangle logical;
                pango_layout_get_extents(item->layout, nullptr, &logical);
                // Only unwrapped preformatted text can be wider than its column, since other
                // blocks wrap.
                if (preformatted && logical.width / float(PANGO_SCALE) > columnWidth - 2 * pad) {
                    // Too wide for the column: broken where a URL may break, the rest of
                    // each broken line standing in on lines of its own.
                    item->breaks = preformattedBreaks(item->layout, item->text,
                                                      columnWidth - 2 * pad, kContinuationIndent);
                    // Configuring again, now with breaks, inserts the separators, so the layout
                    // and extents below reflect the broken lines.
                    item->configure(item->layout, columnWidth - 2 * pad);
                    pango_layout_get_extents(item->layout, nullptr, &logical);
                }
                h = logical.height / float(PANGO_SCALE) + 2 * pad;
                item->textX = left + pad;
                // Preformatted blocks fill the column so their background spans it; other text
                // frames are as wide as their longest line.
                float w = b.kind == BlockKind::Preformatted ? columnWidth
                                                            : logical.width / float(PANGO_SCALE);
                item->frame = {left, y, w, h};
                item->textX = left + pad;
            } else {
                item->frame = {left, y, 0, 0};
                // Leaves `previousAfter` and `first` as they were, so an item that shows nothing
                // does not add its own `after` space.
                continue;  // shows nothing
            }
            if (b.kind == BlockKind::Rule)
                item->frame = {left, y, columnWidth, 1};
            y += h + s.after;
            previousAfter = s.after;
            first = false;
        }
        // The last block's `after` space is replaced by the bottom margin. A page that shows
        // nothing is two margins high.
        height = y - previousAfter + kMargin;
        if (first)
            height = 2 * kMargin;
    }

    // The top of a text item's first line, for drawing.
    gfx::Point textOrigin(const Item& item) const {
        // `textX` already includes the padding; this adds the top padding.
        float pad = item.block->kind == BlockKind::Preformatted ? kPreformattedPadding : 0;
        return {item.textX, item.frame.y() + pad};
    }

    // Marks the continuation lines of a broken preformatted item drawn at `at`.
    void drawContinuationMarks(gfx::Context& context, const Item& item, gfx::Point at) const {
        // Uses the measuring layout for geometry; it matches the drawn one because both come from
        // configure.
        if (item.breaks.empty() || !item.layout)
            return;
        std::vector<int> starts;
        for (int offset : item.breaks)
            starts.push_back(item.shownOffset(offset));
        // Approximates the x-height as half the font size, so the mark sits a quarter of the font
        // size above the baseline, e.g. 3.5 points for 14-point text.
        const float xHeight = item.font.size() * 0.5f;
        PangoLayoutIter* it = pango_layout_get_iter(item.layout);
        do {
            const PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
            // `continue` in this do-while still goes through the condition, so the iterator
            // advances.
            if (std::find(starts.begin(), starts.end(), line->start_index) == starts.end())
                continue;
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            const float baseline = pango_layout_iter_get_baseline(it) / float(PANGO_SCALE);
            drawContinuationMark(context, at.x + logical.x / float(PANGO_SCALE),
                                 at.y + baseline - xHeight / 2);
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
    }

    // The item of block `index` when it shows text, else null.
    const Item* textItem(std::size_t index) const {
        // Only items that got a layout in place() count, so rules, images and empty items are
        // skipped.
        return index < items.size() && items[index]->layout ? items[index].get() : nullptr;
    }

    // The part of `range` in block `index`, as byte offsets of its text (equal when none).
    std::pair<std::size_t, std::size_t> part(std::size_t index, const Range& range) const {
        const Item* item = textItem(index);
        // Example: range {2,5} to {4,3} gives block 2 from offset 5 to its end, block 3 whole,
        // block 4 from 0 to 3, and every other block nothing.
        if (!item || range.empty() || index < range.from.block || index > range.to.block)
            return {0, 0};
        const std::size_t size = item->text.size();
        const std::size_t from = index == range.from.block ? std::min(range.from.offset, size) : 0;
        const std::size_t to = index == range.to.block ? std::min(range.to.offset, size) : size;
        // Offsets are clamped to the text size, and `to` never falls below `from`.
        return {from, std::max(from, to)};
    }

    // What a point in a text item's lines finds: the place between two characters nearest it
    // (a caret's), or the character drawn there.
    enum class Find { Caret, Character };

    // The text offset that `p` (page coordinates) finds in a text item's lines.
    std::size_t offsetAt(const Item& item, gfx::Point p, Find find) const {
        const gfx::Point at = textOrigin(item);
        int index = 0, trailing = 0;
        // Pango reports the grapheme under the point and a trailing count that is non-zero when
        // the point is in its right half.
        pango_layout_xy_to_index(item.layout, static_cast<int>((p.x - at.x) * PANGO_SCALE),
                                 static_cast<int>((p.y - at.y) * PANGO_SCALE), &index, &trailing);
        const char* shown = pango_layout_get_text(item.layout);
        const char* place = shown + index;
        // For a caret, a point in a character's right half moves past it so the caret goes after
        // it. For a character, the one under the point is kept.
        for (; find == Find::Caret && trailing > 0 && *place; --trailing)
            place = g_utf8_next_char(place);
        // Maps from the shown text back to `text`, so a point on a line separator resolves to its
        // break.
        const int offset = item.textOffset(static_cast<int>(place - shown));
        return std::min(static_cast<std::size_t>(std::max(offset, 0)), item.text.size());
    }

    // The place `p` (page coordinates) finds in the page's text (Layout::positionAt).
    Position positionAt(gfx::Point p, Find find) const;

    // Adds the rectangles of the part of `range` in block `index`, line by line.
    void addRangeRects(std::size_t index, const Range& range, std::vector<gfx::Rect>& rects) const {
        const auto [from, to] = part(index, range);
        if (from == to)
            return;
        const Item& item = *items[index];
        // The range is in stored-text offsets, while the layout lines are in shown offsets.
        const int start = item.shownOffset(static_cast<int>(from));
        const int end = item.shownOffset(static_cast<int>(to));
        const gfx::Point at = textOrigin(item);
        PangoLayoutIter* it = pango_layout_get_iter(item.layout);
        do {
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
            const int first = std::max(start, line->start_index);
            const int last = std::min(end, line->start_index + line->length);
            if (first >= last)
                continue;
            int top = 0, bottom = 0;
            pango_layout_iter_get_line_yrange(it, &top, &bottom);
            int* ranges = nullptr;
            int count = 0;
            // Pango returns pairs of x positions; bidirectional text can give several pairs for
            // one line.
            pango_layout_line_get_x_ranges(line, first, last, &ranges, &count);
            for (int k = 0; k < count; ++k) {
                const float left = ranges[2 * k] / float(PANGO_SCALE);
                const float right = ranges[2 * k + 1] / float(PANGO_SCALE);
                if (right > left) {
                    // Each rectangle spans the full line height, in page coordinates without the
                    // drawing origin.
                    rects.push_back({at.x + left, at.y + top / float(PANGO_SCALE), right - left,
                                     (bottom - top) / float(PANGO_SCALE)});
                }
            }
            g_free(ranges);
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
    }

    // The highlight behind the selected text of block `index`, drawn at `origin`.
    void drawSelection(gfx::Context& context, std::size_t index, const Range& selection,
                       gfx::Point origin) const {
        // Drawn before the text, so the text stays on top of the highlight.
        std::vector<gfx::Rect> rects;
        addRangeRects(index, selection, rects);
        context.setFillColor(kSelectionColor);
        for (const gfx::Rect& r : rects)
            context.fillRect(r.offsetBy(origin.x, origin.y));
    }
};

// Builds the items, then places them at width 0; the viewer's setWidth gives the real layout.
Layout::Layout(Document document, std::filesystem::path baseDirectory)
    : impl_(std::make_unique<Impl>()) {
    impl_->document = std::move(document);
    impl_->base = std::move(baseDirectory);
    impl_->build();
    impl_->place();
}

Layout::~Layout() = default;

const Document& Layout::document() const {
    return impl_->document;
}

void Layout::setWidth(float width) {
    // An unchanged width keeps the existing layouts, so link areas and offsets stay the same.
    if (width == impl_->width)
        return;
    impl_->width = width;
    // New layouts are made, so link areas and positions taken earlier no longer apply.
    impl_->place();
}

float Layout::width() const {
    return impl_->width;
}
float Layout::height() const {
    return impl_->height;
}

void Layout::draw(gfx::Context& context, gfx::Point origin) const {
    draw(context, origin, Range{});
}

void Layout::draw(gfx::Context& context, gfx::Point origin, const Range& selection) const {
    // Items outside the clip's bounding box are skipped.
    gfx::Rect clip = context.clipBoundingBox();
    for (std::size_t index = 0; index < impl_->items.size(); ++index) {
        const Item& item = *impl_->items[index];
        const Block& b = *item.block;
        gfx::Rect frame = item.frame.offsetBy(origin.x, origin.y);
        // Items with nothing to show are skipped, except list items, whose marker is still drawn.
        if (frame.isEmpty() && item.marker.empty())
            continue;
        // Markers hang left of the frame; allow for them when culling.
        if (!frame.insetBy(-kListIndent, -2).intersects(clip))
            continue;
        // Each item's colours, font and interpolation are set inside a save/restore pair so none
        // carry over to the next item.
        context.save();
        if (b.kind == BlockKind::Rule) {
            context.setFillColor(kRuleColor);
            context.fillRect(frame);
        } else if (item.image) {
            context.setInterpolation(gfx::Interpolation::Smooth);
            context.drawImage(frame, *item.image);
        } else if (!item.text.empty()) {
            if (b.kind == BlockKind::Preformatted) {
                context.setFillColor(kPreformattedBackground);
                context.fillRect(frame);
            }
            impl_->drawSelection(context, index, selection, origin);
            context.setFillColor(kTextColor);
            gfx::Point at = impl_->textOrigin(item) + origin;
            float wrap = item.frame.width();
            // Recomputes the column as place() did, since frame.x equals place()'s `left`.
            // Non-preformatted text must wrap at the same width it was measured at, not at its
            // narrower frame width.
            float columnWidth = std::max(impl_->width - (item.frame.x()) - kMargin, 1.0f);
            if (b.kind != BlockKind::Preformatted)
                wrap = columnWidth;
            context.drawLayout(at, [&](PangoLayout* l) { item.configure(l, wrap); });
            impl_->drawContinuationMarks(context, item, at);
            if (!item.marker.empty()) {
                gfx::Font markerFont("Helvetica", kBodySize);
                context.setFont(markerFont);
                // The marker sits on the first line's baseline, 8 points left of the text,
                // right-aligned by its own advance.
                float baseline = at.y + pango_layout_get_baseline(item.layout) / float(PANGO_SCALE);
                float advance = markerFont.advance(item.marker);
                context.drawText(item.marker, {at.x - 8 - advance, baseline});
            }
        }
        context.restore();
    }
}

// Areas are in page coordinates, without a drawing origin. An image with a link gives its whole
// frame; text links give one area per line they cover.
std::vector<Layout::LinkArea> Layout::linkAreas() const {
    std::vector<LinkArea> areas;
    for (const auto& owned : impl_->items) {
        const Item& item = *owned;
        if (item.image && !item.block->href.empty()) {
            areas.push_back({item.block->href, item.frame});
            continue;
        }
        if (!item.layout || item.links.empty())
            continue;
        gfx::Point at = impl_->textOrigin(item);
        for (const Item::Link& link : item.links) {
            PangoLayoutIter* it = pango_layout_get_iter(item.layout);
            do {
                PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
                // Pango yields a null run at the end of each line; `continue` moves on to the next
                // run.
                if (!run)
                    continue;
                int start = run->item->offset;
                int end = start + run->item->length;
                // Run offsets are in the shown text, so the link's stored-text range is translated
                // before comparing.
                if (end <= item.shownOffset(link.start) || start >= item.shownOffset(link.end))
                    continue;
                PangoRectangle logical;
                pango_layout_iter_get_run_extents(it, nullptr, &logical);
                gfx::Rect r(
                    at.x + logical.x / float(PANGO_SCALE), at.y + logical.y / float(PANGO_SCALE),
                    logical.width / float(PANGO_SCALE), logical.height / float(PANGO_SCALE));
                if (r.width() <= 0)
                    continue;
                // Neighbouring runs of one link on one line merge into one area.
                if (!areas.empty() && areas.back().href == link.href &&
                    areas.back().rect.y() == r.y() &&
                    std::abs(areas.back().rect.maxX() - r.minX()) < 0.5f) {
                    // Two areas merge when they have the same target, the same top and edges
                    // within half a point.
                    areas.back().rect = areas.back().rect.united(r);
                } else {
                    areas.push_back({link.href, r});
                }
            } while (pango_layout_iter_next_run(it));
            pango_layout_iter_free(it);
        }
    }
    return areas;
}

std::optional<std::string> Layout::linkAt(gfx::Point p) const {
    // Builds every link area again on each call; the first area containing the point wins.
    for (const LinkArea& area : linkAreas()) {
        if (area.rect.contains(p))
            return area.href;
    }
    return std::nullopt;
}

// One string per laid-out line, cut from the shown text; empty for blocks that show no text.
std::vector<std::string> Layout::lines(std::size_t block) const {
    std::vector<std::string> texts;
    if (block >= impl_->items.size() || !impl_->items[block]->layout)
        return texts;
    const Item& item = *impl_->items[block];
    const std::string shown = item.shownText();
    for (GSList* l = pango_layout_get_lines_readonly(item.layout); l; l = l->next) {
        const PangoLayoutLine* line = static_cast<PangoLayoutLine*>(l->data);
        std::string text = shown.substr(static_cast<std::size_t>(line->start_index),
                                        static_cast<std::size_t>(line->length));
        // A broken line ends with the separator that was inserted, which is not part of the page's
        // text.
        if (text.ends_with(kLineSeparator))
            text.resize(text.size() - kLineSeparator.size());
        texts.push_back(std::move(text));
    }
    return texts;
}

// Only the vertical position chooses the block; text items are checked top to bottom.
Layout::Position Layout::Impl::positionAt(gfx::Point p, Find find) const {
    std::optional<std::size_t> last;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const Item* item = textItem(index);
        if (!item)
            continue;
        // A point in the gap above a text item goes to the start of that item.
        if (p.y < item->frame.minY())
            return {index, 0};
        if (p.y < item->frame.maxY())
            return {index, offsetAt(*item, p, find)};
        last = index;
    }
    // With no text item the default Position is returned. A point below all text goes to the end
    // of the last text item.
    if (!last)
        return {};
    return {*last, items[*last]->text.size()};
}

Layout::Position Layout::positionAt(gfx::Point p) const {
    return impl_->positionAt(p, Impl::Find::Caret);
}

Layout::Range Layout::wordAt(gfx::Point p) const {
    // Character mode, so a click on a character's right half selects that character's word, not
    // the next one.
    const Position position = impl_->positionAt(p, Impl::Find::Character);
    const Item* item = impl_->textItem(position.block);
    if (!item || item->text.empty())
        return {position, position};
    int attributes = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(item->layout, &attributes);
    const char* shown = pango_layout_get_text(item->layout);
    // Pango gives one log attribute per character plus one for the end of the text.
    const int characters = attributes - 1;
    const int byte =
        item->shownOffset(static_cast<int>(std::min(position.offset, item->text.size())));
    int at = static_cast<int>(g_utf8_pointer_to_offset(shown, shown + byte));
    // At the end of a line, the character before it.
    if (at > 0 && (at >= characters || *g_utf8_offset_to_pointer(shown, at) == '\n'))
        --at;
    int from = at, to = at + 1;
    // Walks back from `at` to the nearest word start and extends it to its word end. Example "ab
    // cd": a click on 'd' (at 4) finds the start at 3 and the end at 5, giving "cd". A click on
    // the space (at 2) meets the end of "ab" first and gives only the space.
    for (int j = at; j >= 0; --j) {
        if (attrs[j].is_word_start) {
            from = j;
            to = j + 1;
            while (to < characters && !attrs[to].is_word_end)
                ++to;
            break;
        }
        if (attrs[j].is_word_end)
            break;  // between words: the character alone
    }
    const auto offset = [&](int character) {
        const char* place = g_utf8_offset_to_pointer(shown, character);
        return static_cast<std::size_t>(item->textOffset(static_cast<int>(place - shown)));
    };
    // Character indexes go back through shown bytes to stored-text offsets.
    return {{position.block, offset(from)}, {position.block, offset(to)}};
}

// Runs from the start of the first text item that is not empty to the end of the last one; with no
// text, the default empty Range is returned.
Layout::Range Layout::wholePage() const {
    Range whole;
    bool first = true;
    for (std::size_t index = 0; index < impl_->items.size(); ++index) {
        const Item* item = impl_->textItem(index);
        if (!item || item->text.empty())
            continue;
        if (first)
            whole.from = {index, 0};
        first = false;
        whole.to = {index, item->text.size()};
    }
    return whole;
}

// Copies stored text, never the line separators inserted at breaks.
std::string Layout::text(const Range& range) const {
    std::string copied;
    const Block* previous = nullptr;
    const std::size_t end = std::min(range.to.block + 1, impl_->items.size());
    for (std::size_t index = range.from.block; index < end; ++index) {
        const auto [from, to] = impl_->part(index, range);
        if (from == to)
            continue;
        const Item& item = *impl_->items[index];
        if (previous) {
            // Blocks are joined by a blank line when either one is a paragraph, and by a single
            // newline otherwise, e.g. between two list items.
            const bool paragraph =
                previous->kind == BlockKind::Paragraph || item.block->kind == BlockKind::Paragraph;
            copied += paragraph ? "\n\n" : "\n";
        }
        copied.append(item.text, from, to - from);
        previous = item.block;
    }
    return copied;
}

std::vector<gfx::Rect> Layout::rangeRects(const Range& range) const {
    std::vector<gfx::Rect> rects;
    for (std::size_t index = 0; index < impl_->items.size(); ++index)
        impl_->addRangeRects(index, range, rects);
    return rects;
}

// One frame per block, index-aligned with document().blocks, including zero-sized frames for
// blocks that show nothing.
std::vector<gfx::Rect> Layout::blockFrames() const {
    std::vector<gfx::Rect> frames;
    for (const auto& item : impl_->items)
        frames.push_back(item->frame);
    return frames;
}

}  // namespace ui::html
