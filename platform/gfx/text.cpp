#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <pango/pangofc-fontmap.h>

#include <strings.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/property_list.h"
#include "platform/gfx/context.h"
#include "platform/gfx/font.h"
#include "platform/gfx/font_files.h"
#include "platform/gfx/pango_text.h"

namespace gfx {
namespace pango {

namespace {
// The one rule the machine's fonts need: a font of bitmaps (a colour emoji font has only
// bitmaps, of one size) is scaled to the size asked for, as every desktop's fontconfig does,
// instead of being drawn at its bitmaps' size. The known faces have outlines.
constexpr const char* kBitmapScaling =
    "<match target=\"font\">"
    "<test name=\"outline\" compare=\"eq\"><bool>false</bool></test>"
    "<edit name=\"pixelsizefixupfactor\" mode=\"assign\"><divide>"
    "<name target=\"pattern\">pixelsize</name><name target=\"font\">pixelsize</name>"
    "</divide></edit>"
    "<edit name=\"matrix\" mode=\"assign\"><times><name>matrix</name><matrix>"
    "<name>pixelsizefixupfactor</name><double>0</double>"
    "<double>0</double><name>pixelsizefixupfactor</name>"
    "</matrix></times></edit>"
    "<edit name=\"size\" mode=\"assign\"><divide>"
    "<name>size</name><name>pixelsizefixupfactor</name>"
    "</divide></edit>"
    "</match>";

// Puts the machine's fonts behind the known files of `config`, for the letters those lack:
// the font folders (and their caches) that the machine's fontconfig configuration names, but
// none of its rules, aliases or rendering settings (only kBitmapScaling), and no face of a
// family the known files hold, so that such a family is drawn from its known files only.
// Pango names the families of a description strongly, and fontconfig ranks such a family above
// style, language and version, so each letter a known face has comes from it; a machine's font
// is reached only for a letter none of the named families has. False when the folders cannot
// be added.
bool addMachineFonts(FcConfig* config) {
    FcConfig* machine = FcInitLoadConfig();
    if (!machine)
        return false;
    std::string xml = "<fontconfig>";
    for (auto [list, element] : {std::pair{FcConfigGetFontDirs(machine), "dir"},
                                 std::pair{FcConfigGetCacheDirs(machine), "cachedir"}}) {
        while (const FcChar8* folder = FcStrListNext(list)) {
            xml.append("<").append(element).append(">");
            base::appendXmlText(xml, reinterpret_cast<const char*>(folder));
            xml.append("</").append(element).append(">");
        }
        FcStrListDone(list);
    }
    FcConfigDestroy(machine);

    std::set<std::string> families;
    if (const FcFontSet* known = FcConfigGetFonts(config, FcSetApplication)) {
        for (int i = 0; i < known->nfont; ++i) {
            FcChar8* family = nullptr;
            for (int n = 0;
                 FcPatternGetString(known->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n) {
                families.emplace(reinterpret_cast<const char*>(family));
            }
        }
    }
    xml += "<selectfont><rejectfont>";
    for (const std::string& family : families) {
        xml += "<pattern><patelt name=\"family\"><string>";
        base::appendXmlText(xml, family);
        xml += "</string></patelt></pattern>";
    }
    xml += "</rejectfont></selectfont>";
    xml += kBitmapScaling;
    xml += "</fontconfig>";
    return FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.c_str()),
                                          FcTrue) &&
           FcConfigBuildFonts(config);
}

// The configuration of the known font files with the machine's fonts behind them, made once
// for the process; null when a known file is missing, and then the machine's own fonts draw
// the text, as the log says.
FcConfig* knownFonts() {
    static FcConfig* const config = [] {
        const char* missing = nullptr;
        FcConfig* made = tavrixFontConfig(&missing);
        if (!made) {
            base::logf(
                "text: the font file %s is missing (tools/setup installs it); text is "
                "drawn with this machine's own fonts and may look different",
                missing ? missing : "?");
        } else if (!addMachineFonts(made)) {
            base::logf(
                "text: this machine's fonts cannot be read; letters that the program's own "
                "fonts lack are drawn as boxes");
        }
        return made;
    }();
    return config;
}
}  // namespace

PangoFontMap* fontMap() {
    // One per thread, as Pango's own default font map: a font map is not thread-safe. They all
    // share the one configuration. Lives as long as the thread.
    thread_local struct Holder {
        PangoFontMap* map = nullptr;
        Holder() {
            if (FcConfig* config = knownFonts()) {
                map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
                pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
            } else {
                map = PANGO_FONT_MAP(g_object_ref(pango_cairo_font_map_get_default()));
            }
        }
        ~Holder() { g_object_unref(map); }
    } holder;
    return holder.map;
}

void configureContext(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
}

std::string families(std::string_view face) {
    // A glyph the face lacks comes from DejaVu Sans, which has the most of the known faces;
    // one that both lack, from the machine's fonts (knownFonts()).
    std::string list(face);
    for (const char* fallback : {kVerdanaFace, kSansFace}) {
        if (face != fallback)
            list.append(",").append(fallback);
    }
    return list;
}

PangoFontDescription* describe(const Font& font) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, families(font.faceFamily()).c_str());
    pango_font_description_set_weight(
        d, font.weight() == FontWeight::Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, font.italic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(d, std::max(font.size(), 0.01f) * PANGO_SCALE);
    return d;
}

