// The pitch, reverb, stereo and spectral front-ends with their kernels on 10 s of 44.1 kHz stereo
// noise in ns per sample (both channels counted), beside sox's nearest effect on the same noise in the
// same run (CPU time of the child, net of sox's own cost of reading the file): pitch for the pitch
// shifter, reverb for the reverbs, noisered for the spectral effects; the others against the 512-frame
// block's real-time deadline.
#include "plugins/effects/envelope_reverb.h"
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/pitch_shifter.h"
#include "plugins/effects/small_reverb_panel.h"
#include "plugins/effects/spectral_effects.h"
#include "plugins/effects/stereo_exciter.h"
#include "plugins/effects/sub_bass.h"

#include <benchmark/benchmark.h>

#include "frontend_noise.h"

#include <algorithm>

using namespace mizar::plugins;
using namespace mizar::plugins::effects;
using host::FrontEndHost;

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kFrames = kRate * 10;

const benchsupport::FrontEndNoise& Peer() {
    static const benchsupport::FrontEndNoise peer("pitchspectralbench", 29, kFrames);
    return peer;
}

struct Registered {
    Registered() { RegisterEffectFrontEnds(); }
};
const Registered registered;

// ns per sample of the front-end, and the longest 512-frame block against its 11.6 ms deadline.
void RunFrontEnd(benchmark::State& state, int32_t id, const std::vector<std::string>& sox) {
    constexpr int32_t kBlock = 512;
    FrontEndHost h(id, float(kRate), 2, 2, kBlock);
    const host::Signal& in = Peer().Noise();
    double cpu = 0, worst = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const double t0 = benchsupport::ThreadCpuSeconds();
        for (int32_t at = 0; at < kFrames; at += kBlock) {
            const int32_t n = std::min(kBlock, kFrames - at);
            for (int c = 0; c < 2; ++c)
                std::copy_n(in[size_t(c)].begin() + at, n, h.BlockInput()[size_t(c)].begin());
            const double b0 = benchsupport::ThreadCpuSeconds();
            benchmark::DoNotOptimize(h.RunBlock(n)[0][0]);
            worst = std::max(worst, benchsupport::ThreadCpuSeconds() - b0);
        }
        cpu += benchsupport::ThreadCpuSeconds() - t0;
        ++runs;
    }
    const double ours = cpu / double(runs) * 1e9 / (2.0 * kFrames);
    state.counters["ns_per_sample"] = ours;
    state.counters["worst_block_ms"] = worst * 1e3;
    state.counters["deadline_ms"] = 1e3 * kBlock / kRate;
    if (sox.empty()) return;
    const double theirs = Peer().SoxNsPerSample(kRate, sox);
    state.counters["sox_ns_per_sample"] = theirs;
    state.counters["sox_over_ours"] = theirs / ours;
}

const std::vector<std::string> kPitch{"pitch", "700"};

void BM_PitchShifter(benchmark::State& s) {
    RunFrontEnd(s, kPitchShifterId, kPitch);
}
BENCHMARK(BM_PitchShifter)->Unit(benchmark::kMillisecond)->Iterations(3);

const std::vector<std::string> kReverb{"reverb", "50", "50", "100", "100", "10"};

void BM_EnvelopeReverb(benchmark::State& s) {
    RunFrontEnd(s, kEnvelopeReverbId, kReverb);
}
BENCHMARK(BM_EnvelopeReverb)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SmallReverbPanel(benchmark::State& s) {
    RunFrontEnd(s, kSmallReverbPanelId, kReverb);
}
BENCHMARK(BM_SmallReverbPanel)->Unit(benchmark::kMillisecond)->Iterations(3);

// The noise profile of the file's first second for sox noisered, made once.
std::string NoiseProfile() {
    static const std::string path = [] {
        if (Peer().File(kRate).path().empty()) return std::string();
        std::string prof = Peer().File(kRate).path() + ".prof";
        benchsupport::ChildCpuSeconds(
            {"sox", "-q", Peer().File(kRate).path(), "-n", "trim", "0", "1", "noiseprof", prof});
        return prof;
    }();
    return path;
}

// The spectral effects process in frame bursts: their worst block is the figure to watch.
void BM_Denoiser(benchmark::State& s) {
    RunFrontEnd(s, kDenoiserId, {"noisered", NoiseProfile(), "0.3"});
}
void BM_SpectralGate(benchmark::State& s) {
    RunFrontEnd(s, kSpectralGateId, {"noisered", NoiseProfile(), "0.3"});
}
BENCHMARK(BM_Denoiser)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SpectralGate)->Unit(benchmark::kMillisecond)->Iterations(3);

// Against the real-time deadline only: sox has no counterpart.
void BM_StereoSpread(benchmark::State& s) {
    RunFrontEnd(s, kStereoSpreadId, {});
}
void BM_Exciter(benchmark::State& s) {
    RunFrontEnd(s, kExciterId, {});
}
BENCHMARK(BM_StereoSpread)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Exciter)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_SubBass(benchmark::State& s) {
    RunFrontEnd(s, kSubBassId, {});
}
BENCHMARK(BM_SubBass)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
