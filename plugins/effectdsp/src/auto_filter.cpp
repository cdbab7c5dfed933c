#include "plugins/effectdsp/auto_filter.h"

#include "graphics/exceptions.h"
#include "plugins/framework/dsp_path.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <new>

namespace mizar::plugins {
namespace {

constexpr double kPi = 3.14159265359;

float Glide(float ms, float rate) {
    if (ms == 0.0f) return 1.0f;
    return float(1.0 - std::exp(-2300.0 / (double(ms) * double(rate))));
}

float SoftClip(float y) {
    y = y > 1.0f ? 1.0f : (y < -1.0f ? -1.0f : y);
    return (1.5f - 0.5f * y * y) * y;
}

float Lerp(const float* t, int32_t n, float frac) {
    return n >= AutoFilterKernel::kTableSize - 1 ? t[AutoFilterKernel::kTableSize - 1]
                                                 : t[n] + (t[n + 1] - t[n]) * frac;
}

} // namespace

void AutoFilterKernel::BuildTables(float rate) noexcept {
    tableRate = rate;
    for (int32_t i = 0; i < kTableSize; ++i) {
        const float f = float(20.0 * std::pow(10.0, double(float(i) * 0.0029296875f)));
        // The top of the table lies above half the rate at low rates: its corners are limited.
        const double w = kPi * double(LimitCorner(f, rate)) / double(rate);
        const double kappa = std::cos(w) / std::sin(w);
        float a = float((1.0 - kappa) / (1.0 + kappa));
        if (a > 0.0f) a = a / (1.0f + 0.0002f * f);
        t1[i] = a;
        t2[i] = 0.77f * (a + 1.0f) / (1.0f + f * 3.3333333e-6f);
        t3[i] = float(2.0 * std::sin(w));
    }
    for (int32_t i = 0; i < kTableSize; ++i) {
        const int32_t next = std::min(i + 1, kTableSize - 1);
        float* q = lerpTable + 4 * i;
        q[0] = t1[i];
        q[1] = t1[next];
        q[2] = t2[i];
        q[3] = t2[next];
    }
}

int32_t AutoFilterKernel::AutoFilterKernelConfigure(int32_t inputs, int32_t outputs, float rate) {
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    std::unique_ptr<ChannelState[]> fresh(new (std::nothrow) ChannelState[size_t(inputs)]);
    std::unique_ptr<TempoSync> sync(new (std::nothrow) TempoSync(owner));
    if (!fresh || !sync) graphics::GfxThrowAllocationError();
    channels = std::move(fresh);
    tempoSync = std::move(sync);
    const float fs = KernelConfigureRate(rate);
    tempoSync->TempoSyncSetSampleRate(fs);
    inputChannels = inputs;
    outputChannels = outputs;
    syncStartPhase = 0.0f;
    BuildTables(fs);
    return 0;
}

int32_t AutoFilterKernel::AutoFilterKernelReset() noexcept {
    // Every channel's base phase starts at channel 0's; the others add their offset when reading it.
    for (int32_t c = 0; channels && c < inputChannels; ++c) {
        channels[size_t(c)] = ChannelState{};
        channels[size_t(c)].phase = syncStartPhase;
    }
    return 0;
}

int32_t AutoFilterKernel::AutoFilterKernelSetParams(const float* v, float rate_hz) {
    KernelClamp clamp;
    const float inDist = clamp(v[0], 0.0f, 400.0f);
    const float outDist = clamp(v[1], 0.0f, 400.0f);
    const float cut = clamp(v[2], 0.0f, 100.0f);
    const float reso = clamp(v[3], 0.0f, 100.0f);
    const float fat = clamp(v[4], 0.0f, 100.0f);
    const float filterMode = clamp(v[5], 0.0f, 8.0f);
    const float vol = clamp(v[6], -100.0f, 20.0f);
    const float coarse = clamp(v[7], 0.0001f, 10000.0f);
    const float fine = clamp(v[8], 50.0f, 200.0f);
    const float speedMod = clamp(v[9], 0.0f, 100.0f);
    float stereo = clamp(v[10], -180.0f, 360.0f);
    const float wave = clamp(v[11], 0.0f, 4.0f);
    const float pulse = clamp(v[12], 0.0f, 100.0f);
    const float modulation = clamp(v[13], 0.0f, 100.0f);
    const float lfoSync = clamp(v[14], 0.0f, 1.0f);
    const float lfoDelay = clamp(v[15], -100.0f, 100.0f);
    const float thresholdDb = clamp(v[16], -100.0f, 0.0f);
    const float attackMs = clamp(v[17], 0.0f, 10000.0f);
    const float decayMs = clamp(v[18], 0.0f, 10000.0f);
    const float sustainPct = clamp(v[19], 0.0f, 100.0f);
    const float releaseMs = clamp(v[20], 0.0f, 10000.0f);
    const float envMod = clamp(v[21], -100.0f, 100.0f);
    const float dynMod = clamp(v[22], 0.0f, 100.0f);
    const float gate = clamp(v[23], 0.0f, 1.0f);
    const bool beatSync = v[24] == 1.0f;
    const float noteRate = v[25];
    const float syncPhase = clamp(v[26], -180.0f, 180.0f);
    const float dry = std::isfinite(v[27]) ? v[27] : 0.0f;
    const float fs = clamp(rate_hz, kMinKernelRate, kMaxKernelRate);
    sampleRate = fs;
    // The tables follow the rate the kernel runs at, not the one it was configured for.
    if (fs != tableRate) BuildTables(fs);
    if (tempoSync) tempoSync->TempoSyncSetSampleRate(fs);

    inputDrive = 1.0f + inDist * 0.01f;
    outputDrive = 1.0f + outDist * 0.01f;
    inputDistortion = inDist != 0.0f;
    outputDistortion = outDist != 0.0f;
    cutoffIndex = cut * 10.24f;
    fatness = fat * 0.01f;
    resonance = reso * 0.04f;
    mode = int32_t(filterMode);
    depth = modulation * 10.23f;
    freeIncrement = 0.02f * depth * coarse * fine / fs;
    speedModulation = speedMod * 0.01f;
    if (stereo < 0.0f) stereo += 360.0f;
    stereoOffset = stereo * depth * 0.0055555557f;
    pulseThreshold = (pulse * 0.01f - 0.5f) * 2.0f * depth;
    waveform = int32_t(wave);
    const float fadeMs = std::pow(2.0f * lfoDelay, 4.0f) * 0.00001f;
    fadeCoefficient = Glide(fadeMs, fs);
    if (modulation == 0.0f) {
        fadeStart = fadeTarget = 0.0f;
    } else if (lfoDelay < 0.0f) {
        fadeStart = 1.0f;
        fadeTarget = 0.0f;
    } else {
        fadeStart = 0.0f;
        fadeTarget = 1.0f;
    }
    retrigger = lfoSync != 0.0f;
    threshold = std::pow(10.0f, thresholdDb * 0.05f);
    attack = Glide(attackMs, fs);
    decay = Glide(decayMs, fs);
    release = Glide(releaseMs, fs);
    sustain = sustainPct * 0.009f;
    dynamicDepth = dynMod * 10.23f;
    dynamicRest = 1023.0f - dynamicDepth;
    envelopeDepth = envMod * 0.01f;
    volume = std::pow(10.0f, vol * 0.05f);
    dryLevel = volume * dry * 0.01f;
    waveSmoothing = waveform == 3 ? 0.5f : 0.95f;
    result = gate == 0.0f ? 0 : (reso < 60.0f ? TruncToInt(0.5 * double(fs)) : kKernelEndlessTail);
    syncStartPhase = depth * syncPhase * 0.0055555557f;
    synchronised = 0;
    if (beatSync) {
        if (tempoSync) tempoSync->TempoSyncSetRate(TruncToInt(-double(noteRate)), depth);
        synchronised = 1;
    }
    return clamp.code();
}

int32_t AutoFilterKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    if (!channels) return 0;
    const int32_t frames = in[0].frames;
    if (frames <= 0) return frames;
    if (inputChannels == 2 && mode <= 3 && in[1].frames == frames && DspPathUsesVectorForm()) {
        const ChannelBufferRecord& k0 = sideChain != 0 ? SideChainRecord(in, 2, 0) : in[0];
        const ChannelBufferRecord& k1 = sideChain != 0 ? SideChainRecord(in, 2, 1) : in[1];
        ProcessCascadePair(in, out, k0, k1, frames);
    } else if (sideChain != 0) {
        ProcessChannelsWithSideChain(in, out);
    } else {
        ProcessChannels(in, out);
    }
    return frames;
}

void AutoFilterKernel::ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                      int32_t frames, int32_t spare, int32_t c) noexcept {
    ProcessChannelWithSideChain(in, in_stride, out, out_stride, in, in_stride, frames, spare, c);
}

