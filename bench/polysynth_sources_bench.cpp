// The synth's sound sources at 44.1 kHz in blocks of 256 frames: ns per sample per voice for the
// band-limited oscillator per waveform (one lane, and four lanes on the SSE2 path), the sync master,
// white and coloured noise and the unvoiced detector per mode; each also after a loud passage has
// fallen silent (no slowdown from decaying states), and sox's synth of the nearest waveform in the
// same run (CPU time of the child, net of a sox run that synthesises nothing).
#include "plugins/framework/dsp_path.h"
#include "plugins/instrumentdsp/common/colored_noise_source.h"
#include "plugins/instrumentdsp/common/unvoiced_detector.h"
#include "plugins/instrumentdsp/polysynth/band_limited_oscillator.h"
#include "plugins/instrumentdsp/polysynth/sync_master_oscillator.h"

#include <benchmark/benchmark.h>

#include "child_cpu.h"
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

using namespace mizar::plugins;

namespace {

constexpr int32_t kBlock = 256;
constexpr float kRate = 44100.0f;

// Room for kBlitMaxFrames, but 256 frames for one Process call and a control block of 16, so a
// block spans 256 / 16 = 16 control periods. Sources are constructed with the engine's address, so
// a caller keeps the result in a variable that outlives them.
DspAlgorithm Engine() {
    DspAlgorithm e(kBlitMaxFrames);
    DspAlgorithmSetSampleRate(e, kRate);
    DspAlgorithmSetControlBlock(e, 16);
    e.pieceFrames = kBlock;
    return e;
}

// Inverting the rate turns a sample count into time per sample and voice: 1,000 iterations with
// four lanes are 1,000 * 256 * 4 = 1,024,000 samples, and 2.048 ms spent on them reads as 2 ns.
// The figure holds as long as one iteration renders exactly kBlock frames per lane.
void PerSampleVoice(benchmark::State& state, int64_t lanes) {
    state.counters["ns_per_sample_voice"] = benchmark::Counter(
        double(state.iterations()) * double(kBlock) * double(lanes),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert); // seconds per sample: shown as n(s)
}

// args: waveform, lanes (1 or 4), silent (increments 0 after a loud passage)
void BM_BandLimitedOscillator(benchmark::State& state) {
    const int32_t wave = int32_t(state.range(0));
    const int32_t lanes = int32_t(state.range(1));
    const bool silent = state.range(2) != 0;
    // The lane count also picks the code path: four lanes use the SSE2 path, one lane the generic
    // code. The restore at the end undoes this, so an early return added in between would have to
    // restore too.
    DspPathForceForTesting(lanes == 4 ? kDspPathPentium3 : kDspPathGeneric);
    DspAlgorithm e = Engine();
    // Sized for four interleaved lanes. Every lane gets the same base pointers, and the contents
    // change after they are handed over, so these vectors must not be resized later.
    std::vector<float> incs(4 * (kBlitMaxFrames + 1)), out(4 * kBlitMaxFrames),
        sync(4 * kBlitMaxFrames, 0.0f);
    std::vector<std::unique_ptr<BandLimitedOscillator>> osc;
    for (int l = 0; l < lanes; ++l) {
        osc.push_back(std::make_unique<BandLimitedOscillator>(&e));
        osc.back()->SetOwnIncrements(0);
        osc.back()->SetIncrementBuffer(incs.data());
        osc.back()->SetOutput(0, out.data());
        osc.back()->SetSyncInput(sync.data());
        osc.back()->Prepare();
        osc.back()->SetWaveform(wave);
        osc.back()->SetPulseWidth(0.3f);
    }
    // The pattern repeats every four entries, which gives interleaved lanes 0 to 3 the increments
    // 0.005, 0.007, 0.009 and 0.011, so the four lanes do not run in step.
    for (size_t k = 0; k < incs.size(); ++k)
        incs[k] = 0.005f + 0.002f * float(k % 4);
    // With 256 frames j takes the values 0 and 150, so elements 0 and 600 are set, both in lane
    // 0's column; the rest stay 0. Nothing here rewrites the buffer, so the marks recur in each
    // block.
    for (size_t j = 0; j < size_t(kBlock); j += 150)
        sync[4 * j] = 1.5f;
    // ProcessLanes is told to run four lanes and needs all four entries filled. The lane argument
    // must therefore be 1 or 4; a value of 2 would take the four-lane branch with two null
    // entries.
    DspObject* group[4] = {};
    for (int l = 0; l < lanes; ++l)
        group[l] = osc[size_t(l)].get();
    auto run = [&] {
        if (lanes == 1)
            osc[0]->Process();
        else
            osc[0]->ProcessLanes(4, 4, group);
    };
    // The loud passage: 200 blocks are 51,200 frames, about 1.2 s.
    for (int b = 0; b < 200; ++b)
        run();
    // Zeroing the shared buffer silences all lanes without attaching it again. The 2,000 blocks
    // that follow, about 11.6 s, give decaying states time to become very small before timing
    // starts.
    if (silent) std::fill(incs.begin(), incs.end(), 0.0f);
    for (int b = 0; b < 2000 && silent; ++b)
        run();
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(out.data());
    }
    PerSampleVoice(state, lanes);
    DspPathRestoreForTesting();
}
// Ten sounding runs, five waveforms by two lane counts, then waveform 1 again in its silent form
// on both paths.
BENCHMARK(BM_BandLimitedOscillator)
    ->ArgNames({"wave", "lanes", "silent"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 4}, {0}})
    ->Args({1, 1, 1})
    ->Args({1, 4, 1});

