/*
 * Adds tones at a whole fraction of the input's pitch: in two bands it follows the signal's
 * swings, divides their rate, gives the resulting square wave the band's level and filters it to a
 * smooth tone. The parameter call computes filter sections, ratios and gain targets, which the
 * process calls apply to State. RunBand, called through Synthesise, is the scalar form;
 * SubBassVectorRun puts both bands in one register, and SubBassRunPieces uses AVX2 on contiguous
 * buffers. The forms share State, so a stream may change between them from block to block, and a
 * change to the arithmetic has to go into all of them.
 */
#include "plugins/effectdsp/sub_bass.h"

#include "graphics/exceptions.h"
#include "plugins/framework/dsp_path.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <immintrin.h>
#include <new>

namespace mizar::plugins {
namespace {

constexpr double kTwoPi = 6.28318530718;

// A two-pole resonator with pole radius r and a bandwidth of about f * w. RunBand subtracts the
// value from two samples back, which cancels 0 Hz and half the rate, and g = (1 - b) / 2 makes the
// gain at f equal to 1. With f 100, w 1 and fs 48000, r is about 0.9935, b 0.9870 and g 0.0065.
SubBassKernel::Section BandPass(float f, float w, float fs) {
    SubBassKernel::Section s;
    const float r = float(1.0 - 0.5 * kTwoPi * double(f) * double(w) / double(fs));
    s.b = r * r;
    s.g = (1.0f - s.b) * 0.5f;
    s.c = float(-(1.0 + double(s.b)) * std::cos(kTwoPi * double(f) / double(fs)));
    return s;
}

// A second-order low-pass by the bilinear transform, 3 dB down at 2 * f / n. A centre of 100 with
// ratio 2 gives a tone at 50 Hz and a corner at 100 Hz, above the fundamental and below the square
// wave's third harmonic at 150 Hz.
SubBassKernel::Section LowPass(float f, int32_t n, float fs) {
    const double theta = kTwoPi * double(f) / (double(n) * double(fs));
    const float k = float(std::cos(theta) / std::sin(theta));
    SubBassKernel::Section s;
    // The common divisor of the coefficients. Together with the 1, 2, 1 weights in RunBand it
    // makes the gain at 0 Hz 4 * g / (1 + c + b) = 1.
    s.g = 1.0f / (1.0f + 1.2872f * k + 0.4142f * k * k);
    s.c = 2.0f * (1.0f - 0.4142f * k * k) * s.g;
    s.b = (1.0f - 1.2872f * k + 0.4142f * k * k) * s.g;
    return s;
}

// Advances one band by a sample and returns its tone. The order of the steps matters: the detector
// drives the envelope, the envelope sets the level a swing must pass, the swings drive the
// divider, and the divider's sign times the envelope feeds the two closing filters.
[[gnu::always_inline]] inline float RunBand(SubBassKernel::Band& band, const SubBassKernel::Section& det,
                                            const SubBassKernel::Section& sub,
                                            const SubBassKernel::Section& lp, int32_t ratio, float release,
                                            float a) {
    const float t = det.g * a - det.c * band.detector[0] - det.b * band.detector[1];
    // Needs the value from two samples back, so it has to come before the shift below.
    const float d = t - band.detector[1];
    band.detector[1] = band.detector[0];
    band.detector[0] = t;
    const float ad = std::fabs(d);
    // Rises at once to a new peak and falls by the share `release` per sample, which holds the
    // level between the peaks of a cycle.
    if (ad > band.envelope)
        band.envelope = ad;
    else
        band.envelope += (ad - band.envelope) * release;
    // q is the side of the last large swing. At an envelope of 0.8, q = 1 flips when d falls below
    // -0.4 and q = -1 when d exceeds 0.4, so small ripples around zero are not counted. q has to
    // start as 1 or -1, because from 0 it would stay 0.
    if (d * band.q + 0.5f * band.envelope < 0.0f) band.q = -band.q;
    // Two flips make one input cycle and `ratio` flips turn the sign, so the sign repeats after
    // `ratio` cycles: ratio 2 makes 50 Hz out of 100 Hz. The test is >= because new parameters can
    // lower the ratio beneath a count already reached.
    if (band.q * band.previous < 0.0f && ++band.counter >= ratio) {
        band.sign = -band.sign;
        band.counter = 0;
    }
    band.previous = band.q;
    // A square wave at the divided rate with the level of the input band. The sub section picks
    // out its fundamental, and the low-pass weakens the harmonics that remain.
    const float u = band.sign * band.envelope;
    const float t1 = sub.g * u - sub.c * band.sub[0] - sub.b * band.sub[1];
    const float e = t1 - band.sub[1];
    band.sub[1] = band.sub[0];
    band.sub[0] = t1;
    // Low-pass section: g holds g0, c holds a1 and b holds a2.
    const float t2 = lp.g * e - lp.c * band.lowPass[0] - lp.b * band.lowPass[1];
    // The weights 1, 2, 1 apply to the states as they were, so this has to precede the shift.
    const float y = t2 + 2.0f * band.lowPass[0] + band.lowPass[1];
    band.lowPass[1] = band.lowPass[0];
    band.lowPass[0] = t2;
    return y;
}

// Returns the filter memories, envelopes, counters and gains to the defaults of State's
// declaration.
void Restart(SubBassKernel::State& s) {
    s = SubBassKernel::State{};
}

} // namespace

int32_t SubBassKernel::SubBassKernelConfigure(int32_t inputs, int32_t outputs) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    std::unique_ptr<State> fresh(new (std::nothrow) State());
    // Comes before `state` is replaced, so a failed allocation keeps the earlier state.
    if (!fresh) graphics::GfxThrowAllocationError();
    Restart(*fresh);
    state = std::move(fresh);
    inputChannels = inputs;
    outputChannels = outputs;
    return 0;
}

