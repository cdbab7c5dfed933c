/*
 * Runs a room reverb on one or two channels. Each piece of input is low-passed, written into its
 * channel's pre-delay line and tapped there for early reflections; the sum of those lines passes a
 * late line, parallel combs, a band split and four all-passes per channel, and is then mixed with
 * the reflections and the dry input. Configure must succeed before SetParams, which limits delays
 * by the allocated lengths, and Reset follows SetParams because it copies the wet and dry targets.
 * The pre-delay and late lines share one write counter.
 */
#include "plugins/effectdsp/large_reverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>

namespace mizar::plugins {
namespace {

constexpr double kPi = 3.14159265358979;
constexpr float kShapeS = 1.2872f;
constexpr float kShapeS2 = 0.4142f;
// Ratios of the comb lengths to the first comb's. They are unequal so the combs' echoes do not
// fall together; a density below full runs only the leading entries.
constexpr float kCombScale[LargeReverbKernel::kCombs] = {1.0f,    1.45f,   1.2193f, 1.711f,
                                                         1.8521f, 1.3531f, 1.109f};
// One row per channel. The rows differ slightly, so the two channels, fed the same comb sum, come
// out with different echo patterns.
constexpr float kAllpassScale[2][4] = {{0.001f, 0.00585f, 0.0197f, 0.0093f},
                                       {0.00101f, 0.00595f, 0.01901f, 0.00925f}};
// Multiplied by the sample rate this gives samples of travel per metre, about 139.5 at 48000.
constexpr float kSamplesPerMetre = 0.0029069767f; // 1 / 344 m/s

// rho and mono are distances as multiples of the room size, theta is an angle in radians. Two
// channels use rho with theta, one channel uses mono; entries from count on are zero and unread.
struct RoomShape {
    int32_t count;
    float rho[11];
    float theta[11];
    float mono[11];
};
// Indexed by room shape minus 3. Each mono list must start with its smallest value, because delays
// are taken relative to mono[0] and a negative one would read ahead of the current position. An
// angle of 1.571 has a cosine near 0, so those taps reach both channels at almost the same time.
constexpr RoomShape kShapes[5] = {
    {11,
     {1.841f, 1.954f, 1.772f, 1.818f, 1.932f, 2.045f, 2.341f, 1.911f, 1.568f, 1.477f, 1.528f},
     {1.448f, 0.873f, -0.593f, -2.0595f, 2.897f, 2.705f, 1.832f, 1.571f, 1.571f, 1.571f, 1.571f},
     {1.091f, 1.477f, 1.523f, 1.568f, 1.772f, 1.818f, 1.841f, 1.932f, 1.955f, 2.045f, 2.341f}},
    {10,
     {1.814f, 1.721f, 1.616f, 1.605f, 1.465f, 1.907f, 1.628f, 1.581f, 1.477f, 1.931f},
     {1.449f, 1.745f, 0.733f, 2.531f, -0.227f, -1.92f, 1.571f, 1.571f, 1.571f, 1.571f},
     {1.093f, 1.814f, 1.721f, 1.616f, 1.605f, 1.465f, 1.907f, 1.628f, 1.581f, 1.477f}},
    {8,
     {2.078f, 1.61f, 1.844f, 1.7922f, 1.532f, 1.455f, 1.519f, 1.688f},
     {1.099f, 1.588f, 2.263f, -2.007f, -0.0523f, 1.571f, 1.571f, 1.571f},
     {1.4545f, 1.61f, 1.844f, 1.7922f, 1.532f, 2.0779f, 1.519f, 1.688f}},
    {7,
     {1.516f, 1.983f, 1.55f, 1.8f, 1.866f, 1.45f, 1.6233f},
     {1.1519f, 1.7977f, 2.7227f, -1.1693f, 1.571f, 1.571f, 1.571f},
     {1.2333f, 1.9833f, 1.55f, 1.8f, 1.8667f, 1.45f, 1.5167f}},
    {5,
     {1.5f, 1.6f, 1.6333f, 1.8f, 1.5667f},
     {-2.234f, 1.0297f, 2.0594f, 1.571f, 1.571f},
     {1.5f, 1.6f, 1.6333f, 1.8f, 1.5667f}},
};

// Callers wrap indices with length - 1 as a mask, which works only for powers of two: 9600 gives
// 16384. The cap of 2^28 keeps four bytes per float within int32_t.
int32_t PowerOfTwoAtLeast(int64_t n) {
    int64_t p = 1;
    while (p < n && p < (int64_t(1) << 28))
        p *= 2;
    return int32_t(p);
}

} // namespace

bool ReverbDelayElement::ReverbDelayElementAllocate(int32_t max_length) noexcept {
    // The old line goes first, so after a failed allocation line is null and length is 0, which
    // Process takes as nothing to do.
    ReverbDelayElementFree();
    const int32_t n = PowerOfTwoAtLeast(std::max(max_length, 1));
    if (!graphics::GlobalBlockAlloc(block, n * int32_t(sizeof(float)))) return false;
    line = static_cast<float*>(block.memory);
    length = n;
    delay = n - 1;
    ReverbDelayElementReset();
    return true;
}

void ReverbDelayElement::ReverbDelayElementFree() noexcept {
    graphics::GlobalBlockFree(block);
    line = nullptr;
    length = 0;
}

// A delay equal to the whole length is allowed: the write then lands on the cell just read and
// comes round one lap later.
void ReverbDelayElement::ReverbDelayElementSetDelay(int32_t d) noexcept {
    // A delay of 0 would read the sample about to be written: it is one sample at least.
    delay = std::clamp(d, 1, std::max(length, 1));
}

void ReverbDelayElement::ReverbDelayElementSetDamping(float k) noexcept {
    damping = k >= 0.0f ? std::min(k, 1.0f) : 0.0f;
}

void ReverbDelayElement::ReverbDelayElementSetCoefficient(float g) noexcept {
    coefficient = g == g ? std::clamp(g, -1.0f, 1.0f) : 0.0f;
    // Mode 1 makes an all-pass: g = 0.5 stores 0.75 of the input and passes -0.5 of it straight
    // through. The other mode is a comb with no direct part, whose undamped echoes have gains g, g
    // squared and so on. The gains are worked out here, so mode has to be set before the
    // coefficient.
    if (mode == 1) {
        inputGain = 1.0f - coefficient * coefficient;
        directGain = -coefficient;
    } else {
        inputGain = coefficient;
        directGain = 0.0f;
    }
}

void ReverbDelayElement::ReverbDelayElementReset() noexcept {
    if (line) std::memset(line, 0, sizeof(float) * size_t(length));
    read = 0;
    lastRaw = 0.0f;
}

namespace {

bool LargeReverbHasEightLanes() noexcept {
    // Asked once and kept. ReverbEightFrames uses AVX2 instructions, so it must not be called when
    // this is false.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Groups of eight frames of a delay element of a delay of eight or more, while neither the reads
// nor the writes of a group wrap; the frames it ran.
[[gnu::target("avx2")]] int32_t ReverbEightFrames(float* line, uint32_t mask, uint32_t length, uint32_t& r,
                                                  uint32_t d, float& prev, float k, float g, float ig,
                                                  float dg, float e, const float* in, float* out,
                                                  int32_t frames) noexcept {
    const __m256 kv = _mm256_set1_ps(k), rest = _mm256_set1_ps(1.0f - k), gv = _mm256_set1_ps(g);
    const __m256 igv = _mm256_set1_ps(ig), dgv = _mm256_set1_ps(dg), ev = _mm256_set1_ps(e);
    const __m256 guard = _mm256_set1_ps(kDenormalGuard);
    // Lane i takes raw sample i - 1; lane 0 is then replaced by prev, the raw sample before the
    // group, to give the damping filter its neighbours.
    const __m256i back = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
    const bool damped = k > 0.0f;
    const uint32_t last = length - 8;
    int32_t n = 0;
    for (; n + 8 <= frames; n += 8) {
        const uint32_t w = (r + d) & mask;
        if (r > last || w > last) break;
        const __m256 raw = _mm256_loadu_ps(line + r);
        __m256 v = raw;
        if (damped) {
            const __m256 before =
                _mm256_blend_ps(_mm256_permutevar8x32_ps(raw, back), _mm256_set1_ps(prev), 1);
            v = _mm256_add_ps(_mm256_mul_ps(kv, before), _mm256_mul_ps(rest, raw));
        }
        prev = _mm_cvtss_f32(_mm_shuffle_ps(_mm256_extractf128_ps(raw, 1), _mm256_extractf128_ps(raw, 1),
                                            _MM_SHUFFLE(3, 3, 3, 3)));
        const __m256 x = _mm256_add_ps(_mm256_loadu_ps(in + n), guard);
        _mm256_storeu_ps(line + w, _mm256_add_ps(_mm256_mul_ps(v, gv), _mm256_mul_ps(x, igv)));
        // Same grouping as in the single step, since regrouping float additions would change the
        // rounding. The input was loaded before this store, so in and out may be the same buffer.
        _mm256_storeu_ps(out + n, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, dgv),
                                                              _mm256_mul_ps(ev, _mm256_loadu_ps(out + n))),
                                                v));
        r = (r + 8) & mask;
    }
    return n;
}

} // namespace

