#include "graphics/image_rescale.h"

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace mizar::graphics {

namespace {

constexpr float kPi = 3.1415927f;

// Exactly zero at the other whole numbers, so that a sample on the grid takes its source as it is
// (sin of a rounded pi leaves a few 1e-8 that cost small values a unit).
float Sinc(float x) {
    if (x == 0) return 1.0f;
    if (x == std::nearbyint(x)) return 0.0f;
    x *= kPi;
    return std::sin(x) / x;
}

// The contribution lists of one axis, flat: list i holds entries first[i] .. first[i + 1] - 1.
struct Contributions {
    std::vector<uint32_t> first;
    std::vector<int32_t> index;
    std::vector<float> weight;
};

// One list per output coordinate, kept for the whole pass.
Contributions MakeContributions(int32_t outLength, int32_t inLength, uint32_t type) {
    Contributions lists;
    lists.first.push_back(0);
    if (inLength <= 0 || outLength <= 0) {
        lists.first.resize(size_t(outLength > 0 ? outLength : 0) + 1, 0);
        return lists;
    }
    const float s = float(outLength) / float(inLength);
    const float support = RescaleFilterSupport(type);
    const bool enlarging = s >= 1.0f;
    const float half = enlarging ? support : support / s;
    for (int32_t i = 0; i < outLength; ++i) {
        const float center = float(i) * (1.0f / s);
        const int32_t left = int32_t(std::ceil(center - half));
        const int32_t right = int32_t(std::floor(center + half));
        for (int32_t j = left; j <= right; ++j) {
            const float weight = enlarging ? RescaleFilterValue(type, center - float(j))
                                           : RescaleFilterValue(type, (center - float(j)) * s) * s;
            int32_t n = j;
            if (n < 0)
                n = -n;
            else if (n >= inLength)
                n = 2 * inLength - n - 1;
            // A narrow line under a wide filter mirrors past the other edge: hold it inside.
            if (n < 0) n = 0;
            if (n >= inLength) n = inLength - 1;
            lists.index.push_back(n);
            lists.weight.push_back(weight);
        }
        lists.first.push_back(uint32_t(lists.index.size()));
    }
    return lists;
}

uint8_t Limit(float v) {
    if (!(v > 0)) return 0;
    if (v > 255) return 255;
    return uint8_t(int32_t(v));
}

// Each sum adds weight × sample in list order, channel by channel, as floats; the four channels
// of a pixel go side by side in one register, which keeps every channel's order of additions.
__m128 Expand(const uint8_t* pixel) {
    int32_t word;
    std::memcpy(&word, pixel, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    return _mm_cvtepi32_ps(v);
}

void Store(uint8_t* pixel, __m128 sum) {
    sum = _mm_min_ps(_mm_max_ps(sum, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    const __m128i i = _mm_cvttps_epi32(sum);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
    const int32_t word = _mm_cvtsi128_si32(packed);
    std::memcpy(pixel, &word, 4);
}

// Along rows: every output pixel of a row from the source pixels its list names.
void HorizontalPass(const GImage& in, GImage& out, int32_t channels, const Contributions& lists) {
    const int32_t outWidth = out.width;
    for (int32_t y = 0; y < in.height && y < out.height; ++y) {
        const uint8_t* src = in.Row(y);
        uint8_t* dst = out.Row(y);
        for (int32_t x = 0; x < outWidth; ++x) {
            const uint32_t begin = lists.first[size_t(x)], end = lists.first[size_t(x) + 1];
            if (channels == 4) {
                __m128 sum = _mm_setzero_ps();
                for (uint32_t k = begin; k < end; ++k)
                    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(lists.weight[k]),
                                                     Expand(src + size_t(lists.index[k]) * 4)));
                Store(dst + size_t(x) * 4, sum);
            } else {
                float sum = 0;
                for (uint32_t k = begin; k < end; ++k)
                    sum += lists.weight[k] * float(src[lists.index[k]]);
                dst[x] = Limit(sum);
            }
        }
    }
}

// Along columns, a whole output row at a time: the source rows of the row's list are added into
// one row of sums in list order, so each pixel sees the same additions as a column walk.
void VerticalPass(const GImage& in, GImage& out, int32_t channels, const Contributions& lists) {
    const size_t count = size_t(std::min(in.width, out.width)) * size_t(channels);
    std::vector<float> sums(count);
    for (int32_t y = 0; y < out.height; ++y) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        const uint32_t begin = lists.first[size_t(y)], end = lists.first[size_t(y) + 1];
        for (uint32_t k = begin; k < end; ++k) {
            const float w = lists.weight[k];
            const uint8_t* src = in.Row(lists.index[k]);
            float* acc = sums.data();
            const __m128 wv = _mm_set1_ps(w);
            size_t i = 0;
            for (; i + 4 <= count; i += 4)
                _mm_storeu_ps(acc + i, _mm_add_ps(_mm_loadu_ps(acc + i), _mm_mul_ps(wv, Expand(src + i))));
            for (; i < count; ++i)
                acc[i] += w * float(src[i]);
        }
        uint8_t* dst = out.Row(y);
        if (channels == 4) {
            for (size_t i = 0; i < count; i += 4)
                Store(dst + i, _mm_loadu_ps(&sums[i]));
        } else {
            for (size_t i = 0; i < count; ++i)
                dst[i] = Limit(sums[i]);
        }
    }
}

// ---- The four-channel passes in integers ----
//
// The same contribution lists in fixed point: along rows, each output pixel reads a run of source
// positions (the mirrored edges laid out in a padded row) four taps at a time with 28-bit weights,
// four source rows at once; along columns, whole rows 32 bytes at a time, two middle rows per step,
// with 14-bit weights. Sums are floored and limited as the float forms truncate and limit, so a
// channel differs from theirs by at most one unit, and nearly always by none. Where the processor
// has AVX-512 the same integer sums are formed eight taps or 64 bytes a step, four outputs side by
// side for reductions: integer sums in another order are the same sums, so the bytes are too.

constexpr int32_t kRescaleShift = 14;

struct RescalePlan {
    int32_t outLength = 0, inLength = 0;
    uint32_t type = 0;
    // Along rows: padded position p holds source pixel padIndex[p]; output x reads quads[x]
    // groups of four positions from start[x], with 16 weights per group laid out for madd.
    int32_t head = 0; // padded positions before source position 0
    // What edge outputs read of a padded row: positions below padLeftEnd and padRightBegin ..
    // padRightEnd - 1 (further positions are read only under weights of zero).
    int32_t padLeftEnd = 0, padRightBegin = 0, padRightEnd = 0;
    std::vector<int32_t> taps; // per output, from start on
    std::vector<int32_t> padIndex;
    std::vector<int32_t> start;
    std::vector<int32_t> quads;
    std::vector<int16_t> rowWeights;
    // The same along rows eight positions a group, for 512-bit registers: octs[x] groups of 64
    // weights (32 high halves, then 32 low), a pair of positions per 128-bit lane.
    std::vector<int32_t> octs;
    std::vector<int16_t> wideWeights;
    int32_t mostQuads = 0; // where no output needs more than one group of four, 256 bits do best
    // Four outputs side by side, one per 128-bit lane, from a window of 32 positions that starts
    // at the first one's and moves eight a group: where every quad's last output starts at most
    // 24 positions past its first (reductions up to about eight times), quadsFit.
    bool quadsFit = false;
    std::vector<int32_t> quadGroups;
    std::vector<uint8_t> quadOffsets; // 64 a quad: 4 × the lane's distance, in its even bytes
    std::vector<int16_t> quadWeights; // per group, per pair of positions: 32 high halves, 32 low
    // Two source rows side by side for 256-bit registers, one a lane: every second position's
    // pixel and the next one's widened once into words, channel by channel, so that every output
    // reads its pairs of positions straight from them. Output x reads pairGroups[x] pairs from
    // pairStart[x], which is an even number of positions past pairFrom (an odd start takes one
    // position of weight zero before it); per pair two words of packed weights (the high halves,
    // then the low).
    int32_t pairFrom = 0;  // the first widened position
    int32_t pairCount = 0; // positions the widened pairs cover, a whole number of fours
    // Fours of positions whose pixels are not all in the source row read a padded copy of it,
    // which holds positions pairFrom .. pairLeftEnd - 1 and pairRightBegin .. pairRightEnd - 1.
    int32_t pairLeftEnd = 0, pairRightBegin = 0, pairRightEnd = 0;
    // Where every such four lies within four pixels of the row (rows of at least four), it is
    // read from them instead, put in place by one dword permute: pairEdgeBase[i] is the first
    // pixel read for four i, pairEdgeOrder[i] the offset of its eight permute indices in
    // pairEdgeIndices, or -1 where the four is read in order.
    bool pairEdgesPermuted = false;
    std::vector<int32_t> pairEdgeBase;
    std::vector<int32_t> pairEdgeOrder;
    std::vector<int32_t> pairEdgeIndices;
    std::vector<int32_t> pairStart;
    std::vector<int32_t> pairGroups;
    std::vector<int32_t> pairWeightFirst;
    std::vector<int32_t> pairTapWeights;
    // The same weights split for one multiply-add a pair where the dot products are missing: each
    // 28-bit weight as a 16-bit coarse part in units of 64 × splitScale (2^-28 each) and a small
    // rest, packed as pairTapWeights are (the coarse parts, then the rests). The coarse sums alone
    // settle the byte unless the rests, at most splitSpan[x] units of 2^-22 wide from
    // splitLow[x], could carry it over a whole number; only then are the rests added.
    // splitScale 0: the sums could leave 32 bits, and the split form is not used.
    int32_t splitScale = 0;
    // Whether every output's low halves, 255 times over, stay inside 32 bits: very wide kernels
    // (reductions of a few hundred times) take the split form instead.
    bool halvesFit = true;
    // Whether the split form pays: not where flat colour would leave a quarter of its bytes or
    // more to the rests, nor for six taps or fewer (enlarging), where the checks cost about what
    // the split saves.
    bool splitPays = false;
    std::vector<int32_t> splitWeights;
    std::vector<int32_t> splitLow;
    std::vector<int32_t> splitSpan;
    // Along columns: output y adds pairFirst[y] .. pairFirst[y + 1] - 1 pairs of source rows.
    std::vector<uint32_t> pairFirst;
    std::vector<int32_t> pairRows;    // two per pair
    std::vector<int32_t> pairWeights; // both weights of a pair packed for madd
};

// The quantised weights of one list, their sum held to the rounded sum of the floats.
std::vector<int32_t> RescaleQuantise(const float* w, size_t n, int32_t shift) {
    std::vector<int32_t> q(n);
    const double unit = double(int64_t(1) << shift);
    double total = 0;
    int64_t sum = 0;
    size_t largest = 0;
    for (size_t k = 0; k < n; ++k) {
        total += double(w[k]);
        q[k] = int32_t(std::lrint(double(w[k]) * unit));
        sum += q[k];
        if (std::abs(q[k]) > std::abs(q[largest])) largest = k;
    }
    if (n > 0) q[largest] += int32_t(std::llrint(total * unit) - sum);
    return q;
}

// The side-by-side layout of every whole quad of outputs, from their 28-bit weights.
void RescaleMakeQuads(RescalePlan& plan, const std::vector<std::vector<int32_t>>& fine) {
    const int32_t quads = plan.outLength / 4;
    plan.quadsFit = quads > 0;
    for (int32_t q = 0; q < quads; ++q) {
        const int32_t first = plan.start[size_t(4 * q)];
        int32_t groups = 0;
        for (int32_t lane = 0; lane < 4; ++lane) {
            const int32_t distance = plan.start[size_t(4 * q + lane)] - first;
            if (distance < 0 || distance > 24) plan.quadsFit = false;
            groups = std::max(groups, plan.octs[size_t(4 * q + lane)]);
            for (int32_t b = 0; b < 16; ++b)
                plan.quadOffsets.push_back(uint8_t(b % 2 == 0 ? 4 * std::clamp(distance, 0, 24) : 0));
        }
        plan.quadGroups.push_back(groups);
        for (int32_t g = 0; g < groups; ++g)
            for (int32_t pair = 0; pair < 4; ++pair)
                for (int32_t part = 0; part < 2; ++part)
                    for (int32_t lane = 0; lane < 4; ++lane)
                        for (int32_t channel = 0; channel < 4; ++channel)
                            for (int32_t t = 0; t < 2; ++t) {
                                const std::vector<int32_t>& w = fine[size_t(4 * q + lane)];
                                const size_t k = size_t(8 * g + 2 * pair + t);
                                const int32_t v = k < w.size() ? w[k] : 0;
                                const int32_t high = v >> kRescaleShift;
                                plan.quadWeights.push_back(
                                    int16_t(part == 0 ? high : v - (high << kRescaleShift)));
                            }
    }
}

// The padded positions that outputs reading the padded row rather than the source row weigh:
// those of every output whose reads start before the row or end past it in any of the passes.
void RescalePadRanges(RescalePlan& plan) {
    const int32_t head = plan.head, width = plan.inLength;
    plan.padLeftEnd = 0;
    plan.padRightBegin = int32_t(plan.padIndex.size());
    plan.padRightEnd = 0;
    auto edge = [&](int32_t from, int32_t readEnd, int32_t weighedFrom, int32_t weighedEnd) {
        if (from - head < 0)
            plan.padLeftEnd = std::max(plan.padLeftEnd, weighedEnd);
        else if (readEnd - head > width) {
            plan.padRightBegin = std::min(plan.padRightBegin, weighedFrom);
            plan.padRightEnd = std::max(plan.padRightEnd, weighedEnd);
        }
    };
    for (int32_t i = 0; i < plan.outLength; ++i) {
        const int32_t from = plan.start[size_t(i)], end = from + plan.taps[size_t(i)];
        edge(from, from + std::max(4 * plan.quads[size_t(i)], 8 * plan.octs[size_t(i)]), from, end);
    }
    for (int32_t q = 0; q < int32_t(plan.quadGroups.size()); ++q) {
        const int32_t from = plan.start[size_t(4 * q)];
        int32_t end = from;
        for (int32_t lane = 0; lane < 4; ++lane)
            end = std::max(end, plan.start[size_t(4 * q + lane)] + plan.taps[size_t(4 * q + lane)]);
        edge(from, from + 8 * (plan.quadGroups[size_t(q)] - 1) + 32, from, end);
    }
    const int32_t positions = int32_t(plan.padIndex.size());
    plan.padLeftEnd = std::min(plan.padLeftEnd, positions);
    plan.padRightEnd = std::min(plan.padRightEnd, positions);
    plan.padRightBegin = std::max(plan.padRightBegin, plan.padLeftEnd);
}

// The split weights of the row-pair layout: the smallest unit, a multiple of 64, that keeps every
// coarse part in 16 bits, and for each output the range its rests can add (those of positive sign
// times 255, those of negative sign times 255), floored to the units of 2^-22 the sums are kept in.
void RescaleMakeSplit(RescalePlan& plan, const std::vector<std::vector<int32_t>>& fine) {
    int64_t largest = 0;
    for (const std::vector<int32_t>& w : fine)
        for (const int32_t v : w)
            largest = std::max(largest, std::abs(int64_t(v)));
    int64_t scale = 1;
    while ((largest + 32 * scale) / (64 * scale) > 32767)
        ++scale;
    const int64_t unit = 64 * scale, half = unit / 2;
    plan.splitScale = 0;
    plan.splitPays = false;
    plan.halvesFit = true;
    for (const std::vector<int32_t>& w : fine) {
        int64_t lows = 0;
        for (const int32_t v : w)
            lows += 255 * int64_t(v - ((v >> kRescaleShift) << kRescaleShift));
        plan.halvesFit = plan.halvesFit && lows < (int64_t(1) << 31);
    }
    plan.splitWeights.clear();
    plan.splitLow.clear();
    plan.splitSpan.clear();
    const int32_t mostTaps = *std::max_element(plan.taps.begin(), plan.taps.end());
    if (mostTaps <= 6 && plan.halvesFit) return;
    int64_t unsettled = 0;
    for (int32_t x = 0; x < plan.outLength; ++x) {
        const int32_t lead = (plan.start[size_t(x)] - plan.pairFrom) & 1;
        int64_t coarse = 0, total = 0, below = 0, above = 0;
        for (int32_t g = 0; g < plan.pairGroups[size_t(x)]; ++g) {
            uint32_t packed[2] = {0, 0};
            for (int32_t t = 0; t < 2; ++t) {
                const int32_t k = 2 * g + t - lead;
                const int64_t v = k >= 0 && k < plan.taps[size_t(x)] ? fine[size_t(x)][size_t(k)] : 0;
                // Rounded to the nearest unit, so that the rest lies in [-unit / 2, unit / 2).
                const int64_t high = v + half >= 0 ? (v + half) / unit : -((unit - 1 - v - half) / unit);
                const int64_t rest = v - high * unit;
                coarse += std::abs(high);
                total += high;
                (rest < 0 ? below : above) += 255 * rest;
                packed[0] |= uint32_t(uint16_t(int16_t(high))) << (16 * t);
                packed[1] |= uint32_t(uint16_t(int16_t(rest))) << (16 * t);
            }
            plan.splitWeights.push_back(int32_t(packed[0]));
            plan.splitWeights.push_back(int32_t(packed[1]));
        }
        // The span also holds the float rounding the sums add (at most 63 units of 2^-22), so
        // that the bounds need not add it.
        const int64_t low = below >> 6, span = (above >> 6) - low + 64;
        // The sums are 32-bit: where they could leave that range the split form is not used.
        const int64_t limit = int64_t(1) << 31;
        if (255 * coarse * scale - low + span + 256 >= limit || -below >= limit || above >= limit) return;
        plan.splitLow.push_back(int32_t(low));
        plan.splitSpan.push_back(int32_t(span));
        // Flat colour whose sums land on whole numbers (weights that add up to one exactly, as
        // halving and doubling give) leaves every byte to the rests; a few levels tell.
        for (int64_t v = 7; v < 255; v += 16) {
            const int64_t sum = v * total * scale + low;
            unsettled +=
                std::clamp<int64_t>(sum >> 22, 0, 255) != std::clamp<int64_t>((sum + span) >> 22, 0, 255);
        }
    }
    if (half > 32767) return;
    plan.splitScale = int32_t(scale);
    plan.splitPays = unsettled * 4 < int64_t(plan.outLength) * 16 && mostTaps > 6;
}

// The row-pair layout of the outputs along rows, from their 28-bit weights; it widens the padded
// index far enough for its last four positions.
void RescaleMakeRowPairs(RescalePlan& plan, const std::vector<std::vector<int32_t>>& fine) {
    const int32_t from = *std::min_element(plan.start.begin(), plan.start.end());
    int32_t end = from + 1;
    for (int32_t x = 0; x < plan.outLength; ++x) {
        const int32_t lead = (plan.start[size_t(x)] - from) & 1, taps = plan.taps[size_t(x)] + lead;
        const int32_t groups = (taps + 1) / 2;
        plan.pairStart.push_back(plan.start[size_t(x)] - lead);
        plan.pairGroups.push_back(groups);
        plan.pairWeightFirst.push_back(int32_t(plan.pairTapWeights.size()));
        end = std::max(end, plan.pairStart.back() + 2 * groups);
        for (int32_t g = 0; g < groups; ++g)
            for (int32_t part = 0; part < 2; ++part) {
                uint32_t packed = 0;
                for (int32_t t = 0; t < 2; ++t) {
                    const int32_t k = 2 * g + t - lead;
                    const int32_t v = k >= 0 && k < plan.taps[size_t(x)] ? fine[size_t(x)][size_t(k)] : 0;
                    const int32_t high = v >> kRescaleShift;
                    packed |= uint32_t(uint16_t(part == 0 ? high : v - (high << kRescaleShift))) << (16 * t);
                }
                plan.pairTapWeights.push_back(int32_t(packed));
            }
    }
    plan.pairFrom = from;
    plan.pairCount = (end - from + 3) & ~3;
    RescaleMakeSplit(plan, fine);
    // Four positions from c read the pixels at c .. c + 3.
    const int32_t head = plan.head, width = plan.inLength;
    plan.pairLeftEnd = from;
    plan.pairRightBegin = plan.pairRightEnd = from + plan.pairCount;
    for (int32_t c = from; c < from + plan.pairCount; c += 4) {
        if (c < head) plan.pairLeftEnd = c + 4;
        if (c + 4 > head + width) plan.pairRightBegin = std::min(plan.pairRightBegin, c);
    }
    for (int32_t j = int32_t(plan.padIndex.size()) - plan.head; j < plan.pairRightEnd - plan.head; ++j) {
        const int32_t n = j < 0 ? -j : (j >= width ? 2 * width - j - 1 : j);
        plan.padIndex.push_back(std::clamp(n, 0, width - 1));
    }
    plan.pairEdgesPermuted = width >= 4;
    for (int32_t c = from; c < from + plan.pairCount && plan.pairEdgesPermuted; c += 4) {
        if (c >= head && c + 4 <= head + width) {
            plan.pairEdgeBase.push_back(c - head);
            plan.pairEdgeOrder.push_back(-1);
            continue;
        }
        const int32_t* index = plan.padIndex.data() + c;
        const int32_t lowest = *std::min_element(index, index + 4),
                      highest = *std::max_element(index, index + 4);
        const int32_t base = std::min(lowest, width - 4);
        plan.pairEdgesPermuted = highest - base < 4;
        plan.pairEdgeBase.push_back(base);
        plan.pairEdgeOrder.push_back(int32_t(plan.pairEdgeIndices.size()));
        for (int32_t lane = 0; lane < 2; ++lane)
            for (int32_t k = 0; k < 4; ++k)
                plan.pairEdgeIndices.push_back(4 * lane + index[k] - base);
    }
}

std::unique_ptr<RescalePlan> MakeRescalePlan(int32_t outLength, int32_t inLength, uint32_t type) {
    auto plan = std::make_unique<RescalePlan>();
    plan->outLength = outLength;
    plan->inLength = inLength;
    plan->type = type;
    const Contributions c = MakeContributions(outLength, inLength, type);
    const float s = float(outLength) / float(inLength);
    const float half = s >= 1.0f ? RescaleFilterSupport(type) : RescaleFilterSupport(type) / s;
    // The first source position of every list, as the lists were made.
    std::vector<int32_t> left(static_cast<size_t>(outLength));
    int32_t lowest = 0, highest = inLength;
    for (int32_t i = 0; i < outLength; ++i) {
        left[size_t(i)] = int32_t(std::ceil(float(i) * (1.0f / s) - half));
        const int32_t count = int32_t(c.first[size_t(i) + 1] - c.first[size_t(i)]);
        lowest = std::min(lowest, left[size_t(i)]);
        highest = std::max(highest, left[size_t(i)] + count + 40);
    }
    plan->head = -lowest;
    for (int32_t j = lowest; j < highest; ++j) {
        int32_t n = j < 0 ? -j : (j >= inLength ? 2 * inLength - j - 1 : j);
        plan->padIndex.push_back(std::clamp(n, 0, inLength - 1));
    }
    plan->pairFirst.push_back(0);
    std::vector<std::vector<int32_t>> fineAll(static_cast<size_t>(outLength));
    for (int32_t i = 0; i < outLength; ++i) {
        uint32_t begin = c.first[size_t(i)], end = c.first[size_t(i) + 1];
        // Taps of weight zero at either end add nothing, in floats as here: leave them out.
        int32_t lead = 0;
        while (begin < end && c.weight[begin] == 0.0f) {
            ++begin;
            ++lead;
        }
        while (end > begin && c.weight[end - 1] == 0.0f)
            --end;
        const size_t n = end - begin;
        // Along rows the weights have 28 bits, as a high and a low 14-bit half each, so that the
        // middle image's bytes nearly always floor as the float sums do.
        std::vector<int32_t> fine = RescaleQuantise(c.weight.data() + begin, n, 2 * kRescaleShift);
        const std::vector<int32_t> q = RescaleQuantise(c.weight.data() + begin, n, kRescaleShift);
        plan->start.push_back(left[size_t(i)] + lead + plan->head);
        plan->taps.push_back(int32_t(n));
        const int32_t groups = int32_t((n + 3) / 4);
        plan->quads.push_back(groups);
        plan->mostQuads = std::max(plan->mostQuads, groups);
        const int32_t wide = int32_t((n + 7) / 8);
        plan->octs.push_back(wide);
        fine.resize(size_t(wide) * 8, 0);
        fineAll[size_t(i)] = fine;
        for (int32_t g = 0; g < wide; ++g)
            for (int32_t part = 0; part < 2; ++part)
                for (int32_t pair = 0; pair < 4; ++pair)
                    for (int32_t channel = 0; channel < 4; ++channel)
                        for (int32_t t = 0; t < 2; ++t) {
                            const int32_t v = fine[size_t(g * 8 + pair * 2 + t)];
                            const int32_t high = v >> kRescaleShift;
                            plan->wideWeights.push_back(
                                int16_t(part == 0 ? high : v - (high << kRescaleShift)));
                        }
        for (int32_t g = 0; g < groups; ++g)
            for (int32_t part = 0; part < 2; ++part)
                for (int32_t pair = 0; pair < 2; ++pair)
                    for (int32_t channel = 0; channel < 4; ++channel)
                        for (int32_t t = 0; t < 2; ++t) {
                            const int32_t v = fine[size_t(g * 4 + pair * 2 + t)];
                            const int32_t high = v >> kRescaleShift;
                            plan->rowWeights.push_back(
                                int16_t(part == 0 ? high : v - (high << kRescaleShift)));
                        }
        for (size_t k = 0; k < n; k += 2) {
            const int32_t r0 = c.index[begin + k];
            const int32_t r1 = k + 1 < n ? c.index[begin + k + 1] : r0;
            const int32_t w0 = q[k], w1 = k + 1 < n ? q[k + 1] : 0;
            plan->pairRows.push_back(r0);
            plan->pairRows.push_back(r1);
            plan->pairWeights.push_back(int32_t(uint32_t(uint16_t(w0)) | (uint32_t(uint16_t(w1)) << 16)));
        }
        plan->pairFirst.push_back(uint32_t(plan->pairWeights.size()));
    }
    RescaleMakeQuads(*plan, fineAll);
    RescalePadRanges(*plan);
    RescaleMakeRowPairs(*plan, fineAll);
    return plan;
}

// The last few plans, so that a strip of same-sized frames builds its weights once.
const RescalePlan& RescalePlanFor(int32_t outLength, int32_t inLength, uint32_t type) {
    thread_local std::vector<std::unique_ptr<RescalePlan>> recent;
    for (size_t i = 0; i < recent.size(); ++i)
        if (recent[i]->outLength == outLength && recent[i]->inLength == inLength && recent[i]->type == type) {
            if (i != 0)
                std::rotate(recent.begin(), recent.begin() + ptrdiff_t(i), recent.begin() + ptrdiff_t(i) + 1);
            return *recent[0];
        }
    if (recent.size() >= 6) recent.pop_back();
    recent.insert(recent.begin(), MakeRescalePlan(outLength, inLength, type));
    return *recent[0];
}

// Tests lower it to hold the passes to one another.
std::atomic<int32_t> rescaleVectorLimit{512};

#define MIZAR_RESCALE_AVX2 __attribute__((target("avx2")))

bool RescaleAvx2Available() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

// The parts of the padded copy of one source row that edge outputs weigh: mirrored edges and the
// row's own pixels beside them; the rest keeps what it held, read only under weights of zero.
void RescalePadRow(const uint8_t* src, int32_t width, const RescalePlan& plan, uint8_t* row) {
    const int32_t* index = plan.padIndex.data();
    const int32_t head = plan.head;
    // Positions [from, to): the mirrored ones one by one, the row's own in one copy.
    auto copy = [&](int32_t from, int32_t to) {
        const int32_t bodyFrom = std::clamp(from, head, head + width),
                      bodyTo = std::clamp(to, head, head + width);
        for (int32_t p = from; p < std::min(to, bodyFrom); ++p)
            std::memcpy(row + size_t(p) * 4, src + size_t(index[p]) * 4, 4);
        // A few dozen bytes: copied 16 at a time in place, the last piece ending where the run does.
        const size_t bytes = size_t(std::max(bodyTo - bodyFrom, 0)) * 4;
        uint8_t* out = row + size_t(bodyFrom) * 4;
        const uint8_t* in = src + size_t(bodyFrom - head) * 4;
        if (bytes >= 16) {
            for (size_t i = 0; i + 16 < bytes; i += 16)
                std::memcpy(out + i, in + i, 16);
            std::memcpy(out + bytes - 16, in + bytes - 16, 16);
        } else {
            for (size_t i = 0; i < bytes; i += 4)
                std::memcpy(out + i, in + i, 4);
        }
        for (int32_t p = std::max(from, bodyTo); p < to; ++p)
            std::memcpy(row + size_t(p) * 4, src + size_t(index[p]) * 4, 4);
    };
    copy(0, plan.padLeftEnd);
    copy(plan.padRightBegin, plan.padRightEnd);
}

// The middle rows an output row's weight pairs read, the first and second of each pair.
void RescaleGatherRowPairs(const uint8_t* middle, size_t middleStride, const RescalePlan& plan,
                           uint32_t begin, uint32_t end, std::vector<const uint8_t*>& rowsA,
                           std::vector<const uint8_t*>& rowsB) {
    rowsA.clear();
    rowsB.clear();
    for (uint32_t k = begin; k < end; ++k) {
        rowsA.push_back(middle + size_t(plan.pairRows[2 * size_t(k)]) * middleStride);
        rowsB.push_back(middle + size_t(plan.pairRows[2 * size_t(k) + 1]) * middleStride);
    }
}

// Four source rows of a rows pass, each with its padded copy and its place in the middle image.
struct RescaleRowQuad {
    const uint8_t* src[4];
    uint8_t* pad[4];
    uint8_t* dst[4];
};
void RescaleLoadRowQuad(const GImage& in, int32_t y, int32_t rows, uint8_t* padded, size_t span,
                        uint8_t* middle, size_t middleStride, const RescalePlan& plan, RescaleRowQuad& quad) {
    for (int32_t r = 0; r < 4; ++r) {
        // Past the last row the last one is done again, into its own place.
        const int32_t row = std::min(y + r, rows - 1);
        quad.src[r] = in.Row(row);
        quad.pad[r] = padded + size_t(r) * span;
        quad.dst[r] = middle + size_t(row) * middleStride;
        RescalePadRow(quad.src[r], in.width, plan, quad.pad[r]);
    }
}

// Tests and benchmarks turn the dot products off to reach the path of processors without them,
// and the split weights off to hold that path to the plain multiply-adds.
std::atomic<bool> rescaleDotProducts{true};
std::atomic<bool> rescaleSplitWeights{true};

bool RescaleVnniAvailable() {
    // AVX-VNNI is leaf 7, sub-leaf 1, EAX bit 4 (asked directly: not every compiler names it).
    static const bool available = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __get_cpuid_count(7, 1, &a, &b, &c, &d) && (a >> 4 & 1u) && __builtin_cpu_supports("avx2");
    }();
    return available && rescaleDotProducts.load(std::memory_order_relaxed);
}

// acc + the pairwise products of v and w, as madd and add give it. Where the processor has the
// 256-bit dot-product instruction it is one step (written out: only that path ever reaches it).
template <bool Vnni> MIZAR_RESCALE_AVX2 inline __m256i RescaleDot(__m256i acc, __m256i v, __m256i w) {
    if constexpr (Vnni) {
        __asm__("%{vex%} vpdpwssd %[w], %[v], %[acc]" : [acc] "+x"(acc) : [v] "x"(v), [w] "xm"(w));
        return acc;
    } else {
        // Added in place: left to itself the compiler adds into a new register and copies it back.
        const __m256i products = _mm256_madd_epi16(v, w);
        __asm__("vpaddd %[p], %[acc], %[acc]" : [acc] "+x"(acc) : [p] "x"(products));
        return acc;
    }
}

// Output x of four rows before limiting: rows 0 and 1 in `first`'s halves, rows 2 and 3 in
// `second`'s; `w` moves past the output's weights.
template <bool Vnni>
MIZAR_RESCALE_AVX2 __attribute__((always_inline)) inline void
RescalePixelAvx2(const uint8_t* const* src, const uint8_t* const* pad, int32_t start, int32_t head,
                 int32_t width, int32_t groups, const int16_t*& w, __m256i& first, __m256i& second) {
    constexpr int32_t kRows = 4;
    const __m128i order = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    // Inside the row the source is read where it lies; the padded copies serve the edges.
    const int32_t at = start - head;
    const bool inside = at >= 0 && at + 4 * groups <= width;
    const size_t offset = size_t(inside ? at : start) * 4;
    const uint8_t* p[kRows];
    __m256i high[kRows], low[kRows];
#pragma GCC unroll 4
    for (int32_t r = 0; r < kRows; ++r) {
        p[r] = (inside ? src[r] : pad[r]) + offset;
        high[r] = low[r] = _mm256_setzero_si256();
    }
    for (int32_t g = 0; g < groups; ++g, w += 32) {
        const __m256i wh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
        const __m256i wl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 16));
#pragma GCC unroll 4
        for (int32_t r = 0; r < kRows; ++r) {
            const __m256i v = _mm256_cvtepu8_epi16(
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p[r] + 16 * g)), order));
            high[r] = RescaleDot<Vnni>(high[r], v, wh);
            low[r] = RescaleDot<Vnni>(low[r], v, wl);
        }
    }
    __m256i sums[2];
