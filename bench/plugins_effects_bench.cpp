// The tremolo front-end with its kernel on 20 s of 44.1 kHz stereo noise in ns per sample (both
// channels counted), beside sox's tremolo on the same noise in the same run (CPU time of the
// child, net of sox's own cost of reading the file); and the cost of a parameter automated every
// block, as the push per block, for blocks of 64 to 4096 frames.
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/tremolo.h"

#include <benchmark/benchmark.h>

#include "frontend_noise.h"

#include <algorithm>

using namespace mizar::plugins;
using namespace mizar::plugins::effects;
using host::FrontEndHost;

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kFrames = kRate * 20;

const benchsupport::FrontEndNoise& Peer() {
    static const benchsupport::FrontEndNoise peer("tremolobench", 17, kFrames);
    return peer;
}

struct Registered {
    Registered() { RegisterEffectFrontEnds(); }
};
const Registered registered;

void BM_TremoloFrontEnd(benchmark::State& state) {
    Peer().RunBesideSox(state, kTremoloId, kRate, {"tremolo", "5", "100"});
}
BENCHMARK(BM_TremoloFrontEnd)->Unit(benchmark::kMillisecond)->Iterations(5);

// A host change of Depth before every block: the block's flush pushes it.
void BM_AutomatedBlock(benchmark::State& state) {
    const int32_t frames = int32_t(state.range(0));
    FrontEndHost h(kTremoloId, float(kRate), 2, 2, frames);
    int32_t step = 0;
    for (auto _ : state) {
        h.HostSet(TremoloPlugin::kDepth, step);
        step = (step + 37) % 101;
        benchmark::DoNotOptimize(h.RunBlock(frames)[0][0]);
    }
    state.counters["ns_per_sample"] = benchmark::Counter(
        double(state.iterations()) * frames * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AutomatedBlock)->RangeMultiplier(4)->Range(64, 4096);

// The same blocks without a change, so the difference is the push.
void BM_SteadyBlock(benchmark::State& state) {
    const int32_t frames = int32_t(state.range(0));
    FrontEndHost h(kTremoloId, float(kRate), 2, 2, frames);
    for (auto _ : state)
        benchmark::DoNotOptimize(h.RunBlock(frames)[0][0]);
}
BENCHMARK(BM_SteadyBlock)->RangeMultiplier(4)->Range(64, 4096);

} // namespace