// The eight-lane, four-lane and single paths share the read index and the last raw sample, so they
// can alternate in one call. Both are stored back at the end for the next call.
void ReverbDelayElement::ReverbDelayElementProcess(const float* in, float* out, int32_t frames) noexcept {
    if (!line) return;
    const uint32_t mask = uint32_t(length - 1);
    const float k = damping, g = coefficient, ig = inputGain, dg = directGain, e = accumulate;
    uint32_t r = uint32_t(read) & mask;
    const uint32_t d = uint32_t(delay);
    float prev = lastRaw;
    int32_t n = 0;
    auto step = [&] {
        const float x = in[n] + kDenormalGuard;
        const float raw = line[r];
        float v = raw;
        // A weighted mean of two neighbouring raw samples: at k = 0.5 a constant passes unchanged
        // and an alternating signal cancels. Inside the feedback loop this makes high frequencies
        // die sooner.
        if (k > 0.0f) v = k * prev + (1.0f - k) * raw;
        prev = raw;
        line[(r + d) & mask] = v * g + x * ig;
        out[n] = x * dg + e * out[n] + v;
        r = (r + 1) & mask;
        ++n;
    };
    // Four frames at a time where a group's reads of the line come before its writes (a delay of
    // four or more), with the same operations frame by frame as the step; a group whose reads or
    // writes would wrap takes single steps.
    if (vector && d >= 4 && length >= 8) {
        const __m128 kv = _mm_set1_ps(k), rest = _mm_set1_ps(1.0f - k), gv = _mm_set1_ps(g);
        const __m128 igv = _mm_set1_ps(ig), dgv = _mm_set1_ps(dg), ev = _mm_set1_ps(e);
        const __m128 guard = _mm_set1_ps(kDenormalGuard);
        const bool damped = k > 0.0f;
        const uint32_t last = uint32_t(length) - 4;
        // Eight lanes need a delay of eight or more, or a group would read cells it has yet to
        // write.
        const bool eight = d >= 8 && length >= 16 && LargeReverbHasEightLanes();
        while (n + 4 <= frames) {
            if (eight && n + 8 <= frames)
                n += ReverbEightFrames(line, mask, uint32_t(length), r, d, prev, k, g, ig, dg, e, in + n,
                                       out + n, frames - n);
            if (n + 4 > frames) break;
            const uint32_t w = (r + d) & mask;
            // With length 16, last is 12: a start at 13 would touch cell 16, so single steps carry
            // the index past the end.
            if (r > last || w > last) {
                step();
                continue;
            }
            const __m128 raw = _mm_loadu_ps(line + r);
            __m128 v = raw;
            if (damped) {
                const __m128 before =
                    _mm_move_ss(_mm_shuffle_ps(raw, raw, _MM_SHUFFLE(2, 1, 0, 0)), _mm_set_ss(prev));
                v = _mm_add_ps(_mm_mul_ps(kv, before), _mm_mul_ps(rest, raw));
            }
            prev = _mm_cvtss_f32(_mm_shuffle_ps(raw, raw, _MM_SHUFFLE(3, 3, 3, 3)));
            const __m128 x = _mm_add_ps(_mm_loadu_ps(in + n), guard);
            _mm_storeu_ps(line + w, _mm_add_ps(_mm_mul_ps(v, gv), _mm_mul_ps(x, igv)));
            _mm_storeu_ps(
                out + n,
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, dgv), _mm_mul_ps(ev, _mm_loadu_ps(out + n))), v));
            r = (r + 4) & mask;
            n += 4;
        }
    }
    while (n < frames)
        step();
    lastRaw = prev;
    read = int32_t(r);
}