namespace {

// One channel's running values through a block: its state, phase and threshold, and the block's
// sweep settings.
struct AutoFilterLane {
    AutoFilterKernel::ChannelState s;
    float offset, ph, thr, increment, speedMod;
    int32_t restartAt;
};

// The block's start for channel c (channel 0 asks the host for a tempo restart first).
void AutoFilterLaneStart(AutoFilterKernel& k, AutoFilterLane& l, int32_t c, int32_t frames,
                         int32_t& restart) {
    l.s = k.channels[size_t(c)];
    // Each channel runs its own base phase and reads it with its offset (and draws the same random
    // sequence), so channels keep channel 0's relation and no block split changes the output.
    l.offset = float(c) * k.stereoOffset;
    l.ph = l.s.phase;
    l.thr = l.s.envStage != 0 ? k.threshold * 0.5f : k.threshold;
    l.increment = k.freeIncrement;
    l.speedMod = k.speedModulation;
    l.restartAt = -1;
    if (k.synchronised && k.tempoSync) {
        // Channel 0 asks the host; the others restart where it did in this block.
        if (c == 0) restart = -1;
        if (c == 0) {
            const int32_t at = k.tempoSync->TempoSyncUpdate(k.blockPosition, frames);
            if (k.tempoSync->TempoSyncState() == 1) restart = at;
        }
        l.restartAt = restart;
        l.increment = k.tempoSync->TempoSyncPhaseStep();
        if (!std::isfinite(l.increment)) l.increment = 0.0f;
        l.speedMod = 0.0f;
    }
}

void AutoFilterLaneEnd(AutoFilterKernel& k, AutoFilterLane& l, int32_t c) {
    l.s.phase = l.ph;
    k.channels[size_t(c)] = l.s;
}

// The key, envelope and LFO of frame i: the cutoff's table index.
[[gnu::always_inline]] inline float AutoFilterControl(const AutoFilterKernel& k, AutoFilterLane& l, int32_t i,
                                                      float key) {
    AutoFilterKernel::ChannelState& s = l.s;
    const float m = k.depth;
    const float kv = std::fabs(key + kDenormalGuard);
    if (kv > s.keyPeak)
        s.keyPeak = kv;
    else
        s.keyPeak += (kv - s.keyPeak) * 0.002f;
    if (s.keyPeak > l.thr && s.envStage == 0) {
        l.thr *= 0.5f;
        s.fade = k.fadeStart;
        s.envStage = 1;
        s.envTarget = 1.0f;
        s.envCoefficient = k.attack;
        if (k.retrigger) {
            l.ph = -m;
            s.seed = s.seed * 1664525u + 1013904223u;
            s.random = float(int32_t(s.seed)) * m * 4.656612873e-10f;
        }
    } else if (s.keyPeak <= l.thr && s.envStage != 0) {
        l.thr *= 2.0f;
        s.envStage = 0;
        s.envTarget = 1e-10f;
        s.envCoefficient = k.release;
    }
    s.slowKey += (s.keyPeak - s.slowKey) * 0.001f;
    s.envelope += (s.envTarget - s.envelope) * s.envCoefficient;
    if (s.envelope > 0.9f) {
        s.envelope = 0.9f;
        s.envStage = 2;
        s.envTarget = k.sustain;
        s.envCoefficient = k.decay;
    }
    const float e = (k.dynamicDepth * s.slowKey + k.dynamicRest) * k.envelopeDepth * s.envelope;
    s.fade += (k.fadeTarget - s.fade) * k.fadeCoefficient;
    if (i == l.restartAt) {
        l.ph = k.syncStartPhase;
    } else {
        l.ph += l.speedMod * s.envelope + l.increment;
    }
    if (l.ph >= m && m > 0.0f) {
        l.ph -= 2.0f * m;
        s.seed = s.seed * 1664525u + 1013904223u;
        s.random = float(int32_t(s.seed)) * m * 4.656612873e-10f;
    } else if (m == 0.0f) {
        l.ph = 0.0f;
    }
    float r = l.ph + l.offset;
    if (m > 0.0f)
        while (r >= m)
            r -= 2.0f * m;
    float w;
    switch (k.waveform) {
    case 0:
        w = r;
        break;
    case 1:
        w = -r;
        break;
    case 2:
        w = 2.0f * std::fabs(r) - m;
        break;
    case 3:
        w = r > k.pulseThreshold ? -m : m;
        break;
    default:
        w = s.random;
        break;
    }
    s.wave += (w - s.wave) * k.waveSmoothing;
    s.cutoff += (k.cutoffIndex - s.cutoff) * 0.001f;
    float index = s.fade * s.wave + e + s.cutoff;
    if (!(index > 0.0f)) index = 0.0f;
    if (index > 1023.0f) index = 1023.0f;
    return index;
}

} // namespace

void AutoFilterKernel::ProcessChannelWithSideChain(const float* in, int32_t in_stride, float* out,
                                                   int32_t out_stride, const float* key, int32_t key_stride,
                                                   int32_t frames, int32_t, int32_t c) noexcept {
    AutoFilterLane lane;
    AutoFilterLaneStart(*this, lane, c, frames, syncRestart_);
    ChannelState& s = lane.s;
    const bool cascade = mode <= 3;
    const int32_t tap = mode <= 3 ? mode : 0;
    const float q = 1.201f - 0.3f * resonance;
    for (int32_t i = 0; i < frames; ++i) {
        const std::ptrdiff_t at = std::ptrdiff_t(i);
        float a = inputDrive * in[at * in_stride] + kDenormalGuard;
        if (inputDistortion) a = SoftClip(a);
        const float drySignal = a;
        const float index = AutoFilterControl(*this, lane, i, key[at * key_stride]);
        const int32_t n = int32_t(index);
        const float frac = index - float(n);
        float y;
        if (cascade) {
            const float p = Lerp(t1, n, frac), g = Lerp(t2, n, frac);
            const float f = SoftClip(s.lastStage4);
            float v = a - resonance * (f - fatness * a);
            float taps[4];
            for (int32_t j = 0; j < 4; ++j) {
                const float yp = g * v - p * s.s[j];
                v = yp + 0.3f * s.s[j];
                s.s[j] = yp;
                taps[j] = v;
            }
            s.lastStage4 = taps[3];
            y = taps[tap];
        } else {
            float f = Lerp(t3, n, frac);
            if (f > 2.0f - q) f = 2.0f - q;
            const float hp = a - q * s.s[0] - s.s[1];
            const float bp = hp * f + s.s[0];
            const float lp = bp * f + s.s[1];
            s.s[0] = bp;
            s.s[1] = lp;
            switch (mode) {
            case 4:
                y = hp;
                break;
            case 5:
                y = bp;
                break;
            case 6:
                y = lp;
                break;
            case 7:
                y = lp - hp;
                break;
            default:
                y = a - q * bp;
                break;
            }
        }
        y *= outputDrive;
        if (outputDistortion) y = SoftClip(y);
        out[at * out_stride] = y * volume + drySignal * dryLevel;
    }
    AutoFilterLaneEnd(*this, lane, c);
}