#pragma GCC unroll 2
    for (int32_t r = 0; r < kRows; r += 2) {
        // Row r's sums in the low half, row r + 1's in the high: high in units of 2^-14,
        // low in units of 2^-28.
        const __m256i h = _mm256_add_epi32(_mm256_permute2x128_si256(high[r], high[r + 1], 0x20),
                                           _mm256_permute2x128_si256(high[r], high[r + 1], 0x31));
        const __m256i l = _mm256_add_epi32(_mm256_permute2x128_si256(low[r], low[r + 1], 0x20),
                                           _mm256_permute2x128_si256(low[r], low[r + 1], 0x31));
        // In units of 2^-22, with a little of a float's relative rounding (2^-25) added: a
        // float sum that lands a hair under a whole number rounds onto it, and so does this.
        const __m256i sum = _mm256_add_epi32(_mm256_slli_epi32(h, 8), _mm256_srai_epi32(l, 6));
        sums[r / 2] = _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_srai_epi32(sum, 25)), 22);
    }
    first = sums[0];
    second = sums[1];
}

// Four source rows at a time, which share every weight load, and two rows' sums reduced together;
// four outputs packed at once leave each row's 16 bytes in a half of their own. For outputs of
// at most four taps: wider ones go as row pairs.
template <bool Vnni>
MIZAR_RESCALE_AVX2 void RescaleRowsAvx2(const GImage& in, uint8_t* middle, size_t middleStride, int32_t rows,
                                        int32_t outWidth, const RescalePlan& plan,
                                        std::vector<uint8_t>& padded) {
    constexpr int32_t kRows = 4;
    const size_t span = plan.padIndex.size() * 4 + 16;
    padded.resize(kRows * span);
    const int32_t head = plan.head, width = in.width;
    const int32_t* starts = plan.start.data();
    const int32_t* quads = plan.quads.data();
    for (int32_t y = 0; y < rows; y += kRows) {
        RescaleRowQuad quad;
        RescaleLoadRowQuad(in, y, rows, padded.data(), span, middle, middleStride, plan, quad);
        auto& src = quad.src;
        auto& pad = quad.pad;
        auto& dst = quad.dst;
        const int16_t* w = plan.rowWeights.data();
        int32_t x = 0;
        for (; x + 4 <= outWidth; x += 4) {
            __m256i a0, a1, b0, b1, c0, c1, d0, d1;
            RescalePixelAvx2<Vnni>(src, pad, starts[x], head, width, quads[x], w, a0, a1);
            RescalePixelAvx2<Vnni>(src, pad, starts[x + 1], head, width, quads[x + 1], w, b0, b1);
            const __m256i ab0 = _mm256_packs_epi32(a0, b0), ab1 = _mm256_packs_epi32(a1, b1);
            RescalePixelAvx2<Vnni>(src, pad, starts[x + 2], head, width, quads[x + 2], w, c0, c1);
            RescalePixelAvx2<Vnni>(src, pad, starts[x + 3], head, width, quads[x + 3], w, d0, d1);
            // Each half: one row's four pixels, limited to bytes as the packs limit them.
            const __m256i rows01 = _mm256_packus_epi16(ab0, _mm256_packs_epi32(c0, d0));
            const __m256i rows23 = _mm256_packus_epi16(ab1, _mm256_packs_epi32(c1, d1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[3] + size_t(x) * 4),
                             _mm256_extracti128_si256(rows23, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[2] + size_t(x) * 4),
                             _mm256_castsi256_si128(rows23));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[1] + size_t(x) * 4),
                             _mm256_extracti128_si256(rows01, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[0] + size_t(x) * 4),
                             _mm256_castsi256_si128(rows01));
        }
        for (; x < outWidth; ++x) {
            __m256i sums[2];
            RescalePixelAvx2<Vnni>(src, pad, starts[x], head, width, quads[x], w, sums[0], sums[1]);
            for (int32_t r = 0; r < kRows; r += 2) {
                const __m256i sum =
                    _mm256_packus_epi16(_mm256_packs_epi32(sums[r / 2], sums[r / 2]), sums[r / 2]);
                const int32_t first = _mm_cvtsi128_si32(_mm256_castsi256_si128(sum));
                const int32_t second = _mm_cvtsi128_si32(_mm256_extracti128_si256(sum, 1));
                std::memcpy(dst[r + 1] + size_t(x) * 4, &second, 4);
                std::memcpy(dst[r] + size_t(x) * 4, &first, 4);
            }
        }
    }
}

