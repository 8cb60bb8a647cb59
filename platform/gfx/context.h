// A drawing context in the screens' manner on cairo: user space in points with the origin at
// the top left and y downwards; fill and stroke colours with alpha, paths, rectangles and
// ellipses, clipping, a saved-state stack, transforms, shadows, images stretched or tiled with
// nearest-pixel filtering, and text by font name at a baseline.
//
// Colours are quantised to 8 bits (round to nearest) before cairo sees them, so a solid fill
// of grey v/255 writes exactly the byte round(v). A Context draws into an Image it does not
// own; the image must outlive it. Not thread-safe: one context is used by one thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/gfx/color.h"
#include "platform/gfx/font.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/image.h"

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;

namespace gfx {

enum class PathDrawingMode { Fill, EvenOddFill, Stroke, FillStroke };
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
// How images are sampled when drawn at another size. Nearest keeps every source pixel a
// sharp block, so a dither keeps its grain; it is the default.
enum class Interpolation { Nearest, Smooth };

// The default shadow colour: black at one third alpha.
inline constexpr Color kDefaultShadowColor{0, 0, 0, 1.0f / 3};

class Context {
  public:
    // Draws into `target`; one point of user space is target.scale() pixels.
    explicit Context(Image& target);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    Image& target() const { return *target_; }
    // Pixels per point of the target (the base scale, before any scale() call).
    float pixelScale() const { return baseScale_; }

    // Graphics state: colours, line attributes, alpha, shadow, font, interpolation, clip and
    // transform are saved and restored together. The current path is not part of it.
    void save();
    void restore();

    void translate(float dx, float dy);
    void scale(float sx, float sy);
    void rotate(float radians);
    void concat(const AffineTransform& t);
    // The current user-to-pixel transform of the target.
    AffineTransform transform() const;

    void setFillColor(Color c);
    void setStrokeColor(Color c);
    void setGrayFillColor(float grey, float alpha) { setFillColor(Color::grey(grey, alpha)); }
    void setRGBFillColor(float r, float g, float b, float a) { setFillColor({r, g, b, a}); }
    void setGrayStrokeColor(float grey, float alpha) { setStrokeColor(Color::grey(grey, alpha)); }
    void setRGBStrokeColor(float r, float g, float b, float a) { setStrokeColor({r, g, b, a}); }
    Color fillColor() const;
    Color strokeColor() const;

    void setLineWidth(float width);
    float lineWidth() const;
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    // A factor applied to everything drawn after it (0 to 1).
    void setAlpha(float alpha);
    void setShouldAntialias(bool on);
    void setInterpolation(Interpolation quality);

    // Everything drawn after this casts a shadow `offset` away, blurred by `blur`. Offset and
    // blur are in the view's coordinates (points, y down) and are not changed by translate or
    // scale. The first form uses kDefaultShadowColor; a clear colour turns the shadow off.
    void setShadow(Size offset, float blur);
    void setShadow(Size offset, float blur, Color color);
    void clearShadow();

    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    // Makes the rectangle fully transparent (ignores colour, alpha and shadow).
    void clearRect(const Rect& r);
    void fillEllipseInRect(const Rect& r);
    void strokeEllipseInRect(const Rect& r);
    // A straight stroked segment from a to b.
    void strokeLine(Point a, Point b);

    // The current path: built by these and used up by fill, stroke, draw or clip.
    void beginPath();
    void moveTo(float x, float y);
    void addLineTo(float x, float y);
    void addCurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    // An arc around (cx, cy) from angle start to end (radians, measured from +x towards +y).
    // `clockwise` keeps the platform's meaning, which refers to y-up space: in our y-down
    // space false sweeps with growing angle (clockwise as seen on screen), true against it.
    void addArc(float cx, float cy, float radius, float start, float end, bool clockwise);
    void addRect(const Rect& r);
    void addEllipseInRect(const Rect& r);
    // A closed rectangle with quarter-circle corners of radius `radius`, as a new sub-path.
    void addRoundedRect(const Rect& r, float radius);
    void closePath();
    bool isPathEmpty() const;
    void fillPath();
    void eoFillPath();
    void strokePath();
    void drawPath(PathDrawingMode mode);

    // Intersects the clip with a rectangle, or with the current path (which is used up).
    void clipToRect(const Rect& r);
    void clip();
    // The clip's bounding box in user space.
    Rect clipBoundingBox() const;

    // The image stretched to fill `r` (upright: the image's first row at the top of `r`).
    void drawImage(const Rect& r, const Image& image);
    // The image at its own size in points with its top-left at `p`.
    void drawImage(Point p, const Image& image);
    // Copies of the image, each covering `tile` and repeating it in both directions, fill the
    // whole current clip; the pattern is anchored where `tile` lies (commonly (0, 0, T, T),
    // which anchors it at the view's origin).
    void drawTiledImage(const Rect& tile, const Image& image);
    // A stretchable image: the corners given by `caps` keep their size, the edges stretch
    // along their length and the middle in both directions.
    void drawImage(const Rect& r, const Image& image, const EdgeInsets& caps);

    void setFont(const Font& font);
    const Font& font() const;
    // One line of text with its baseline starting at `baseline`, in the fill colour; returns
    // its advance (what measureText gives).
    float drawText(std::string_view text, Point baseline);
    float measureText(std::string_view text) const { return font().advance(text); }

    // Draws a Pango layout, set up by `configure` on a layout made for this context, with its
    // top-left at `origin` in the fill colour and with the shadow; `maximumLines` > 0 draws
    // only the first lines. For TextLayout and the HTML viewer.
    void drawLayout(Point origin, const std::function<void(PangoLayout*)>& configure,
                    int maximumLines = 0);

    // The cairo context behind this one, for platform code (Pango layouts, the compositor).
    // Drawing through it bypasses shadows and colour quantisation.
    cairo_t* cairo() const { return cr_; }

  private:
    struct State;
    template <typename Draw>
    void withShadow(const Rect& deviceBounds, Draw&& draw,
                    const std::vector<std::byte>* shape = nullptr);
    Rect deviceBoundsOfPath(bool stroke) const;
    void applyFill() const;
    bool fillThroughMask();
    void applyStroke() const;
    void paintImage(const Image& image, const AffineTransform& imageToUser, bool repeat,
                    const Rect& source);

    Image* target_ = nullptr;
    cairo_t* cr_ = nullptr;
    float baseScale_ = 1;
    std::vector<State> states_;
};

}  // namespace gfx