namespace {

// The state-space form of the stereo cascade. Each stage passes on g*v + (0.3 - p)*s, so each
// stage's output is affine in the soft-clipped feedback f: its sum b_j of the input and the states
// before it, less R_j*f; the sums build on each other, one multiply-add each. The serial chain per
// frame is then the soft clip and one multiply-add; the rest overlaps.
constexpr int32_t kAutoFilterChunk = 64;
enum AutoFilterPlane : int32_t {
    kAutoFilterBa,   // g times the input with its fatness term, a (1 + resonance * fatness)
    kAutoFilterGain, // g
    kAutoFilterQ,    // 0.3 - p, each state's weight in the stage's output
    kAutoFilterR0,   // resonance / 2 * g^(j+1): the weight in stage j of twice the feedback
    kAutoFilterR1,
    kAutoFilterR2,
    kAutoFilterR3,
    kAutoFilterPlanes
};

// One chunk's per-frame values as (left, right) pairs: the cutoff indices, the inputs, the
// coefficients and the tapped outputs.
struct AutoFilterChunkData {
    alignas(64) float index[2 * kAutoFilterChunk];
    alignas(64) float input[2 * kAutoFilterChunk];
    alignas(64) float plane[kAutoFilterPlanes][2 * kAutoFilterChunk];
    alignas(64) float tap[2 * kAutoFilterChunk];
};

// Both channels' key, envelope and LFO in lanes 0 and 1: the channel loop's operations in its
// order, its branches as selects; the rare steps (a trigger, a release, a wrap) stay branches.
struct AutoFilterPairControl {
    __m128 keyPeak, thr, slowKey, envelope, target, coefficient, fade, ph, wave, cutoff, offset, random;
    __m128i stage;
    uint32_t seed[2];
};

[[gnu::target("avx2"), gnu::always_inline]] inline __m128 AutoFilterSelect(__m128 mask, __m128 yes,
                                                                           __m128 no) {
    return _mm_blendv_ps(no, yes, mask);
}

void AutoFilterPairControlStart(AutoFilterPairControl& q, const AutoFilterLane* l) {
    auto pair = [](float a, float b) { return _mm_setr_ps(a, b, 0.0f, 0.0f); };
    const AutoFilterKernel::ChannelState &a = l[0].s, &b = l[1].s;
    q.keyPeak = pair(a.keyPeak, b.keyPeak);
    q.thr = pair(l[0].thr, l[1].thr);
    q.slowKey = pair(a.slowKey, b.slowKey);
    q.envelope = pair(a.envelope, b.envelope);
    q.target = pair(a.envTarget, b.envTarget);
    q.coefficient = pair(a.envCoefficient, b.envCoefficient);
    q.fade = pair(a.fade, b.fade);
    q.ph = pair(l[0].ph, l[1].ph);
    q.wave = pair(a.wave, b.wave);
    q.cutoff = pair(a.cutoff, b.cutoff);
    q.offset = pair(l[0].offset, l[1].offset);
    q.random = pair(a.random, b.random);
    q.stage = _mm_setr_epi32(a.envStage, b.envStage, 0, 0);
    q.seed[0] = a.seed;
    q.seed[1] = b.seed;
}

void AutoFilterPairControlEnd(const AutoFilterPairControl& q, AutoFilterLane* l) {
    alignas(16) float v[12][4];
    alignas(16) int32_t stage[4];
    const __m128 all[12] = {q.keyPeak, q.thr, q.slowKey, q.envelope, q.target, q.coefficient,
                            q.fade,    q.ph,  q.wave,    q.cutoff,   q.offset, q.random};
    for (int32_t k = 0; k < 12; ++k)
        _mm_store_ps(v[k], all[k]);
    _mm_store_si128(reinterpret_cast<__m128i*>(stage), q.stage);
    for (int32_t c = 0; c < 2; ++c) {
        AutoFilterKernel::ChannelState& s = l[c].s;
        s.keyPeak = v[0][c];
        l[c].thr = v[1][c];
        s.slowKey = v[2][c];
        s.envelope = v[3][c];
        s.envTarget = v[4][c];
        s.envCoefficient = v[5][c];
        s.fade = v[6][c];
        l[c].ph = v[7][c];
        s.wave = v[8][c];
        s.cutoff = v[9][c];
        s.random = v[11][c];
        s.envStage = stage[c];
        s.seed = q.seed[c];
    }
}

// The random values and their seeds, passed by value so the control's state never has its
// address taken and stays in registers.
struct AutoFilterDrawn {
    __m128 random;
    uint32_t seed0, seed1;
};

// The next random value of the lanes in `lanes` (bit c for channel c).
[[gnu::noinline]] AutoFilterDrawn AutoFilterPairDraw(AutoFilterDrawn d, int32_t lanes, float m) {
    alignas(16) float r[4];
    _mm_store_ps(r, d.random);
    uint32_t* seeds[2] = {&d.seed0, &d.seed1};
    for (int32_t c = 0; c < 2; ++c)
        if (lanes & (1 << c)) {
            uint32_t& seed = *seeds[c];
            seed = seed * 1664525u + 1013904223u;
            r[c] = float(int32_t(seed)) * m * 4.656612873e-10f;
        }
    d.random = _mm_load_ps(r);
    return d;
}

[[gnu::always_inline]] inline void AutoFilterPairDrawInto(AutoFilterPairControl& q, int32_t lanes, float m) {
    const AutoFilterDrawn d = AutoFilterPairDraw({q.random, q.seed[0], q.seed[1]}, lanes, m);
    q.random = d.random;
    q.seed[0] = d.seed0;
    q.seed[1] = d.seed1;
}

// The control's constants for a block, in registers.
struct AutoFilterControlConstants {
    __m128 absMask, guard, peakRate, slowRate, zero, half, two, one, quiet, attack, release, fadeStart,
        ceiling, sustain, decay, dynamicDepth, dynamicRest, envelopeDepth, fadeTarget, fadeCoefficient,
        speedMod, increment, mv, minusM, twoM, pulse, smoothing, cutoffIndex, top, restartPhase;
    __m128i stageOne, stageTwo;
    float m;
    int32_t restartAt, waveform;
    bool retrigger;
};

[[gnu::target("avx2"), gnu::always_inline]] inline AutoFilterControlConstants
AutoFilterControlConstantsOf(const AutoFilterKernel& k, const AutoFilterLane& l) {
    AutoFilterControlConstants c;
    const float m = k.depth;
    c.absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    c.guard = _mm_set1_ps(kDenormalGuard);
    c.peakRate = _mm_set1_ps(0.002f);
    c.slowRate = _mm_set1_ps(0.001f);
    c.zero = _mm_setzero_ps();
    c.half = _mm_set1_ps(0.5f);
    c.two = _mm_set1_ps(2.0f);
    c.one = _mm_set1_ps(1.0f);
    c.quiet = _mm_set1_ps(1e-10f);
    c.attack = _mm_set1_ps(k.attack);
    c.release = _mm_set1_ps(k.release);
    c.fadeStart = _mm_set1_ps(k.fadeStart);
    c.ceiling = _mm_set1_ps(0.9f);
    c.sustain = _mm_set1_ps(k.sustain);
    c.decay = _mm_set1_ps(k.decay);
    c.dynamicDepth = _mm_set1_ps(k.dynamicDepth);
    c.dynamicRest = _mm_set1_ps(k.dynamicRest);
    c.envelopeDepth = _mm_set1_ps(k.envelopeDepth);
    c.fadeTarget = _mm_set1_ps(k.fadeTarget);
    c.fadeCoefficient = _mm_set1_ps(k.fadeCoefficient);
    c.speedMod = _mm_set1_ps(l.speedMod);
    c.increment = _mm_set1_ps(l.increment);
    c.mv = _mm_set1_ps(m);
    c.minusM = _mm_set1_ps(-m);
    c.twoM = _mm_set1_ps(2.0f * m);
    c.pulse = _mm_set1_ps(k.pulseThreshold);
    c.smoothing = _mm_set1_ps(k.waveSmoothing);
    c.cutoffIndex = _mm_set1_ps(k.cutoffIndex);
    c.top = _mm_set1_ps(1023.0f);
    c.restartPhase = _mm_set1_ps(k.syncStartPhase);
    c.stageOne = _mm_setr_epi32(1, 1, 0, 0);
    c.stageTwo = _mm_setr_epi32(2, 2, 0, 0);
    c.m = m;
    c.restartAt = l.restartAt;
    c.waveform = k.waveform;
    c.retrigger = k.retrigger != 0;
    return c;
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m128 AutoFilterBusy(__m128i stage) {
    return _mm_xor_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(stage, _mm_setzero_si128())),
                      _mm_castsi128_ps(_mm_set1_epi32(-1)));
}

// True when one more step of each of the cutoff, fade and envelope glides gives the same value in
// both lanes: then they stay as they are until a trigger or a release.
[[gnu::target("avx2"), gnu::always_inline]] inline bool AutoFilterAtRest(const AutoFilterControlConstants& c,
                                                                         const AutoFilterPairControl& q) {
    const __m128 cutoffNext =
        _mm_add_ps(q.cutoff, _mm_mul_ps(_mm_sub_ps(c.cutoffIndex, q.cutoff), c.slowRate));
    const __m128 fadeNext =
        _mm_add_ps(q.fade, _mm_mul_ps(_mm_sub_ps(c.fadeTarget, q.fade), c.fadeCoefficient));
    const __m128 envelopeNext =
        _mm_add_ps(q.envelope, _mm_mul_ps(_mm_sub_ps(q.target, q.envelope), q.coefficient));
    const __m128 rest = _mm_andnot_ps(
        _mm_cmpgt_ps(q.envelope, c.ceiling),
        _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(cutoffNext, q.cutoff), _mm_cmpeq_ps(fadeNext, q.fade)),
                   _mm_cmpeq_ps(envelopeNext, q.envelope)));
    return (_mm_movemask_ps(rest) & 3) == 3;
}

// The phase step while the envelope rests.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128
AutoFilterRestStep(const AutoFilterControlConstants& c, const AutoFilterPairControl& q) {
    return _mm_add_ps(_mm_mul_ps(c.speedMod, q.envelope), c.increment);
}

// Block frame i of both channels: the cutoff index pair. At rest the three glides are left as
// they are; a trigger or a release ends the rest. With AVX2's encoding but without FMA, so no
// multiply and add of the channel loop's is fused.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128
AutoFilterControlStep(const AutoFilterControlConstants& c, AutoFilterPairControl& q, __m128& busy,
                      bool& resting, __m128 restStep, int32_t i, const float* keyL, const float* keyR) {
    const float m = c.m;
    const __m128 key = _mm_unpacklo_ps(_mm_load_ss(keyL), _mm_load_ss(keyR));
    const __m128 kv = _mm_and_ps(c.absMask, _mm_add_ps(key, c.guard));
    // kv > peak ? kv : the decay, as a max: the decay lies between the two.
    const __m128 peak =
        _mm_max_ps(kv, _mm_add_ps(q.keyPeak, _mm_mul_ps(_mm_sub_ps(kv, q.keyPeak), c.peakRate)));
    // A trigger or a release is due where being above the threshold and being busy differ.
    if (_mm_movemask_ps(_mm_xor_ps(_mm_cmpgt_ps(peak, q.thr), busy)) & 3) {
        resting = false;
        const __m128 idle = _mm_castsi128_ps(_mm_cmpeq_epi32(q.stage, _mm_setzero_si128()));
        const __m128 trigger = _mm_and_ps(_mm_cmpgt_ps(peak, q.thr), idle);
        const __m128 rel = _mm_andnot_ps(idle, _mm_cmple_ps(peak, q.thr));
        const int32_t triggered = _mm_movemask_ps(trigger) & 3;
        q.thr = AutoFilterSelect(trigger, _mm_mul_ps(q.thr, c.half),
                                 AutoFilterSelect(rel, _mm_mul_ps(q.thr, c.two), q.thr));
        q.fade = AutoFilterSelect(trigger, c.fadeStart, q.fade);
        q.stage = _mm_castps_si128(AutoFilterSelect(trigger, _mm_castsi128_ps(c.stageOne),
                                                    _mm_andnot_ps(rel, _mm_castsi128_ps(q.stage))));
        q.target = AutoFilterSelect(trigger, c.one, AutoFilterSelect(rel, c.quiet, q.target));
        q.coefficient = AutoFilterSelect(trigger, c.attack, AutoFilterSelect(rel, c.release, q.coefficient));
        if (c.retrigger && triggered) {
            q.ph = AutoFilterSelect(trigger, c.minusM, q.ph);
            AutoFilterPairDrawInto(q, triggered, m);
        }
        busy = AutoFilterBusy(q.stage);
    }
    q.keyPeak = peak;
    q.slowKey = _mm_add_ps(q.slowKey, _mm_mul_ps(_mm_sub_ps(q.keyPeak, q.slowKey), c.slowRate));
    if (!resting) {
        q.envelope = _mm_add_ps(q.envelope, _mm_mul_ps(_mm_sub_ps(q.target, q.envelope), q.coefficient));
        const __m128 over = _mm_cmpgt_ps(q.envelope, c.ceiling);
        if (_mm_movemask_ps(over) & 3) {
            q.envelope = AutoFilterSelect(over, c.ceiling, q.envelope);
            q.stage = _mm_castps_si128(
                AutoFilterSelect(over, _mm_castsi128_ps(c.stageTwo), _mm_castsi128_ps(q.stage)));
            q.target = AutoFilterSelect(over, c.sustain, q.target);
            q.coefficient = AutoFilterSelect(over, c.decay, q.coefficient);
        }
    }
    const __m128 e = _mm_mul_ps(
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(c.dynamicDepth, q.slowKey), c.dynamicRest), c.envelopeDepth),
        q.envelope);
    if (!resting)
        q.fade = _mm_add_ps(q.fade, _mm_mul_ps(_mm_sub_ps(c.fadeTarget, q.fade), c.fadeCoefficient));
    if (i == c.restartAt)
        q.ph = c.restartPhase;
    else
        q.ph = _mm_add_ps(q.ph,
                          resting ? restStep : _mm_add_ps(_mm_mul_ps(c.speedMod, q.envelope), c.increment));
    __m128 r;
    if (m > 0.0f) {
        const __m128 wrap = _mm_cmpge_ps(q.ph, c.mv);
        if (const int32_t wrapped = _mm_movemask_ps(wrap) & 3) {
            q.ph = AutoFilterSelect(wrap, _mm_sub_ps(q.ph, c.twoM), q.ph);
            AutoFilterPairDrawInto(q, wrapped, m);
        }
        // One fold leaves the phase below m unless the offset is a whole cycle or the depth fell
        // while the phase was high: then fold again, as the channel loop does.
        r = _mm_add_ps(q.ph, q.offset);
        r = AutoFilterSelect(_mm_cmpge_ps(r, c.mv), _mm_sub_ps(r, c.twoM), r);
        while (_mm_movemask_ps(_mm_cmpge_ps(r, c.mv)) & 3)
            r = AutoFilterSelect(_mm_cmpge_ps(r, c.mv), _mm_sub_ps(r, c.twoM), r);
    } else {
        q.ph = c.zero;
        r = _mm_add_ps(q.ph, q.offset);
    }
    __m128 w;
    switch (c.waveform) {
    case 0:
        w = r;
        break;
    case 1:
        w = _mm_xor_ps(r, _mm_set1_ps(-0.0f));
        break;
    case 2: {
        // 2|r| as |r| + |r|, the same value.
        const __m128 magnitude = _mm_and_ps(c.absMask, r);
        w = _mm_sub_ps(_mm_add_ps(magnitude, magnitude), c.mv);
    } break;
    case 3:
        w = AutoFilterSelect(_mm_cmpgt_ps(r, c.pulse), c.minusM, c.mv);
        break;
    default:
        w = q.random;
        break;
    }
    q.wave = _mm_add_ps(q.wave, _mm_mul_ps(_mm_sub_ps(w, q.wave), c.smoothing));
    if (!resting)
        q.cutoff = _mm_add_ps(q.cutoff, _mm_mul_ps(_mm_sub_ps(c.cutoffIndex, q.cutoff), c.slowRate));
    const __m128 cut = _mm_add_ps(_mm_add_ps(_mm_mul_ps(q.fade, q.wave), e), q.cutoff);
    // max(cut, 0) is 0 for a value that is not a number, as !(index > 0) is.
    return _mm_min_ps(_mm_max_ps(cut, c.zero), c.top);
}