void ReverbSection::Design(float hz, float sample_rate, bool high_pass) noexcept {
    // The floor of 1 Hz keeps tan away from 0, as LimitCorner returns 0 for a corner that is not
    // positive. For 6000 Hz at 48000, c is 2.414.
    const double f = std::max(double(LimitCorner(hz, sample_rate)), 1.0);
    const double c = 1.0 / std::tan(kPi * f / double(sample_rate));
    highPass = high_pass;
    if (!high_pass) {
        // Scaled for unity gain at 0 Hz: 1 + a1 + a2 equals 4 g, which matches the sum of the 1,
        // 2, 1 weights in Step. At c = 2.414, g is about 0.153.
        const double g1 = 1.0 / ((kShapeS + kShapeS2 * c) * c + 1.0);
        g = float(g1);
        a1 = float(2.0 * (1.0 - kShapeS2 * c * c) * g1);
        a2 = float((1.0 - kShapeS * c + kShapeS2 * c * c) * g1);
    } else {
        // Here 1 - a1 + a2 equals 4 g, so the gain is 1 at half the sample rate, while the 1, -2,
        // 1 weights in Step remove a constant.
        const double g2 = 1.0 / ((kShapeS + c) * c + kShapeS2);
        g = float(g2 * c * c);
        a1 = float(2.0 * (kShapeS2 - c * c) * g2);
        a2 = float((kShapeS2 - kShapeS * c + c * c) * g2);
    }
}

float ReverbSection::Step(float x) noexcept {
    // The guard keeps the recursion's state normal when the input falls silent.
    const float w = (x + kDenormalGuard) * g - a1 * w1 - a2 * w2;
    const float y = highPass ? w - 2.0f * w1 + w2 : w + 2.0f * w1 + w2;
    w2 = w1;
    w1 = w;
    return y;
}

