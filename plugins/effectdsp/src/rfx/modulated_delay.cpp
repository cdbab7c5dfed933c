#include "plugins/effectdsp/rfx/modulation.h"
#include "rfx/words.h"

#include <cmath>

namespace mizar::plugins {

using namespace rfx_detail;

namespace {

// Word layout of RFXdelayFxModStruct.
constexpr int32_t kFlag = 0;
constexpr int32_t kCounter = 1;
constexpr int32_t kRate = 2;
constexpr int32_t kPhase = 3;
constexpr int32_t kLfoSize = 4096;
constexpr int32_t kLfo = 4;
constexpr int32_t kHalfLfo = kLfo + kLfoSize;
constexpr int32_t kLineSpan = 5010;
constexpr int32_t kLine1 = kHalfLfo + kLfoSize;
constexpr int32_t kLineCount = 3;
constexpr int32_t kLineCleared = 5000; // by a reset; the longest ring is 4000
constexpr int32_t kWords = kLine1 + kLineCount * kLineSpan;
static_assert(kWords * 4 == kRFXdelayFxModStructBytes);

constexpr int32_t kChorusRing = 4000;
constexpr int32_t kFlangerRing = 2000;
// The LFO steps through its 4096-entry table assuming 44.1 kHz: 4096 / 44100.
constexpr double kPhasePerHz = 0.09287981859410431;
constexpr double kTablePhaseStep = 0.0015339807878856412; // 2 pi / 4096
constexpr float kRateLimit = 44100.0f;
constexpr float kFeedbackLimit = 0.99f;

double Sine(double x) {
    return std::sin(x);
}

void EnsureInitialised(RFXdelayFxModStruct* r) noexcept {
    if (LoadI(r->words, kFlag) == 0) RFXinitDelayFxMod(r, Sine);
}

// The block constants of one call, with every argument inside its limits.
struct ModParams {
    float mix, dry, offset, width, half, sweep, feedback, inc;
};

ModParams MakeParams(int32_t ring, float mix, float offset, float width, float rate,
                     float feedback) noexcept {
    ModParams p;
    p.mix = Clamp(mix, 0.0f, 1.0f);
    p.dry = 1.0f - p.mix;
    p.offset = Clamp(offset, 0.0f, float(ring - 2));
    p.width = Clamp(width, 0.0f, float(ring));
    p.half = 0.5f * p.width;
    p.sweep = p.half - 1.0f;
    p.feedback = Clamp(feedback, -kFeedbackLimit, kFeedbackLimit);
    p.inc = float(rate * kPhasePerHz);
    return p;
}

// Rate limited to 0 up to (not including) 44.1 kHz, so the phase never moves a whole table per sample.
float LimitRate(float rate) noexcept {
    return Clamp(rate, 0.0f, std::nextafter(kRateLimit, 0.0f));
}

[[gnu::always_inline]] inline double WrapOnce(double v, int32_t ring) noexcept {
    if (v < 0.0) return v + ring;
    if (v >= ring) return v - ring;
    return v;
}

// Reads the ring at a fractional position in 0..ring; Interp blends the two neighbouring samples.
template <bool Interp>
[[gnu::always_inline]] inline double Tap(const uint32_t* w, int32_t ring, double pos) noexcept {
    int32_t i0 = int32_t(pos);
    const double f = pos - i0;
    if (i0 >= ring) i0 -= ring; // pos may round up to the ring length itself
    if constexpr (!Interp) {
        return LoadF(w, kLine1 + i0);
    } else {
        // The neighbour is trunc(pos + 1) wrapped into the ring, that is i0 + 1 wrapped.
        int32_t i1 = i0 + 1;
        if (i1 >= ring) i1 -= ring;
        const double y0 = LoadF(w, kLine1 + i0);
        return y0 + f * (double(LoadF(w, kLine1 + i1)) - y0);
    }
}

// The running position of one call: the sample counter, the write position that runs trunc(offset)
// + 2 samples ahead of it, and the LFO phase.
struct Cursor {
    int32_t counter, write;
    float phase;
    double base; // counter - width, wrapped into the ring
};

Cursor StartCursor(const uint32_t* w, int32_t ring, float offset, float width) noexcept {
    Cursor c;
    c.counter = LoadI(w, kCounter);
    if (c.counter < 0 || c.counter >= ring) c.counter = ((c.counter % ring) + ring) % ring;
    c.write = int32_t(double(c.counter) + offset + 1.0);
    c.phase = LoadF(w, kPhase);
    if (!(c.phase >= 0.0f && c.phase <= float(kLfoSize))) c.phase = 0.0f;
    c.base = WrapOnce(double(c.counter) - double(width), ring);
    return c;
}

// Advances the LFO and the counter; returns the LFO value and the tap's base position.
[[gnu::always_inline]] inline double StepLfo(const uint32_t* w, int32_t ring, const ModParams& p, Cursor& c,
                                             double& base) noexcept {
    // The base steps with the counter: one more, wrapped, is the same value as counter + 1 - width
    // wrapped, also where the counter itself wraps.
    ++c.counter;
    base = c.base;
    c.base += 1.0;
    if (c.base >= ring) c.base -= ring;
    c.phase = c.phase + p.inc;
    if (c.phase >= float(kLfoSize)) c.phase -= float(kLfoSize);
    int32_t i = int32_t(c.phase);
    if (i >= kLfoSize) i = kLfoSize - 1;
    return LoadF(w, kLfo + i);
}

[[gnu::always_inline]] inline void Feed(uint32_t* w, int32_t ring, Cursor& c, double value) noexcept {
    if (c.counter >= ring) c.counter -= ring;
    if (++c.write >= ring) c.write -= ring;
    StoreF(w, kLine1 + c.write, float(value));
}

void EndCursor(uint32_t* w, const Cursor& c) noexcept {
    StoreI(w, kCounter, c.counter);
    StoreF(w, kPhase, c.phase);
}

template <int32_t Ring, bool Interp, class In, class Out>
void MonoMod(float mix, float offset, float width, float rate, float feedback, const In* in, Out* out,
             int32_t n, RFXdelayFxModStruct* r) noexcept {
    EnsureInitialised(r);
    uint32_t* w = r->words;
    rate = LimitRate(rate);
    StoreF(w, kRate, rate);
    if (!in || !out || n <= 0) return;
    const ModParams p = MakeParams(Ring, mix, offset, width, rate, feedback);
    Cursor c = StartCursor(w, Ring, p.offset, p.width);
    for (int32_t i = 0; i < n; ++i) {
        const double x = ReadSample(in, i);
        double base;
        const double lfo = StepLfo(w, Ring, p, c, base);
        const double y = Tap<Interp>(w, Ring, WrapOnce(base + p.half + double(p.sweep) * lfo, Ring));
        WriteSample(out, i, p.dry * x + p.mix * y);
        Feed(w, Ring, c, x + p.feedback * y);
    }
    EndCursor(w, c);
}

template <bool Interp, class In, class Out>
void StereoChorus(float mix, float offset, float width, float rate, float feedback, const In* in, Out* outL,
                  Out* outR, int32_t n, RFXdelayFxModStruct* r) noexcept {
    constexpr int32_t Ring = kChorusRing;
    EnsureInitialised(r);
    uint32_t* w = r->words;
    rate = LimitRate(rate);
    StoreF(w, kRate, rate);
    if (!in || !outL || !outR || n <= 0) return;
    const ModParams p = MakeParams(Ring, mix, offset, width, rate, feedback);
    Cursor c = StartCursor(w, Ring, p.offset, p.width);
    for (int32_t i = 0; i < n; ++i) {
        const double x = ReadSample(in, i);
        double base;
        const double swing = double(p.sweep) * StepLfo(w, Ring, p, c, base);
        const double yl = Tap<Interp>(w, Ring, WrapOnce(base + p.half + swing, Ring));
        const double yr = Tap<Interp>(w, Ring, WrapOnce(base + p.half - swing, Ring));
        WriteSample(outL, i, p.dry * x + p.mix * yl);
        WriteSample(outR, i, p.dry * x + p.mix * yr);
        Feed(w, Ring, c, x + p.feedback * yr); // only the right tap feeds back
    }
    EndCursor(w, c);
}

} // namespace

void RFXinitDelayFxMod(RFXdelayFxModStruct* r, RFXwaveform waveform) noexcept {
    uint32_t* w = r->words;
    if (!waveform) waveform = Sine;
    StoreI(w, kCounter, 0);
    StoreF(w, kPhase, 0.0f);
    for (int32_t i = 0; i < kLfoSize; ++i) {
        double v = waveform(i * kTablePhaseStep);
        v = v == v ? (v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v)) : 0.0; // keeps every tap inside its ring
        StoreF(w, kLfo + i, float(v));
        StoreF(w, kHalfLfo + i, float(0.5 * v));
    }
    StoreI(w, kFlag, 1);
}

