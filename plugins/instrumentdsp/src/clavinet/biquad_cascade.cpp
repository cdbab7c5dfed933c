/*
 * Runs one or two channels through a chain of second-order sections, each reading what the one
 * before it left in the output buffer. Prepare allocates the section records; until then the
 * setters and Process return at once. A setter of a filter parameter rebuilds that section's
 * coefficients through Recompute and leaves its filter memory alone. Process lists the enabled
 * sections in index order and hands them to RunVector, which works on four SSE lanes, or, when
 * that declines, to RunSection. Both keep w1 and w2 in the records, so they can alternate between
 * blocks. The preset functions at the end turn four switch values into a table row and load it
 * through the setters.
 */
#include "plugins/instrumentdsp/clavinet/biquad_cascade.h"

#include "plugins/framework/dsp_path.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <emmintrin.h>

namespace mizar::plugins {

namespace {

constexpr float kPi = 3.14159265358979f;
// Added to each section's input so that the recursion settles near this value in silence and does
// not decay into slow denormal numbers.
constexpr float kTiny = 1.0e-10f;

float Cot(float x) noexcept {
    return std::cos(x) / std::sin(x);
}

} // namespace

// Damping terms for the prototype 1 / (k2 s^2 + k1 s + 1). sqrt(k2) / k1 equals v for every v > 0.
// Up to v = 0.707 the pair also puts the -3 dB point on the set frequency: v = 0.5 gives k2 =
// 0.414 and k1 = 1.287, so (1 - k2)^2 + k1^2 = 2. Above that x stays at 0.5, k2 at 1 and k1 = 1 /
// v, and the response peaks instead.
void CascadeDampingPair(float v, float& k1, float& k2) noexcept {
    const float x = std::min(v * v, 0.5f);
    const float t = (2.0f * x - 1.0f + std::sqrt(1.0f - 4.0f * x + 8.0f * x * x)) / (2.0f * x);
    k2 = t;
    k1 = std::sqrt(t) / v;
}

// A negative capacity becomes 0 and a channel count other than 1 or 2 becomes 1. The buffer
// pointers start on the shared zero and scratch buffers, so the render loops need no null checks.
BiquadCascade::BiquadCascade(int32_t cap, int32_t channels, const DspAlgorithm* e)
    : DspObject(e), capacity(std::max(cap, 0)), sectionCount(std::max(cap, 0)),
      channelCount(channels == 1 || channels == 2 ? channels : 1) {
    inputs[0] = inputs[1] = DspZeroBuffer();
    outputs[0] = outputs[1] = DspScratchBuffer();
}

// A channel outside the count is ignored and the caller's pointer handed back; otherwise the
// answer is the buffer really in use, the zero buffer for null.
const float* BiquadCascade::SetInput(int32_t c, const float* buffer) {
    if (c < 0 || c >= channelCount) return buffer;
    return inputs[c] = buffer ? buffer : DspZeroBuffer();
}

float* BiquadCascade::SetOutput(int32_t c, float* buffer) {
    if (c < 0 || c >= channelCount) return buffer;
    return outputs[c] = buffer ? buffer : DspScratchBuffer();
}

// Starts again from fresh records: settings and filter memory from before this call are lost, so
// sections are set up after it.
void BiquadCascade::Prepare() {
    // Rounds up to a multiple of four with at least one record to spare: capacity 3 gives 4, 4
    // gives 8, 5 gives 8. The setters reach only the first `capacity` records.
    records_ = capacity / 4 * 4 + 4;
    sections = std::make_unique<CascadeSection[]>(size_t(records_));
    order = std::make_unique<CascadeSection*[]>(size_t(records_));
    for (int32_t i = 0; i < records_; ++i)
        Recompute(sections[size_t(i)]);
}

void BiquadCascade::Reset() noexcept {
    for (int32_t i = 0; i < records_; ++i) {
        CascadeSection& s = sections[size_t(i)];
        s.w1[0] = s.w1[1] = s.w2[0] = s.w2[1] = 0.0f;
    }
}

// The filter memory is kept, so a section switched back on resumes from the state it had when it
// last ran.
void BiquadCascade::SetSectionEnabled(int32_t i, int32_t on) noexcept {
    if (i < 0 || i >= capacity || !sections) return;
    sections[size_t(i)].enabledMask = on ? 0xFFFFFFFFu : 0u;
}

void BiquadCascade::SetSectionMode(int32_t i, int32_t mode) noexcept {
    if (i < 0 || i >= capacity || !sections) return;
    sections[size_t(i)].mode = mode;
    Recompute(sections[size_t(i)]);
}

void BiquadCascade::SetSectionFrequency(int32_t i, float hz) noexcept {
    if (i < 0 || i >= capacity || !sections) return;
    sections[size_t(i)].frequency = hz;
    Recompute(sections[size_t(i)]);
}

void BiquadCascade::SetSectionQ(int32_t i, float q) noexcept {
    assert(q > 0.0f);
    // Written as !(q > 0) so that NaN is refused too; CascadeDampingPair and the band-pass both
    // divide by q.
    if (i < 0 || i >= capacity || !sections || !(q > 0.0f)) return;
    CascadeSection& s = sections[size_t(i)];
    s.q = q;
    // The damping pair depends on Q alone, so it is stored here and frequency changes reuse it
    // without another square root.
    CascadeDampingPair(q, s.damping1, s.damping2);
    Recompute(s);
}

void BiquadCascade::SetSectionGain(int32_t i, float gain) noexcept {
    if (i < 0 || i >= capacity || !sections) return;
    sections[size_t(i)].gain = gain;
    Recompute(sections[size_t(i)]);
}

void BiquadCascade::SetSectionLevel(int32_t i, float db) noexcept {
    if (i < 0 || i >= capacity || !sections) return;
    sections[size_t(i)].levelDb = db;
    Recompute(sections[size_t(i)]);
}

// Turns the section's settings into y = d x + B/A x. The second-order cases 0 to 2 are analogue
// prototypes mapped by the bilinear transform, s = u (1 - 1/z) / (1 + 1/z), where u = cot(pi f /
// fs) places the set frequency exactly. Coefficients a mode does not assign stay 0.
void BiquadCascade::Recompute(CascadeSection& s) noexcept {
    const float fs = engine->sampleRate, T = engine->sampleRateInv, f = s.frequency;
    // Needs 0 < f < fs / 2; at f = 0 the sine in the divisor is zero.
    const float w0 = kPi * f * T, u = std::cos(w0) / std::sin(w0);
    const float k1 = s.damping1, k2 = s.damping2, Q = s.q;
    float d = 0.0f, a1 = 0.0f, a2 = 0.0f, b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    switch (s.mode) {
    // Low-pass with gain 1 at DC: the b terms and 1 + a1 + a2 both add up to 4D.
    case 0: {
        const float D = 1.0f / (k2 * u * u + k1 * u + 1.0f);
        b0 = b2 = D, b1 = 2.0f * D;
        a1 = 2.0f * (1.0f - k2 * u * u) * D;
        a2 = (1.0f - k1 * u + k2 * u * u) * D;
        break;
    }
    // Band-pass with gain 1 at the set frequency, whatever Q is.
    case 1: {
        const float K = u / Q, D = u * u + K + 1.0f;
        b0 = K / D, b2 = -K / D;
        a1 = 2.0f * (1.0f - u * u) / D;
        a2 = 1.0f - 2.0f * K / D;
        break;
    }
    // High-pass, the mirror of mode 0: k2 moves to the constant term and the gain is 1 at half the
    // sample rate.
    case 2: {
        const float D = 1.0f / (u * u + k1 * u + k2);
        b0 = b2 = u * u * D, b1 = -2.0f * u * u * D;
        a1 = 2.0f * (k2 - u * u) * D;
        a2 = (k2 - k1 * u + u * u) * D;
        break;
    }
    case 3:
    // Band-pass scaled by A - 1. Mode 4 adds the dry signal, giving a bell of gain A at the
    // centre: +6.02 dB gives m = 1 and 1 + 1 = 2. Mode 3 leaves the dry signal out and is silent
    // at 0 dB.
    case 4: {
        const float A = std::pow(10.0f, s.levelDb / 20.0f), m = A - 1.0f;
        // Narrowing a cut by A makes it the inverse of the boost of the same size, so +6 dB
        // followed by -6 dB cancels in the analogue prototype.
        const float q2 = m < 0.0f ? A * Q : Q;
        const float K = fs / (kPi * f * q2), D = u * u + K + 1.0f, beta = K / D;
        b0 = beta * m, b2 = -beta * m;
        a1 = 2.0f * (1.0f - u * u) / D;
        a2 = 1.0f - 2.0f * beta;
        if (s.mode == 4) d = 1.0f;
        break;
    }
    // First-order high shelf: dry signal plus m times a high-pass, so gain 1 at DC and A at half
    // the rate. A cut moves the corner down to A f, which mirrors the boost.
    case 5: {
        const float A = std::pow(10.0f, s.levelDb / 20.0f), m = A - 1.0f;
        const float f2 = s.levelDb < 0.0f ? A * f : f;
        const float c = Cot(kPi * f2 * T), p = c / (1.0f + c);
        d = 1.0f, b0 = p * m, b1 = -p * m, a1 = 1.0f - 2.0f * p;
        break;
    }
    case 7: {
        const float A = std::pow(10.0f, s.levelDb / 20.0f), m = A - 1.0f;
        // A cut moves the low shelf's corner up by 1 / A. The division happens on the warped
        // scale, and atan keeps the result below fs / 2: at 48 kHz, 5 kHz with -20 dB gives about
        // 19.5 kHz, where a plain f / A would give 50 kHz.
        const float f2 = s.levelDb < 0.0f ? fs / kPi * std::atan(kPi * f * T / A) : f;
        const float c = Cot(kPi * f2 * T), p = 1.0f / (1.0f + c);
        d = 1.0f, b0 = b1 = p * m, a1 = 2.0f * p - 1.0f;
        break;
    }
    case 6:
    case 8: {
        // Second-order shelves, 6 high and 8 low. The shelf's gain is A squared, hence the
        // division by 40. Q serves as the slope and is capped by slopeLimit; w is the full angular
        // frequency, twice w0.
        const float A = std::pow(10.0f, s.levelDb / 40.0f), S = std::min(Q, slopeLimit), w = 2.0f * w0;
        const float cw = std::cos(w);
        // With a slope above 1 and a large level the difference can fall below zero; the max keeps
        // the square root from giving NaN.
        const float beta =
            std::sin(w) * std::sqrt(std::max(0.0f, (A * A + 1.0f) / S - (A - 1.0f) * (A - 1.0f)));
        if (s.mode == 6) {
            const float a0 = (A + 1.0f) - (A - 1.0f) * cw + beta;
            b0 = A * ((A + 1.0f) + (A - 1.0f) * cw - beta) / a0;
            b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * cw) / a0;
            b2 = A * ((A + 1.0f) + (A - 1.0f) * cw + beta) / a0;
            a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * cw) / a0;
            a2 = ((A + 1.0f) - (A - 1.0f) * cw - beta) / a0;
        } else {
            const float a0 = (A + 1.0f) + (A - 1.0f) * cw + beta;
            b0 = A * ((A + 1.0f) - (A - 1.0f) * cw - beta) / a0;
            b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * cw) / a0;
            b2 = A * ((A + 1.0f) - (A - 1.0f) * cw + beta) / a0;
            a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * cw) / a0;
            a2 = ((A + 1.0f) + (A - 1.0f) * cw - beta) / a0;
        }
        break;
    }
    // First-order low-pass. At f = fs / 4, u is 1 and p is 0.5, so a1 is 0 and the section
    // averages two neighbouring samples.
    case 9: {
        const float p = 1.0f / (u + 1.0f);
        b0 = b1 = p, a1 = 2.0f * p - 1.0f;
        break;
    }
    case 10: {
        const float p = u / (u + 1.0f);
        b0 = p, b1 = -p, a1 = 1.0f - 2.0f * p;
        break;
    }
    // First-order all-pass: b0 equals a1 and b1 is 1, so every frequency keeps its level and only
    // the phase turns.
    case 11: {
        const float c = Cot(4.8810925f * f * T);
        b0 = a1 = (1.0f - c) / (1.0f + c), b1 = 1.0f;
        break;
    }
    case 12:
        d = 1.0f;
        break;
    // An unknown mode leaves every coefficient at 0, so an enabled section of that kind silences
    // the chain.
    default:
        break;
    }
    // The gain scales only the feed-forward terms. The poles and the stored w values do not depend
    // on it, so a gain change leaves the filter memory valid.
    const float g = s.gain;
    s.direct = d * g, s.a1 = a1, s.a2 = a2, s.b0 = b0 * g, s.b1 = b1 * g, s.b2 = b2 * g;
}