int32_t SubBassKernel::SubBassKernelReset() noexcept {
    if (!state) return 0;
    Restart(*state);
    // Starting the smoothed gains at their targets avoids a glide from the defaults after a reset.
    state->highGain = highGain;
    state->lowGain = lowGain;
    state->dryGain = dryGain;
    return 0;
}

int32_t SubBassKernel::SubBassKernelSetParams(float dry, float mix, float ratio_high, float ratio_low,
                                              float centre_high, float width_high, float centre_low,
                                              float width_low, float wet, float rate_hz) {
    KernelClamp clamp;
    dry = clamp(dry, 0.0f, 100.0f);
    mix = clamp(mix, 0.0f, 100.0f);
    ratio_high = clamp(ratio_high, 1.0f, 8.0f);
    ratio_low = clamp(ratio_low, 1.0f, 8.0f);
    centre_high = clamp(centre_high, 20.0f, 2000.0f);
    width_high = clamp(width_high, 0.1f, 2.0f);
    centre_low = clamp(centre_low, 20.0f, 2000.0f);
    width_low = clamp(width_low, 0.1f, 2.0f);
    wet = clamp(wet, 0.0f, 1000.0f);
    const float fs = clamp(rate_hz, kMinKernelRate, kMaxKernelRate);

    dryGain = dry * 0.01f;
    // `mix` divides the wet level between the bands: mix 25 and wet 200 give 0.5 for the high band
    // and 1.5 for the low one.
    const float m = mix * 0.01f, v = wet * 0.01f;
    highGain = m * v;
    lowGain = (1.0f - m) * v;
    // Truncated, so 2.9 divides by 2. The clamp keeps both ratios at 1 or more, which the
    // divisions below need, and they have to be set before the sections that use them.
    highRatio = int32_t(ratio_high);
    lowRatio = int32_t(ratio_low);
    highDetector = BandPass(centre_high, width_high, fs);
    lowDetector = BandPass(centre_low, width_low, fs);
    // The width is relative to the centre, so the tone's filter narrows along with it: centre 100,
    // width 1 and ratio 2 give a detector 100 Hz wide and a filter 50 Hz wide at 50 Hz.
    highSub = BandPass(centre_high / float(highRatio), width_high, fs);
    lowSub = BandPass(centre_low / float(lowRatio), width_low, fs);
    highLowPass = LowPass(centre_high, highRatio, fs);
    lowLowPass = LowPass(centre_low, lowRatio, fs);
    // Over 160 ms of samples the exponent adds up to -2.3, leaving about a tenth of the envelope;
    // the gains cover the same share of their way in 50 ms.
    release = float(1.0 - std::exp(-2300.0 / (160.0 * double(fs))));
    smoothing = float(1.0 - std::exp(-2300.0 / (50.0 * double(fs))));
    result = kKernelEndlessTail;
    return clamp.code();
}

// Steps the gains before using them. Callers read s.dryGain after this call, so the dry and the
// added signal use gains of the same step.
[[gnu::always_inline]] inline float SubBassKernel::Synthesise(State& s, float a) const noexcept {
    const float h = RunBand(s.high, highDetector, highSub, highLowPass, highRatio, release, a);
    const float l = RunBand(s.low, lowDetector, lowSub, lowLowPass, lowRatio, release, a);
    s.highGain += (highGain - s.highGain + kDenormalGuard) * smoothing;
    s.lowGain += (lowGain - s.lowGain + kDenormalGuard) * smoothing;
    s.dryGain += (dryGain - s.dryGain + kDenormalGuard) * smoothing;
    return h * s.highGain + l * s.lowGain;
}

