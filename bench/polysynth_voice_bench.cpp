// The synth voice's filter section at 44.1 kHz in blocks of 256 frames on noise: ns per sample per
// voice for each routing case (static cases by their blend and structure, the gliding ones by a
// connected blend modulation), one lane and four lanes on the SSE2 path, and again after a loud
// passage has fallen silent; beside it sox's lowpass on the same noise read from a file (CPU time
// of the child, net of sox reading the file). The vector envelope with 15 points and 5 outputs:
// ns per control period, looping, and holding after its chain has ended.
#include "platform/core/byteorder.h"
#include "plugins/framework/dsp_path.h"
#include "plugins/framework/ladder_filter.h"
#include "plugins/framework/multimode_filter.h"
#include "plugins/instrumentdsp/polysynth/filter_section.h"
#include "plugins/instrumentdsp/polysynth/vector_envelope.h"

#include <benchmark/benchmark.h>

#include "child_cpu.h"
#include "wave_file.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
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
constexpr int32_t kNoiseFrames = 44100 * 20;

// Built on the first call and kept for the whole process, so the filter section and sox's lowpass
// work on the same samples. The values lie within -0.5 to 0.5: from s = 7 the first state is
// 1,025,555,898, which gives 0.239.
const std::vector<float>& Noise() {
    static const std::vector<float> noise = [] {
        std::vector<float> n(static_cast<size_t>(kNoiseFrames), 0.0f);
        uint32_t s = 7;
        for (auto& v : n) {
            s = s * 1664525u + 1013904223u;
            v = float(int32_t(s)) * (0.5f / 2147483648.0f);
        }
        return n;
    }();
    return noise;
}

// routing case -> (structure, blend, modulated)
struct CaseSetting {
    int32_t structure;
    float blend;
    bool modulated;
};
// The benchmark's case argument is the index, so reordering the rows changes what a reported case
// number means. Cases 2 and 5, and likewise 6 and 9, differ just in the modulation flag. The index
// is not checked and must stay within 0 to 9.
const CaseSetting kCases[10] = {{0, -1.0f, false}, {0, 1.0f, false}, {1, 0.0f, false}, {1, 0.5f, false},
                                {1, -0.5f, false}, {1, 0.0f, true},  {0, 0.0f, false}, {0, 0.5f, false},
                                {0, -0.5f, false}, {0, 0.0f, true}};

