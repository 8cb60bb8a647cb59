/*
 * Implements a two-dimensional drawing context that paints into an Image through a cairo context.
 * Cairo holds the transform, path and clip, while a parallel stack of State records holds the
 * colours, alpha, line attributes, shadow and font; save and restore push and pop both stacks
 * together. Path, image and text drawing go through drawPath, paintImage and drawLayout. When the
 * state has a visible shadow colour, each of them first calls withShadow, which paints the shape
 * into an alpha-only scratch surface, box-blurs it (reusing masks from a per-thread cache keyed by
 * bytes) and composites it at the offset, and only then draws the shape itself. Translucent fills
 * of tall, narrow curved shapes may go through fillThroughMask instead of a plain cairo fill.
 */
#include "platform/gfx/context.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <type_traits>

#include "platform/gfx/pango_text.h"

namespace gfx {

// Settings for one save level that cairo does not hold. Colours, alpha, shadow, font and
// interpolation are read only when something is drawn; save copies the top record, so changes
// after a save vanish on the matching restore.
struct Context::State {
    Color fill = Color::black();
    Color stroke = Color::black();
    float lineWidth = 1;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    float alpha = 1;
    bool antialias = true;
    Interpolation interpolation = Interpolation::Nearest;
    Size shadowOffset;
    float shadowBlur = 0;
    Color shadowColor = Color::clear();
    Font font = Font("Helvetica", 12);
};

namespace {

// Snaps a fraction onto the nearest of the 256 byte levels and returns it as a fraction again, so
// cairo gets exactly the byte the conversion rule in color.h would give. For example, 0.5 becomes
// 128/255, about 0.50196.
double quantised(float fraction) {
    return toByte(fraction) / 255.0;
}

// The colour's alpha is multiplied by the context alpha before quantising, not after. For example,
// 0.5 × 0.5 = 0.25 gives toByte 63.75 + 0.5 → 64, so the result is 64/255.
void setSource(cairo_t* cr, Color c, float alpha) {
    cairo_set_source_rgba(cr, quantised(c.red), quantised(c.green), quantised(c.blue),
                          quantised(c.alpha * alpha));
}

// Keeps the caller's current path while a rectangle or ellipse operation uses its own.
class OwnPath {
  public:
    // Copies the caller's path, then starts an empty one for the operation's own shape.
    explicit OwnPath(cairo_t* cr) : cr_(cr), saved_(cairo_copy_path(cr)) { cairo_new_path(cr); }
    // The destructor drops whatever the operation left and puts the copied path back. The path is
    // appended back only when the copy reported success.
    ~OwnPath() {
        cairo_new_path(cr_);
        if (saved_->status == CAIRO_STATUS_SUCCESS)
            cairo_append_path(cr_, saved_);
        cairo_path_destroy(saved_);
    }
    OwnPath(const OwnPath&) = delete;
    OwnPath& operator=(const OwnPath&) = delete;