namespace {

// Two sections side by side in the lanes of one register, each with the operations of Step.
void ReverbSectionPair(ReverbSection& a, const float* ina, float* outa, ReverbSection& b, const float* inb,
                       float* outb, int32_t frames) noexcept {
    // The recursion ties each sample to the one before, so the lanes hold two filters instead of
    // two moments in time. The upper two lanes carry zeros.
    const __m128 g = _mm_setr_ps(a.g, b.g, 0, 0), a1 = _mm_setr_ps(a.a1, b.a1, 0, 0);
    const __m128 a2 = _mm_setr_ps(a.a2, b.a2, 0, 0), guard = _mm_set1_ps(kDenormalGuard);
    const __m128 sign = _mm_setr_ps(a.highPass ? -1.0f : 1.0f, b.highPass ? -1.0f : 1.0f, 0, 0);
    const __m128 two = _mm_set1_ps(2.0f);
    __m128 w1 = _mm_setr_ps(a.w1, b.w1, 0, 0), w2 = _mm_setr_ps(a.w2, b.w2, 0, 0);
    for (int32_t n = 0; n < frames; ++n) {
        // Both inputs are loaded before either output is stored, so b may rewrite in place the
        // buffer that a is reading.
        const __m128 x = _mm_setr_ps(ina[n], inb[n], 0, 0);
        const __m128 w = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(_mm_add_ps(x, guard), g), _mm_mul_ps(a1, w1)),
                                    _mm_mul_ps(a2, w2));
        // w - 2 w1 is w + (-(2 w1)) exactly.
        const __m128 y = _mm_add_ps(_mm_add_ps(w, _mm_mul_ps(sign, _mm_mul_ps(two, w1))), w2);
        w2 = w1;
        w1 = w;
        outa[n] = _mm_cvtss_f32(y);
        outb[n] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    alignas(16) float s1[4], s2[4];
    _mm_store_ps(s1, w1);
    _mm_store_ps(s2, w2);
    a.w1 = s1[0], b.w1 = s1[1];
    a.w2 = s2[0], b.w2 = s2[1];
}

} // namespace

void ReverbSection::Run(const float* in, float* out, int32_t frames, float gain, bool add) noexcept {
    for (int32_t n = 0; n < frames; ++n) {
        const float y = Step(in[n]) * gain;
        out[n] = add ? out[n] + y : y;
    }
}

// Bounds the scratch buffers; a block of 0 would keep the piece loops from advancing.
LargeReverbKernel::LargeReverbKernel(int32_t block_size) : blockSize(std::clamp(block_size, 1, 8192)) {}

LargeReverbKernel::~LargeReverbKernel() {
    FreeAll();
}

void LargeReverbKernel::FreeAll() noexcept {
    graphics::GlobalBlockFree(lineBlock);
    graphics::GlobalBlockFree(bufferBlock);
    for (auto& bank : combs)
        for (auto& e : bank)
            e.ReverbDelayElementFree();
    for (auto& ch : allpasses)
        for (auto& e : ch)
            e.ReverbDelayElementFree();
    // A null lateLine is what tells ProcessorProcess that the kernel is not configured.
    preLines[0] = preLines[1] = lateLine = nullptr;
    for (auto& b : buffers)
        b = nullptr;
    preLength = lateLength = 0;
    inputChannels = outputChannels = 0;
}

int32_t LargeReverbKernel::LargeReverbKernelConfigure(int32_t inputs, int32_t outputs, float sample_rate) {
    const float fs = KernelConfigureRate(sample_rate);
    sampleRate = fs;
    smoothing = float(1.0 - std::exp(-2300.0 / (50.0 * double(fs))));
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    FreeAll();
    lateLength = PowerOfTwoAtLeast(int64_t(0.2 * double(fs)));
    preLength = PowerOfTwoAtLeast(int64_t(1.5 * double(fs)));
    const int64_t lineFloats = int64_t(lateLength) + int64_t(outputs) * preLength;
    // The 64 spare bytes leave room for rounding the start up to a multiple of 16, which takes at
    // most 15.
    bool ok = graphics::GlobalBlockAlloc(lineBlock, int32_t(lineFloats * 4 + 64));
    ok = ok && graphics::GlobalBlockAlloc(bufferBlock, int32_t(7 * blockSize * 4 + 64));
    for (int32_t b = 0; b < 2 && ok; ++b)
        for (int32_t k = 0; k < kCombs && ok; ++k) {
            ReverbDelayElement& e = combs[b][k];
            // The longest comb, at full spread, lasts 1.1 * 0.0029069767 * 1.8521 * 40 = 0.2369 s,
            // so its delay fits.
            ok = e.ReverbDelayElementAllocate(int32_t(0.237 * double(fs)));
            e.mode = 0;
            e.ReverbDelayElementSetDamping(0.5f);
            e.accumulate = k == 0 ? 0.0f : 1.0f;
        }
    for (int32_t c = 0; c < outputs && ok; ++c)
        for (int32_t j = 0; j < 4 && ok; ++j) {
            ReverbDelayElement& e = allpasses[c][j];
            ok = e.ReverbDelayElementAllocate(int32_t(0.067 * double(fs)));
            e.mode = 1;
            e.accumulate = 0.0f;
        }
    // A partly built kernel is undone, so it stays unconfigured and a process call returns 0
    // frames.
    if (!ok) {
        FreeAll();
        return kKernelNoMemory;
    }
    auto aligned = [](void* p) {
        return reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t(15));
    };
    float* lines = aligned(lineBlock.memory);
    std::memset(lines, 0, size_t(lineFloats) * 4);
    preLines[0] = lines;
    preLines[1] = outputs == 2 ? lines + preLength : nullptr;
    lateLine = lines + int64_t(outputs) * preLength;
    float* buf = aligned(bufferBlock.memory);
    std::memset(buf, 0, size_t(7 * blockSize) * 4);
    for (int32_t i = 0; i < 7; ++i)
        buffers[i] = buf + i * blockSize;
    for (auto& s : inputSections)
        s.Design(6000.0f, fs, false);
    write = 0;
    inputChannels = inputs;
    outputChannels = outputs;
    return 0;
}

