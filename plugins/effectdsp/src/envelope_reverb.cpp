/*
 * Turns each input channel into an envelope-shaped reverb tail mixed with a delayed dry signal.
 * Configure carves one block into power-of-two rings, SetParams designs tap gains and filters, and
 * processing then runs per channel: input ring, five taps per comb pair, two feedback combs in
 * series, a high cut with crossover, four allpasses. One write index, masked per ring, drives
 * every line of a channel. A changed envelope sets clearPending, and output stays silent until the
 * rings have been zeroed slice by slice. An AVX2 path handles groups of eight frames where the
 * delays allow it, and the scalar loop does the rest.
 */
#include "plugins/effectdsp/envelope_reverb.h"

#include "plugins/framework/dsp_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <iterator>
#include <limits>

namespace mizar::plugins {
namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kS = 1.2872f;
constexpr double kS2 = 0.4142f;
constexpr float kFeedback = 0.984375f;
// Comb periods in samples, the same at every rate, so envelope stages are rounded to whole
// periods: 882 samples is 20 ms at 44100 Hz. Each must stay below the comb length of 2048, because
// offsets are masked by it.
constexpr int32_t kPeriods[EnvelopeReverbKernel::kPairs] = {882, 1279, 1075, 1509, 1634, 1193, 978};
constexpr float kAllpassScale[2][4] = {{0.001f, 0.00585f, 0.0197f, 0.0093f},
                                       {0.00101f, 0.00595f, 0.01901f, 0.00925f}};
constexpr float kAllpassGain = 0.7f;

// Power-of-two lengths let ring positions wrap with a mask. Five seconds at 44100 Hz is 220500
// samples and gives 262144. The result stops at 2^28 even for a larger n, and is 1 for n of 1 or
// less.
int32_t PowerOfTwoAtLeast(int64_t n) {
    int64_t p = 1;
    while (p < n && p < (int64_t(1) << 28))
        p *= 2;
    return int32_t(p);
}

// Cotangent of the prewarped corner, the constant of the bilinear transform in the filter designs
// below. The floor of 1 Hz keeps the tangent away from zero and the quotient finite.
double Cot(float hz, float fs) {
    const double f = std::max(double(LimitCorner(hz, fs)), 1.0);
    return 1.0 / std::tan(kPi * f / double(fs));
}

// The function-local static runs the processor query once; later calls just read the stored
// answer.
bool EnvelopeReverbHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Eight consecutive ring positions from `start`, wrapping at mask + 1.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 EnvelopeLoad8(const float* ring, uint32_t start,
                                                                        uint32_t mask) {
    // `start` must already be masked. With mask 2047, a start of 2040 still ends on the last
    // element and loads directly, while 2044 gathers 2044 to 2047 and then 0 to 3.
    if (start + 8 <= mask + 1) return _mm256_loadu_ps(ring + start);
    const __m256i at = _mm256_and_si256(
        _mm256_add_epi32(_mm256_set1_epi32(int32_t(start)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
        _mm256_set1_epi32(int32_t(mask)));
    return _mm256_i32gather_ps(ring, at, 4);
}

[[gnu::target("avx2"), gnu::always_inline]] inline void EnvelopeStore8(float* ring, uint32_t start,
                                                                       uint32_t mask, __m256 v) {
    if (start + 8 <= mask + 1) {
        _mm256_storeu_ps(ring + start, v);
        return;
    }
    // AVX2 has no scatter instruction, so a store that crosses the ring's end goes through a
    // temporary and wraps element by element.
    alignas(32) float t[8];
    _mm256_store_ps(t, v);
    for (uint32_t i = 0; i < 8; ++i)
        ring[(start + i) & mask] = t[i];
}

// A group of eight frames may read and write a ring at once unless a frame reads what a frame of
// the same group writes in the other order than frame by frame would: a read ahead of the write by
// 1 to 7 positions (rings read first), or behind it by that much (the input line, written first).
bool EnvelopeOffsetFits(uint32_t offset, uint32_t mask) {
    // Zero fits because each frame then touches its own position in the same order as the scalar
    // loop. With an offset of 3, frame 3 would need a value that frame 0 of the same group
    // produces.
    const uint32_t o = offset & mask;
    return o == 0 || o >= 8;
}

// The high cut, then the crossover's low and high bands of the cut signal: one frame of the three
// filters between the combs and the allpasses, over the channel's state.
inline float EnvelopeFilterStep(const EnvelopeReverbKernel& k, EnvelopeReverbKernel::ChannelState& f,
                                float sum) noexcept {
    // Each section keeps two past values of its recursive part. The numerators are (1 + z^-1)^2
    // for the two low-passes and (1 - z^-1)^2 for the high-pass, which is why only the high band
    // subtracts its middle term.
    const float q = sum * k.cutG - k.cutA1 * f.q1 - k.cutA2 * f.q2;
    const float y = q + 2.0f * f.q1 + f.q2;
    f.q2 = f.q1;
    f.q1 = q;
    const float u = y * k.lowG - k.lowA1 * f.u1 - k.lowA2 * f.u2;
    const float low = u + 2.0f * f.u1 + f.u2;
    f.u2 = f.u1;
    f.u1 = u;
    const float t = y * k.highB0 - k.highA1 * f.t1 - k.highA2 * f.t2;
    const float high = t - 2.0f * f.t1 + f.t2;
    f.t2 = f.t1;
    f.t1 = t;
    return low * k.lowGain - high;
}

} // namespace

EnvelopeReverbKernel::EnvelopeReverbKernel() {
    // Not numbers: the first set operation always designs the envelope and the filters.
    std::fill(std::begin(storedEnvelope), std::end(storedEnvelope), std::numeric_limits<float>::quiet_NaN());
    std::fill(std::begin(storedFilters), std::end(storedFilters), std::numeric_limits<float>::quiet_NaN());
}

EnvelopeReverbKernel::~EnvelopeReverbKernel() {
    FreeAll();
}

// A null `channels` marks the kernel as unconfigured, and Reset and ProcessorProcess test it
// first. The ring pointers keep their old values, so nothing may use them until Configure has set
// them again.
void EnvelopeReverbKernel::FreeAll() noexcept {
    graphics::GlobalBlockFree(stateBlock);
    graphics::GlobalBlockFree(lineBlock);
    channels = nullptr;
    memory = nullptr;
    total = 0;
    inputChannels = outputChannels = 0;
    clearPending = 0;
    clearCounter = 0;
}

int32_t EnvelopeReverbKernel::EnvelopeReverbKernelConfigure(int32_t inputs, int32_t outputs,
                                                            float sample_rate) {
    // The layout is checked before anything is freed, so a rejected call leaves the previous
    // configuration working.
    if (const int32_t code = KernelCheckLayout(inputs, outputs)) return code;
    FreeAll();
    const float fs = KernelConfigureRate(sample_rate);
    inputLength = PowerOfTwoAtLeast(int64_t(5.0 * double(fs)));
    combLength = 2048;
    allpassLength = PowerOfTwoAtLeast(int64_t(0.05 * double(fs)));
    // Seven pairs of two combs make the 14. At 44100 Hz this is 262144 + 28672 + 4 * 4096 = 307200
    // floats for each output channel.
    const int64_t perChannel = int64_t(inputLength) + 14 * combLength + 4 * allpassLength;
    const int64_t floats = perChannel * outputs;
    bool ok = graphics::GlobalBlockAlloc(stateBlock, int32_t(sizeof(ChannelState)) * inputs);
    // The 64 spare bytes leave room for rounding the start up to a 16-byte boundary, which moves
    // it by at most 15 bytes.
    ok = ok && KernelAllocLineBlock(lineBlock, floats * 4 + 64);
    if (!ok) {
        // Neither block is kept: half a kernel would process into missing lines.
        FreeAll();
        return kKernelNoMemory;
    }
    channels = static_cast<ChannelState*>(stateBlock.memory);
    std::memset(channels, 0, sizeof(ChannelState) * size_t(inputs));
    memory = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(lineBlock.memory) + 15) & ~uintptr_t(15));
    std::memset(memory, 0, size_t(floats) * 4);
    total = int32_t(floats);
    for (int32_t c = 0; c < 2; ++c) {
        // Rings belong to output channels and filter state to input channels. With one output, the
        // second set of pointers is null, and ProcessChannel returns early on a null input line.
        float* p = c < outputs ? memory + perChannel * c : nullptr;
        inputLine[c] = p;
        if (p) p += inputLength;
        for (int32_t k = 0; k < kPairs; ++k) {
            combA[c][k] = p;
            if (p) p += combLength;
            combB[c][k] = p;
            if (p) p += combLength;
        }
        for (int32_t j = 0; j < 4; ++j) {
            allpassLine[c][j] = p;
            if (p) p += allpassLength;
        }
    }
    inputChannels = inputs;
    outputChannels = outputs;
    clearPending = 0;
    clearCounter = 0;
    return 0;
}