// Direct form II, one channel over the whole block. in[j] is read before out[j] is written, so
// both may be the same buffer.
void BiquadCascade::RunSection(CascadeSection& s, const float* in, float* out, int32_t c,
                               int32_t n) noexcept {
    float w1 = s.w1[c], w2 = s.w2[c];
    const float d = s.direct, a1 = s.a1, a2 = s.a2, b0 = s.b0, b1 = s.b1, b2 = s.b2;
    for (int32_t j = 0; j < n; ++j) {
        const float x = in[j] + kTiny;
        const float w = x - a1 * w1 - a2 * w2;
        out[j] = d * x + b0 * w + b1 * w1 + b2 * w2;
        w2 = w1, w1 = w;
    }
    s.w1[c] = w1, s.w2[c] = w2;
}

namespace {

// One step of four lanes: y = d x' + b0 w + b1 w1 + b2 w2 with w = x' - a1 w1 - a2 w2; lanes
// outside `live` keep their state, and lanes outside `real` pass x through.
struct Lanes {
    __m128 d, a1, a2, b0, b1, b2, w1, w2, real;
};

// w2 must take the old w1 before w1 is overwritten. The sum is grouped in pairs, unlike the scalar
// loop, so the two paths can differ in the last bits.
inline __m128 Step(Lanes& l, __m128 x, __m128 live) noexcept {
    const __m128 xp = _mm_add_ps(x, _mm_set1_ps(kTiny));
    const __m128 w = _mm_sub_ps(_mm_sub_ps(xp, _mm_mul_ps(l.a1, l.w1)), _mm_mul_ps(l.a2, l.w2));
    const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(l.d, xp), _mm_mul_ps(l.b0, w)),
                                _mm_add_ps(_mm_mul_ps(l.b1, l.w1), _mm_mul_ps(l.b2, l.w2)));
    const __m128 keep = _mm_and_ps(live, l.real);
    l.w2 = _mm_or_ps(_mm_and_ps(keep, l.w1), _mm_andnot_ps(keep, l.w2));
    l.w1 = _mm_or_ps(_mm_and_ps(keep, w), _mm_andnot_ps(keep, l.w1));
    return _mm_or_ps(_mm_and_ps(l.real, y), _mm_andnot_ps(l.real, x));
}