// Positions c and c + 2 of two rows widened, from the pixels at c .. c + 3 of `a` (lane 0) and
// `b` (lane 1): words of the position's pixel and the next one's, channel by channel.
MIZAR_RESCALE_AVX2 inline void RescaleWidenFour(const uint8_t* a, const uint8_t* b, __m256i* q,
                                                const int32_t* order = nullptr) {
    constexpr char kZero = char(0x80);
    const __m256i pairs01 = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, kZero, 4, kZero, 1, kZero, 5, kZero, 2, kZero, 6, kZero, 3, kZero, 7, kZero));
    const __m256i pairs23 = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(8, kZero, 12, kZero, 9, kZero, 13, kZero, 10, kZero, 14, kZero, 11, kZero, 15, kZero));
    __m256i x =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
    // At the edges the four pixels read are put in the order of the mirrored positions.
    if (order)
        x = _mm256_permutevar8x32_epi32(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(order)));
    _mm256_store_si256(q, _mm256_shuffle_epi8(x, pairs01));
    _mm256_store_si256(q + 1, _mm256_shuffle_epi8(x, pairs23));
}

// One output of four row pairs, before limiting: sums[k] holds rows 2k and 2k + 1, one a lane.
// `w` moves past the output's weights.
template <bool Vnni>
MIZAR_RESCALE_AVX2 __attribute__((always_inline)) inline __m256i*
RescaleRowPairOutput(const __m256i* q, size_t count, int32_t at, int32_t groups, const int32_t*& w,
                     __m256i* sums) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i h[4] = {zero, zero, zero, zero}, l[4] = {zero, zero, zero, zero};
    const __m256i* p = q + at;
    for (int32_t g = 0; g < groups; ++g, w += 2, ++p) {
        const __m256i high = _mm256_set1_epi32(w[0]), low = _mm256_set1_epi32(w[1]);
        __m256i v[4];
#pragma GCC unroll 4
        for (int32_t k = 0; k < 4; ++k)
            v[k] = _mm256_load_si256(p + size_t(k) * count);
        // Each load serves two products: kept in registers, not read twice from memory.
        __asm__("" : "+x"(v[0]), "+x"(v[1]), "+x"(v[2]), "+x"(v[3]));
        if (g == 0) {
            // The first products start the sums, which saves adding them to zero.
#pragma GCC unroll 4
            for (int32_t k = 0; k < 4; ++k) {
                h[k] = _mm256_madd_epi16(v[k], high);
                l[k] = _mm256_madd_epi16(v[k], low);
            }
            continue;
        }
#pragma GCC unroll 4
        for (int32_t k = 0; k < 4; ++k) {
            h[k] = RescaleDot<Vnni>(h[k], v[k], high);
            l[k] = RescaleDot<Vnni>(l[k], v[k], low);
        }
    }
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k) {
        // As the other passes: in units of 2^-22, a float's relative rounding added, floored.
        const __m256i sum = _mm256_add_epi32(_mm256_slli_epi32(h[k], 8), _mm256_srai_epi32(l[k], 6));
        sums[k] = _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_srai_epi32(sum, 25)), 22);
    }
    return sums;
}