namespace {

// Both bands side by side in the lanes of one register (lane 0 the high band, lane 1 the low one):
// the same operations in the same order as the scalar form, its branches turned into masks.
struct SubBassLanes {
    // In `gains` lane 2 carries the dry gain; the other float registers start with zeros in lanes
    // 2 and 3.
    __m128 detector0, detector1, envelope, q, previous, sign, sub0, sub1, low0, low1, gains;
    __m128i counter;
};

inline __m128 SubBassPair(float high, float low, float third = 0.0f) {
    return _mm_setr_ps(high, low, third, 0.0f);
}

// Takes `a` where the mask bits are set and `b` elsewhere.
inline __m128 SubBassSelect(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// Runs the two bands (and the gains) over a piece: `sum` gives each frame's analysis sample,
// `emit` takes the frame, the sub signal and the dry gain.
template <class Sum, class Emit>
void SubBassVectorRun(SubBassKernel& k, SubBassKernel::State& st, int32_t frames, Sum sum, Emit emit) {
    // Loads State into lanes, runs the frames in order and stores the lanes back at the end.
    // `sum(i)` is called before `emit(i)`, so an output may replace the input of the same frame.
    SubBassKernel::Band& h = st.high;
    SubBassKernel::Band& l = st.low;
    SubBassLanes v;
    v.detector0 = SubBassPair(h.detector[0], l.detector[0]);
    v.detector1 = SubBassPair(h.detector[1], l.detector[1]);
    v.envelope = SubBassPair(h.envelope, l.envelope);
    v.q = SubBassPair(h.q, l.q);
    v.previous = SubBassPair(h.previous, l.previous);
    v.sign = SubBassPair(h.sign, l.sign);
    v.sub0 = SubBassPair(h.sub[0], l.sub[0]);
    v.sub1 = SubBassPair(h.sub[1], l.sub[1]);
    v.low0 = SubBassPair(h.lowPass[0], l.lowPass[0]);
    v.low1 = SubBassPair(h.lowPass[1], l.lowPass[1]);
    v.gains = SubBassPair(st.highGain, st.lowGain, st.dryGain);
    v.counter = _mm_setr_epi32(h.counter, l.counter, 0, 0);
    const __m128 dg = SubBassPair(k.highDetector.g, k.lowDetector.g);
    const __m128 dc = SubBassPair(k.highDetector.c, k.lowDetector.c);
    const __m128 db = SubBassPair(k.highDetector.b, k.lowDetector.b);
    const __m128 sg = SubBassPair(k.highSub.g, k.lowSub.g);
    const __m128 sc = SubBassPair(k.highSub.c, k.lowSub.c);
    const __m128 sb = SubBassPair(k.highSub.b, k.lowSub.b);
    const __m128 lg = SubBassPair(k.highLowPass.g, k.lowLowPass.g);
    const __m128 lc = SubBassPair(k.highLowPass.c, k.lowLowPass.c);
    const __m128 lb = SubBassPair(k.highLowPass.b, k.lowLowPass.b);
    const __m128 targets = SubBassPair(k.highGain, k.lowGain, k.dryGain);
    const __m128 release = _mm_set1_ps(k.release);
    const __m128 smoothing = _mm_set1_ps(k.smoothing);
    const __m128 guard = _mm_set1_ps(kDenormalGuard);
    const __m128 half = _mm_set1_ps(0.5f), two = _mm_set1_ps(2.0f), zero = _mm_setzero_ps();
    const __m128 signBit = _mm_set1_ps(-0.0f);
    // The counter is compared after its increment, so being above ratio - 1 means it has reached
    // ratio. The spare lanes hold the largest integer, which no count can exceed.
    const __m128i below = _mm_setr_epi32(k.highRatio - 1, k.lowRatio - 1, 0x7fffffff, 0x7fffffff);
    for (int32_t i = 0; i < frames; ++i) {
        const __m128 a = _mm_set1_ps(sum(i));
        const __m128 t = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(dg, a), _mm_mul_ps(dc, v.detector0)),
                                    _mm_mul_ps(db, v.detector1));
        const __m128 d = _mm_sub_ps(t, v.detector1);
        v.detector1 = v.detector0;
        v.detector0 = t;
        const __m128 ad = _mm_andnot_ps(signBit, d);
        const __m128 decay = _mm_add_ps(v.envelope, _mm_mul_ps(_mm_sub_ps(ad, v.envelope), release));
        v.envelope = SubBassSelect(_mm_cmpgt_ps(ad, v.envelope), ad, decay);
        // The comparison gives all ones or all zeros per lane. Combined with the sign bit and
        // xor-ed into q, it negates q in the lanes that crossed and leaves the others.
        const __m128 cross = _mm_cmplt_ps(_mm_add_ps(_mm_mul_ps(d, v.q), _mm_mul_ps(half, v.envelope)), zero);
        v.q = _mm_xor_ps(v.q, _mm_and_ps(cross, signBit));
        const __m128 flip = _mm_cmplt_ps(_mm_mul_ps(v.q, v.previous), zero);
        // A set mask reads as the integer -1, so subtracting it adds one in the lanes that
        // flipped.
        v.counter = _mm_sub_epi32(v.counter, _mm_castps_si128(flip));
        const __m128 reach = _mm_and_ps(flip, _mm_castsi128_ps(_mm_cmpgt_epi32(v.counter, below)));
        v.sign = _mm_xor_ps(v.sign, _mm_and_ps(reach, signBit));
        // Clears the count where the ratio was reached; the other lanes keep theirs.
        v.counter = _mm_andnot_si128(_mm_castps_si128(reach), v.counter);
        v.previous = v.q;
        const __m128 u = _mm_mul_ps(v.sign, v.envelope);
        const __m128 t1 =
            _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(sg, u), _mm_mul_ps(sc, v.sub0)), _mm_mul_ps(sb, v.sub1));
        const __m128 e = _mm_sub_ps(t1, v.sub1);
        v.sub1 = v.sub0;
        v.sub0 = t1;
        const __m128 t2 =
            _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(lg, e), _mm_mul_ps(lc, v.low0)), _mm_mul_ps(lb, v.low1));
        const __m128 y = _mm_add_ps(_mm_add_ps(t2, _mm_mul_ps(two, v.low0)), v.low1);
        v.low1 = v.low0;
        v.low0 = t2;
        v.gains = _mm_add_ps(v.gains, _mm_mul_ps(_mm_add_ps(_mm_sub_ps(targets, v.gains), guard), smoothing));
        const __m128 weighted = _mm_mul_ps(y, v.gains);
        // Lane 0 plus lane 1, the same sum of weighted bands that Synthesise returns.
        const float sub = _mm_cvtss_f32(weighted) + _mm_cvtss_f32(_mm_shuffle_ps(weighted, weighted, 1));
        // Lane 2 is read after its step, matching the dry gain the scalar callers use.
        emit(i, sub, _mm_cvtss_f32(_mm_shuffle_ps(v.gains, v.gains, 2)));
    }
    alignas(16) float lane[4];
    // What the loop carries from frame to frame has to return to State, or the next block, perhaps
    // run by another form, would start from old values.
    auto put = [&](__m128 x, float& high, float& low) {
        _mm_store_ps(lane, x);
        high = lane[0];
        low = lane[1];
    };
    put(v.detector0, h.detector[0], l.detector[0]);
    put(v.detector1, h.detector[1], l.detector[1]);
    put(v.envelope, h.envelope, l.envelope);
    put(v.q, h.q, l.q);
    put(v.previous, h.previous, l.previous);
    put(v.sign, h.sign, l.sign);
    put(v.sub0, h.sub[0], l.sub[0]);
    put(v.sub1, h.sub[1], l.sub[1]);
    put(v.low0, h.lowPass[0], l.lowPass[0]);
    put(v.low1, h.lowPass[1], l.lowPass[1]);
    _mm_store_ps(lane, v.gains);
    st.highGain = lane[0];
    st.lowGain = lane[1];
    st.dryGain = lane[2];
    alignas(16) int32_t count[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(count), v.counter);
    h.counter = count[0];
    l.counter = count[1];
}