void BM_SyncMasterOscillator(benchmark::State& state) {
    const int32_t lanes = int32_t(state.range(0));
    DspPathForceForTesting(lanes == 4 ? kDspPathPentium3 : kDspPathGeneric);
    DspAlgorithm e = Engine();
    std::vector<float> plane(4 * 64), out(4 * kBlitMaxFrames), sync(4 * kBlitMaxFrames);
    std::vector<std::unique_ptr<SyncMasterOscillator>> osc;
    for (int l = 0; l < lanes; ++l) {
        osc.push_back(std::make_unique<SyncMasterOscillator>(&e));
        osc.back()->SetOwnIncrements(0);
        osc.back()->SetIncrementBuffer(plane.data());
        osc.back()->SetOutput(0, out.data());
        osc.back()->SetSyncOutput(sync.data());
        osc.back()->Prepare();
    }
    // One constant increment, so the lanes all run at the same pitch and the layout of the plane
    // does not matter to the result. There is no warm-up here: the first timed call starts from
    // the prepared state.
    std::fill(plane.begin(), plane.end(), 0.01f);
    DspObject* group[4] = {};
    for (int l = 0; l < lanes; ++l)
        group[l] = osc[size_t(l)].get();
    for (auto _ : state) {
        if (lanes == 1)
            osc[0]->Process();
        else
            osc[0]->ProcessLanes(4, 4, group);
        benchmark::DoNotOptimize(out.data());
    }
    PerSampleVoice(state, lanes);
    DspPathRestoreForTesting();
}
BENCHMARK(BM_SyncMasterOscillator)->ArgName("lanes")->Arg(1)->Arg(4);

// args: coloured, lanes, silent (level 0 after a loud passage)
void BM_ColoredNoise(benchmark::State& state) {
    const bool coloured = state.range(0) != 0;
    const int32_t lanes = int32_t(state.range(1));
    const bool silent = state.range(2) != 0;
    DspPathForceForTesting(lanes == 4 ? kDspPathPentium3 : kDspPathGeneric);
    DspAlgorithm e = Engine();
    std::vector<float> colour(4 * 64), out(4 * kBlitMaxFrames);
    // Sweeps the colour from -0.9 up to 0.89 at k = 179 and starts again at k = 180, so the 256
    // entries cover both signs and include one jump.
    for (size_t k = 0; k < colour.size(); ++k)
        colour[k] = -0.9f + 0.01f * float(k % 180);
    std::vector<std::unique_ptr<ColoredNoiseSource>> noise;
    for (int l = 0; l < lanes; ++l) {
        noise.push_back(std::make_unique<ColoredNoiseSource>(&e));
        noise.back()->SetOutput(0, out.data());
        // White noise is the case with no colour input connected at all, not one with a colour of
        // zero.
        noise.back()->SetControlInput(0, coloured ? colour.data() : nullptr);
    }
    DspObject* group[4] = {};
    for (int l = 0; l < lanes; ++l)
        group[l] = noise[size_t(l)].get();
    auto run = [&] {
        if (lanes == 1)
            noise[0]->Process();
        else
            noise[0]->ProcessLanes(4, 4, group);
    };
    for (int b = 0; b < 100; ++b)
        run();
    // Silence comes from the level, set on each lane's object; the colour input keeps its values
    // while the states decay.
    if (silent)
        for (auto& n : noise)
            n->ColoredNoiseSetLevel(0.0f);
    for (int b = 0; b < 2000 && silent; ++b)
        run();
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(out.data());
    }
    PerSampleVoice(state, lanes);
    DspPathRestoreForTesting();
}
BENCHMARK(BM_ColoredNoise)
    ->ArgNames({"coloured", "lanes", "silent"})
    ->ArgsProduct({{0, 1}, {1, 4}, {0}})
    ->Args({1, 1, 1});