  private:
    cairo_t* cr_;
    cairo_path_t* saved_;
};

// The rectangle is standardised so a negative width or height still draws. A zero-sized rectangle
// adds nothing.
void appendEllipse(cairo_t* cr, const Rect& r) {
    Rect s = r.standardized();
    if (s.width() <= 0 || s.height() <= 0)
        return;
    // Cairo stores path points in device space, so restoring the matrix afterwards keeps the
    // ellipse's shape. A later stroke then uses the caller's matrix and is not stretched by this
    // scale.
    cairo_save(cr);
    cairo_translate(cr, s.midX(), s.midY());
    cairo_scale(cr, s.width() / 2.0, s.height() / 2.0);
    // Starts a new sub-path so the arc is not joined to the previous current point by a line.
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
    cairo_close_path(cr);
    cairo_restore(cr);
}

// Bounds in pixels of a user-space rectangle under the current transform.
Rect deviceRect(cairo_t* cr, double x1, double y1, double x2, double y2) {
    // Transforms all four corners, because under rotation or shear any corner can be an extreme.
    // The result is the axis-aligned box around them, which is larger than the shape when the
    // transform rotates.
    double xs[4] = {x1, x2, x1, x2};
    double ys[4] = {y1, y1, y2, y2};
    double l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        l = std::min(l, xs[i]);
        r = std::max(r, xs[i]);
        t = std::min(t, ys[i]);
        b = std::max(b, ys[i]);
    }
    return {static_cast<float>(l), static_cast<float>(t), static_cast<float>(r - l),
            static_cast<float>(b - t)};
}

// One pass of a sliding box blur over `n` samples `step` bytes apart.
void boxPass(std::uint8_t* line, int n, std::ptrdiff_t step, int radius,
             std::vector<std::uint8_t>& tmp) {
    // The samples are copied first, because the loop below overwrites `line` while later outputs
    // still need the original values.
    tmp.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        tmp[static_cast<std::size_t>(i)] = line[i * step];
    // Samples outside 0..n-1 count as zero, so an edge fades toward transparent. For radius 1 and
    // samples 0, 255, 0, the first output is (0 + 0 + 255 + 1) / 3 = 85.
    int window = 2 * radius + 1;
    int sum = 0;
    auto at = [&](int i) -> int {
        return (i < 0 || i >= n) ? 0 : tmp[static_cast<std::size_t>(i)];
    };
    // Primes the running sum with the window centred on sample 0.
    for (int i = -radius; i <= radius; ++i)
        sum += at(i);
    for (int i = 0; i < n; ++i) {
        // Adds half the window before dividing, which rounds the mean to the nearest integer
        // instead of truncating it.
        line[i * step] = static_cast<std::uint8_t>((sum + window / 2) / window);
        // Slides the window by one sample: it adds the sample entering on the right and drops the
        // one leaving on the left.
        sum += at(i + radius + 1) - at(i - radius);
    }
}

// Gaussian blur of an A8 surface of standard deviation `sigma` pixels, by three box passes
// in each direction.
void blurAlpha(cairo_surface_t* s, double sigma) {
    if (sigma < 0.25)
        return;
    // Three passes of a box of width 2r+1 have variance r(r+1), and this solves r(r+1) = σ². For σ
    // = 3 it gives (√37 − 1)/2 ≈ 2.54, which rounds to 3. Below σ ≈ 0.7 the radius rounds to 0 and
    // the surface is left untouched.
    int radius = static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    if (radius < 1)
        return;
    // Flush before touching the pixel data directly, and mark the surface dirty afterwards so
    // cairo rereads it.
    cairo_surface_flush(s);
    std::uint8_t* d = cairo_image_surface_get_data(s);
    int w = cairo_image_surface_get_width(s);
    int h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    std::vector<std::uint8_t> tmp;
    for (int pass = 0; pass < 3; ++pass) {
        // Rows use a step of 1 byte and columns use the stride. A8 pixels are one byte each, so
        // both passes work in place on the same buffer.
        for (int y = 0; y < h; ++y)
            boxPass(d + static_cast<std::ptrdiff_t>(y) * stride, w, 1, radius, tmp);
        for (int x = 0; x < w; ++x)
            boxPass(d + x, h, stride, radius, tmp);
    }
    cairo_surface_mark_dirty(s);
}

// Appends the bytes of a value to what a blurred shadow mask is made from.
template <typename T>
void addToKey(std::vector<std::byte>& key, const T& value) {
    // Copies the raw bytes, so two values match only when their bytes do; for example, 0.0 and
    // -0.0 give different keys.
    static_assert(std::is_trivially_copyable_v<T>);
    const std::size_t at = key.size();
    key.resize(at + sizeof value);
    std::memcpy(key.data() + at, &value, sizeof value);
}

// A path's operations and points (a header leaves bytes of its element unset).
void addPathToKey(std::vector<std::byte>& key, const cairo_path_t& path) {
    // Cairo path data is a header followed by length − 1 points. Only the operation type and the
    // points are added, never the whole header, so the key does not depend on header bytes that
    // are never set.
    for (int i = 0; i < path.num_data; i += path.data[i].header.length) {
        const cairo_path_data_t& header = path.data[i];
        addToKey(key, header.header.type);
        for (int j = 1; j < header.header.length; ++j) {
            addToKey(key, path.data[i + j].point.x);
            addToKey(key, path.data[i + j].point.y);
        }
        // A header length of zero or less would stop the loop from advancing, so the walk ends
        // there.
        if (header.header.length <= 0)
            break;
    }
}

// The blurred shadow masks of the last shapes drawn on this thread. A view that redraws the
// same shadowed shapes at the same place (an inner shadow at every step of a pan) blurs them
// once; what comes out of the cache is the mask the same drawing would make again.
class ShadowMasks {
  public:
    ShadowMasks() = default;
    ShadowMasks(const ShadowMasks&) = delete;
    ShadowMasks& operator=(const ShadowMasks&) = delete;
    ~ShadowMasks() {
        for (Entry& e : entries_)
            cairo_surface_destroy(e.mask);
    }

    // The mask made from `key`, or null; a mask found is kept longest.
    cairo_surface_t* find(const std::vector<std::byte>& key) {
        // A linear search by key equality; the list never holds more than kMaximumEntries entries.
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].key == key) {
                // Moves the hit to the back, the most recently used end, keeping the relative
                // order of the others.
                std::rotate(entries_.begin() + static_cast<std::ptrdiff_t>(i),
                            entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1, entries_.end());
                return entries_.back().mask;
            }
        }
        return nullptr;
    }

    // Keeps a reference to `mask`; the masks used least recently go when there are too many
    // or they hold too many bytes.
    void insert(std::vector<std::byte> key, cairo_surface_t* mask) {
        // The mask's size in bytes, measured with the stride because rows may be padded.
        const std::size_t bytes = static_cast<std::size_t>(cairo_image_surface_get_stride(mask)) *
                                  static_cast<std::size_t>(cairo_image_surface_get_height(mask));
        // A mask larger than a quarter of the budget (4 MiB of the 16 MiB) is not kept, so one
        // large shadow cannot evict every other entry.
        if (bytes > kMaximumBytes / 4)
            return;
        // Evicts from the front, the least recently used end, until there is room for one more
        // entry and its bytes.
        while (!entries_.empty() &&
               (entries_.size() >= kMaximumEntries || bytes_ + bytes > kMaximumBytes)) {
            bytes_ -= entries_.front().bytes;
            cairo_surface_destroy(entries_.front().mask);
            entries_.erase(entries_.begin());
        }
        // The cache takes its own reference; the caller keeps and later releases its own.
        entries_.push_back({std::move(key), cairo_surface_reference(mask), bytes});
        bytes_ += bytes;
    }

  private:
    static constexpr std::size_t kMaximumEntries = 16;
    static constexpr std::size_t kMaximumBytes = 16u << 20;
    struct Entry {
        std::vector<std::byte> key;
        cairo_surface_t* mask;
        std::size_t bytes;
    };
    // Each key is the caller's shape bytes followed by the matrix, scratch width, scratch height
    // and σ; see withShadow.
    std::vector<Entry> entries_;  // least recently used first
    std::size_t bytes_ = 0;
};

ShadowMasks& shadowMasks() {
    // One cache per thread, so no locking is needed. Each thread's masks are destroyed when that
    // thread ends.
    thread_local ShadowMasks masks;
    return masks;
}