// The coarse sums of one output of four row pairs (the split weights' 16-bit parts): sums[k]
// holds rows 2k and 2k + 1, one a lane, in units of 64 × splitScale × 2^-28.
MIZAR_RESCALE_AVX2 __attribute__((always_inline)) inline void
RescaleRowPairCoarse(const __m256i* q, size_t count, int32_t at, int32_t groups, const int32_t* w,
                     __m256i* sums) {
    const __m256i* p = q + at;
    __m256i s[4];
    // An output whose weights are all zero has no group, and its sums are zero.
    if (groups <= 0) {
#pragma GCC unroll 4
        for (int32_t k = 0; k < 4; ++k)
            sums[k] = _mm256_setzero_si256();
        return;
    }
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k)
        s[k] = _mm256_madd_epi16(_mm256_load_si256(p + size_t(k) * count), _mm256_set1_epi32(w[0]));
    for (int32_t g = 1; g < groups; ++g) {
        const __m256i coarse = _mm256_set1_epi32(w[2 * g]);
#pragma GCC unroll 4
        for (int32_t k = 0; k < 4; ++k)
            s[k] = RescaleDot<false>(s[k], _mm256_load_si256(p + size_t(k) * count + size_t(g)), coarse);
    }
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k)
        sums[k] = s[k];
}

