/*
 * Turns note number, fine tuning and a pitch signal into phase increments, one per control block,
 * for the oscillators built on it. The whole part of the pitch selects a frequency and the
 * fraction a cents ratio; an offset in Hz is added, and the result is scaled by the sample rate
 * and limited. ComputeIncrementsLanes serves interleaved lanes, through IncrementOf for single
 * values or ComputeFourLanes with SSE2. Results go to incrementBuffer, which is the object's own
 * storage or one supplied from outside.
 */
#include "plugins/framework/pitched_oscillator.h"

#include "plugins/framework/dsp_path.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace mizar::plugins {
namespace {

struct PitchTables {
    float note[256];
    float cents[100];
    PitchTables() {
        // Entry 100 is 440 Hz and twelve entries make an octave, so entry 112 is 880 Hz. Entry 0
        // breaks the pattern with 0 Hz.
        note[0] = 0.0f;
        for (int i = 1; i < 256; ++i)
            note[i] = float(440.0 * std::pow(2.0, double(i - 100) * double(0.083333336f)));
        for (int c = 0; c < 100; ++c)
            cents[c] = float(std::pow(2.0, double(c) * double(0.00083333335f)));
    }
};
const PitchTables g_pitch;

} // namespace

const float* NoteFrequencyTable() {
    return g_pitch.note;
}
const float* CentsRatioTable() {
    return g_pitch.cents;
}

