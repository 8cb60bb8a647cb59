// Points, sizes and rectangles in the screens' coordinates: points (not pixels), origin at the
// top left, y growing downwards. Components are single-precision floats, as the screens'
// layout arithmetic is written in single precision.
#pragma once

#include <algorithm>
#include <cmath>

namespace gfx {

struct Point {
    float x = 0;
    float y = 0;

    constexpr Point() = default;
    constexpr Point(float px, float py) : x(px), y(py) {}
    friend constexpr bool operator==(Point, Point) = default;
    constexpr Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    constexpr Point operator-(Point o) const { return {x - o.x, y - o.y}; }
};

struct Size {
    float width = 0;
    float height = 0;

    constexpr Size() = default;
    constexpr Size(float w, float h) : width(w), height(h) {}
    friend constexpr bool operator==(Size, Size) = default;
};

// A rectangle by origin and size. A negative width or height is allowed, as the screens'
// arithmetic can produce one; minX/maxX and the set operations use the standardised form.
struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    friend constexpr bool operator==(const Rect&, const Rect&) = default;

    constexpr float x() const { return origin.x; }
    constexpr float y() const { return origin.y; }
    constexpr float width() const { return size.width; }
    constexpr float height() const { return size.height; }

    constexpr float minX() const { return std::min(origin.x, origin.x + size.width); }
    constexpr float maxX() const { return std::max(origin.x, origin.x + size.width); }
    constexpr float minY() const { return std::min(origin.y, origin.y + size.height); }
    constexpr float maxY() const { return std::max(origin.y, origin.y + size.height); }
    constexpr float midX() const { return origin.x + size.width / 2; }
    constexpr float midY() const { return origin.y + size.height / 2; }

    // The same rectangle with a non-negative width and height.
    constexpr Rect standardized() const {
        return {minX(), minY(), maxX() - minX(), maxY() - minY()};
    }

    // True when the rectangle covers no area.
    constexpr bool isEmpty() const { return size.width == 0 || size.height == 0; }

    // Half-open on the far edges: a point on the left or top edge is inside, one on the
    // right or bottom edge is not.
    constexpr bool contains(Point p) const {
        return !isEmpty() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }

    constexpr bool intersects(const Rect& o) const {
        return !isEmpty() && !o.isEmpty() && minX() < o.maxX() && o.minX() < maxX() &&
               minY() < o.maxY() && o.minY() < maxY();
    }

    // The common part, or an empty rectangle at the origin when there is none.
    constexpr Rect intersection(const Rect& o) const {
        if (!intersects(o))
            return {};
        float l = std::max(minX(), o.minX());
        float t = std::max(minY(), o.minY());
        float r = std::min(maxX(), o.maxX());
        float b = std::min(maxY(), o.maxY());
        return {l, t, r - l, b - t};
    }

    // The smallest rectangle holding both; an empty rectangle adds nothing.
    constexpr Rect united(const Rect& o) const {
        if (isEmpty())
            return o.standardized();
        if (o.isEmpty())
            return standardized();
        float l = std::min(minX(), o.minX());
        float t = std::min(minY(), o.minY());
        float r = std::max(maxX(), o.maxX());
        float b = std::max(maxY(), o.maxY());
        return {l, t, r - l, b - t};
    }

    // Moved by (dx, dy).
    constexpr Rect offsetBy(float dx, float dy) const {
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }

    // Shrunk by dx on the left and right and dy on the top and bottom (negative grows).
    constexpr Rect insetBy(float dx, float dy) const {
        Rect s = standardized();
        return {s.origin.x + dx, s.origin.y + dy, s.size.width - 2 * dx, s.size.height - 2 * dy};
    }
};

// Distances from each edge of a rectangle inwards (the fixed caps of a stretchable image).
struct EdgeInsets {
    float top = 0;
    float left = 0;
    float bottom = 0;
    float right = 0;
    friend constexpr bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// A 2-D affine transform mapping (x, y) to (a x + c y + tx, b x + d y + ty).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static constexpr AffineTransform identity() { return {}; }
    static constexpr AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static constexpr AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

    constexpr Point apply(Point p) const {
        return {static_cast<float>(a * p.x + c * p.y + tx),
                static_cast<float>(b * p.x + d * p.y + ty)};
    }
    // This transform followed by `then`.
    constexpr AffineTransform concat(const AffineTransform& t) const {
        return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
                c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }
    friend constexpr bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

}  // namespace gfx
