// Colours: red, green, blue and alpha from 0 to 1, not premultiplied. Every conversion to
// 8 bits rounds to the nearest step (level 127.5/255 becomes 128), so a grey handed over as
// a fraction lands on the byte the screens expect.
#pragma once

#include <cmath>
#include <cstdint>

namespace gfx {

// Round to nearest of a fraction 0..1 onto 0..255; values outside are clamped, NaN gives 0.
// A half step rounds up even when the fraction went through single precision (127.5/255 as a
// float is a hair below the half): the slack is well below one float step of the scale.
constexpr std::uint8_t toByte(double fraction) {
    if (!(fraction > 0))
        return 0;
    if (fraction >= 1)
        return 255;
    return static_cast<std::uint8_t>(fraction * 255.0 + 0.5 + 3e-5);
}

struct Color {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 0;

    constexpr Color() = default;
    constexpr Color(float r, float g, float b, float a = 1) : red(r), green(g), blue(b), alpha(a) {}
    friend constexpr bool operator==(const Color&, const Color&) = default;

    static constexpr Color grey(float white, float a = 1) { return {white, white, white, a}; }
    static constexpr Color rgb(float r, float g, float b, float a = 1) { return {r, g, b, a}; }

    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color darkGrey() { return {1.0f / 3, 1.0f / 3, 1.0f / 3, 1}; }
    static constexpr Color lightGrey() { return {2.0f / 3, 2.0f / 3, 2.0f / 3, 1}; }

    constexpr Color withAlpha(float a) const { return {red, green, blue, a}; }
    constexpr bool isClear() const { return alpha <= 0; }
};

// One pixel as 8-bit components, not premultiplied.
struct Pixel {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend constexpr bool operator==(const Pixel&, const Pixel&) = default;
};

}  // namespace gfx
