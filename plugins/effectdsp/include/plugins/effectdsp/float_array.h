#pragma once
// A piecewise-linear breakpoint table: ascending x values it owns, y values its user lends it.
// Lookups below the first x give the first y, at or beyond the last x the last y. A table without
// points, without y values or whose allocation failed answers 0.
#include <cstdint>
#include <memory>

namespace mizar::plugins {

class FloatArray {
public:
    // `count` x values, all 0.0; none when count is below 1 or the memory is refused.
    explicit FloatArray(int32_t count);
    virtual ~FloatArray() = default;
    FloatArray(const FloatArray&) = delete;
    FloatArray& operator=(const FloatArray&) = delete;

    // The caller keeps the count y values alive while the table is used.
    void FloatArraySetY(const float* y) noexcept { yValues = y; }
    // xValues[i ... count - 1] = v; nothing for an index outside the table.
    void FloatArrayFillFrom(int32_t i, float v) noexcept;
    float FloatArrayLookup(float x) const noexcept;
    float FloatArrayLookupInt(int32_t x) const noexcept { return FloatArrayLookup(float(x)); }

    int32_t count = 0;
    std::unique_ptr<float[]> xValues;
    const float* yValues = nullptr;
};

// Tests: refuse tables of more than `count` points (negative: no limit).
void FloatArrayLimitForTesting(int64_t count) noexcept;

} // namespace mizar::plugins