bool SubBassHasAvx2() {
    // Asked once and kept, as the processor's abilities do not change while the program runs.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Frames per pass of the AVX2 form. It also sizes that form's stack buffers: 256 analysis samples,
// 512 floats for the band pairs and 256 dry gains, 4 KB together.
constexpr int32_t kSubBassPiece = 256;

// The AVX2 form keeps q as a sign mask and reads the crossing flag as the flip of q, which holds
// while `previous` equals `q` (every frame leaves it so) and both signs are units.
bool SubBassMaskable(const SubBassKernel::State& s) {
    // A 0 or a NaN fails these comparisons. The callers then fall back to SubBassVectorRun, which
    // works with the actual values of q and `previous`.
    auto unit = [](float v) { return v == 1.0f || v == -1.0f; };
    for (const SubBassKernel::Band* b : {&s.high, &s.low})
        if (b->previous != b->q || !unit(b->q) || !unit(b->sign)) return false;
    return true;
}

// A step of the gains that leaves each where it is leaves it there for good.
bool SubBassGainsSettled(const SubBassKernel& k, const SubBassKernel::State& s) {
    // The same expression as the gliding step, in the same order, so the rounding agrees. Near the
    // target the step becomes smaller than the float spacing at g, and g then rests, possibly just
    // beside the target.
    auto rests = [&](float g, float target) { return g + (target - g + kDenormalGuard) * k.smoothing == g; };
    return rests(s.highGain, k.highGain) && rests(s.lowGain, k.lowGain) && rests(s.dryGain, k.dryGain);
}

// Both bands frame by frame over a piece's analysis samples `a`, the same operations as the
// scalar form where they decide a bit: the envelope's choice as a max (the release is far below
// one, so the decayed level stays between the new and the old), the crossing test `d * q +
// env / 2 < 0` as the exact comparison of `d` with q's sign against `-env / 2`, and q's flip
// standing for the product test against the previous q. While the gains glide, writes each frame's
// sub signal and dry gain; at rest, the two bands' outputs as pairs, weighted afterwards.
template <bool Gliding>
[[gnu::target("avx2")]] void SubBassSerialPiece(const SubBassKernel& k, SubBassKernel::State& st,
                                                const float* a, float* sub, float* dry, int32_t frames) {
    // At rest `sub` receives two floats per frame, so it needs room for 2 * frames.
    float* pairs = sub;
    SubBassKernel::Band& h = st.high;
    SubBassKernel::Band& l = st.low;
    const __m128 signBit = _mm_set1_ps(-0.0f);
    // The detector (lanes 0 and 1) and the sub band-pass (lanes 2 and 3) share one register; the
    // divider's upper lanes see the band-pass output and are never read.
    __m128 b0 = _mm_setr_ps(h.detector[0], l.detector[0], h.sub[0], l.sub[0]);
    __m128 b1 = _mm_setr_ps(h.detector[1], l.detector[1], h.sub[1], l.sub[1]);
    __m128 env = SubBassPair(h.envelope, l.envelope);
    // Just the sign bit of q is kept, so multiplying d by q becomes an xor.
    __m128 qs = _mm_and_ps(SubBassPair(h.q, l.q), signBit);
    __m128 sign = SubBassPair(h.sign, l.sign, 1.0f);
    __m128 l0 = SubBassPair(h.lowPass[0], l.lowPass[0]), l1 = SubBassPair(h.lowPass[1], l.lowPass[1]);
    __m128 gains = SubBassPair(st.highGain, st.lowGain, st.dryGain);
    __m128i counter = _mm_setr_epi32(h.counter, l.counter, 0, 0);
    // The lane order is that of b0 and b1: high detector, low detector, high sub, low sub. One
    // pass thus steps four filters.
    const __m128 bg = _mm_setr_ps(k.highDetector.g, k.lowDetector.g, k.highSub.g, k.lowSub.g);
    const __m128 bc = _mm_setr_ps(k.highDetector.c, k.lowDetector.c, k.highSub.c, k.lowSub.c);
    const __m128 bb = _mm_setr_ps(k.highDetector.b, k.lowDetector.b, k.highSub.b, k.lowSub.b);
    const __m128 lg = SubBassPair(k.highLowPass.g, k.lowLowPass.g);
    const __m128 lc = SubBassPair(k.highLowPass.c, k.lowLowPass.c);
    const __m128 lb = SubBassPair(k.highLowPass.b, k.lowLowPass.b);
    const __m128 targets = SubBassPair(k.highGain, k.lowGain, k.dryGain);
    const __m128 release = _mm_set1_ps(k.release), smoothing = _mm_set1_ps(k.smoothing);
    const __m128 guard = _mm_set1_ps(kDenormalGuard), minusHalf = _mm_set1_ps(-0.5f);
    // A crossing reaches the ratio when the count before it stands at ratio - 1 or above.
    const __m128i ready = _mm_setr_epi32(k.highRatio - 2, k.lowRatio - 2, 0x7fffffff, 0x7fffffff);
    // Masks for the `keep` argument of `bands`: they name the lanes whose filter state must not
    // move.
    const __m128 detectorLanes = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0));
    const __m128 bandLanes = _mm_castsi128_ps(_mm_setr_epi32(0, 0, -1, -1));
    // The steps of a frame run apart: the detector on frame i, the divider on i - 1, the sub
    // band-pass on i - 5 (its input waits four frames in `held`) and the low-pass on i - 6, so
    // that each step's inputs are ready when it issues and the shared register's recurrence does
    // not wait for the divider.
    constexpr int32_t kHeld = 4;
    // Values handed between the steps: dOut goes from the detector to the divider, uOut from the
    // divider into `held`, and eOut from the sub band-pass to the low-pass. Frame 0 meets the
    // detector in turn 0, the divider in turn 1, the sub band-pass in turn 5 and the low-pass in
    // turn 6.
    __m128 dOut = _mm_setzero_ps(), uOut = _mm_setzero_ps(), eOut = _mm_setzero_ps();
    __m128 held[kHeld] = {};
    auto lowPass = [&](int32_t i) __attribute__((target("avx2"), always_inline)) {
        const __m128 t2 =
            _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(lg, eOut), _mm_mul_ps(lc, l0)), _mm_mul_ps(lb, l1));
        const __m128 y = _mm_add_ps(_mm_add_ps(t2, _mm_add_ps(l0, l0)), l1);
        l1 = l0;
        l0 = t2;
        if constexpr (Gliding) {
            // lowPass runs once per frame and in frame order, so the gains pass through the same
            // sequence as in Synthesise although they are stepped six turns later than the
            // detector.
            gains = _mm_add_ps(gains, _mm_mul_ps(_mm_add_ps(_mm_sub_ps(targets, gains), guard), smoothing));
            _mm_store_ss(dry + i, _mm_permute_ps(gains, 2));
            const __m128 w = _mm_mul_ps(y, gains);
            _mm_store_ss(sub + i, _mm_add_ss(w, _mm_movehdup_ps(w)));
        } else {
            // The high band goes to pairs[2 * i] and the low band right after it; SubBassRunPieces
            // applies the gains.
            _mm_storel_pi(reinterpret_cast<__m64*>(pairs + 2 * i), y);
        }
    };
    auto divide = [&]() __attribute__((target("avx2"), always_inline)) {
        const __m128 d = dOut;
        const __m128 ad = _mm_andnot_ps(signBit, d);
        env = _mm_max_ps(ad, _mm_add_ps(env, _mm_mul_ps(_mm_sub_ps(ad, env), release)));
        const __m128 cross = _mm_cmplt_ps(_mm_xor_ps(d, qs), _mm_mul_ps(minusHalf, env));
        qs = _mm_xor_ps(qs, _mm_and_ps(cross, signBit));
        const __m128 reach = _mm_and_ps(cross, _mm_castsi128_ps(_mm_cmpgt_epi32(counter, ready)));
        sign = _mm_xor_ps(sign, _mm_and_ps(reach, signBit));
        // The crossing mask adds one, then the lanes that reached the ratio are cleared. `reach`
        // has to be taken from the old count, before this line.
        counter = _mm_andnot_si128(_mm_castps_si128(reach), _mm_sub_epi32(counter, _mm_castps_si128(cross)));
        uOut = _mm_mul_ps(sign, env);
    };
    // Both band-passes; `keep` holds the lanes whose frame is outside the piece where they stand.
    auto bands = [&](int32_t i, __m128 keep) __attribute__((target("avx2"), always_inline)) {
        // Past the end of the piece the last sample is read again to stay inside `a`; `keep` then
        // discards what the detector lanes make of it.
        const __m128 in = _mm_movelh_ps(_mm_broadcast_ss(a + (i < frames ? i : frames - 1)), held[kHeld - 1]);
        const __m128 t = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(bg, in), _mm_mul_ps(bc, b0)), _mm_mul_ps(bb, b1));
        const __m128 out = _mm_sub_ps(t, b1);
        // Both outputs are passed on before the states move, and b1 takes the old b0 before b0 is
        // replaced.
        dOut = out;
        eOut = _mm_movehl_ps(out, out);
        b1 = _mm_blendv_ps(b0, b1, keep);
        b0 = _mm_blendv_ps(t, b0, keep);
    };
    auto shift = [&]() __attribute__((target("avx2"), always_inline)) {
        // Runs from the far end down, so an entry is copied before it is overwritten. What the
        // divider makes in turn j stands in the last slot in turn j + 4, where `bands` takes it.
        for (int32_t j = kHeld - 1; j > 0; --j)
            held[j] = held[j - 1];
        held[0] = uOut;
    };
    // Frame i's steps: the low-pass of i - 6, the divider's output moved on, the divider of
    // i - 1, the band-passes of i and i - 5.
    auto edge = [&](int32_t i) __attribute__((target("avx2"), always_inline)) {
        const int32_t lag = kHeld + 1;
        // Each test asks whether the frame a step would handle lies within the piece. With frames
        // = 1, turn 0 runs the detector, turn 1 the divider, turn 5 the sub band-pass and turn 6
        // the low-pass; the turns between do no more than shift.
        if (i >= lag + 1 && i - lag - 1 < frames) lowPass(i - lag - 1);
        shift();
        if (i >= 1 && i - 1 < frames) divide();
        const bool detector = i < frames, band = i >= lag && i - lag < frames;
        if (detector || band) {
            // While the detector runs alone the sub lanes are held, and once the detector has
            // finished its lanes are held. Without this, a filter would take in samples that are
            // not part of its frames.
            const __m128 keep = detector ? (band ? _mm_setzero_ps() : bandLanes) : detectorLanes;
            bands(i, keep);
        }
    };
    int32_t i = 0;
    // Lead-in, where the later steps have no frame yet. A piece shorter than six frames leaves
    // through the second condition and goes straight to the lead-out.
    for (; i < kHeld + 2 && i < frames; ++i)
        edge(i);
    // Here each step has a frame, so the tests fall away. The order has to stay: a step uses what
    // another left in the turn before and must run before that value is replaced.
    for (; i < frames; ++i) {
        lowPass(i - kHeld - 2);
        shift();
        divide();
        bands(i, _mm_setzero_ps());
    }
    // Lead-out: six more turns bring the last frames through all steps, so nothing in flight
    // crosses into the next piece and State ends as after a frame-by-frame run.
    for (; i < frames + kHeld + 2; ++i)
        edge(i);
    const __m128 d0 = b0, d1 = b1;
    // The upper lanes, moved down, are the states of the sub band-pass.
    const __m128 s0 = _mm_movehl_ps(b0, b0), s1 = _mm_movehl_ps(b1, b1);
    alignas(16) float lane[4];
    auto put = [&](__m128 v, float& high, float& low) {
        _mm_store_ps(lane, v);
        high = lane[0];
        low = lane[1];
    };
    put(d0, h.detector[0], l.detector[0]);
    put(d1, h.detector[1], l.detector[1]);
    put(env, h.envelope, l.envelope);
    // Puts the kept sign bit on 1.0, which gives exactly 1 or -1.
    put(_mm_or_ps(_mm_set1_ps(1.0f), qs), h.q, l.q);
    // Keeps the condition SubBassMaskable tests, so later blocks can take this form again.
    h.previous = h.q;
    l.previous = l.q;
    put(sign, h.sign, l.sign);
    put(s0, h.sub[0], l.sub[0]);
    put(s1, h.sub[1], l.sub[1]);
    put(l0, h.lowPass[0], l.lowPass[0]);
    put(l1, h.lowPass[1], l.lowPass[1]);
    _mm_store_ps(lane, gains);
    st.highGain = lane[0];
    st.lowGain = lane[1];
    st.dryGain = lane[2];
    alignas(16) int32_t count[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(count), counter);
    h.counter = count[0];
    l.counter = count[1];
}

