// The dynamics front-ends with their kernels on 20 s of 44.1 kHz noise in ns per sample (all
// channels counted), each beside the sox compander nearest to it (compand, or mcompand for the
// band-splitting ones) on the same noise in the same run (CPU time of the child, net of sox's own
// cost of reading the file).
#include "plugins/effects/compact_dynamics.h"
#include "plugins/effects/compressor.h"
#include "plugins/effects/de_esser.h"
#include "plugins/effects/gate_enveloper.h"
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/limiters.h"
#include "plugins/effects/multiband.h"

#include <benchmark/benchmark.h>

#include "frontend_noise.h"

#include <algorithm>
#include <map>
#include <utility>

using namespace mizar::plugins;
using namespace mizar::plugins::effects;
using host::FrontEndHost;

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kFrames = kRate * 20;
constexpr int32_t kBlock = 512;

const benchsupport::FrontEndNoise& Peer() {
    static const benchsupport::FrontEndNoise peer("dynbench", 23, kFrames);
    return peer;
}

struct Registered {
    Registered() { RegisterEffectFrontEnds(); }
};
const Registered registered;

struct Case {
    int32_t id;
    int32_t channels;
    std::vector<std::pair<int32_t, float>> values; // parameter, value
    std::vector<std::string> sox;
};

const std::map<std::string, Case>& Cases() {
    using CF = CompressorFamilyPlugin;
    // Ratio 2 above -20 dB, 1 ms attack, 100 ms release.
    const std::vector<std::string> compress = {"compand", "0.001,0.1", "6:-20,-20,0,-10", "0", "-90", "0"};
    // A downward expander under -40 dB.
    const std::vector<std::string> expand = {"compand", "0.001,0.1", "-80,-120,-40,-40,0,0", "0", "-90", "0"};
    static const std::map<std::string, Case> cases = {
        {"CompactCompressor", {kCompactCompressorId, 2, {}, compress}},
        {"CompactGate", {kCompactGateId, 2, {}, expand}},
        {"Compressor", {kCompressorId, 2, {{CF::kThreshold, -20}}, compress}},
        {"Expander", {kExpanderId, 2, {}, expand}},
        {"NoiseGate", {kNoiseGateId, 2, {}, expand}},
        {"Enveloper", {kEnveloperId, 2, {}, compress}},
        {"Limiter",
         {kLimiterId,
          2,
          {{LimiterPlugin::kGain, 6}},
          {"compand", "0,0.002", "-1,-1,0,-1", "6", "-90", "0.002"}}},
        {"AdaptiveLimiter",
         {kAdaptiveLimiterId, 2, {}, {"compand", "0,0.05", "-3,-3,0,-1", "3", "-90", "0.1"}}},
        {"DeEsser",
         {kDeEsserId, 2, {}, {"mcompand", "0.005,0.1 -90,-90", "4000", "0.001,0.05 -40,-40,0,-20"}}},
        {"Multiband2",
         {kMultibandId,
          2,
          {{MultibandCompressorPlugin::kBands, 2}},
          {"mcompand", "0.005,0.1 -47,-40,-34,-34,-17,-33", "10000", "0.003,0.05 -47,-40,-34,-34,-17,-33"}}},
        {"Multiband",
         {kMultibandId,
          2,
          {},
          {"mcompand", "0.005,0.1 -47,-40,-34,-34,-17,-33", "50", "0.005,0.1 -47,-40,-34,-34,-17,-33", "100",
           "0.003,0.05 -47,-40,-34,-34,-17,-33", "1000", "0.000625,0.0125 -47,-40,-34,-34,-15,-33"}}},
    };
    return cases;
}

void BM_FrontEnd(benchmark::State& state, const std::string& name) {
    const Case& c = Cases().at(name);
    FrontEndHost h(c.id, float(kRate), c.channels, c.channels, kBlock);
    for (auto [n, v] : c.values)
        h.SetValue(n, v, kSourceNormal);
    const double ours = Peer().RunNsPerSample(state, h, c.channels, kBlock);
    // sox works on the stereo file throughout (the mono case's file holds one channel twice).
    const double sox = Peer().SoxNsPerSample(kRate, c.sox, c.channels == 1);
    benchsupport::SoxCounters(state, ours, sox);
    // The share of real time the effect takes on one core.
    state.counters["realtime_percent"] = ours * c.channels * kRate * 1e-9 * 100.0;
}

const bool kRegistered = [] {
    for (const auto& [name, c] : Cases())
        benchmark::RegisterBenchmark(("BM_FrontEnd/" + name).c_str(), BM_FrontEnd, name)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    return true;
}();

// A threshold automated every block: the push rebuilds the gain tables (the compressor's stage,
// all four of the multiband's bands) before the block; the steady block beside it is the difference.
void BM_AutomatedThreshold(benchmark::State& state, int32_t id, int32_t parameter, bool automate) {
    const int32_t frames = int32_t(state.range(0));
    FrontEndHost h(id, float(kRate), 2, 2, frames);
    int32_t step = 0;
    for (auto _ : state) {
        if (automate) {
            h.HostSet(parameter, step);
            step = (step + 37) % 97;
        }
        benchmark::DoNotOptimize(h.RunBlock(frames)[0][0]);
    }
    state.counters["ns_per_sample"] = benchmark::Counter(
        double(state.iterations()) * frames * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_AutomatedThreshold, Compressor, kCompressorId, CompressorFamilyPlugin::kThreshold, true)
    ->Arg(512);
BENCHMARK_CAPTURE(BM_AutomatedThreshold, CompressorSteady, kCompressorId, CompressorFamilyPlugin::kThreshold,
                  false)
    ->Arg(512);
BENCHMARK_CAPTURE(BM_AutomatedThreshold, Multiband, kMultibandId,
                  MultibandCompressorPlugin::Number(1, MultibandCompressorPlugin::kCompThreshold), true)
    ->Arg(512);
BENCHMARK_CAPTURE(BM_AutomatedThreshold, MultibandSteady, kMultibandId,
                  MultibandCompressorPlugin::Number(1, MultibandCompressorPlugin::kCompThreshold), false)
    ->Arg(512);

} // namespace
