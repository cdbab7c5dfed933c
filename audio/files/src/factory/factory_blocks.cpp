// The in-place Factory functions: groove machine, audio energizer and silencer.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/factory_process.h"
#include "audio/files/sample_process.h"

namespace mizar::audio::files {

namespace {

// Three effects that change a block of samples in place, each called with the block, its frame
// count and the shared FactoryParams as state. The groove machine and the energizer may stop short
// of the block's end and report in `consumed` how far they came; the silencer works through the
// whole block. Groove and silencer use 16-bit samples, the energizer 32-bit ones, which give it
// room above full scale. The work buffers are static and reused from block to block, so two runs
// must not overlap.
std::vector<int16_t>& groove_out() {
    static std::vector<int16_t> v;
    return v;
}

// Holds the differences during the spike passes and a smoothed copy during the noise pass; each
// use fills it anew.
std::vector<int16_t>& silencer_work() {
    static std::vector<int16_t> v;
    return v;
}

// The range is symmetric: -32768 becomes -32767, so a result can be negated within 16 bits.
int32_t sat16(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, -32767, 32767));
}

// Delays the off-beat part of a segment by the swing: a crossfade into the delayed material, the
// delayed material, and a crossfade back, so the segment keeps its length. `back` frames before
// `in` may be read.
void groove_swing_shift(FactoryParams& r, int16_t* out, const int16_t* in, int32_t count, int32_t start,
                        int32_t delay, int32_t back) {
    // The shift begins one crossfade before `start`: 5000 with a crossfade of 440 gives 4560. A
    // negative start gives 0.
    const int32_t k = std::clamp(start - std::min(start, r.grooveCrossfade), 0, count);
    std::copy(in, in + k, out);
    if (delay == 0) {
        std::copy(in + k, in + count, out + k);
        return;
    }
    // Pass 2 takes the delays that pass 1 has logged, so both shift by the same amount. The early
    // return for a delay of 0 comes before either access, which keeps reads and writes in step.
    if (r.pass == 2) {
        delay = SpliceLogRead().position;
        if (delay == 0x7FFFFFFF) delay = 0;
    } else {
        // Offsets are negative because the delayed material lies earlier. A delay of 1000 and a
        // search of 300 look from -1300 to -1000, but never before the first readable frame.
        const int32_t from = std::max(-(r.grooveSearch + delay), -(k + back)), to = -delay;
        if (from < to && r.grooveCorrWindow >= 4) {
            const int32_t best = FindBestSplice(nullptr, in + k, r.grooveCorrWindow, from, to);
            delay = best == -k ? k : std::min(-best, k);
        }
        if (r.pass == 1) SpliceLogWrite(delay, delay);
    }
    // Whatever the search or the log gave, the delayed pointer must not fall before the `back`
    // frames.
    delay = std::clamp(delay, 0, k + back);
    const int32_t rest = count - k;
    // At most half of the rest, so the two fades cannot overlap: 600 frames with a crossfade of
    // 440 give two fades of 300 and nothing between them.
    const int32_t xf = std::min(rest / 2, std::max(r.grooveCrossfade, 0));
    int16_t* o = out + k;
    const int16_t* straight = in + k;
    const int16_t* delayed = in + k - delay;
    if (xf > 0) CrossfadeLinear(o, straight, delayed, xf);
    std::copy(delayed + xf, delayed + rest - xf, o + xf);
    if (xf > 0) CrossfadeLinear(o + rest - xf, delayed + rest - xf, straight + rest - xf, xf);
}

} // namespace

// --- Groove machine ---

void GrooveLevelRamp(int16_t* frames, int32_t count, int32_t split, int32_t l1, int32_t l2) {
    // Levels are changes in percent, with 0 leaving a sample as it is. They run from l1 to l2 up
    // to the split and back to l1 after it. With a split of 4, l1 = 0 and l2 = 20 the first part
    // gets 5, 10, 15 and 20.
    if ((l1 == 0 && l2 == 0) || split <= 0) return;
    split = std::min(split, count);
    FactoryRunInfo& info = FactoryRunInfoOf();
    auto apply = [&](int16_t& x, int32_t level) {
        // 32 bits before the limit: a 16-bit product would wrap.
        const int64_t v = int64_t(x) + int64_t(x) * level / 100;
        if (v > 32767 || v < -32767) info.clipped = true;
        x = int16_t(sat16(v));
        info.last_gain = level;
    };
    for (int32_t i = 0; i < split; ++i)
        apply(frames[i], int32_t((int64_t(i + 1) * l2 + int64_t(split - 1 - i) * l1) / split));
    const int32_t rest = count - split;
    for (int32_t i = 0; i < rest; ++i)
        apply(frames[split + i], int32_t((int64_t(i + 1) * l1 + int64_t(rest - 1 - i) * l2) / rest));
}

