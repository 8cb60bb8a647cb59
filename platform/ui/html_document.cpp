/*
 * Turns HTML into a flat list of styled text blocks. parseDocument runs the gumbo parser and feeds
 * its tree to Builder, which walks it depth-first and carries an inline Style down the recursion.
 * Block-level tags close the open block and open new ones. Inline text has its whitespace
 * collapsed and is appended as runs, which merge while their style matches. At most one block, the
 * last in the document, is open at a time, and finish closes it after the walk.
 */
#include "platform/ui/html_document.h"

#include <gumbo.h>

#include <cstdlib>
#include <optional>

namespace ui::html {

std::string Block::text() const {
    std::string all;
    for (const Run& r : runs)
        all += r.text;
    return all;
}

namespace {

// Deeper nesting than this is not shown (it only comes from broken or hostile pages).
constexpr int kMaximumDepth = 200;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

const char* attribute(const GumboElement& e, const char* name) {
    GumboAttribute* a = gumbo_get_attribute(&e.attributes, name);
    return a ? a->value : nullptr;
}

float numberAttribute(const GumboElement& e, const char* name) {
    const char* v = attribute(e, name);
    if (!v)
        return 0;
    char* end = nullptr;
    double d = std::strtod(v, &end);
    // Missing, non-numeric, zero, negative, NaN or over-100000 values all become 0: "abc" gives 0,
    // "-5" gives 0, "120px" gives 120.
    if (end == v || !(d > 0) || d > 100000)
        return 0;
    return static_cast<float>(d);
}

// Inline formatting inherited by descendants; each element copies its parent's Style and changes
// only its own fields.
struct Style {
    bool bold = false;
    bool italic = false;
    bool code = false;
    bool preformatted = false;
    std::string href;
};

// One frame per open list; counter is the last number handed out.
struct ListFrame {
    bool ordered = false;
    int counter = 0;
};

class Builder {
  public:
    Document document;

    void walk(const GumboNode* node, const Style& style, int depth) {
        // A deeper subtree is dropped whole, which also bounds the recursion.
        if (depth > kMaximumDepth)
            return;
        switch (node->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                addText(node->v.text.text, style);
                return;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
                element(node, style, depth);
                return;
            case GUMBO_NODE_DOCUMENT:
                children(node->v.document.children, style, depth);
                return;
            case GUMBO_NODE_COMMENT:
                return;
        }
    }

    // Must run after walk so that the last open block is trimmed or dropped.
    void finish() { close(); }

  private:
    void children(const GumboVector& kids, const Style& style, int depth) {
        for (unsigned i = 0; i < kids.length; ++i) {
            walk(static_cast<const GumboNode*>(kids.data[i]), style, depth + 1);
        }
    }

    // List nesting plus quote nesting: a list inside a blockquote gives 2.
    int indent() const { return static_cast<int>(lists_.size()) + quotes_; }

