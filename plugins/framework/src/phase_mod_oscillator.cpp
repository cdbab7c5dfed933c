/*
 * Generates a sine whose phase is shifted by a modulator signal, with the depth set per control
 * block. A running phase, counted in cycles, advances by increments from the base class.
 * ProcessLanes either computes single lanes with PhaseModSine or hands four at once to an SSE2
 * routine that reads a sine table. Control values are interleaved per block, modulator and output
 * per frame, and the phase is written back so that the next piece carries on from it.
 */
#include "plugins/framework/phase_mod_oscillator.h"

#include "plugins/framework/dsp_path.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace mizar::plugins {
namespace {

struct SineTable {
    float v[4096];
    SineTable() {
        // The factor is 2 * pi / 4096, so the table holds one full cycle and an index can wrap
        // with a mask of 4095.
        for (int i = 0; i < 4096; ++i)
            v[i] = float(std::sin((long double)i * 0.0015339807878857422L));
    }
};
const SineTable g_sine;

} // namespace

const float* SineTable4096() {
    return g_sine.v;
}

// Approximates cos(2 * pi * x): 0 gives 1, 0.25 gives 0 and 0.5 gives -1. The scalar loop
// subtracts 0.25 to get a sine.
float PhaseModSine(float x) noexcept {
    // Brings x into 0 to 1. Large arguments drop their whole part at once instead of looping;
    // negatives lose one more, so -7.3 gives t = -8 and leaves 0.7.
    if (std::fabs(x) >= 5.0f) {
        const int32_t t = x >= 0.0f ? FloatToIntSaturate(x) : FloatToIntSaturate(x) - 1;
        x -= float(t);
    } else {
        while (x > 1.0f)
            x -= 1.0f;
        while (x < 0.0f)
            x += 1.0f;
    }
    // Folding around 0.5 uses the symmetry of the cosine and leaves -0.25 to 0.25, where the odd
    // polynomial follows sin(2 * pi * x) and reaches 1 at 0.25.
    x -= 0.5f;
    if (x <= 0.0f) x = -x;
    x -= 0.25f;
    const float x2 = x * x;
    return x * ((x2 * 72.495483f - 41.061935f) * x2 + 6.2831855f);
}

PhaseModOscillator::PhaseModOscillator(const DspAlgorithm* e)
    : PitchedOscillator(e), modulatorInput(DspZeroBuffer()), depthInput(DspZeroBuffer()),
      squaredDepthInput(DspZeroBuffer()) {}

// Null points inputs 1 to 3 at the shared zero buffer, so the loops can read them without a test.
// An unknown index changes nothing.
const float* PhaseModOscillator::SetControlInput(int32_t index, const float* buffer) {
    const float* b = buffer ? buffer : DspZeroBuffer();
    switch (index) {
    case 0:
        return PitchedOscillator::SetControlInput(0, buffer);
    case 1:
        depthInput = b;
        break;
    case 2:
        modulatorInput = b;
        break;
    case 3:
        squaredDepthInput = b;
        break;
    default:
        return buffer;
    }
    return b;
}

void PhaseModOscillator::Prepare() {
    SetIncrementScale(1.0f);
}

void PhaseModOscillator::Reset() noexcept {
    if (std::fabs(phase) > 1.0f) phase = 0.0f;
}

// A negative start phase down to -1 lets the current phase run on. Below -1 the phase becomes
// 0.25, the peak of the sine.
void PhaseModOscillator::Restart() noexcept {
    if (startPhase >= 0.0f)
        phase = startPhase;
    else if (startPhase < -1.0f)
        phase = 0.25f;
}