// The rests' sum of one output for one row pair, in units of 2^-28: what the coarse sums leave.
MIZAR_RESCALE_AVX2 inline __m256i RescaleRowPairRest(const __m256i* p, int32_t groups, const int32_t* w) {
    __m256i sum = _mm256_setzero_si256();
    for (int32_t g = 0; g < groups; ++g)
        sum = _mm256_add_epi32(sum,
                               _mm256_madd_epi16(_mm256_load_si256(p + g), _mm256_set1_epi32(w[2 * g + 1])));
    return sum;
}

// Along rows for outputs of more than four taps: eight source rows at a time as four row pairs,
// each widened once per position, which share every weight; four outputs packed leave each row's
// 16 bytes in a lane. Split: one multiply-add a pair of products where the dot products are
// missing, the rests added only where they could change a byte, so the bytes are the same.
template <bool Vnni, bool Split = false>
MIZAR_RESCALE_AVX2 void RescaleRowPairsAvx2(const GImage& in, uint8_t* middle, size_t middleStride,
                                            int32_t rows, int32_t outWidth, const RescalePlan& plan,
                                            std::vector<uint8_t>& padded, std::vector<uint8_t>& widened) {
    constexpr int32_t kRows = 8;
    const size_t span = plan.padIndex.size() * 4 + 32;
    padded.resize(kRows * span);
    const size_t count = size_t(plan.pairCount / 2);
    widened.resize(kRows / 2 * count * 32 + 32);
    __m256i* q =
        reinterpret_cast<__m256i*>((reinterpret_cast<uintptr_t>(widened.data()) + 31) & ~uintptr_t(31));
    const int32_t head = plan.head, width = in.width, from = plan.pairFrom;
    const int32_t* index = plan.padIndex.data();
    const int32_t last = outWidth - 1;
    // The longest run of fours read in order, each right after the one before.
    int32_t innerFrom = -1, innerTo = -1;
    for (int32_t i = 0, run = 0; plan.pairEdgesPermuted && i < plan.pairCount / 4; ++i) {
        const bool follows =
            plan.pairEdgeOrder[size_t(i)] < 0 &&
            (run > 0 && plan.pairEdgeBase[size_t(i)] == plan.pairEdgeBase[size_t(i) - 1] + 4);
        run = plan.pairEdgeOrder[size_t(i)] < 0 ? (follows ? run + 1 : 1) : 0;
        if (run > innerTo - innerFrom) {
            innerFrom = i - run + 1;
            innerTo = i + 1;
        }
    }
    for (int32_t y = 0; y < rows; y += kRows) {
        const uint8_t* src[kRows];
        uint8_t* pad[kRows];
        uint8_t* dst[kRows];
        for (int32_t r = 0; r < kRows; ++r) {
            // Past the last row the last one is done again, into its own place.
            const int32_t row = std::min(y + r, rows - 1);
            src[r] = in.Row(row);
            pad[r] = padded.data() + size_t(r) * span;
            dst[r] = middle + size_t(row) * middleStride;
            if (plan.pairEdgesPermuted) continue;
            for (int32_t p = from; p < plan.pairLeftEnd; ++p)
                std::memcpy(pad[r] + size_t(p) * 4, src[r] + size_t(index[p]) * 4, 4);
            for (int32_t p = plan.pairRightBegin; p < plan.pairRightEnd; ++p)
                std::memcpy(pad[r] + size_t(p) * 4, src[r] + size_t(index[p]) * 4, 4);
        }
        for (int32_t i = 0; plan.pairEdgesPermuted && i < plan.pairCount / 4; ++i) {
            if (i == innerFrom) {
                // The fours inside the row, one after another, row pair by row pair.
                const size_t at = size_t(plan.pairEdgeBase[size_t(i)]) * 4;
                for (int32_t r = 0; r < kRows; r += 2) {
                    const uint8_t *a = src[r] + at, *b = src[r + 1] + at;
                    __m256i* to = q + size_t(r / 2) * count + size_t(2 * i);
                    for (int32_t n = 0; n < innerTo - innerFrom; ++n, a += 16, b += 16, to += 2)
                        RescaleWidenFour(a, b, to);
                }
                i = innerTo - 1;
                continue;
            }
            const size_t at = size_t(plan.pairEdgeBase[size_t(i)]) * 4;
            const int32_t order = plan.pairEdgeOrder[size_t(i)];
            const int32_t* indices = order < 0 ? nullptr : plan.pairEdgeIndices.data() + order;
#pragma GCC unroll 4
            for (int32_t r = 0; r < kRows; r += 2)
                RescaleWidenFour(src[r] + at, src[r + 1] + at, q + size_t(r / 2) * count + size_t(2 * i),
                                 indices);
        }
        for (int32_t c = from; !plan.pairEdgesPermuted && c < from + plan.pairCount; c += 4) {
            const bool inside = c >= head && c + 4 <= head + width;
            const size_t at = size_t(inside ? c - head : c) * 4;
            const size_t k = size_t(c - from) / 2;
            const uint8_t* const* rowsOf = inside ? src : pad;
#pragma GCC unroll 4
            for (int32_t r = 0; r < kRows; r += 2)
                RescaleWidenFour(rowsOf[r] + at, rowsOf[r + 1] + at, q + size_t(r / 2) * count + k);
        }
        for (int32_t x = 0; Split && x < outWidth; x += 4) {
            // Past the last output the last one is done again; the middle rows' padding holds it.
            __m256i coarse[4][4];
            int32_t at[4];
#pragma GCC unroll 4
            for (int32_t o = 0; o < 4; ++o) {
                at[o] = std::min(x + o, last);
                RescaleRowPairCoarse(
                    q, count, (plan.pairStart[size_t(at[o])] - from) / 2, plan.pairGroups[size_t(at[o])],
                    plan.splitWeights.data() + plan.pairWeightFirst[size_t(at[o])], coarse[o]);
            }
            const __m256i scale = _mm256_set1_epi32(plan.splitScale);
            __m256i low[4], span[4];
#pragma GCC unroll 4
            for (int32_t o = 0; o < 4; ++o) {
                low[o] = _mm256_set1_epi32(plan.splitLow[size_t(at[o])]);
                span[o] = _mm256_set1_epi32(plan.splitSpan[size_t(at[o])]);
            }
#pragma GCC unroll 4
            for (int32_t k = 0; k < 4; ++k) {
                // The least the rests can add, then the most: where both give the same bytes,
                // so does the exact sum, which lies between them (below zero every byte is 0).
                __m256i least[4], most[4];
#pragma GCC unroll 4
                for (int32_t o = 0; o < 4; ++o) {
                    const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(coarse[o][k], scale), low[o]);
                    least[o] = _mm256_srai_epi32(sum, 22);
                    most[o] = _mm256_srai_epi32(_mm256_add_epi32(sum, span[o]), 22);
                }
                __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(least[0], least[1]),
                                                    _mm256_packs_epi32(least[2], least[3]));
                const __m256i bound = _mm256_packus_epi16(_mm256_packs_epi32(most[0], most[1]),
                                                          _mm256_packs_epi32(most[2], most[3]));
                const uint32_t same = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, bound)));
                if (__builtin_expect(same != ~0u, 0)) {
                    // Each lane holds four outputs' four channels: redo those that differ exactly.
#pragma GCC unroll 4
                    for (int32_t o = 0; o < 4; ++o) {
                        if ((~same & (0xFu << (4 * o) | 0xF0000u << (4 * o))) == 0) continue;
                        const int32_t* w = plan.splitWeights.data() + plan.pairWeightFirst[size_t(at[o])];
                        const __m256i rest = RescaleRowPairRest(
                            q + size_t(k) * count + size_t((plan.pairStart[size_t(at[o])] - from) / 2),
                            plan.pairGroups[size_t(at[o])], w);
                        __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(coarse[o][k], scale),
                                                       _mm256_srai_epi32(rest, 6));
                        sum = _mm256_add_epi32(sum, _mm256_srai_epi32(sum, 25));
                        least[o] = _mm256_srai_epi32(sum, 22);
                    }
                    bytes = _mm256_packus_epi16(_mm256_packs_epi32(least[0], least[1]),
                                                _mm256_packs_epi32(least[2], least[3]));
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[2 * k + 1] + size_t(x) * 4),
                                 _mm256_extracti128_si256(bytes, 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[2 * k] + size_t(x) * 4),
                                 _mm256_castsi256_si128(bytes));
            }
        }
        for (int32_t x = 0; !Split && x < outWidth; x += 4) {
            // Past the last output the last one is done again; the middle rows' padding holds it.
            __m256i sums[4][4];
#pragma GCC unroll 4
            for (int32_t o = 0; o < 4; ++o) {
                const int32_t at = std::min(x + o, last);
                const int32_t* w = plan.pairTapWeights.data() + plan.pairWeightFirst[size_t(at)];
                RescaleRowPairOutput<Vnni>(q, count, (plan.pairStart[size_t(at)] - from) / 2,
                                           plan.pairGroups[size_t(at)], w, sums[o]);
            }
#pragma GCC unroll 4
            for (int32_t k = 0; k < 4; ++k) {
                const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(sums[0][k], sums[1][k]),
                                                          _mm256_packs_epi32(sums[2][k], sums[3][k]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[2 * k + 1] + size_t(x) * 4),
                                 _mm256_extracti128_si256(bytes, 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[2 * k] + size_t(x) * 4),
                                 _mm256_castsi256_si128(bytes));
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

#define MIZAR_RESCALE_WIDE __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi,avx512vnni")))

bool RescaleWideAvailable() {
    static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                  __builtin_cpu_supports("avx512vbmi") &&
                                  __builtin_cpu_supports("avx512vnni");
    return available;
}

// Lane r of the result holds the four lanes of s[r] added: row r's four channels.
MIZAR_RESCALE_WIDE inline __m512i RescaleAcross(const __m512i* s) {
    const __m512i ab = _mm512_add_epi32(_mm512_shuffle_i32x4(s[0], s[1], _MM_SHUFFLE(2, 0, 2, 0)),
                                        _mm512_shuffle_i32x4(s[0], s[1], _MM_SHUFFLE(3, 1, 3, 1)));
    const __m512i cd = _mm512_add_epi32(_mm512_shuffle_i32x4(s[2], s[3], _MM_SHUFFLE(2, 0, 2, 0)),
                                        _mm512_shuffle_i32x4(s[2], s[3], _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm512_add_epi32(_mm512_shuffle_i32x4(ab, cd, _MM_SHUFFLE(2, 0, 2, 0)),
                            _mm512_shuffle_i32x4(ab, cd, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Output x of four rows, in units of the middle image's bytes before limiting: lane r holds row
// r's four channels. `w` moves past the output's weights.
MIZAR_RESCALE_WIDE __attribute__((always_inline)) inline __m512i
RescaleRowPixelWide(const uint8_t* const* src, const uint8_t* const* pad, int32_t start, int32_t head,
                    int32_t width, int32_t groups, const int16_t*& w, const __m512i& order) {
    constexpr int32_t kRows = 4;
    const __mmask64 evens = 0x5555555555555555ull;
    // Inside the row the source is read where it lies; the padded copies serve the edges.
    const int32_t at = start - head;
    const bool inside = at >= 0 && at + 8 * groups <= width;
    const size_t offset = size_t(inside ? at : start) * 4;
    const uint8_t* p[kRows];
    __m512i high[kRows], low[kRows];
#pragma GCC unroll 4
    for (int32_t r = 0; r < kRows; ++r) {
        p[r] = (inside ? src[r] : pad[r]) + offset;
        high[r] = low[r] = _mm512_setzero_si512();
    }
    for (int32_t g = 0; g < groups; ++g, w += 64) {
        const __m512i wh = _mm512_loadu_si512(w);
        const __m512i wl = _mm512_loadu_si512(w + 32);
#pragma GCC unroll 4
        for (int32_t r = 0; r < kRows; ++r) {
            const __m512i bytes =
                _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p[r] + 32 * g)));
            const __m512i v = _mm512_maskz_permutexvar_epi8(evens, order, bytes);
            high[r] = _mm512_dpwssd_epi32(high[r], v, wh);
            low[r] = _mm512_dpwssd_epi32(low[r], v, wl);
        }
    }
    const __m512i h = RescaleAcross(high), l = RescaleAcross(low);
    // As the 256-bit pass: high in units of 2^-14, low in units of 2^-28, then 2^-22.
    const __m512i sum = _mm512_add_epi32(_mm512_slli_epi32(h, 8), _mm512_srai_epi32(l, 6));
    return _mm512_srai_epi32(_mm512_add_epi32(sum, _mm512_srai_epi32(sum, 25)), 22);
}

// The four-rows pass with eight positions a step: one byte permute lays out and widens eight
// pixels, and the four rows' lanes are added across in one reduction. Integer sums in any order
// are the same sums, so the middle image is the one the 256-bit pass makes. Four outputs are
// packed together, which leaves each row's 16 bytes in a lane of their own.
MIZAR_RESCALE_WIDE void RescaleRowsWide(const GImage& in, uint8_t* middle, size_t middleStride, int32_t rows,
                                        int32_t outWidth, const RescalePlan& plan,
                                        std::vector<uint8_t>& padded) {
    constexpr int32_t kRows = 4;
    const size_t span = plan.padIndex.size() * 4 + 32;
    padded.resize(kRows * span);
    const int32_t head = plan.head, width = in.width;
    const int32_t* starts = plan.start.data();
    const int32_t* octs = plan.octs.data();
    // Lane L takes positions 2L and 2L + 1, channel by channel; the odd bytes are zeroed.
    alignas(64) uint8_t orderBytes[64];
    for (int32_t b = 0; b < 64; ++b) {
        const int32_t lane = b / 16, word = (b % 16) / 2;
        orderBytes[b] = uint8_t(4 * (2 * lane + (word & 1)) + (word >> 1));
    }
    const __m512i order = _mm512_load_si512(orderBytes);
    for (int32_t y = 0; y < rows; y += kRows) {
        RescaleRowQuad quad;
        RescaleLoadRowQuad(in, y, rows, padded.data(), span, middle, middleStride, plan, quad);
        auto& src = quad.src;
        auto& pad = quad.pad;
        auto& dst = quad.dst;
        const int16_t* w = plan.wideWeights.data();
        int32_t x = 0;
        for (; x + 4 <= outWidth; x += 4) {
            const __m512i s0 = RescaleRowPixelWide(src, pad, starts[x], head, width, octs[x], w, order);
            const __m512i s1 =
                RescaleRowPixelWide(src, pad, starts[x + 1], head, width, octs[x + 1], w, order);
            const __m512i s2 =
                RescaleRowPixelWide(src, pad, starts[x + 2], head, width, octs[x + 2], w, order);
            const __m512i s3 =
                RescaleRowPixelWide(src, pad, starts[x + 3], head, width, octs[x + 3], w, order);
            // Lane r: row r's pixels x .. x + 3, limited to bytes as packs limit them.
            const __m512i bytes = _mm512_packus_epi16(_mm512_packs_epi32(s0, s1), _mm512_packs_epi32(s2, s3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[3] + size_t(x) * 4),
                             _mm512_extracti32x4_epi32(bytes, 3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[2] + size_t(x) * 4),
                             _mm512_extracti32x4_epi32(bytes, 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[1] + size_t(x) * 4),
                             _mm512_extracti32x4_epi32(bytes, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[0] + size_t(x) * 4),
                             _mm512_castsi512_si128(bytes));
        }
        for (; x < outWidth; ++x) {
            const __m512i sum = RescaleRowPixelWide(src, pad, starts[x], head, width, octs[x], w, order);
            const __m128i bytes = _mm512_cvtusepi32_epi8(_mm512_max_epi32(sum, _mm512_setzero_si512()));
            const int32_t p0 = _mm_cvtsi128_si32(bytes), p1 = _mm_extract_epi32(bytes, 1);
            const int32_t p2 = _mm_extract_epi32(bytes, 2), p3 = _mm_extract_epi32(bytes, 3);
            std::memcpy(dst[3] + size_t(x) * 4, &p3, 4);
            std::memcpy(dst[2] + size_t(x) * 4, &p2, 4);
            std::memcpy(dst[1] + size_t(x) * 4, &p1, 4);
            std::memcpy(dst[0] + size_t(x) * 4, &p0, 4);
        }
    }
}

// The four-rows pass with four outputs side by side: each 128-bit lane sums one output, so the
// sums need no adding across lanes. Two-source byte permutes pick every lane's pair of pixels
// out of a 32-pixel window; the sums and their limiting are the other passes' own.
MIZAR_RESCALE_WIDE void RescaleRowsQuads(const GImage& in, uint8_t* middle, size_t middleStride, int32_t rows,
                                         int32_t outWidth, const RescalePlan& plan,
                                         std::vector<uint8_t>& padded) {
    constexpr int32_t kRows = 4;
    const size_t span = plan.padIndex.size() * 4 + 32;
    padded.resize(kRows * span);
    const int32_t head = plan.head, width = in.width, quads = outWidth / 4;
    const __mmask64 evens = 0x5555555555555555ull;
    // Pair j of a lane: positions 2j and 2j + 1 of its own run, channel by channel.
    alignas(64) uint8_t pickBytes[4][64];
    for (int32_t j = 0; j < 4; ++j)
        for (int32_t b = 0; b < 64; ++b) {
            const int32_t word = (b % 16) / 2;
            pickBytes[j][b] = b % 2 == 0 ? uint8_t(4 * (2 * j + (word & 1)) + (word >> 1)) : 0;
        }
    const __m512i pick[4] = {_mm512_load_si512(pickBytes[0]), _mm512_load_si512(pickBytes[1]),
                             _mm512_load_si512(pickBytes[2]), _mm512_load_si512(pickBytes[3])};
    alignas(64) int32_t turnWords[16];
    for (int32_t t = 0; t < 16; ++t)
        turnWords[t] = 4 * (t % 4) + t / 4;
    const __m512i turn = _mm512_load_si512(turnWords);
    alignas(64) uint8_t orderBytes[64];
    for (int32_t b = 0; b < 64; ++b) {
        const int32_t lane = b / 16, word = (b % 16) / 2;
        orderBytes[b] = uint8_t(4 * (2 * lane + (word & 1)) + (word >> 1));
    }
    const __m512i order = _mm512_load_si512(orderBytes);
    size_t restWeights = 0;
    for (int32_t x = 0; x < 4 * quads; ++x)
        restWeights += size_t(plan.octs[size_t(x)]) * 64;
    for (int32_t y = 0; y < rows; y += kRows) {
        RescaleRowQuad quad;
        RescaleLoadRowQuad(in, y, rows, padded.data(), span, middle, middleStride, plan, quad);
        auto& src = quad.src;
        auto& pad = quad.pad;
        auto& dst = quad.dst;
        const int16_t* w = plan.quadWeights.data();
        for (int32_t q = 0; q < quads; ++q) {
            const int32_t first = plan.start[size_t(4 * q)], groups = plan.quadGroups[size_t(q)];
            const int32_t at = first - head;
            const bool inside = at >= 0 && at + 8 * (groups - 1) + 32 <= width;
            const size_t offset = size_t(inside ? at : first) * 4;
            const __m512i lanes = _mm512_loadu_si512(plan.quadOffsets.data() + size_t(q) * 64);
            const __m512i index[4] = {_mm512_add_epi8(pick[0], lanes), _mm512_add_epi8(pick[1], lanes),
                                      _mm512_add_epi8(pick[2], lanes), _mm512_add_epi8(pick[3], lanes)};
            const uint8_t* p[kRows];
            __m512i high[kRows], low[kRows];
#pragma GCC unroll 4
            for (int32_t r = 0; r < kRows; ++r) {
                p[r] = (inside ? src[r] : pad[r]) + offset;
                high[r] = low[r] = _mm512_setzero_si512();
            }
            for (int32_t g = 0; g < groups; ++g) {
                __m512i a[kRows], b[kRows];
#pragma GCC unroll 4
                for (int32_t r = 0; r < kRows; ++r) {
                    a[r] = _mm512_loadu_si512(p[r] + 32 * g);
                    b[r] = _mm512_loadu_si512(p[r] + 32 * g + 64);
                }
#pragma GCC unroll 4
                for (int32_t j = 0; j < 4; ++j, w += 64) {
                    const __m512i wh = _mm512_loadu_si512(w);
                    const __m512i wl = _mm512_loadu_si512(w + 32);
#pragma GCC unroll 4
                    for (int32_t r = 0; r < kRows; ++r) {
                        const __m512i v = _mm512_maskz_permutex2var_epi8(evens, a[r], index[j], b[r]);
                        high[r] = _mm512_dpwssd_epi32(high[r], v, wh);
                        low[r] = _mm512_dpwssd_epi32(low[r], v, wl);
                    }
                }
            }
            __m512i sum[kRows];
#pragma GCC unroll 4
            for (int32_t r = 0; r < kRows; ++r) {
                const __m512i s =
                    _mm512_add_epi32(_mm512_slli_epi32(high[r], 8), _mm512_srai_epi32(low[r], 6));
                sum[r] = _mm512_srai_epi32(_mm512_add_epi32(s, _mm512_srai_epi32(s, 25)), 22);
            }
            // Lane k holds output k of the four rows; turned, lane r holds row r's four outputs.
            const __m512i bytes =
                _mm512_permutexvar_epi32(turn, _mm512_packus_epi16(_mm512_packs_epi32(sum[0], sum[1]),
                                                                   _mm512_packs_epi32(sum[2], sum[3])));
            const size_t x = size_t(q) * 16;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[3] + x), _mm512_extracti32x4_epi32(bytes, 3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[2] + x), _mm512_extracti32x4_epi32(bytes, 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[1] + x), _mm512_extracti32x4_epi32(bytes, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[0] + x), _mm512_castsi512_si128(bytes));
        }
        const int16_t* rest = plan.wideWeights.data() + restWeights;
        for (int32_t x = 4 * quads; x < outWidth; ++x) {
            const __m512i sum = RescaleRowPixelWide(src, pad, plan.start[size_t(x)], head, width,
                                                    plan.octs[size_t(x)], rest, order);
            const __m128i bytes = _mm512_cvtusepi32_epi8(_mm512_max_epi32(sum, _mm512_setzero_si512()));
            const int32_t p0 = _mm_cvtsi128_si32(bytes), p1 = _mm_extract_epi32(bytes, 1);
            const int32_t p2 = _mm_extract_epi32(bytes, 2), p3 = _mm_extract_epi32(bytes, 3);
            std::memcpy(dst[3] + size_t(x) * 4, &p3, 4);
            std::memcpy(dst[2] + size_t(x) * 4, &p2, 4);
            std::memcpy(dst[1] + size_t(x) * 4, &p1, 4);
            std::memcpy(dst[0] + size_t(x) * 4, &p0, 4);
        }
    }
}

// 64 bytes of an output row from the pairs of middle rows `a`, `b`: each pair's bytes meet in
// four two-source byte permutes that widen them, one dot-product step each.
MIZAR_RESCALE_WIDE inline void RescaleColumnChunkWide(const uint8_t* const* a, const uint8_t* const* b,
                                                      const int32_t* w, size_t pairs, size_t i,
                                                      const __m512i* meet, const __m512i& order, uint8_t* dst,
                                                      __mmask64 keep) {
    const __mmask64 evens = 0x5555555555555555ull;
    __m512i s0 = _mm512_setzero_si512(), s1 = s0, s2 = s0, s3 = s0;
    for (size_t k = 0; k < pairs; ++k) {
        const __m512i x = _mm512_loadu_si512(a[k] + i), y = _mm512_loadu_si512(b[k] + i);
        const __m512i wv = _mm512_set1_epi32(w[k]);
        s0 = _mm512_dpwssd_epi32(s0, _mm512_maskz_permutex2var_epi8(evens, x, meet[0], y), wv);
        s1 = _mm512_dpwssd_epi32(s1, _mm512_maskz_permutex2var_epi8(evens, x, meet[1], y), wv);
        s2 = _mm512_dpwssd_epi32(s2, _mm512_maskz_permutex2var_epi8(evens, x, meet[2], y), wv);
        s3 = _mm512_dpwssd_epi32(s3, _mm512_maskz_permutex2var_epi8(evens, x, meet[3], y), wv);
    }
    const __m512i first =
        _mm512_packs_epi32(_mm512_srai_epi32(s0, kRescaleShift), _mm512_srai_epi32(s1, kRescaleShift));
    const __m512i second =
        _mm512_packs_epi32(_mm512_srai_epi32(s2, kRescaleShift), _mm512_srai_epi32(s3, kRescaleShift));
    // The packs interleave the four sums by 128-bit lanes; one dword permute puts them back.
    const __m512i bytes = _mm512_permutexvar_epi32(order, _mm512_packus_epi16(first, second));
    _mm512_mask_storeu_epi8(dst + i, keep, bytes);
}

MIZAR_RESCALE_WIDE void RescaleColumnsWide(const uint8_t* middle, size_t middleStride, GImage& out,
                                           size_t count, const RescalePlan& plan) {
    alignas(64) uint8_t meetBytes[4][64];
    for (int32_t q = 0; q < 4; ++q)
        for (int32_t o = 0; o < 64; ++o) {
            const int32_t word = o / 2, at = 16 * q + word / 2;
            meetBytes[q][o] = uint8_t(word % 2 == 0 ? at : 64 + at);
        }
    const __m512i meet[4] = {_mm512_load_si512(meetBytes[0]), _mm512_load_si512(meetBytes[1]),
                             _mm512_load_si512(meetBytes[2]), _mm512_load_si512(meetBytes[3])};
    alignas(64) int32_t orderWords[16];
    for (int32_t t = 0; t < 16; ++t)
        orderWords[t] = 4 * (t % 4) + t / 4;
    const __m512i order = _mm512_load_si512(orderWords);
    std::vector<const uint8_t*> rowsA, rowsB;
    for (int32_t y = 0; y < out.height; ++y) {
        const uint32_t begin = plan.pairFirst[size_t(y)], end = plan.pairFirst[size_t(y) + 1];
        RescaleGatherRowPairs(middle, middleStride, plan, begin, end, rowsA, rowsB);
        const int32_t* w = plan.pairWeights.data() + begin;
        uint8_t* dst = out.Row(y);
        for (size_t i = 0; i < count; i += 64) {
            const __mmask64 keep = i + 64 <= count ? ~__mmask64(0) : (__mmask64(1) << (count - i)) - 1;
            RescaleColumnChunkWide(rowsA.data(), rowsB.data(), w, end - begin, i, meet, order, dst, keep);
        }
    }
}

#undef MIZAR_RESCALE_WIDE
#pragma GCC diagnostic pop

// 64 bytes of an output row (32 where `Halves` is 1) from the pairs of middle rows `a`, `b` with
// packed weights `w`, as halves of 32 that share each pair's rows and weight: the two rows' bytes
// interleaved, then widened against zero, leave each 128-bit half's bytes in order.
template <bool Vnni, int32_t Halves>
MIZAR_RESCALE_AVX2 inline void RescaleColumnChunks(const uint8_t* const* a, const uint8_t* const* b,
                                                   const int32_t* w, size_t pairs, size_t i, __m256i* bytes) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i s[2][4] = {{zero, zero, zero, zero}, {zero, zero, zero, zero}};
    for (size_t k = 0; k < pairs; ++k) {
        const __m256i wv = _mm256_set1_epi32(w[k]);
#pragma GCC unroll 2
        for (int32_t h = 0; h < Halves; ++h) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[k] + i + 32 * size_t(h)));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b[k] + i + 32 * size_t(h)));
            const __m256i low = _mm256_unpacklo_epi8(x, y), high = _mm256_unpackhi_epi8(x, y);
            s[h][0] = RescaleDot<Vnni>(s[h][0], _mm256_unpacklo_epi8(low, zero), wv);
            s[h][1] = RescaleDot<Vnni>(s[h][1], _mm256_unpackhi_epi8(low, zero), wv);
            s[h][2] = RescaleDot<Vnni>(s[h][2], _mm256_unpacklo_epi8(high, zero), wv);
            s[h][3] = RescaleDot<Vnni>(s[h][3], _mm256_unpackhi_epi8(high, zero), wv);
        }
    }
    // Per half: s0 bytes 0-3, s1 4-7, s2 8-11, s3 12-15, which the packs put back in order.
    for (int32_t h = 0; h < Halves; ++h) {
        const __m256i first = _mm256_packs_epi32(_mm256_srai_epi32(s[h][0], kRescaleShift),
                                                 _mm256_srai_epi32(s[h][1], kRescaleShift));
        const __m256i second = _mm256_packs_epi32(_mm256_srai_epi32(s[h][2], kRescaleShift),
                                                  _mm256_srai_epi32(s[h][3], kRescaleShift));
        bytes[h] = _mm256_packus_epi16(first, second);
    }
}

