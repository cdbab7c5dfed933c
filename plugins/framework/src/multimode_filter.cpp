/*
 * Runs a two-state resonant filter whose output is a weighted sum of its high, band, low and input
 * signals, so a mode is a set of weights. Once per control block the settings and control inputs
 * become a tuning, read from a table common to the filters, and a damping; the sample loops then
 * hold those fixed. The recurrence is written out for one filter, for a pair, for one interleaved
 * lane and for four lanes in SSE, so a change to it belongs in each. Prepare has to fill the table
 * before audio runs, and the states carry over between calls.
 */
#include "plugins/framework/multimode_filter.h"

#include "plugins/framework/dsp_path.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace mizar::plugins {
namespace {

// Kept for the life of the process so that no instance can free it under another one.
float g_table[kSvfTableSize];
// Sample rate the table was built for, 0 while it is empty. The table is common to the filters, so
// a Prepare at another rate retunes the others too.
float g_table_rate = 0.0f;

constexpr float kDenormalGuard = 1e-10f;
// Twice the guard. Without a signal the low state settles at the guard value and the band state
// near 0, so an idle filter stays below this floor and counts as silent.
constexpr float kRingingFloor = 2e-10f;

struct BlockCoefficients {
    float q, f, high, band, low;
};

// The per-control-block work: table position, damping by law, stability limit and weights.
inline BlockCoefficients Coefficients(const MultimodeFilter& m, float c, float r, float top,
                                      int32_t law) noexcept {
    // Cutoff 0 to 1 becomes table position 0 to 127. A value of 0.5 gives 63.5, halfway between
    // two entries and close to 632 Hz.
    float p = (m.cutoff + c) * 127.0f;
    p = p < 0.0f ? 0.0f : (p > top ? top : p);
    const int32_t i = int32_t(p);
    const float frac = p - float(i);
    float q;
    // The laws differ in how the resonance control r enters. Law 0 adds it to the setting and maps
    // a sum of 0 to q = 1.4 and 1 to q = 0.01. Law 1 shrinks the damping by the factor 1 - r. Law
    // 2 takes the reciprocal of the sum and is exempt from the 1.4 cap.
    if (law == 0) {
        const float d = m.damping + r;
        q = 1.4f - 1.39f * d * d;
    } else if (law == 1) {
        q = (1.0f - r) * m.damping;
    } else {
        float d = m.damping + r;
        if (!(d > 0.0f)) d = 0.1f;
        q = 1.0f / d;
    }
    if (law != 2 && q > 1.4f) q = 1.4f;
    // Written as a negated comparison so that a NaN also ends up at the lower limit.
    if (!(q >= 0.01f)) q = 0.01f;
    float f = g_table[i] + (g_table[i + 1] - g_table[i]) * frac;
    // Caps the tuning so that the recurrence does not blow up at high cutoffs. With q = 1.4, slope
    // 0.207 and scale 1 the cap is about 1.006; with slope 0 it is 0.6.
    const float limit = (2.0f - q + q * q * m.stabilitySlope) * m.stabilityScale;
    if (f > limit) f = limit;
    return {q, f, m.mixHigh + q * m.mixHighQ, m.mixBand + q * m.mixBandQ, m.mixLow + q * m.mixLowQ};
}

} // namespace

const float* SvfCoefficientTable() {
    return g_table;
}
float SvfCoefficientTableRate() {
    return g_table_rate;
}

MultimodeFilter::MultimodeFilter(const DspAlgorithm* e)
    : DspObject(e), input(DspZeroBuffer()), output(DspScratchBuffer()), gainControl(DspZeroBuffer()),
      cutoffControl(DspZeroBuffer()), resonanceControl(DspZeroBuffer()) {}

const float* MultimodeFilter::SetInput(int32_t index, const float* buffer) {
    return DspObjectSetInputFirst(input, index, buffer);
}

float* MultimodeFilter::SetOutput(int32_t index, float* buffer) {
    if (index == 0) output = buffer;
    return buffer;
}

