// Fonts by name and size, and text laid out with Pango. A name is a family as the screens
// write it ("Helvetica", "Helvetica-Bold"); the program resolves it itself to one of the font
// files it knows (font_files.h; Helvetica becomes the metric-compatible Liberation Sans), so
// advances match the widths the screens were laid out for and no other installed font, alias
// or fontconfig setting of the machine changes a pixel of a letter those files have; a letter
// they lack (Japanese, an emoji) is drawn with a font of the machine that has it. Advances are
// measured without hinting, kerning or ligatures: the width of a text is the sum of its glyphs'
// advances at the font size, as the screens measure it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/geometry.h"

namespace gfx {

enum class FontWeight { Regular, Bold };

class Font {
  public:
    // The system font (Helvetica) at 17 points.
    Font();
    // `name` may carry a style suffix ("Helvetica-Bold", "Helvetica-Oblique").
    Font(std::string_view name, float size);
    static Font system(float size);
    static Font boldSystem(float size);

    const std::string& family() const { return family_; }
    // The family of the known face that draws the text: Liberation Sans for Helvetica and
    // Arial, Liberation Serif for Times, Liberation Mono for Courier, DejaVu Sans for Verdana,
    // and the system font's (Liberation Sans) for any other name.
    std::string faceFamily() const;
    float size() const { return size_; }
    FontWeight weight() const { return weight_; }
    bool italic() const { return italic_; }
    Font withSize(float size) const;

    // Distances from the baseline in points: ascent above, descent below (positive), and the
    // default distance between two baselines.
    float ascent() const;
    float descent() const;
    float lineHeight() const;

    // The advance of a single line of text (UTF-8; line breaks are not interpreted).
    float advance(std::string_view text) const;

    friend bool operator==(const Font&, const Font&) = default;

  private:
    std::string family_ = "Helvetica";
    float size_ = 17;
    FontWeight weight_ = FontWeight::Regular;
    bool italic_ = false;
};

enum class TextAlignment { Left, Center, Right };

// Where a laid-out text may break its lines.
enum class LineBreak {
    WordWrap,      // at word boundaries, wrapping as often as needed
    TailTruncate,  // wrap at words; the last allowed line ends in an ellipsis
    Clip,          // one line per paragraph, cut at the width
};

class Context;

// A block of text laid out in a width: wrapped at words, aligned, and limited to a number of
// lines (0: no limit). Measures its size and draws itself with its top-left at a point.
class TextLayout {
  public:
    TextLayout(std::string text, Font font);
    ~TextLayout();
    TextLayout(TextLayout&&) noexcept;
    TextLayout& operator=(TextLayout&&) noexcept;

    // A width of 0 or less lays the text out without wrapping.
    void setWidth(float width);
    void setAlignment(TextAlignment alignment);
    void setMaximumLines(int lines);
    void setLineBreak(LineBreak mode);

    // Size of the laid-out text in points (width of the longest line, height of all lines).
    Size size() const;
    int lineCount() const;
    // Baseline of the first line, measured from the top.
    float firstBaseline() const;

    // Draws the text in the context's current fill colour with its top-left corner at `origin`.
    void draw(Context& context, Point origin) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One line of text as Context::drawText draws it, for editing it: the places a caret may
// stand (the boundaries of its characters as a reader counts them, grapheme clusters: a flag,
// a thumb with its skin tone, a letter with its accents are one character each), where the
// caret at a place is drawn, and where the arrow keys move it on screen (in right-to-left
// text, Left goes on towards the text's end). Places are byte offsets into the UTF-8 text.
class TextLine {
  public:
    // Invalid UTF-8 is taken as validUtf8 makes it, as drawText draws it.
    TextLine(std::string_view text, const Font& font);
    ~TextLine();
    TextLine(const TextLine&) = delete;
    TextLine& operator=(const TextLine&) = delete;

    const std::string& text() const;
    // Every place a caret may stand, ascending: 0, each boundary between two characters, and
    // the text's size.
    const std::vector<std::size_t>& caretStops() const;
    // The nearest caret stop before `place` and after it; `place` itself at either end.
    std::size_t stopBefore(std::size_t place) const;
    std::size_t stopAfter(std::size_t place) const;
    // The caret at `place` moved one character to the right (`direction` > 0) or to the left
    // on screen; `place` when it stands at that side's end already.
    std::size_t movedOnScreen(std::size_t place, int direction) const;
    // Where the caret at `place` is drawn: its distance in points from the line's left edge
    // (the end of a right-to-left text is at its left).
    float caretOffset(std::size_t place) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace gfx