// Clamps all inputs first, then refreshes the cheap gains on every call. The envelope and the
// filters are redesigned only when their clamped values differ from the stored ones, so a filter
// change does not silence the tail while an envelope change does.
int32_t EnvelopeReverbKernel::EnvelopeReverbKernelSetParams(float dry_percent, float original_delay,
                                                            float mix, float pre_delay, float attack,
                                                            float decay, float sustain, float hold,
                                                            float release, float density, float crossover,
                                                            float low_level, float high_cut, float spread,
                                                            float sample_rate) {
    KernelClamp clamp;
    dry_percent = clamp(dry_percent, 0.0f, 100.0f);
    original_delay = clamp(original_delay, 0.0f, 5000.0f);
    mix = clamp(mix, 0.0f, 400.0f);
    pre_delay = clamp(pre_delay, 0.0f, 1000.0f);
    attack = clamp(attack, 0.0f, 1000.0f);
    decay = clamp(decay, 0.0f, 1000.0f);
    sustain = clamp(sustain, 0.0f, 100.0f);
    hold = clamp(hold, 0.0f, 1000.0f);
    release = clamp(release, 0.0f, 1000.0f);
    density = clamp(density, 0.0f, 100.0f);
    crossover = clamp(crossover, 20.0f, 10000.0f);
    low_level = clamp(low_level, -100.0f, 12.0f);
    high_cut = clamp(high_cut, 1000.0f, 6000.0f);
    spread = clamp(spread, 0.0f, 200.0f);
    const float fs = clamp(sample_rate, kMinKernelRate, kMaxKernelRate);

    dryGain = dry_percent * 0.01f;
    dryDelay = TruncToInt(double(original_delay) * fs * 0.001);
    // A delay equal to the ring length would mask to zero and read the current sample, so the
    // longest usable delay is one less. Before Configure the length is unknown and no limit
    // applies.
    if (inputLength > 0) dryDelay = std::min(dryDelay, inputLength - 1);
    // Density 0 runs one comb pair, 50 runs 0.06 * 50 + 1 = 4, and 100 runs all seven.
    pairCount = std::clamp(TruncToInt(0.06 * double(density) + 1.0), 1, kPairs);
    // Dividing by the square root of the pair count evens out the level as pairs are added,
    // treating their outputs as uncorrelated: four pairs halve the gain.
    wetGain = mix * 0.01f / std::sqrt(float(pairCount));
    lowGain = std::pow(10.0f, 0.05f * low_level);

    // Density is part of the key although no tap gain depends on it. Pairs beyond pairCount stop
    // running and keep old samples, so a change in their number has to clear the rings too.
    const float envelope[9] = {pre_delay, attack, decay, sustain, hold, release, density, spread, fs};
    if (!std::equal(envelope, envelope + 9, storedEnvelope)) {
        std::copy(envelope, envelope + 9, storedEnvelope);
        const double B = kFeedback;
        const double S = sustain * 0.01;
        // The extra sample makes the first tap read at least one position behind the sample just
        // written.
        const int32_t P = 1 + TruncToInt(double(pre_delay) * fs * 0.001);
        auto samples = [&](float ms) { return double(ms) * fs * 0.001; };
        for (int32_t k = 0; k < kPairs; ++k) {
            const int32_t D = kPeriods[k];
            combPeriod[k] = D;
            // Stage ends counted in comb periods, each added to the one before. At 44100 Hz an
            // attack of 110 ms is 4851 samples, or 5 periods of 882. The minimum of one period per
            // stage keeps the divisors d - a, h - d and r - h below from being zero.
            const int32_t a = std::max(1, TruncToInt(samples(attack) / D));
            const int32_t d = a + std::max(1, TruncToInt(samples(decay) / D));
            const int32_t h = d + std::max(1, TruncToInt(samples(hold) / D));
            const int32_t r = h + std::max(1, TruncToInt(samples(release) / D));
            const int32_t pos[5] = {P, (a + 1) * D + P, (d + 1) * D + P, (h + 1) * D + P, (r + 1) * D + P};
            auto pw = [&](int32_t e) { return std::pow(B, double(e)); };
            // Two combs in series answer an impulse with m * B^(m-1) after m periods. This gain
            // makes that 1 at m = a + 1, the end of the attack: for a = 5 it is 1 / (6 * B^5),
            // about 0.18.
            const double gA = 1.0 / ((a + 1) * pw(a));
            // Each further tap starts where the previous stage ended and is solved so that the sum
            // of all taps so far hits the next level: S after the decay, S again after the hold,
            // and 0 after the release.
            const double gD = (S - (d + 1) * pw(d) * gA) / ((d - a) * pw(d - a - 1));
            const double gH =
                (S - (h + 1) * pw(h) * gA - (h - a) * pw(h - a - 1) * gD) / ((h - d) * pw(h - d - 1));
            const double gR =
                -((r + 1) * pw(r) * gA + (r - a) * pw(r - a - 1) * gD + (r - d) * pw(r - d - 1) * gH) /
                ((r - h) * pw(r - h - 1));
            // The fifth tap makes the period after the release zero as well. The comb pair is a
            // second-order recursion per period, so two zeros in a row with no new input end the
            // tail, apart from rounding.
            const double g5 = -((r + 2) * pw(r + 1) * gA + (r + 1 - a) * pw(r - a) * gD +
                                (r + 1 - d) * pw(r - d) * gH + (r + 1 - h) * pw(r - h) * gR);
            const double g[5] = {gA, gD, gH, gR, g5};
            for (int32_t i = 0; i < 5; ++i) {
                tapPosition[k][i] = pos[i];
                tapGain[k][i] = float(g[i]);
            }
        }
        // A time in seconds that scales the allpass delays. Sustain 0 leaves nothing to release,
        // so the decay time stands in. The spread factor runs from 0.5 to 1.5.
        const double X = (double(sustain == 0.0f ? decay : release) + 100.0) * 0.001 * (0.5 + 0.005 * spread);
        for (int32_t j = 0; j < 4; ++j)
            for (int32_t c = 0; c < 2; ++c) {
                int32_t dl = std::max(1, TruncToInt(X * kAllpassScale[c][j] * fs));
                // At the design rate this limit is not reached: the largest delay is 1.1 * 1.5 *
                // 0.0197, about 0.033 s, against a ring of at least 0.05 s. It counts when
                // sample_rate is higher than the rate given to Configure.
                if (allpassLength > 0) dl = std::min(dl, allpassLength - 1);
                allpassDelay[j][c] = dl;
            }
        // Old ring contents do not match the new taps, whose cancellation only works on a
        // consistent history. If a clear is already running it simply carries on, since no audio
        // is written meanwhile.
        clearPending = 1;
    }

    const float filters[4] = {crossover, low_level, high_cut, fs};
    if (!std::equal(filters, filters + 4, storedFilters)) {
        std::copy(filters, filters + 4, storedFilters);
        double c = Cot(crossover, fs);
        // Second-order low-pass with a gain of exactly 1 at zero frequency. At the corner the
        // constants give 1 / sqrt(0.5858^2 + 1.2872^2), about 0.707, which is -3 dB.
        const double g1 = 1.0 / ((kS + kS2 * c) * c + 1.0);
        lowG = float(g1);
        lowA1 = float(2.0 * (1.0 - kS2 * c * c) * g1);
        lowA2 = float((1.0 - kS * c + kS2 * c * c) * g1);
        // The high-pass counterpart, with the same constants mirrored: gain 1 at half the sample
        // rate and again about 0.707 at the crossover.
        const double g2 = 1.0 / ((kS + c) * c + kS2);
        highB0 = float(g2 * c * c);
        highA1 = float(2.0 * (kS2 - c * c) * g2);
        highA2 = float((kS2 - kS * c + c * c) * g2);
        c = Cot(high_cut, fs);
        const double g3 = 1.0 / ((kS + kS2 * c) * c + 1.0);
        cutG = float(g3);
        cutA1 = float(2.0 * (1.0 - kS2 * c * c) * g3);
        cutA2 = float((1.0 - kS * c + kS2 * c * c) * g3);
    }

    // The longest of the dry delay and the envelope, in seconds, twice over.
    const double longest =
        std::max(double(original_delay), double(pre_delay) + attack + decay + hold + release) * 0.001;
    result = TruncToInt(2.0 * double(fs) * longest);
    return clamp.code();
}

