// The rotor cabinet, scanner vibrato, second distortion and fuzz-wah front-ends with their kernels on
// 10 s of 44.1 kHz stereo noise in ns per sample (both channels counted), beside the sox effect
// nearest to each on the same noise in the same run (CPU time of the child, net of sox's own cost of
// reading the file): chorus for the rotor and the scanner (sox has no rotary speaker or scanner),
// overdrive for the two distortions. Then one 512-frame block steady and with a value queued before
// it, the change reaching the kernel at the block's start, with the allocations the blocks made
// (counted where the tests' allocation counter is built).
#include "plugins/effects/host/frontend_host.h"
#include "plugins/effects/organ_effects.h"

#include <benchmark/benchmark.h>

#include "frontend_noise.h"

#include <algorithm>

#ifdef MIZAR_BENCH_COUNT_ALLOCATIONS
#include "testsupport/alloc_counter.h"
#endif

using namespace mizar::plugins;
using namespace mizar::plugins::effects;
using host::FrontEndHost;

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kFrames = kRate * 10;
constexpr int32_t kBlock = 512;

const benchsupport::FrontEndNoise& Peer() {
    static const benchsupport::FrontEndNoise peer("organfxbench", 31, kFrames);
    return peer;
}

struct Registered {
    Registered() { RegisterEffectFrontEnds(); }
};
const Registered registered;

const std::vector<std::string> kChorus{"chorus", "0.7", "0.9", "25", "0.5", "0.5", "2", "-t"};
const std::vector<std::string> kOverdrive{"overdrive", "20", "20"};

void RunFrontEnd(benchmark::State& state, int32_t id, const std::vector<std::string>& sox) {
    Peer().RunBesideSox(state, id, kRate, sox);
}

void BM_RotorCabinet(benchmark::State& s) {
    RunFrontEnd(s, kRotorCabinetId, kChorus);
}
void BM_ScannerVibrato(benchmark::State& s) {
    RunFrontEnd(s, kScannerVibratoId, kChorus);
}
void BM_DistortionTwo(benchmark::State& s) {
    RunFrontEnd(s, kDistortionTwoId, kOverdrive);
}
void BM_FuzzWah(benchmark::State& s) {
    RunFrontEnd(s, kFuzzWahId, kOverdrive);
}
BENCHMARK(BM_RotorCabinet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScannerVibrato)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DistortionTwo)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FuzzWah)->Unit(benchmark::kMillisecond)->Iterations(3);

// One block of noise, with (parameter >= 0) a new value queued before every block.
void BM_Block(benchmark::State& state, int32_t id, int32_t parameter) {
    FrontEndHost h(id, float(kRate), 2, 2, kBlock);
    for (int c = 0; c < 2; ++c)
        std::copy_n(Peer().Noise()[size_t(c)].begin(), kBlock, h.BlockInput()[size_t(c)].begin());
    h.RunBlock(kBlock);
    int32_t step = 0;
#ifdef MIZAR_BENCH_COUNT_ALLOCATIONS
    mizar::test::StartCountingAllocations();
#endif
    for (auto _ : state) {
        if (parameter >= 0) {
            h.HostSet(parameter, step % 6 + 1);
            ++step;
        }
        benchmark::DoNotOptimize(h.RunBlock(kBlock)[0][0]);
    }
#ifdef MIZAR_BENCH_COUNT_ALLOCATIONS
    state.counters["allocations"] = mizar::test::StopCountingAllocations();
#endif
    state.counters["ns_per_sample"] = benchmark::Counter(
        double(state.iterations()) * kBlock * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_Block, RotorSteady, kRotorCabinetId, -1);
BENCHMARK_CAPTURE(BM_Block, RotorFastRate, kRotorCabinetId, RotorCabinetPlugin::kFastRate);
BENCHMARK_CAPTURE(BM_Block, ScannerSteady, kScannerVibratoId, -1);
BENCHMARK_CAPTURE(BM_Block, ScannerRateLeft, kScannerVibratoId, ScannerVibratoPlugin::kRateLeft);
BENCHMARK_CAPTURE(BM_Block, DistortionTwoSteady, kDistortionTwoId, -1);
BENCHMARK_CAPTURE(BM_Block, DistortionTwoDrive, kDistortionTwoId, DistortionTwoPlugin::kDrive);
BENCHMARK_CAPTURE(BM_Block, FuzzWahSteady, kFuzzWahId, -1);
BENCHMARK_CAPTURE(BM_Block, FuzzWahFuzzTone, kFuzzWahId, FuzzWahPlugin::kFuzzTone);

} // namespace
