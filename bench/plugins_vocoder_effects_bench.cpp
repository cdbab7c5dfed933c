// The two vocoder effects at 20 bands on 5 s of 44.1 kHz stereo noise, in ns per sample (both
// channels counted) against the real-time deadline of one sample, beside sox running twenty `sinc`
// band-pass filters in a row on the same noise (sox has no vocoder; its cost of reading the file is
// taken off). Then one step of a "Bands" drag: the forty levels resampled and each handed to the
// kernel at the next block, in µs, with the allocations of that block (counted where the tests'
// allocation counter is built).
#include "plugins/effects/frame.h"
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/vocoder_effects.h"

#include <benchmark/benchmark.h>

#include "frontend_noise.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#ifdef MIZAR_BENCH_COUNT_ALLOCATIONS
#include "testsupport/alloc_counter.h"
#endif

using namespace mizar::plugins;
using namespace mizar::plugins::effects;
using host::FrontEndHost;

namespace {

constexpr int32_t kVocRate = 44100;
constexpr int32_t kVocFrames = kVocRate * 5;
constexpr int32_t kVocBlock = 512;
constexpr double kVocDeadlineNs = 1e9 / kVocRate / 2.0; // one sample of two channels

const benchsupport::FrontEndNoise& VocPeer() {
    static const benchsupport::FrontEndNoise peer("vocoderbench", 47, kVocFrames);
    return peer;
}

// Twenty band-pass filters log-spaced from 80 Hz to 8 kHz, one after the other.
std::vector<std::string> VocSoxBands() {
    std::vector<std::string> e;
    for (int k = 0; k < 20; ++k) {
        const double lo = 80.0 * std::pow(100.0, k / 20.0), hi = 80.0 * std::pow(100.0, (k + 1) / 20.0);
        e.push_back("sinc");
        e.push_back(std::to_string(int(lo)) + "-" + std::to_string(int(hi)));
    }
    return e;
}

struct VocRegistered {
    VocRegistered() { RegisterEffectFrontEnds(); }
};
const VocRegistered vocRegistered;

void VocRun(benchmark::State& state, int32_t id, int32_t bands_parameter, int32_t synthesis_osc) {
    FrontEndHost h(id, float(kVocRate), 2, 2, kVocBlock);
    h.HostSet(bands_parameter, 15); // 20 bands
    if (synthesis_osc) h.HostSet(2, 2);
    const double ours = VocPeer().RunNsPerSample(state, h, 2, kVocBlock);
    const double sox = VocPeer().SoxNsPerSample(kVocRate, VocSoxBands(), false, 2);
    state.counters["ns_per_sample"] = ours;
    state.counters["deadline_ns_per_sample"] = kVocDeadlineNs;
    state.counters["share_of_deadline"] = ours / kVocDeadlineNs;
    state.counters["sox_20_sinc_ns_per_sample"] = sox;
}

void BM_VocoderFilterbank20Bands(benchmark::State& s) {
    VocRun(s, kVocoderFilterbankId, 22, 0);
}
void BM_VocoderTrackOscillator20Bands(benchmark::State& s) {
    VocRun(s, kVocoderTrackOscillatorId, 3, 1);
}
BENCHMARK(BM_VocoderFilterbank20Bands)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VocoderTrackOscillator20Bands)->Unit(benchmark::kMillisecond)->Iterations(2);

// One drag step between 19 and 20 bands over a sloping curve, every level of both sets changing:
// the resampling on the changing thread, then the flush that hands the values to the kernel.
void BM_VocoderFilterbankBandsDragStep(benchmark::State& state) {
    FrontEndHost h(kVocoderFilterbankId, float(kVocRate), 2, 2, kVocBlock);
    for (int32_t k = 0; k < 20; ++k) {
        h.SetValue(1 + k, 100.0f - 4.5f * float(k), kSourceNormal);
        h.SetValue(33 + k, 5.0f + 4.5f * float(k), kSourceNormal);
    }
    h.RunBlock(kVocBlock);
    auto& fb = static_cast<VocoderFilterbankPlugin&>(h.Plugin());
    int32_t step = 0;
    int64_t allocations = 0;
    const int64_t sends_before = fb.KernelSends();
    for (auto _ : state) {
        h.HostSet(22, 14 + (step++ & 1));
#ifdef MIZAR_BENCH_COUNT_ALLOCATIONS
        mizar::test::StartCountingAllocations();
#endif
        // The block start's flush, as the audio thread runs it, without the block's processing.
        PluginFlushParameterChanges(h.Plugin());
#ifdef MIZAR_BENCH_COUNT_ALLOCATIONS
        allocations += mizar::test::StopCountingAllocations();
#endif
    }
    state.counters["kernel_values_per_step"] =
        double(fb.KernelSends() - sends_before) / double(std::max<int64_t>(1, state.iterations()));
#ifdef MIZAR_BENCH_COUNT_ALLOCATIONS
    state.counters["audio_thread_allocations"] = double(allocations);
#endif
    (void)allocations;
}
BENCHMARK(BM_VocoderFilterbankBandsDragStep)->Unit(benchmark::kMicrosecond);

} // namespace
