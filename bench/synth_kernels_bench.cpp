// The instrument-side kernels per sample at 44.1 and 96 kHz in blocks of 32, 256, 512 and 2000
// frames: the vocoder at 20 bands (mono and stereo carrier), the formant filter bank, the vocoder
// synth's engine with 16 notes and the small synth with 16 voices through its four-stage filter.
// `deadline_pct` is the share of the block's real time that processing it takes. Beside them, in the
// same run, sox renders 16 sawtooth tones mixed down and through its low-pass (CPU time of the
// child per output sample).
#include "child_cpu.h"
#include "plugins/effectdsp/small_synth.h"
#include "plugins/effectdsp/vocoder_filterbank.h"
#include "plugins/effectdsp/vocoder_kernel.h"
#include "plugins/effectdsp/vocoder_synth_engine.h"
#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/host.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace mizar::plugins;

namespace {

// Stands in for a host: parameter notices are dropped and every time query gets a
// value-initialised record.
struct BenchHost : PluginHostCallback {
    void ParameterNotice(int32_t, int32_t) override {}
    HostTimeInfo HostGetTimeInfo(int32_t, int32_t) override { return {}; }
};

// The host pointer refers to the object's own member, so a copy would still point into the object
// it was copied from. Process is empty because the benchmarks call the kernels directly.
struct BenchPlugin : BuiltinPlugin {
    BenchPlugin() { host = &benchHost; }
    void Process(int) override {}
    int BuildParametersAndKernel() override { return 0; }
    BenchHost benchHost;
};

// One block of every record, refilled with a voice-like noise and a carrier; the kernel runs on
// the same buffers block after block.
struct BenchBuffers {
    explicit BenchBuffers(int32_t frames) {
        // The fixed seed gives each run of one build the same noise, so timings are comparable.
        std::minstd_rand gen(7);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        for (auto* b : {&a, &b2, &c, &k, &o1, &o2})
            b->resize(size_t(frames));
        for (int32_t i = 0; i < frames; ++i) {
            a[size_t(i)] = d(gen);
            b2[size_t(i)] = d(gen);
            // A ramp from -0.5 towards 0.5 that repeats every 1 / 0.0113, about 88.5 frames, or
            // roughly 498 Hz at 44.1 kHz; the second one repeats about every 141 frames. Since the
            // block is replayed, the ramp may jump where one block meets the next.
            c[size_t(i)] = float(std::fmod(i * 0.0113, 1.0) - 0.5);
            k[size_t(i)] = float(std::fmod(i * 0.0071, 1.0) - 0.5);
        }
        // The order matters: the noise pair becomes inputs 0 and 1, the ramps inputs 2 and 3. The
        // records point into the vectors, which therefore must not be resized or the object copied
        // afterwards.
        float* in[4] = {a.data(), b2.data(), c.data(), k.data()};
        for (int j = 0; j < 4; ++j) {
            inputs[j].samples = in[j];
            inputs[j].frames = frames;
        }
        outputs[0].samples = o1.data();
        outputs[1].samples = o2.data();
        outputs[0].frames = outputs[1].frames = frames;
    }
    std::vector<float> a, b2, c, k, o1, o2;
    ChannelBufferRecord inputs[4], outputs[2];
};

// ns per sample and the share of the block's real time, from the loop's own wall time.
void Report(benchmark::State& state, int32_t frames, float rate, int64_t blocks, double seconds) {
    state.SetItemsProcessed(blocks * frames);
    const double samples = double(blocks) * frames;
    // For example, 44100 samples at 44.1 kHz processed in 0.01 s give about 227 ns per sample and
    // 1 percent of the deadline. At least one block must have run, since the sample count is the
    // divisor.
    state.counters["ns_per_sample"] = seconds / samples * 1e9;
    state.counters["deadline_pct"] = 100.0 * seconds / (samples / rate);
}

// A steady clock does not jump when the system time is set; only the difference of two readings
// has a meaning.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The first benchmark argument is a short code for the rate: 96 selects 96000 Hz and any other
// value 44100 Hz.
float RateOf(benchmark::State& state) {
    return state.range(0) == 96 ? 96000.0f : 44100.0f;
}

void BM_Vocoder(benchmark::State& state) {
    const float rate = RateOf(state);
    const int32_t frames = int32_t(state.range(1));
    // This third argument exists only when Shapes was called with carrier_arg true, as the
    // registration of this benchmark does.
    const bool stereo = state.range(2) != 0;
    // Declared before the kernel that holds its address, so it is destroyed after it.
    BenchPlugin plugin;
    VocoderKernel k(&plugin, 512);
    k.VocoderKernelPrepare(2, 2, rate);
    // Analysis from the main pair, the carrier from the side chain, 20 bands, U/V noise.
    std::array<float, kVocoderParams> p = {0,   1,    20,   stereo ? 1.0f : 0.0f,
                                           100, 8000, 0,    1,
                                           1,   0,    0,    0,
                                           0,   2,    20,   2,
                                           1,   50,   50,   0,
                                           1,   0,    500,  0,
                                           0,   440,  0,    0,
                                           1,   0,    0.2f, rate};
    // The last value in the array is the sample rate, the same one passed to the prepare call
    // above; a change to one has to be made to the other.
    k.VocoderKernelSetParams(p.data());
    BenchBuffers b(frames);
    int32_t position = 0;
    int64_t blocks = 0;
    const double start = Now();
    for (auto _ : state) {
        KernelProcessBlockAt(k, b.inputs, b.outputs, position);
        // The position moves on by a whole block although the buffers are the same, so the kernel
        // is given a continuous timeline.
        position += frames;
        ++blocks;
        // Marks the output as used, so the compiler cannot discard the processing as having no
        // effect.
        benchmark::DoNotOptimize(b.o1.data());
    }
    Report(state, frames, rate, blocks, Now() - start);
}

void BM_Filterbank(benchmark::State& state) {
    const float rate = RateOf(state);
    const int32_t frames = int32_t(state.range(1));
    BenchPlugin plugin;
    VocoderFilterbankKernel k(nullptr, 512);
    k.ProcessorSetOwner(&plugin);
    k.VocoderFilterbankKernelConfigure(2, 2, rate);
    // Two opposed ramps over 20 values: parameters 1 to 20 fall from 100 to 5 while 33 to 52 rise
    // from 0 to 95. The table below uses none of these numbers, so neither overwrites the other.
    for (int32_t i = 0; i < 20; ++i) {
        k.VocoderFilterbankKernelSetParam(1 + i, 100.0f - 5.0f * float(i));
        k.VocoderFilterbankKernelSetParam(33 + i, 5.0f * float(i));
    }
    const std::pair<int32_t, float> settings[] = {{22, 20},   {23, 1},    {24, 1}, {25, 100},  {26, 8000},
                                                  {28, 2},    {29, 1},    {30, 1}, {32, 0.5f}, {54, 50},
                                                  {58, 0.3f}, {60, 0.5f}, {61, 0}};
    for (auto [n, v] : settings)
        k.VocoderFilterbankKernelSetParam(n, v);
    BenchBuffers b(frames);
    int32_t position = 0;
    int64_t blocks = 0;
    const double start = Now();
    for (auto _ : state) {
        KernelProcessBlockAt(k, b.inputs, b.outputs, position);
        position += frames;
        ++blocks;
        benchmark::DoNotOptimize(b.o1.data());
    }
    Report(state, frames, rate, blocks, Now() - start);
}

void BM_VocoderSynthEngine(benchmark::State& state) {
    const float rate = RateOf(state);
    const int32_t frames = int32_t(state.range(1));
    BenchPlugin plugin;
    VocoderSynthEngine e(512);
    e.ProcessorSetOwner(&plugin);
    e.VocoderSynthEnginePrepare(1, 1, rate);
    const std::pair<int32_t, float> settings[] = {{20, 16},   {26, 0},    {27, 1},    {33, 0.8f}, {34, 1.0f},
                                                  {35, 3000}, {36, 0.1f}, {37, 0.5f}, {43, 5},    {44, 300}};
    for (auto [n, v] : settings)
        e.VocoderSynthEngineSetParameter(n, v);
    // Sixteen note-ons two semitones apart, keys 40 to 70, at velocity 100. No note-off follows,
    // so the notes are held through the whole run.
    for (int32_t key = 0; key < 16; ++key)
        e.InstrumentEngineQueueEvent(0x90, uint8_t(40 + 2 * key), 100, 0, 0);
    BenchBuffers b(frames);
    int32_t position = 0;
    int64_t blocks = 0;
    const double start = Now();
    for (auto _ : state) {
        KernelProcessBlockAt(e, b.inputs, b.outputs, position);
        position += frames;
        ++blocks;
        benchmark::DoNotOptimize(b.o1.data());
    }
    // Read after the last block: fewer than 16 would mean that the timing covers less than the
    // intended load.
    state.counters["sounding"] = e.voiceBank->SoundingCount();
    Report(state, frames, rate, blocks, Now() - start);
}

void BM_SmallSynth(benchmark::State& state) {
    const float rate = RateOf(state);
    const int32_t frames = int32_t(state.range(1));
    BenchPlugin plugin;
    SmallSynthKernel k(512);
    k.ProcessorSetOwner(&plugin);
    k.SmallSynthKernelConfigure(1, 1, rate);
    k.sideChain = 1;
    // Saw with the -1 octave sub, the 24 dB tap, a filter envelope and a cutoff LFO, 16 voices.
    std::array<float, kSmallSynthParams> p = {0,  0,   2, 1,   0,  30,  40, 50, 40, 3,  50, 40, 60,  0,
                                              80, 100, 0, 20,  0,  0,   0,  5,  20, 40, 0,  0,  0,   0,
                                              3,  8,   5, 300, 70, 200, 0,  0,  -6, 2,  30, 16, rate};
    k.SmallSynthKernelSetParams(p.data());
    // Keys 36 to 81 in steps of three semitones, with no note-off, so that the voices stay held
    // while blocks are timed.
    for (int32_t key = 0; key < 16; ++key)
        k.SmallSynthKernelHandleEvent(0x90, 36 + 3 * key, 100, 0, 0, 0);
    BenchBuffers b(frames);
    int32_t position = 0;
    int64_t blocks = 0;
    const double start = Now();
    for (auto _ : state) {
        KernelProcessBlockAt(k, b.inputs, b.outputs, position);
        position += frames;
        ++blocks;
        benchmark::DoNotOptimize(b.o1.data());
    }
    int32_t active = 0;
    // Adds up the active flags of all voice slots once the loop is over, to show how many voices
    // the run ended with.
    for (int32_t v = 0; v < kSmallSynthVoices; ++v)
        active += k.voices[v].active;
    state.counters["voices"] = active;
    Report(state, frames, rate, blocks, Now() - start);
}

// sox: 16 sawtooth tones, mixed to one channel and low-passed, ten seconds into the null file.
void BM_SoxSixteenSaws(benchmark::State& state) {
    const float rate = RateOf(state);
    constexpr double kSeconds = 10.0;
    // Both input and output are the null file, so no audio file is read or written. The 16
    // channels take one tone each from the pairs appended below.
    std::vector<std::string> args = {"sox", "-r",    std::to_string(int(rate)), "-c", "16", "-n",
                                     "-n",  "synth", std::to_string(kSeconds)};
    for (int i = 0; i < 16; ++i) {
        args.push_back("sawtooth");
        // Each tone lies three semitones above the last, from 65.4 Hz through 130.8 Hz at i = 4 to
        // about 880 Hz at i = 15. These are the pitches of the keys BM_SmallSynth plays.
        args.push_back(std::to_string(65.4 * std::pow(2.0, 3.0 * i / 12.0)));
    }
    // The mixdown stands before the filter, so the low-pass works on one channel and not on 16.
    for (const char* a : {"remix", "-", "lowpass", "2000"})
        args.push_back(a);
    double best = 1e9;
    for (auto _ : state) {
        const double cpu = benchsupport::ChildCpuSeconds(args);
        // A negative time reports a failed run. The explicit return is needed because
        // SkipWithError does not leave the loop by itself, and it keeps the counters from being
        // set.
        if (cpu < 0) {
            state.SkipWithError("sox did not run");
            return;
        }
        // The counters use the fastest run, the one least disturbed by other load, while the
        // library's own figure averages all of them.
        best = std::min(best, cpu);
        state.SetIterationTime(cpu);
    }
    state.counters["ns_per_sample"] = best / (kSeconds * rate) * 1e9;
    // The tones last ten seconds, so 0.05 s of CPU time would be 0.5 percent at either rate.
    state.counters["deadline_pct"] = 100.0 * best / kSeconds;
}

// Two rates and four block sizes make 8 runs, or 16 when each is repeated for a mono and a stereo
// carrier. The argument order is what RateOf and the range(1) and range(2) reads rely on.
void Shapes(benchmark::internal::Benchmark* b, bool carrier_arg) {
    for (int64_t rate : {44, 96})
        for (int64_t frames : {32, 256, 512, 2000}) {
            if (carrier_arg) {
                b->Args({rate, frames, 0});
                b->Args({rate, frames, 1});
            } else {
                b->Args({rate, frames});
            }
        }
}

} // namespace

BENCHMARK(BM_Vocoder)->Apply([](benchmark::internal::Benchmark* b) { Shapes(b, true); });
BENCHMARK(BM_Filterbank)->Apply([](benchmark::internal::Benchmark* b) { Shapes(b, false); });
BENCHMARK(BM_VocoderSynthEngine)->Apply([](benchmark::internal::Benchmark* b) { Shapes(b, false); });
BENCHMARK(BM_SmallSynth)->Apply([](benchmark::internal::Benchmark* b) { Shapes(b, false); });
// Manual time makes the library use the child's CPU seconds passed to SetIterationTime, since the
// parent merely waits.
BENCHMARK(BM_SoxSixteenSaws)->Arg(44)->Arg(96)->UseManualTime()->Iterations(3);