void RFXresetFxMod(int32_t position, RFXdelayFxModStruct* r) noexcept {
    uint32_t* w = r->words;
    const float rate = LoadF(w, kRate);
    // The phase follows the song position only at a known rate; a stored rate of 0 (no call yet, or a
    // stopped LFO) has no period, and the phase then stays where it is.
    const double period = rate > 0.0f ? std::trunc(44100.0 / rate) : 0.0;
    if (period >= 1.0) {
        const double rem = std::fmod(double(position), period); // sign of the position
        StoreF(w, kPhase, Clamp(float(rem * kPhasePerHz), 0.0f, float(kLfoSize)));
    }
    for (int32_t k = 0; k < kLineCount; ++k)
        for (int32_t i = 0; i < kLineCleared; ++i)
            StoreF(w, kLine1 + k * kLineSpan + i, 0.0f);
}

#define MIZAR_RFX_MONO_FORMS(name, ring, interp)                                                             \
    void name##_ffn(float mix, float offset, float width, float rate, float feedback, const float* in,       \
                    float* out, int32_t n, RFXdelayFxModStruct* r) noexcept {                                \
        MonoMod<ring, interp>(mix, offset, width, rate, feedback, in, out, n, r);                            \
    }                                                                                                        \
    void name##_ffr(float mix, float offset, float width, float rate, float feedback, float* buf, int32_t n, \
                    RFXdelayFxModStruct* r) noexcept {                                                       \
        MonoMod<ring, interp>(mix, offset, width, rate, feedback, static_cast<const float*>(buf), buf, n,    \
                              r);                                                                            \
    }                                                                                                        \
    void name##_sfn(float mix, float offset, float width, float rate, float feedback, const int16_t* in,     \
                    float* out, int32_t n, RFXdelayFxModStruct* r) noexcept {                                \
        MonoMod<ring, interp>(mix, offset, width, rate, feedback, in, out, n, r);                            \
    }                                                                                                        \
    void name##_fsn(float mix, float offset, float width, float rate, float feedback, const float* in,       \
                    int16_t* out, int32_t n, RFXdelayFxModStruct* r) noexcept {                              \
        MonoMod<ring, interp>(mix, offset, width, rate, feedback, in, out, n, r);                            \
    }

