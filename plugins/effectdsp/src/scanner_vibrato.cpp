/*
 * Makes vibrato and chorus by reading a short delay line at a distance swept by a triangle wave,
 * with a low-pass faded in as the delay grows. Prepare must come first: it builds two fresh
 * channels, so settings made on the old ones are gone. ProcessorProcess cuts a block into pieces
 * of at most maxFrames and runs each through ProcessPair or, channel by channel, through
 * ScannerChannelProcess. Delay line, filter memories and phase live in the channel, so each piece
 * continues where the last one ended.
 */
#include "plugins/effectdsp/scanner_vibrato.h"

#include "graphics/exceptions.h"
#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/dsp_path.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <immintrin.h>
#include <new>

namespace mizar::plugins {
namespace {

constexpr double kPi = 3.14159265359;

std::unique_ptr<float[]> Buffer(int32_t n) {
    std::unique_ptr<float[]> b(new (std::nothrow) float[size_t(n)]());
    if (!b) graphics::GfxThrowAllocationError();
    return b;
}

// Second-order low-pass by the bilinear transform, with k the cotangent of pi times corner over
// rate. The b terms sum to 4d, and so does 1 + a1 + a2, so a constant input passes at gain 1
// whatever p and q are. The corner is limited first because the cotangent turns negative past half
// the rate.
void LowPass(ScannerChannel::Biquad& f, float p, float q, float hz, float fs) {
    const double w = kPi * double(LimitCorner(hz, fs)) / double(fs);
    const float k = float(std::cos(w) / std::sin(w));
    const float d = 1.0f / (1.0f + p * k + q * k * k);
    f.b0 = f.b2 = d;
    f.b1 = 2.0f * d;
    f.a1 = 2.0f * (1.0f - q * k * k) * d;
    f.a2 = (1.0f - p * k + q * k * k) * d;
    f.d = 0.0f;
}

// A channel whose two inputs are wholly bypassed copies them through and keeps its state.
bool ScannerPassesThrough(const ScannerChannel& c) {
    // The amounts only approach 1, so 0.99 counts as arrived. The targets are tested too: once one
    // drops below 1 the channel leaves the copy at once, although its amount is still near 1.
    return c.bypass[0] > 0.99f && c.bypass[1] > 0.99f && c.bypassTarget[0] == 1.0f &&
           c.bypassTarget[1] == 1.0f;
}

inline float ScanLane1(__m128 v) {
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1));
}

// Biquads side by side, one a lane (lanes 2 and 3 may hold a second pair), the same operations in
// the same order as Biquad::Run.
using ScanBiquad = ScannerChannel::Biquad;

// Coefficients are copied in at construction and only m1 and m2 change afterwards. Save must
// follow a run, or the filters lose what it left in memory.
struct ScanBiquadPair {
    __m128 a1, a2, b0, b1, b2, d, m1, m2;

    ScanBiquadPair(const ScanBiquad& f, const ScanBiquad& g, const ScanBiquad* h = nullptr,
                   const ScanBiquad* k = nullptr)
        : a1(_mm_setr_ps(f.a1, g.a1, h ? h->a1 : 0, k ? k->a1 : 0)),
          a2(_mm_setr_ps(f.a2, g.a2, h ? h->a2 : 0, k ? k->a2 : 0)),
          b0(_mm_setr_ps(f.b0, g.b0, h ? h->b0 : 0, k ? k->b0 : 0)),
          b1(_mm_setr_ps(f.b1, g.b1, h ? h->b1 : 0, k ? k->b1 : 0)),
          b2(_mm_setr_ps(f.b2, g.b2, h ? h->b2 : 0, k ? k->b2 : 0)),
          d(_mm_setr_ps(f.d, g.d, h ? h->d : 0, k ? k->d : 0)),
          m1(_mm_setr_ps(f.w1, g.w1, h ? h->w1 : 0, k ? k->w1 : 0)),
          m2(_mm_setr_ps(f.w2, g.w2, h ? h->w2 : 0, k ? k->w2 : 0)) {}

