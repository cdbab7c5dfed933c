/*
 * Blends two sample runs, fading a out while b comes in, and keeps the shared length and curve
 * settings. CrossfadeGain shapes a linear fade position into the gain of a, and b gets the rest of
 * the unit, so the weights add up to one. The 16-bit and 32-bit blends and the preview picture all
 * use it. The setters clamp their input and derive the length in samples from the time.
 */
#include "midifunctions/crossfade.h"

#include <algorithm>

#include "platform/core/byteorder.h"

namespace mizar::midifunctions {

CrossfadeSettings& Crossfade() {
    static CrossfadeSettings s;
    return s;
}

int32_t CrossfadeGain(int32_t x, int32_t unit, int32_t curve) {
    if (unit <= 0) return x;
    // x is a fraction of the unit and the curve a setting's value: outside their ranges the
    // products would overflow.
    int64_t v = std::clamp(x, 0, unit);
    int64_t k = std::clamp(curve, kCrossfadeMinCurve, kCrossfadeMaxCurve) / 2;
    if (k > 10) {
        // Each round squares the fraction and takes 10 off k, so k = 25 runs twice and leaves 5
        // for the last formula. The endpoints 0 and unit stay fixed; at k = 10 a half becomes a
        // quarter, while a negative k raises the middle.
        for (int64_t n = (k - 11) / 10 + 1; n > 0; --n) {
            v = v + (v - unit) * v / unit;
            k -= 10;
        }
    }
    return int32_t(v + v * k * (v - unit) / (int64_t(10) * unit));
}

namespace {

int32_t FadeStep(int32_t i, int32_t count) {
    // Falls to exactly 0 on the last sample, where b has full weight; with count 4 the first step
    // is 3/4 of the unit. The product is 64-bit because long runs would overflow 32 bits.
    return int32_t(int64_t(count - 1 - i) * kCrossfadeUnit / count);
}

} // namespace

void Crossfade16(int16_t* out, const int16_t* a, const int16_t* b, int32_t count, int32_t curve) {
    for (int32_t i = 0; i < count; ++i) {
        const int64_t g = CrossfadeGain(FadeStep(i, count), kCrossfadeUnit, curve);
        const int64_t v = ((kCrossfadeUnit - g) * b[i] + g * a[i]) / kCrossfadeUnit;
        out[i] = int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
    }
}

void Crossfade32Curve(int32_t* out, const int32_t* a, const int32_t* b, int32_t count, int32_t curve) {
    // An exact 2^-16: a scale a hair below it would truncate a full-weight sample one step down.
    constexpr double kScale = 1.0 / kCrossfadeUnit;
    for (int32_t i = 0; i < count; ++i) {
        const double g = CrossfadeGain(FadeStep(i, count), kCrossfadeUnit, curve);
        // A 32-bit sample times a gain of up to 2^16 fits a double's 53 bits, so the sum is exact
        // before it is truncated.
        const double v = ((kCrossfadeUnit - g) * double(b[i]) + g * double(a[i])) * kScale;
        out[i] = int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
    }
}

void Crossfade32(int32_t* out, const int32_t* a, const int32_t* b, int32_t count) {
    Crossfade32Curve(out, a, b, count, Crossfade().curve);
}

void Crossfade16Default(int16_t* out, const int16_t* a, const int16_t* b, int32_t count) {
    Crossfade16(out, a, b, count, Crossfade().curve);
}

void UpdateCrossfadeSamples() {
    CrossfadeSettings& s = Crossfade();
    s.samples = s.time_ms * kCrossfadeSamplesPerMs;
}

void CrossfadeSetTime(int32_t ms) {
    Crossfade().time_ms = std::clamp(ms, 0, kCrossfadeMaxMs);
    UpdateCrossfadeSamples();
}

void CrossfadeSetCurve(int32_t curve) {
    Crossfade().curve = std::clamp(curve, kCrossfadeMinCurve, kCrossfadeMaxCurve);
    UpdateCrossfadeSamples();
}

// Both fields are read as signed: a curve byte of 0xF6 means -10, and a negative time is clamped
// to 0.
void CrossfadeLoad(const uint8_t* prefs) {
    // The file may hold anything: out-of-range values would bend the gain past full scale.
    CrossfadeSetTime(int16_t(platform::le16(prefs + kPrefCrossfadeTime)));
    CrossfadeSetCurve(int8_t(prefs[kPrefCrossfadeCurve]));
}

void CrossfadeStore(uint8_t* prefs) {
    platform::put_le16(prefs + kPrefCrossfadeTime, uint16_t(Crossfade().time_ms));
    prefs[kPrefCrossfadeCurve] = uint8_t(int8_t(Crossfade().curve));
}

std::vector<CrossfadeColumn> CrossfadePicture(int32_t samples, int32_t curve) {
    std::vector<CrossfadeColumn> columns(kCrossfadePictureColumns);
    const int32_t run = std::clamp(samples, 0, kCrossfadePictureMax);
    const int fading = run / kCrossfadePictureStep;
    // Centres the fade. With no fading columns the picture switches hard in the middle, and
    // FadeStep is never called with a run of 0.
    const int first = kCrossfadePictureColumns / 2 - fading / 2;
    for (int c = 0; c < kCrossfadePictureColumns; ++c) {
        CrossfadeColumn& col = columns[size_t(c)];
        if (c < first) {
            col.out = kCrossfadeUnit;
        } else if (c >= first + fading) {
            col.in = kCrossfadeUnit;
        } else {
            // The run's two constant halves crossfaded: the gain of a is the outgoing level.
            const int32_t i = (c - first) * kCrossfadePictureStep;
            const int32_t g = CrossfadeGain(FadeStep(i, run), kCrossfadeUnit, curve);
            col.out = g;
            col.in = kCrossfadeUnit - g;
            col.fading = true;
        }
    }
    return columns;
}

} // namespace mizar::midifunctions
