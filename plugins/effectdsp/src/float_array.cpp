/*
 * Holds the points of a curve and reads it by linear interpolation, using the end values outside
 * the points. The constructor leaves xValues null when the size is refused or allocation fails,
 * and the methods test for that.
 */
#include "plugins/effectdsp/float_array.h"

#include <atomic>
#include <new>

namespace mizar::plugins {
namespace {
std::atomic<int64_t> pointLimit{-1};
} // namespace

FloatArray::FloatArray(int32_t n) : count(n) {
    const int64_t limit = pointLimit.load(std::memory_order_relaxed);
    if (n < 1 || (limit >= 0 && n > limit)) return;
    xValues.reset(new (std::nothrow) float[size_t(n)]());
}

void FloatArray::FloatArrayFillFrom(int32_t i, float v) noexcept {
    if (!xValues || i < 0 || i >= count) return;
    for (int32_t j = i; j < count; ++j)
        xValues[size_t(j)] = v;
}

float FloatArray::FloatArrayLookup(float x) const noexcept {
    // Without points or y values there is nothing to read.
    if (!xValues || !yValues) return 0.0f;
    const float* xs = xValues.get();
    if (x < xs[0]) return yValues[0];
    // The x values must be in rising order. Between points (0, 0) and (4, 8), x = 1 gives 2.
    for (int32_t i = 1; i < count; ++i) {
        if (x < xs[i])
            return yValues[i - 1] + (x - xs[i - 1]) * (yValues[i] - yValues[i - 1]) / (xs[i] - xs[i - 1]);
    }
    return yValues[count - 1];
}

void FloatArrayLimitForTesting(int64_t n) noexcept {
    pointLimit.store(n, std::memory_order_relaxed);
}

} // namespace mizar::plugins