    void element(const GumboNode* node, const Style& outer, int depth) {
        const GumboElement& e = node->v.element;
        Style style = outer;
        switch (e.tag) {
            // Never shown.
            case GUMBO_TAG_SCRIPT:
            case GUMBO_TAG_STYLE:
            case GUMBO_TAG_NOSCRIPT:
            case GUMBO_TAG_TEMPLATE:
            case GUMBO_TAG_IFRAME:
            case GUMBO_TAG_OBJECT:
            case GUMBO_TAG_EMBED:
            case GUMBO_TAG_SVG:
            case GUMBO_TAG_MATH:
            case GUMBO_TAG_SELECT:
            case GUMBO_TAG_TEXTAREA:
            case GUMBO_TAG_INPUT:
            case GUMBO_TAG_BUTTON:
                // Returning before the children skips the whole subtree, its text included.
                return;
            case GUMBO_TAG_HEAD:
                head(node, depth);
                return;
            case GUMBO_TAG_H1:
            case GUMBO_TAG_H2:
            case GUMBO_TAG_H3:
            case GUMBO_TAG_H4:
            case GUMBO_TAG_H5:
            case GUMBO_TAG_H6:
                close();
                // The level is counted from H1's tag value, so H3 gives 3.
                open(BlockKind::Heading).level = 1 + (e.tag - GUMBO_TAG_H1);
                children(e.children, style, depth);
                close();
                return;
            case GUMBO_TAG_P:
            case GUMBO_TAG_DIV:
            case GUMBO_TAG_SECTION:
            case GUMBO_TAG_ARTICLE:
            case GUMBO_TAG_MAIN:
            case GUMBO_TAG_HEADER:
            case GUMBO_TAG_FOOTER:
            case GUMBO_TAG_NAV:
            case GUMBO_TAG_ASIDE:
            case GUMBO_TAG_DT:
            case GUMBO_TAG_DD:
            case GUMBO_TAG_FIGURE:
            case GUMBO_TAG_FIGCAPTION:
            case GUMBO_TAG_ADDRESS:
            case GUMBO_TAG_TR:
            case GUMBO_TAG_CAPTION:
                // A paragraph directly inside a list item continues that item.
                if (!(current_ && current_->kind == BlockKind::ListItem &&
                      current_->runs.empty())) {
                    // Otherwise the open block ends, and the paragraph's text starts a new
                    // Paragraph block in addRun when it arrives.
                    close();
                }
                children(e.children, style, depth);
                // Closing after the children makes text after the element start a new block.
                close();
                return;
            case GUMBO_TAG_BLOCKQUOTE:
                close();
                // Quote depth only raises the indent of blocks opened inside it.
                ++quotes_;
                children(e.children, style, depth);
                close();
                --quotes_;
                return;
            case GUMBO_TAG_UL:
            case GUMBO_TAG_OL: {
                close();
                ListFrame frame{e.tag == GUMBO_TAG_OL, 0};
                if (const char* start = attribute(e, "start"); start && frame.ordered) {
                    // start="5" sets the counter to 4, so the first item is numbered 5; a
                    // non-numeric start gives atoi 0, and numbering starts from 0.
                    frame.counter = std::atoi(start) - 1;
                }
                lists_.push_back(frame);
                children(e.children, style, depth);
                close();
                lists_.pop_back();
                return;
            }
            case GUMBO_TAG_LI: {
                close();
                Block& item = open(BlockKind::ListItem);
                if (!lists_.empty()) {
                    item.ordered = lists_.back().ordered;
                    // Numbers are pre-incremented, so without a start attribute the items run 1,
                    // 2, 3.
                    item.number = ++lists_.back().counter;
                } else {
                    item.indent = indent() + 1;  // an item outside a list still gets a bullet
                }
                children(e.children, style, depth);
                close();
                return;
            }
            case GUMBO_TAG_PRE:
                close();
                open(BlockKind::Preformatted);
                // Preformatted style is inherited, so inline tags inside <pre> still keep their
                // whitespace.
                style.preformatted = true;
                style.code = true;
                children(e.children, style, depth);
                close();
                return;
            case GUMBO_TAG_HR:
                close();
                open(BlockKind::Rule);
                close();
                return;
            case GUMBO_TAG_IMG:
                image(e, style);
                return;
            case GUMBO_TAG_BR:
                // A line break is a run, so it stays inside the open block; marking a space drops
                // any whitespace that follows it.
                addRun("\n", style);
                lastWasSpace_ = true;
                return;
            case GUMBO_TAG_A:
                if (const char* href = attribute(e, "href"))
                    style.href = href;
                break;
            case GUMBO_TAG_B:
            case GUMBO_TAG_STRONG:
            // Header cells are shown bold.
            case GUMBO_TAG_TH:
                style.bold = true;
                break;
            case GUMBO_TAG_I:
            case GUMBO_TAG_EM:
            case GUMBO_TAG_CITE:
            case GUMBO_TAG_VAR:
                style.italic = true;
                break;
            case GUMBO_TAG_CODE:
            case GUMBO_TAG_TT:
            case GUMBO_TAG_KBD:
            case GUMBO_TAG_SAMP:
                style.code = true;
                break;
            default:
                break;
        }
        // Table cells get a space on each side so that text in neighbouring cells does not run
        // together; collapsing merges these with nearby spaces.
        if (e.tag == GUMBO_TAG_TD || e.tag == GUMBO_TAG_TH)
            addText(" ", style);
        children(e.children, style, depth);
        if (e.tag == GUMBO_TAG_TD || e.tag == GUMBO_TAG_TH)
            addText(" ", style);
    }

    void head(const GumboNode* node, int depth) {
        const GumboVector& kids = node->v.element.children;
        for (unsigned i = 0; i < kids.length; ++i) {
            auto* kid = static_cast<const GumboNode*>(kids.data[i]);
            // Only title elements are read; their text nodes are joined and collapsed, and a later
            // title replaces an earlier one.
            if (kid->type != GUMBO_NODE_ELEMENT || kid->v.element.tag != GUMBO_TAG_TITLE)
                continue;
            std::string title;
            const GumboVector& t = kid->v.element.children;
            for (unsigned j = 0; j < t.length; ++j) {
                auto* text = static_cast<const GumboNode*>(t.data[j]);
                if (text->type == GUMBO_NODE_TEXT || text->type == GUMBO_NODE_WHITESPACE) {
                    title += text->v.text.text;
                }
            }
            document.title = collapse(title);
        }
        (void)depth;
    }