// With lanes given, lane_or_count is their number, and this object runs the others before itself
// as lane 0. With null lanes it is the index of the one lane to process.
void PhaseModOscillator::ProcessLanes(int32_t stride, int32_t lane_or_count,
                                      DspObject* const* lanes) noexcept {
    if (!active) return;
    if (lanes) {
        if (DspPathUsesVectorForm() && lane_or_count == 4 && stride == 4)
            return PhaseModOscillatorProcess4Sse2(stride, lane_or_count, lanes);
        for (int32_t j = 1; j < lane_or_count; ++j)
            if (lanes[j]) lanes[j]->ProcessLanes(stride, j, nullptr);
        lane_or_count = 0;
    }
    if (!output || output == DspScratchBuffer()) return;
    const int32_t lane = lane_or_count;
    // Has to precede the loop, which reads these increments. Without ownIncrements the buffer must
    // have been filled beforehand.
    if (ownIncrements) ComputeIncrementsLanes(stride, lane, nullptr);
    const int32_t n_total = engine->pieceFrames, k = engine->controlBlock;
    const int32_t blocks = ControlBlocks();
    const bool squared = squaredDepthInput != DspZeroBuffer();
    float ph = phase;
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t cb = b * stride + lane;
        const float inc = incrementBuffer[cb];
        float depth = depthInput[cb] + depthOffset;
        if (squared) {
            const float q = squaredDepthInput[cb];
            depth = q * squaredDepthScale * q + depth;
        }
        const int32_t end = std::min((b + 1) * k, n_total);
        for (int32_t n = b * k; n < end; ++n) {
            ph += inc;
            // One subtraction is enough, because the base class caps the increments it computes at
            // half the scale, and Prepare asks for a scale of 1.
            if (ph >= 1.0f) ph -= 1.0f;
            output[n * stride + lane] = PhaseModSine(depth * modulatorInput[n * stride + lane] + ph - 0.25f);
        }
    }
    phase = ph;
}

// Phase, depth offset and squared depth scale come from each lane's object, the buffers from the
// called object alone. All four lanes must be non-null and of this type, since the cast doesn't
// check.
void PhaseModOscillator::PhaseModOscillatorProcess4Sse2(int32_t, int32_t, DspObject* const* lanes) noexcept {
    if (!active || !output || output == DspScratchBuffer()) return;
    if (ownIncrements) ComputeIncrementsLanes(4, 4, lanes);
    PhaseModOscillator* o[4];
    for (int j = 0; j < 4; ++j)
        o[j] = static_cast<PhaseModOscillator*>(lanes[j]);
    const int32_t n_total = engine->pieceFrames, k = engine->controlBlock;
    const int32_t blocks = ControlBlocks();
    const bool squared = squaredDepthInput != DspZeroBuffer();
    __m128 ph = _mm_set_ps(o[3]->phase, o[2]->phase, o[1]->phase, o[0]->phase);
    const __m128 offset =
        _mm_set_ps(o[3]->depthOffset, o[2]->depthOffset, o[1]->depthOffset, o[0]->depthOffset);
    const __m128 sq_scale = _mm_set_ps(o[3]->squaredDepthScale, o[2]->squaredDepthScale,
                                       o[1]->squaredDepthScale, o[0]->squaredDepthScale);
    const __m128 one = _mm_set1_ps(1.0f), size = _mm_set1_ps(4096.0f);
    const __m128i wrap = _mm_set1_epi32(4095);
    for (int32_t b = 0; b < blocks; ++b) {
        const __m128 inc = _mm_loadu_ps(incrementBuffer + 4 * b);
        __m128 depth = _mm_add_ps(_mm_loadu_ps(depthInput + 4 * b), offset);
        if (squared) {
            const __m128 q = _mm_loadu_ps(squaredDepthInput + 4 * b);
            depth = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(q, sq_scale), q), depth);
        }
        const int32_t end = std::min((b + 1) * k, n_total);
        for (int32_t n = b * k; n < end; ++n) {
            ph = _mm_add_ps(ph, inc);
            ph = _mm_sub_ps(ph, _mm_and_ps(_mm_cmpge_ps(ph, one), one));
            const __m128 x =
                _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(modulatorInput + 4 * n), depth), ph), size);
            // Floor: truncate, then step down where truncation went up (negative non-integers).
            __m128i t = _mm_cvttps_epi32(x);
            t = _mm_add_epi32(t, _mm_castps_si128(_mm_cmplt_ps(x, _mm_cvtepi32_ps(t))));
            alignas(16) int32_t iv[4];
            // The mask wraps negative indexes too: -1 becomes 4095. The table already holds a
            // sine, so the quarter cycle of the scalar loop isn't subtracted.
            _mm_store_si128(reinterpret_cast<__m128i*>(iv), _mm_and_si128(t, wrap));
            _mm_storeu_ps(output + 4 * n,
                          _mm_set_ps(g_sine.v[iv[3]], g_sine.v[iv[2]], g_sine.v[iv[1]], g_sine.v[iv[0]]));
        }
    }
    alignas(16) float out[4];
    _mm_store_ps(out, ph);
    for (int j = 0; j < 4; ++j)
        o[j]->phase = out[j];
}

} // namespace mizar::plugins