// The middle rows are padded to 64 bytes, so that every 64-byte step reads inside them.
template <bool Vnni>
MIZAR_RESCALE_AVX2 void RescaleColumnsAvx2(const uint8_t* middle, size_t middleStride, GImage& out,
                                           size_t count, const RescalePlan& plan) {
    std::vector<const uint8_t*> rowsA, rowsB;
    for (int32_t y = 0; y < out.height; ++y) {
        const uint32_t begin = plan.pairFirst[size_t(y)], end = plan.pairFirst[size_t(y) + 1];
        RescaleGatherRowPairs(middle, middleStride, plan, begin, end, rowsA, rowsB);
        const int32_t* w = plan.pairWeights.data() + begin;
        uint8_t* dst = out.Row(y);
        for (size_t i = 0; i < count; i += 64) {
            __m256i bytes[2];
            // A last piece of at most 32 bytes takes half the work.
            if (count - i <= 32) {
                RescaleColumnChunks<Vnni, 1>(rowsA.data(), rowsB.data(), w, end - begin, i, bytes);
                alignas(32) uint8_t tail[32];
                _mm256_store_si256(reinterpret_cast<__m256i*>(tail), bytes[0]);
                std::memcpy(dst + i, tail, count - i);
                break;
            }
            RescaleColumnChunks<Vnni, 2>(rowsA.data(), rowsB.data(), w, end - begin, i, bytes);
            if (i + 64 <= count) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), bytes[0]);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 32), bytes[1]);
            } else {
                alignas(32) uint8_t tail[64];
                _mm256_store_si256(reinterpret_cast<__m256i*>(tail), bytes[0]);
                _mm256_store_si256(reinterpret_cast<__m256i*>(tail + 32), bytes[1]);
                std::memcpy(dst + i, tail, count - i);
            }
        }
    }
}

