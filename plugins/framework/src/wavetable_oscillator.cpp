/*
 * Plays single-cycle wavetables stored at 14 levels of harmonic content, moving to poorer tables
 * as pitch rises so that harmonics stay below half the sample rate. Prepare builds the shared
 * built-in set once and selects it; processing then turns each control block's increment into a
 * level and a fixed-point step, and reads the table with linear interpolation. Voices run alone,
 * as one lane of interleaved buffers, or four at a time with SSE2. Both forms keep phase and level
 * in each oscillator, so a voice can move between them from block to block.
 */
#include "plugins/framework/wavetable_oscillator.h"

#include "platform/core/random.h"
#include "plugins/framework/dsp_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <memory>

namespace mizar::plugins {

// Harmonics per table, in the order they are built. Storage is reversed: level 0 holds 128
// harmonics and level 13 holds only the first.
const int32_t kHarmonicLimits[kWavetableLevels] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128};

namespace {

// The 32-bit phase spans one cycle: the top 9 bits choose one of 512 samples and the low 23 bits
// are the fraction between neighbours.
constexpr int kIndexShift = 23;
constexpr int32_t kFractionMask = (1 << kIndexShift) - 1;
constexpr float kFractionScale = 1.0f / float(1 << kIndexShift);
constexpr int kBuiltinWaveforms = 5;

float Round5(double v) {
    return float(std::round(v * 100000.0) / 100000.0);
}

// Amplitudes and thresholds are filled during static initialization, while the much larger table
// set waits for the first Prepare.
struct Builtin {
    float amplitudes[kBuiltinWaveforms * kWavetableHarmonics] = {};
    float thresholds[kWavetableLevels + 1] = {};
    std::unique_ptr<float[]> set;
    bool built = false;
    Builtin() {
        float* a = amplitudes;
        a[0] = 1.0f;
        for (int h = 1; h <= kWavetableHarmonics; ++h) {
            // Row 1 falls as 1/h over all harmonics, a sawtooth; row 2 keeps the odd ones, a
            // square. Rows 3 and 4 use equal amplitudes, over all and over odd harmonics.
            a[1 * 128 + h - 1] = Round5(0.54466 / h);
            a[2 * 128 + h - 1] = (h % 2) ? Round5(1.08285 / h) : 0.0f;
            a[3 * 128 + h - 1] = 0.01086f;
            a[4 * 128 + h - 1] = (h % 2) ? 0.02156f : 0.0f;
        }
        thresholds[0] = 0.0f;
        for (int k = 0; k < 13; ++k)
            thresholds[k + 1] = 0.5f / float(kHarmonicLimits[13 - k]);
        thresholds[14] = 1.0f;
    }
};
Builtin g_builtin;

inline float Read(const float* t, int32_t ph) noexcept {
    // A signed phase shifts down to -256..255, so adding 256 gives 0..511. The mask on the next
    // index wraps sample 511 back to 0, closing the cycle.
    const int32_t i = (ph >> kIndexShift) + 256;
    const float f = float(ph & kFractionMask) * kFractionScale;
    return f * t[(i + 1) & 511] + (1.0f - f) * t[i];
}

inline const float* Table(const float* set, int32_t waveform, int32_t level) noexcept {
    return set + (size_t(waveform) * kWavetableLevels + size_t(level)) * kWavetableSamples;
}

} // namespace

const float* LevelThresholds() {
    return g_builtin.thresholds;
}

const float* BuiltinWaveformAmplitudes() {
    return g_builtin.amplitudes;
}

