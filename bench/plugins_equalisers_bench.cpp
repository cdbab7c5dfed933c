// The filter, equaliser and helper front-ends with their kernels on 20 s of 44.1 kHz noise in ns
// per sample (all channels counted), each beside the sox effect nearest to it on the same noise in
// the same run (CPU time of the child, net of sox's own cost of reading the file); the fat EQ's
// push of ten kernels per block for a gain automated every block; and its curve computed on the
// window side, in microseconds.
#include "plugins/effects/equalisers.h"
#include "plugins/effects/fat_eq.h"
#include "plugins/effects/filters.h"
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/utilities.h"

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
    static const benchsupport::FrontEndNoise peer("eqbench", 23, kFrames);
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
    static const std::map<std::string, Case> cases = {
        {"HighPass", {kHighPassId, 2, {}, {"highpass", "400"}}},
        {"LowPass", {kLowPassId, 2, {}, {"lowpass", "7000"}}},
        {"LowCut", {kLowCutId, 2, {}, {"highpass", "400"}}},
        {"HighCut", {kHighCutId, 2, {}, {"lowpass", "7000"}}},
        {"LowShelf", {kLowShelfId, 2, {{ShelfFrontEnd::kGain, 6}}, {"bass", "+6", "100"}}},
        {"HighShelf", {kHighShelfId, 2, {{ShelfFrontEnd::kGain, 6}}, {"treble", "+6", "10000"}}},
        {"ParametricEq",
         {kParametricEqId, 2, {{ParametricEqPlugin::kGain, 12}}, {"equalizer", "1000", "0.7q", "12"}}},
        {"DjEq",
         {kDjEqId,
          2,
          {{DjEqPlugin::kHighShelf, 3}, {DjEqPlugin::kGain, 6}, {DjEqPlugin::kLowShelf, -3}},
          {"treble", "+3", "15000", "equalizer", "1000", "0.7q", "6", "bass", "-3", "50"}}},
        {"CompactEq",
         {kCompactEqId,
          2,
          {{CompactEqPlugin::kHighShelf, 3}, {CompactEqPlugin::kGain, 6}, {CompactEqPlugin::kLowShelf, -3}},
          {"treble", "+3", "10000", "equalizer", "1000", "0.7q", "6", "bass", "-3", "50"}}},
        {"FatEq",
         {kFatEqId,
          2,
          {{FatEqPlugin::kGain1, 3},
           {FatEqPlugin::kGain2, -3},
           {FatEqPlugin::kGain3, 6},
           {FatEqPlugin::kGain4, -3},
           {FatEqPlugin::kGain5, 3},
           {FatEqPlugin::kMasterlevel, -2}},
          {"bass", "+3",        "20",   "equalizer", "200", "0.7q",   "-3", "equalizer", "1000", "0.7q",
           "6",    "equalizer", "4000", "0.7q",      "-3",  "treble", "+3", "10000",     "gain", "-2"}}},
        {"Volume", {kVolumeId, 2, {{VolumePlugin::kGain, -6}}, {"gain", "-6"}}},
        {"DirectionMixer",
         {kDirectionMixerId, 2, {{DirectionMixerPlugin::kDirection, 30}}, {"remix", "1,2", "1,2"}}},
        {"TestOscillator",
         {kTestOscillatorId, 1, {{TestOscillatorPlugin::kInput, 0}}, {"synth", "sine", "1000"}}},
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
}

const bool kRegistered = [] {
    for (const auto& [name, c] : Cases())
        benchmark::RegisterBenchmark(("BM_FrontEnd/" + name).c_str(), BM_FrontEnd, name)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    return true;
}();

// A host change of one gain before every block: the flush pushes all ten kernels.
void BM_FatEqAutomatedBlock(benchmark::State& state) {
    const int32_t frames = int32_t(state.range(0));
    FrontEndHost h(kFatEqId, float(kRate), 2, 2, frames);
    h.SetValue(FatEqPlugin::kGain3, 6, kSourceNormal);
    int32_t step = 0;
    for (auto _ : state) {
        h.HostSet(FatEqPlugin::kGain2, step);
        step = (step + 37) % 73;
        benchmark::DoNotOptimize(h.RunBlock(frames)[0][0]);
    }
    state.counters["ns_per_sample"] = benchmark::Counter(
        double(state.iterations()) * frames * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FatEqAutomatedBlock)->RangeMultiplier(4)->Range(64, 4096);

// The same blocks without a change: the difference is the push.
void BM_FatEqSteadyBlock(benchmark::State& state) {
    const int32_t frames = int32_t(state.range(0));
    FrontEndHost h(kFatEqId, float(kRate), 2, 2, frames);
    h.SetValue(FatEqPlugin::kGain3, 6, kSourceNormal);
    for (auto _ : state)
        benchmark::DoNotOptimize(h.RunBlock(frames)[0][0]);
}
BENCHMARK(BM_FatEqSteadyBlock)->RangeMultiplier(4)->Range(64, 4096);

// The window side's curve after an edit: the push into its kernel copy, the magnitudes and pixels.
void BM_FatEqCurve(benchmark::State& state) {
    FrontEndHost h(kFatEqId, float(kRate), 2, 2);
    auto& eq = static_cast<FatEqPlugin&>(h.Plugin());
    for (int32_t n : {FatEqPlugin::kGain1, FatEqPlugin::kGain2, FatEqPlugin::kGain4, FatEqPlugin::kGain5})
        h.SetValue(n, 6, kSourceNormal);
    int32_t step = 0;
    for (auto _ : state) {
        h.HostSet(FatEqPlugin::kGain3, step);
        step = (step + 37) % 73;
        benchmark::DoNotOptimize(eq.RefreshCurve()[100]);
    }
}
BENCHMARK(BM_FatEqCurve)->Unit(benchmark::kMicrosecond);

} // namespace