    __m128 Step(__m128 in) {
        const __m128 x = _mm_add_ps(in, _mm_set1_ps(kDenormalGuard));
        const __m128 w = _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(a1, m1)), _mm_mul_ps(a2, m2));
        const __m128 y =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(d, x), _mm_mul_ps(b0, w)), _mm_mul_ps(b1, m1)),
                       _mm_mul_ps(b2, m2));
        m2 = m1;
        m1 = w;
        return y;
    }

    // A step of the lanes outside `keep` only: the others keep their state.
    __m128 StepKeeping(__m128 in, __m128 keep) {
        // Step overwrites both memories, so the kept lanes are taken out first and merged back
        // afterwards. Each lane of keep must be all ones or all zeros.
        const __m128 k1 = _mm_and_ps(keep, m1), k2 = _mm_and_ps(keep, m2);
        const __m128 y = Step(in);
        m1 = _mm_or_ps(k1, _mm_andnot_ps(keep, m1));
        m2 = _mm_or_ps(k2, _mm_andnot_ps(keep, m2));
        return y;
    }

    void Save(ScanBiquad& f, ScanBiquad& g, ScanBiquad* h = nullptr, ScanBiquad* k = nullptr) const {
        alignas(16) float s1[4], s2[4];
        _mm_store_ps(s1, m1);
        _mm_store_ps(s2, m2);
        f.w1 = s1[0];
        g.w1 = s1[1];
        f.w2 = s2[0];
        g.w2 = s2[1];
        if (h) h->w1 = s1[2], h->w2 = s2[2];
        if (k) k->w1 = s1[3], k->w2 = s2[3];
    }
};

// One channel's delay line while the pair runs: the write, then the interpolated read.
struct ScanLine {
    float* line;
    int32_t length, mask, write;
    float base;

    explicit ScanLine(ScannerChannel& c)
        : line(c.line.get()), length(c.length), mask(c.length - 1), write(c.writeIndex), base(c.readBase) {}

    // Writes `in` and answers the read position the frame's read starts from, then steps on.
    float Write(float in) {
        line[size_t(write)] = in;
        const float at = base;
        // write and base wrap on the same frame, which keeps their distance. With length 8192, a
        // write at index 0 steps to -1 and then to 8191, and base follows.
        base -= 1.0f;
        if (--write < 0) {
            write += length;
            base += float(length);
        }
        return at;
    }

    // Steps on by `frames` whose samples were stored by the caller, the read position kept on the write
    // position.
    void Skip(int32_t frames) {
        write -= frames;
        if (write < 0) write += length;
        base = float(write);
    }

    float Tap(float in, float delay) {
        line[size_t(write)] = in;
        // Older samples lie at higher indices, so the delay is added. One wrap is enough while
        // delay is below length. The negated test also turns a NaN into 0 before the integer
        // conversion, and min holds the index inside the line in the remaining cases.
        float r = base + delay;
        if (r >= float(length)) r -= float(length);
        if (!(r >= 0.0f)) r = 0.0f;
        const int32_t k = std::min(int32_t(r), mask);
        const float f = r - float(k);
        const float y = line[k] + (line[(k + 1) & mask] - line[k]) * f;
        base -= 1.0f;
        if (--write < 0) {
            write += length;
            base += float(length);
        }
        return y;
    }

    void Save(ScannerChannel& c) const {
        c.writeIndex = write;
        c.readBase = base;
    }
};

} // namespace

// Each input sample is read before its output is written, so in and out may be the same buffer, as
// ScannerChannelProcess needs. The memories are stored at the end, so consecutive calls act like
// one long one.
void ScannerChannel::Biquad::Run(const float* in, float* out, int32_t n) noexcept {
    float m1 = w1, m2 = w2;
    for (int32_t i = 0; i < n; ++i) {
        const float x = in[i] + kDenormalGuard;
        const float w = x - a1 * m1 - a2 * m2;
        out[i] = d * x + b0 * w + b1 * m1 + b2 * m2;
        m2 = m1;
        m1 = w;
    }
    w1 = m1;
    w2 = m2;
}