// Lane k is live at step t when 0 <= t - lag[k] < n.
inline __m128 LiveMask(int32_t t, __m128i lag, int32_t n) noexcept {
    const __m128i s = _mm_sub_epi32(_mm_set1_epi32(t), lag);
    const __m128i ge = _mm_cmpgt_epi32(s, _mm_set1_epi32(-1));
    const __m128i lt = _mm_cmplt_epi32(s, _mm_set1_epi32(n));
    return _mm_castsi128_ps(_mm_and_si128(ge, lt));
}

} // namespace

// Answers false before touching any state or buffer, so the caller can run the same block through
// the scalar loop.
bool BiquadCascade::RunVector(int32_t enabled, int32_t n) noexcept {
    const int32_t path = DspPathCurrent();
    if (n < 16 || path < kDspPathPentium3 || path > kDspPathAthlonXP) return false;
    const uint32_t on = 0xFFFFFFFFu;
    if (channelCount == 1) {
        const __m128i lag = _mm_set_epi32(3, 2, 1, 0);
        for (int32_t g = 0; g < enabled; g += 4) {
            CascadeSection* s[4];
            alignas(16) float d[4], a1[4], a2[4], b0[4], b1[4], b2[4], w1[4], w2[4];
            alignas(16) uint32_t real[4];
            for (int k = 0; k < 4; ++k) {
                // A last group of fewer than four sections is filled with lanes that pass x
                // through. They still delay by one step each, so the result is always in lane 3:
                // six sections make one full group and one with two real lanes.
                s[k] = g + k < enabled ? order[size_t(g + k)] : nullptr;
                const CascadeSection z{};
                const CascadeSection& r = s[k] ? *s[k] : z;
                d[k] = r.direct, a1[k] = r.a1, a2[k] = r.a2, b0[k] = r.b0, b1[k] = r.b1, b2[k] = r.b2;
                w1[k] = s[k] ? r.w1[0] : 0.0f, w2[k] = s[k] ? r.w2[0] : 0.0f;
                real[k] = s[k] ? on : 0u;
            }
            Lanes l{_mm_load_ps(d),  _mm_load_ps(a1), _mm_load_ps(a2),
                    _mm_load_ps(b0), _mm_load_ps(b1), _mm_load_ps(b2),
                    _mm_load_ps(w1), _mm_load_ps(w2), _mm_load_ps(reinterpret_cast<const float*>(real))};
            // Later groups filter the output buffer in place, which works because sample t - 3 is
            // written after sample t has been read.
            const float* in = g == 0 ? inputs[0] : outputs[0];
            float* out = outputs[0];
            __m128 y = _mm_setzero_ps();
            // Sample j enters lane 0 at step j and leaves lane 3 at step j + 3, so three more
            // steps drain the pipeline. Zeros are fed in there because in[t] would lie past the
            // block.
            for (int32_t t = 0; t < n + 3; ++t) {
                // Lane 0 takes the next sample; lane k the previous output of lane k - 1.
                const __m128 shifted = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(y), 4));
                const __m128 x = _mm_move_ss(shifted, _mm_set_ss(t < n ? in[t] : 0.0f));
                y = Step(l, x, LiveMask(t, lag, n));
                if (t >= 3) _mm_store_ss(out + (t - 3), _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 3, 3)));
            }
            _mm_store_ps(w1, l.w1), _mm_store_ps(w2, l.w2);
            for (int k = 0; k < 4; ++k)
                if (s[k]) s[k]->w1[0] = w1[k], s[k]->w2[0] = w2[k];
        }
        return true;
    }
    // Two channels: lanes section 1 channel 0, section 2 channel 0, section 1 channel 1, section 2
    // channel 1, the second section one sample behind.
    const __m128i lag = _mm_set_epi32(1, 0, 1, 0);
    // Lets the shifted value through only in lanes 1 and 3. Without it lane 2, the first section
    // of channel 1, would also receive the finished output of channel 0 from lane 1.
    const __m128 feedMask = _mm_castsi128_ps(_mm_set_epi32(-1, 0, -1, 0));
    for (int32_t g = 0; g < enabled; g += 2) {
        CascadeSection* s[2] = {order[size_t(g)], g + 1 < enabled ? order[size_t(g + 1)] : nullptr};
        alignas(16) float d[4], a1[4], a2[4], b0[4], b1[4], b2[4], w1[4], w2[4];
        alignas(16) uint32_t real[4];
        for (int k = 0; k < 4; ++k) {
            // The low bit of the lane picks the section and the high bit the channel: lane 2 is
            // the first section on channel 1.
            const int sec = k & 1, ch = k >> 1;
            const CascadeSection z{};
            const CascadeSection& r = s[sec] ? *s[sec] : z;
            d[k] = r.direct, a1[k] = r.a1, a2[k] = r.a2, b0[k] = r.b0, b1[k] = r.b1, b2[k] = r.b2;
            w1[k] = s[sec] ? r.w1[ch] : 0.0f, w2[k] = s[sec] ? r.w2[ch] : 0.0f;
            real[k] = s[sec] ? on : 0u;
        }
        Lanes l{_mm_load_ps(d),  _mm_load_ps(a1), _mm_load_ps(a2),
                _mm_load_ps(b0), _mm_load_ps(b1), _mm_load_ps(b2),
                _mm_load_ps(w1), _mm_load_ps(w2), _mm_load_ps(reinterpret_cast<const float*>(real))};
        const float* in0 = g == 0 ? inputs[0] : outputs[0];
        const float* in1 = g == 0 ? inputs[1] : outputs[1];
        float *out0 = outputs[0], *out1 = outputs[1];
        __m128 y = _mm_setzero_ps();
        for (int32_t t = 0; t < n + 1; ++t) {
            const __m128 fresh = t < n ? _mm_set_ps(0.0f, in1[t], 0.0f, in0[t]) : _mm_setzero_ps();
            const __m128 shifted = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(y), 4));
            const __m128 x = _mm_or_ps(_mm_and_ps(feedMask, shifted), fresh);
            y = Step(l, x, LiveMask(t, lag, n));
            if (t >= 1) {
                alignas(16) float v[4];
                _mm_store_ps(v, y);
                out0[t - 1] = v[1], out1[t - 1] = v[3];
            }
        }
        _mm_store_ps(w1, l.w1), _mm_store_ps(w2, l.w2);
        // Padding lanes have no record to write back to; for real ones the lane number is split
        // into section and channel as on loading.
        for (int k = 0; k < 4; ++k)
            if (s[k & 1]) s[k & 1]->w1[k >> 1] = w1[k], s[k & 1]->w2[k >> 1] = w2[k];
    }
    return true;
}