[[gnu::target("avx2")]] AutoFilterControlConstants AutoFilterControlConstantsFor(const AutoFilterKernel& k,
                                                                                 const AutoFilterLane& l) {
    return AutoFilterControlConstantsOf(k, l);
}

// Frames [from, from + n) of the block: each frame's cutoff index pair into `index`.
[[gnu::target("avx2")]] void AutoFilterPairControlRun(const AutoFilterKernel& k, const AutoFilterLane& l,
                                                      AutoFilterPairControl& state, const float* keyL,
                                                      std::ptrdiff_t kl, const float* keyR, std::ptrdiff_t kr,
                                                      int32_t from, int32_t n, float* index) {
    // Copies the stores of the indices cannot alias, so they stay in registers.
    AutoFilterPairControl q = state;
    const AutoFilterControlConstants c = AutoFilterControlConstantsOf(k, l);
    __m128 busy = AutoFilterBusy(q.stage);
    bool resting = AutoFilterAtRest(c, q);
    const __m128 restStep = AutoFilterRestStep(c, q);
    for (int32_t j = 0; j < n; ++j) {
        const std::ptrdiff_t at = std::ptrdiff_t(from + j);
        _mm_storel_pi(
            reinterpret_cast<__m64*>(index + 2 * j),
            AutoFilterControlStep(c, q, busy, resting, restStep, from + j, keyL + at * kl, keyR + at * kr));
    }
    state = q;
}

bool AutoFilterHasFma() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

// Channel c's eight values from eight (left, right) pairs in two registers.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 AutoFilterUnpair(__m256 lo, __m256 hi, int32_t c) {
    const __m256 picked = c == 0 ? _mm256_shuffle_ps(lo, hi, 0x88) : _mm256_shuffle_ps(lo, hi, 0xDD);
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(picked), 0xD8));
}

// The chunk's coefficients, four frames of both channels at a time: each value of a pair is
// computed alone, so the pairs need no reordering.
[[gnu::target("avx2,fma")]] void AutoFilterCoefficients(AutoFilterChunkData& ch, const float* table,
                                                        float resonance, float fatness, int32_t frames) {
    const __m256 resFat = _mm256_set1_ps(resonance * fatness), leak = _mm256_set1_ps(0.3f),
                 res = _mm256_set1_ps(0.5f * resonance);
    for (int32_t i = 0; i < 2 * frames; i += 8) {
        const __m256 x = _mm256_load_ps(ch.index + i);
        const __m256i n = _mm256_cvttps_epi32(x);
        const __m256 fr = _mm256_sub_ps(x, _mm256_cvtepi32_ps(n));
        alignas(32) int32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), n);
        // Values k and k + 4 in one register, then a transpose within its halves.
        __m256 r[4];
        for (int32_t k = 0; k < 4; ++k)
            r[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(table + 4 * at[k])),
                                        _mm_load_ps(table + 4 * at[k + 4]), 1);
        const __m256 u0 = _mm256_unpacklo_ps(r[0], r[1]), u1 = _mm256_unpackhi_ps(r[0], r[1]);
        const __m256 u2 = _mm256_unpacklo_ps(r[2], r[3]), u3 = _mm256_unpackhi_ps(r[2], r[3]);
        const __m256 p0 = _mm256_shuffle_ps(u0, u2, 0x44), p1 = _mm256_shuffle_ps(u0, u2, 0xEE);
        const __m256 g0 = _mm256_shuffle_ps(u1, u3, 0x44), g1 = _mm256_shuffle_ps(u1, u3, 0xEE);
        // Written as fused multiply-adds, so the wide form below computes the same values.
        const __m256 p = _mm256_fmadd_ps(_mm256_sub_ps(p1, p0), fr, p0);
        const __m256 g = _mm256_fmadd_ps(_mm256_sub_ps(g1, g0), fr, g0);
        const __m256 a = _mm256_load_ps(ch.input + i);
        _mm256_store_ps(ch.plane[kAutoFilterBa] + i, _mm256_mul_ps(g, _mm256_fmadd_ps(resFat, a, a)));
        _mm256_store_ps(ch.plane[kAutoFilterGain] + i, g);
        const __m256 r0 = _mm256_mul_ps(res, g), r1 = _mm256_mul_ps(r0, g), r2 = _mm256_mul_ps(r1, g);
        _mm256_store_ps(ch.plane[kAutoFilterR0] + i, r0);
        _mm256_store_ps(ch.plane[kAutoFilterR1] + i, r1);
        _mm256_store_ps(ch.plane[kAutoFilterR2] + i, r2);
        _mm256_store_ps(ch.plane[kAutoFilterR3] + i, _mm256_mul_ps(r2, g));
        _mm256_store_ps(ch.plane[kAutoFilterQ] + i, _mm256_sub_ps(leak, p));
    }
}