// With a null destination the result is a new array that the caller must release with delete[];
// otherwise the given memory is filled and returned. Amplitudes are read as one row of
// kWavetableHarmonics per waveform.
float* BuildBandLimitedWavetables(const float* amplitudes, int32_t count, float* destination) {
    float* out = destination ? destination : new float[size_t(count) * kWavetableFloatsPerWaveform];
    // Every harmonic's sine is computed once, so further waveforms cost only multiply-adds. The
    // constant in the sine is 2 pi / 512.
    auto basis = std::make_unique<float[]>(size_t(kWavetableHarmonics) * kWavetableSamples);
    for (int h = 0; h < kWavetableHarmonics; ++h)
        for (int n = 0; n < kWavetableSamples; ++n)
            basis[size_t(h) * kWavetableSamples + size_t(n)] =
                float(std::sin((long double)(h + 1) * n * 0.012271846303085938L));
    float acc[kWavetableSamples];
    for (int32_t w = 0; w < count; ++w) {
        std::fill(acc, acc + kWavetableSamples, 0.0f);
        // h and acc carry over from one level to the next, because each level is the previous sum
        // plus a few higher harmonics. Both restart for each waveform.
        int h = 0;
        for (int l = 0; l < kWavetableLevels; ++l) {
            for (; h < kHarmonicLimits[l]; ++h) {
                const float a = amplitudes[size_t(w) * kWavetableHarmonics + size_t(h)];
                if (a == 0.0f) continue;
                const float* b = basis.get() + size_t(h) * kWavetableSamples;
                for (int n = 0; n < kWavetableSamples; ++n)
                    acc[n] += a * b[n];
            }
            std::copy(acc, acc + kWavetableSamples,
                      out + (size_t(w) * kWavetableLevels + size_t(13 - l)) * kWavetableSamples);
        }
    }
    return out;
}

WavetableOscillator::WavetableOscillator(const DspAlgorithm* e)
    : PitchedOscillator(e), phaseRandom(uint32_t(platform::Rand15())) {}

// Indexes above 2 store nothing; the buffer is simply handed back.
const float* WavetableOscillator::SetControlInput(int32_t index, const float* buffer) {
    if (index == 0) return PitchedOscillator::SetControlInput(0, buffer);
    if (index == 1) morphInput = buffer;
    if (index == 2) morphShapeInput = buffer;
    return buffer;
}

// Selects the built-in set again, so custom tables have to be set after this call. A waveform
// index that fits the built-in set is kept.
void WavetableOscillator::Prepare() {
    if (!g_builtin.built) {
        g_builtin.set.reset(BuildBandLimitedWavetables(g_builtin.amplitudes, kBuiltinWaveforms));
        g_builtin.built = true;
    }
    waveformCount = kBuiltinWaveforms;
    tableSet = g_builtin.set.get();
    if (waveformIndex >= waveformCount) waveformIndex = 0;
    SetIncrementScale(1.0f);
    level = 0;
    // level and its two thresholds must change together, since SelectLevel steps from them instead
    // of searching from the start.
    lowerThreshold = 0.0f;
    upperThreshold = g_builtin.thresholds[1];
}

void WavetableOscillator::Reset() noexcept {
    phase = int32_t(uint32_t(phaseRandom.next()) * 65538u);
    level = 0;
    lowerThreshold = 0.0f;
    upperThreshold = g_builtin.thresholds[1];
}

// A startPhase from -1 up to, but not including, 0 leaves the phase running. Below -1 it starts at
// a quarter cycle, table index 128, where a sine is at its peak.
void WavetableOscillator::Restart() noexcept {
    if (startPhase >= 0.0f)
        WavetableOscillatorSetPhase(startPhase);
    else if (startPhase < -1.0f)
        WavetableOscillatorSetPhase(0.25f);
}

// The set is kept by pointer, so it must outlive its use here and follow the order waveform,
// level, sample. Null returns to the built-in set, which exists only once some oscillator has been
// prepared.
void WavetableOscillator::WavetableOscillatorSetTables(const float* set, int32_t count) noexcept {
    if (!set) {
        tableSet = g_builtin.set.get();
        waveformCount = kBuiltinWaveforms;
    } else {
        tableSet = set;
        waveformCount = count;
    }
}