void BiquadCascade::Process() noexcept {
    if (!active || !sections) return;
    int32_t n = engine->pieceFrames;
    if (n > engine->maxFrames) n = engine->maxFrames;
    if (n <= 0) return;
    // Enabled sections fill the list from the front in index order, the rest from the back, so
    // both fit in records_ entries without meeting. The list is rebuilt every block, so a switched
    // section counts from the next call.
    int32_t front = 0, back = records_;
    for (int32_t i = 0; i < records_; ++i) {
        CascadeSection* s = &sections[size_t(i)];
        if (i < sectionCount && s->enabledMask)
            order[size_t(front++)] = s;
        else
            order[size_t(--back)] = s;
    }
    // With no section enabled the outputs are not written at all; the input is not copied across.
    if (front == 0) return;
    if (RunVector(front, n)) return;
    // Each section finishes the whole block before the next starts. Only the first reads the
    // inputs, the others the output left by their predecessor.
    for (int32_t k = 0; k < front; ++k)
        for (int32_t c = 0; c < channelCount; ++c)
            RunSection(*order[size_t(k)], k == 0 ? inputs[c] : outputs[c], outputs[c], c, n);
}

// Sections left off carry plain values that are never applied.
const ColorSectionPreset kColorSwitchPresets[kColorPresetCount][kColorSections] = {
#define OFF                                                                                                  \
    { 0, 12, 1000.0f, 1.0f, 0.0f, 1.0f }
#define HP(f)                                                                                                \
    { 1, 2, f, 1.0f, 0.0f, 1.0f }
#define PK(f, q, db)                                                                                         \
    { 1, 4, f, q, db, 1.0f }
#define LP1(f, g)                                                                                            \
    { 1, 9, f, 1.0f, 0.0f, g }
    {OFF, OFF, OFF, OFF, OFF},
    {HP(240.0f), PK(260.0f, 1.0f, 4.5f), OFF, OFF, LP1(650.0f, 0.473f)},
    {HP(610.0f), PK(770.0f, 0.46f, -3.5f), OFF, OFF, LP1(650.0f, 2.511f)},
    {HP(520.0f), PK(770.0f, 0.46f, -3.5f), OFF, OFF, LP1(770.0f, 2.511f)},
    {HP(1500.0f), PK(1400.0f, 1.0f, 2.0f), OFF, OFF, LP1(730.0f, 5.309f)},
    {HP(870.0f), PK(360.0f, 5.4f, -15.0f), PK(410.0f, 1.2f, -8.0f), OFF, LP1(730.0f, 5.957f)},
    {HP(1000.0f), PK(650.0f, 1.2f, -8.5f), PK(1400.0f, 1.0f, 2.0f), OFF, LP1(730.0f, 5.957f)},
    {HP(550.0f), {1, 8, 1000.0f, 1.6f, -7.0f, 1.0f}, PK(580.0f, 1.0f, -6.0f), OFF, LP1(730.0f, 5.957f)},
    {HP(1600.0f),
     PK(4400.0f, 1.0f, 3.5f),
     {1, 6, 15900.0f, 1.0f, 7.0f, 1.0f},
     OFF,
     {1, 0, 7900.0f, 1.0f, 0.0f, 1.778f}},
    {HP(610.0f),
     PK(610.0f, 6.3f, -18.0f),
     PK(730.0f, 1.2f, -14.0f),
     {1, 6, 8900.0f, 1.0f, -5.5f, 1.0f},
     LP1(5900.0f, 3.162f)},
    {HP(460.0f),
     PK(1600.0f, 1.4f, -11.0f),
     {1, 6, 1700.0f, 1.0f, 10.0f, 1.0f},
     OFF,
     {1, 0, 4700.0f, 1.0f, 0.0f, 1.334f}},
    {HP(390.0f), PK(1700.0f, 1.8f, -12.5f), PK(3900.0f, 0.74f, 8.0f), OFF, LP1(7000.0f, 1.334f)},
    {HP(870.0f),
     PK(3100.0f, 10.0f, -18.0f),
     PK(7000.0f, 0.54f, 5.0f),
     {1, 6, 15900.0f, 1.0f, 13.0f, 1.0f},
     {1, 0, 4400.0f, 1.0f, 0.0f, 2.511f}},
    {HP(580.0f), PK(310.0f, 6.3f, -18.0f), PK(3100.0f, 10.0f, -18.0f), PK(5600.0f, 1.0f, 8.0f),
     LP1(2900.0f, 2.511f)},
    {HP(650.0f), PK(580.0f, 1.6f, -6.0f), PK(3300.0f, 8.6f, -18.0f), PK(5600.0f, 1.0f, 8.0f),
     LP1(2900.0f, 2.511f)},
    {HP(580.0f), PK(580.0f, 1.4f, -6.5f), PK(3300.0f, 8.6f, -18.0f), PK(5600.0f, 1.0f, 8.0f),
     LP1(2900.0f, 2.511f)},
#undef OFF
#undef HP
#undef PK
#undef LP1
};