// GCC 12's own 512-bit intrinsics start from an undefined register and warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The same coefficients eight frames at a time with AVX-512.
[[gnu::target("avx2,fma,avx512f")]] void AutoFilterCoefficientsWide(AutoFilterChunkData& ch,
                                                                    const float* table, float resonance,
                                                                    float fatness, int32_t frames) {
    const __m512 resFat = _mm512_set1_ps(resonance * fatness), leak = _mm512_set1_ps(0.3f),
                 res = _mm512_set1_ps(0.5f * resonance);
    for (int32_t i = 0; i < 2 * frames; i += 16) {
        const __m512 x = _mm512_load_ps(ch.index + i);
        const __m512i n = _mm512_cvttps_epi32(x);
        const __m512 fr = _mm512_sub_ps(x, _mm512_cvtepi32_ps(n));
        // The cutoff moves slowly: each channel's eight rows mostly lie among the four from its
        // lowest, one register of the table, so the values come by register lookups.
        __m512i low = _mm512_min_epi32(n, _mm512_shuffle_epi32(n, _MM_PERM_BADC));
        low = _mm512_min_epi32(low, _mm512_shuffle_i32x4(low, low, 0xB1));
        low = _mm512_min_epi32(low, _mm512_shuffle_i32x4(low, low, 0x4E));
        // Four rows from there stay within the table.
        low = _mm512_min_epi32(low, _mm512_set1_epi32(AutoFilterKernel::kTableSize - 4));
        const __m512i offset = _mm512_sub_epi32(n, low);
        __m512 p0, p1, g0, g1;
        if (_mm512_cmpgt_epi32_mask(offset, _mm512_set1_epi32(3)) == 0) {
            const __m128i bases = _mm512_castsi512_si128(low);
            const __m512 left = _mm512_loadu_ps(table + 4 * _mm_cvtsi128_si32(bases));
            const __m512 right = _mm512_loadu_ps(table + 4 * _mm_extract_epi32(bases, 1));
            // Each lane's row in the left channel's register, or (odd lanes) the right's.
            const __m512i at =
                _mm512_add_epi32(_mm512_slli_epi32(offset, 2),
                                 _mm512_setr_epi32(0, 16, 0, 16, 0, 16, 0, 16, 0, 16, 0, 16, 0, 16, 0, 16));
            p0 = _mm512_permutex2var_ps(left, at, right);
            p1 = _mm512_permutex2var_ps(left, _mm512_add_epi32(at, _mm512_set1_epi32(1)), right);
            g0 = _mm512_permutex2var_ps(left, _mm512_add_epi32(at, _mm512_set1_epi32(2)), right);
            g1 = _mm512_permutex2var_ps(left, _mm512_add_epi32(at, _mm512_set1_epi32(3)), right);
        } else {
            // The rows from the indices in memory: a wide store read back value by value would wait.
            auto row = [&](int32_t k) { return _mm_load_ps(table + 4 * int32_t(ch.index[i + k])); };
            // Values k, k + 4, k + 8 and k + 12 in one register, then a transpose within its quarters.
            __m512 r[4];
            for (int32_t k = 0; k < 4; ++k) {
                __m512 v = _mm512_castps128_ps512(row(k));
                v = _mm512_insertf32x4(v, row(k + 4), 1);
                v = _mm512_insertf32x4(v, row(k + 8), 2);
                r[k] = _mm512_insertf32x4(v, row(k + 12), 3);
            }
            const __m512 u0 = _mm512_unpacklo_ps(r[0], r[1]), u1 = _mm512_unpackhi_ps(r[0], r[1]);
            const __m512 u2 = _mm512_unpacklo_ps(r[2], r[3]), u3 = _mm512_unpackhi_ps(r[2], r[3]);
            p0 = _mm512_shuffle_ps(u0, u2, 0x44);
            p1 = _mm512_shuffle_ps(u0, u2, 0xEE);
            g0 = _mm512_shuffle_ps(u1, u3, 0x44);
            g1 = _mm512_shuffle_ps(u1, u3, 0xEE);
        }
        const __m512 p = _mm512_fmadd_ps(_mm512_sub_ps(p1, p0), fr, p0);
        const __m512 g = _mm512_fmadd_ps(_mm512_sub_ps(g1, g0), fr, g0);
        const __m512 a = _mm512_load_ps(ch.input + i);
        _mm512_store_ps(ch.plane[kAutoFilterBa] + i, _mm512_mul_ps(g, _mm512_fmadd_ps(resFat, a, a)));
        _mm512_store_ps(ch.plane[kAutoFilterGain] + i, g);
        const __m512 r0 = _mm512_mul_ps(res, g), r1 = _mm512_mul_ps(r0, g), r2 = _mm512_mul_ps(r1, g);
        _mm512_store_ps(ch.plane[kAutoFilterR0] + i, r0);
        _mm512_store_ps(ch.plane[kAutoFilterR1] + i, r1);
        _mm512_store_ps(ch.plane[kAutoFilterR2] + i, r2);
        _mm512_store_ps(ch.plane[kAutoFilterR3] + i, _mm512_mul_ps(r2, g));
        _mm512_store_ps(ch.plane[kAutoFilterQ] + i, _mm512_sub_ps(leak, p));
    }
}

#pragma GCC diagnostic pop

// The chunk's inputs with the input drive and clipping as pairs. Without FMA, so each value is
// the channel loop's, eight frames at a time or one.
[[gnu::target("avx2")]] void AutoFilterInputs(AutoFilterChunkData& ch, const float* inL, std::ptrdiff_t sl,
                                              const float* inR, std::ptrdiff_t sr, float drive, bool clip,
                                              int32_t frames) {
    const __m256 dr = _mm256_set1_ps(drive), guard = _mm256_set1_ps(kDenormalGuard),
                 one = _mm256_set1_ps(1.0f), minusOne = _mm256_set1_ps(-1.0f),
                 threeHalves = _mm256_set1_ps(1.5f), half = _mm256_set1_ps(0.5f);
    int32_t i = 0;
    if (sl == 1 && sr == 1)
        for (; i + 8 <= frames; i += 8) {
            __m256 v[2];
            for (int32_t c = 0; c < 2; ++c) {
                __m256 a = _mm256_add_ps(_mm256_mul_ps(dr, _mm256_loadu_ps((c == 0 ? inL : inR) + i)), guard);
                if (clip) {
                    a = _mm256_max_ps(minusOne, _mm256_min_ps(one, a));
                    a = _mm256_mul_ps(_mm256_sub_ps(threeHalves, _mm256_mul_ps(_mm256_mul_ps(half, a), a)),
                                      a);
                }
                v[c] = a;
            }
            const __m256 lo = _mm256_unpacklo_ps(v[0], v[1]), hi = _mm256_unpackhi_ps(v[0], v[1]);
            _mm256_store_ps(ch.input + 2 * i, _mm256_permute2f128_ps(lo, hi, 0x20));
            _mm256_store_ps(ch.input + 2 * i + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
        }
    for (; i < frames; ++i) {
        const std::ptrdiff_t at = std::ptrdiff_t(i);
        float al = drive * inL[at * sl] + kDenormalGuard;
        float ar = drive * inR[at * sr] + kDenormalGuard;
        if (clip) {
            al = SoftClip(al);
            ar = SoftClip(ar);
        }
        ch.input[2 * i] = al;
        ch.input[2 * i + 1] = ar;
    }
}

// A frame's pair in lanes 0 and 1, the next frame's in lanes 2 and 3: one load the arithmetic takes
// as its operand. Lanes 2 and 3 run the same filter a frame out of step and are never read.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m128 AutoFilterPairAt(const float* p) {
    return _mm_loadu_ps(p);
}

// The cascade's states and feedback tap, both channels in lanes 0 and 1.
struct AutoFilterCascade {
    __m128 s0, s1, s2, s3, last;
};

// GCC would fuse a product and a sum into one rounding where the target has FMA; the control must
// round each step as the channel loop does, and every form of the recursion as the others (clang fuses only
// within one expression).
#if defined(__clang__)
#define MIZAR_AUTO_FILTER_NO_CONTRACT
#else
#define MIZAR_AUTO_FILTER_NO_CONTRACT gnu::optimize("fp-contract=off")
#endif

// Frame i from the clamped feedback y: twice the soft clip, (3 - y^2) y, in two steps, the
// weights halved to match. Each stage's output is its sum of the states before it less its weight
// times the feedback, so the serial chain per frame is the clip and one step. Stores the output
// tap's pair (the tap a branch the processor predicts, so one loop serves all four).
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void
AutoFilterStateEnd(AutoFilterChunkData& ch, std::ptrdiff_t j, AutoFilterCascade& z, int32_t tap, __m128 y) {
    const __m128 leak = _mm_set1_ps(0.3f);
    const __m128 g = AutoFilterPairAt(ch.plane[kAutoFilterGain] + j),
                 q = AutoFilterPairAt(ch.plane[kAutoFilterQ] + j);
    const __m128 b0 = _mm_fmadd_ps(q, z.s0, AutoFilterPairAt(ch.plane[kAutoFilterBa] + j));
    const __m128 b1 = _mm_fmadd_ps(g, b0, _mm_mul_ps(q, z.s1));
    const __m128 b2 = _mm_fmadd_ps(g, b1, _mm_mul_ps(q, z.s2));
    const __m128 b3 = _mm_fmadd_ps(g, b2, _mm_mul_ps(q, z.s3));
    const __m128 f = _mm_mul_ps(_mm_fnmadd_ps(y, y, _mm_set1_ps(3.0f)), y);
    const __m128 v1 = _mm_fnmadd_ps(AutoFilterPairAt(ch.plane[kAutoFilterR0] + j), f, b0);
    const __m128 v2 = _mm_fnmadd_ps(AutoFilterPairAt(ch.plane[kAutoFilterR1] + j), f, b1);
    const __m128 v3 = _mm_fnmadd_ps(AutoFilterPairAt(ch.plane[kAutoFilterR2] + j), f, b2);
    const __m128 v4 = _mm_fnmadd_ps(AutoFilterPairAt(ch.plane[kAutoFilterR3] + j), f, b3);
    z.s0 = _mm_fnmadd_ps(leak, z.s0, v1);
    z.s1 = _mm_fnmadd_ps(leak, z.s1, v2);
    z.s2 = _mm_fnmadd_ps(leak, z.s2, v3);
    z.s3 = _mm_fnmadd_ps(leak, z.s3, v4);
    z.last = v4;
    __m128 out;
    switch (tap) {
    case 0:
        out = v1;
        break;
    case 1:
        out = v2;
        break;
    case 2:
        out = v3;
        break;
    default:
        out = v4;
        break;
    }
    _mm_storel_pi(reinterpret_cast<__m64*>(ch.tap + j), out);
}

// Frame i of a chunk through the recursion.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void
AutoFilterStateStep(AutoFilterChunkData& ch, int32_t i, AutoFilterCascade& z, int32_t tap) {
    const std::ptrdiff_t j = 2 * std::ptrdiff_t(i);
    const __m128 y = _mm_max_ps(_mm_set1_ps(-1.0f), _mm_min_ps(_mm_set1_ps(1.0f), z.last));
    AutoFilterStateEnd(ch, j, z, tap, y);
}

// The same with AVX-512's clamp in one instruction: the smaller magnitude of y and 1 with y's sign,
// the same value.
[[gnu::target("avx2,fma,avx512f,avx512vl,avx512dq"), gnu::always_inline]] inline void
AutoFilterStateStepWide(AutoFilterChunkData& ch, int32_t i, AutoFilterCascade& z, int32_t tap) {
    const std::ptrdiff_t j = 2 * std::ptrdiff_t(i);
    AutoFilterStateEnd(ch, j, z, tap, _mm_range_ps(z.last, _mm_set1_ps(1.0f), 2));
}

// The recursion over a chunk.
[[gnu::target("avx2,fma"), MIZAR_AUTO_FILTER_NO_CONTRACT]] void
AutoFilterStateSpace(AutoFilterChunkData& ch, AutoFilterCascade& cascade, int32_t frames, int32_t tap) {
    AutoFilterCascade z = cascade;
    for (int32_t i = 0; i < frames; ++i)
        AutoFilterStateStep(ch, i, z, tap);
    cascade = z;
}