const float* MultimodeFilter::SetControlInput(int32_t index, const float* buffer) {
    // A null control becomes the zero buffer, so the loops can index it untested. Process also
    // compares gainControl with that buffer to decide whether the gain ramps.
    const float* b = buffer ? buffer : DspZeroBuffer();
    switch (index) {
    case 0:
        cutoffControl = b;
        break;
    case 1:
        resonanceControl = b;
        break;
    case 2:
        gainControl = b;
        break;
    default:
        return buffer;
    }
    return b;
}

void MultimodeFilter::Prepare() {
    const float rate = engine->sampleRate;
    if (rate == 0.0f || g_table_rate == rate) return;
    const double inv = double(engine->sampleRateInv);
    for (int i = 0; i < 128; ++i) {
        // Spreads the 128 entries evenly in pitch from 20 Hz at 0 to 20 kHz at 127.
        const double hz = 20.0 * std::pow(10.0, i * std::log10(1000.0) / 127.0);
        g_table[i] = float(2.0 * std::sin(M_PI * hz * inv));
    }
    // Position 127 is allowed in Process, and the interpolation then reads entry 128 as its upper
    // neighbour.
    g_table[128] = g_table[127];
    g_table_rate = rate;
}

void MultimodeFilter::Reset() noexcept {
    bandState = lowState = 0.0f;
    fresh = 1;
}

// Starts with both states charged, so the filter rings without input; MultimodeFilterPing charges
// only the band state. The fresh flag makes the next Process start at its target gain instead of
// ramping from the old one.
void MultimodeFilter::Restart() noexcept {
    bandState = lowState = 0.7f;
    fresh = 1;
}

void MultimodeFilter::MultimodeFilterPing() noexcept {
    bandState = 0.7f;
    lowState = 0.0f;
    fresh = 1;
}

void MultimodeFilter::MultimodeFilterSetResonance(float v) noexcept {
    resonanceValue = v;
    MultimodeFilterRecompute();
}

void MultimodeFilter::MultimodeFilterSetResonanceAsQ(uint8_t flag) noexcept {
    qFlag = flag;
    MultimodeFilterRecompute();
}

// Modes 6 to 9 read resonanceValue as a Q and store its reciprocal. Modes 10 and 11 use a fixed
// damping in its place. The rest keep the raw value for Coefficients to convert, by law 2 when
// qFlag is set.
void MultimodeFilter::MultimodeFilterRecompute() noexcept {
    const int32_t m = int32_t(mode);
    if (m >= 6 && m <= 9) {
        damping = 1.0f / resonanceValue;
        dampingLaw = 1;
    } else if (m == 10 || m == 11) {
        damping = 1.41f;
        dampingLaw = 1;
    } else {
        damping = resonanceValue;
        dampingLaw = qFlag ? 2 : 0;
    }
}

// The mode is stored before the recompute, which reads it. The weights are cleared first, so a
// case names just those it needs and an unknown mode is silent. bandGain is copied at this moment,
// so it has to be set before the mode.
void MultimodeFilter::MultimodeFilterSetMode(float m) noexcept {
    mode = m;
    MultimodeFilterRecompute();
    mixHigh = mixHighQ = mixBand = mixBandQ = mixLow = mixLowQ = mixInput = 0.0f;
    switch (int32_t(m)) {
    case 0:
        mixLow = 1.0f;
        break;
    case 1:
        mixHigh = 1.0f;
        break;
    case 2:
        mixHigh = 1.0f, mixLow = -1.0f;
        break;
    case 3:
        // Input minus q times band equals high plus low, which cancel at the cutoff and leave a
        // notch there.
        mixBandQ = -1.0f, mixInput = 1.0f;
        break;
    case 4:
        mixBand = 1.0f;
        break;
    case 5:
        mixBand = 1.0f, mixInput = 1.0f;
        break;
    case 6:
        // At the cutoff q times band roughly equals the input, so the gain there is about 1 +
        // bandGain whatever the damping; a bandGain of 1 doubles the signal.
        mixBandQ = bandGain, mixInput = 1.0f;
        break;
    case 7:
        mixBandQ = bandGain;
        break;
    case 8:
        mixLowQ = bandGain;
        break;
    case 9:
        mixHighQ = bandGain;
        break;
    case 10:
        mixLow = 1.0f;
        break;
    case 11:
        mixHigh = 1.0f;
        break;
    case 12:
        mixInput = 1.0f;
        break;
    default:
        break;
    }
}