// Zeroes the filter state and write index, then the rings. With no clear in progress the whole
// memory is wiped at once; while clearCounter is positive, a call advances by one slice of at most
// kClearPerBlock floats.
int32_t EnvelopeReverbKernel::EnvelopeReverbKernelReset() noexcept {
    if (!channels) return 0;
    std::memset(channels, 0, sizeof(ChannelState) * size_t(inputChannels));
    if (clearCounter <= 0) {
        std::memset(memory, 0, sizeof(float) * size_t(total));
        clearPending = 0;
        clearCounter = 0;
        return 0;
    }
    const int32_t n = std::min(clearCounter, kClearPerBlock);
    // clearCounter counts the floats still to be zeroed, so the next slice begins at total -
    // clearCounter. Clearing ends when it reaches zero, and that also drops clearPending.
    std::memset(memory + (total - clearCounter), 0, sizeof(float) * size_t(n));
    clearCounter -= n;
    if (clearCounter == 0) clearPending = 0;
    return 0;
}

int32_t EnvelopeReverbKernel::ProcessorProcess(const ChannelBufferRecord* in,
                                               ChannelBufferRecord* out) noexcept {
    if (!channels) return 0;
    if (!clearPending) return KernelRunProcess(*this, true, KernelForm::EachChannel, in, out);
    const int32_t frames = in[0].frames;
    if (frames <= 0) return frames;
    // Setting the counter before calling Reset selects the sliced path, which bounds the work done
    // in one audio block. It is armed just at the start of a clear; a later block finds it
    // positive and continues.
    if (clearCounter == 0) clearCounter = total;
    EnvelopeReverbKernelReset();
    for (int32_t c = 0; c < outputChannels; ++c) {
        float* o = out[c].samples;
        if (!o) continue;
        for (int32_t n = 0; n < frames; ++n)
            o[std::ptrdiff_t(n) * out[c].stride] = 0.0f;
    }
    return frames;
}

