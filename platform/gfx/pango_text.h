// Shared Pango set-up of the text code (internal to platform/gfx and its HTML users): every
// layout measures and draws with the same options, so a measured advance is the drawn one.
#pragma once

#include <pango/pangocairo.h>

#include <string>
#include <string_view>

#include "platform/gfx/font.h"

namespace gfx::pango {

// The families of the font files the program draws with (font_files.h); Font::faceFamily()
// gives one of them for every name.
inline constexpr const char* kSansFace = "Liberation Sans";
inline constexpr const char* kSerifFace = "Liberation Serif";
inline constexpr const char* kMonoFace = "Liberation Mono";
inline constexpr const char* kVerdanaFace = "DejaVu Sans";

// The font map every layout measures and draws with: the known font files, so that no other
// installed font, alias or fontconfig setting changes a pixel of a letter they have, and
// behind them the machine's fonts (without its rules) for the letters they lack. One per
// thread.
PangoFontMap* fontMap();
// A face's family followed by the families that stand in for a glyph it lacks, as a Pango
// family list.
std::string families(std::string_view face);

// Unhinted metrics, unrounded glyph positions, no kerning or ligatures.
void configureContext(PangoContext* context);
// A Pango description of the font (absolute size in points).
PangoFontDescription* describe(const Font& font);
// Attributes every layout carries (no kerning, no ligatures, no hyphen added where a word is
// broken); the caller unrefs the list.
PangoAttrList* plainAttributes();
// A layout for measuring, on this thread's measuring context. The caller unrefs it.
PangoLayout* measuringLayout();
// A layout that draws on `cr`, configured like measuringLayout(). The caller unrefs it.
PangoLayout* drawingLayout(cairo_t* cr);
// Valid UTF-8: invalid sequences become U+FFFD.
std::string validUtf8(std::string_view text);

}  // namespace gfx::pango
