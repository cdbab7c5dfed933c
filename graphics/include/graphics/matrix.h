#pragma once
// The engine's affine transform: nine floats row by row; (x, y) maps to
// (m0 x + m1 y + m2, m3 x + m4 y + m5). Angles in radians.
#include "graphics/values.h"

namespace mizar::graphics {

struct Matrix3 {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

void MatrixSetIdentity(Matrix3& a);
void MatrixSet(Matrix3& a, float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
               float m8);
void MatrixScaleAll(Matrix3& a, float s);
// out = a · b; out may be a or b.
void MatrixMultiply(Matrix3& out, const Matrix3& a, const Matrix3& b);
void MatrixTransformPoint(FloatPoint& out, const Matrix3& a, FloatPoint p);
void MatrixTransformPoint(FloatPoint& out, FloatPoint p, const Matrix3& a);
// Multiplies m0, m2, m3 by sx and m1, m4, m5 by sy (a plain scale only when sx == sy or there
// are no rotation terms).
void MatrixScale(Matrix3& a, float sx, float sy);
void MatrixSetRotationAbout(Matrix3& a, FloatPoint centre, float angle);
void MatrixRotate(Matrix3& a, float angle);
void MatrixTranslateXY(Matrix3& a, float dx, float dy);
void MatrixTranslate(Matrix3& a, FloatPoint p);
// The adjugate over the determinant; a singular matrix gives non-finite values.
Matrix3 MatrixInverse(const Matrix3& a);

} // namespace mizar::graphics
