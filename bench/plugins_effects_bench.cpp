// The tremolo front-end with its kernel on 20 s of 44.1 kHz stereo noise in ns per sample (both
// channels counted), beside sox's tremolo on the same noise in the same run (CPU time of the
// child, net of sox's own cost of reading the file); and the cost of a parameter automated every
// block, as the push per block, for blocks of 64 to 4096 frames.
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/tremolo.h"

#include <benchmark/benchmark.h>

#include "child_cpu.h"
#include "wave_file.h"

#include <algorithm>

using namespace mizar::plugins;
using namespace mizar::plugins::effects;
using host::FrontEndHost;

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kFrames = kRate * 20;

const host::Signal& Noise() {
    static const host::Signal noise = FrontEndHost::Noise(17, size_t(kFrames), 2);
    return noise;
}

const benchsupport::TempWaveFile& File() {
    static const benchsupport::TempWaveFile file(
        "tremolobench", 1, 2, kRate, 16,
        benchsupport::Pcm16Stereo(Noise()[0].data(), Noise()[1].data(), size_t(kFrames), 32767.0f));
    return file;
}

double SoxSeconds(const std::vector<std::string>& effect) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, benchsupport::SoxCpuSecondsOn(File().path(), effect));
    return best;
}

struct Registered {
    Registered() { RegisterEffectFrontEnds(); }
};
const Registered registered;

void BM_TremoloFrontEnd(benchmark::State& state) {
    FrontEndHost h(kTremoloId, float(kRate), 2, 2, 512);
    const host::Signal& in = Noise();
    double cpu = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const double t0 = benchsupport::ThreadCpuSeconds();
        for (int32_t at = 0; at < kFrames; at += 512) {
            const int32_t n = std::min(512, kFrames - at);
            for (int c = 0; c < 2; ++c)
                std::copy_n(in[size_t(c)].begin() + at, n, h.BlockInput()[size_t(c)].begin());
            benchmark::DoNotOptimize(h.RunBlock(n)[0][0]);
        }
        cpu += benchsupport::ThreadCpuSeconds() - t0;
        ++runs;
    }
    const double ours = cpu / double(runs) * 1e9 / (2.0 * kFrames);
    const double base = SoxSeconds({});
    const double sox = (SoxSeconds({"tremolo", "5", "100"}) - base) * 1e9 / (2.0 * kFrames);
    state.counters["ns_per_sample"] = ours;
    state.counters["sox_ns_per_sample"] = sox;
    state.counters["sox_over_ours"] = sox / ours;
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