void MultimodeFilter::MultimodeFilterSetSlope(int32_t s) noexcept {
    if (s == 0) stabilitySlope = 0.0f;
    if (s == 1) stabilitySlope = 0.207f;
}

// 0 shares input and cutoff, 1 only the input, 2 only the cutoff, and other values neither. A
// shared buffer is read as a single stream, an unshared one as interleaved lanes.
void MultimodeFilter::MultimodeFilterSetLaneSharing(int32_t s) noexcept {
    sharedInput = s == 0 || s == 1;
    sharedCutoff = s == 0 || s == 2;
}

bool MultimodeFilter::MultimodeFilterIsRinging() const noexcept {
    return std::fabs(lowState) + std::fabs(bandState) > kRingingFloor;
}

void MultimodeFilter::Process() noexcept {
    if (!active || !output || output == DspScratchBuffer()) return;
    const int32_t n_total = engine->pieceFrames;
    const int32_t k = engine->controlBlock;
    const bool connected = input != DspZeroBuffer();
    const bool ramp = gainControl != DspZeroBuffer();
    float band = bandState, low = lowState, prev = previousGain;
    for (int32_t b = 0, start = 0; start < n_total; ++b, start += k) {
        const int32_t len = std::min(k, n_total - start);
        const BlockCoefficients c =
            Coefficients(*this, cutoffControl[b], resonanceControl[b], 127.0f, dampingLaw);
        const float target = gain + gainControl[b];
        // The ramp continues from the gain the previous block ended on, across calls too. Only the
        // first block after a reset, restart or ping starts at the target.
        float g = ramp ? ((fresh && b == 0) ? target : prev) : gain;
        // Divided by the full block length even when the last block is short. Going from 0 to 1
        // with k = 16 and 4 frames left, the ramp ends at 0.25 and the next call carries on from
        // there.
        const float step = ramp ? (target - g) / float(k) : 0.0f;
        float* out = output + start;
        if (connected) {
            const float* in = input + start;
            for (int32_t n = 0; n < len; ++n) {
                const float x = in[n] + kDenormalGuard;
                // The high signal uses the states of the sample before, the band state uses the
                // new high signal and the low state the new band state. Reordering these lines
                // would make a different filter.
                const float hp = x - c.q * band - low;
                band += c.f * hp;
                low += c.f * band;
                g += step;
                out[n] = (c.high * hp + c.band * band + c.low * low + mixInput * x) * g;
            }
        } else {
            const float x = kDenormalGuard;
            for (int32_t n = 0; n < len; ++n) {
                const float hp = x - c.q * band - low;
                band += c.f * hp;
                low += c.f * band;
                g += step;
                // With no input only the ringing of the states remains, and it is added to what
                // the output already holds, whereas the connected branch overwrites the buffer.
                out[n] += (c.high * hp + c.band * band + c.low * low + mixInput * x) * g;
            }
        }
        prev = g;
    }
    bandState = band;
    lowState = low;
    previousGain = prev;
    fresh = 0;
}

