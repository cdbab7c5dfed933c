/*
 * Generates white noise from a linear congruential generator and can tint it with a one-pole
 * filter whose colour is read once per control block. ProcessLanes either renders lanes one by one
 * through RenderLane or, for a full group of four, runs them together in SSE2. Both routes use the
 * same recurrence and filter, so they have to be changed together. Seed and filter state are
 * carried from call to call, which keeps the noise and the filter continuous across blocks.
 */
#include "plugins/instrumentdsp/common/colored_noise_source.h"

#include "plugins/framework/dsp_path.h"
#include "plugins/instrumentdsp/common/instance_seed.h"

#include <cmath>
#include <emmintrin.h>

namespace mizar::plugins {
namespace {

// Dividing by 2^31 maps the signed 32-bit range onto -1 to 1.
constexpr float kWhiteScale = 1.0f / 2147483648.0f;

inline uint32_t NextSeed(uint32_t s) {
    // Unsigned overflow wraps modulo 2^32, which the generator relies on. RenderFourLanes repeats
    // both constants.
    return s * 1664525u + 1013904223u;
}

// sin(2 pi x) for 0 <= x <= 0.25, as an odd polynomial.
inline float SinePolynomial(float x) {
    // At the upper end, x = 0.25, the bracket comes to about 4.0 and the result to 1.0.
    const float x2 = x * x;
    return x * (6.2831854820251465f + x2 * (-41.06193542480469f + x2 * 72.4954833984375f));
}

// 32-bit products of four lanes (the low halves), with SSE2's two-lane multiply.
inline __m128i MulLo32(__m128i a, __m128i b) {
    // The multiply reads lanes 0 and 2 only, so lanes 1 and 3 are shifted down for a second one.
    // The shuffles gather the low halves and the unpack restores lane order. Low halves are equal
    // for signed and unsigned factors.
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

} // namespace

NoiseColourCoefficients ColoredNoiseCoefficients(float c, float rate) noexcept {
    if (!(c > 0.0f) && !(c < 0.0f)) return {0.0f, 0.0f, 1.0f}; // 0 (or not a number): unfiltered
    const bool high = c > 0.0f;
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    // Positive colours raise a high-pass from 18 Hz to 18 kHz; negative ones lower a low-pass from
    // 18 kHz to 18 Hz. Both 0.5 and -0.5 give 1.5 decades, about 569 Hz.
    const float decades = high ? 3.0f * c : 3.0f * (1.0f + c);
    float cutoff = 18.0f * std::exp(decades * 2.302585093f);
    // Takes effect at rates below 40 kHz. It also holds x to 0.225 at most, inside the range of
    // the polynomial.
    if (cutoff > 0.45f * rate) cutoff = 0.45f * rate;
    const float x = cutoff / (2.0f * rate);
    // The cosine is the sine of the quarter-turn complement, so one polynomial serves both.
    const float sn = SinePolynomial(x), cs = SinePolynomial(0.25f - x);
    const float g = 1.0f / (sn + cs);
    const float a = (sn - cs) * g;
    // Opposite b and d cancel a constant input in the high-pass; the equal pair below passes it
    // with gain 1.
    if (high) return {a, -cs * g, cs * g};
    return {a, sn * g, sn * g};
}

ColoredNoiseSource::ColoredNoiseSource(const DspAlgorithm* e)
    : DspObject(e), output(DspScratchBuffer()), seed(NextInstanceSeed()) {}

float* ColoredNoiseSource::SetOutput(int32_t index, float* buffer) {
    return DspObjectSetOutputFirst(output, index, buffer);
}

const float* ColoredNoiseSource::SetControlInput(int32_t index, const float* buffer) {
    // Null is kept as it is, because the renderers take it to mean plain white noise.
    if (index == 0) colourInput = buffer;
    return buffer;
}

void ColoredNoiseSource::RenderLane(int32_t stride, int32_t lane) noexcept {
    if (!active) return;
    const int32_t n = engine->pieceFrames;
    float* out = output;
    uint32_t s = seed;
    const float lv = level;
    if (!colourInput) {
        for (int32_t j = 0; j < n; ++j) {
            s = NextSeed(s);
            out[j * stride + lane] = float(int32_t(s)) * kWhiteScale * lv;
        }
        seed = s;
        return;
    }
    const int32_t m = engine->controlBlock;
    const float rate = engine->sampleRate;
    float w1 = filterState;
    for (int32_t k = 0, j = 0; j < n; ++k) {
        const int32_t end = j + m < n ? j + m : n;
        // One colour value per control block and lane; the filter state runs on across the change
        // of coefficients.
        const NoiseColourCoefficients c = ColoredNoiseCoefficients(colourInput[k * stride + lane], rate);
        for (; j < end; ++j) {
            s = NextSeed(s);
            const float white = float(int32_t(s)) * kWhiteScale;
            const float w = white - c.a * w1;
            out[j * stride + lane] = (c.d * w + c.b * w1) * lv;
            w1 = w;
        }
    }
    seed = s;
    filterState = w1;
}

void ColoredNoiseSource::ProcessLanes(int32_t stride, int32_t lane_or_count,
                                      DspObject* const* lanes) noexcept {
    if (!active) return;
    // The vector form writes four adjacent lanes per frame, so it needs a stride of exactly 4. The
    // cast is unchecked: the other lanes have to be of this class.
    if (lanes && lane_or_count == 4 && stride == 4 && DspPathUsesVectorForm()) {
        ColoredNoiseSource* group[4];
        for (int l = 0; l < 4; ++l)
            group[l] = static_cast<ColoredNoiseSource*>(lanes[l]);
        // Slot 0 is this object, whatever the caller put there.
        group[0] = this;
        return RenderFourLanes(group);
    }
    if (!lanes) return RenderLane(stride, lane_or_count);
    for (int32_t j = 1; j < lane_or_count; ++j)
        if (lanes[j]) lanes[j]->ProcessLanes(stride, j, nullptr);
    RenderLane(stride, 0);
}

void ColoredNoiseSource::RenderFourLanes(ColoredNoiseSource* const* g) noexcept {
    const int32_t n = engine->pieceFrames;
    const int32_t m = engine->controlBlock;
    const float rate = engine->sampleRate;
    // Output and colour buffers come from this object for all four lanes; seed, level and filter
    // state belong to each source.
    float* out = output;
    alignas(16) uint32_t seeds[4];
    alignas(16) float levels[4], states[4];
    for (int l = 0; l < 4; ++l) {
        seeds[l] = g[l]->seed;
        levels[l] = g[l]->level;
        states[l] = g[l]->filterState;
    }
    // The aligned loads and stores are the reason the arrays carry alignas(16). The output is
    // written with an unaligned store, so its buffer needs no such alignment.
    __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(seeds));
    const __m128i mul = _mm_set1_epi32(1664525), add = _mm_set1_epi32(1013904223);
    const __m128 scale = _mm_set1_ps(kWhiteScale), lv = _mm_load_ps(levels);
    __m128 w1 = _mm_load_ps(states);
    if (!colourInput) {
        for (int32_t j = 0; j < n; ++j) {
            // Each lane steps its own seed exactly as NextSeed does, so a source can switch
            // between the two routes without breaking its sequence.
            s = _mm_add_epi32(MulLo32(s, mul), add);
            _mm_storeu_ps(out + 4 * j, _mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(s), scale), lv));
        }
    } else {
        for (int32_t k = 0, j = 0; j < n; ++k) {
            const int32_t end = j + m < n ? j + m : n;
            alignas(16) float av[4], bv[4], dv[4];
            for (int l = 0; l < 4; ++l) {
                const NoiseColourCoefficients c = ColoredNoiseCoefficients(colourInput[4 * k + l], rate);
                av[l] = c.a;
                bv[l] = c.b;
                dv[l] = c.d;
            }
            const __m128 a = _mm_load_ps(av), b = _mm_load_ps(bv), d = _mm_load_ps(dv);
            for (; j < end; ++j) {
                s = _mm_add_epi32(MulLo32(s, mul), add);
                const __m128 white = _mm_mul_ps(_mm_cvtepi32_ps(s), scale);
                const __m128 w = _mm_sub_ps(white, _mm_mul_ps(a, w1));
                _mm_storeu_ps(out + 4 * j, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(d, w), _mm_mul_ps(b, w1)), lv));
                w1 = w;
            }
        }
        _mm_store_ps(states, w1);
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(seeds), s);
    for (int l = 0; l < 4; ++l) {
        g[l]->seed = seeds[l];
        // Without a colour input the filter did not run, and its state stays as it was.
        if (colourInput) g[l]->filterState = states[l];
    }
}

} // namespace mizar::plugins
