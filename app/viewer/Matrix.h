// 4 x 4 matrices as GL takes them: 16 floats in column-major order, the element of row r and
// column c at index 4c + r.
#pragma once

#include <array>

namespace app {

using Matrix = std::array<float, 16>;

// A rotation by `angle` radians about the z axis (counter-clockwise seen from +z).
void MatrixRotateZ(float angle, Matrix& out);
// The orthographic projection of the box [left, right] x [bottom, top] x [near, far] onto
// GL's -1 to 1 cube.
void MatrixOrtho(float left, float right, float bottom, float top, float near, float far,
                 Matrix& out);
// out = a x b; `out` may be `a` or `b`.
void MatrixMultiply(const Matrix& a, const Matrix& b, Matrix& out);

}  // namespace app