    void image(const GumboElement& e, const Style& style) {
        // An image always stands as its own block: it splits any paragraph around it, and the text
        // after it starts a new paragraph.
        close();
        Block& b = open(BlockKind::Image);
        if (const char* src = attribute(e, "src"))
            b.source = src;
        if (const char* alt = attribute(e, "alt"))
            b.alt = collapse(alt);
        b.width = numberAttribute(e, "width");
        b.height = numberAttribute(e, "height");
        // The enclosing link's href is kept on the image block.
        b.href = style.href;
        close();
    }

    static std::string collapse(std::string_view text) {
        std::string out;
        // Starting as if after a space drops leading whitespace: "  a \n b " becomes "a b".
        bool space = true;
        for (char c : text) {
            if (isSpace(c)) {
                if (!space)
                    out += ' ';
                space = true;
            } else {
                out += c;
                space = false;
            }
        }
        if (!out.empty() && out.back() == ' ')
            out.pop_back();
        return out;
    }

    Block& open(BlockKind kind) {
        document.blocks.emplace_back();
        current_ = &document.blocks.back();
        current_->kind = kind;
        // Indent is fixed when the block opens, from the lists and quotes around it.
        current_->indent = indent();
        // A new block starts as if after a space, so its leading whitespace is dropped.
        lastWasSpace_ = true;
        return *current_;
    }

    // Ends the open block, trimming its trailing space; a text block without text is dropped.
    void close() {
        if (!current_)
            return;
        Block& b = *current_;
        current_ = nullptr;
        // Returning here keeps image and rule blocks, which have no text and would otherwise be
        // dropped below.
        if (b.kind == BlockKind::Image || b.kind == BlockKind::Rule)
            return;
        if (b.kind != BlockKind::Preformatted) {
            while (!b.runs.empty()) {
                std::string& t = b.runs.back().text;
                // Trailing spaces and line breaks are trimmed run by run, and runs that become
                // empty are removed: runs "a " and "\n" leave "a".
                while (!t.empty() && (t.back() == ' ' || t.back() == '\n'))
                    t.pop_back();
                if (!t.empty())
                    break;
                b.runs.pop_back();
            }
        } else {
            // A newline right after <pre> and the one before </pre> are not content.
            if (!b.runs.empty() && !b.runs.front().text.empty() && b.runs.front().text[0] == '\n') {
                b.runs.front().text.erase(0, 1);
            }
            while (!b.runs.empty() && !b.runs.back().text.empty() &&
                   b.runs.back().text.back() == '\n') {
                b.runs.back().text.pop_back();
            }
        }
        // pop_back removes this block because the block being closed is always the last one.
        if (b.text().empty())
            document.blocks.pop_back();
    }

    void addRun(std::string_view text, const Style& style) {
        if (text.empty())
            return;
        if (!current_)
            open(BlockKind::Paragraph);
        std::vector<Run>& runs = current_->runs;
        // Adjacent text with the same bold, italic, code and link merges into one run;
        // preformatted is not compared, since runs do not store it.
        if (!runs.empty() && runs.back().bold == style.bold && runs.back().italic == style.italic &&
            runs.back().code == style.code && runs.back().href == style.href) {
            runs.back().text += text;
            return;
        }
        runs.push_back({std::string(text), style.bold, style.italic, style.code, style.href});
    }

    void addText(std::string_view text, const Style& style) {
        // Preformatted text is kept verbatim, and a Preformatted block is opened if none is open.
        if (style.preformatted) {
            if (!current_)
                open(BlockKind::Preformatted);
            addRun(text, style);
            return;
        }
        if (!current_)
            lastWasSpace_ = true;  // a new block starts without a space
        std::string out;
        for (char c : text) {
            if (isSpace(c)) {
                // lastWasSpace_ carries across calls, so a space that ends one text node and one
                // that starts the next collapse into one.
                if (!lastWasSpace_)
                    out += ' ';
                lastWasSpace_ = true;
            } else {
                out += c;
                lastWasSpace_ = false;
            }
        }
        if (out.empty())
            return;
        if (!current_ && out == " ")
            return;  // whitespace between blocks
        bool endsInSpace = lastWasSpace_;
        addRun(out, style);  // may open a block, which resets the space state
        lastWasSpace_ = endsInSpace;
    }

    Block* current_ = nullptr;  // points into document.blocks; only the last block is open
    bool lastWasSpace_ = true;
    std::vector<ListFrame> lists_;
    int quotes_ = 0;
};

}  // namespace

Document parseDocument(std::string_view html) {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    Builder builder;
    // The walk starts at the document node, at depth 0, with the default style.
    builder.walk(output->document, Style{}, 0);
    builder.finish();
    // Freed only after finish, because the builder reads node text and attributes straight from
    // the tree.
    gumbo_destroy_output(&options, output);
    return std::move(builder.document);
}

}  // namespace ui::html
