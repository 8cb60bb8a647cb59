// A label: text in a font and colour, aligned, on one line or wrapped at words over a
// number of lines (0: as many as needed), vertically centred in its bounds, with an
// optional shadow. Labels start with user interaction off and a white background.
#pragma once

#include <string>

#include "platform/gfx/font.h"
#include "platform/ui/view.h"

namespace ui {

using gfx::LineBreak;
using gfx::TextAlignment;

class Label : public View {
  public:
    explicit Label(const gfx::Rect& frame = {});

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const gfx::Font& font() const { return font_; }
    void setFont(const gfx::Font& font);
    gfx::Color textColor() const { return textColor_; }
    void setTextColor(gfx::Color color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    // 1 by default; 0 allows any number of lines.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    LineBreak lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreak mode);
    // A clear shadow colour (the default) draws no shadow. The offset is in points.
    gfx::Color shadowColor() const { return shadowColor_; }
    void setShadowColor(gfx::Color color);
    gfx::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(gfx::Size offset);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // The size of the text laid out within `size` (its width limits wrapping when more
    // than one line is allowed), rounded up to whole points.
    gfx::Size sizeThatFits(gfx::Size size) const override;

  protected:
    void drawRect(const gfx::Rect& rect) override;

  private:
    gfx::TextLayout layout(float width) const;
    std::string text_;
    gfx::Font font_ = gfx::Font::system(17);
    gfx::Color textColor_ = gfx::Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    int numberOfLines_ = 1;
    LineBreak lineBreak_ = LineBreak::TailTruncate;
    gfx::Color shadowColor_ = gfx::Color::clear();
    gfx::Size shadowOffset_{0, -1};
    bool enabled_ = true;
};

}  // namespace ui