void ApplyColorSwitchPreset(BiquadCascade& cascade, int32_t k) noexcept {
    // An index outside the table changes nothing, not even the active flag.
    if (k < 0 || k >= kColorPresetCount) return;
    bool any = false;
    for (int32_t i = 0; i < kColorSections; ++i) {
        const ColorSectionPreset& p = kColorSwitchPresets[k][i];
        cascade.SetSectionEnabled(i, p.enabled);
        // A section that the preset leaves off keeps its previous mode, frequency and level; only
        // its enable mask changes.
        if (!p.enabled) continue;
        any = true;
        cascade.SetSectionMode(i, p.mode);
        cascade.SetSectionFrequency(i, p.frequency);
        cascade.SetSectionQ(i, p.q);
        cascade.SetSectionLevel(i, p.levelDb);
        cascade.SetSectionGain(i, p.gain);
    }
    // Only row 0 has every section off, so it alone makes the cascade inactive.
    DspObjectSetActive(cascade, any ? 1 : 0);
}

int32_t ColorSwitchPresetIndex(float brilliant, float treble, float medium, float soft) noexcept {
    // Truncation decides: 0.9 counts as off, 1.0 as on. NaN and infinities count as off and never
    // reach the integer conversion.
    auto bit = [](float v) { return std::isfinite(v) && int32_t(v) != 0 ? 1 : 0; };
    // The switches form a four-bit number, 0 to 15, one per table row: brilliant and medium on
    // give 8 + 2 = 10, the row that starts with the 460 Hz high-pass.
    return 8 * bit(brilliant) + 4 * bit(treble) + 2 * bit(medium) + bit(soft);
}

} // namespace mizar::plugins