void MultimodeFilter::ProcessPair(MultimodeFilter& a, MultimodeFilter& b) noexcept {
    auto runs = [](const MultimodeFilter& f) {
        return f.active && f.output && f.output != DspScratchBuffer() && f.input != DspZeroBuffer();
    };
    auto reads = [](const MultimodeFilter& f, const float* p) {
        return p == f.input || p == f.gainControl || p == f.cutoffControl || p == f.resonanceControl;
    };
    // Interleaving could change the result if one filter reads what the other writes, or if both
    // write the same buffer, so these cases run one after the other. The test compares start
    // addresses, so buffers must not overlap at an offset.
    if (!runs(a) || !runs(b) || a.engine != b.engine || reads(a, b.output) || reads(b, a.output) ||
        a.output == b.output) {
        a.Process();
        b.Process();
        return;
    }
    const int32_t n_total = a.engine->pieceFrames;
    const int32_t k = a.engine->controlBlock;
    const bool rampA = a.gainControl != DspZeroBuffer(), rampB = b.gainControl != DspZeroBuffer();
    float bandA = a.bandState, lowA = a.lowState, prevA = a.previousGain;
    float bandB = b.bandState, lowB = b.lowState, prevB = b.previousGain;
    const float* inA = a.input;
    const float* inB = b.input;
    float* outA = a.output;
    float* outB = b.output;
    const float mixA = a.mixInput, mixB = b.mixInput;
    for (int32_t blk = 0, start = 0; start < n_total; ++blk, start += k) {
        const int32_t len = std::min(k, n_total - start);
        const BlockCoefficients ca =
            Coefficients(a, a.cutoffControl[blk], a.resonanceControl[blk], 127.0f, a.dampingLaw);
        const BlockCoefficients cb =
            Coefficients(b, b.cutoffControl[blk], b.resonanceControl[blk], 127.0f, b.dampingLaw);
        const float targetA = a.gain + a.gainControl[blk], targetB = b.gain + b.gainControl[blk];
        float gA = rampA ? ((a.fresh && blk == 0) ? targetA : prevA) : a.gain;
        float gB = rampB ? ((b.fresh && blk == 0) ? targetB : prevB) : b.gain;
        const float stepA = rampA ? (targetA - gA) / float(k) : 0.0f;
        const float stepB = rampB ? (targetB - gB) / float(k) : 0.0f;
        // Both filters advance in each pass on separate variables, which lets one loop do the work
        // of two. The arithmetic has to stay in line with the connected branch of Process.
        for (int32_t n = start; n < start + len; ++n) {
            const float xa = inA[n] + kDenormalGuard, xb = inB[n] + kDenormalGuard;
            const float hpA = xa - ca.q * bandA - lowA;
            const float hpB = xb - cb.q * bandB - lowB;
            bandA += ca.f * hpA;
            bandB += cb.f * hpB;
            lowA += ca.f * bandA;
            lowB += cb.f * bandB;
            gA += stepA;
            gB += stepB;
            outA[n] = (ca.high * hpA + ca.band * bandA + ca.low * lowA + mixA * xa) * gA;
            outB[n] = (cb.high * hpB + cb.band * bandB + cb.low * lowB + mixB * xb) * gB;
        }
        prevA = gA;
        prevB = gB;
    }
    a.bandState = bandA;
    a.lowState = lowA;
    a.previousGain = prevA;
    a.fresh = 0;
    b.bandState = bandB;
    b.lowState = lowB;
    b.previousGain = prevB;
    b.fresh = 0;
}

// Handles one lane of an interleaved set, where sample n sits at n * stride + lane. Unlike in
// Process, the gain changes in one step per block, and fresh and previousGain are left alone.
void MultimodeFilter::ProcessLaneScalar(int32_t stride, int32_t lane) noexcept {
    const int32_t n_total = engine->pieceFrames;
    const int32_t k = engine->controlBlock;
    const int32_t law = dampingLaw == 1 ? 1 : 0;
    const int32_t in_step = sharedInput ? 1 : stride;
    const float* in = input + (sharedInput ? 0 : lane);
    const float* cut = cutoffControl + (sharedCutoff ? 0 : lane);
    const int32_t cut_step = sharedCutoff ? 1 : stride;
    float band = bandState, low = lowState;
    for (int32_t b = 0, start = 0; start < n_total; ++b, start += k) {
        const int32_t len = std::min(k, n_total - start);
        const BlockCoefficients c =
            Coefficients(*this, cut[b * cut_step], resonanceControl[b * stride + lane], 126.99f, law);
        const float g = gain + gainControl[b * stride + lane];
        for (int32_t n = 0; n < len; ++n) {
            const float x = in[(start + n) * in_step] + kDenormalGuard;
            const float hp = x - c.q * band - low;
            band += c.f * hp;
            low += c.f * band;
            output[(start + n) * stride + lane] =
                (c.high * hp + c.band * band + c.low * low + mixInput * x) * g;
        }
    }
    bandState = band;
    lowState = low;
}

