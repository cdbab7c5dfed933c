/*
 * Scales a sample buffer in place by a ramp or a constant, or clears it; null buffers and
 * non-positive lengths are ignored. The vector loops use unaligned loads and stores, so the buffer
 * needs no alignment, and the scalar loops finish what is left.
 */
#include "gain_ramp.h"

#include "plugins/framework/dsp_path.h"

#include <cstring>
#include <emmintrin.h>

namespace mizar::plugins {

bool GainUsesVectorForm() {
    return DspPathUsesVectorForm();
}

void GainRamp(float* samples, int32_t frames, float start, float step, bool vector) noexcept {
    if (!samples || frames <= 0) return;
    int32_t i = 0;
    float gain = start;
    if (vector) {
        // Lane j carries the gain of sample i + j; the whole vector moves on by 4 steps.
        __m128 g = _mm_add_ps(_mm_set1_ps(start), _mm_mul_ps(_mm_set1_ps(step), _mm_setr_ps(1, 2, 3, 4)));
        const __m128 advance = _mm_set1_ps(step * 4.0f);
        for (; i + 4 <= frames; i += 4) {
            _mm_storeu_ps(samples + i, _mm_mul_ps(_mm_loadu_ps(samples + i), g));
            g = _mm_add_ps(g, advance);
        }
        // The tail adds a step before it multiplies, so it needs the gain of the sample before i.
        // With 6 frames, i is 4, and sample 4 gets start + 5 * step.
        gain = start + step * float(i);
    }
    for (; i < frames; ++i) {
        gain += step;
        samples[i] *= gain;
    }
}

void GainScale(float* samples, int32_t frames, float gain, bool vector) noexcept {
    if (!samples || frames <= 0) return;
    int32_t i = 0;
    if (vector) {
        const __m128 g = _mm_set1_ps(gain);
        for (; i + 4 <= frames; i += 4)
            _mm_storeu_ps(samples + i, _mm_mul_ps(_mm_loadu_ps(samples + i), g));
    }
    for (; i < frames; ++i)
        samples[i] *= gain;
}

void GainClear(float* samples, int32_t frames) noexcept {
    if (samples && frames > 0) std::memset(samples, 0, sizeof(float) * size_t(frames));
}

} // namespace mizar::plugins
