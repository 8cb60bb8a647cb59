// Shared Pango set-up of the text code (internal to platform/gfx and its HTML users): every
// layout measures and draws with the same options, so a measured advance is the drawn one.
#pragma once

#include <pango/pangocairo.h>

#include <string>
#include <string_view>

#include "platform/gfx/font.h"

namespace gfx::pango {

// Unhinted metrics, unrounded glyph positions, no kerning or ligatures.
void configureContext(PangoContext* context);
// A Pango description of the font (absolute size in points).
PangoFontDescription* describe(const Font& font);
// Attributes every layout carries (no kerning, no ligatures); the caller unrefs the list.
PangoAttrList* plainAttributes();
// A layout for measuring, on this thread's measuring context. The caller unrefs it.
PangoLayout* measuringLayout();
// A layout that draws on `cr`, configured like measuringLayout(). The caller unrefs it.
PangoLayout* drawingLayout(cairo_t* cr);
// Valid UTF-8: invalid sequences become U+FFFD.
std::string validUtf8(std::string_view text);

}  // namespace gfx::pango
