/*
 * Builds and caches windowed sinc filters for converting between two sample rates, one per pair of
 * rates. A lookup walks the table without taking its lock; a missing pair is built under the lock
 * and published through an atomic pointer. Slots fill from the front and are never emptied, so the
 * first null ends a search and a returned filter stays valid as long as the table.
 */
#include "audio/engine/rate_filter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>

namespace mizar::audio {
namespace {

constexpr int32_t kRateFilterMaxRate = 768000;
constexpr double kRateFilterBeta = 8.0;   // Kaiser window: about 80 dB of stop band
constexpr double kRateFilterCutoff = 0.9; // of the lower rate's Nyquist frequency

struct RateFilterTable {
    std::mutex lock;
    std::atomic<const RateFilter*> pairs[kRateFilterMaxPairs] = {};
    std::unique_ptr<RateFilter> owned[kRateFilterMaxPairs];
};
RateFilterTable& rate_filter_table() {
    static RateFilterTable table;
    return table;
}

// Sums the power series of the modified Bessel function I0, getting each term from the one before.
// For x = 2 the terms are 1, 1, 0.25, 0.0278 and so on, adding up to about 2.28. It stops when a
// term no longer matters in double precision.
double bessel_i0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// Row r holds the weights of taps j = -half + 1 .. half for the phase t = r / rows: the tap at
// source distance d = j - t from the position weighs c sinc(c d) w(d / width).
void rate_filter_build(RateFilter& f) {
    const double lower = double(std::min(f.from, f.to));
    const double c = kRateFilterCutoff * lower / double(f.from); // cutoff in source half-cycles
    // Going down in rate widens the filter in source frames: from 96000 to 48000 the width doubles
    // and c falls from 0.9 to 0.45.
    const double width = double(kRateFilterZeroCrossings) * double(f.from) / lower;
    f.half = (int32_t(std::ceil(width)) + 1) & ~1; // even, so a row is whole vectors of four
    f.taps = 2 * f.half;
    const int64_t g = std::gcd(int64_t(f.from), int64_t(f.to));
    // The number of distinct fractional positions between source frames. For 44100 to 48000 the
    // divisor is 300, which leaves 160 phases; if that fits, each phase gets its own row.
    const int64_t phases = int64_t(f.to) / g;
    f.exact = phases <= kRateFilterExactRows;
    f.rows = f.exact ? int32_t(phases) : kRateFilterExactRows;
    f.unit = f.exact ? g : 1;
    // Without exact rows, one more is stored for t = 1, so every phase lies between two stored
    // rows.
    const int32_t stored = f.rows + (f.exact ? 0 : 1);
    f.weights.assign(size_t(stored) * size_t(f.taps), 0.0f);
    const double norm = bessel_i0(kRateFilterBeta);
    std::vector<double> row(size_t(f.taps));
    for (int32_t r = 0; r < stored; ++r) {
        const double t = double(r) / double(f.rows);
        double sum = 0.0;
        for (int32_t k = 0; k < f.taps; ++k) {
            const double d = double(k - f.half + 1) - t;
            const double x = d / width;
            double w = 0.0;
            if (x > -1.0 && x < 1.0) {
                const double a = M_PI * c * d;
                // At the centre tap a is zero and the quotient would be 0 / 0; the limit there is
                // 1.
                const double sinc = std::fabs(a) < 1e-12 ? 1.0 : std::sin(a) / a;
                w = c * sinc * bessel_i0(kRateFilterBeta * std::sqrt(1.0 - x * x)) / norm;
            }
            row[size_t(k)] = w;
            sum += w;
        }
        // Each row sums to one: a constant stays exact whatever the phase.
        for (int32_t k = 0; k < f.taps; ++k)
            f.weights[size_t(r) * size_t(f.taps) + size_t(k)] = float(row[size_t(k)] / sum);
    }
    f.pairs.resize(2 * f.weights.size());
    // Each weight is stored twice in a row (w0 w0 w1 w1), which lines up with interleaved
    // two-channel samples.
    for (size_t k = 0; k < f.weights.size(); ++k)
        f.pairs[2 * k] = f.pairs[2 * k + 1] = f.weights[k];
}

} // namespace

const RateFilter* RateFilterFind(int32_t from, int32_t to) {
    RateFilterTable& t = rate_filter_table();
    for (const auto& slot : t.pairs) {
        const RateFilter* f = slot.load(std::memory_order_acquire);
        if (f == nullptr) return nullptr;
        if (f->from == from && f->to == to) return f;
    }
    return nullptr;
}

const RateFilter* RateFilterFor(int32_t from, int32_t to) {
    if (from < 1 || to < 1 || from == to || from > kRateFilterMaxRate || to > kRateFilterMaxRate)
        return nullptr;
    // The same rounding as in the build, done first so that a ratio needing too many taps is
    // refused before anything is allocated.
    if (2 * ((int64_t(std::ceil(double(kRateFilterZeroCrossings) * from / std::min(from, to))) + 1) & ~1) >
        kRateFilterMaxTaps)
        return nullptr;
    if (const RateFilter* f = RateFilterFind(from, to)) return f;
    RateFilterTable& t = rate_filter_table();
    std::lock_guard<std::mutex> hold(t.lock);
    for (int i = 0; i < kRateFilterMaxPairs; ++i) {
        // Searched again under the lock, since another thread may have built the pair after the
        // lookup above. Relaxed loads are enough here because stores happen only under this lock.
        const RateFilter* f = t.pairs[i].load(std::memory_order_relaxed);
        if (f != nullptr) {
            if (f->from == from && f->to == to) return f;
            continue;
        }
        auto made = std::unique_ptr<RateFilter>(new (std::nothrow) RateFilter);
        if (!made) return nullptr;
        made->from = from;
        made->to = to;
        try {
            rate_filter_build(*made);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        t.owned[i] = std::move(made);
        // The release store comes after the build and pairs with the acquire load in
        // RateFilterFind, so a reader that sees the pointer sees finished weights. A failed build
        // publishes nothing and leaves the slot free for a later try.
        t.pairs[i].store(t.owned[i].get(), std::memory_order_release);
        return t.owned[i].get();
    }
    return nullptr;
}

} // namespace mizar::audio
