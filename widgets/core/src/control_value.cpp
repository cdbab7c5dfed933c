#include "widgets/core/control_value.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

namespace mizar::widgets {

ControlValue::ControlValue(const char* n, const char* u, int32_t lo, int32_t hi, int32_t steps)
    : unit(u ? u : ""), name(n ? n : ""), minimum(lo), maximum(hi), value(lo), pressValue(lo),
      defaultValue(lo), stepCount(steps) {
    position = PositionOf(value);
}

int32_t ControlValue::Clamp(int32_t v) const {
    if (v < minimum) v = minimum;
    if (v > maximum) v = maximum;
    return v;
}

float ControlValue::PositionOf(double v) const {
    const double span = double(maximum) - double(minimum);
    // One grid position, or no range at all, leaves nowhere to move along.
    if (span == 0 || stepCount == 1) return 0.0f;
    return float((v - double(minimum)) / span);
}

void ControlValue::ControlValueSetMin(int32_t v) {
    minimum = v;
    if (value < v) ControlValueSet(v);
}

void ControlValue::ControlValueSetMax(int32_t v) {
    maximum = v;
    if (value > v) ControlValueSetInt(v);
}

bool ControlValue::ControlValueToInt(int32_t* out, int32_t v) {
    *out = Clamp(v);
    return true;
}

bool ControlValue::ControlValueToFloatOut(float* out, int32_t v) {
    *out = float(Clamp(v));
    return true;
}

bool ControlValue::ControlValueToText(std::string* out, int32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", Clamp(v));
    *out = buffer;
    return true;
}

namespace {

// Saturates a wide or non-finite number into the int32 range (NaN gives 0).
int32_t SaturateToInt(double d) {
    if (std::isnan(d)) return 0;
    if (d <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (d >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(d);
}

} // namespace

bool ControlValue::ControlValueFromFloat(int32_t* out, float f) {
    *out = Clamp(SaturateToInt(std::floor(double(f) + 0.5)));
    return true;
}

bool ControlValue::ControlValueFromText(int32_t* out, const std::string* s) {
    int64_t n = 0;
    if (s) {
        size_t i = 0;
        while (i < s->size() && ((*s)[i] == ' ' || (*s)[i] == '\t'))
            ++i;
        bool negative = false;
        if (i < s->size() && ((*s)[i] == '-' || (*s)[i] == '+')) negative = (*s)[i++] == '-';
        // Long digit runs saturate rather than wrap.
        for (; i < s->size() && (*s)[i] >= '0' && (*s)[i] <= '9'; ++i)
            if (n < (int64_t(1) << 40)) n = n * 10 + ((*s)[i] - '0');
        if (negative) n = -n;
    }
    *out = Clamp(SaturateToInt(double(n)));
    return true;
}

bool ControlValue::ControlValueSet(int32_t v) {
    if (v == value) return false;
    return ControlValueStore(v);
}

void ControlValue::ControlValueSetSteps(int32_t n) {
    if (n == stepCount) return;
    stepCount = n;
    position = PositionOf(value);
}

bool ControlValue::ControlValueStoreFloat(float f) {
    value = Clamp(SaturateToInt(std::trunc(double(f))));
    position = PositionOf(double(f));
    return true;
}

bool ControlValue::ControlValueStore(int32_t v) {
    v = Clamp(v);
    if (v == value) return false;
    if (stepCount == 1) {
        v = minimum;
    } else if (stepCount != 0) {
        // The grid starts at the minimum so that every step lies inside the range.
        const float s = float((double(maximum) - double(minimum)) / double(stepCount - 1));
        if (s > 0) {
            const double offset = double(v) - double(minimum);
            const double k = std::floor((offset + double(s) / 2) / double(s));
            v = Clamp(SaturateToInt(double(minimum) + std::floor(k * double(s) + 0.5)));
        }
    }
    if (v == value) return false;
    value = v;
    position = PositionOf(value);
    return true;
}

graphics::RefPtr<ControlValue>& ControlValueCreate(graphics::RefPtr<ControlValue>& out, const char* name,
                                                   const char* unit, int32_t minimum, int32_t maximum,
                                                   int32_t steps) {
    out.reset(new (std::nothrow) ControlValue(name, unit, minimum, maximum, steps));
    return out;
}

} // namespace mizar::widgets