PangoAttrList* plainAttributes() {
    PangoAttrList* list = pango_attr_list_new();
    pango_attr_list_insert(list, pango_attr_font_features_new("kern 0, liga 0, clig 0"));
    // A word too long for its line is broken where it must be without an added hyphen, so a
    // path or an address shown keeps exactly its own characters.
    pango_attr_list_insert(list, pango_attr_insert_hyphens_new(FALSE));
    return list;
}

namespace {
PangoContext* measuringContext() {
    // One per thread: Pango contexts are not thread-safe. Lives as long as the thread.
    thread_local struct Holder {
        PangoContext* context;
        Holder() {
            context = pango_font_map_create_context(fontMap());
            configureContext(context);
        }
        ~Holder() { g_object_unref(context); }
    } holder;
    return holder.context;
}

PangoLayout* prepare(PangoLayout* layout) {
    PangoAttrList* attributes = plainAttributes();
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    return layout;
}
}  // namespace

PangoLayout* measuringLayout() {
    return prepare(pango_layout_new(measuringContext()));
}

PangoLayout* drawingLayout(cairo_t* cr) {
    PangoContext* context = pango_font_map_create_context(fontMap());
    pango_cairo_update_context(cr, context);
    configureContext(context);
    PangoLayout* layout = pango_layout_new(context);
    g_object_unref(context);
    return prepare(layout);
}

std::string validUtf8(std::string_view text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return std::string(text);
    }
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

}  // namespace pango

// ---- Font ----

namespace {

// The face every name the screens write is drawn with: a metric-compatible face of the known
// files where there is one (Liberation Sans has Helvetica's and Arial's advances, Liberation
// Serif Times's, Liberation Mono Courier's). Verdana has none; DejaVu Sans stands in: like
// Verdana a wide sans with a large x-height drawn for screens, and of Debian's faces the one
// nearest to Verdana's widths (Liberation Sans is about a tenth narrower). Any other name is
// drawn with the system font. A name is matched without regard to case.
struct Face {
    const char* name;
    const char* family;
};
constexpr std::array kFaces{
    Face{"Helvetica", pango::kSansFace},
    Face{"Arial", pango::kSansFace},
    Face{"Liberation Sans", pango::kSansFace},
    Face{"Sans", pango::kSansFace},
    Face{"Times", pango::kSerifFace},
    Face{"Times New Roman", pango::kSerifFace},
    Face{"Liberation Serif", pango::kSerifFace},
    Face{"Serif", pango::kSerifFace},
    Face{"Courier", pango::kMonoFace},
    Face{"Courier New", pango::kMonoFace},
    Face{"Liberation Mono", pango::kMonoFace},
    Face{"Monospace", pango::kMonoFace},
    Face{"Verdana", pango::kVerdanaFace},
    Face{"DejaVu Sans", pango::kVerdanaFace},
};

}  // namespace

std::string Font::faceFamily() const {
    for (const Face& face : kFaces) {
        if (strcasecmp(face.name, family_.c_str()) == 0)
            return face.family;
    }
    return pango::kSansFace;
}

Font::Font() = default;

Font::Font(std::string_view name, float size) : size_(size) {
    std::string_view family = name;
    std::string_view style;
    if (auto dash = name.rfind('-'); dash != std::string_view::npos && dash > 0) {
        family = name.substr(0, dash);
        style = name.substr(dash + 1);
    }
    if (!family.empty())
        family_ = std::string(family);
    if (style.find("Bold") != std::string_view::npos)
        weight_ = FontWeight::Bold;
    if (style.find("Oblique") != std::string_view::npos ||
        style.find("Italic") != std::string_view::npos) {
        italic_ = true;
    }
}

Font Font::system(float size) {
    return Font("Helvetica", size);
}

Font Font::boldSystem(float size) {
    return Font("Helvetica-Bold", size);
}

Font Font::withSize(float size) const {
    Font f = *this;
    f.size_ = size;
    return f;
}