// Whether a path is made of horizontal and vertical lines only on the target.
bool isRectilinear(cairo_t* cr, const cairo_path_t& path) {
    cairo_matrix_t m;
    // Any rotation or shear could turn an axis-aligned line into a slanted one on the target. Only
    // scale and translation pass.
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0)
        return false;
    double startX = 0, startY = 0, x = 0, y = 0;
    for (int i = 0; i < path.num_data; i += path.data[i].header.length) {
        const cairo_path_data_t& header = path.data[i];
        switch (header.header.type) {
            case CAIRO_PATH_MOVE_TO:
                x = startX = path.data[i + 1].point.x;
                y = startY = path.data[i + 1].point.y;
                break;
            case CAIRO_PATH_LINE_TO: {
                const double nx = path.data[i + 1].point.x, ny = path.data[i + 1].point.y;
                // A segment is accepted when x or y stays the same, so zero-length segments pass
                // too.
                if (nx != x && ny != y)
                    return false;
                x = nx;
                y = ny;
                break;
            }
            case CAIRO_PATH_CLOSE_PATH:
                // Closing adds an implicit line back to the sub-path's start, which must also be
                // horizontal or vertical.
                if (startX != x && startY != y)
                    return false;
                x = startX;
                y = startY;
                break;
            default:
                return false;  // a curve
        }
        // The same guard against a non-advancing header as in addPathToKey.
        if (header.header.length <= 0)
            break;
    }
    return true;
}

}  // namespace

// The context starts with the target's scale applied, so user units are points and device units
// are pixels. withShadow multiplies shadow sizes by baseScale_ for the same reason.
Context::Context(Image& target) : target_(&target) {
    baseScale_ = target.scale();
    cairo_surface_t* s = target.cairoSurface();
    if (s) {
        cr_ = cairo_create(s);
    } else {
        // A null image still gets a working (empty) context, so callers need no special case.
        cairo_surface_t* empty = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
        cr_ = cairo_create(empty);
        cairo_surface_destroy(empty);
    }
    cairo_scale(cr_, baseScale_, baseScale_);
    // The bottom State record is never popped by restore, so states_.back() always exists.
    states_.emplace_back();
}

Context::~Context() {
    // Flushes so that any direct reads of the target's pixels after the context is gone see
    // everything that was drawn.
    cairo_surface_flush(cairo_get_target(cr_));
    cairo_destroy(cr_);
}

void Context::save() {
    cairo_save(cr_);
    states_.push_back(states_.back());
}

void Context::restore() {
    if (states_.size() <= 1)
        return;  // an unmatched restore is ignored
    cairo_restore(cr_);
    states_.pop_back();
}

void Context::translate(float dx, float dy) {
    cairo_translate(cr_, dx, dy);
}

void Context::scale(float sx, float sy) {
    // A zero or non-finite factor would make the matrix singular or invalid, so the call is
    // ignored and the transform is unchanged.
    if (sx == 0 || sy == 0 || !std::isfinite(sx) || !std::isfinite(sy))
        return;
    cairo_scale(cr_, sx, sy);
}

void Context::rotate(float radians) {
    cairo_rotate(cr_, radians);
}

void Context::concat(const AffineTransform& t) {
    cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
    cairo_matrix_t probe = m;
    // Inverts a copy only to test it; a singular transform is ignored rather than applied.
    if (cairo_matrix_invert(&probe) != CAIRO_STATUS_SUCCESS)
        return;
    cairo_transform(cr_, &m);
}

AffineTransform Context::transform() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

void Context::setFillColor(Color c) {
    states_.back().fill = c;
}
void Context::setStrokeColor(Color c) {
    states_.back().stroke = c;
}
Color Context::fillColor() const {
    return states_.back().fill;
}
Color Context::strokeColor() const {
    return states_.back().stroke;
}
void Context::setLineWidth(float width) {
    // A negative width is clamped to 0.
    states_.back().lineWidth = std::max(width, 0.0f);
}
float Context::lineWidth() const {
    return states_.back().lineWidth;
}
void Context::setLineCap(LineCap cap) {
    states_.back().cap = cap;
}
void Context::setLineJoin(LineJoin join) {
    states_.back().join = join;
}
void Context::setAlpha(float alpha) {
    states_.back().alpha = std::clamp(alpha, 0.0f, 1.0f);
}