// Pieces of one or two contiguous channels: the analysis samples eight frames at a time, both
// bands frame by frame, then the outputs eight frames at a time. Every output is one of the inputs
// or apart from them, so reading a piece's inputs before writing its outputs changes nothing.
[[gnu::target("avx2")]] void SubBassRunPieces(const SubBassKernel& k, SubBassKernel::State& st,
                                              const float* il, const float* ir, float* ol, float* orr,
                                              int32_t frames) {
    // A null `ir` means one input and a null `orr` one output. The caller has to have checked for
    // AVX2, strides of 1 and overlapping buffers.
    alignas(32) float a[kSubBassPiece], sub[2 * kSubBassPiece], dry[kSubBassPiece];
    const __m256 guard = _mm256_set1_ps(kDenormalGuard);
    for (int32_t at = 0; at < frames; at += kSubBassPiece) {
        const int32_t n = std::min(kSubBassPiece, frames - at);
        const float *l = il + at, *r = ir ? ir + at : nullptr;
        int32_t i = 0;
        for (; i + 8 <= n; i += 8) {
            // The guard is added to each side before the sides are summed, as in the scalar form,
            // so the rounding agrees; the tail loop keeps the same order.
            __m256 v = _mm256_add_ps(_mm256_loadu_ps(l + i), guard);
            if (r) v = _mm256_add_ps(v, _mm256_add_ps(_mm256_loadu_ps(r + i), guard));
            _mm256_store_ps(a + i, v);
        }
        for (; i < n; ++i)
            a[i] = r ? (l[i] + kDenormalGuard) + (r[i] + kDenormalGuard) : l[i] + kDenormalGuard;
        // Decided for each piece, so once a glide comes to rest the next piece can use constant
        // gains. The targets do not change during the call, so gains at rest stay there.
        const bool gliding = !SubBassGainsSettled(k, st);
        // Used when the gains are at rest; during a glide the per-frame values in `dry` are read
        // instead.
        const float still = st.dryGain;
        if (gliding) {
            SubBassSerialPiece<true>(k, st, a, sub, dry, n);
        } else {
            // The pairs weighted in place, eight frames at a time: sub[i] lands at or before the
            // pair it is made of.
            SubBassSerialPiece<false>(k, st, a, sub, dry, n);
            const float hg = st.highGain, lg = st.lowGain;
            const __m256 vh = _mm256_set1_ps(hg), vlg = _mm256_set1_ps(lg);
            i = 0;
            for (; i + 8 <= n; i += 8) {
                const __m256 p0 = _mm256_load_ps(sub + 2 * i), p1 = _mm256_load_ps(sub + 2 * i + 8);
                // 0x88 picks the high band's values and 0xdd the low band's, but within 128-bit
                // halves, so the frames come out as 0 1 4 5 2 3 6 7. The 0xd8 permutation below
                // swaps the middle pairs back into order.
                const __m256 hi = _mm256_shuffle_ps(p0, p1, 0x88), lo = _mm256_shuffle_ps(p0, p1, 0xdd);
                const __m256 w = _mm256_add_ps(_mm256_mul_ps(hi, vh), _mm256_mul_ps(lo, vlg));
                _mm256_store_ps(sub + i, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(w), 0xd8)));
            }
            for (; i < n; ++i)
                sub[i] = sub[2 * i] * hg + sub[2 * i + 1] * lg;
        }
        const __m256 dryStill = _mm256_set1_ps(still);
        float* outs[2] = {ol + at, orr ? orr + at : nullptr};
        i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m256 g = gliding ? _mm256_load_ps(dry + i) : dryStill;
            const __m256 s = _mm256_load_ps(sub + i);
            // Both sides are loaded before either store, since an output may be the same buffer as
            // the other side's input.
            const __m256 vl = _mm256_add_ps(_mm256_loadu_ps(l + i), guard);
            const __m256 vr = r ? _mm256_add_ps(_mm256_loadu_ps(r + i), guard) : vl;
            _mm256_storeu_ps(outs[0] + i, _mm256_add_ps(_mm256_mul_ps(vl, g), s));
            if (outs[1]) _mm256_storeu_ps(outs[1] + i, _mm256_add_ps(_mm256_mul_ps(vr, g), s));
        }
        // At most 7 frames are left, with the same order of reads before writes.
        for (; i < n; ++i) {
            const float g = gliding ? dry[i] : still;
            const float vl = l[i] + kDenormalGuard;
            const float vr = r ? r[i] + kDenormalGuard : vl;
            outs[0][i] = vl * g + sub[i];
            if (outs[1]) outs[1][i] = vr * g + sub[i];
        }
    }
}