void EnvelopeReverbKernel::ProcessChannel(const float* in, int32_t is, float* out, int32_t os, int32_t frames,
                                          int32_t, int32_t ch) noexcept {
    ChannelState& s = channels[ch];
    float* line = inputLine[ch];
    if (!line) return;
    const uint32_t m1 = uint32_t(inputLength - 1), m2 = uint32_t(combLength - 1),
                   m3 = uint32_t(allpassLength - 1);
    const float B = kFeedback;
    const int32_t order[4] = {3, 2, 1, 0};
    int32_t n = 0;
    // The groups take the largest multiple of eight, for example 512 of 515 frames, and the scalar
    // loop finishes the rest. GroupsFit depends on the current delays, so it is asked again for
    // each block.
    if (frames >= 8 && DspPathUsesVectorForm() && EnvelopeReverbHasAvx2() && GroupsFit(ch))
        n = ProcessEight(in, is, out, os, frames & ~7, ch);
    // Read after ProcessEight, which has already advanced the stored index and filter state. The
    // local copy is written back once, after the loop.
    uint32_t w = uint32_t(s.write);
    ChannelState f = s;
    for (; n < frames; ++n) {
        // The input is stored before any read, so a dry delay of zero returns the current sample.
        line[w & m1] = in[std::ptrdiff_t(n) * is] + kDenormalGuard;
        float sum = 0.0f;
        for (int32_t k = 0; k < pairCount; ++k) {
            const int32_t* p = tapPosition[k];
            const float* g = tapGain[k];
            float x = 0.0f;
            for (int32_t i = 0; i < 5; ++i)
                x += line[(w - uint32_t(p[i])) & m1] * g[i];
            float* a = combA[ch][k];
            float* b = combB[ch][k];
            const uint32_t D = uint32_t(combPeriod[k]);
            // The first comb passes on its new value y1, while the second passes on what it stored
            // one period earlier. That single period of delay is where the m * B^(m-1) response
            // used by the tap design comes from.
            const float y1 = a[w & m2] * B + x;
            a[(w + D) & m2] = y1;
            const float o = b[w & m2];
            b[(w + D) & m2] = o * B + y1;
            sum += o;
        }
        float z = EnvelopeFilterStep(*this, f, sum);
        for (int32_t j : order) {
            float* ap = allpassLine[ch][j];
            // Allpass (g - z^-d) / (1 - g * z^-d): it spreads energy in time and leaves the
            // magnitude spectrum alone. For g = 0.7 an impulse gives 0.7 at once, then -0.51, then
            // -0.357, d frames apart.
            const float o = kAllpassGain * z - ap[w & m3];
            ap[(w + uint32_t(allpassDelay[j][ch > 0 ? 1 : 0])) & m3] = z - kAllpassGain * o;
            z = o;
        }
        out[std::ptrdiff_t(n) * os] = z * wetGain + dryGain * line[(w - uint32_t(dryDelay)) & m1];
        // The index wraps at the input ring's length and is masked again for the shorter rings.
        // That stays continuous because the lengths are powers of two, and it needs the input ring
        // to be the longest of them.
        w = (w + 1) & m1;
    }
    f.write = int32_t(w);
    s = f;
}