void Context::setShouldAntialias(bool on) {
    states_.back().antialias = on;
    // Unlike the other settings, antialiasing is also applied to cairo immediately. Cairo's own
    // save and restore then keep it in step with the State stack, and scratch contexts copy it
    // from cr_.
    cairo_set_antialias(cr_, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void Context::setInterpolation(Interpolation quality) {
    states_.back().interpolation = quality;
}

void Context::setShadow(Size offset, float blur) {
    // kDefaultShadowColor is used as the colour when none is given.
    setShadow(offset, blur, kDefaultShadowColor);
}

void Context::setShadow(Size offset, float blur, Color color) {
    State& s = states_.back();
    s.shadowOffset = offset;
    s.shadowBlur = std::max(blur, 0.0f);
    s.shadowColor = color;
}

void Context::clearShadow() {
    // A clear colour has alpha 0, which drawPath, paintImage, drawLayout and withShadow all treat
    // as "no shadow".
    setShadow({}, 0, Color::clear());
}

void Context::applyFill() const {
    setSource(cr_, states_.back().fill, states_.back().alpha);
}

void Context::applyStroke() const {
    const State& s = states_.back();
    setSource(cr_, s.stroke, s.alpha);
    // Line attributes are pushed to cairo only here, just before a stroke or a stroke-extents
    // query, because cairo's results depend on them.
    cairo_set_line_width(cr_, s.lineWidth);
    cairo_set_line_cap(cr_, s.cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                            : s.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                       : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, s.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                             : s.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                         : CAIRO_LINE_JOIN_MITER);
}

Rect Context::deviceBoundsOfPath(bool stroke) const {
    double x1, y1, x2, y2;
    if (stroke) {
        // Stroke extents depend on width, cap and join, so the State's values must reach cairo
        // first. As a side effect this also sets the stroke source.
        applyStroke();
        cairo_stroke_extents(cr_, &x1, &y1, &x2, &y2);
    } else {
        cairo_fill_extents(cr_, &x1, &y1, &x2, &y2);
    }
    // An empty path gives zero extents, which become an empty Rect so that withShadow skips the
    // shadow.
    if (x2 <= x1 || y2 <= y1)
        return {};
    return deviceRect(cr_, x1, y1, x2, y2);
}

// Draws the shadow of what `draw` paints, then nothing else: the caller draws the shape
// itself afterwards. `draw` receives a cairo context with the same transform, path and line
// attributes as ours, over an alpha-only scratch surface. A non-empty `shape` says all that
// `draw` paints besides the transform and the scratch's size (the path and what fills or
// strokes it): the blurred mask is then kept and used again for the same shape, transform
// and size.
template <typename Draw>
void Context::withShadow(const Rect& deviceBounds, Draw&& draw,
                         const std::vector<std::byte>* shape) {
    const State& s = states_.back();
    // Nothing is drawn when the shadow colour is transparent, the context alpha is zero, or the
    // shape has no area.
    if (s.shadowColor.alpha <= 0 || s.alpha <= 0 || deviceBounds.isEmpty())
        return;
    // σ is half the blur, converted to pixels. For a blur of 4 at scale 2, σ = 4 and the margin is
    // ⌈12⌉ + 1 = 13 pixels.
    double sigma = s.shadowBlur * baseScale_ / 2.0;
    double margin = std::ceil(3 * sigma) + 1;
    double offsetX = s.shadowOffset.width * baseScale_;
    double offsetY = s.shadowOffset.height * baseScale_;

    // Where the shadow can land: the shape moved by the offset and grown by the blur, within
    // the target and the clip.
    double cx1, cy1, cx2, cy2;
    cairo_clip_extents(cr_, &cx1, &cy1, &cx2, &cy2);
    Rect clip = deviceRect(cr_, cx1, cy1, cx2, cy2);
    Rect targetRect(0, 0, static_cast<float>(target_->pixelWidth()),
                    static_cast<float>(target_->pixelHeight()));
    // The landing area is limited to the target and the clip, so only pixels that can actually
    // change are blurred.
    Rect landing = deviceBounds.offsetBy(static_cast<float>(offsetX), static_cast<float>(offsetY))
                       .insetBy(static_cast<float>(-margin), static_cast<float>(-margin))
                       .intersection(targetRect)
                       .intersection(clip);
    if (landing.isEmpty())
        return;
    // The scratch area: the landing area moved back, grown by the blur's reach.
    double left = std::floor(landing.minX() - offsetX - margin);
    double top = std::floor(landing.minY() - offsetY - margin);
    double right = std::ceil(landing.maxX() - offsetX + margin);
    double bottom = std::ceil(landing.maxY() - offsetY + margin);
    // The margin is added again on the scratch side, because pixels up to three σ outside the
    // landing area still blur into it. Edges are rounded outward to whole pixels.
    int w = static_cast<int>(right - left);
    int h = static_cast<int>(bottom - top);
    if (w <= 0 || h <= 0)
        return;

    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // Shifts the device translation so the scratch pixel (0, 0) lies at device pixel (left, top).
    m.x0 -= left;
    m.y0 -= top;
    std::vector<std::byte> key;
    cairo_surface_t* scratch = nullptr;
    if (shape && !shape->empty()) {
        // The key adds the matrix, size and σ to the caller's shape bytes, because the same shape
        // under a different transform, scratch or blur gives a different mask.
        key = *shape;
        addToKey(key, m);
        addToKey(key, w);
        addToKey(key, h);
        addToKey(key, sigma);
        scratch = shadowMasks().find(key);
        // find returns a pointer the cache owns, so an extra reference is taken. The single
        // destroy at the end then works whether the mask came from the cache or was just made.
        if (scratch)
            cairo_surface_reference(scratch);
    }
    if (!scratch) {
        scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
        if (cairo_surface_status(scratch) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(scratch);
            return;
        }
        cairo_t* sc = cairo_create(scratch);
        // The scratch context copies the matrix, path and the fill and stroke attributes from cr_.
        // A draw callback that fills or strokes therefore covers the same pixels it would on the
        // target.
        cairo_set_matrix(sc, &m);
        cairo_path_t* path = cairo_copy_path(cr_);
        if (path->status == CAIRO_STATUS_SUCCESS)
            cairo_append_path(sc, path);
        cairo_path_destroy(path);
        cairo_set_line_width(sc, cairo_get_line_width(cr_));
        cairo_set_line_cap(sc, cairo_get_line_cap(cr_));
        cairo_set_line_join(sc, cairo_get_line_join(cr_));
        cairo_set_fill_rule(sc, cairo_get_fill_rule(cr_));
        cairo_set_antialias(sc, cairo_get_antialias(cr_));
        // The callback paints with alpha 1. The context alpha is applied once, when the mask is
        // composited below.
        draw(sc);
        cairo_destroy(sc);
        // The blur runs before insertion, so cached masks are already blurred.
        blurAlpha(scratch, sigma);
        if (!key.empty())
            shadowMasks().insert(std::move(key), scratch);
    }

    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    // Identity matrix, so that left, top and the offset (all in device pixels) position the mask
    // directly.
    setSource(cr_, s.shadowColor, s.alpha);
    cairo_mask_surface(cr_, scratch, left + offsetX, top + offsetY);
    cairo_restore(cr_);
    // Releases this function's reference; a cached mask stays alive through the cache's own
    // reference.
    cairo_surface_destroy(scratch);
}

void Context::fillRect(const Rect& r) {
    // OwnPath keeps the caller's current path; the rectangle is drawn on its own and dropped
    // afterwards.
    OwnPath own(cr_);
    addRect(r);
    fillPath();
}

void Context::strokeRect(const Rect& r) {
    OwnPath own(cr_);
    addRect(r);
    strokePath();
}

void Context::clearRect(const Rect& r) {
    OwnPath own(cr_);
    cairo_save(cr_);
    // CLEAR sets the covered pixels to transparent regardless of colour or alpha. It goes straight
    // to cairo, so no shadow is drawn.
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void Context::fillEllipseInRect(const Rect& r) {
    OwnPath own(cr_);
    appendEllipse(cr_, r);
    fillPath();
}

void Context::strokeEllipseInRect(const Rect& r) {
    OwnPath own(cr_);
    appendEllipse(cr_, r);
    strokePath();
}

void Context::strokeLine(Point a, Point b) {
    OwnPath own(cr_);
    cairo_move_to(cr_, a.x, a.y);
    cairo_line_to(cr_, b.x, b.y);
    strokePath();
}

void Context::beginPath() {
    cairo_new_path(cr_);
}
void Context::moveTo(float x, float y) {
    cairo_move_to(cr_, x, y);
}

void Context::addLineTo(float x, float y) {
    if (!cairo_has_current_point(cr_)) {
        // With no current point, the line's end becomes the start of a new sub-path, so nothing is
        // drawn for this call.
        cairo_move_to(cr_, x, y);
        return;
    }
    cairo_line_to(cr_, x, y);
}

void Context::addCurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    if (!cairo_has_current_point(cr_))
        cairo_move_to(cr_, c1x, c1y);
    cairo_curve_to(cr_, c1x, c1y, c2x, c2y, x, y);
}

void Context::addArc(float cx, float cy, float radius, float start, float end, bool clockwise) {
    // A radius of zero or less, or NaN, adds nothing to the path.
    if (!(radius > 0))
        return;
    if (clockwise) {
        // Clockwise means decreasing angles, which is what cairo_arc_negative draws.
        cairo_arc_negative(cr_, cx, cy, radius, start, end);
    } else {
        cairo_arc(cr_, cx, cy, radius, start, end);
    }
}

void Context::addRect(const Rect& r) {
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
}
void Context::addEllipseInRect(const Rect& r) {
    appendEllipse(cr_, r);
}
void Context::addRoundedRect(const Rect& b, float r) {
    constexpr float pi = std::numbers::pi_v<float>;
    // Each arc joins the previous corner with a straight edge.
    moveTo(b.minX() + r, b.minY());
    // cairo_arc draws a line from the current point to the arc's start. For b = (0, 0, 100, 50)
    // and r = 10, the path goes from (10, 0) along the top edge to (90, 0), then arcs to (100,
    // 10).
    addArc(b.maxX() - r, b.minY() + r, r, -pi / 2, 0, false);
    addArc(b.maxX() - r, b.maxY() - r, r, 0, pi / 2, false);
    addArc(b.minX() + r, b.maxY() - r, r, pi / 2, pi, false);
    addArc(b.minX() + r, b.minY() + r, r, pi, 3 * pi / 2, false);
    closePath();
}
void Context::closePath() {
    cairo_close_path(cr_);
}

bool Context::isPathEmpty() const {
    cairo_path_t* p = cairo_copy_path(cr_);
    bool empty = p->num_data == 0;
    cairo_path_destroy(p);
    return empty;
}

void Context::fillPath() {
    drawPath(PathDrawingMode::Fill);
}
void Context::eoFillPath() {
    drawPath(PathDrawingMode::EvenOddFill);
}
void Context::strokePath() {
    drawPath(PathDrawingMode::Stroke);
}

void Context::drawPath(PathDrawingMode mode) {
    bool fills = mode != PathDrawingMode::Stroke;
    bool strokes = mode == PathDrawingMode::Stroke || mode == PathDrawingMode::FillStroke;
    // The fill rule is set on cr_ before the shadow pass, because withShadow copies it into the
    // scratch context and the key reads it.
    cairo_set_fill_rule(cr_, mode == PathDrawingMode::EvenOddFill ? CAIRO_FILL_RULE_EVEN_ODD
                                                                  : CAIRO_FILL_RULE_WINDING);
    const State& s = states_.back();
    if (s.shadowColor.alpha > 0) {
        // One shadow for the whole shape, as the fill and stroke are one drawing.
        Rect bounds = deviceBoundsOfPath(strokes);
        // A stroke's bounds exclude the fill only when the stroke width is zero, so the two bounds
        // are united. For a plain fill, the same fill extents are measured twice.
        if (fills)
            bounds = bounds.united(deviceBoundsOfPath(false));
        // The mask's source: the path and what of the fill and stroke an alpha mask shows.
        std::vector<std::byte> shape;
        // The order of these bytes is fixed; the key equals an earlier one only when every field
        // and the path match. Line cap and join are read from cr_ after deviceBoundsOfPath has
        // applied the State's values for strokes.
        addToKey(shape, fills);
        addToKey(shape, strokes);
        addToKey(shape, cairo_get_fill_rule(cr_));
        addToKey(shape, cairo_get_antialias(cr_));
        if (fills)
            addToKey(shape, toByte(s.fill.alpha));
        if (strokes) {
            addToKey(shape, toByte(s.stroke.alpha));
            addToKey(shape, s.lineWidth);
            addToKey(shape, cairo_get_line_cap(cr_));
            addToKey(shape, cairo_get_line_join(cr_));
        }
        // The path is copied again, because cairo_copy_path returns a new snapshot that must be
        // freed. A failed copy leaves the path out of the key.
        cairo_path_t* path = cairo_copy_path(cr_);
        if (path->status == CAIRO_STATUS_SUCCESS)
            addPathToKey(shape, *path);
        cairo_path_destroy(path);
        withShadow(
            bounds,
            [&](cairo_t* sc) {
                if (fills) {
                    // An A8 scratch keeps only alpha, so only the colours' alpha (quantised, as
                    // recorded in the key) affects the mask. `_preserve` keeps the path so the
                    // stroke can follow the fill.
                    setSource(sc, s.fill, 1);
                    cairo_fill_preserve(sc);
                }
                if (strokes) {
                    cairo_set_line_width(sc, s.lineWidth);
                    setSource(sc, s.stroke, 1);
                    cairo_stroke_preserve(sc);
                }
            },
            &shape);
    }
    if (fills) {
        applyFill();
        // fillThroughMask relies on applyFill having set the source, and returns false when the
        // plain fill should run.
        if (!fillThroughMask())
            cairo_fill_preserve(cr_);
    }
    if (strokes) {
        applyStroke();
        cairo_stroke_preserve(cr_);
    }
    // Every drawing mode consumes the path, as both cairo calls above preserve it.
    cairo_new_path(cr_);
}

// A translucent fill of a tall, narrow shape (not made of rectangles), made in two steps
// with the same pixels as one: its coverage into an alpha mask, then the colour through that
// mask in one step. Cairo composites a translucent colour one pixel row at a time, which
// costs more than the pixels themselves when a row holds a few of them (the area under a
// steep line); a wide shape, rectangles (composited whole) and opaque colours (written
// straight) gain nothing. Only where the clip is one rectangle of whole pixels, as a mask
// under a clip cut between pixels would not give the same pixels. The source is set; true
// when the fill is done.
bool Context::fillThroughMask() {
    constexpr int kMinimumRows = 32;
    constexpr int kMaximumColumns = 64;
    // The colour alpha and context alpha are combined into one byte, as setSource would give. Only
    // strictly translucent values (1..254) go on.
    const int alpha = toByte(states_.back().fill.alpha * states_.back().alpha);
    if (alpha == 0 || alpha == 255 || target_->isNull())
        return false;
    double x1, y1, x2, y2;
    cairo_fill_extents(cr_, &x1, &y1, &x2, &y2);
    if (!(x2 > x1 && y2 > y1))
        return false;
    Rect area = deviceRect(cr_, x1, y1, x2, y2);
    // The route is used only for shapes at least 32 device rows tall and at most 64 columns wide.
    if (area.height() < kMinimumRows || area.width() > kMaximumColumns)
        return false;
    cairo_path_t* path = cairo_copy_path(cr_);
    // A rectilinear path, or one whose copy failed, takes the plain fill.
    const bool useful = path->status == CAIRO_STATUS_SUCCESS && !isRectilinear(cr_, *path);
    if (!useful) {
        cairo_path_destroy(path);
        return false;  // rectangles are composited whole, not by rows
    }
    cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(cr_);
    // The rectangle list fails when the clip is not made of rectangles; then the plain fill is
    // used.
    bool whole = clips->status == CAIRO_STATUS_SUCCESS;
    Rect clip(0, 0, static_cast<float>(target_->pixelWidth()),
              static_cast<float>(target_->pixelHeight()));
    if (whole && clips->num_rectangles != 1) {
        whole = false;  // none (nothing shows) or several: the plain fill decides
    }
    if (whole) {
        const cairo_rectangle_t& c = clips->rectangles[0];
        const Rect d = deviceRect(cr_, c.x, c.y, c.x + c.width, c.y + c.height);
        // Every edge must lie on a whole device pixel, so that masking gives the same pixels as
        // clipping would.
        whole = d.minX() == std::round(d.minX()) && d.minY() == std::round(d.minY()) &&
                d.maxX() == std::round(d.maxX()) && d.maxY() == std::round(d.maxY());
        clip = clip.intersection(d);
    }
    cairo_rectangle_list_destroy(clips);
    area = area.intersection(clip);
    // Returns false when the clip is not one whole-pixel rectangle. With such a clip and no
    // overlap, it returns true because the fill would show nothing.
    if (!whole || area.isEmpty()) {
        cairo_path_destroy(path);
        return whole;  // with a whole-pixel clip, an empty area shows nothing of the shape
    }
    // The mask is the area rounded outward to whole pixels. An area from x 10.3 to 40.7 and y 5.2
    // to 100.9 gives left 10, top 5, width 31 and height 96.
    const int left = static_cast<int>(std::floor(area.minX()));
    const int top = static_cast<int>(std::floor(area.minY()));
    const int width = static_cast<int>(std::ceil(area.maxX())) - left;
    const int height = static_cast<int>(std::ceil(area.maxY())) - top;

    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        cairo_path_destroy(path);
        return false;
    }
    cairo_t* mc = cairo_create(mask);
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // The same shift as in withShadow, so that mask pixel (0, 0) is device pixel (left, top).
    m.x0 -= left;
    m.y0 -= top;
    cairo_set_matrix(mc, &m);
    cairo_append_path(mc, path);
    cairo_path_destroy(path);
    cairo_set_fill_rule(mc, cairo_get_fill_rule(cr_));
    cairo_set_antialias(mc, cairo_get_antialias(cr_));
    // Fill rule, antialias and tolerance are copied, so the coverage matches what cairo_fill on
    // cr_ would give.
    cairo_set_tolerance(mc, cairo_get_tolerance(cr_));
    cairo_fill(mc);
    cairo_destroy(mc);

    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    // Paints the source set by applyFill through the coverage in one step. The identity matrix
    // places the mask at device pixels.
    cairo_mask_surface(cr_, mask, left, top);
    cairo_restore(cr_);
    cairo_surface_destroy(mask);
    return true;
}

void Context::clipToRect(const Rect& r) {
    OwnPath own(cr_);
    // Cairo intersects this rectangle with the existing clip, and cairo_clip consumes the path.
    // OwnPath then puts the caller's path back.
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    cairo_clip(cr_);
}

void Context::clip() {
    // Always the winding rule, whatever an earlier eoFillPath left on cr_.
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
}

Rect Context::clipBoundingBox() const {
    double x1, y1, x2, y2;
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
    // Unlike deviceRect, this box is in user space under the current transform.
    return {static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2 - x1),
            static_cast<float>(y2 - y1)};
}