// Two ranges of `frames` floats are the same or apart.
bool SubBassApartOrSame(const float* a, const float* b, int32_t frames) {
    // Compared as integers, because the order of pointers into different arrays is unspecified.
    // For 256 frames a range is 1024 bytes: equal starts pass, starts 1024 bytes apart pass,
    // starts 4 bytes apart fail.
    const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
    const std::uintptr_t bytes = std::uintptr_t(frames) * sizeof(float);
    return x == y || x + bytes <= y || y + bytes <= x;
}

} // namespace

int32_t SubBassKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    // Tells the runner whether `state` exists, which the process routines below depend on.
    return KernelRunProcess(*this, state != nullptr, KernelForm::StereoAware, in, out);
}

void SubBassKernel::ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                   int32_t frames, int32_t, int32_t) noexcept {
    // The piecewise form reads up to 256 frames before it writes, so with a partial overlap it
    // could give another result than a run frame by frame. Such buffers, other strides and a state
    // that cannot be masked go on to the next form.
    if (DspPathUsesVectorForm() && SubBassHasAvx2() && in_stride == 1 && out_stride == 1 &&
        SubBassApartOrSame(in, out, frames) && SubBassMaskable(*state)) {
        SubBassRunPieces(*this, *state, in, nullptr, out, nullptr, frames);
        return;
    }
    // Strides and overlaps do not rule this form out, as it reads and writes one frame at a time.
    if (DspPathUsesVectorForm()) {
        SubBassVectorRun(
            *this, *state, frames,
            [&](int32_t i) { return in[std::ptrdiff_t(i) * in_stride] + kDenormalGuard; },
            [&](int32_t i, float sub, float dry) {
                const std::ptrdiff_t at = std::ptrdiff_t(i);
                out[at * out_stride] = (in[at * in_stride] + kDenormalGuard) * dry + sub;
            });
        return;
    }
    // The loop works on a copy, and the store after it carries the filter memory into the next
    // block.
    State s = *state;
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = std::ptrdiff_t(i);
        const float a = in[at * in_stride] + kDenormalGuard;
        // Has to come before the output line, which uses the dry gain stepped in here.
        const float sub = Synthesise(s, a);
        out[at * out_stride] = a * s.dryGain + sub;
    }
    *state = s;
}

