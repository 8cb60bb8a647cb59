#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "platform/gfx/context.h"
#include "platform/gfx/font.h"
#include "platform/gfx/pango_text.h"

namespace gfx {
namespace pango {

void configureContext(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
}

PangoFontDescription* describe(const Font& font) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.faceFamily().c_str());
    pango_font_description_set_weight(
        d, font.weight() == FontWeight::Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, font.italic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(d, std::max(font.size(), 0.01f) * PANGO_SCALE);
    return d;
}

PangoAttrList* plainAttributes() {
    PangoAttrList* list = pango_attr_list_new();
    pango_attr_list_insert(list, pango_attr_font_features_new("kern 0, liga 0, clig 0"));
    return list;
}

namespace {
PangoContext* measuringContext() {
    // One per thread: Pango contexts are not thread-safe. Lives as long as the thread.
    thread_local struct Holder {
        PangoContext* context;
        Holder() {
            context = pango_font_map_create_context(pango_cairo_font_map_get_default());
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
    PangoLayout* layout = pango_cairo_create_layout(cr);
    configureContext(pango_layout_get_context(layout));
    pango_layout_context_changed(layout);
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

// The family fontconfig would draw `family` with.
std::string matchedFamily(const std::string& family) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string matched;
    FcChar8* name = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) {
        matched = reinterpret_cast<const char*>(name);
    }
    if (match) {
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return matched;
}

bool installed(const std::string& family) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const bool found = fonts && fonts->nfont > 0;
    if (fonts) {
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

}  // namespace

std::string Font::faceFamily() const {
    static std::mutex mutex;
    static std::map<std::string, std::string> faces;
    std::lock_guard lock(mutex);
    auto it = faces.find(family_);
    if (it == faces.end()) {
        // A family is missing when no face of it is installed and fontconfig would draw it with
        // its generic sans face; then the system font stands in, the same on every machine.
        std::string face = family_;
        if (!installed(family_) && matchedFamily(family_) == matchedFamily("sans-serif")) {
            face = system(size_).family();
        }
        it = faces.emplace(family_, std::move(face)).first;
    }
    return it->second;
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
        pango_layout_set_alignment(layout, alignment == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                                           : alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                               : PANGO_ALIGN_LEFT);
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

}  // namespace gfx