// args: mode, silent (voice and carrier silent after a loud passage)
void BM_UnvoicedDetector(benchmark::State& state) {
    const int32_t mode = int32_t(state.range(0));
    const bool silent = state.range(1) != 0;
    DspAlgorithm e = Engine();
    VocoderUnvoicedDetector det(&e);
    // left and right serve two purposes: fill() writes the carrier into them and the detector has
    // them as outputs 0 and 1, so the carrier has to be written again before a block that should
    // start from it.
    std::vector<float> voice(kBlock), left(kBlock), right(kBlock), o2(kBlock), o3(kBlock);
    det.SetInput(0, voice.data());
    det.SetOutput(0, left.data());
    det.SetOutput(1, right.data());
    det.SetOutput(2, o2.data());
    det.SetOutput(3, o3.data());
    det.Prepare();
    det.VocoderUnvoicedDetectorSetMode(mode);
    det.VocoderUnvoicedDetectorSetSensitivity(100.0f);
    det.VocoderUnvoicedDetectorSetNoiseLevel(50.0f);
    uint32_t s = 1;
    auto fill = [&](float gain) {
        for (int32_t j = 0; j < kBlock; ++j) {
            // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every run.
            // Read as signed and scaled by 4.6e-10 it spans about -0.99 to 0.99; the first value
            // from s = 1 is 1,015,568,748, or 0.467.
            s = s * 1664525u + 1013904223u;
            voice[size_t(j)] = gain * float(int32_t(s)) * 4.6e-10f;
            left[size_t(j)] = right[size_t(j)] = gain * std::sin(0.05f * float(j));
        }
    };
    for (int b = 0; b < 100; ++b) {
        fill(1.0f);
        det.Process();
    }
    for (int b = 0; b < 2000 && silent; ++b) {
        fill(0.0f);
        det.Process();
    }
    // Filled once outside the loop, so the cost of the random numbers and sines is not timed.
    // Later iterations reuse the same voice block.
    fill(silent ? 0.0f : 1.0f);
    for (auto _ : state) {
        det.Process();
        benchmark::DoNotOptimize(left.data());
    }
    PerSampleVoice(state, 1);
}
BENCHMARK(BM_UnvoicedDetector)->ArgNames({"mode", "silent"})->ArgsProduct({{0, 1, 2}, {0, 1}});

// CPU seconds of a sox run, or a negative value when sox could not run.
double SoxCpuSeconds(const std::vector<std::string>& synth) {
    // The first -n is a null input and the second a null output, so no file is read or written.
    // The rate and sample format stand before the second -n and apply to it; the caller's length,
    // waveform and frequency follow synth.
    std::vector<std::string> args = {"sox", "-q", "-n", "-r",   "44100", "-e", "floating-point",
                                     "-b",  "32", "-n", "synth"};
    args.insert(args.end(), synth.begin(), synth.end());
    return benchsupport::ChildCpuSeconds(std::move(args));
}

// sox's synth of 60 s of one waveform, per sample, net of a run that synthesises 10 ms.
void BM_SoxSynth(benchmark::State& state, const char* wave) {
    // Must agree with the "60" passed to sox below, because the counter divides by it.
    constexpr double kSeconds = 60.0;
    double net = 0.0;
    int runs = 0;
    for (auto _ : state) {
        // 10 ms is 441 samples, next to nothing beside 2,646,000, so this run measures starting
        // and ending the process.
        const double base = SoxCpuSeconds({"0.01", wave, "440"});
        const double full = SoxCpuSeconds({"60", wave, "440"});
        if (base < 0 || full < 0) {
            state.SkipWithError("sox did not run");
            return;
        }
        // The reported time is kept above zero even if the short run happened to cost more. The
        // sum for the counter takes the plain difference, so such noise averages out there.
        state.SetIterationTime(std::max(full - base, 1e-9));
        net += full - base;
        ++runs;
    }
    // Seconds per sample, the same unit as the other benchmarks' counter: a mean net time of 26.46
    // ms over 2,646,000 samples is 10 ns.
    state.counters["ns_per_sample_voice"] = runs ? net / runs / (kSeconds * kRate) : 0.0;
}
// Manual time makes the net CPU time count instead of the wall time of both child processes. The
// count is fixed at three because each iteration starts sox twice.
BENCHMARK_CAPTURE(BM_SoxSynth, sawtooth, "sawtooth")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SoxSynth, square, "square")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SoxSynth, triangle, "triangle")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SoxSynth, whitenoise, "whitenoise")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