int16_t GrooveMachineBlock(void* samples, int32_t n, void* state, int32_t /*depth*/) {
    FactoryParams& r = *static_cast<FactoryParams*>(state);
    int16_t* in = static_cast<int16_t*>(samples);
    std::vector<int16_t>& out = groove_out();
    out.assign(size_t(std::max(n, 0)), 0);
    const int32_t period = r.groovePeriod ? 0x1E000 : 0x3C000, half = period / 2;
    // Sample position of the block in the song. It includes the frames of earlier blocks, so the
    // beat grid runs on across block borders.
    const int64_t base = int64_t(r.songSampleStart) + r.inputDone;
    auto frames_to = [&](int32_t position, int32_t cur) {
        return int32_t(int64_t(audio::SongSamplesBetween(audio::kBar1Position, position)) - (base + cur));
    };
    const int32_t first =
        audio::kBar1Position + audio::SongTicksForSamples(audio::kBar1Position, int32_t(base));
    const int32_t rel = first - audio::kBar1Position;
    // Division rounds toward zero, so negative positions need the correction to fall into the
    // period below. t is the middle of the period in which the block starts.
    int32_t t =
        audio::kBar1Position + (rel >= 0 ? rel / period : (rel - period + 1) / period) * period + half;
    int32_t cur = 0;
    for (int guard = 0; guard < 1 << 20; ++guard) {
        const int32_t e = frames_to(t + half, cur), m = frames_to(t, cur);
        // A swing of 500 would delay by the whole half period; 100 delays by a fifth of it.
        const int32_t delay = audio::SongSamplesOfLength(t, int32_t(int64_t(r.swing) * half / 500));
        // A period that does not end within the block is left for later, because its closing
        // crossfade needs the frames up to its end.
        if (n - cur < e) break;
        if (e > 0) {
            // The block begins behind the middle of this period, so the remainder is copied
            // unchanged.
            if (m < 0) {
                std::copy(in + cur, in + cur + e, out.data() + cur);
            } else {
                GrooveLevelRamp(in + cur, e, m, r.downBeatLevel, r.offBeatLevel);
                // The shift starts 440 frames ahead of the middle. `cur` tells how many earlier
                // frames of the block may be read.
                groove_swing_shift(r, out.data() + cur, in + cur, e, m - 440, delay, cur);
            }
            cur += e;
        }
        t += period;
    }
    if (cur > 0) {
        r.consumed = cur;
        std::copy(out.begin(), out.begin() + cur, in);
    }
    r.inputDone += r.consumed;
    return 1;
}

// --- Audio energizer ---

void ScaleSamplesPercent(int32_t* frames, int32_t count, int32_t percent) {
    for (int32_t i = 0; i < count; ++i)
        frames[i] = int32_t(int64_t(frames[i]) * percent / 100);
}

// The first of several equal peaks wins. Silence and an empty range both return 0.
int32_t FindPeakIndex(const int32_t* frames, int32_t count) {
    int32_t index = 0;
    int64_t best = -1;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t m = std::llabs(int64_t(frames[i]));
        if (m > best) best = m, index = i;
    }
    return index;
}

void GainRampPercent(int32_t* start, int32_t count, const int32_t* low, const int32_t* high, int32_t g1,
                     int32_t g2) {
    // Gains are percentages of the sample, so 100 leaves it unchanged, unlike the levels of
    // GrooveLevelRamp.
    if ((g1 == 0 && g2 == 0) || count <= 0) return;
    for (int32_t i = 0; i < count; ++i) {
        int32_t* f = start + i;
        if (f >= high) break;
        // Frames outside the block are skipped, yet the ramp still counts from its own start. A
        // ramp cut at the border therefore has the gain it would have had there.
        if (f < low) continue;
        const int64_t g = (int64_t(i + 1) * g2 + int64_t(count - 1 - i) * g1) / count;
        *f = int32_t(int64_t(*f) * g / 100);
    }
}