namespace {
struct Metrics {
    float ascent, descent, height;
};

Metrics metricsOf(const Font& font) {
    PangoLayout* layout = pango::measuringLayout();
    PangoFontDescription* d = pango::describe(font);
    pango_layout_set_font_description(layout, d);
    pango_layout_set_text(layout, "Hg", -1);
    PangoFontMetrics* m = pango_context_get_metrics(pango_layout_get_context(layout), d, nullptr);
    // The line height is that of a laid-out line, so that n lines of a TextLayout are n times it.
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    Metrics result{pango_font_metrics_get_ascent(m) / float(PANGO_SCALE),
                   pango_font_metrics_get_descent(m) / float(PANGO_SCALE),
                   logical.height / float(PANGO_SCALE)};
    pango_font_metrics_unref(m);
    pango_font_description_free(d);
    g_object_unref(layout);
    return result;
}
}  // namespace

float Font::ascent() const {
    return size_ > 0 ? metricsOf(*this).ascent : 0;
}
float Font::descent() const {
    return size_ > 0 ? metricsOf(*this).descent : 0;
}
float Font::lineHeight() const {
    return size_ > 0 ? metricsOf(*this).height : 0;
}

float Font::advance(std::string_view text) const {
    if (text.empty() || !(size_ > 0))
        return 0;
    PangoLayout* layout = pango::measuringLayout();
    PangoFontDescription* d = pango::describe(*this);
    pango_layout_set_font_description(layout, d);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    std::string valid = pango::validUtf8(text);
    pango_layout_set_text(layout, valid.data(), static_cast<int>(valid.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    pango_font_description_free(d);
    g_object_unref(layout);
    return logical.width / float(PANGO_SCALE);
}

// ---- TextLayout ----

struct TextLayout::Impl {
    std::string text;
    Font font;
    float width = 0;
    TextAlignment alignment = TextAlignment::Left;
    int maximumLines = 0;
    LineBreak lineBreak = LineBreak::WordWrap;
    mutable PangoLayout* measured = nullptr;

    ~Impl() {
        if (measured)
            g_object_unref(measured);
    }
    void invalidate() {
        if (measured)
            g_object_unref(measured);
        measured = nullptr;
    }
    void configure(PangoLayout* layout) const {
        PangoFontDescription* d = pango::describe(font);
        pango_layout_set_font_description(layout, d);
        pango_font_description_free(d);
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        bool wraps = width > 0 && lineBreak != LineBreak::Clip;
        pango_layout_set_width(layout, width > 0 ? static_cast<int>(width * PANGO_SCALE) : -1);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        if (!wraps && width > 0) {
            // Clip: one line per paragraph; the width only positions aligned text.
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
            pango_layout_set_width(layout, -1);
        }
        if (maximumLines > 0 && wraps) {
            pango_layout_set_height(layout, -maximumLines);
            pango_layout_set_ellipsize(layout, lineBreak == LineBreak::TailTruncate
                                                   ? PANGO_ELLIPSIZE_END
                                                   : PANGO_ELLIPSIZE_NONE);
        }
        align(layout);
    }
    // Sets the alignment so that the text stands on its own side whatever the direction of its
    // script. Pango reads a left or right alignment as the paragraph's start or end: it takes
    // the paragraph's direction from its first strong letter and flips the alignment of a
    // paragraph that runs against the context's direction (an Arabic name aligned right would
    // stand at the left). The flip is undone for the text's first paragraph, which is all a
    // label's text is; a later paragraph of the other direction keeps Pango's rule.
    void align(PangoLayout* layout) const {
        PangoAlignment side = alignment == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                              : alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                  : PANGO_ALIGN_LEFT;
        const PangoLayoutLine* first = pango_layout_get_line_readonly(layout, 0);
        const PangoDirection context = pango_context_get_base_dir(pango_layout_get_context(layout));
        const bool against =
            first && pango_layout_get_auto_dir(layout) &&
            (first->resolved_dir == PANGO_DIRECTION_RTL) != (context == PANGO_DIRECTION_RTL);
        if (against && side != PANGO_ALIGN_CENTER)
            side = side == PANGO_ALIGN_LEFT ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
        pango_layout_set_alignment(layout, side);
    }
    PangoLayout* layout() const {
        if (!measured) {
            measured = pango::measuringLayout();
            configure(measured);
        }
        return measured;
    }
    // Lines actually shown (a line limit without ellipsis still cuts the rest).
    int shownLines() const {
        int n = pango_layout_get_line_count(layout());
        if (maximumLines > 0)
            n = std::min(n, maximumLines);
        return n;
    }
};

TextLayout::TextLayout(std::string text, Font font) : impl_(std::make_unique<Impl>()) {
    impl_->text = pango::validUtf8(text);
    impl_->font = std::move(font);
}
TextLayout::~TextLayout() = default;
TextLayout::TextLayout(TextLayout&&) noexcept = default;
TextLayout& TextLayout::operator=(TextLayout&&) noexcept = default;

void TextLayout::setWidth(float width) {
    impl_->width = width;
    impl_->invalidate();
}
void TextLayout::setAlignment(TextAlignment alignment) {
    impl_->alignment = alignment;
    impl_->invalidate();
}
void TextLayout::setMaximumLines(int lines) {
    impl_->maximumLines = std::max(lines, 0);
    impl_->invalidate();
}
void TextLayout::setLineBreak(LineBreak mode) {
    impl_->lineBreak = mode;
    impl_->invalidate();
}

Size TextLayout::size() const {
    if (impl_->text.empty())
        return {0, 0};
    PangoLayout* layout = impl_->layout();
    int shown = impl_->shownLines();
    float width = 0;
    float height = 0;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    int index = 0;
    do {
        if (index >= shown)
            break;
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        width = std::max(width, logical.width / float(PANGO_SCALE));
        height = (logical.y + logical.height) / float(PANGO_SCALE);
        ++index;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return {std::ceil(width * 1000) / 1000, height};
}

int TextLayout::lineCount() const {
    return impl_->text.empty() ? 0 : impl_->shownLines();
}

float TextLayout::firstBaseline() const {
    return pango_layout_get_baseline(impl_->layout()) / float(PANGO_SCALE);
}

void TextLayout::draw(Context& context, Point origin) const {
    if (impl_->text.empty() || !(impl_->font.size() > 0))
        return;
    context.drawLayout(
        origin, [this](PangoLayout* layout) { impl_->configure(layout); }, impl_->shownLines());
}

// ---- TextLine ----

struct TextLine::Impl {
    std::string text;
    PangoLayout* layout = nullptr;
    std::vector<std::size_t> stops;

    ~Impl() {
        if (layout)
            g_object_unref(layout);
    }
    // The first caret stop after `place`, or the end.
    std::size_t stopAfter(std::size_t place) const {
        const auto it = std::upper_bound(stops.begin(), stops.end(), place);
        return it == stops.end() ? text.size() : *it;
    }
};

TextLine::TextLine(std::string_view text, const Font& font) : impl_(std::make_unique<Impl>()) {
    impl_->text = pango::validUtf8(text);
    // Laid out as drawText lays out what it draws.
    impl_->layout = pango::measuringLayout();
    PangoFontDescription* d = pango::describe(font);
    pango_layout_set_font_description(impl_->layout, d);
    pango_font_description_free(d);
    pango_layout_set_single_paragraph_mode(impl_->layout, TRUE);
    pango_layout_set_text(impl_->layout, impl_->text.data(), static_cast<int>(impl_->text.size()));
    int count = 0;
    const PangoLogAttr* attributes = pango_layout_get_log_attrs_readonly(impl_->layout, &count);
    // One attribute for each character and one for the end.
    const char* const start = impl_->text.c_str();
    const char* p = start;
    for (int i = 0; i < count; ++i) {
        const std::size_t place = static_cast<std::size_t>(p - start);
        if (attributes[i].is_cursor_position || place == 0 || place >= impl_->text.size())
            impl_->stops.push_back(std::min(place, impl_->text.size()));
        if (place >= impl_->text.size())
            break;
        p = g_utf8_next_char(p);
    }
    if (impl_->stops.empty() || impl_->stops.back() != impl_->text.size())
        impl_->stops.push_back(impl_->text.size());
}

TextLine::~TextLine() = default;

const std::string& TextLine::text() const {
    return impl_->text;
}

const std::vector<std::size_t>& TextLine::caretStops() const {
    return impl_->stops;
}

std::size_t TextLine::stopBefore(std::size_t place) const {
    const auto& stops = impl_->stops;
    const auto it = std::lower_bound(stops.begin(), stops.end(), place);
    return it == stops.begin() ? 0 : *std::prev(it);
}

std::size_t TextLine::stopAfter(std::size_t place) const {
    return impl_->stopAfter(place);
}

std::size_t TextLine::movedOnScreen(std::size_t place, int direction) const {
    place = std::min(place, impl_->text.size());
    int index = 0;
    int trailing = 0;
    pango_layout_move_cursor_visually(impl_->layout, TRUE, static_cast<int>(place), 0,
                                      direction > 0 ? 1 : -1, &index, &trailing);
    // Off either end of the line: the caret stays.
    if (index < 0 || index == G_MAXINT)
        return place;
    // A trailing count puts the caret after that many characters from the index.
    std::size_t moved = static_cast<std::size_t>(index);
    for (; trailing > 0; --trailing)
        moved = impl_->stopAfter(moved);
    return moved;
}

float TextLine::caretOffset(std::size_t place) const {
    PangoRectangle strong;
    pango_layout_get_cursor_pos(
        impl_->layout, static_cast<int>(std::min(place, impl_->text.size())), &strong, nullptr);
    return strong.x / float(PANGO_SCALE);
}

}  // namespace gfx