// The scratch buffers hold maxFrames samples, the longest piece ScannerChannelProcess accepts, so
// processing never allocates. Filter coefficients are not set here; Init must follow.
ScannerChannel::ScannerChannel(const DspAlgorithm* e)
    : DspObject(e), input0(DspZeroBuffer()), input1(DspZeroBuffer()), output(DspScratchBuffer()) {
    const int32_t frames = std::max(1, engine->maxFrames);
    length = KernelLineLength(0.1, KernelConfigureRate(engine->sampleRate));
    line = Buffer(length);
    position = Buffer(frames);
    control = Buffer(frames);
    scanned = Buffer(frames);
    filtered = Buffer(frames);
    scannerInput = Buffer(frames);
    bypassed = Buffer(frames);
}

const float* ScannerChannel::SetInput(int32_t index, const float* buffer) {
    if (index == 1) return input1 = buffer ? buffer : DspZeroBuffer();
    return DspObjectSetInputFirst(input0, index, buffer);
}

float* ScannerChannel::SetOutput(int32_t index, float* buffer) {
    return DspObjectSetOutputFirst(output, index, buffer);
}

void ScannerChannel::Init() {
    const float fs = KernelConfigureRate(engine->sampleRate);
    // The line must hold 0.1 s at the rate the channel now runs at.
    const int32_t n = KernelLineLength(0.1, fs);
    // The new line is allocated before length changes, so a failed allocation leaves the old line
    // and length matching. The indices restart because an old one could lie outside a shorter
    // line.
    if (n != length) {
        line = Buffer(n);
        length = n;
        readBase = 0.0f;
        writeIndex = 0;
    }
    phaseIncrement = 13.732f / fs;
    LowPass(lowPass1, 1.3397f, 0.4889f, 2800.0f, fs);
    LowPass(lowPass2, 0.7743f, 0.3890f, 2800.0f, fs);
    // a is about 1.995, a gain of 6 dB. The filter passes its input through d = 1 and adds a - 1
    // times a first-order high-pass at 4200 Hz, so lows keep gain 1 and the top approaches 1.995.
    const float a = std::pow(10.0f, 6.0f * 0.05f);
    const float c = float(1.0 / (1.0 + std::tan(kPi * double(LimitCorner(4200.0f, fs)) / double(fs))));
    preFilter.a1 = 1.0f - 2.0f * c;
    preFilter.a2 = 0.0f;
    preFilter.b0 = (a - 1.0f) * c;
    preFilter.b1 = -(a - 1.0f) * c;
    preFilter.b2 = 0.0f;
    preFilter.d = 1.0f;
    // Samples in 1.2 ms, 57.6 at 48 kHz. With the largest depth in SetMode, 0.833, the delay
    // reaches about 48 samples.
    delayScale = 0.0012f * fs;
}

void ScannerChannel::Reset() noexcept {
    std::fill(line.get(), line.get() + length, 0.0f);
    phase = 0.0f;
    direction = 1.0f;
    readBase = 0.0f;
    writeIndex = 0;
    for (Biquad* f : {&lowPass1, &lowPass2, &preFilter})
        f->w1 = f->w2 = 0.0f;
    bypass[0] = bypassTarget[0];
    bypass[1] = bypassTarget[1];
}

