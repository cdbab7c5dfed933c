// The realtime effects library on 60 s of 44.1 kHz stereo noise: each routine in ns per sample, and
// beside it, in the same run, sox's nearest effect on the same noise (CPU time of the child process,
// also net of sox's own cost of reading the file), as a throughput ratio.
#include "platform/core/byteorder.h"
#include "platform/core/random.h"
#include "plugins/effectdsp/rfx.h"

#include <benchmark/benchmark.h>

#include "child_cpu.h"
#include "wave_file.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace mizar::plugins;

namespace {

constexpr int32_t kRate = 44100;
// This is 2,646,000 frames, not a multiple of kBlock, so a walk over the noise ends with a shorter
// block.
constexpr int32_t kFrames = kRate * 60;
constexpr int32_t kBlock = 1024;
// Both channels count, which makes 5,292,000 samples; the per-sample figures of Measure and
// VersusSox divide by this.
constexpr double kSamples = 2.0 * kFrames;

struct Noise {
    std::vector<float> l, r;
};

// The fixed seed repeats the same noise in every run, and the static builds it once. Both channels
// draw in turn from one generator, so reordering the draws changes the noise.
const Noise& TestNoise() {
    static const Noise noise = [] {
        Noise n{std::vector<float>(kFrames), std::vector<float>(kFrames)};
        mizar::platform::Random15 rng(17);
        for (int32_t i = 0; i < kFrames; ++i) {
            // The subtraction centres the draw: 16384 becomes 0.0 and 0 becomes -16384.0.
            n.l[size_t(i)] = float(int32_t(rng.next()) - 16384);
            n.r[size_t(i)] = float(int32_t(rng.next()) - 16384);
        }
        return n;
    }();
    return noise;
}

const benchsupport::TempWaveFile& TestFile() {
    static const benchsupport::TempWaveFile file(
        "fxbench", 1, 2, kRate, 16,
        benchsupport::Pcm16Stereo(TestNoise().l.data(), TestNoise().r.data(), size_t(kFrames), 1.0f));
    return file;
}

// Runs sox on the noise file with an argument vector (no shell) and returns the CPU seconds it used,
// or a negative value when it could not run or failed.
double SoxCpuSeconds(const std::vector<std::string>& effect) {
    return benchsupport::SoxCpuSecondsOn(TestFile().path(), effect);
}

// sox reading the file and discarding it: what every sox run costs besides its effect.
double SoxBaselineSeconds() {
    // The static keeps the result, so the three extra sox runs happen once, when the first
    // comparison asks for them. The least of three is used because other load on the machine tends
    // to add time.
    static const double baseline = [] {
        double best = 1e9;
        for (int i = 0; i < 3; ++i)
            best = std::min(best, SoxCpuSeconds({}));
        return best;
    }();
    return baseline;
}

using benchsupport::ThreadCpuSeconds;

// One pass of a routine over the whole noise, in blocks, as its caller runs it.
using Pass = std::function<void(const Noise& in, Noise& out)>;

// A routine carries a factory instead of a finished Pass because its records hold state from block
// to block. Each call of make starts from new records; sox holds the effect arguments, which may
// name several effects in a row.
struct Routine {
    const char* name;
    std::function<Pass()> make; // fresh records for a pass
    std::vector<std::string> sox;
};

// make_shared<Record>() value-initializes, so a plain record without a constructor of its own
// starts as zeroes. Shared ownership also keeps the lambdas that capture it copyable, which
// std::function requires.
template <class Record> std::shared_ptr<Record> Cleared() {
    return std::make_shared<Record>();
}

// Calls fn on consecutive blocks in order, which routines with running state depend on. Here 2,583
// blocks are full and the last has 1,008 frames. Both vectors of out must already hold kFrames
// elements.
template <class Fn> void InBlocks(const Noise& in, Noise& out, Fn fn) {
    for (int32_t at = 0; at < kFrames; at += kBlock) {
        const int32_t n = std::min(kBlock, kFrames - at);
        fn(in.l.data() + at, in.r.data() + at, out.l.data() + at, out.r.data() + at, n);
    }
}

// A mono routine on both channels, one record each, as the table-driven effects run it.
template <class Record, class Fn> std::function<Pass()> PerChannel(Fn fn, void (*init)(Record*) = nullptr) {
    // The outer lambda is the factory and the inner one the pass. Records are allocated and
    // initialized in the factory, so that work stays outside the time VersusSox takes around the
    // pass.
    return [fn, init] {
        auto a = Cleared<Record>(), b = Cleared<Record>();
        // A null init means that the cleared record is already the starting state, as for the
        // filter routines.
        if (init) init(a.get()), init(b.get());
        return Pass([a, b, fn](const Noise& in, Noise& out) {
            InBlocks(in, out, [&](const float* l, const float* r, float* ol, float* orr, int32_t n) {
                // Each channel needs its own record: with a shared one, the left channel's history
                // would run into the right.
                fn(l, ol, n, a.get());
                fn(r, orr, n, b.get());
            });
        });
    };
}

// A pole filter on both channels in one call, as the table-driven effects run it.
std::function<Pass()> PolePair(int32_t poles, bool high) {
    return [poles, high] {
        // One call handles both channels, yet each still has a separate record for its filter
        // state.
        auto a = Cleared<RFXfiltStruct>(), b = Cleared<RFXfiltStruct>();
        return Pass([a, b, poles, high](const Noise& in, Noise& out) {
            InBlocks(in, out, [&](const float* l, const float* r, float* ol, float* orr, int32_t n) {
                RFXpoleFilterPair_ffn(poles, high, 60, l, r, ol, orr, n, a.get(), b.get());
            });
        });
    };
}

// One record serves both channels here, since the routine takes left and right together. The
// template accepts any routine with this parameter list, so the reverb variants and the
// reflections run with identical settings.
template <class Fn> std::function<Pass()> StereoReverb(Fn fn) {
    return [fn] {
        auto rec = Cleared<RFXreverbStruct>();
        RFXinitReverb(rec.get());
        return Pass([rec, fn](const Noise& in, Noise& out) {
            InBlocks(in, out, [&](const float* l, const float* r, float* ol, float* orr, int32_t n) {
                fn(0.5f, 0.6f, 0.6f, 0.5f, 0.5f, 0.0f, l, r, ol, orr, n, rec.get());
            });
        });
    };
}

// A triangle wave over a phase in radians, with the zeros and peaks of a sine: 0 gives 0, a
// quarter turn gives 1 and three quarters gives -1.
double Triangle(double x) {
    double p = x / 6.283185307179586;
    // Subtracting the floor wraps negative phases too: -0.25 becomes 0.75, which yields -1.
    p -= std::floor(p);
    return p < 0.25 ? 4 * p : (p < 0.75 ? 2 - 4 * p : 4 * p - 4);
}
// Binds the waveform so that the function has the one-argument form PerChannel expects for init.
void InitModulated(RFXdelayFxModStruct* r) {
    RFXinitDelayFxMod(r, Triangle);
}

std::vector<Routine> Routines() {
    using F = RFXfiltStruct;
    using M = RFXdelayFxModStruct;
    // Shared by the entries that are compared with a single sox equalizer band.
    const std::vector<std::string> eq = {"equalizer", "1000", "1q", "6"};
    // For the pole filters, sox's -1 option selects one pole and its default is two, so three
    // poles are matched by a chain of one and two, and four by two of the default filters.
    return {
        {"peak", PerChannel<F>([](auto i, auto o, auto n, auto r) {
             RFXsingleBandpassType1_ffn(6, 30, 4, i, o, n, r);
         }),
         eq},
        {"sweep", PerChannel<F>([](auto i, auto o, auto n, auto r) {
             RFXsingleBandpassType2_ffn(6, 1000, i, o, n, r);
         }),
         eq},
        {"lqBandpass",
         PerChannel<F>([](auto i, auto o, auto n, auto r) { RFXlqBandpass_ffn(6, 30, 0.5f, i, o, n, r); }),
         eq},
        {"lqLowShelf",
         PerChannel<F>(
             [](auto i, auto o, auto n, auto r) { RFXlqLopassShelving_ffn(6, 30, 0.5f, i, o, n, r); }),
         {"bass", "6", "300"}},
        {"lqHighShelf",
         PerChannel<F>(
             [](auto i, auto o, auto n, auto r) { RFXlqHipassShelving_ffn(6, 30, 0.5f, i, o, n, r); }),
         {"treble", "6", "3000"}},
        {"lowpass1", PolePair(1, false), {"lowpass", "-1", "2000"}},
        {"lowpass2", PolePair(2, false), {"lowpass", "2000"}},
        {"lowpass3", PolePair(3, false), {"lowpass", "-1", "2000", "lowpass", "2000"}},
        {"lowpass4", PolePair(4, false), {"lowpass", "2000", "lowpass", "2000"}},
        {"highpass1", PolePair(1, true), {"highpass", "-1", "2000"}},
        {"highpass4", PolePair(4, true), {"highpass", "2000", "highpass", "2000"}},
        {"chorus",
         PerChannel<M>(
             [](auto i, auto o, auto n, auto r) { RFXchorus_ffn(0.5f, 100, 300, 0.7f, 0.4f, i, o, n, r); },
             InitModulated),
         {"chorus", "0.7", "0.9", "55", "0.4", "0.25", "2", "-t"}},
        {"chorusNoIntp",
         PerChannel<M>([](auto i, auto o, auto n,
                          auto r) { RFXchorusNoIntp_ffn(0.5f, 100, 300, 0.7f, 0.4f, i, o, n, r); },
                       InitModulated),
         {"chorus", "0.7", "0.9", "55", "0.4", "0.25", "2", "-t"}},
        {"stereoChorus",
         [] {
             // PerChannel does not fit this routine: it reads one input and writes two outputs
             // from a single record. The left channel feeds it and the right input is ignored.
             auto rec = Cleared<M>();
             InitModulated(rec.get());
             return Pass([rec](const Noise& in, Noise& out) {
                 InBlocks(in, out, [&](const float* l, const float*, float* ol, float* orr, int32_t n) {
                     RFXstereoChorus_ffn(0.5f, 100, 300, 0.7f, 0.4f, l, ol, orr, n, rec.get());
                 });
             });
         },
         {"chorus", "0.6", "0.9", "50", "0.4", "0.25", "2", "-t", "60", "0.32", "0.4", "2.3", "-t"}},
        {"flanger",
         PerChannel<M>(
             [](auto i, auto o, auto n, auto r) { RFXflanger_ffn(0.5f, 10, 200, 0.5f, 0.5f, i, o, n, r); },
             InitModulated),
         {"flanger"}},
        {"flangerNoIntp",
         PerChannel<M>([](auto i, auto o, auto n,
                          auto r) { RFXflangerNoIntp_ffn(0.5f, 10, 200, 0.5f, 0.5f, i, o, n, r); },
                       InitModulated),
         {"flanger"}},
        {"delay",
         PerChannel<RFXdelayStruct>(
             [](auto i, auto o, auto n, auto r) { RFXdelay_ffn(0.5f, 22050, 0.5f, i, o, n, r); },
             RFXinitDelay),
         {"echo", "0.8", "0.9", "500", "0.5"}},
        {"hallReverbHq", StereoReverb(RFXstereoHallReverbHq_ffn), {"reverb"}},
        {"hallReverbMq", StereoReverb(RFXstereoHallReverbMq_ffn), {"reverb"}},
        {"hallReverbLq", StereoReverb(RFXstereoHallReverbLq_ffn), {"reverb"}},
        {"reflections", StereoReverb(RFXreflections_ffn), {"reverb"}},
    };
}

// One buffer shared by all benchmarks and overwritten by each pass, so nothing may rely on its
// contents afterwards.
Noise& Output() {
    static Noise out{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    return out;
}

// ns per sample of one routine over the 60 s.
void Measure(benchmark::State& state, const Routine& routine) {
    const Noise& in = TestNoise();
    // Made once before the loop, so record state carries on from one iteration to the next;
    // VersusSox makes a new pass each time.
    Pass pass = routine.make();
    for (auto _ : state) {
        pass(in, Output());
        benchmark::DoNotOptimize(Output().l.data());
        benchmark::ClobberMemory();
    }
    // The two flags turn samples per iteration into seconds per sample: a pass of 52.92 ms over
    // 5,292,000 samples gives 1e-8 s, or 10 ns.
    state.counters["ns_per_sample"] = benchmark::Counter(
        kSamples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Ours and sox's nearest effect on the same noise, one pass each, as CPU time per sample.
void VersusSox(benchmark::State& state, const Routine& routine) {
    const Noise& in = TestNoise();
    double ours = 1e9, sox = 1e9;
    for (auto _ : state) {
        // Fresh records each time, made before the clock is read, so their setup is not charged to
        // our side.
        Pass pass = routine.make();
        const double t0 = ThreadCpuSeconds();
        pass(in, Output());
        benchmark::DoNotOptimize(Output().l.data());
        const double mine = ThreadCpuSeconds() - t0;
        // Reports only our pass as the iteration's time; the sox run that follows does not enter
        // it.
        state.SetIterationTime(mine);
        ours = std::min(ours, mine);
        const double theirs = SoxCpuSeconds(routine.sox);
        // Returning here leaves the counters unset, so a failed run cannot produce a ratio.
        if (theirs < 0) {
            state.SkipWithError("sox did not run");
            return;
        }
        sox = std::min(sox, theirs);
    }
    // Timing jitter can put a cheap effect below the baseline, so the difference is held at zero.
    const double net = std::max(sox - SoxBaselineSeconds(), 0.0);
    state.counters["ours_ns"] = ours / kSamples * 1e9;
    state.counters["sox_ns"] = sox / kSamples * 1e9;
    state.counters["sox_effect_ns"] = net / kSamples * 1e9;
    // Above 1 means sox used more CPU time: 0.2 s against our 0.05 s gives 4. This one includes
    // sox's file reading, effect_ratio does not.
    state.counters["ratio"] = sox / ours;
    state.counters["effect_ratio"] = net / ours;
}

// Initializing this constant is what registers the benchmarks, before main runs; the value 0
// itself carries no meaning.
const int kRegistered = [] {
    static const std::vector<Routine> routines = Routines();
    for (const auto& r : routines)
        benchmark::RegisterBenchmark((std::string("RFX/") + r.name).c_str(), Measure, r)
            ->Unit(benchmark::kMillisecond);
    // Manual time makes the library use the value from SetIterationTime. The fixed count of three
    // limits how many sox processes each comparison starts.
    for (const auto& r : routines)
        benchmark::RegisterBenchmark((std::string("RFXvsSox/") + r.name).c_str(), VersusSox, r)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(3);
    return 0;
}();

} // namespace