void SubBassKernel::ProcessStereoBuffers(const float* in_l, int32_t in_l_stride, const float* in_r,
                                         int32_t in_r_stride, float* out_l, int32_t out_l_stride,
                                         float* out_r, int32_t out_r_stride, int32_t frames,
                                         int32_t) noexcept {
    // Each output is checked against both inputs and against the other output. Swapped sides, with
    // out_l being in_r, pass; an out_l that starts one sample into in_r does not.
    if (DspPathUsesVectorForm() && SubBassHasAvx2() && in_l_stride == 1 && in_r_stride == 1 &&
        out_l_stride == 1 && out_r_stride == 1 && SubBassApartOrSame(in_l, out_l, frames) &&
        SubBassApartOrSame(in_r, out_l, frames) && SubBassApartOrSame(in_l, out_r, frames) &&
        SubBassApartOrSame(in_r, out_r, frames) && SubBassApartOrSame(out_l, out_r, frames) &&
        SubBassMaskable(*state)) {
        SubBassRunPieces(*this, *state, in_l, in_r, out_l, out_r, frames);
        return;
    }
    if (DspPathUsesVectorForm()) {
        SubBassVectorRun(
            *this, *state, frames,
            [&](int32_t i) {
                const std::ptrdiff_t at = std::ptrdiff_t(i);
                return (in_l[at * in_l_stride] + kDenormalGuard) + (in_r[at * in_r_stride] + kDenormalGuard);
            },
            [&](int32_t i, float sub, float dry) {
                const std::ptrdiff_t at = std::ptrdiff_t(i);
                // Both sides are read before either is written, so an output may share the other
                // side's input buffer.
                const float l = in_l[at * in_l_stride] + kDenormalGuard;
                const float r = in_r[at * in_r_stride] + kDenormalGuard;
                out_l[at * out_l_stride] = l * dry + sub;
                out_r[at * out_r_stride] = r * dry + sub;
            });
        return;
    }
    State s = *state;
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = std::ptrdiff_t(i);
        const float l = in_l[at * in_l_stride] + kDenormalGuard;
        const float r = in_r[at * in_r_stride] + kDenormalGuard;
        // The bands analyse the plain sum of the sides, not their average. The same tone goes to
        // left and right, so any difference between the outputs comes from the dry parts.
        const float sub = Synthesise(s, l + r);
        out_l[at * out_l_stride] = l * s.dryGain + sub;
        out_r[at * out_r_stride] = r * s.dryGain + sub;
    }
    *state = s;
}

} // namespace mizar::plugins