// Mode 0 brings mix to 0, and modes 1 to 6 take a table row. Other values set the factor to 1 but
// keep the shape and depths of the mode before.
void ScannerChannel::SetMode(float m) noexcept {
    struct Setting {
        float mix, a, b;
        int32_t selector;
        float delay, filter;
    };
    // a + b is 1 in each row, so the shaped sweep still ends at -1 and 1. With selector 5 or 9 the
    // slope there is zero, as 1.25 - 5 * 0.25 = 0 and 1.125 - 9 * 0.125 = 0, which rounds the
    // turning points; selector 0 keeps the plain triangle.
    static const Setting settings[] = {
        {1, 1.125f, -0.125f, 9, 0.366f, 0.26f}, {0.55f, 1.125f, -0.125f, 9, 0.366f, 0.26f},
        {1, 1.25f, -0.25f, 5, 0.55f, 0.4f},     {0.35f, 1.25f, -0.25f, 5, 0.55f, 0.4f},
        {1, 1.0f, 0.0f, 0, 0.833f, 0.5f},       {0.35f, 1.0f, 0.0f, 0, 0.833f, 0.5f}};
    const int32_t mode = TruncToInt(m);
    mixFactor = 1.0f;
    if (mode == 0) {
        mixFactor = 0.0f;
    } else if (mode >= 1 && mode <= 6) {
        const Setting& s = settings[mode - 1];
        mixFactor = s.mix;
        shapeA = s.a;
        shapeB = s.b;
        shapeSelector = s.selector;
        delayDepth = s.delay;
        filterDepth = s.filter;
    }
    SetChorusLevel(chorusLevel);
}

void ScannerChannel::SetChorusLevel(float v) noexcept {
    if (!std::isfinite(v)) v = 0.0f;
    chorusLevel = v;
    // A factor of 1 ignores the level. Otherwise the level scales it: factor 0.35 gives 0.35 at
    // level 0 and 0.7 at level 1.
    mix = mixFactor >= 1.0f ? 1.0f : (v + 1.0f) * mixFactor;
}

void ScannerChannel::SetRate(float hz) noexcept {
    const float fs = KernelConfigureRate(engine->sampleRate);
    // Beyond half a cycle per sample the reflection below could not bring the phase back in range.
    float inc = 2.0f * hz / fs;
    if (!(inc >= 0.0f)) inc = 0.0f;
    phaseIncrement = std::min(inc, 0.5f);
}

void ScannerChannel::SetInputBypass(int32_t index, float amount) noexcept {
    if (index < 0 || index > 1) return;
    bypassTarget[index] = std::isfinite(amount) ? std::clamp(amount, 0.0f, 1.0f) : 0.0f;
}

// Folds phase and direction into one cycle position: rising covers 0 to 0.5, falling 0.5 to 1. A
// phase of 0 is therefore 0.25 when rising and 0.75 when falling, and SetPhase is the inverse.
float ScannerChannel::GetPhase() const noexcept {
    return direction > 0.0f ? phase * 0.5f + 0.25f : 0.75f - phase * 0.5f;
}

void ScannerChannel::SetPhase(float p) noexcept {
    if (!std::isfinite(p)) p = 0.0f;
    if (p < 0.5f) {
        phase = 2.0f * p - 0.5f;
        direction = 1.0f;
    } else {
        phase = 1.5f - 2.0f * p;
        direction = -1.0f;
    }
}

void ScannerChannel::Process() noexcept {
    const int32_t n = std::min(engine->pieceFrames, engine->maxFrames);
    ScannerChannelProcess(input0, 1, input1, 1, output, 1, n);
}