// Paints the part `source` (in image pixels) of `image` through the transform from image
// pixels to user space, with the shadow. A repeating pattern paints the whole clip.
void Context::paintImage(const Image& image, const AffineTransform& imageToUser, bool repeat,
                         const Rect& source) {
    if (image.isNull() || image.pixelWidth() == 0 || image.pixelHeight() == 0)
        return;
    const State& s = states_.back();
    if (s.alpha <= 0)
        return;
    cairo_matrix_t toUser{imageToUser.a, imageToUser.b,  imageToUser.c,
                          imageToUser.d, imageToUser.tx, imageToUser.ty};
    // A cairo pattern matrix maps user space into pattern space, so it needs the inverse of
    // image-to-user. A singular transform draws nothing.
    cairo_matrix_t toImage = toUser;
    if (cairo_matrix_invert(&toImage) != CAIRO_STATUS_SUCCESS)
        return;
    cairo_filter_t filter =
        s.interpolation == Interpolation::Nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD;

    auto paint = [&](cairo_t* cr, double alpha) {
        cairo_pattern_t* p = cairo_pattern_create_for_surface(image.cairoSurface());
        cairo_pattern_set_matrix(p, &toImage);
        cairo_pattern_set_filter(p, filter);
        // PAD repeats the image's edge pixels outward instead of fading to transparent, so
        // smoothing at the border samples opaque neighbours.
        cairo_pattern_set_extend(p, repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
        cairo_save(cr);
        if (!repeat) {
            cairo_new_path(cr);
            // The inner save and restore let the rectangle be built in image pixels. The clip is
            // then applied under the unchanged matrix, because the path is already stored in
            // device space.
            cairo_save(cr);
            cairo_transform(cr, &toUser);
            cairo_rectangle(cr, source.x(), source.y(), source.width(), source.height());
            cairo_restore(cr);
            cairo_clip(cr);
        }
        cairo_set_source(cr, p);
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
        cairo_pattern_destroy(p);
    };

    OwnPath own(cr_);
    // The shadow's bounds are the clip for a repeating pattern, which fills everywhere. Otherwise
    // they are the source rectangle mapped to the device.
    if (s.shadowColor.alpha > 0) {
        Rect bounds;
        if (repeat) {
            double x1, y1, x2, y2;
            cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
            bounds = deviceRect(cr_, x1, y1, x2, y2);
        } else {
            cairo_save(cr_);
            cairo_transform(cr_, &toUser);
            bounds = deviceRect(cr_, source.minX(), source.minY(), source.maxX(), source.maxY());
            cairo_restore(cr_);
        }
        withShadow(bounds, [&](cairo_t* sc) { paint(sc, 1); });
    }
    // The shadow pass paints with alpha 1; here the image gets the context alpha, quantised like
    // colours.
    paint(cr_, quantised(s.alpha));
}

void Context::drawImage(const Rect& r, const Image& image) {
    if (image.isNull() || image.pixelWidth() == 0 || image.pixelHeight() == 0)
        return;
    if (r.width() == 0 || r.height() == 0)
        return;
    // Scales image pixels onto r. For a 200 × 100 pixel image in r = (10, 20, 100, 50), this gives
    // 0.5, 0.5 and an offset of (10, 20).
    AffineTransform t{r.width() / double(image.pixelWidth()),   0,     0,
                      r.height() / double(image.pixelHeight()), r.x(), r.y()};
    paintImage(image, t, false,
               Rect(0, 0, static_cast<float>(image.pixelWidth()),
                    static_cast<float>(image.pixelHeight())));
}

void Context::drawImage(Point p, const Image& image) {
    drawImage(Rect(p, image.size()), image);
}

void Context::drawTiledImage(const Rect& tile, const Image& image) {
    if (image.isNull() || image.pixelWidth() == 0 || image.pixelHeight() == 0)
        return;
    if (tile.width() == 0 || tile.height() == 0)
        return;
    AffineTransform t{tile.width() / double(image.pixelWidth()),   0,        0,
                      tile.height() / double(image.pixelHeight()), tile.x(), tile.y()};
    // The source rectangle is not used when repeating. The tile rectangle fixes one repetition,
    // and the pattern repeats from it across the clip.
    paintImage(image, t, true, {});
}

void Context::drawImage(const Rect& r, const Image& image, const EdgeInsets& caps) {
    if (image.isNull() || image.pixelWidth() == 0 || image.pixelHeight() == 0)
        return;
    Rect d = r.standardized();
    if (d.isEmpty())
        return;
    float scale = image.scale();
    float pw = static_cast<float>(image.pixelWidth());
    float ph = static_cast<float>(image.pixelHeight());
    // Caps in pixels of the image, kept within it.
    float left = std::clamp(caps.left * scale, 0.0f, pw);
    // Each far cap is clamped to what the near cap leaves, so the two never overlap inside the
    // image.
    float right = std::clamp(caps.right * scale, 0.0f, pw - left);
    float top = std::clamp(caps.top * scale, 0.0f, ph);
    float bottom = std::clamp(caps.bottom * scale, 0.0f, ph - top);
    // Caps in points on the destination; shrunk in proportion when the rectangle is too small.
    float dl = left / scale, dr = right / scale, dt = top / scale, db = bottom / scale;
    // Caps larger than the destination are scaled down together. With 5-point caps and an 8-point
    // width, k = 0.8, so each cap becomes 4 points and the middle column has zero width.
    if (dl + dr > d.width()) {
        float k = d.width() / (dl + dr);
        dl *= k;
        dr *= k;
    }
    if (dt + db > d.height()) {
        float k = d.height() / (dt + db);
        dt *= k;
        db *= k;
    }
    // Four edges give three slices on each axis. Slices of zero or negative size, on either the
    // source or the destination side, are skipped.
    const float sx[4] = {0, left, pw - right, pw};
    const float sy[4] = {0, top, ph - bottom, ph};
    const float dx[4] = {d.minX(), d.minX() + dl, d.maxX() - dr, d.maxX()};
    const float dy[4] = {d.minY(), d.minY() + dt, d.maxY() - db, d.maxY()};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            float sw = sx[column + 1] - sx[column], sh = sy[row + 1] - sy[row];
            float dw = dx[column + 1] - dx[column], dh = dy[row + 1] - dy[row];
            if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
                continue;
            double kx = dw / double(sw), ky = dh / double(sh);
            // Maps the source slice's corner sx, sy onto dx, dy, with each slice stretched on its
            // own scale.
            AffineTransform t{kx, 0, 0, ky, dx[column] - sx[column] * kx, dy[row] - sy[row] * ky};
            paintImage(image, t, false, Rect(sx[column], sy[row], sw, sh));
        }
    }
}