int32_t LargeReverbKernel::LargeReverbKernelSetParams(float mix, float pre_delay, float initial_delay,
                                                      float room_size, float reverb_time, float density,
                                                      float low_ratio, float crossover, float low_level,
                                                      float balance, float high_cut, float spread,
                                                      float room_shape, float stereo_basis, float diffusion,
                                                      float sample_rate) {
    // Out-of-range values are pulled to a limit and the set-up goes on; clamp remembers the
    // refusal for the return value.
    KernelClamp clamp;
    mix = clamp(mix, 0.0f, 100.0f);
    pre_delay = clamp(pre_delay, 0.0f, 200.0f);
    initial_delay = clamp(initial_delay, 0.0f, 200.0f);
    room_size = clamp(room_size, 1.0f, 200.0f);
    reverb_time = clamp(reverb_time, 0.5f, 20.0f);
    density = clamp(density, 0.0f, 100.0f);
    low_ratio = clamp(low_ratio, 20.0f, 200.0f);
    crossover = clamp(crossover, 20.0f, 10000.0f);
    low_level = clamp(low_level, -100.0f, 12.0f);
    balance = clamp(balance, 0.0f, 100.0f);
    high_cut = clamp(high_cut, 1000.0f, 6000.0f);
    spread = clamp(spread, 0.0f, 200.0f);
    room_shape = clamp(room_shape, 3.0f, 7.0f);
    stereo_basis = clamp(stereo_basis, 0.0f, 2.0f);
    diffusion = clamp(diffusion, 0.0f, 100.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);

    const float m = mix * 0.01f;
    // Less gain at high density, where more combs add up: at full mix, spread 200 gives 2.0 with
    // density 0 and 0.6 with density 100.
    wet = 2.0f * (0.1f + 0.0045f * spread) * (1.0f - 0.007f * density) * m;
    dry = 1.0f - m;
    // The lines are sized for the configured rate: delays are kept inside them.
    const int32_t preLimit = std::max(preLength - 1, 1);
    const int32_t lateLimit = std::max(lateLength - 1, 1);
    // At least 1: RunPiece reads the cell at t before writing the one at t + preDelay, so 0 would
    // return a sample a whole lap old. 20 ms at 48000 gives 961.
    preDelay = std::min(TruncToInt(double(pre_delay) * fs * 0.001 + 1.0), preLimit);
    initialDelay = std::clamp(TruncToInt(double(initial_delay) * fs * 0.001), 1, lateLimit);
    late = balance * 0.01f;
    early = 1.0f - late;

    const double c = double(fs) * kSamplesPerMetre;
    const double R = room_size;
    const RoomShape& shape = kShapes[std::clamp(TruncToInt(room_shape), 3, 7) - 3];
    reflectionCount = shape.count;
    if (outputChannels == 2) {
        const double h = stereo_basis * 0.5;
        int32_t smallest = INT32_MAX;
        for (int32_t ch = 0; ch < 2; ++ch) {
            const double s = ch == 0 ? -1.0 : 1.0;
            for (int32_t j = 0; j < shape.count; ++j) {
                const double dj = R * shape.rho[j];
                // The path by the cosine rule from a point h to one side of the centre. With R =
                // 10, rho = 1.5 and h = 0 it is 15 m: 2093 samples at 48000 and a gain of 0.8 /
                // 2.25 = 0.356. The floor keeps rounding from giving a negative root and the gain
                // from dividing by zero.
                const double path =
                    std::sqrt(std::max(dj * dj + h * h + 2.0 * s * h * dj * std::cos(shape.theta[j]), 1e-12));
                reflectionDelay[ch][j] = TruncToInt(path * c);
                reflectionGain[ch][j] = float(0.8 / ((path / R) * (path / R)));
                smallest = std::min(smallest, reflectionDelay[ch][j]);
            }
        }
        // The smallest delay of both channels is subtracted, so the first reflection comes at 0
        // while the time differences between the channels survive. The upper limit keeps tap plus
        // pre-delay within the line.
        for (auto& row : reflectionDelay)
            for (int32_t j = 0; j < shape.count; ++j)
                row[j] = std::min(row[j] - smallest, preLimit - preDelay);
    } else {
        for (int32_t j = 0; j < shape.count; ++j) {
            reflectionDelay[0][j] =
                std::min(TruncToInt((double(shape.mono[j]) - shape.mono[0]) * c * R), preLimit - preDelay);
            reflectionGain[0][j] = float(0.8 / (double(shape.mono[j]) * shape.mono[j]));
        }
    }

    // The lower limit means no low band at all, rather than the gain of 0.00001 that the formula
    // below would give.
    lowOff = low_level <= -100.0f;
    // At 100 percent both banks would decay alike, so one is run and split into bands.
    singleDecay = low_ratio == 100.0f;
    reflectionsOnly = late == 0.0f;
    // An exact comparison works here: 100 times 0.01f rounds to exactly 1.
    lateOnly = late == 1.0f;
    for (auto& s : inputSections)
        s.Design(high_cut, fs, false);
    lowBand.Design(crossover, fs, false);
    highBand.Design(crossover, fs, true);
    lowGain = std::pow(10.0f, 0.05f * low_level);

    // Density 0 runs one comb, 50 runs four, 100 all seven.
    combCount = std::clamp(TruncToInt(0.06 * double(density) + 1.0), 1, kCombs);
    const double S = 0.1 + 0.005 * double(spread);
    for (int32_t b = 0; b < 2; ++b) {
        const double rt = b == 0 ? double(low_ratio) * 0.01 * reverb_time : double(reverb_time);
        for (int32_t k = 0; k < kCombs; ++k) {
            // lk is in samples. For spread 100, the first comb and 48000 it is 0.6 * 139.53 * 40,
            // about 3349, and a 2 s decay gives the coefficient 10^(-3 * 3349 / 96000) = 0.786.
            // Applied once every lk samples, that makes a fall of 60 dB in rt seconds.
            const double lk = S * c * kCombScale[k] * 40.0;
            combs[b][k].ReverbDelayElementSetDelay(TruncToInt(lk));
            combs[b][k].ReverbDelayElementSetCoefficient(
                float(std::pow(10.0, -3.0 * lk / (double(fs) * rt))));
        }
    }
    for (int32_t ch = 0; ch < 2; ++ch)
        for (int32_t j = 0; j < 4; ++j) {
            allpasses[ch][j].ReverbDelayElementSetDelay(TruncToInt(S * kAllpassScale[ch][j] * fs * 3.1));
            // Full diffusion gives 0.7, below 1, so the all-pass loop dies away.
            allpasses[ch][j].ReverbDelayElementSetCoefficient(0.007f * diffusion);
        }
    result = TruncToInt(double(reverb_time) * fs * 5.0);
    sampleRate = fs;
    return clamp.code();
}