void ScannerChannel::ScannerChannelProcess(const float* in0, int32_t s0, const float* in1, int32_t s1,
                                           float* out, int32_t so, int32_t n) noexcept {
    if (n <= 0) return;
    n = std::min(n, std::max(1, engine->maxFrames));
    if (ScannerPassesThrough(*this)) {
        for (int32_t i = 0; i < n; ++i)
            out[std::ptrdiff_t(i) * so] = in0[std::ptrdiff_t(i) * s0] + in1[std::ptrdiff_t(i) * s1];
        return;
    }
    // The piece runs in stages over these scratch arrays: sweep and input mix, pre-filter, delay
    // line, low-passes, final mix. All input is read in the first stage, so on this path out may
    // be the same buffer as an input.
    float* pos = position.get();
    float* ctl = control.get();
    float* sin = scannerInput.get();
    float* byp = bypassed.get();
    float* scan = scanned.get();
    float* filt = filtered.get();
    const float b5 = shapeSelector == 5 ? shapeB : 0.0f;
    const float b9 = shapeSelector == 9 ? shapeB : 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        phase += direction * phaseIncrement;
        // Overshoot is mirrored rather than cut off, which keeps the sweep's frequency right:
        // rising to 0.503 becomes 0.497 falling.
        if (direction * phase >= 0.5f) {
            phase = direction - phase;
            direction = -direction;
        }
        const float x = 2.0f * phase;
        const float x4 = x * x * x * x;
        // With shapeA 1.25 and b5 -0.25, x = 0.5 gives p = 1.234 and s = 0.809, where the plain
        // triangle would give 0.75.
        const float p = shapeA + b5 * x4 + b9 * x4 * x4;
        const float s = 0.5f * (1.0f + x * p);
        pos[i] = s;
        ctl[i] = filterDepth * s;
        // Closes a thousandth of the gap each frame, so a bypass going from 0 to 1 takes about
        // 4600 frames to reach 0.99.
        bypass[0] += (bypassTarget[0] - bypass[0] + kDenormalGuard) * 0.001f;
        bypass[1] += (bypassTarget[1] - bypass[1] + kDenormalGuard) * 0.001f;
        const float a0 = in0[std::ptrdiff_t(i) * s0], a1 = in1[std::ptrdiff_t(i) * s1];
        // The bypassed share skips the 1.45 gain, the filters and the delay, and is added back as
        // it is at the end.
        byp[i] = bypass[0] * a0 + bypass[1] * a1;
        sin[i] = 1.45f * ((1.0f - bypass[0]) * a0 + (1.0f - bypass[1]) * a1);
    }
    preFilter.Run(sin, sin, n);
    const int32_t mask = length - 1;
    const float* buf = line.get();
    for (int32_t i = 0; i < n; ++i) {
        line[size_t(writeIndex)] = sin[i];
        float r = readBase + delayDepth * pos[i] * delayScale;
        if (r >= float(length)) r -= float(length);
        if (!(r >= 0.0f)) r = 0.0f;
        const int32_t k = std::min(int32_t(r), mask);
        const float f = r - float(k);
        scan[i] = buf[k] + (buf[(k + 1) & mask] - buf[k]) * f;
        readBase -= 1.0f;
        if (--writeIndex < 0) {
            writeIndex += length;
            readBase += float(length);
        }
    }
    lowPass1.Run(scan, filt, n);
    lowPass2.Run(filt, filt, n);
    const float direct = 1.0f - mix;
    for (int32_t i = 0; i < n; ++i) {
        // The low-passed share grows with the delay: with filterDepth 0.5 it is half at the
        // longest delay and nothing at the shortest.
        const float y = (1.0f - ctl[i]) * scan[i] + ctl[i] * filt[i];
        out[std::ptrdiff_t(i) * so] = direct * sin[i] + mix * y + byp[i];
    }
}

ScannerVibratoKernel::ScannerVibratoKernel(int32_t max_frames)
    : DspAlgorithm(std::clamp(max_frames, 1, kDspMaxFrames)) {}

void ScannerVibratoKernel::Prepare(float sample_rate) {
    DspAlgorithmSetSampleRate(*this, KernelConfigureRate(sample_rate));
    DspAlgorithmSetControlBlock(*this, 1);
    int32_t ins = 2, outs = 2;
    if (owner) owner->GetChannelCounts(ins, outs);
    outputChannels = outs == 1 ? 1 : 2;
    inputChannels = outputChannels;
    // Both channels are built before either member is replaced, so a failed allocation leaves the
    // old pair in place. Mono gets two as well, since ProcessorProcess does nothing unless both
    // exist.
    std::unique_ptr<ScannerChannel> fresh[2];
    try {
        for (auto& c : fresh)
            c = std::make_unique<ScannerChannel>(this);
    } catch (const std::bad_alloc&) {
        graphics::GfxThrowAllocationError();
    }
    for (int32_t c = 0; c < 2; ++c) {
        fresh[c]->Init();
        channels[c] = std::move(fresh[c]);
    }
}

void ScannerVibratoKernel::Reset() noexcept {
    for (auto& c : channels)
        if (c) c->Reset();
    resync_ = true;
}