// Four filters in one pass, one per SSE lane; lanes beyond `count` are written silent and keep
// their state (the drum voice set lists its silent voices last).
void MultimodeFilter::ProcessFourLanes(int32_t count, DspObject* const* lanes) noexcept {
    MultimodeFilter* f[4];
    for (int j = 0; j < 4; ++j)
        f[j] = j < count ? static_cast<MultimodeFilter*>(lanes[j]) : nullptr;
    const int32_t n_total = engine->pieceFrames;
    const int32_t k = engine->controlBlock;
    const int32_t law = dampingLaw == 0 ? 0 : 1;
    // The aligned arrays are required by _mm_load_ps and _mm_store_ps; the audio buffers go
    // through the unaligned forms. Absent lanes keep zero weights and zero gain, which is what
    // writes silence for them.
    alignas(16) float band_s[4] = {}, low_s[4] = {}, mix_in[4] = {};
    for (int j = 0; j < 4; ++j)
        if (f[j]) band_s[j] = f[j]->bandState, low_s[j] = f[j]->lowState, mix_in[j] = f[j]->mixInput;
    __m128 band = _mm_load_ps(band_s), low = _mm_load_ps(low_s);
    const __m128 min_x = _mm_set1_ps(kDenormalGuard);
    for (int32_t b = 0, start = 0; start < n_total; ++b, start += k) {
        const int32_t len = std::min(k, n_total - start);
        alignas(16) float qv[4] = {}, fv[4] = {}, hv[4] = {}, bv[4] = {}, lv[4] = {}, gv[4] = {};
        for (int j = 0; j < 4; ++j) {
            if (!f[j]) continue;
            // Control buffers are those of this object for the whole group, at b * 4 + j per lane
            // or at b when the cutoff is shared. The settings come from each lane's own filter.
            const float c = sharedCutoff ? cutoffControl[b] : cutoffControl[b * 4 + j];
            BlockCoefficients co = Coefficients(*f[j], c, resonanceControl[b * 4 + j], 126.99f, law);
            qv[j] = co.q, fv[j] = co.f;
            hv[j] = f[j]->mixHigh, bv[j] = f[j]->mixBand + co.q * f[j]->mixBandQ, lv[j] = f[j]->mixLow;
            gv[j] = f[j]->gain + gainControl[b * 4 + j];
        }
        const __m128 q = _mm_load_ps(qv), fc = _mm_load_ps(fv), wh = _mm_load_ps(hv), wb = _mm_load_ps(bv),
                     wl = _mm_load_ps(lv), g = _mm_load_ps(gv), wi = _mm_load_ps(mix_in);
        for (int32_t n = 0; n < len; ++n) {
            const int32_t s = start + n;
            const __m128 x =
                sharedInput ? _mm_set1_ps(input[s]) : _mm_add_ps(_mm_loadu_ps(input + s * 4), min_x);
            const __m128 hp = _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(q, band)), low);
            band = _mm_add_ps(band, _mm_mul_ps(fc, hp));
            low = _mm_add_ps(low, _mm_mul_ps(fc, band));
            __m128 y = _mm_add_ps(_mm_mul_ps(wh, hp), _mm_mul_ps(wb, band));
            y = _mm_add_ps(y, _mm_add_ps(_mm_mul_ps(wl, low), _mm_mul_ps(wi, x)));
            _mm_storeu_ps(output + s * 4, _mm_mul_ps(y, g));
        }
    }
    _mm_store_ps(band_s, band);
    _mm_store_ps(low_s, low);
    for (int j = 0; j < 4; ++j)
        if (f[j]) f[j]->bandState = band_s[j], f[j]->lowState = low_s[j];
}

void MultimodeFilter::ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept {
    if (!active) return;
    if (lanes) {
        // The vector form takes lane 0 from lanes[0], while the loop below treats this object as
        // lane 0, so lanes[0] has to be this filter. Other strides go lane by lane through the
        // scalar form.
        if (DspPathUsesVectorForm() && stride == 4 && lane_or_count <= 4) {
            if (output) ProcessFourLanes(lane_or_count, lanes);
            return;
        }
        for (int32_t j = 1; j < lane_or_count; ++j)
            if (lanes[j]) lanes[j]->ProcessLanes(stride, j, nullptr);
        lane_or_count = 0;
    }
    if (!output) return;
    ProcessLaneScalar(stride, lane_or_count);
}

} // namespace mizar::plugins
