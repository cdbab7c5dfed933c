/*
 * Works on 3x3 float matrices stored row by row, with points taken as columns, so m[2] and m[5]
 * hold the translation. The functions change a matrix in place, fill an output passed by reference
 * or return a new one. MatrixRotate and MatrixTranslateXY add their step after what the matrix
 * already does, so the order of calls decides the result. MatrixTransformPoint uses the top two
 * rows and does no perspective division.
 */
#include "graphics/matrix.h"

#include <cmath>

namespace mizar::graphics {

void MatrixSetIdentity(Matrix3& a) {
    a = Matrix3{};
}

void MatrixSet(Matrix3& a, float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
               float m8) {
    a = Matrix3{{m0, m1, m2, m3, m4, m5, m6, m7, m8}};
}

void MatrixScaleAll(Matrix3& a, float s) {
    for (float& v : a.m)
        v *= s;
}

// The product is built in a local and copied last, so out may be the same object as a or b.
// Applied to a point, it does b first and then a.
void MatrixMultiply(Matrix3& out, const Matrix3& a, const Matrix3& b) {
    Matrix3 r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k)
                sum += a.m[row * 3 + k] * b.m[k * 3 + col];
            r.m[row * 3 + col] = sum;
        }
    out = r;
}

void MatrixTransformPoint(FloatPoint& out, const Matrix3& a, FloatPoint p) {
    out = {a.m[0] * p.x + a.m[1] * p.y + a.m[2], a.m[3] * p.x + a.m[4] * p.y + a.m[5]};
}

void MatrixTransformPoint(FloatPoint& out, FloatPoint p, const Matrix3& a) {
    MatrixTransformPoint(out, a, p);
}

void MatrixScale(Matrix3& a, float sx, float sy) {
    a.m[0] *= sx;
    a.m[2] *= sx;
    a.m[3] *= sx;
    a.m[1] *= sy;
    a.m[4] *= sy;
    a.m[5] *= sy;
}

// The centre c maps to itself: a quarter turn about (1, 0) gives m[2] = 1 and m[5] = -1, which
// sends (1, 0) back to (1, 0).
void MatrixSetRotationAbout(Matrix3& a, FloatPoint c, float angle) {
    const float cs = std::cos(angle), sn = std::sin(angle);
    a.m[0] = cs;
    a.m[1] = -sn;
    a.m[2] = (1.0f - cs) * c.x + sn * c.y;
    a.m[3] = sn;
    a.m[4] = cs;
    a.m[5] = c.y - (sn * c.x + cs * c.y);
    a.m[6] = 0.0f;
    a.m[7] = 0.0f;
    a.m[8] = 1.0f;
}

void MatrixRotate(Matrix3& a, float angle) {
    const float cs = std::cos(angle), sn = std::sin(angle);
    for (int j = 0; j < 3; ++j) {
        // Both old values go into both results, so they are saved before the top row is
        // overwritten.
        const float top = a.m[j], bottom = a.m[3 + j];
        a.m[j] = cs * top - sn * bottom;
        a.m[3 + j] = sn * top + cs * bottom;
    }
}

void MatrixTranslateXY(Matrix3& a, float dx, float dy) {
    a.m[2] += dx;
    a.m[5] += dy;
}

void MatrixTranslate(Matrix3& a, FloatPoint p) {
    MatrixTranslateXY(a, p.x, p.y);
}

// Cofactors divided by the determinant. The matrix must be invertible: a zero det leaves inv
// without a finite value.
Matrix3 MatrixInverse(const Matrix3& a) {
    const float* m = a.m;
    const float det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                      m[2] * (m[3] * m[7] - m[4] * m[6]);
    const float inv = 1.0f / det;
    Matrix3 r;
    r.m[0] = (m[4] * m[8] - m[5] * m[7]) * inv;
    r.m[1] = (m[2] * m[7] - m[1] * m[8]) * inv;
    r.m[2] = (m[1] * m[5] - m[2] * m[4]) * inv;
    r.m[3] = (m[5] * m[6] - m[3] * m[8]) * inv;
    r.m[4] = (m[0] * m[8] - m[2] * m[6]) * inv;
    r.m[5] = (m[2] * m[3] - m[0] * m[5]) * inv;
    r.m[6] = (m[3] * m[7] - m[4] * m[6]) * inv;
    r.m[7] = (m[1] * m[6] - m[0] * m[7]) * inv;
    r.m[8] = (m[0] * m[4] - m[1] * m[3]) * inv;
    return r;
}

} // namespace mizar::graphics