// An index out of range is ignored and the old waveform stays. The range is that of the current
// set, so select the tables first.
void WavetableOscillator::WavetableOscillatorSetWaveform(int32_t index) noexcept {
    if (index >= 0 && index < waveformCount) waveformIndex = index;
}

void WavetableOscillator::WavetableOscillatorSetPhase(float position) noexcept {
    // Position 0 maps to the most negative phase, which is table index 0; 0.75 maps to 2^30, and
    // the getter turns that back into 0.75.
    phase = FloatToIntSaturate(float(double(position) * 4294967296.0 - 2147483648.0));
}

float WavetableOscillator::WavetableOscillatorGetPhase() const noexcept {
    return float(double(phase) * (1.0 / 4294967296.0) + 0.5);
}

// Steps level and thresholds from the previous level: thresholds[level] <= inc < thresholds[level + 1].
void WavetableOscillator::SelectLevel(float inc) noexcept {
    const float* t = g_builtin.thresholds;
    while (inc >= upperThreshold && level < 13) {
        ++level;
        lowerThreshold = t[level];
        upperThreshold = t[level + 1];
    }
    while (inc < lowerThreshold && level > 0) {
        --level;
        upperThreshold = t[level + 1];
        lowerThreshold = t[level];
    }
}

void WavetableOscillator::ProcessLane(int32_t stride, int32_t lane) noexcept {
    // RunLane writes a sync value only where a cycle ends, so the lane's other frames have to be
    // zeroed first.
    if (syncOutput)
        for (int32_t n = 0; n < engine->pieceFrames; ++n)
            syncOutput[n * stride + lane] = 0.0f;
    if (ownIncrements) {
        if (stride == 1 && lane == 0)
            ComputeIncrements();
        else
            ComputeIncrementsLanes(stride, lane, nullptr);
    }
    RunLane(*this, stride, lane);
}

// Runs lane `lane` of this object's buffers and tables with the phase and level of `st`.
void WavetableOscillator::RunLane(WavetableOscillator& st, int32_t stride, int32_t lane) noexcept {
    const int32_t n_total = engine->pieceFrames, k = engine->controlBlock;
    const int32_t blocks = ControlBlocks();
    // Unsigned, so that wrapping at the end of a cycle is well defined.
    uint32_t ph = uint32_t(st.phase);
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t start = b * k, end = std::min(start + k, n_total);
        const float inc = incrementBuffer[b * stride + lane];
        st.SelectLevel(inc);
        const int32_t level_now = st.level;
        // The increment is in cycles per sample and a cycle is 2^32 phase units, so 0.25 gives a
        // step of 2^30.
        const int32_t step = FloatToIntSaturate(inc * 2.0f * 2147483648.0f);
        const float* t = Table(tableSet, waveformIndex, level_now);
        // Sync output takes precedence: while it is attached, the morph inputs have no effect.
        // ProcessFour keeps the same order.
        if (syncOutput) {
            for (int32_t n = start; n < end; ++n) {
                const int64_t sum = int64_t(int32_t(ph)) + step;
                ph += uint32_t(step);
                if (sum > INT32_MAX)
                    syncOutput[n * stride + lane] = float(int32_t(ph) + 2147483647) / float(step) + 1.0f;
                output[n * stride + lane] = Read(t, int32_t(ph));
            }
        } else if (!morphInput) {
            for (int32_t n = start; n < end; ++n) {
                ph += uint32_t(step);
                output[n * stride + lane] = Read(t, int32_t(ph));
            }
        } else {
            // Morphing is offset by the selected waveform: with 5 waveforms, index 1 and input
            // 0.3, m is 2.5, an equal blend of tables 2 and 3. Values outside the set hold the
            // first or last table.
            const float m = float(waveformCount) * morphInput[b * stride + lane] + float(waveformIndex);
            const int32_t i = FloatToIntSaturate(m);
            int32_t wa, wb;
            float f;
            if (m < 0.0f)
                wa = wb = 0, f = 0.0f;
            else if (i >= waveformCount - 1)
                wa = wb = waveformCount - 1, f = 0.0f;
            else
                wa = i, wb = i + 1, f = m - float(i);
            if (morphShapeInput) {
                const float s = morphShapeInput[b * stride + lane];
                // Bends the blend around its midpoint while keeping 0, 0.5 and 1 fixed. Shape 0
                // changes nothing; shape 1 turns 0.6 into about 0.98, so the sound dwells near
                // each waveform and crosses quickly between them.
                const float kk = 100.0f * s * s * s * s;
                const float x = 2.0f * f - 1.0f;
                f = ((1.0f + kk) * x * 0.5f) / (kk * std::fabs(x) + 1.0f) + 0.5f;
            }
            const float* ta = Table(tableSet, wa, level_now);
            const float* tb = Table(tableSet, wb, level_now);
            for (int32_t n = start; n < end; ++n) {
                ph += uint32_t(step);
                output[n * stride + lane] = f * Read(tb, int32_t(ph)) + (1.0f - f) * Read(ta, int32_t(ph));
            }
        }
    }
    st.phase = int32_t(ph);
}