// Tells whether eight frames may run at once with the current delays. Short allpass delays fail:
// with release 0, nonzero sustain and spread 0 at 44100 Hz, the shortest is 2 samples, and the
// scalar loop then does the whole block.
bool EnvelopeReverbKernel::GroupsFit(int32_t ch) const noexcept {
    const uint32_t m1 = uint32_t(inputLength - 1), m2 = uint32_t(combLength - 1),
                   m3 = uint32_t(allpassLength - 1);
    // A group spans eight positions, and the offset test assumes a ring that holds at least two
    // groups.
    if (inputLength < 16 || combLength < 16 || allpassLength < 16) return false;
    // The input line is written before its taps read: a tap reads back by its position.
    if (!EnvelopeOffsetFits(0u - uint32_t(dryDelay), m1)) return false;
    for (int32_t k = 0; k < pairCount; ++k) {
        if (!EnvelopeOffsetFits(uint32_t(combPeriod[k]), m2)) return false;
        for (int32_t i = 0; i < 5; ++i)
            if (!EnvelopeOffsetFits(0u - uint32_t(tapPosition[k][i]), m1)) return false;
    }
    for (int32_t j = 0; j < 4; ++j)
        if (!EnvelopeOffsetFits(uint32_t(allpassDelay[j][ch > 0 ? 1 : 0]), m3)) return false;
    return true;
}