// args: routing case, lanes, silent
void BM_FilterSection(benchmark::State& state) {
    const CaseSetting c = kCases[state.range(0)];
    const int32_t lanes = int32_t(state.range(1));
    const bool silent = state.range(2) != 0;
    DspPathForceForTesting(lanes == 4 ? kDspPathPentium3 : kDspPathGeneric);
    DspAlgorithm e(512);
    DspAlgorithmSetSampleRate(e, kRate);
    DspAlgorithmSetControlBlock(e, 16);
    e.pieceFrames = kBlock;
    // Four lanes of 256 frames make 1,024 audio values. Control buffers hold 256 / 16 + 1 = 17
    // values per lane, one more than the periods in a block, 68 in all.
    const size_t audio = size_t(4 * kBlock), control = size_t(4 * (kBlock / 16 + 1));
    std::vector<float> src(audio), zero(audio, 0.0f), out0(audio), out1(audio), s(audio), t(audio);
    std::vector<float> ones(control, 1.0f), half(control, 0.5f), none(control, 0.0f), mod(control, -0.2f);
    std::vector<std::unique_ptr<PolySynthFilterSection>> section;
    std::vector<std::unique_ptr<MultimodeFilter>> f1;
    std::vector<std::unique_ptr<LadderFilter>> f2;
    // The sections share all buffers, but each has its own pair of filters. Sections get plain
    // pointers to filters that f1 and f2 own; the unique_ptr elements keep those objects in place
    // while the vectors grow.
    for (int32_t l = 0; l < lanes; ++l) {
        section.push_back(std::make_unique<PolySynthFilterSection>(&e));
        f1.push_back(std::make_unique<MultimodeFilter>(&e));
        f2.push_back(std::make_unique<LadderFilter>(&e));
        f1.back()->Prepare();
        f1.back()->MultimodeFilterSetMode(0.0f);
        f1.back()->MultimodeFilterSetCutoff(0.5f);
        f2.back()->Prepare();
        f2.back()->LadderFilterSetMode(3.0f);
        f2.back()->LadderFilterSetCutoff(0.5f);
        PolySynthFilterSection& x = *section.back();
        x.SetInput(0, zero.data());
        // The same noise feeds inputs 1 and 2, while 0 and 3 get silence.
        x.SetInput(1, src.data());
        x.SetInput(2, src.data());
        x.SetInput(3, zero.data());
        x.SetOutput(0, out0.data());
        x.SetOutput(1, out1.data());
        x.SetOutput(2, s.data());
        x.SetOutput(3, t.data());
        x.SetControlInput(0, ones.data());
        x.SetControlInput(1, ones.data());
        x.SetControlInput(2, half.data());
        x.SetControlInput(3, none.data());
        x.SetControlInput(4, none.data());
        x.SetControlInput(5, none.data());
        x.SetControlInput(6, none.data());
        x.SetFilters(f1.back().get(), f2.back().get());
        x.SetFilterStructure(c.structure);
        x.SetDrive(0.3f);
        x.SetFilterBlend(c.blend);
        // Connecting input 8 is what makes a gliding case; the static cases leave it unconnected
        // rather than feeding it zeros. The modulation itself is a constant -0.2.
        if (c.modulated) x.SetControlInput(8, mod.data());
        x.StartNote(0.0f);
    }
    DspObject* group[4] = {};
    for (int32_t l = 0; l < lanes; ++l)
        group[l] = section[size_t(l)].get();
    size_t at = 0;
    auto run = [&](float gain) {
        const std::vector<float>& n = Noise();
        // Takes the next 1,024 noise values and starts over when fewer remain: 861 blocks fit into
        // the 882,000 samples and the last 336 go unused. The noise must be at least one such
        // block long.
        if (at + audio > n.size()) at = 0;
        // This copy runs inside the timed loop, so its cost is part of the result. It writes all
        // 1,024 values for one lane as well as for four.
        for (size_t i = 0; i < audio; ++i)
            src[i] = gain * n[at + i];
        at += audio;
        if (lanes == 1)
            section[0]->Process();
        else
            section[0]->ProcessLanes(4, 4, group);
    };
    // A gain of 4 brings the noise to peaks of about 2, so the filters are driven hard before the
    // timed part, which uses a gain of 1 or silence.
    for (int b = 0; b < 100; ++b)
        run(4.0f);
    // 2,000 blocks of zeros are about 11.6 s, long enough for the filter states to decay far down
    // before the silent case is timed.
    for (int b = 0; b < 2000 && silent; ++b)
        run(0.0f);
    for (auto _ : state) {
        run(silent ? 0.0f : 1.0f);
        benchmark::DoNotOptimize(out0.data());
    }
    state.counters["ns_per_sample_voice"] =
        benchmark::Counter(double(state.iterations()) * kBlock * lanes,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    DspPathRestoreForTesting();
}
// Twenty sounding runs, ten cases by two lane counts, and then case 9, a gliding one, after
// silence on both paths.
BENCHMARK(BM_FilterSection)
    ->ArgNames({"case", "lanes", "silent"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 4}, {0}})
    ->Args({9, 1, 1})
    ->Args({9, 4, 1});

