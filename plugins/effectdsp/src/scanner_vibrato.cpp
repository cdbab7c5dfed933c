#include "plugins/effectdsp/scanner_vibrato.h"

#include "graphics/exceptions.h"
#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/dsp_path.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <new>

namespace mizar::plugins {
namespace {

constexpr double kPi = 3.14159265359;

std::unique_ptr<float[]> Buffer(int32_t n) {
    std::unique_ptr<float[]> b(new (std::nothrow) float[size_t(n)]());
    if (!b) graphics::GfxThrowAllocationError();
    return b;
}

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
    return c.bypass[0] > 0.99f && c.bypass[1] > 0.99f && c.bypassTarget[0] == 1.0f &&
           c.bypassTarget[1] == 1.0f;
}

inline float ScanLane1(__m128 v) {
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1));
}

// Biquads side by side, one a lane (lanes 2 and 3 may hold a second pair), the same operations in
// the same order as Biquad::Run.
using ScanBiquad = ScannerChannel::Biquad;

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
    if (n != length) {
        line = Buffer(n);
        length = n;
        readBase = 0.0f;
        writeIndex = 0;
    }
    phaseIncrement = 13.732f / fs;
    LowPass(lowPass1, 1.3397f, 0.4889f, 2800.0f, fs);
    LowPass(lowPass2, 0.7743f, 0.3890f, 2800.0f, fs);
    const float a = std::pow(10.0f, 6.0f * 0.05f);
    const float c = float(1.0 / (1.0 + std::tan(kPi * double(LimitCorner(4200.0f, fs)) / double(fs))));
    preFilter.a1 = 1.0f - 2.0f * c;
    preFilter.a2 = 0.0f;
    preFilter.b0 = (a - 1.0f) * c;
    preFilter.b1 = -(a - 1.0f) * c;
    preFilter.b2 = 0.0f;
    preFilter.d = 1.0f;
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