int32_t FloatToIntSaturate(float v) noexcept {
    // Casting NaN or an out-of-range float to int is undefined in C++, so both are settled before
    // the cast. NaN goes to the limit matching its sign bit, which comparisons can't reveal.
    if (v != v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return (bits >> 31) ? INT32_MIN : INT32_MAX;
    }
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

PitchedOscillator::PitchedOscillator(const DspAlgorithm* e)
    : DspObject(e), pitchInput(DspZeroBuffer()), output(DspScratchBuffer()) {
    // Sized for the largest piece at any control block, so a smaller control block set later can
    // never run past the end.
    capacity_ = (e ? e->maxFrames : kDspMaxFrames) + 1;
    // Room for four lanes per block, plus four floats of slack because rounding up to a 16-byte
    // address moves the start by up to 15 bytes. ownBuffer_ points into this storage and must not
    // be freed on its own.
    incrementStorage_ = std::make_unique<float[]>(size_t(capacity_) * 4 + 4);
    std::memset(incrementStorage_.get(), 0, (size_t(capacity_) * 4 + 4) * sizeof(float));
    const uintptr_t raw = reinterpret_cast<uintptr_t>(incrementStorage_.get());
    ownBuffer_ = reinterpret_cast<float*>((raw + 15) & ~uintptr_t(15));
    incrementBuffer = ownBuffer_;
    SetNote(0.0f);
}

float* PitchedOscillator::SetOutput(int32_t index, float* buffer) {
    if (index == 0) output = buffer;
    return buffer;
}

const float* PitchedOscillator::SetControlInput(int32_t index, const float* buffer) {
    return DspObjectSetInputFirst(pitchInput, index, buffer);
}

// Null goes back to the object's own storage. A supplied buffer needs room for every block times
// the stride in use.
void PitchedOscillator::SetIncrementBuffer(float* buffer) noexcept {
    incrementBuffer = buffer ? buffer : ownBuffer_;
}

// Rounds up to count a partial last block: 70 frames in blocks of 32 give (70 + 31) / 32 = 3.
// controlBlock must not be 0.
int32_t PitchedOscillator::ControlBlocks() const noexcept {
    const int32_t k = engine->controlBlock;
    const int32_t blocks = (engine->pieceFrames + k - 1) / k;
    return blocks < capacity_ ? blocks : capacity_;
}

float PitchedOscillator::IncrementOf(float p, float rate_inv) const noexcept {
    const float x = noteIndex + fineTune + p;
    // For x = 100.5, n is 100 and c is 50: 440 * 1.0293 is about 452.9 Hz, an increment near
    // 0.0094 at 48000 Hz and scale 1.
    int32_t n = FloatToIntSaturate(x);
    int32_t c = int32_t((x - float(n)) * 100.0f);
    // Beyond the table the end entry applies without cents. The lower end is entry 1, so the 0 Hz
    // entry isn't used here.
    if (n < 1) n = 1, c = 0;
    if (n > 255) n = 255, c = 0;
    if (c < 0) c = 0;
    if (c > 99) c = 99;
    const float f = g_pitch.note[n] * g_pitch.cents[c] + frequencyOffset;
    float inc = f * rate_inv * incrementScale;
    // Half the scale per sample corresponds to half the sample rate. A negative frequencyOffset
    // can take f below zero, which is held at 0.
    const float top = incrementScale * 0.5f;
    if (inc > top)
        inc = top;
    else if (inc < 0.0f)
        inc = 0.0f;
    return inc;
}

void PitchedOscillator::ComputeIncrements() noexcept {
    const int32_t blocks = ControlBlocks();
    const float inv = engine->sampleRateInv;
    for (int32_t b = 0; b < blocks; ++b)
        incrementBuffer[b] = IncrementOf(pitchInput[b], inv);
}

// Follows the steps of IncrementOf with each lane's own tuning, but reads pitchInput and writes
// incrementBuffer of the called object only. All four lanes must be non-null.
void PitchedOscillator::ComputeFourLanes(DspObject* const* lanes) noexcept {
    const PitchedOscillator* o[4];
    for (int j = 0; j < 4; ++j)
        o[j] = static_cast<const PitchedOscillator*>(lanes[j]);
    const __m128 note = _mm_set_ps(o[3]->noteIndex + o[3]->fineTune, o[2]->noteIndex + o[2]->fineTune,
                                   o[1]->noteIndex + o[1]->fineTune, o[0]->noteIndex + o[0]->fineTune);
    const __m128 offset = _mm_set_ps(o[3]->frequencyOffset, o[2]->frequencyOffset, o[1]->frequencyOffset,
                                     o[0]->frequencyOffset);
    const __m128 scale =
        _mm_set_ps(o[3]->incrementScale, o[2]->incrementScale, o[1]->incrementScale, o[0]->incrementScale);
    const __m128 top = _mm_mul_ps(scale, _mm_set1_ps(0.5f));
    const __m128 rate = _mm_set1_ps(engine->sampleRate);
    const int32_t blocks = ControlBlocks();
    for (int32_t b = 0; b < blocks; ++b) {
        const __m128 x = _mm_add_ps(note, _mm_loadu_ps(pitchInput + 4 * b));
        const __m128i n = _mm_cvttps_epi32(x);
        const __m128i c =
            _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(x, _mm_cvtepi32_ps(n)), _mm_set1_ps(100.0f)));
        alignas(16) int32_t ni[4], ci[4];
        alignas(16) float xv[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(ni), n);
        _mm_store_si128(reinterpret_cast<__m128i*>(ci), c);
        _mm_store_ps(xv, x);
        alignas(16) float fnv[4], fcv[4];
        for (int j = 0; j < 4; ++j) {
            // Out of the table (or beyond the conversion's range): the end entry without cents.
            int32_t nj = ni[j], cj = ci[j];
            // The SSE2 conversion returns INT32_MIN for NaN and for values too large for an int.
            // Testing xv sends those to entry 255; with nj tested alone they would end up at entry
            // 1.
            if (!(xv[j] < 256.0f) || nj > 255) nj = 255, cj = 0;
            if (nj < 1) nj = 1, cj = 0;
            cj = cj < 0 ? 0 : (cj > 99 ? 99 : cj);
            fnv[j] = g_pitch.note[nj];
            fcv[j] = g_pitch.cents[cj];
        }
        const __m128 fn = _mm_load_ps(fnv), fc = _mm_load_ps(fcv);
        const __m128 f = _mm_add_ps(_mm_mul_ps(fn, fc), offset);
        __m128 inc = _mm_div_ps(_mm_mul_ps(f, scale), rate);
        inc = _mm_max_ps(_mm_min_ps(inc, top), _mm_setzero_ps());
        _mm_storeu_ps(incrementBuffer + 4 * b, inc);
    }
}

// With lanes given, lane_or_count is their number and one call covers them all; with null it is a
// single lane's index. ComputeFourLanes places its blocks four values apart, which matches a
// stride of 4.
void PitchedOscillator::ComputeIncrementsLanes(int32_t stride, int32_t lane_or_count,
                                               DspObject* const* lanes) noexcept {
    if (lanes && DspPathUsesVectorForm() && lane_or_count == 4) return ComputeFourLanes(lanes);
    if (lanes) {
        for (int32_t j = 1; j < lane_or_count; ++j)
            if (lanes[j])
                static_cast<PitchedOscillator*>(lanes[j])->ComputeIncrementsLanes(stride, j, nullptr);
        lane_or_count = 0;
    }
    const int32_t blocks = ControlBlocks();
    const float rate = engine->sampleRate;
    for (int32_t b = 0; b < blocks; ++b) {
        // With stride 4, lane 2 of block 3 lies at 3 * 4 + 2 = 14.
        const int32_t at = b * stride + lane_or_count;
        incrementBuffer[at] = IncrementOf(pitchInput[at], 1.0f / rate);
    }
}

} // namespace mizar::plugins