bool AutoFilterHasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                            __builtin_cpu_supports("avx512dq");
    return has;
}

// GCC 12's own 512-bit intrinsics start from an undefined register and warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// A pair of lanes repeated over sixteen.
[[gnu::target("avx2,fma,avx512f,avx512vl"), gnu::always_inline]] inline __m512 AutoFilterPairs(__m128 pair) {
    return _mm512_castpd_ps(_mm512_broadcastsd_pd(_mm_castps_pd(pair)));
}

[[gnu::target("avx2,fma,avx512f,avx512vl"), gnu::always_inline]] inline __m128
AutoFilterPairFrom(const float* p) {
    return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
}

// Eight frames of both channels' control where nothing may happen in them (no restart), beside up
// to eight frames of chunk a's recursion from frame sa. The recurrences (the key's peak and its
// slow follower, the phase, the wave's smoothing and, unless resting, the envelope, fade and cutoff
// glides) run frame by frame, the rest sixteen values at a time, with AutoFilterControlStep's
// operations in its order, so the values are its values. False, the control left as it was, where
// a trigger, release, wrap or the envelope's peak is due.
[[gnu::target("avx2,fma,avx512f,avx512vl,avx512dq"), gnu::always_inline]] inline bool
AutoFilterControlGroup(const AutoFilterControlConstants& c, AutoFilterPairControl& q, __m128 busy,
                       bool resting, __m128 restStep, const float* keyL, std::ptrdiff_t kl, const float* keyR,
                       std::ptrdiff_t kr, float* index, AutoFilterChunkData& a, int32_t sa, int32_t na,
                       AutoFilterCascade& z, int32_t tap) {
    alignas(64) float kv[16], peak[16], slow[16], phase[16], wave[16], envelope[16], fade[16], cutoff[16];
    const __m512i absMask = _mm512_set1_epi32(0x7fffffff);
    __m512 keys;
    if (kl == 1 && kr == 1) {
        const __m512i pairs = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        keys = _mm512_permutex2var_ps(_mm512_castps256_ps512(_mm256_loadu_ps(keyL)), pairs,
                                      _mm512_castps256_ps512(_mm256_loadu_ps(keyR)));
    } else {
        for (int32_t k = 0; k < 8; ++k) {
            kv[2 * k] = keyL[std::ptrdiff_t(k) * kl];
            kv[2 * k + 1] = keyR[std::ptrdiff_t(k) * kr];
        }
        keys = _mm512_load_ps(kv);
    }
    _mm512_store_ps(kv,
                    _mm512_castsi512_ps(_mm512_and_si512(
                        absMask, _mm512_castps_si512(_mm512_add_ps(keys, _mm512_set1_ps(kDenormalGuard))))));
    __m128 ph = q.ph, env = q.envelope, fd = q.fade, cu = q.cutoff;
    bool quiet = true;
    if (resting) {
#pragma GCC unroll 8
        for (int32_t k = 0; k < 8; ++k) {
            ph = _mm_add_ps(ph, restStep);
            _mm_storel_pi(reinterpret_cast<__m64*>(phase + 2 * k), ph);
        }
    } else {
        // The envelope's glide in lanes 0 and 1 and the fade's in lanes 2 and 3: one step for both,
        // each lane the same operations. Only lanes 0 and 1 of the control's registers are read.
        __m128 ef = _mm_movelh_ps(env, fd);
        const __m128 efTarget = _mm_movelh_ps(q.target, c.fadeTarget),
                     efRate = _mm_movelh_ps(q.coefficient, c.fadeCoefficient);
#pragma GCC unroll 8
        for (int32_t k = 0; k < 8; ++k) {
            ef = _mm_add_ps(ef, _mm_mul_ps(_mm_sub_ps(efTarget, ef), efRate));
            ph = _mm_add_ps(ph, _mm_add_ps(_mm_mul_ps(c.speedMod, ef), c.increment));
            _mm_storel_pi(reinterpret_cast<__m64*>(phase + 2 * k), ph);
            _mm_storel_pi(reinterpret_cast<__m64*>(envelope + 2 * k), ef);
            _mm_storeh_pi(reinterpret_cast<__m64*>(fade + 2 * k), ef);
        }
        env = ef;
        fd = _mm_movehl_ps(ef, ef);
        quiet = _mm512_cmp_ps_mask(_mm512_load_ps(envelope), AutoFilterPairs(c.ceiling), _CMP_GT_OS) == 0;
    }
    const __m512 mv = _mm512_set1_ps(c.m), twoM = AutoFilterPairs(c.twoM);
    __m512 r;
    if (c.m > 0.0f) {
        const __m512 p = _mm512_load_ps(phase);
        quiet = quiet && _mm512_cmp_ps_mask(p, mv, _CMP_GE_OS) == 0;
        r = _mm512_add_ps(p, AutoFilterPairs(q.offset));
        r = _mm512_mask_sub_ps(r, _mm512_cmp_ps_mask(r, mv, _CMP_GE_OS), r, twoM);
        while (const __mmask16 over = _mm512_cmp_ps_mask(r, mv, _CMP_GE_OS))
            r = _mm512_mask_sub_ps(r, over, r, twoM);
    } else {
        ph = c.zero;
        r = _mm512_add_ps(_mm512_setzero_ps(), AutoFilterPairs(q.offset));
    }
    __m512 w;
    switch (c.waveform) {
    case 0:
        w = r;
        break;
    case 1:
        w = _mm512_castsi512_ps(
            _mm512_xor_si512(_mm512_castps_si512(r), _mm512_set1_epi32(int32_t(0x80000000))));
        break;
    case 2: {
        const __m512 magnitude = _mm512_castsi512_ps(_mm512_and_si512(absMask, _mm512_castps_si512(r)));
        w = _mm512_sub_ps(_mm512_add_ps(magnitude, magnitude), mv);
    } break;
    case 3:
        w = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(r, AutoFilterPairs(c.pulse), _CMP_GT_OS), mv,
                                 AutoFilterPairs(c.minusM));
        break;
    default:
        w = AutoFilterPairs(q.random);
        break;
    }
    _mm512_store_ps(wave, w);
    // The recursions beside the cascade's, one frame of each a step: the key's peak, its slow
    // follower (with the cutoff's glide in lanes 2 and 3 unless resting) and the wave's smoothing.
    __m128 pk = q.keyPeak, sk = q.slowKey, wv = q.wave;
    if (resting) {
#pragma GCC unroll 8
        for (int32_t k = 0; k < 8; ++k) {
            const __m128 v = AutoFilterPairFrom(kv + 2 * k);
            pk = _mm_max_ps(v, _mm_add_ps(pk, _mm_mul_ps(_mm_sub_ps(v, pk), c.peakRate)));
            sk = _mm_add_ps(sk, _mm_mul_ps(_mm_sub_ps(pk, sk), c.slowRate));
            wv = _mm_add_ps(wv, _mm_mul_ps(_mm_sub_ps(AutoFilterPairFrom(wave + 2 * k), wv), c.smoothing));
            _mm_storel_pi(reinterpret_cast<__m64*>(peak + 2 * k), pk);
            _mm_storel_pi(reinterpret_cast<__m64*>(slow + 2 * k), sk);
            _mm_storel_pi(reinterpret_cast<__m64*>(wave + 2 * k), wv);
            if (k < na) AutoFilterStateStepWide(a, sa + k, z, tap);
        }
    } else {
        __m128 sc = _mm_movelh_ps(sk, cu);
#pragma GCC unroll 8
        for (int32_t k = 0; k < 8; ++k) {
            const __m128 v = AutoFilterPairFrom(kv + 2 * k);
            pk = _mm_max_ps(v, _mm_add_ps(pk, _mm_mul_ps(_mm_sub_ps(v, pk), c.peakRate)));
            sc = _mm_add_ps(sc, _mm_mul_ps(_mm_sub_ps(_mm_movelh_ps(pk, c.cutoffIndex), sc), c.slowRate));
            wv = _mm_add_ps(wv, _mm_mul_ps(_mm_sub_ps(AutoFilterPairFrom(wave + 2 * k), wv), c.smoothing));
            _mm_storel_pi(reinterpret_cast<__m64*>(peak + 2 * k), pk);
            _mm_storel_pi(reinterpret_cast<__m64*>(slow + 2 * k), sc);
            _mm_storeh_pi(reinterpret_cast<__m64*>(cutoff + 2 * k), sc);
            _mm_storel_pi(reinterpret_cast<__m64*>(wave + 2 * k), wv);
            if (k < na) AutoFilterStateStepWide(a, sa + k, z, tap);
        }
        sk = sc;
        cu = _mm_movehl_ps(sc, sc);
    }
    // Above the threshold exactly where busy: no trigger and no release.
    const int32_t busyLanes = _mm_movemask_ps(busy);
    const __mmask16 busyMask = __mmask16((busyLanes & 1 ? 0x5555 : 0) | (busyLanes & 2 ? 0xAAAA : 0));
    if (!quiet || _mm512_cmp_ps_mask(_mm512_load_ps(peak), AutoFilterPairs(q.thr), _CMP_GT_OS) != busyMask)
        return false;
    const __m512 e = _mm512_mul_ps(
        _mm512_mul_ps(_mm512_add_ps(_mm512_mul_ps(AutoFilterPairs(c.dynamicDepth), _mm512_load_ps(slow)),
                                    AutoFilterPairs(c.dynamicRest)),
                      AutoFilterPairs(c.envelopeDepth)),
        resting ? AutoFilterPairs(q.envelope) : _mm512_load_ps(envelope));
    const __m512 fades = resting ? AutoFilterPairs(q.fade) : _mm512_load_ps(fade);
    const __m512 cut = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(fades, _mm512_load_ps(wave)), e),
                                     resting ? AutoFilterPairs(q.cutoff) : _mm512_load_ps(cutoff));
    _mm512_storeu_ps(index, _mm512_min_ps(_mm512_max_ps(cut, _mm512_setzero_ps()), AutoFilterPairs(c.top)));
    q.keyPeak = pk;
    q.slowKey = sk;
    q.ph = ph;
    q.wave = wv;
    q.envelope = env;
    q.fade = fd;
    q.cutoff = cu;
    return true;
}

