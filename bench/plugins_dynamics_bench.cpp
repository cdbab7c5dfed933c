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

#include "child_cpu.h"
#include "wave_file.h"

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

const host::Signal& Noise() {
    static const host::Signal noise = FrontEndHost::Noise(23, size_t(kFrames), 2);
    return noise;
}

const benchsupport::TempWaveFile& File(int32_t channels) {
    static const benchsupport::TempWaveFile stereo(
        "dynbench2", 1, 2, kRate, 16,
        benchsupport::Pcm16Stereo(Noise()[0].data(), Noise()[1].data(), size_t(kFrames), 32767.0f));
    static const benchsupport::TempWaveFile mono(
        "dynbench1", 1, 2, kRate, 16,
        benchsupport::Pcm16Stereo(Noise()[0].data(), Noise()[0].data(), size_t(kFrames), 32767.0f));
    return channels == 2 ? stereo : mono;
}

double SoxSeconds(int32_t channels, const std::vector<std::string>& effect) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, benchsupport::SoxCpuSecondsOn(File(channels).path(), effect));
    return best;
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
    const host::Signal& in = Noise();
    double cpu = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const double t0 = benchsupport::ThreadCpuSeconds();
        for (int32_t at = 0; at < kFrames; at += kBlock) {
            const int32_t n = std::min(kBlock, kFrames - at);
            for (int32_t ch = 0; ch < c.channels; ++ch)
                std::copy_n(in[size_t(ch)].begin() + at, n, h.BlockInput()[size_t(ch)].begin());
            benchmark::DoNotOptimize(h.RunBlock(n)[0][0]);
        }
        cpu += benchsupport::ThreadCpuSeconds() - t0;
        ++runs;
    }
    const double samples = double(c.channels) * kFrames;
    const double ours = cpu / double(runs) * 1e9 / samples;
    // sox works on the stereo file throughout (the mono case's file holds one channel twice).
    const double base = SoxSeconds(c.channels, {});
    const double sox = (SoxSeconds(c.channels, c.sox) - base) * 1e9 / (2.0 * kFrames);
    state.counters["ns_per_sample"] = ours;
    state.counters["sox_ns_per_sample"] = sox;
    state.counters["sox_over_ours"] = sox / ours;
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
