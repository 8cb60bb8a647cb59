// The viewer's matrices (column-major, index 4c + r), the image square with its projection for
// the drawables of the examples, and when the LUT fits the fragment shader's uniforms.
#include "app/viewer/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/viewer/ES2Renderer.h"

namespace app {
namespace {

// Compares all 16 elements within 1e-6 and reports a mismatch as row i % 4, column i / 4, the
// column-major layout. For example, element 12 is row 0, column 3, where the x translation sits.
void expectMatrix(const Matrix& got, const Matrix& want, const char* name) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(got[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)], 1e-6)
            << name << ", element " << i << " (row " << i % 4 << ", column " << i / 4 << ")";
    }
}

// Ones at indices 0, 5, 10 and 15, which are the diagonal when index = 4c + r.
constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(ViewerMatrix, RotateZ) {
    const float pi = std::numbers::pi_v<float>;
    // Each expected matrix holds cos a, sin a in column 0 and -sin a, cos a in column 1. A quarter
    // turn therefore puts 1 at element 1 (x goes to y) and -1 at element 4. The float pi leaves
    // cos(pi / 2) only near 0, which the 1e-6 tolerance absorbs.
    const struct {
        const char* name;
        float angle;
        Matrix want;
    } cases[] = {
        {"none", 0, kIdentity},
        {"quarter turn: x goes to y", pi / 2, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"half turn", pi, {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"3 degrees",
         3 * pi / 180,
         {std::cos(3 * pi / 180), std::sin(3 * pi / 180), 0, 0, -std::sin(3 * pi / 180),
          std::cos(3 * pi / 180), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        Matrix m;
        m.fill(7);  // every element is written
        MatrixRotateZ(c.angle, m);
        expectMatrix(m, c.want, c.name);
    }
}

TEST(ViewerMatrix, OrthoOfTheImageSquares) {
    const float wide = 4.0f / 3;
    // The rows hold 2 / (r - l), 2 / (t - b) and -2 / (f - n) on the diagonal, and -(r + l) / (r -
    // l), -(t + b) / (t - b) and -(f + n) / (f - n) in elements 12 to 14. For 1024 x 768, r - l =
    // 8 / 3, giving 0.75. For off centre, x gives 0.5 and -1, y gives 1 and -3, and z gives -1 and
    // -2.
    const struct {
        const char* name;
        float l, r, b, t, n, f;
        Matrix want;
    } cases[] = {
        {"1024 x 768",
         -wide,
         wide,
         -1,
         1,
         -1,
         1,
         {0.75f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
        {"768 x 1024",
         -1,
         1,
         -wide,
         wide,
         -1,
         1,
         {1, 0, 0, 0, 0, 0.75f, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
        {"square", -1, 1, -1, 1, -1, 1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
        {"off centre", 0, 4, 2, 4, 1, 3, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, -1, -3, -2, 1}},
    };
    for (const auto& c : cases) {
        Matrix m;
        m.fill(7);
        MatrixOrtho(c.l, c.r, c.b, c.t, c.n, c.f, m);
        expectMatrix(m, c.want, c.name);
    }
}

// Column 3 of b carries the move of 3. In a x b, a's scale doubles it to 6; in b x a the scale
// acts first, so the move stays 3.
TEST(ViewerMatrix, MultiplyIsAThenB) {
    // a scales x by 2, b moves x by 3: a x b moves first, then scales (x' = 2 (x + 3)).
    const Matrix a = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Matrix b = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
    Matrix ab, ba;
    MatrixMultiply(a, b, ab);
    MatrixMultiply(b, a, ba);
    expectMatrix(ab, {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 6, 0, 0, 1}, "a x b");
    expectMatrix(ba, {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1}, "b x a");
    // A general pair, element by element: out[4c + r] = sum a[4k + r] b[4c + k].
    Matrix p, q;
    // Values 1 to 16 against q's values -2 to 2 make the entries differ, so a transposed index or
    // a swapped operand would change the sums the loop below recomputes.
    for (int i = 0; i < 16; ++i) {
        p[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
        q[static_cast<std::size_t>(i)] = static_cast<float>((i * 7) % 5 - 2);
    }
    Matrix pq;
    MatrixMultiply(p, q, pq);
    // The reference product is recomputed here from the column-major formula rather than from a
    // table, so every one of the 16 positions is checked independently.
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum +=
                    p[static_cast<std::size_t>(4 * k + r)] * q[static_cast<std::size_t>(4 * c + k)];
            }
            EXPECT_FLOAT_EQ(pq[static_cast<std::size_t>(4 * c + r)], sum)
                << "row " << r << " column " << c;
        }
    }
    // The identity changes nothing, and the result may be written over an operand.
    Matrix same = p;
    // The same matrix is passed as first operand and as output, so the multiply must read both
    // operands fully before writing.
    MatrixMultiply(same, kIdentity, same);
    expectMatrix(same, p, "p x identity, in place");
    // Here the output aliases the second operand. The result is compared with a x p written into
    // ab, which overwrites the earlier a x b.
    MatrixMultiply(a, same, same);
    MatrixMultiply(a, p, ab);
    expectMatrix(same, ab, "a x p, in place");
}

TEST(ViewerImageSquare, LargestCentredSquareAndItsProjection) {
    const float wide = 4.0f / 3;
    // The frame is the largest centred square, of side min(w, h). For 1024 x 704 the side is 704
    // and x = (1024 - 704) / 2 = 160. The projection stretches the longer axis to ±w / h, here
    // ±1024 / 704, so the quad's ±1 lands on the square. Any zero side gives an empty frame and a
    // unit projection.
    const struct {
        const char* name;
        int w, h;
        gfx::Rect frame;
        float left, right, bottom, top;
    } cases[] = {
        {"1024 x 768", 1024, 768, {128, 0, 768, 768}, -wide, wide, -1, 1},
        {"768 x 1024", 768, 1024, {0, 128, 768, 768}, -1, 1, -wide, wide},
        {"square", 500, 500, {0, 0, 500, 500}, -1, 1, -1, 1},
        {"below the navigation bar",
         1024,
         704,
         {160, 0, 704, 704},
         -1024.0f / 704,
         1024.0f / 704,
         -1,
         1},
        {"0 x 0", 0, 0, {}, -1, 1, -1, 1},
        {"no height", 300, 0, {}, -1, 1, -1, 1},
        {"no width", 0, 300, {}, -1, 1, -1, 1},
    };
    for (const auto& c : cases) {
        const ImageSquare s = ES2Renderer::imageSquare(c.w, c.h);
        EXPECT_FLOAT_EQ(s.frame.x(), c.frame.x()) << c.name;
        EXPECT_FLOAT_EQ(s.frame.y(), c.frame.y()) << c.name;
        EXPECT_FLOAT_EQ(s.frame.width(), c.frame.width()) << c.name;
        EXPECT_FLOAT_EQ(s.frame.height(), c.frame.height()) << c.name;
        EXPECT_FLOAT_EQ(s.left, c.left) << c.name;
        EXPECT_FLOAT_EQ(s.right, c.right) << c.name;
        EXPECT_FLOAT_EQ(s.bottom, c.bottom) << c.name;
        EXPECT_FLOAT_EQ(s.top, c.top) << c.name;
        // Only drawables with both sides positive are traced to pixels; the degenerate rows stop
        // at the fields above.
        if (c.w > 0 && c.h > 0) {
            // The projection takes the quad's corners (-1, -1) and (1, 1) to the square's
            // corners in the drawable (GL's y up, the frame's y down).
            Matrix m;
            MatrixOrtho(s.left, s.right, s.bottom, s.top, -1, 1, m);
            auto toPixels = [&](float x, float y) {
                // An orthographic matrix has no rotation, so only the diagonal scales m[0], m[5]
                // and the translations m[12], m[13] are needed. For 1024 x 768, x = -1 gives nx =
                // -0.75 and pixel (0.25 / 2) * 1024 = 128, the frame's left edge.
                const float nx = m[0] * x + m[12], ny = m[5] * y + m[13];
                return gfx::Point{(nx + 1) / 2 * c.w, (1 - ny) / 2 * c.h};
            };
            const gfx::Point lowerLeft = toPixels(-1, -1), upperRight = toPixels(1, 1);
            EXPECT_NEAR(lowerLeft.x, c.frame.x(), 1e-3) << c.name;
            // Because GL's y runs up and the frame's y runs down, the quad's lower corner maps to
            // the frame's maxY.
            EXPECT_NEAR(lowerLeft.y, c.frame.maxY(), 1e-3) << c.name;
            EXPECT_NEAR(upperRight.x, c.frame.maxX(), 1e-3) << c.name;
            EXPECT_NEAR(upperRight.y, c.frame.y(), 1e-3) << c.name;
        }
    }
}

TEST(ViewerLut, UniformArrayOnlyWhereItFits) {
    const struct {
        int vectors;
        bool fits;
    } cases[] = {{16, false}, {224, false}, {257, false}, {258, true}, {1024, true}, {4096, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(ES2Renderer::lutFitsUniforms(c.vectors), c.fits) << c.vectors << " vectors";
    }
}

}  // namespace
}  // namespace app