void WavetableOscillator::Process() noexcept {
    // With no real output the call returns early, and the phase does not advance.
    if (!active || !output || output == DspScratchBuffer()) return;
    ProcessLane(1, 0);
}

namespace {

// Four interpolated table reads, one table per lane.
inline __m128 ReadFour(const float* const* t, __m128i ph) noexcept {
    // The shift must be arithmetic to match the signed shift in Read.
    const __m128i idx = _mm_add_epi32(_mm_srai_epi32(ph, kIndexShift), _mm_set1_epi32(256));
    const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(ph, _mm_set1_epi32(kFractionMask))),
                                _mm_set1_ps(kFractionScale));
    alignas(16) int32_t iv[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(iv), idx);
    // The table pointers differ per lane, so samples are loaded one by one; _mm_set_ps takes the
    // highest lane first.
    const __m128 a = _mm_set_ps(t[3][iv[3]], t[2][iv[2]], t[1][iv[1]], t[0][iv[0]]);
    const __m128 c = _mm_set_ps(t[3][(iv[3] + 1) & 511], t[2][(iv[2] + 1) & 511], t[1][(iv[1] + 1) & 511],
                                t[0][(iv[0] + 1) & 511]);
    return _mm_add_ps(_mm_mul_ps(f, c), _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), f), a));
}

} // namespace

