#include "midifunctions/rate_converter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <vector>

namespace mizar::midifunctions {

const RateKind kRateKinds[kRateKindCount] = {
    {3, 2, false, true}, {4, 3, false, true},  {4, 2, false, true},  {5, 4, false, true},
    {6, 5, false, true}, {6, 3, false, false}, {1, 0, false, false}, {2, 3, true, true},
    {2, 4, true, true},  {3, 4, true, true},   {3, 6, true, false},  {4, 5, true, true},
    {5, 6, true, true},  {0, 1, true, false},  {7, 8, true, true}, // kind 14: set from the pair
};

// One period of T outputs over F inputs. Output p of a period lies at input position p x F / T:
// `later[p]` is the input (within the period) that is its later neighbour, `t[p]` the fraction.
struct RatePhaseTables {
    int32_t source = 0, target = 0; // F and T, reduced by their common divisor
    std::vector<float> t, c1, c3;   // the centre weight is 1 - c1 - c3, so a constant stays exact
    std::vector<int32_t> later;     // T + 1 entries; later[T] = F never matches an input
};

namespace {

constexpr float kRateClip = 32767.0f;

struct RateTablesSlot {
    std::unique_ptr<RatePhaseTables> tables;
    int users = 0;
};

struct RateConverterShared {
    std::mutex lock;
    RateTablesSlot kinds[kRateKindCount];
    int32_t free_source = 0, free_target = 0; // the free pair in use, 0 when none
    int free_users = 0;
};

RateConverterShared& RateShared() {
    static RateConverterShared shared;
    return shared;
}

// Exact in integers: the fraction of p x F / T is (p x F mod T) / T, so no rounding drifts over a
// long period.
std::unique_ptr<RatePhaseTables> BuildRateTables(int32_t source, int32_t target) {
    const int32_t g = std::gcd(source, target);
    auto tb = std::make_unique<RatePhaseTables>();
    tb->source = source / g;
    tb->target = target / g;
    const int32_t F = tb->source, T = tb->target;
    tb->t.resize(size_t(T) + 1);
    tb->c1.resize(size_t(T));
    tb->c3.resize(size_t(T));
    tb->later.resize(size_t(T) + 1);
    for (int32_t p = 0; p < T; ++p) {
        const int64_t x = int64_t(p) * F;
        const double t = double(x % T) / double(T);
        tb->t[size_t(p)] = float(t);
        tb->later[size_t(p)] = int32_t(x / T);
        const double c1 = (t - 1.0) * t * 0.5;
        tb->c1[size_t(p)] = float(c1);
        tb->c3[size_t(p)] = float(c1 + t);
    }
    tb->t[size_t(T)] = 1.0f;
    tb->later[size_t(T)] = F;
    return tb;
}

int32_t RateValue(int index) {
    const RateConverterShared& s = RateShared();
    if (index == kRateFreeSourceIndex) return s.free_source;
    if (index == kRateFreeTargetIndex) return s.free_target;
    return kRateTableFixed[index];
}

// Takes the kind's tables (building them the first time); false when out of memory. Under the lock.
bool AcquireRateTables(RateConverter& c) {
    RateTablesSlot& slot = RateShared().kinds[c.kind];
    if (!slot.tables) {
        try {
            slot.tables = BuildRateTables(RateValue(c.source_index), RateValue(c.target_index));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    ++slot.users;
    c.tables = slot.tables.get();
    return true;
}

void ReleaseRateTables(RateConverter& c) {
    if (!c.tables) return;
    RateTablesSlot& slot = RateShared().kinds[c.kind];
    if (--slot.users == 0) slot.tables.reset();
    c.tables = nullptr;
}

void ResetRateState(RateConverter& c) {
    c.previous[0] = c.previous[1] = 0;
    c.phase = 0;
    c.counter = 0;
    c.primed = 0;
}

inline float RateInterpolate(const RatePhaseTables& tb, int32_t p, float a, float b, float c) {
    const float v = b + tb.c1[size_t(p)] * (a - b) + tb.c3[size_t(p)] * (c - b);
    return std::clamp(v, -kRateClip, kRateClip);
}

inline void RateStore(int16_t* out, float v) {
    *out = int16_t(v); // truncated toward zero
}
inline void RateStore(float* out, float v) {
    *out = v;
}

// The one loop behind the three versions: every input sample is the later neighbour of the
// outputs whose position it passes. `kMaxPerInput` 0 means as many as the ratio gives.
template <class In, class Out, int kMaxPerInput>
int32_t RateConvertLoop(RateConverter& c, const RateInputBlock& input, RateOutputBlock& output) {
    const RatePhaseTables& tb = *c.tables;
    const In* in = static_cast<const In*>(input.samples);
    Out* out = static_cast<Out*>(output.samples);
    const int32_t F = tb.source;
    const int32_t* later = tb.later.data();
    const ptrdiff_t istride = input.stride, ostride = output.stride;
    float a = c.previous[0], b = c.previous[1];
    int32_t p = c.phase, q = c.counter, written = 0;
    for (int32_t i = 0; i < input.frames; ++i) {
        const float s = float(in[i * istride]);
        if constexpr (kMaxPerInput == 0) {
            while (later[p] == q) {
                RateStore(out + written++ * ostride, RateInterpolate(tb, p, a, b, s));
                ++p;
            }
        } else {
            for (int k = 0; k < kMaxPerInput && later[p] == q; ++k) {
                RateStore(out + written++ * ostride, RateInterpolate(tb, p, a, b, s));
                ++p;
            }
        }
        a = b;
        b = s;
        if (++q == F) { // the period ends with all of its T outputs made
            q = 0;
            p = 0;
        }
    }
    c.previous[0] = a;
    c.previous[1] = b;
    c.phase = p;
    c.counter = q;
    output.count = written;
    return 0;
}

// The same stream walked by outputs: output p of the period that starts at block index `base` has
// its later neighbour at base + later[p], so each output reads its three inputs directly. The
// period's state is the same as the loop above keeps (p == T: the outputs are made, inputs of
// the period are still to come).
template <class In, class Out>
int32_t RateConvertByOutputs(RateConverter& c, const RateInputBlock& input, RateOutputBlock& output) {
    const RatePhaseTables& tb = *c.tables;
    const In* in = static_cast<const In*>(input.samples);
    Out* out = static_cast<Out*>(output.samples);
    const int32_t F = tb.source, T = tb.target, n = input.frames;
    const int32_t* later = tb.later.data();
    const float* c1 = tb.c1.data();
    const float* c3 = tb.c3.data();
    const ptrdiff_t istride = input.stride, ostride = output.stride;
    const float prev0 = c.previous[0], prev1 = c.previous[1];
    auto at = [&](int64_t j) { return j >= 0 ? float(in[j * istride]) : j == -1 ? prev1 : prev0; };
    int64_t base = -int64_t(c.counter);
    int32_t p = c.phase, written = 0;
    for (;;) {
        if (p == T) {
            if (base + F > n) break;
            p = 0;
            base += F;
        }
        const int64_t k = base + later[p];
        if (k >= n) break;
        float a, b, s;
        if (k >= 2) {
            a = float(in[(k - 2) * istride]);
            b = float(in[(k - 1) * istride]);
            s = float(in[k * istride]);
        } else {
            a = at(k - 2);
            b = at(k - 1);
            s = at(k);
        }
        const float v = std::clamp(b + c1[p] * (a - b) + c3[p] * (s - b), -kRateClip, kRateClip);
        RateStore(out + written++ * ostride, v);
        ++p;
    }
    if (n >= 1) {
        c.previous[0] = at(int64_t(n) - 2);
        c.previous[1] = at(int64_t(n) - 1);
    }
    c.phase = p;
    c.counter = int32_t(n - base);
    output.count = written;
    return 0;
}

bool RateBlocksUsable(const RateConverter* c, const RateInputBlock* in, const RateOutputBlock* out) {
    return c && c->status == kRateReady && c->tables && in && out && in->samples && out->samples &&
           in->frames >= 0 && in->stride >= 1 && out->stride >= 1;
}

} // namespace

RateConverter* RateConverterCreate(int kind) {
    auto* c = new (std::nothrow) RateConverter;
    if (!c) return nullptr;
    if (kind < 0 || kind >= kRateFreeKind) {
        c->status = kRateUnknownKind;
        c->kind = int16_t(kind < 0 || kind > kRateFreeKind ? -1 : kind);
        return c;
    }
    c->kind = int16_t(kind);
    c->source_index = kRateKinds[kind].source_index;
    c->target_index = kRateKinds[kind].target_index;
    c->up = kRateKinds[kind].up;
    c->below2 = kRateKinds[kind].below2;
    ResetRateState(*c);
    std::lock_guard<std::mutex> hold(RateShared().lock);
    if (!AcquireRateTables(*c)) c->status = kRateNoMemory;
    return c;
}

RateConverter* RateConverterCreateFree(int32_t source_rate, int32_t target_rate) {
    auto* c = new (std::nothrow) RateConverter;
    if (!c) return nullptr;
    c->kind = kRateFreeKind;
    c->source_index = kRateFreeSourceIndex;
    c->target_index = kRateFreeTargetIndex;
    // A rate of 0 from a file header would divide by zero; a huge one would ask for huge tables.
    if (source_rate < 1 || target_rate < 1 || source_rate > kRateFreeMaxRate ||
        target_rate > kRateFreeMaxRate) {
        c->status = kRateUnknownKind;
        c->kind = -1;
        return c;
    }
    if (source_rate == target_rate) {
        c->status = kRateEqualRates;
        return c;
    }
    RateConverterShared& s = RateShared();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.free_users > 0 && (s.free_source != source_rate || s.free_target != target_rate)) {
        c->status = kRateFreePairInUse;
        return c;
    }
    s.free_source = source_rate;
    s.free_target = target_rate;
    c->up = source_rate <= target_rate;
    const int32_t hi = std::max(source_rate, target_rate), lo = std::min(source_rate, target_rate);
    c->below2 = double(hi) / double(lo) < 2.0;
    ResetRateState(*c);
    if (!AcquireRateTables(*c)) {
        c->status = kRateNoMemory;
        if (s.free_users == 0) s.free_source = s.free_target = 0;
        return c;
    }
    ++s.free_users;
    return c;
}

int64_t RateConverterOutputLength(const RateConverter* c, int32_t frames) {
    if (!c) return int64_t(kRateBadCall) << 32;
    if (c->status != kRateReady || !c->tables)
        return int64_t(c->status ? c->status : int16_t(kRateBadCall)) << 32;
    const double n = double(std::max(frames, 0)) * double(c->tables->target) / double(c->tables->source);
    return int64_t(n) + 16;
}

// Floats walk by outputs (they read their inputs as they are); 16-bit data walk by inputs, which
// converts each input sample once.
int32_t RateConverterConvertFloat(RateConverter& c, const RateInputBlock& in, RateOutputBlock& out) {
    return RateConvertByOutputs<float, float>(c, in, out);
}

int32_t RateConverterConvertRatioBelow2(RateConverter& c, const RateInputBlock& in, RateOutputBlock& out) {
    // Below twice the rate an input sample passes at most two output positions (one going down).
    if (c.up) return RateConvertLoop<int16_t, int16_t, 2>(c, in, out);
    return RateConvertLoop<int16_t, int16_t, 1>(c, in, out);
}

int32_t RateConverterConvertRatioOther(RateConverter& c, const RateInputBlock& in, RateOutputBlock& out) {
    if (c.up) return RateConvertLoop<int16_t, int16_t, 0>(c, in, out);
    return RateConvertLoop<int16_t, int16_t, 1>(c, in, out);
}

int32_t RateConverterConvert(RateConverter* c, const RateInputBlock* in, RateOutputBlock* out) {
    if (out) out->count = 0;
    if (!RateBlocksUsable(c, in, out)) return kRateBadCall;
    if (in->format != kRateFormatFloat && in->format != kRateFormat16) return kRateBadCall;
    RateInputBlock block = *in;
    if (!c->primed && block.frames > 0) {
        // The first sample becomes the centre the first output sits on (with silence before it),
        // so output i lies at input i x F / T, not one input later.
        c->previous[0] = 0;
        c->previous[1] = block.format == kRateFormatFloat
                             ? *static_cast<const float*>(block.samples)
                             : float(*static_cast<const int16_t*>(block.samples));
        c->primed = 1;
        const size_t bytes = block.format == kRateFormatFloat ? sizeof(float) : sizeof(int16_t);
        block.samples = static_cast<const uint8_t*>(block.samples) + size_t(block.stride) * bytes;
        --block.frames;
    }
    if (block.format == kRateFormatFloat) return RateConverterConvertFloat(*c, block, *out);
    return c->below2 ? RateConverterConvertRatioBelow2(*c, block, *out)
                     : RateConverterConvertRatioOther(*c, block, *out);
}

void RateConverterDelete(RateConverter* c) {
    if (!c) return;
    if (c->tables) {
        RateConverterShared& s = RateShared();
        std::lock_guard<std::mutex> hold(s.lock);
        const bool free_pair = c->kind == kRateFreeKind;
        ReleaseRateTables(*c);
        if (free_pair && --s.free_users == 0) s.free_source = s.free_target = 0;
    }
    delete c;
}

int32_t RateTableValue(int index) {
    if (index < 0 || index > kRateFreeTargetIndex) return 0;
    std::lock_guard<std::mutex> hold(RateShared().lock);
    return RateValue(index);
}

int RateTablesUsers(int kind) {
    if (kind < 0 || kind >= kRateKindCount) return 0;
    std::lock_guard<std::mutex> hold(RateShared().lock);
    return RateShared().kinds[kind].users;
}

} // namespace mizar::midifunctions