// args: silent (the chain has ended and holds its last point)
void BM_VectorEnvelope(benchmark::State& state) {
    const bool ended = state.range(0) != 0;
    DspAlgorithm e(512);
    DspAlgorithmSetSampleRate(e, kRate);
    DspAlgorithmSetControlBlock(e, 16);
    e.pieceFrames = kBlock;
    VectorEnvelope env(&e, 15, 5);
    std::vector<float> out(5 * (kBlock / 16 + 1));
    // Unlike the interleaved audio buffers, the five outputs lie one after another, 17 values
    // each, starting at offsets 0, 17, 34, 51 and 68.
    for (int i = 0; i < 5; ++i)
        env.SetOutput(i, out.data() + i * (kBlock / 16 + 1));
    for (int p = 0; p < 15; ++p) {
        // Neighbouring points differ in most outputs, so the segments have real ramps to compute;
        // output 3 stays at 0.5 throughout. Point 7, for example, is 1, 0.4, 0.533, 0.5, 1.
        const float v[5] = {float(p % 3), float(p % 5) * 0.2f, 1.0f - float(p) / 15.0f, 0.5f, float(p & 1)};
        env.SetPointValues(p, v);
        env.SetPointTime(p, 3.0f + float(p));
    }
    env.SetSustainSegment(10);
    env.SetLoopSegment(4);
    env.SetLoopMode(3);
    // The two runs differ in these settings: count 0 and stop mode 0 for the one that keeps
    // looping, count 1 and stop mode 2 for the one whose chain ends.
    env.SetLoopCount(ended ? 1 : 0);
    env.SetStopMode(ended ? 2 : 0);
    env.Restart();
    // The ending has to be over before timing starts, or the loop would measure a mix of moving
    // and holding. 200 blocks are 3,200 control periods, about 1.2 s.
    if (ended) {
        env.Spare();
        for (int b = 0; b < 200; ++b)
            env.Process();
    }
    for (auto _ : state) {
        env.Process();
        benchmark::DoNotOptimize(out.data());
    }
    // Divides by control periods, not samples: one Process call covers 16 of them, so 80 ns per
    // call reads as 5 ns.
    state.counters["ns_per_period"] =
        benchmark::Counter(double(state.iterations()) * (kBlock / 16),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VectorEnvelope)->ArgName("ended")->Arg(0)->Arg(1);

// An empty effect list makes sox just read the file, which gives the base cost. Callers treat a
// negative result as a failed run.
double SoxCpuSeconds(const std::string& file, const std::vector<std::string>& effect) {
    return benchsupport::SoxCpuSecondsOn(file, effect);
}

void BM_SoxLowpass(benchmark::State& state) {
    // Static, so the file is written once even if the benchmark function is entered again. The
    // data is the raw bytes of the floats, 882,000 * 4 = 3,528,000 of them, and has to match the
    // 32-bit mono format given here.
    static const benchsupport::TempWaveFile file("synthbench", 3, 1, int(kRate), 32, [] {
        const std::vector<float>& n = Noise();
        std::vector<uint8_t> d(n.size() * 4);
        std::memcpy(d.data(), n.data(), d.size());
        return d;
    }());
    if (file.path().empty()) {
        state.SkipWithError("no noise file");
        return;
    }
    double net = 0.0;
    int runs = 0;
    for (auto _ : state) {
        // Both runs read the same file, so the difference leaves the cost of the lowpass without
        // process start and file reading.
        const double base = SoxCpuSeconds(file.path(), {});
        const double full = SoxCpuSeconds(file.path(), {"lowpass", "2000"});
        if (base < 0 || full < 0) {
            state.SkipWithError("sox did not run");
            return;
        }
        state.SetIterationTime(std::max(full - base, 1e-9));
        net += full - base;
        ++runs;
    }
    // Each run filters the whole file, so the mean is divided by its 882,000 samples: 8.82 ms net
    // is 10 ns. With no completed run the counter is 0 instead of a division by zero.
    state.counters["ns_per_sample_voice"] = runs ? net / runs / double(kNoiseFrames) : 0.0;
}
BENCHMARK(BM_SoxLowpass)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