void Context::setFont(const Font& font) {
    states_.back().font = font;
}
const Font& Context::font() const {
    return states_.back().font;
}

namespace {
// Shows a layout with its top-left at `origin`; `maximumLines` > 0 shows only the first lines.
void showLayout(cairo_t* cr, PangoLayout* layout, Point origin, int maximumLines) {
    // pango_cairo_show_layout takes the current point as the layout's top-left corner.
    if (maximumLines <= 0) {
        cairo_move_to(cr, origin.x, origin.y);
        pango_cairo_show_layout(cr, layout);
        return;
    }
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    int index = 0;
    do {
        // The count is checked before drawing, so exactly maximumLines lines are shown at most.
        if (index++ >= maximumLines)
            break;
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        double baseline = pango_layout_iter_get_baseline(it) / double(PANGO_SCALE);
        // Unlike a whole layout, a line is drawn with its baseline at the current point. Its
        // position is therefore offset by the line's x and its baseline within the layout.
        cairo_move_to(cr, origin.x + logical.x / double(PANGO_SCALE), origin.y + baseline);
        pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(it));
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
}
}  // namespace

void Context::drawLayout(Point origin, const std::function<void(PangoLayout*)>& configure,
                         int maximumLines) {
    const State& s = states_.back();
    if (s.alpha <= 0)
        return;
    OwnPath own(cr_);
    // The layout is built on cr_ and then set up by the caller's configure.
    PangoLayout* layout = pango::drawingLayout(cr_);
    configure(layout);
    if (s.shadowColor.alpha > 0) {
        PangoRectangle ink;
        pango_layout_get_extents(layout, &ink, nullptr);
        Rect bounds = deviceRect(cr_, origin.x + ink.x / double(PANGO_SCALE),
                                 origin.y + ink.y / double(PANGO_SCALE),
                                 origin.x + (ink.x + ink.width) / double(PANGO_SCALE),
                                 origin.y + (ink.y + ink.height) / double(PANGO_SCALE));
        // The scratch context gets its own layout, configured by the same callback, and is painted
        // with the fill colour at alpha 1 as in drawPath.
        withShadow(bounds, [&](cairo_t* sc) {
            PangoLayout* shadow = pango::drawingLayout(sc);
            configure(shadow);
            setSource(sc, s.fill, 1);
            showLayout(sc, shadow, origin, maximumLines);
            g_object_unref(shadow);
        });
    }
    applyFill();
    showLayout(cr_, layout, origin, maximumLines);
    g_object_unref(layout);
}

