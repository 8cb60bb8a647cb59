/*
 * Builds and combines matrices in GL's column-major order; each function overwrites all of `out`.
 */
#include "app/viewer/Matrix.h"

#include <cmath>

namespace app {

void MatrixRotateZ(float angle, Matrix& out) {
    const float c = std::cos(angle), s = std::sin(angle);
    // Columns are written one after another: column 0 is (c, s), where the x axis goes, so an
    // angle of pi/2 maps x to y.
    out = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

void MatrixOrtho(float left, float right, float bottom, float top, float near, float far,
                 Matrix& out) {
    out = {};
    out[0] = 2 / (right - left);
    out[5] = 2 / (top - bottom);
    out[10] = -2 / (far - near);
    out[12] = -(right + left) / (right - left);
    out[13] = -(top + bottom) / (top - bottom);
    out[14] = -(far + near) / (far - near);
    out[15] = 1;
}

void MatrixMultiply(const Matrix& a, const Matrix& b, Matrix& out) {
    // Summed into a temporary so that an `out` that aliases `a` or `b` is not read after it has
    // been partly overwritten.
    Matrix product{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += a[4 * k + r] * b[4 * c + k];
            }
            product[4 * c + r] = sum;
        }
    }
    out = product;
}

}  // namespace app