MIZAR_RFX_MONO_FORMS(RFXchorus, kChorusRing, true)
MIZAR_RFX_MONO_FORMS(RFXchorusNoIntp, kChorusRing, false)
MIZAR_RFX_MONO_FORMS(RFXflanger, kFlangerRing, true)
MIZAR_RFX_MONO_FORMS(RFXflangerNoIntp, kFlangerRing, false)
#undef MIZAR_RFX_MONO_FORMS

#define MIZAR_RFX_STEREO_FORMS(name, interp)                                                                 \
    void name##_ffn(float mix, float offset, float width, float rate, float feedback, const float* in,       \
                    float* outL, float* outR, int32_t n, RFXdelayFxModStruct* r) noexcept {                  \
        StereoChorus<interp>(mix, offset, width, rate, feedback, in, outL, outR, n, r);                      \
    }                                                                                                        \
    void name##_sfn(float mix, float offset, float width, float rate, float feedback, const int16_t* in,     \
                    float* outL, float* outR, int32_t n, RFXdelayFxModStruct* r) noexcept {                  \
        StereoChorus<interp>(mix, offset, width, rate, feedback, in, outL, outR, n, r);                      \
    }                                                                                                        \
    void name##_fsn(float mix, float offset, float width, float rate, float feedback, const float* in,       \
                    int16_t* outL, int16_t* outR, int32_t n, RFXdelayFxModStruct* r) noexcept {              \
        StereoChorus<interp>(mix, offset, width, rate, feedback, in, outL, outR, n, r);                      \
    }

MIZAR_RFX_STEREO_FORMS(RFXstereoChorus, true)
MIZAR_RFX_STEREO_FORMS(RFXstereoChorusNoIntp, false)
#undef MIZAR_RFX_STEREO_FORMS

} // namespace mizar::plugins