// Clears the history but keeps delays and coefficients. The wet and dry gains jump to their
// current targets, so nothing glides from an earlier setting.
int32_t LargeReverbKernel::LargeReverbKernelReset() noexcept {
    for (auto& bank : combs)
        for (auto& e : bank)
            e.ReverbDelayElementReset();
    for (auto& ch : allpasses)
        for (auto& e : ch)
            e.ReverbDelayElementReset();
    for (auto& s : inputSections)
        s.w1 = s.w2 = 0.0f;
    lowBand.w1 = lowBand.w2 = highBand.w1 = highBand.w2 = 0.0f;
    if (buffers[0]) std::memset(buffers[0], 0, size_t(7 * blockSize) * 4);
    if (preLines[0]) std::memset(preLines[0], 0, sizeof(float) * size_t(preLength));
    if (preLines[1]) std::memset(preLines[1], 0, sizeof(float) * size_t(preLength));
    if (lateLine) std::memset(lateLine, 0, sizeof(float) * size_t(lateLength));
    write = 0;
    smoothWet = wet;
    smoothDry = dry;
    return 0;
}

int32_t LargeReverbKernel::ProcessorProcess(const ChannelBufferRecord* in,
                                            ChannelBufferRecord* out) noexcept {
    return KernelRunProcess(*this, lateLine != nullptr, KernelForm::StereoAware, in, out);
}

void LargeReverbKernel::ProcessChannel(const float* in, int32_t is, float* out, int32_t os, int32_t frames,
                                       int32_t, int32_t) noexcept {
    const float* ins[1] = {in};
    float* outs[1] = {out};
    // RunPiece may take no more than blockSize frames, the size of each scratch buffer: 1000
    // frames with a block of 512 run as 512 and 488.
    for (int32_t done = 0; done < frames; done += blockSize) {
        const int32_t n = std::min(blockSize, frames - done);
        const float* i[1] = {ins[0] + std::ptrdiff_t(done) * is};
        float* o[1] = {outs[0] + std::ptrdiff_t(done) * os};
        RunPiece(i, &is, o, &os, 1, n);
    }
}

void LargeReverbKernel::ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs,
                                             float* lo, int32_t los, float* ro, int32_t ros, int32_t frames,
                                             int32_t) noexcept {
    const int32_t is[2] = {ls, rs}, os[2] = {los, ros};
    for (int32_t done = 0; done < frames; done += blockSize) {
        const int32_t n = std::min(blockSize, frames - done);
        const float* i[2] = {l + std::ptrdiff_t(done) * ls, r + std::ptrdiff_t(done) * rs};
        float* o[2] = {lo + std::ptrdiff_t(done) * los, ro + std::ptrdiff_t(done) * ros};
        RunPiece(i, is, o, os, 2, n);
    }
}

