// Tempo operations over 100 bars of 4/4 at one tempo: a curve and an S-curve sampled at 1/128
// notes (12,800 events), a thinning of 6,400 tempo events to quarters, and the recompute a field
// edit costs, beside a plain evaluation of the same straight line at each step; and a curve's
// preview at density 6 over 500 bars against the update cycle.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

#include "score/window/tempo_operations.h"

using namespace mizar::score;

namespace {

// Feeds tempo operations from a synthetic tempo map and times the calls that carry them out. Map
// supplies the callbacks an operation asks for times, tempos and existing events, and curve fills
// in a request that the benchmarks vary by shape, density and length. Requests and maps are built
// before the loops, so the timings cover the operation and the vector it returns. Positions count
// 256 to the tick, which makes a bar 983,040.
constexpr int32_t kBar1 = 0x960000, kTick = 256, kBar = 3840 * kTick, kBars = 100, kLongBars = 500;

struct Map {
    std::vector<TempoPoint> events;
    int32_t bars = kBars;
    // The locators are worked out here, so bars must be set before the call. The events callback
    // keeps a pointer to this Map, which therefore has to outlive the returned access and stay
    // where it is.
    TempoMapAccess access() const {
        TempoMapAccess m;
        m.scale = 1200000;
        // One time unit is one tick, so a bar lasts 3840. Division drops any part of a tick, and
        // position_at reverses it exactly only for positions on a whole tick.
        m.time_at = [](int32_t p) { return (p - kBar1) / kTick; };
        m.position_at = [](int32_t t) { return kBar1 + t * kTick; };
        m.tempo_at = [](int32_t) { return 1200000; };
        // The range is half open: an event exactly at `to` is left out, so adjoining ranges never
        // return it twice. Each call scans the whole list, and that cost is part of what is timed.
        m.events = [this](int32_t from, int32_t to) {
            std::vector<TempoPoint> out;
            for (const TempoPoint& e : events)
                if (e.position >= from && e.position < to) out.push_back(e);
            return out;
        };
        m.left_locator = kBar1;
        m.right_locator = kBar1 + bars * kBar;
        return m;
    }
};

// Density is a power of two dividing the bar: 7 gives 128 steps and 6 gives 64. The end time
// agrees with what time_at returns for the end position: 100 bars are 384,000 in both.
TempoOperation curve(uint8_t type, int32_t curvature, int32_t bars = kBars, uint8_t density = 7) {
    TempoOperation r;
    r.operation = tempoop::kCurve;
    r.curve_type = type;
    r.curvature = curvature;
    r.density = density;
    r.start_position = kBar1;
    r.end_position = kBar1 + bars * kBar;
    r.start_time = 0;
    r.end_time = bars * 3840;
    r.start_tempo = 800000;
    r.end_tempo = 1800000;
    return r;
}

void BM_CurveAt128ths(benchmark::State& state) {
    const Map map;
    const TempoMapAccess a = map.access();
    const TempoOperation r = curve(tempoop::kOneCurve, int32_t(state.range(0)));
    size_t n = 0;
    for (auto _ : state) {
        const std::vector<TempoPoint> out = RunTempoOperation(r, a);
        n = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["events"] = double(n);
}
// Curvature 0 is the straight line that BM_StraightLineDirect evaluates by hand; 7000 bends it.
BENCHMARK(BM_CurveAt128ths)->Arg(0)->Arg(7000)->Unit(benchmark::kMillisecond);

void BM_SCurveAt128ths(benchmark::State& state) {
    const Map map;
    const TempoMapAccess a = map.access();
    const TempoOperation r = curve(tempoop::kSCurve, 7000);
    for (auto _ : state)
        benchmark::DoNotOptimize(RunTempoOperation(r, a).data());
}
BENCHMARK(BM_SCurveAt128ths)->Unit(benchmark::kMillisecond);

// The preview a curve at density 6 builds over 500 bars, against the 30 ms update cycle.
void BM_CurveOver500BarsAtDensity6(benchmark::State& state) {
    Map map;
    map.bars = kLongBars;
    const TempoMapAccess a = map.access();
    const TempoOperation r = curve(tempoop::kOneCurve, 7000, kLongBars, 6);
    size_t n = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const std::vector<TempoPoint> out = RunTempoOperation(r, a);
        n = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // The average spans the whole loop, including building and freeing each result. The lower
    // bound of 1 prevents a division by zero.
    const double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                        double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["events"] = double(n);
    // A share of the 30 ms cycle: an average of 3 ms shows as 0.1.
    state.counters["cycle_fraction"] = each / 0.030;
}
BENCHMARK(BM_CurveOver500BarsAtDensity6)->Unit(benchmark::kMillisecond);

// The same straight line evaluated directly at each step's middle: what sampling costs at least.
void BM_StraightLineDirect(benchmark::State& state) {
    const TempoOperation r = curve(tempoop::kOneCurve, 0);
    // A bar shifted right by 7 is 7,680, or 30 ticks, giving 12,800 points over 100 bars.
    const int32_t step = 0xF0000 >> 7;
    for (auto _ : state) {
        std::vector<TempoPoint> out;
        for (int64_t p = r.start_position; p < r.end_position; p += step) {
            // The tempo is read at the middle of the step but stored at its start. For the first
            // point x is 3,840, which adds 1,000,000 * 3,840 / 98,304,000 = 39 and gives 800,039.
            // The product needs 64 bits.
            const int64_t x = p + step / 2 - r.start_position;
            out.push_back(
                {int32_t(p), int32_t(r.start_tempo + (int64_t(r.end_tempo) - r.start_tempo) * x /
                                                         (int64_t(r.end_position) - r.start_position))});
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_StraightLineDirect)->Unit(benchmark::kMillisecond);

void BM_ThinToQuarters(benchmark::State& state) {
    Map map;
    for (int32_t k = 0; k < kBars * 64; ++k)
        map.events.push_back({kBar1 + k * kBar / 64, k % 2 ? 1000000 : 1400000});
    const TempoMapAccess a = map.access();
    TempoOperation r;
    r.operation = tempoop::kDensity;
    // By the same scale as above, 2 means four steps to the bar.
    r.density = 2;
    r.start_position = kBar1;
    r.end_position = kBar1 + kBars * kBar;
    for (auto _ : state)
        benchmark::DoNotOptimize(RunTempoOperation(r, a).data());
}
BENCHMARK(BM_ThinToQuarters)->Unit(benchmark::kMillisecond);

void BM_RecomputeAfterAnEdit(benchmark::State& state) {
    const Map map;
    const TempoMapAccess a = map.access();
    TempoOperation r = curve(tempoop::kOneCurve, 3000);
    r.time_lock = r.position_lock = 1;
    for (auto _ : state) {
        // The call works on r in place, so the edited field must change each time; otherwise later
        // iterations would recompute an unchanged request.
        r.end_tempo = r.end_tempo == 1800000 ? 1900000 : 1800000;
        benchmark::DoNotOptimize(RecomputeTempoOperation(0, &r, tempoop::kEndTempoField, a));
    }
}
BENCHMARK(BM_RecomputeAfterAnEdit);

} // namespace