void ScannerChannel::SetMode(float m) noexcept {
    struct Setting {
        float mix, a, b;
        int32_t selector;
        float delay, filter;
    };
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
        if (direction * phase >= 0.5f) {
            phase = direction - phase;
            direction = -direction;
        }
        const float x = 2.0f * phase;
        const float x4 = x * x * x * x;
        const float p = shapeA + b5 * x4 + b9 * x4 * x4;
        const float s = 0.5f * (1.0f + x * p);
        pos[i] = s;
        ctl[i] = filterDepth * s;
        bypass[0] += (bypassTarget[0] - bypass[0] + kDenormalGuard) * 0.001f;
        bypass[1] += (bypassTarget[1] - bypass[1] + kDenormalGuard) * 0.001f;
        const float a0 = in0[std::ptrdiff_t(i) * s0], a1 = in1[std::ptrdiff_t(i) * s1];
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

void ScannerVibratoKernel::ProcessPair(const float* l, int32_t ls, const float* r, int32_t rs, float* lo,
                                       int32_t los, float* ro, int32_t ros, int32_t n) noexcept {
    ScannerChannel& c0 = *channels[0];
    ScannerChannel& c1 = *channels[1];
    // Lanes: channel 0 and 1 of one frame, then of the next.
    auto both = [](float a, float b) { return _mm_setr_ps(a, b, a, b); };
    const __m128 guard = _mm_set1_ps(kDenormalGuard);
    const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f), twice = _mm_set1_ps(2.0f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 phase = _mm_setr_ps(c0.phase, c1.phase, 0, 0);
    __m128 direction = _mm_setr_ps(c0.direction, c1.direction, 1, 1);
    const __m128 increment = _mm_setr_ps(c0.phaseIncrement, c1.phaseIncrement, 0, 0);
    const __m128 shapeA = both(c0.shapeA, c1.shapeA);
    const __m128 b5 =
        both(c0.shapeSelector == 5 ? c0.shapeB : 0.0f, c1.shapeSelector == 5 ? c1.shapeB : 0.0f);
    const __m128 b9 =
        both(c0.shapeSelector == 9 ? c0.shapeB : 0.0f, c1.shapeSelector == 9 ? c1.shapeB : 0.0f);
    const __m128 filterDepth = both(c0.filterDepth, c1.filterDepth);
    const __m128 delayDepth = both(c0.delayDepth, c1.delayDepth);
    const __m128 delayScale = both(c0.delayScale, c1.delayScale);
    const __m128 mix = both(c0.mix, c1.mix);
    const __m128 direct = both(1.0f - c0.mix, 1.0f - c1.mix);
    const __m128 gain = _mm_set1_ps(1.45f), zero = _mm_setzero_ps();
    // The input bypass smoothers: input 0 of both channels, then input 1 (silent here).
    __m128 bypass = _mm_setr_ps(c0.bypass[0], c1.bypass[0], c0.bypass[1], c1.bypass[1]);
    const __m128 target =
        _mm_setr_ps(c0.bypassTarget[0], c1.bypassTarget[0], c0.bypassTarget[1], c1.bypassTarget[1]);
    auto smooth = [&](__m128 b) {
        return _mm_add_ps(b, _mm_mul_ps(_mm_add_ps(_mm_sub_ps(target, b), guard), _mm_set1_ps(0.001f)));
    };
    // Settled smoothers stay where they are: the block then mixes with constants.
    const bool settled = _mm_movemask_ps(_mm_cmpeq_ps(smooth(bypass), bypass)) == 15;
    // The pre-emphasis in lanes 0 and 1 and the first low-pass in lanes 2 and 3: they run on
    // different groups, so one step takes a frame through both.
    ScanBiquadPair front(c0.preFilter, c1.preFilter, &c0.lowPass1, &c1.lowPass1),
        low2(c0.lowPass2, c1.lowPass2);
    const __m128 keepLow = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0));
    const __m128 keepHigh = _mm_castsi128_ps(_mm_setr_epi32(0, 0, -1, -1));
    ScanLine line0(c0), line1(c1);

    // Each serial pass steps two frames an iteration and keeps whole registers in the group's
    // arrays, so no load waits on two narrower stores.
    // The pre-emphasis of one group runs beside the low-passes of the group before, so the three
    // recursions overlap: what the older group still needs is kept in a second set of arrays.
    constexpr int32_t kGroup = 32;
    alignas(16) float ph[2 * kGroup], in[2 * kGroup], delay[2 * kGroup], res[2 * kGroup];
    alignas(16) float passSets[2][2 * kGroup], scanInSets[2][2 * kGroup], ctlSets[2][2 * kGroup],
        scanSets[2][2 * kGroup];
    auto lfo = [&] {
        phase = _mm_add_ps(phase, _mm_mul_ps(direction, increment));
        const __m128 turn = _mm_cmple_ps(half, _mm_mul_ps(direction, phase));
        phase = _mm_or_ps(_mm_and_ps(turn, _mm_sub_ps(direction, phase)), _mm_andnot_ps(turn, phase));
        direction = _mm_xor_ps(direction, _mm_and_ps(turn, sign));
        return phase;
    };
    auto mixIn = [&](__m128 a, __m128 first, __m128 second, float* byp, float* raw) {
        _mm_store_ps(byp, _mm_add_ps(_mm_mul_ps(first, a), _mm_mul_ps(second, zero)));
        _mm_store_ps(raw, _mm_mul_ps(gain, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, first), a),
                                                      _mm_mul_ps(_mm_sub_ps(one, second), zero))));
    };
    const __m128 settled0 = _mm_movelh_ps(bypass, bypass), settled1 = _mm_movehl_ps(bypass, bypass);
    const __m128 limit = _mm_set1_ps(0.5f - 1.0e-6f);
    const __m128 lineLength = both(float(c0.length), float(c1.length));
    const __m128i lineMask = _mm_setr_epi32(c0.length - 1, c1.length - 1, c0.length - 1, c1.length - 1);
    const __m128 reachLimit = both(float(c0.length - 2 * kGroup), float(c1.length - 2 * kGroup));
    const bool aligned = c0.readBase == float(c0.writeIndex) && c1.readBase == float(c1.writeIndex);
    // The older group's output: its low-passes have run, what is left is the mix.
    auto emit = [&](int32_t from, int32_t frames, int32_t set) {
        const float* pass = passSets[set];
        const float* scanIn = scanInSets[set];
        const float* ctl = ctlSets[set];
        const float* scan = scanSets[set];
        if (frames == kGroup && los == 1 && ros == 1) {
            for (int32_t i = 0; i < 2 * kGroup; i += 8) {
                const __m128 c = _mm_load_ps(ctl + i), d = _mm_load_ps(ctl + i + 4);
                const __m128 y = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, c), _mm_load_ps(scan + i)),
                                            _mm_mul_ps(c, _mm_load_ps(res + i)));
                const __m128 z = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, d), _mm_load_ps(scan + i + 4)),
                                            _mm_mul_ps(d, _mm_load_ps(res + i + 4)));
                const __m128 o =
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(direct, _mm_load_ps(scanIn + i)), _mm_mul_ps(mix, y)),
                               _mm_load_ps(pass + i));
                const __m128 q = _mm_add_ps(
                    _mm_add_ps(_mm_mul_ps(direct, _mm_load_ps(scanIn + i + 4)), _mm_mul_ps(mix, z)),
                    _mm_load_ps(pass + i + 4));
                _mm_storeu_ps(lo + from + i / 2, _mm_shuffle_ps(o, q, _MM_SHUFFLE(2, 0, 2, 0)));
                _mm_storeu_ps(ro + from + i / 2, _mm_shuffle_ps(o, q, _MM_SHUFFLE(3, 1, 3, 1)));
            }
            return;
        }
        for (int32_t i = 0; i < 2 * frames; i += 4) {
            const __m128 c = _mm_load_ps(ctl + i);
            const __m128 y = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, c), _mm_load_ps(scan + i)),
                                        _mm_mul_ps(c, _mm_load_ps(res + i)));
            const __m128 o =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(direct, _mm_load_ps(scanIn + i)), _mm_mul_ps(mix, y)),
                           _mm_load_ps(pass + i));
            const std::ptrdiff_t f = from + i / 2;
            _mm_store_ss(lo + f * los, o);
            _mm_store_ss(ro + f * ros, _mm_shuffle_ps(o, o, 1));
            if (i + 2 < 2 * frames) {
                _mm_store_ss(lo + (f + 1) * los, _mm_movehl_ps(o, o));
                _mm_store_ss(ro + (f + 1) * ros, _mm_shuffle_ps(o, o, 3));
            }
        }
    };
    auto lowPasses = [&](const float* scan, int32_t i, int32_t frames) {
        const __m128 v = _mm_load_ps(scan + 2 * i);
        const __m128 fa = front.StepKeeping(_mm_movelh_ps(zero, v), keepLow);
        const __m128 ya = low2.Step(_mm_movehl_ps(fa, fa));
        __m128 yb = zero;
        if (i + 1 < frames) {
            const __m128 fb = front.StepKeeping(_mm_movehl_ps(v, zero), keepLow);
            yb = low2.Step(_mm_movehl_ps(fb, fb));
        }
        _mm_store_ps(res + 2 * i, _mm_movelh_ps(ya, yb));
    };
    // Four interpolated reads, frames i and i + 1 of both lines, from the frames' read positions.
    float* scan = nullptr;
    auto readLines = [&](__m128 base, int32_t i, bool two) __attribute__((always_inline)) {
        __m128 at = _mm_add_ps(base, _mm_load_ps(delay + 2 * i));
        at = _mm_sub_ps(at, _mm_and_ps(_mm_cmple_ps(lineLength, at), lineLength));
        at = _mm_and_ps(_mm_cmple_ps(zero, at), at);
        __m128i k = _mm_cvttps_epi32(at);
        const __m128i over = _mm_cmpgt_epi32(k, lineMask);
        k = _mm_or_si128(_mm_andnot_si128(over, k), _mm_and_si128(over, lineMask));
        const __m128 f = _mm_sub_ps(at, _mm_cvtepi32_ps(k));
        alignas(16) int32_t ks[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(ks), k);
        const float* l0 = line0.line;
        const float* l1 = line1.line;
        __m128 v0, v1;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(k, lineMask)) == 0) {
            // Each sample and the one after it as one pair.
            const __m128 p0 = _mm_loadl_pi(zero, reinterpret_cast<const __m64*>(l0 + ks[0]));
            const __m128 p1 = _mm_loadl_pi(zero, reinterpret_cast<const __m64*>(l1 + ks[1]));
            const __m128 p2 = _mm_loadl_pi(zero, reinterpret_cast<const __m64*>(l0 + ks[2]));
            const __m128 p3 = _mm_loadl_pi(zero, reinterpret_cast<const __m64*>(l1 + ks[3]));
            const __m128 a = _mm_unpacklo_ps(p0, p1), b = _mm_unpacklo_ps(p2, p3);
            v0 = _mm_movelh_ps(a, b);
            v1 = _mm_movehl_ps(b, a);
        } else {
            alignas(16) int32_t ks1[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(ks1),
                            _mm_and_si128(_mm_add_epi32(k, _mm_set1_epi32(1)), lineMask));
            v0 = _mm_setr_ps(l0[ks[0]], l1[ks[1]], l0[ks[2]], l1[ks[3]]);
            v1 = _mm_setr_ps(l0[ks1[0]], l1[ks1[1]], l0[ks1[2]], l1[ks1[3]]);
        }
        __m128 y = _mm_add_ps(v0, _mm_mul_ps(_mm_sub_ps(v1, v0), f));
        if (!two) y = _mm_movelh_ps(y, zero);
        _mm_store_ps(scan + 2 * i, y);
    };
    int32_t olderAt = 0, olderFrames = 0, set = 0;
    for (int32_t at = 0; at < n; at += kGroup, set ^= 1) {
        const int32_t g = std::min(kGroup, n - at);
        const int32_t lanes = 2 * g;
        float* pass = passSets[set];
        float* scanIn = scanInSets[set];
        float* ctl = ctlSets[set];
        scan = scanSets[set];
        const float* olderScan = scanSets[set ^ 1];
        // No LFO turns within the group: the phases only advance, as the full step would do.
        const __m128 dinc = _mm_mul_ps(direction, increment);
        const __m128 reach =
            _mm_add_ps(_mm_mul_ps(direction, phase), _mm_mul_ps(_mm_set1_ps(float(kGroup)), increment));
        const bool straight = (_mm_movemask_ps(_mm_cmplt_ps(reach, limit)) & 3) == 3;
        // Whole groups of contiguous inputs come in four frames at a time.
        const bool contiguous = g == kGroup && ls == 1 && rs == 1;
        if (contiguous) {
            for (int32_t i = 0; i < kGroup; i += 4) {
                const __m128 a = _mm_loadu_ps(l + at + i), b = _mm_loadu_ps(r + at + i);
                _mm_store_ps(in + 2 * i, _mm_unpacklo_ps(a, b));
                _mm_store_ps(in + 2 * i + 4, _mm_unpackhi_ps(a, b));
            }
        }
        // The LFOs and inputs two frames at a time.
        for (int32_t i = 0; i < g; i += 2) {
            const std::ptrdiff_t fa = at + i, fb = at + i + 1;
            const bool two = i + 1 < g;
            __m128 pa, pb = zero;
            if (straight) {
                pa = phase = _mm_add_ps(phase, dinc);
                if (two) pb = phase = _mm_add_ps(phase, dinc);
            } else {
                pa = lfo();
                if (two) pb = lfo();
            }
            _mm_store_ps(ph + 2 * i, _mm_movelh_ps(pa, pb));
            if (!contiguous)
                _mm_store_ps(in + 2 * i, two ? _mm_setr_ps(l[fa * ls], r[fa * rs], l[fb * ls], r[fb * rs])
                                             : _mm_setr_ps(l[fa * ls], r[fa * rs], 0.0f, 0.0f));
            if (!settled) {
                const __m128 a = _mm_load_ps(in + 2 * i);
                const __m128 ba = bypass = smooth(bypass);
                const __m128 bb = two ? (bypass = smooth(bypass)) : ba;
                mixIn(a, _mm_movelh_ps(ba, bb), _mm_movehl_ps(bb, ba), pass + 2 * i, scanIn + 2 * i);
            }
        }
        if (lanes < 2 * kGroup) {
            std::fill(ph + lanes, ph + 2 * kGroup, 0.0f);
            std::fill(in + lanes, in + 2 * kGroup, 0.0f);
            std::fill(pass + lanes, pass + 2 * kGroup, 0.0f);
            std::fill(scanIn + lanes, scanIn + 2 * kGroup, 0.0f);
        }
        // The scan positions and, with settled smoothers, the input mix, two frames at a time.
        for (int32_t i = 0; i < lanes; i += 4) {
            const __m128 x = _mm_mul_ps(twice, _mm_load_ps(ph + i));
            const __m128 x4 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(x, x), x), x);
            const __m128 p =
                _mm_add_ps(_mm_add_ps(shapeA, _mm_mul_ps(b5, x4)), _mm_mul_ps(_mm_mul_ps(b9, x4), x4));
            const __m128 s = _mm_mul_ps(half, _mm_add_ps(one, _mm_mul_ps(x, p)));
            _mm_store_ps(ctl + i, _mm_mul_ps(filterDepth, s));
            _mm_store_ps(delay + i, _mm_mul_ps(_mm_mul_ps(delayDepth, s), delayScale));
            if (settled) mixIn(_mm_load_ps(in + i), settled0, settled1, pass + i, scanIn + i);
        }
        // The pre-emphasis, and the older group's low-passes beside it.
        if (olderFrames == kGroup && g == kGroup) {
            for (int32_t i = 0; i < kGroup; i += 2) {
                const __m128 v = _mm_load_ps(scanIn + 2 * i), o = _mm_load_ps(olderScan + 2 * i);
                const __m128 ya = front.Step(_mm_movelh_ps(v, o));
                const __m128 yb = front.Step(_mm_movehl_ps(o, v));
                _mm_store_ps(scanIn + 2 * i, _mm_movelh_ps(ya, yb));
                const __m128 ra = low2.Step(_mm_movehl_ps(ya, ya));
                const __m128 rb = low2.Step(_mm_movehl_ps(yb, yb));
                _mm_store_ps(res + 2 * i, _mm_movelh_ps(ra, rb));
            }
        } else {
            for (int32_t i = 0; i < g; i += 2) {
                const __m128 v = _mm_load_ps(scanIn + 2 * i);
                const __m128 ya = front.StepKeeping(v, keepHigh);
                const __m128 yb = i + 1 < g ? front.StepKeeping(_mm_movehl_ps(v, v), keepHigh) : zero;
                _mm_store_ps(scanIn + 2 * i, _mm_movelh_ps(ya, yb));
            }
            for (int32_t i = 0; i < olderFrames; i += 2)
                lowPasses(olderScan, i, olderFrames);
        }
        if (olderFrames > 0) emit(olderAt, olderFrames, set ^ 1);
        // Each line's write and read. With the read position on the write position and every
        // delay short of the line by more than a group, a group's writes can all go first.
        // Only this group's lanes: a short last group leaves the rest of the array unwritten.
        __m128 short_ = _mm_cmplt_ps(_mm_load_ps(delay), reachLimit);
        for (int32_t i = 4; i < lanes; i += 4)
            short_ = _mm_and_ps(short_, _mm_cmplt_ps(_mm_load_ps(delay + i), reachLimit));
        if (aligned && _mm_movemask_ps(short_) == 15) {
            if (g == kGroup && line0.write >= kGroup - 1 && line1.write >= kGroup - 1) {
                // No wrap within the group: each channel's four frames go in as one reversed store,
                // and the read positions count down from the write positions.
                const int32_t w0 = line0.write, w1 = line1.write;
                for (int32_t i = 0; i < kGroup; i += 4) {
                    const __m128 a = _mm_load_ps(scanIn + 2 * i), b = _mm_load_ps(scanIn + 2 * i + 4);
                    const __m128 left = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
                    const __m128 right = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
                    _mm_storeu_ps(line0.line + (w0 - i - 3),
                                  _mm_shuffle_ps(left, left, _MM_SHUFFLE(0, 1, 2, 3)));
                    _mm_storeu_ps(line1.line + (w1 - i - 3),
                                  _mm_shuffle_ps(right, right, _MM_SHUFFLE(0, 1, 2, 3)));
                }
                __m128 base = _mm_setr_ps(float(w0), float(w1), float(w0 - 1), float(w1 - 1));
                for (int32_t i = 0; i < kGroup; i += 2, base = _mm_sub_ps(base, twice))
                    readLines(base, i, true);
                line0.Skip(kGroup);
                line1.Skip(kGroup);
            } else {
                for (int32_t i = 0; i < g; i += 2) {
                    const __m128 v = _mm_load_ps(scanIn + 2 * i);
                    const bool two = i + 1 < g;
                    const float b0a = line0.Write(_mm_cvtss_f32(v));
                    const float b1a = line1.Write(ScanLane1(v));
                    float b0b = 0.0f, b1b = 0.0f;
                    if (two) {
                        b0b = line0.Write(_mm_cvtss_f32(_mm_movehl_ps(v, v)));
                        b1b = line1.Write(_mm_cvtss_f32(_mm_shuffle_ps(v, v, 3)));
                    }
                    readLines(_mm_setr_ps(b0a, b1a, b0b, b1b), i, two);
                }
            }
        } else {
            for (int32_t i = 0; i < g; i += 2) {
                const __m128 v = _mm_load_ps(scanIn + 2 * i), d = _mm_load_ps(delay + 2 * i);
                const float t0 = line0.Tap(_mm_cvtss_f32(v), _mm_cvtss_f32(d));
                const float t1 = line1.Tap(ScanLane1(v), ScanLane1(d));
                float t2 = 0.0f, t3 = 0.0f;
                if (i + 1 < g) {
                    t2 = line0.Tap(_mm_cvtss_f32(_mm_movehl_ps(v, v)), _mm_cvtss_f32(_mm_movehl_ps(d, d)));
                    t3 = line1.Tap(_mm_cvtss_f32(_mm_shuffle_ps(v, v, 3)),
                                   _mm_cvtss_f32(_mm_shuffle_ps(d, d, 3)));
                }
                _mm_store_ps(scan + 2 * i, _mm_setr_ps(t0, t1, t2, t3));
            }
        }
        olderAt = at;
        olderFrames = g;
    }
    for (int32_t i = 0; i < olderFrames; i += 2)
        lowPasses(scanSets[set ^ 1], i, olderFrames);
    if (olderFrames > 0) emit(olderAt, olderFrames, set ^ 1);
    c0.phase = _mm_cvtss_f32(phase);
    c1.phase = ScanLane1(phase);
    c0.direction = _mm_cvtss_f32(direction);
    c1.direction = ScanLane1(direction);
    if (!settled) {
        alignas(16) float b[4];
        _mm_store_ps(b, bypass);
        c0.bypass[0] = b[0];
        c1.bypass[0] = b[1];
        c0.bypass[1] = b[2];
        c1.bypass[1] = b[3];
    }
    front.Save(c0.preFilter, c1.preFilter, &c0.lowPass1, &c1.lowPass1);
    low2.Save(c0.lowPass2, c1.lowPass2);
    line0.Save(c0);
    line1.Save(c1);
}

} // namespace mizar::plugins
