/*
 * Maps a key position to a value by straight lines between fixed points, whose values start at 1
 * and are set one by one. Evaluate finds the segment, then interpolates inside it and either holds
 * or extends the curve beyond its ends. The points are expected in ascending order.
 */
#include "plugins/instrumentdsp/key_track_curve.h"

#include <algorithm>

namespace mizar::plugins {

// Null or empty input yields a single point at 60, so the arrays are never empty.
KeyTrackCurve::KeyTrackCurve(const float* key_points, int32_t n)
    : count(n > 0 && key_points ? n : 1), keyPoints(new float[size_t(count)]),
      values(new float[size_t(count)]), inverseSpacing(new float[size_t(count)]) {
    for (int32_t i = 0; i < count; ++i) {
        keyPoints[size_t(i)] = n > 0 && key_points ? key_points[i] : 60.0f;
        values[size_t(i)] = 1.0f;
    }
    for (int32_t i = 0; i + 1 < count; ++i) {
        const float gap = keyPoints[size_t(i) + 1] - keyPoints[size_t(i)];
        // Two equal points would give an infinite slope; such a segment is never entered.
        inverseSpacing[size_t(i)] = gap > 0.0f ? 1.0f / gap : 0.0f;
    }
    inverseSpacing[size_t(count) - 1] = count > 1 ? inverseSpacing[size_t(count) - 2] : 0.0f;
}

void KeyTrackCurve::SetValue(int32_t index, float value) noexcept {
    if (index >= 0 && index < count) values[size_t(index)] = value;
}

float KeyTrackCurve::Evaluate(float x) const noexcept {
    const float* k = keyPoints.get();
    const float* v = values.get();
    const int32_t last = count - 1;
    if (count == 1) return v[0];
    int32_t i;
    if (uniformIndex) {
        // Uses the first gap for the whole curve, so the points must be equally spaced: with 0,
        // 12, 24, an x of 18 gives 1.5 and segment 1.
        const float pos = (x - k[0]) * inverseSpacing[0];
        // Written as a negation so that a NaN lands here and is never cast to an integer.
        if (!(pos >= 0.0f))
            i = -1;
        else
            i = pos >= float(last) ? last : int32_t(pos);
    } else {
        if (!(x >= k[0]))
            i = -1;
        else if (x >= k[last])
            i = last;
        else {
            i = 0;
            // Stops at last - 1, which keeps k[i + 1] inside the array.
            while (i < last - 1 && !(x < k[i + 1]))
                ++i;
        }
    }
    if (i < 0) {
        if (!extrapolate) return v[0];
        return std::clamp(v[0] + (x - k[0]) * inverseSpacing[0] * (v[1] - v[0]), minValue, maxValue);
    }
    if (i >= last) {
        if (!extrapolate) return v[last];
        return std::clamp(v[last] + (x - k[last]) * inverseSpacing[last - 1] * (v[last] - v[last - 1]),
                          minValue, maxValue);
    }
    const float t = (x - k[i]) * inverseSpacing[size_t(i)];
    return (1.0f - t) * v[i] + t * v[i + 1];
}

} // namespace mizar::plugins