#undef MIZAR_RESCALE_AVX2

// Both four-channel passes through a middle image of byte rows padded for whole-vector reads.
void RescaleFourChannels(const GImage& source, GImage& output, uint32_t type) {
    thread_local std::vector<uint8_t> middle, padded;
    thread_local std::vector<uint8_t> widened;
    const RescalePlan& across = RescalePlanFor(output.width, source.width, type);
    const RescalePlan& down = RescalePlanFor(output.height, source.height, type);
    const size_t count = size_t(output.width) * 4;
    const size_t stride = (count + 63) & ~size_t(63);
    // Bytes past a row's end are read by the column pass but land only past the output's end.
    middle.resize(stride * size_t(source.height));
    const bool split = across.splitScale > 0 && (across.splitPays || !across.halvesFit) &&
                       rescaleSplitWeights.load(std::memory_order_relaxed);
    const bool halves = across.halvesFit || !split;
    // Where the split weights pay, their 256-bit pass outruns the 512-bit one of whole weights (as
    // measured); with the 256-bit dot products that pass would not be the one taken.
    const bool split_first = split && !RescaleVnniAvailable();
    const bool wide =
        rescaleVectorLimit >= 512 && RescaleWideAvailable() && across.mostQuads > 1 && halves && !split_first;
    if (wide && across.quadsFit)
        RescaleRowsQuads(source, middle.data(), stride, source.height, output.width, across, padded);
    else if (wide)
        RescaleRowsWide(source, middle.data(), stride, source.height, output.width, across, padded);
    else if (across.mostQuads > 1 && RescaleVnniAvailable() && halves)
        RescaleRowPairsAvx2<true>(source, middle.data(), stride, source.height, output.width, across, padded,
                                  widened);
    else if (across.mostQuads > 1 && split)
        RescaleRowPairsAvx2<false, true>(source, middle.data(), stride, source.height, output.width, across,
                                         padded, widened);
    else if (across.mostQuads > 1)
        RescaleRowPairsAvx2<false>(source, middle.data(), stride, source.height, output.width, across, padded,
                                   widened);
    else if (RescaleVnniAvailable())
        RescaleRowsAvx2<true>(source, middle.data(), stride, source.height, output.width, across, padded);
    else
        RescaleRowsAvx2<false>(source, middle.data(), stride, source.height, output.width, across, padded);
    if (rescaleVectorLimit >= 512 && RescaleWideAvailable())
        RescaleColumnsWide(middle.data(), stride, output, count, down);
    else if (RescaleVnniAvailable())
        RescaleColumnsAvx2<true>(middle.data(), stride, output, count, down);
    else
        RescaleColumnsAvx2<false>(middle.data(), stride, output, count, down);
}

} // namespace