// Four oscillators of one voice group in one pass (plain, morphing or with the sync output): the
// phase arithmetic, index, fraction, blend and sync values are vector, the table reads per lane.
void WavetableOscillator::ProcessFour(DspObject* const* lanes) noexcept {
    WavetableOscillator* o[4];
    for (int j = 0; j < 4; ++j)
        o[j] = static_cast<WavetableOscillator*>(lanes[j]);
    const int32_t n_total = engine->pieceFrames, k = engine->controlBlock;
    const int32_t blocks = ControlBlocks();
    const bool sync = syncOutput != nullptr;
    const bool morph = !sync && morphInput;
    if (sync) std::memset(syncOutput, 0, size_t(n_total) * 4 * sizeof(float));
    __m128i ph = _mm_set_epi32(o[3]->phase, o[2]->phase, o[1]->phase, o[0]->phase);
    const __m128i sync_bias = _mm_set1_epi32(2147483647);
    const __m128 one = _mm_set1_ps(1.0f);
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t start = b * k, end = std::min(start + k, n_total);
        const float* ta[4];
        const float* tb[4];
        alignas(16) int32_t steps[4];
        alignas(16) float fm[4] = {};
        for (int j = 0; j < 4; ++j) {
            const float inc = incrementBuffer[b * 4 + j];
            o[j]->SelectLevel(inc);
            steps[j] = FloatToIntSaturate(inc * 2.0f * 2147483648.0f);
            const int32_t lvl = o[j]->level;
            // Without morphing one table serves both ends of the blend, and the lane needs nothing
            // more.
            ta[j] = tb[j] = Table(tableSet, waveformIndex, lvl);
            if (!morph) continue;
            const float m = float(waveformCount) * morphInput[b * 4 + j] + float(waveformIndex);
            const int32_t i = FloatToIntSaturate(m);
            int32_t wa = i, wb = i + 1;
            float f = m - float(i);
            if (m < 0.0f)
                wa = wb = 0, f = 0.0f;
            else if (i >= waveformCount - 1)
                wa = wb = waveformCount - 1, f = 0.0f;
            if (morphShapeInput) {
                const float sh = morphShapeInput[b * 4 + j];
                const float kk = 100.0f * sh * sh * sh * sh;
                const float x = 2.0f * f - 1.0f;
                f = ((1.0f + kk) * x * 0.5f) / (kk * std::fabs(x) + 1.0f) + 0.5f;
            }
            ta[j] = Table(tableSet, wa, lvl);
            tb[j] = Table(tableSet, wb, lvl);
            fm[j] = f;
        }
        const __m128i step = _mm_load_si128(reinterpret_cast<const __m128i*>(steps));
        const __m128 stepf = _mm_cvtepi32_ps(step);
        const __m128 mix = _mm_load_ps(fm);
        for (int32_t n = start; n < end; ++n) {
            const __m128i old = ph;
            ph = _mm_add_epi32(ph, step);
            __m128 y = ReadFour(ta, ph);
            if (morph) y = _mm_add_ps(_mm_mul_ps(mix, ReadFour(tb, ph)), _mm_mul_ps(_mm_sub_ps(one, mix), y));
            if (sync) {
                // A lane whose phase word went down has completed a cycle.
                const __m128 ended = _mm_castsi128_ps(_mm_cmpgt_epi32(old, ph));
                const __m128 v =
                    _mm_add_ps(_mm_div_ps(_mm_cvtepi32_ps(_mm_add_epi32(ph, sync_bias)), stepf), one);
                // The mask zeroes lanes that did not wrap, which also discards the result of
                // dividing by a zero step.
                _mm_storeu_ps(syncOutput + 4 * n, _mm_and_ps(ended, v));
            }
            _mm_storeu_ps(output + 4 * n, y);
        }
    }
    alignas(16) int32_t out[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(out), ph);
    for (int j = 0; j < 4; ++j)
        o[j]->phase = out[j];
}

// With lanes given, lane_or_count is the number of lanes and this object is lane 0; with lanes
// null, it is the index of the one lane to run.
void WavetableOscillator::ProcessLanes(int32_t stride, int32_t lane_or_count,
                                       DspObject* const* lanes) noexcept {
    if (lanes && DspPathUsesVectorForm() && lane_or_count == 4 && stride == 4) {
        if (!active || !output || output == DspScratchBuffer()) return;
        // Increments for the whole group have to be ready before ProcessFour reads them.
        if (ownIncrements) ComputeIncrementsLanes(4, 4, lanes);
        return ProcessFour(lanes);
    }
    if (!active) return;
    if (lanes) {
        if (syncOutput)
            std::memset(syncOutput, 0, size_t(engine->pieceFrames) * size_t(stride) * sizeof(float));
        for (int32_t j = 1; j < lane_or_count; ++j)
            if (lanes[j]) lanes[j]->ProcessLanes(stride, j, nullptr);
        // The other lanes have run through their own objects; this one now renders as lane 0.
        lane_or_count = 0;
    }
    if (!output || output == DspScratchBuffer()) return;
    ProcessLane(stride, lane_or_count);
}

} // namespace mizar::plugins