float Context::drawText(std::string_view text, Point baseline) {
    const Font& f = font();
    if (text.empty() || !(f.size() > 0))
        return 0;
    // The text passes through pango::validUtf8 once; both the advance and the layouts use that
    // result.
    std::string valid = pango::validUtf8(text);
    float advance = f.advance(valid);
    // The layout's top lies one ascent (its first baseline) above the baseline asked for.
    PangoLayout* probe = pango::measuringLayout();
    // `d` must outlive drawLayout, because the callback below runs there for the main layout and
    // again for the shadow layout.
    PangoFontDescription* d = pango::describe(f);
    pango_layout_set_font_description(probe, d);
    pango_layout_set_single_paragraph_mode(probe, TRUE);
    pango_layout_set_text(probe, valid.data(), static_cast<int>(valid.size()));
    // For example, a baseline asked at y 100 with a layout baseline of 12.5 points puts the
    // layout's top at 87.5.
    float top = baseline.y - pango_layout_get_baseline(probe) / float(PANGO_SCALE);
    g_object_unref(probe);
    drawLayout({baseline.x, top}, [&](PangoLayout* layout) {
        pango_layout_set_font_description(layout, d);
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        pango_layout_set_text(layout, valid.data(), static_cast<int>(valid.size()));
    });
    pango_font_description_free(d);
    // The advance is measured from the font alone and is returned even when drawLayout draws
    // nothing because the alpha is zero.
    return advance;
}

}  // namespace gfx