float RescaleFilterSupport(uint32_t type) {
    switch (type) {
    case RescaleFilterType::Box:
        return 0.5f;
    case RescaleFilterType::Triangle:
    case RescaleFilterType::Hermite:
        return 1.0f;
    case RescaleFilterType::Bell:
        return 1.5f;
    case RescaleFilterType::Lanczos3:
        return 3.0f;
    default:
        return 2.0f;
    }
}

float RescaleFilterValue(uint32_t type, float x) {
    const float a = std::fabs(x);
    switch (type) {
    case RescaleFilterType::Box:
        return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f;
    case RescaleFilterType::Triangle:
        return a < 1.0f ? 1.0f - a : 0.0f;
    case RescaleFilterType::Bell:
        if (a < 0.5f) return 0.75f - x * x;
        if (a < 1.5f) return 0.5f * (a - 1.5f) * (a - 1.5f);
        return 0.0f;
    case RescaleFilterType::BSpline:
        if (a < 1.0f) return 0.5f * a * a * a - x * x + 2.0f / 3.0f;
        if (a < 2.0f) return (2.0f - a) * (2.0f - a) * (2.0f - a) / 6.0f;
        return 0.0f;
    case RescaleFilterType::Hermite:
        return a < 1.0f ? (2.0f * a - 3.0f) * x * x + 1.0f : 0.0f;
    case RescaleFilterType::Lanczos3:
        return a < 3.0f ? Sinc(x) * Sinc(x / 3.0f) : 0.0f;
    default: {
        constexpr float kSixth = 1.0f / 6.0f;
        if (a < 1.0f) return (7.0f * a * a * a - 12.0f * x * x + 16.0f / 3.0f) * kSixth;
        if (a < 2.0f) return (-7.0f / 3.0f * a * a * a + 12.0f * x * x - 20.0f * a + 32.0f / 3.0f) * kSixth;
        return 0.0f;
    }
    }
}

RefPtr<GImage> ImageRescaleFilter::CreateOutput(int32_t width, int32_t height, int32_t format) {
    const int32_t w = int32_t(std::ceil(float(width) * scaleX));
    const int32_t h = int32_t(std::ceil(float(height) * scaleY));
    return GImageCreateSized(w, h, format);
}

bool RescaleImage(const GImage& source, GImage& output, uint32_t type) {
    if (!source.HasPixels() || !output.HasPixels()) return false;
    int32_t channels;
    if (output.format == ImageFormat::Bgra32 || output.format == ImageFormat::DibBgra32)
        channels = 4;
    else if (output.format == ImageFormat::Grey8 || output.format == ImageFormat::DibGrey8)
        channels = 1;
    else
        return false;
    if (source.bytesPerPixel != channels) return false;
    if (output.width <= 0 || output.height <= 0) return true;
    if (channels == 4 && source.width > 0 && source.height > 0 && rescaleVectorLimit >= 256 &&
        RescaleAvx2Available()) {
        RescaleFourChannels(source, output, type);
        return true;
    }
    RefPtr<GImage> middle = GImageCreateSized(output.width, source.height, output.format);
    if (!middle || !middle->HasPixels()) return true;
    HorizontalPass(source, *middle, channels, MakeContributions(output.width, source.width, type));
    VerticalPass(*middle, output, channels, MakeContributions(output.height, source.height, type));
    return true;
}

int32_t RescaleSetVectorLimit(int32_t bits) {
    return rescaleVectorLimit.exchange(bits);
}

bool RescaleSetDotProducts(bool allowed) {
    return rescaleDotProducts.exchange(allowed);
}

bool RescaleSetSplitWeights(bool allowed) {
    return rescaleSplitWeights.exchange(allowed);
}

int32_t RescaleWidestVectors() {
    if (RescaleWideAvailable()) return 512;
    return RescaleAvx2Available() ? 256 : 0;
}

bool ImageRescaleFilter::Process1() {
    if (output && input1) RescaleImage(*input1, *output, filterType);
    return true;
}

} // namespace mizar::graphics