int16_t EnergizerBlock(void* samples, int32_t n, void* state, int32_t /*depth*/) {
    FactoryParams& r = *static_cast<FactoryParams*>(state);
    int32_t* f = static_cast<int32_t*>(samples);
    const int32_t max = SampleMaxValue();
    // 44 frames for each unit of the setting and at least 200: a value of 5 gives 220, a value of
    // 3 gives 200.
    const int32_t attack = std::max(200, r.energizeAttack * 44), decay = std::max(200, r.energizeDecay * 44);
    ScaleSamplesPercent(f, n, r.energizeFactor + 100);
    int32_t end = n;
    if (!r.lastBlock) {
        // End the block before a peak that still needs its decay ramp.
        for (int guard = 0; guard < 1000; ++guard) {
            const int32_t w = std::min(attack + decay, end), from = end - w;
            const int32_t index = FindPeakIndex(f + from, w);
            if (std::llabs(int64_t(f[from + index])) < max) break;
            // This equals the peak's place minus the attack. With an end of 10000, ramps of 200
            // each and the peak at index 100 of the tail, the peak is at 9700 and the new end at
            // 9500. The loop then tests the new tail.
            end = end + (index - (attack + decay)) - attack;
            // Too little would be left, so the whole block is taken and the final limit deals with
            // the cut ramp.
            if (end < 1000) {
                end = n;
                break;
            }
        }
    }
    r.consumed = end;
    int32_t same_index = -1, repeats = 0;
    for (int32_t it = 0; it <= end; ++it) {
        // Works from the highest peak down. Each round lowers one peak and its surroundings, until
        // none reaches full scale.
        const int32_t index = FindPeakIndex(f, end);
        const int64_t mag = std::llabs(int64_t(f[index]));
        if (mag < max) break;
        if (index == same_index) {
            // Rounding may keep a peak from sinking; ten repeats at the same place end the search.
            if (++repeats >= 10) break;
        } else {
            same_index = index;
            repeats = 0;
        }
        // Aims 512 below full scale. With a maximum of 32767 and a peak of 40000 the gain is 80
        // percent, which gives 32000.
        const int32_t gain = int32_t((100 * int64_t(max) - 51200) / mag);
        GainRampPercent(f + index - attack, attack, f, f + end, 100, gain);
        GainRampPercent(f + index, decay, f, f + end, gain, 100);
    }
    // Whatever the ramps left above full scale is limited: the file cannot hold more.
    for (int32_t i = 0; i < end; ++i)
        f[i] = std::clamp(f[i], -max, max);
    return 1;
}

// --- Silencer ---

int32_t DifferentiateSamples(const int16_t* in, int16_t* out, int32_t count) {
    // The first difference is 0, as there is no sample before it. The result follows the sign, so
    // it is the steepest rise and at least 0.
    int32_t largest = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t d = i == 0 ? 0 : sat16(int32_t(in[i]) - in[i - 1]);
        out[i] = int16_t(d);
        largest = std::max(largest, d);
    }
    return largest;
}

void LowPassInPlace(int16_t* start, int32_t count, const int16_t* low, const int16_t* high, int32_t k) {
    int16_t* a = std::max(start, const_cast<int16_t*>(low));
    int16_t* b = std::min(start + count, const_cast<int16_t*>(high));
    if (a >= b) return;
    // Starting from the first sample avoids a jump at the beginning. With k = 2 each output is
    // three quarters of the last one and a quarter of the input: 100 followed by 200 gives 125.
    int32_t y = *a;
    const int32_t m = (1 << k) - 1;
    for (int16_t* x = a; x < b; ++x) {
        y = (y * m + *x) >> k;
        *x = int16_t(y);
    }
}

void RebuildFromNeighbours(int16_t* start, int32_t count, int16_t* low, const int16_t* high) {
    if (start < low) {
        count -= int32_t(low - start);
        start = low;
    }
    // The stretch is cut to the block, then replaced by its neighbour of equal length: the one
    // before, or the one after if there is no room. With neither it stays as it is.
    count = std::min<int32_t>(count, int32_t(high - start) - 1);
    if (count < 2) return;
    const int16_t* source = start - count;
    if (source < low) {
        source = start + count;
        if (source + count > high) return;
    }
    // Both are copied first, because the fades write over the original they still have to read.
    std::vector<int16_t> src(source, source + count), orig(start, start + count);
    const int32_t xf = std::min(220, count / 2);
    CrossfadeLinear(start, orig.data(), src.data(), xf);
    std::copy(src.begin() + xf, src.end() - xf, start + xf);
    CrossfadeLinear(start + count - xf, src.data() + count - xf, orig.data() + count - xf, xf);
}

void MixPercentRamp(int16_t* dest, const int16_t* original, const int16_t* smoothed, int32_t count,
                    int32_t g1, int32_t g2) {
    for (int32_t i = 0; i < count; ++i) {
        // g is the share of the original in percent. `dest` may be the same buffer as `original`,
        // since each sample is read before it is written.
        const int64_t g = (int64_t(i + 1) * g2 + int64_t(count - 1 - i) * g1) / count;
        dest[i] = int16_t(sat16(int64_t(smoothed[i]) * (100 - g) / 100 + int64_t(original[i]) * g / 100));
    }
}

