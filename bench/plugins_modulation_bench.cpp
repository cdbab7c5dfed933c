// The delay and modulation front-ends with their kernels on 20 s of 44.1 kHz stereo noise in ns per
// sample (both channels counted), each beside the sox effect nearest to it (echo, chorus, flanger,
// phaser, reverb, lowpass) on the same noise in the same run (CPU time of the child, net of sox's
// own cost of reading the file); and the pushes a running block pays: the phaser's on every block,
// an automated value, the auto filter's new rate.
#include "plugins/effects/auto_filter.h"
#include "plugins/effects/delays.h"
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/modulation.h"
#include "plugins/effects/small_reverb.h"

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
    static const benchsupport::FrontEndNoise peer("modbench", 29, kFrames);
    return peer;
}

struct Registered {
    Registered() { RegisterEffectFrontEnds(); }
};
const Registered registered;

struct Case {
    int32_t id;
    std::vector<std::string> sox;
};

const std::map<std::string, Case>& Cases() {
    const std::vector<std::string> echo = {"echo", "0.8", "0.9", "500", "0.4"};
    const std::vector<std::string> chorus = {"chorus", "0.7", "0.9", "25", "0.5", "0.5", "2", "-t"};
    static const std::map<std::string, Case> cases = {
        {"StereoDelay", {kStereoDelayId, echo}},
        {"TapeDelay", {kTapeDelayId, echo}},
        {"Chorus", {kChorusId, chorus}},
        {"Flanger", {kFlangerId, {"flanger", "0", "2", "0", "71", "0.5", "triangle"}}},
        {"ModulationDelay", {kModulationDelayId, chorus}},
        {"Phaser", {kPhaserId, {"phaser", "0.8", "0.74", "3", "0.4", "0.5", "-t"}}},
        // Three sox voices beside the ensemble's three.
        {"Ensemble",
         {kEnsembleId,
          {"chorus", "0.6", "0.9", "50", "0.4", "0.25", "2", "-t", "60", "0.32", "0.4", "2.3", "-t", "40",
           "0.3", "0.3", "1.3", "-s"}}},
        {"SmallReverb", {kSmallReverbId, {"reverb", "20", "50", "50"}}},
        {"AutoFilter", {kAutoFilterId, {"lowpass", "1000"}}},
    };
    return cases;
}

void BM_FrontEnd(benchmark::State& state, const std::string& name) {
    const Case& c = Cases().at(name);
    Peer().RunBesideSox(state, c.id, kRate, c.sox, kBlock);
}

const bool kRegistered = [] {
    for (const auto& [name, c] : Cases())
        benchmark::RegisterBenchmark(("BM_FrontEnd/" + name).c_str(), BM_FrontEnd, name)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    return true;
}();

// One block with what reaches the kernel before it: nothing (steady), an automated value, or a new
// sample rate every block (the auto filter rebuilds its tables for it).
enum class Push { Steady, Automated, Rate };

void BM_Push(benchmark::State& state, int32_t id, int32_t parameter, Push push) {
    const int32_t frames = int32_t(state.range(0));
    FrontEndHost h(id, float(kRate), 2, 2, frames);
    int32_t step = 0;
    bool flip = false;
    for (auto _ : state) {
        if (push == Push::Automated) {
            h.HostSet(parameter, step);
            step = (step + 37) % 97;
        } else if (push == Push::Rate) {
            h.Plugin().SetSampleRate(flip ? 48000.0f : 44100.0f);
            flip = !flip;
        }
        benchmark::DoNotOptimize(h.RunBlock(frames)[0][0]);
    }
    state.counters["ns_per_sample"] = benchmark::Counter(
        double(state.iterations()) * frames * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The phaser pushes on every block, steady or not.
BENCHMARK_CAPTURE(BM_Push, PhaserSteady, kPhaserId, 0, Push::Steady)->Arg(64)->Arg(512);
BENCHMARK_CAPTURE(BM_Push, PhaserAutomated, kPhaserId, PhaserPlugin::kColor, Push::Automated)
    ->Arg(64)
    ->Arg(512);
BENCHMARK_CAPTURE(BM_Push, AutoFilterSteady, kAutoFilterId, 0, Push::Steady)->Arg(64)->Arg(512);
BENCHMARK_CAPTURE(BM_Push, AutoFilterRate, kAutoFilterId, 0, Push::Rate)->Arg(64)->Arg(512);
BENCHMARK_CAPTURE(BM_Push, AutoFilterAutomated, kAutoFilterId, AutoFilterPlugin::kCutOff, Push::Automated)
    ->Arg(512);

} // namespace