// Eight frames at a time: the input line, the combs and the allpasses, whose reads lie a group or
// more behind their writes, run over the eight frames at once; the three filters between them step
// frame by frame. The same operations in the same order per frame as the frame by frame form.
[[gnu::target("avx2")]] int32_t EnvelopeReverbKernel::ProcessEight(const float* in, int32_t is, float* out,
                                                                   int32_t os, int32_t frames,
                                                                   int32_t ch) noexcept {
    ChannelState& s = channels[ch];
    float* line = inputLine[ch];
    const uint32_t m1 = uint32_t(inputLength - 1), m2 = uint32_t(combLength - 1),
                   m3 = uint32_t(allpassLength - 1);
    const __m256 B = _mm256_set1_ps(kFeedback), apGain = _mm256_set1_ps(kAllpassGain);
    const __m256 wet = _mm256_set1_ps(wetGain), dry = _mm256_set1_ps(dryGain);
    const int32_t side = ch > 0 ? 1 : 0;
    uint32_t w = uint32_t(s.write);
    ChannelState f = s;
    auto filters = [&](float sum) { return EnvelopeFilterStep(*this, f, sum); };
    // `frames` must be a multiple of eight and GroupsFit must hold, as ProcessChannel makes sure.
    for (int32_t n = 0; n < frames; n += 8) {
        const float* src = in + std::ptrdiff_t(n) * is;
        const __m256 x = is == 1 ? _mm256_loadu_ps(src)
                                 : _mm256_setr_ps(src[0], src[is], src[2 * is], src[3 * is], src[4 * is],
                                                  src[5 * is], src[6 * is], src[7 * is]);
        // The whole group is stored before the taps read, so a tap a few samples back finds
        // samples of this same group, as it would frame by frame.
        EnvelopeStore8(line, w & m1, m1, _mm256_add_ps(x, _mm256_set1_ps(kDenormalGuard)));
        __m256 sum = _mm256_setzero_ps();
        for (int32_t k = 0; k < pairCount; ++k) {
            const int32_t* p = tapPosition[k];
            const float* g = tapGain[k];
            __m256 v = _mm256_setzero_ps();
            for (int32_t i = 0; i < 5; ++i)
                v = _mm256_add_ps(v, _mm256_mul_ps(EnvelopeLoad8(line, (w - uint32_t(p[i])) & m1, m1),
                                                   _mm256_set1_ps(g[i])));
            float* a = combA[ch][k];
            float* b = combB[ch][k];
            const uint32_t D = uint32_t(combPeriod[k]);
            // Both combs load their eight old values before the stores go ahead by D, the reverse
            // of the input line's order.
            const __m256 y1 = _mm256_add_ps(_mm256_mul_ps(EnvelopeLoad8(a, w & m2, m2), B), v);
            EnvelopeStore8(a, (w + D) & m2, m2, y1);
            const __m256 o = EnvelopeLoad8(b, w & m2, m2);
            EnvelopeStore8(b, (w + D) & m2, m2, _mm256_add_ps(_mm256_mul_ps(o, B), y1));
            sum = _mm256_add_ps(sum, o);
        }
        alignas(32) float sums[8];
        _mm256_store_ps(sums, sum);
        // One statement a frame: the filters' state steps in frame order.
        float zs[8];
        for (int32_t i = 0; i < 8; ++i)
            zs[i] = filters(sums[i]);
        const __m128 lowHalf = _mm_setr_ps(zs[0], zs[1], zs[2], zs[3]);
        const __m128 highHalf = _mm_setr_ps(zs[4], zs[5], zs[6], zs[7]);
        __m256 z = _mm256_set_m128(highHalf, lowHalf);
        for (int32_t j = 3; j >= 0; --j) {
            float* ap = allpassLine[ch][j];
            const __m256 o = _mm256_sub_ps(_mm256_mul_ps(apGain, z), EnvelopeLoad8(ap, w & m3, m3));
            EnvelopeStore8(ap, (w + uint32_t(allpassDelay[j][side])) & m3, m3,
                           _mm256_sub_ps(z, _mm256_mul_ps(apGain, o)));
            z = o;
        }
        const __m256 r =
            _mm256_add_ps(_mm256_mul_ps(z, wet),
                          _mm256_mul_ps(dry, EnvelopeLoad8(line, (w - uint32_t(dryDelay)) & m1, m1)));
        float* dst = out + std::ptrdiff_t(n) * os;
        if (os == 1) {
            _mm256_storeu_ps(dst, r);
        } else {
            alignas(32) float t[8];
            _mm256_store_ps(t, r);
            for (int32_t i = 0; i < 8; ++i)
                dst[std::ptrdiff_t(i) * os] = t[i];
        }
        w = (w + 8) & m1;
    }
    f.write = int32_t(w);
    s = f;
    return frames;
}

} // namespace mizar::plugins