namespace {

// Two differences outside the range begin a disturbance; 1101 inside it end it. Its start, or -1.
int32_t find_disturbance(const int16_t* d, int32_t from, int32_t n, int32_t threshold, int32_t* length) {
    auto outside = [&](int32_t i) { return d[i] > threshold || d[i] < -threshold; };
    for (int32_t i = std::max(from, 0); i + 1 < n; ++i) {
        if (!outside(i) || !outside(i + 1)) continue;
        // Any difference outside the range restarts the count of quiet frames. Five loud
        // differences followed by 1101 quiet ones give 1106 - 1100 = 6, one frame past the last
        // loud one.
        int32_t quiet = 0, j = i;
        for (; j < n && quiet < 1101; ++j)
            quiet = outside(j) ? 0 : quiet + 1;
        *length = (j - i) - 1100;
        return i;
    }
    return -1;
}

} // namespace

int16_t SilencerBlock(void* samples, int32_t n, void* state, int32_t /*depth*/) {
    FactoryParams& r = *static_cast<FactoryParams*>(state);
    int16_t* x = static_cast<int16_t*>(samples);
    if (n < 1) return 1;
    std::vector<int16_t>& d = silencer_work();
    d.assign(x, x + n);
    FactoryRunInfo& info = FactoryRunInfoOf();
    const int32_t sensitivity = std::min<int32_t>(r.silencerSensitivity, 6);
    if (sensitivity != 0) {
        struct SpikePass {
            int32_t level, method;
        };
        std::vector<SpikePass> passes;
        if (sensitivity == 1)
            passes = {{2, 4}, {5, 0}};
        else
            passes = {{sensitivity, std::min<int32_t>(r.silencerMethod, 5)}};
        for (const SpikePass& pass : passes) {
            ++info.spike_passes;
            const int32_t largest = DifferentiateSamples(x, d.data(), n);
            // Relative to the steepest rise of this block, and taken anew for each pass since the
            // one before has changed the samples.
            const int32_t threshold = largest / kSilencerDivisor[pass.level];
            int32_t from = 1, length = 0;
            for (;;) {
                const int32_t s = find_disturbance(d.data(), from, n, threshold, &length);
                // The length falls below 1 when the block ends before enough quiet frames have
                // followed; the pass stops there.
                if (s < 0 || length < 1) break;
                // A negative count is taken as 0, so the first find gives 1.
                info.disturbances = std::max(info.disturbances, 0) + 1;
                // The filter covers 440 frames on either side, the rebuilding 1100. Near the start
                // the count shrinks by what is missing: s = 100 gives length + 540 from frame 0,
                // still ending 440 past the disturbance.
                if (pass.method < 5)
                    LowPassInPlace(x + std::max(s - 440, 0), length + 880 - std::max(440 - s, 0), x, x + n,
                                   pass.method + 1);
                else
                    RebuildFromNeighbours(x + s - std::min(s, 1100), length + 2200 - std::max(1100 - s, 0), x,
                                          x + n);
                from = s + length;
            }
        }
    }
    if (r.silencerNoise != 0) {
        d.assign(x, x + n);
        LowPassInPlace(d.data(), n, d.data(), d.data() + n, 2);
        // Each step of the setting doubles the level: 1 gives 511, 3 gives 2047 and 7 gives 32767.
        const int32_t level = 32767 >> (7 - std::min<int32_t>(r.silencerNoise, 7));
        int32_t s = 0, previous = 100;
        while (s < n) {
            // A stretch is up to 1320 frames long, and its peak is taken from the last 880.
            const int32_t from = std::min(s + 440, n), to = std::min(from + 880, n);
            int32_t peak = 0;
            for (int32_t i = from; i < to; ++i)
                peak = std::max(peak, std::abs(int32_t(x[i])));
            const int32_t end = std::max(to, s + 1);
            // Quiet stretches keep less of the original: a peak of 1000 against a level of 2047
            // gives 48 percent, the rest being the smoothed copy.
            const int32_t gain =
                level == 0 ? 100 : std::min<int32_t>(100, int32_t(int64_t(peak) * 100 / level));
            // Left out when the gain was and remains 100, so loud passages keep their samples
            // exactly.
            if (gain != previous || gain < 100)
                MixPercentRamp(x + s, x + s, d.data() + s, end - s, previous, gain);
            previous = gain;
            s = end;
        }
    }
    return 1;
}

} // namespace mizar::audio::files