// The dry signal is read from in again at the end, channel by channel, so out[0] must not overlap
// the samples of in[1].
void LargeReverbKernel::RunPiece(const float* const* in, const int32_t* is, float* const* out,
                                 const int32_t* os, int32_t channels, int32_t frames) noexcept {
    const uint32_t pm = uint32_t(preLength - 1), lm = uint32_t(lateLength - 1);
    const uint32_t w = write;
    // Buffers 0 and 1 hold filtered input, 2 and 3 reflections, 4 the comb input, 5 the low band
    // and 6 the comb sum. Buffers 4 and 5 are used again for the late output of each channel.
    float** b = buffers;
    for (int32_t ch = 0; ch < channels; ++ch) {
        float* f = b[ch];
        for (int32_t n = 0; n < frames; ++n)
            f[n] = in[ch][std::ptrdiff_t(n) * is[ch]];
    }
    // The channels' input sections side by side (each channel's samples as its own section gives them).
    if (vector && channels == 2)
        ReverbSectionPair(inputSections[0], b[0], b[0], inputSections[1], b[1], b[1], frames);
    else
        for (int32_t ch = 0; ch < channels; ++ch)
            inputSections[ch].Run(b[ch], b[ch], frames, 1.0f, false);
    for (int32_t ch = 0; ch < channels; ++ch) {
        float* f = b[ch];
        float* pre = preLines[ch];
        float* refl = b[2 + ch];
        const uint32_t p = uint32_t(preDelay);
        if (!lateOnly) {
            const int32_t* d = reflectionDelay[ch];
            const float* g = reflectionGain[ch];
            int32_t n = 0;
            // Four frames at a time where no tap of a group reads what the group writes.
            int32_t nearest = INT32_MAX;
            for (int32_t j = 0; j < reflectionCount; ++j)
                nearest = std::min(nearest, d[j]);
            // With a pre-delay of 1 and a tap of 2, the fourth frame would read the cell the first
            // frame writes, hence a sum of at least 4.
            if (vector && int64_t(nearest) + int64_t(p) >= 4 && preLength >= 8) {
                for (; n + 4 <= frames; n += 4) {
                    const uint32_t t = w + uint32_t(n);
                    __m128 sum = _mm_setzero_ps();
                    for (int32_t j = 0; j < reflectionCount; ++j) {
                        // The subtraction may go below 0; unsigned wrap and the mask turn it into
                        // the right cell. Near the end of the line the four samples are picked one
                        // by one.
                        const uint32_t at = (t - uint32_t(d[j])) & pm;
                        const __m128 tap = at + 4 <= uint32_t(preLength)
                                               ? _mm_loadu_ps(pre + at)
                                               : _mm_setr_ps(pre[at], pre[(at + 1) & pm], pre[(at + 2) & pm],
                                                             pre[(at + 3) & pm]);
                        sum = _mm_add_ps(sum, _mm_mul_ps(tap, _mm_set1_ps(g[j])));
                    }
                    _mm_storeu_ps(refl + n, sum);
                    const uint32_t to = (t + p) & pm;
                    if (to + 4 <= uint32_t(preLength)) {
                        _mm_storeu_ps(pre + to, _mm_loadu_ps(f + n));
                    } else {
                        for (int32_t j = 0; j < 4; ++j)
                            pre[(to + uint32_t(j)) & pm] = f[n + j];
                    }
                }
            }
            for (; n < frames; ++n) {
                const uint32_t t = w + uint32_t(n);
                float sum = 0.0f;
                for (int32_t j = 0; j < reflectionCount; ++j)
                    sum += pre[(t - uint32_t(d[j])) & pm] * g[j];
                refl[n] = sum;
                pre[(t + p) & pm] = f[n];
            }
        } else {
            // The early gain is 0 here, so the taps are skipped, but the pre-delay line must still
            // be filled because the late part reads it.
            for (int32_t n = 0; n < frames; ++n) {
                refl[n] = f[n];
                pre[(w + uint32_t(n) + p) & pm] = f[n];
            }
        }
    }
    if (!reflectionsOnly) {
        const uint32_t id = uint32_t(initialDelay);
        for (auto& bank : combs)
            for (auto& e : bank)
                e.vector = vector;
        for (auto& c : allpasses)
            for (auto& e : c)
                e.vector = vector;
        int32_t n = 0;
        // Four frames at a time where the late line's write of a group lies beyond its reads.
        if (vector && id >= 4 && lateLength >= 8) {
            for (; n + 4 <= frames; n += 4) {
                const uint32_t t = w + uint32_t(n);
                float x[4];
                for (int32_t j = 0; j < 4; ++j) {
                    // The whole piece is in the pre-delay lines by now, so the cell at t is filled
                    // even when the pre-delay is shorter than the piece.
                    x[j] = preLines[0][(t + uint32_t(j)) & pm];
                    if (channels == 2) x[j] += preLines[1][(t + uint32_t(j)) & pm];
                }
                for (int32_t j = 0; j < 4; ++j)
                    lateLine[(t + uint32_t(j) + id) & lm] = x[j];
                for (int32_t j = 0; j < 4; ++j) {
                    const uint32_t u = t + uint32_t(j);
                    b[4][n + j] = lateLine[(u - 1) & lm] + lateLine[u & lm];
                }
            }
        }
        for (; n < frames; ++n) {
            const uint32_t t = w + uint32_t(n);
            float x = preLines[0][t & pm];
            if (channels == 2) x += preLines[1][t & pm];
            lateLine[(t + id) & lm] = x;
            b[4][n] = lateLine[(t - 1) & lm] + lateLine[t & lm];
        }
        // Bank 0 rests when the low band is off or when bank 1 serves both bands.
        const bool bank0 = !singleDecay && !lowOff;
        for (int32_t k = 0; k < combCount; ++k) {
            // Combs after the first add into the bank's buffer.
            combs[0][k].accumulate = combs[1][k].accumulate = k == 0 ? 0.0f : 1.0f;
            if (bank0) combs[0][k].ReverbDelayElementProcess(b[4], b[5], frames);
            combs[1][k].ReverbDelayElementProcess(b[4], b[6], frames);
        }
        // The low band is taken before the high-pass rewrites buffer 6, so a single decay splits
        // the full-band bank into two complementary bands.
        if (vector && !lowOff) {
            // Both bands side by side: the low band reads each sample before the high band rewrites it.
            ReverbSectionPair(lowBand, singleDecay ? b[6] : b[5], b[5], highBand, b[6], b[6], frames);
        } else {
            if (!lowOff) lowBand.Run(singleDecay ? b[6] : b[5], b[5], frames, 1.0f, false);
            highBand.Run(b[6], b[6], frames, 1.0f, false);
        }
        if (!lowOff)
            for (int32_t n = 0; n < frames; ++n)
                b[6][n] += lowGain * b[5][n];
        // The comb input and the low band are finished with by now, so buffers 4 and 5 can take
        // the output; 6 stays untouched because both channels start from it. The later all-passes
        // work in place.
        for (int32_t ch = 0; ch < channels; ++ch) {
            float* dst = b[4 + ch];
            allpasses[ch][0].ReverbDelayElementProcess(b[6], dst, frames);
            for (int32_t j = 1; j < 4; ++j)
                allpasses[ch][j].ReverbDelayElementProcess(dst, dst, frames);
        }
    }
    const float lb = reflectionsOnly ? 0.0f : late, eb = early;
    const bool glide = smoothWet != wet || smoothDry != dry;
    float sw = smoothWet, sd = smoothDry;
    for (int32_t ch = 0; ch < channels; ++ch) {
        const float* lt = b[4 + ch];
        const float* refl = b[2 + ch];
        // Both channels glide from the same start values and only the last one's end values are
        // kept, so their gains stay equal frame by frame.
        float v = sw, dd = sd;
        int32_t n = 0;
        if (vector && !glide && os[ch] == 1 && is[ch] == 1) {
            // Settled gains: four frames at a time, the same operations.
            v = wet;
            dd = dry;
            const __m128 lbv = _mm_set1_ps(lb), ebv = _mm_set1_ps(eb), vv = _mm_set1_ps(v),
                         ddv = _mm_set1_ps(dd);
            const __m128 guard = _mm_set1_ps(kDenormalGuard);
            for (; n + 4 <= frames; n += 4) {
                // With reflections only, the late buffer was not filled for this piece, so it is
                // not read.
                const __m128 latePart = lb != 0.0f ? _mm_mul_ps(lbv, _mm_loadu_ps(lt + n)) : _mm_setzero_ps();
                const __m128 wetPart =
                    _mm_mul_ps(_mm_add_ps(latePart, _mm_mul_ps(ebv, _mm_loadu_ps(refl + n))), vv);
                _mm_storeu_ps(
                    out[ch] + n,
                    _mm_add_ps(_mm_add_ps(wetPart, _mm_mul_ps(ddv, _mm_loadu_ps(in[ch] + n))), guard));
            }
        }
        for (; n < frames; ++n) {
            if (glide) {
                v += ((wet - v) + kDenormalGuard) * smoothing;
                dd += ((dry - dd) + kDenormalGuard) * smoothing;
            } else {
                v = wet;
                dd = dry;
            }
            const float late_part = lb != 0.0f ? lb * lt[n] : 0.0f;
            out[ch][std::ptrdiff_t(n) * os[ch]] =
                (late_part + eb * refl[n]) * v + dd * in[ch][std::ptrdiff_t(n) * is[ch]] + kDenormalGuard;
        }
        if (ch == channels - 1) {
            sw = v;
            sd = dd;
        }
    }
    // Settled glides snap to their targets so the plain path is taken again.
    smoothWet = std::fabs(sw - wet) < 1e-6f ? wet : sw;
    smoothDry = std::fabs(sd - dry) < 1e-6f ? dry : sd;
    // Moved once per piece, after both channels and the late line have used the same w.
    write = w + uint32_t(frames);
}

} // namespace mizar::plugins