#pragma GCC diagnostic pop

// Chunk a's recursion beside the next chunk's control, frame by frame, so the serial chain of the
// one runs while the other fills the machine. Inlined into the two forms below, which keep the
// control's multiplies and adds unfused as in the channel loop; the recursion's fused ones are
// written out.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void
AutoFilterBesideControl(AutoFilterChunkData& a, int32_t ma, int32_t tap, AutoFilterCascade& cascade,
                        const AutoFilterControlConstants& constants, AutoFilterPairControl& state,
                        const float* keyL, std::ptrdiff_t kl, const float* keyR, std::ptrdiff_t kr,
                        int32_t fromB, int32_t mb, float* indexB) {
    AutoFilterCascade z = cascade;
    AutoFilterPairControl q = state;
    const AutoFilterControlConstants& c = constants;
    __m128 busy = AutoFilterBusy(q.stage);
    bool resting = AutoFilterAtRest(c, q);
    const __m128 restStep = AutoFilterRestStep(c, q);
    const int32_t both = std::min(ma, mb);
    int32_t j = 0;
    for (; j < both; ++j) {
        const std::ptrdiff_t at = std::ptrdiff_t(fromB + j);
        const __m128 index =
            AutoFilterControlStep(c, q, busy, resting, restStep, fromB + j, keyL + at * kl, keyR + at * kr);
        _mm_storel_pi(reinterpret_cast<__m64*>(indexB + 2 * j), index);
        AutoFilterStateStep(a, j, z, tap);
    }
    for (; j < mb; ++j) {
        const std::ptrdiff_t at = std::ptrdiff_t(fromB + j);
        const __m128 index =
            AutoFilterControlStep(c, q, busy, resting, restStep, fromB + j, keyL + at * kl, keyR + at * kr);
        _mm_storel_pi(reinterpret_cast<__m64*>(indexB + 2 * j), index);
    }
    for (; j < ma; ++j)
        AutoFilterStateStep(a, j, z, tap);
    cascade = z;
    state = q;
}

// With AVX-512's thirty-two registers both loops' state stays in registers, and the control runs
// eight frames at a time where nothing happens in them.
[[gnu::target("avx2,fma,avx512f,avx512vl,avx512dq"), MIZAR_AUTO_FILTER_NO_CONTRACT]] void
AutoFilterBesideControlWide(AutoFilterChunkData& a, int32_t ma, int32_t tap, AutoFilterCascade& cascade,
                            const AutoFilterControlConstants& constants, AutoFilterPairControl& state,
                            const float* keyL, std::ptrdiff_t kl, const float* keyR, std::ptrdiff_t kr,
                            int32_t fromB, int32_t mb, float* indexB) {
    AutoFilterCascade z = cascade;
    AutoFilterPairControl q = state;
    const AutoFilterControlConstants& c = constants;
    __m128 busy = AutoFilterBusy(q.stage);
    bool resting = AutoFilterAtRest(c, q);
    const __m128 restStep = AutoFilterRestStep(c, q);
    const int32_t most = std::max(ma, mb);
    for (int32_t j = 0; j < most;) {
        // Eight frames of control at once where they may be quiet, else (or where they were not,
        // the control left as it was) one at a time.
        const int32_t from = fromB + j;
        const bool eight = j + 8 <= mb && !(c.restartAt >= from && c.restartAt < from + 8);
        const std::ptrdiff_t at = std::ptrdiff_t(from);
        const int32_t na = std::max(0, std::min(8, ma - j));
        if (eight && AutoFilterControlGroup(c, q, busy, resting, restStep, keyL + at * kl, kl, keyR + at * kr,
                                            kr, indexB + 2 * j, a, j, na, z, tap)) {
            j += 8;
            continue;
        }
        const int32_t n = eight ? 8 : 1;
        for (int32_t k = j; k < j + n; ++k) {
            if (k < mb) {
                const std::ptrdiff_t key = std::ptrdiff_t(fromB + k);
                const __m128 index = AutoFilterControlStep(c, q, busy, resting, restStep, fromB + k,
                                                           keyL + key * kl, keyR + key * kr);
                _mm_storel_pi(reinterpret_cast<__m64*>(indexB + 2 * k), index);
            }
            if (!eight && k < ma) AutoFilterStateStepWide(a, k, z, tap);
        }
        j += n;
    }
    cascade = z;
    state = q;
}

[[gnu::target("avx2,fma"), MIZAR_AUTO_FILTER_NO_CONTRACT]] void
AutoFilterBesideControlNarrow(AutoFilterChunkData& a, int32_t ma, int32_t tap, AutoFilterCascade& cascade,
                              const AutoFilterControlConstants& constants, AutoFilterPairControl& state,
                              const float* keyL, std::ptrdiff_t kl, const float* keyR, std::ptrdiff_t kr,
                              int32_t fromB, int32_t mb, float* indexB) {
    AutoFilterBesideControl(a, ma, tap, cascade, constants, state, keyL, kl, keyR, kr, fromB, mb, indexB);
}

// Output drive, clipping and the dry mix, eight frames at a time, into both channels' outputs.
[[gnu::target("avx2,fma")]] void AutoFilterFinish(const AutoFilterChunkData& ch, float* outL,
                                                  std::ptrdiff_t ol, float* outR, std::ptrdiff_t orr,
                                                  int32_t frames, float drive, bool clip, float volume,
                                                  float dry) {
    const __m256 dr = _mm256_set1_ps(drive), vol = _mm256_set1_ps(volume), dl = _mm256_set1_ps(dry),
                 one = _mm256_set1_ps(1.0f), minusOne = _mm256_set1_ps(-1.0f),
                 threeHalves = _mm256_set1_ps(1.5f), half = _mm256_set1_ps(0.5f);
    for (int32_t i = 0; i < frames; i += 8) {
        __m256 o[2];
        for (int32_t h = 0; h < 2; ++h) {
            const std::ptrdiff_t at = 2 * std::ptrdiff_t(i) + 8 * h;
            __m256 v = _mm256_mul_ps(_mm256_load_ps(ch.tap + at), dr);
            if (clip) {
                v = _mm256_max_ps(minusOne, _mm256_min_ps(one, v));
                v = _mm256_mul_ps(_mm256_sub_ps(threeHalves, _mm256_mul_ps(_mm256_mul_ps(half, v), v)), v);
            }
            o[h] = _mm256_fmadd_ps(v, vol, _mm256_mul_ps(_mm256_load_ps(ch.input + at), dl));
        }
        alignas(32) float split[2][8];
        _mm256_store_ps(split[0], AutoFilterUnpair(o[0], o[1], 0));
        _mm256_store_ps(split[1], AutoFilterUnpair(o[0], o[1], 1));
        const int32_t n = std::min(8, frames - i);
        if (n == 8 && ol == 1 && orr == 1) {
            _mm256_storeu_ps(outL + i, _mm256_load_ps(split[0]));
            _mm256_storeu_ps(outR + i, _mm256_load_ps(split[1]));
        } else {
            for (int32_t j = 0; j < n; ++j) {
                outL[std::ptrdiff_t(i + j) * ol] = split[0][j];
                outR[std::ptrdiff_t(i + j) * orr] = split[1][j];
            }
        }
    }
}

// GCC 12's own 512-bit intrinsics start from an undefined register and warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The same sixteen frames at a time with AVX-512 (a last group of fewer read no further).
[[gnu::target("avx2,fma,avx512f")]] void AutoFilterFinishWide(const AutoFilterChunkData& ch, float* outL,
                                                              std::ptrdiff_t ol, float* outR,
                                                              std::ptrdiff_t orr, int32_t frames, float drive,
                                                              bool clip, float volume, float dry) {
    const __m512 dr = _mm512_set1_ps(drive), vol = _mm512_set1_ps(volume), dl = _mm512_set1_ps(dry),
                 one = _mm512_set1_ps(1.0f), minusOne = _mm512_set1_ps(-1.0f),
                 threeHalves = _mm512_set1_ps(1.5f), half = _mm512_set1_ps(0.5f);
    const __m512i left = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i right = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    for (int32_t i = 0; i < frames; i += 16) {
        const int32_t n = std::min(16, frames - i);
        __m512 o[2];
        for (int32_t h = 0; h < 2; ++h) {
            const std::ptrdiff_t at = 2 * std::ptrdiff_t(i) + 16 * h;
            const int32_t values = 2 * std::clamp(n - 8 * h, 0, 8);
            const __mmask16 in = __mmask16(values >= 16 ? 0xffff : (1u << values) - 1u);
            __m512 v = _mm512_mul_ps(_mm512_maskz_load_ps(in, ch.tap + at), dr);
            if (clip) {
                v = _mm512_max_ps(minusOne, _mm512_min_ps(one, v));
                v = _mm512_mul_ps(_mm512_sub_ps(threeHalves, _mm512_mul_ps(_mm512_mul_ps(half, v), v)), v);
            }
            o[h] = _mm512_fmadd_ps(v, vol, _mm512_mul_ps(_mm512_maskz_load_ps(in, ch.input + at), dl));
        }
        const __m512 l = _mm512_permutex2var_ps(o[0], left, o[1]),
                     r = _mm512_permutex2var_ps(o[0], right, o[1]);
        if (ol == 1 && orr == 1) {
            const __mmask16 live = __mmask16(n >= 16 ? 0xffff : (1u << n) - 1u);
            _mm512_mask_storeu_ps(outL + i, live, l);
            _mm512_mask_storeu_ps(outR + i, live, r);
        } else {
            alignas(64) float split[2][16];
            _mm512_store_ps(split[0], l);
            _mm512_store_ps(split[1], r);
            for (int32_t j = 0; j < n; ++j) {
                outL[std::ptrdiff_t(i + j) * ol] = split[0][j];
                outR[std::ptrdiff_t(i + j) * orr] = split[1][j];
            }
        }
    }
}