void ScannerVibratoKernel::SetStereoPhase(float degrees) noexcept {
    // Degrees become cycles, 90 giving 0.25. Values down to -10 stay negative, and with a negative
    // offset channel 1 keeps its own phase.
    stereoOffset = std::isfinite(degrees) ? std::clamp(degrees, -10.0f, 360.0f) * 0.0027777778f : 0.0f;
    resync_ = true;
}

int32_t ScannerVibratoKernel::ProcessorProcess(const ChannelBufferRecord* in,
                                               ChannelBufferRecord* out) noexcept {
    const int32_t frames = in[0].frames;
    if (!channels[0] || !channels[1]) return 0;
    if (frames <= 0) return frames;
    const bool stereo = outputChannels == 2;
    for (int32_t at = 0; at < frames; at += maxFrames) {
        const int32_t n = std::min(maxFrames, frames - at);
        pieceFrames = n;
        piecePosition = 0;
        framesRendered += n;
        piecesRendered += 1;
        // Channel 1 takes channel 0's phase plus the offset once after a reset or a new offset and
        // then runs at the same rate: re-taking it every block would make the result depend on the
        // block lengths.
        if (stereo && stereoOffset >= 0.0f && resync_) {
            float p = channels[0]->GetPhase() + stereoOffset;
            while (p > 1.0f)
                p -= 1.0f;
            channels[1]->SetPhase(p);
        }
        resync_ = false;
        // The paired form needs both channels active. If one passes through, its state has to
        // stand still, which ScannerChannelProcess sees to.
        if (stereo && DspPathUsesVectorForm() && !ScannerPassesThrough(*channels[0]) &&
            !ScannerPassesThrough(*channels[1])) {
            const ChannelBufferRecord& r0 = in[0];
            const ChannelBufferRecord& r1 = in[1];
            const ChannelBufferRecord& o0 = out[0];
            const ChannelBufferRecord& o1 = out[1];
            ProcessPair(r0.samples ? r0.samples + std::ptrdiff_t(at) * r0.stride : DspZeroBuffer(),
                        r0.samples ? r0.stride : 1,
                        r1.samples ? r1.samples + std::ptrdiff_t(at) * r1.stride : DspZeroBuffer(),
                        r1.samples ? r1.stride : 1,
                        o0.samples ? o0.samples + std::ptrdiff_t(at) * o0.stride : DspScratchBuffer(),
                        o0.samples ? o0.stride : 1,
                        o1.samples ? o1.samples + std::ptrdiff_t(at) * o1.stride : DspScratchBuffer(),
                        o1.samples ? o1.stride : 1, n);
            continue;
        }
        for (int32_t c = 0; c < (stereo ? 2 : 1); ++c) {
            const ChannelBufferRecord& r = in[c];
            const ChannelBufferRecord& o = out[c];
            const float* src = r.samples ? r.samples + std::ptrdiff_t(at) * r.stride : DspZeroBuffer();
            float* dst = o.samples ? o.samples + std::ptrdiff_t(at) * o.stride : DspScratchBuffer();
            channels[c]->ScannerChannelProcess(src, r.samples ? r.stride : 1, DspZeroBuffer(), 1, dst,
                                               o.samples ? o.stride : 1, n);
        }
    }
    return frames;
}

// Both channels frame by frame side by side, once for SSE2 and once for AVX2.
namespace scanner_sse2 {
constexpr bool kWide = false;
#include "scanner_pair.inc"
} // namespace scanner_sse2

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace scanner_avx2 {
constexpr bool kWide = true;
#include "scanner_pair.inc"
} // namespace scanner_avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

void ScannerVibratoKernel::ProcessPair(const float* l, int32_t ls, const float* r, int32_t rs, float* lo,
                                       int32_t los, float* ro, int32_t ros, int32_t n) noexcept {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && wideFormAllowed)
        scanner_avx2::ScannerPair(*channels[0], *channels[1], l, ls, r, rs, lo, los, ro, ros, n);
    else
        scanner_sse2::ScannerPair(*channels[0], *channels[1], l, ls, r, rs, lo, los, ro, ros, n);
}

} // namespace mizar::plugins