#pragma GCC diagnostic pop

} // namespace

void AutoFilterKernel::ProcessCascadePair(const ChannelBufferRecord* in, ChannelBufferRecord* out,
                                          const ChannelBufferRecord& key0, const ChannelBufferRecord& key1,
                                          int32_t frames) noexcept {
    AutoFilterLane lane[2];
    AutoFilterLaneStart(*this, lane[0], 0, frames, syncRestart_);
    AutoFilterLaneStart(*this, lane[1], 1, frames, syncRestart_);
    // The cascade of both channels in lanes 0 and 1. The SSE2 form runs the same operations in the
    // same order as one channel's loop, the key, envelope and LFO per channel; the state-space form
    // runs the control in lanes too, a chunk ahead, and the cascade rounded its own way.
    auto pair = [](float l, float r) { return _mm_setr_ps(l, r, 0.0f, 0.0f); };
    __m128 st[4];
    for (int32_t j = 0; j < 4; ++j)
        st[j] = pair(lane[0].s.s[j], lane[1].s.s[j]);
    __m128 last = pair(lane[0].s.lastStage4, lane[1].s.lastStage4);
    const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f), half = _mm_set1_ps(0.5f),
                 threeHalves = _mm_set1_ps(1.5f), leak = _mm_set1_ps(0.3f);
    auto softClip = [&](__m128 y) {
        y = _mm_max_ps(minusOne, _mm_min_ps(one, y));
        return _mm_mul_ps(_mm_sub_ps(threeHalves, _mm_mul_ps(_mm_mul_ps(half, y), y)), y);
    };
    const __m128 res = _mm_set1_ps(resonance), fat = _mm_set1_ps(fatness), drive = _mm_set1_ps(outputDrive);
    const __m128 vol = _mm_set1_ps(volume), dryL = _mm_set1_ps(dryLevel);
    const int32_t tap = mode;
    const float* inL = in[0].samples;
    const float* inR = in[1].samples;
    const std::ptrdiff_t sl = in[0].stride, sr = in[1].stride, kl = key0.stride, kr = key1.stride;
    const std::ptrdiff_t ol = out[0].stride, orr = out[1].stride;
    float* outL = out[0].samples;
    float* outR = out[1].samples;
    int32_t pairFrames = frames; // what the SSE2 form runs
    if (stateSpaceForm != 0 && AutoFilterHasFma()) {
        AutoFilterChunkData chunk[2];
        AutoFilterPairControl control;
        AutoFilterPairControlStart(control, lane);
        AutoFilterCascade cascade{st[0], st[1], st[2], st[3], last};
        const float* keyL = key0.samples;
        const float* keyR = key1.samples;
        // The recursion runs beside the next chunk's control (forms 1 and 3), with AVX-512 (form 1
        // where present) the coefficients sixteen values at a time too; every form computes the
        // same values.
        const bool wide = stateSpaceForm == 1 && AutoFilterHasAvx512();
        const bool beside = stateSpaceForm == 1 || stateSpaceForm == 3;
        // A chunk's inputs, then (once its indices are in) its coefficients past zeros to the next
        // group of eight.
        auto inputs = [&](AutoFilterChunkData& ch, int32_t from, int32_t m) {
            const std::ptrdiff_t at = std::ptrdiff_t(from);
            AutoFilterInputs(ch, inL + at * sl, sl, inR + at * sr, sr, inputDrive, inputDistortion != 0, m);
        };
        auto coefficients = [&](AutoFilterChunkData& ch, int32_t m) {
            // Past the last frame to the group of eight after it, which the recursion's loads reach.
            const int32_t end = std::min(kAutoFilterChunk, (m + 8) & ~7);
            for (int32_t i = m; i < end; ++i) {
                ch.index[2 * i] = ch.index[2 * i + 1] = 0.0f;
                ch.input[2 * i] = ch.input[2 * i + 1] = 0.0f;
                ch.tap[2 * i] = ch.tap[2 * i + 1] = 0.0f;
            }
            if (wide)
                AutoFilterCoefficientsWide(ch, lerpTable, resonance, fatness, end);
            else
                AutoFilterCoefficients(ch, lerpTable, resonance, fatness, end);
        };
        auto finish = [&](const AutoFilterChunkData& ch, int32_t from, int32_t m) {
            (wide ? AutoFilterFinishWide : AutoFilterFinish)(
                ch, outL + std::ptrdiff_t(from) * ol, ol, outR + std::ptrdiff_t(from) * orr, orr, m,
                outputDrive, outputDistortion != 0, volume, dryLevel);
        };
        if (beside) {
            const AutoFilterControlConstants constants = AutoFilterControlConstantsFor(*this, lane[0]);
            const int32_t first = std::min(kAutoFilterChunk, frames);
            inputs(chunk[0], 0, first);
            // The first chunk's control alone (beside no recursion where wide, for its quiet groups).
            if (wide)
                AutoFilterBesideControlWide(chunk[1], 0, tap, cascade, constants, control, keyL, kl, keyR, kr,
                                            0, first, chunk[0].index);
            else
                AutoFilterPairControlRun(*this, lane[0], control, keyL, kl, keyR, kr, 0, first,
                                         chunk[0].index);
            coefficients(chunk[0], first);
            for (int32_t from = 0, n = 0; from < frames; from += kAutoFilterChunk, ++n) {
                AutoFilterChunkData& a = chunk[n & 1];
                AutoFilterChunkData& b = chunk[(n + 1) & 1];
                const int32_t ma = std::min(kAutoFilterChunk, frames - from);
                const int32_t fromB = from + kAutoFilterChunk;
                const int32_t mb = std::max(0, std::min(kAutoFilterChunk, frames - fromB));
                if (mb > 0) inputs(b, fromB, mb);
                if (wide)
                    AutoFilterBesideControlWide(a, ma, tap, cascade, constants, control, keyL, kl, keyR, kr,
                                                fromB, mb, b.index);
                else
                    AutoFilterBesideControlNarrow(a, ma, tap, cascade, constants, control, keyL, kl, keyR, kr,
                                                  fromB, mb, b.index);
                if (mb > 0) coefficients(b, mb);
                finish(a, from, ma);
            }
        } else {
            AutoFilterChunkData& ch = chunk[0];
            for (int32_t from = 0; from < frames; from += kAutoFilterChunk) {
                const int32_t m = std::min(kAutoFilterChunk, frames - from);
                inputs(ch, from, m);
                AutoFilterPairControlRun(*this, lane[0], control, keyL, kl, keyR, kr, from, m, ch.index);
                coefficients(ch, m);
                AutoFilterStateSpace(ch, cascade, m, tap);
                finish(ch, from, m);
            }
        }
        st[0] = cascade.s0;
        st[1] = cascade.s1;
        st[2] = cascade.s2;
        st[3] = cascade.s3;
        last = cascade.last;
        AutoFilterPairControlEnd(control, lane);
        pairFrames = 0;
    }
    for (int32_t i = 0; i < pairFrames; ++i) {
        const std::ptrdiff_t at = std::ptrdiff_t(i);
        float al = inputDrive * inL[at * sl] + kDenormalGuard;
        float ar = inputDrive * inR[at * sr] + kDenormalGuard;
        if (inputDistortion) {
            al = SoftClip(al);
            ar = SoftClip(ar);
        }
        const float il = AutoFilterControl(*this, lane[0], i, key0.samples[at * kl]);
        const float ir = AutoFilterControl(*this, lane[1], i, key1.samples[at * kr]);
        const int32_t nl = int32_t(il), nr = int32_t(ir);
        const float fl = il - float(nl), fr = ir - float(nr);
        const __m128 p = pair(Lerp(t1, nl, fl), Lerp(t1, nr, fr));
        const __m128 g = pair(Lerp(t2, nl, fl), Lerp(t2, nr, fr));
        const __m128 a = pair(al, ar);
        const __m128 f = softClip(last);
        __m128 v = _mm_sub_ps(a, _mm_mul_ps(res, _mm_sub_ps(f, _mm_mul_ps(fat, a))));
        __m128 taps[4];
        for (int32_t j = 0; j < 4; ++j) {
            const __m128 yp = _mm_sub_ps(_mm_mul_ps(g, v), _mm_mul_ps(p, st[j]));
            v = _mm_add_ps(yp, _mm_mul_ps(leak, st[j]));
            st[j] = yp;
            taps[j] = v;
        }
        last = taps[3];
        __m128 y = _mm_mul_ps(taps[tap], drive);
        if (outputDistortion) y = softClip(y);
        const __m128 o = _mm_add_ps(_mm_mul_ps(y, vol), _mm_mul_ps(a, dryL));
        outL[at * ol] = _mm_cvtss_f32(o);
        outR[at * orr] = _mm_cvtss_f32(_mm_shuffle_ps(o, o, 1));
    }
    alignas(16) float values[4];
    for (int32_t j = 0; j < 4; ++j) {
        _mm_store_ps(values, st[j]);
        lane[0].s.s[j] = values[0];
        lane[1].s.s[j] = values[1];
    }
    _mm_store_ps(values, last);
    lane[0].s.lastStage4 = values[0];
    lane[1].s.lastStage4 = values[1];
    AutoFilterLaneEnd(*this, lane[0], 0);
    AutoFilterLaneEnd(*this, lane[1], 1);
}

} // namespace mizar::plugins
