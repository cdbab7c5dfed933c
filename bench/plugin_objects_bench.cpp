// The host's own plug-in objects on 1024-frame stereo blocks of noise, in ns per frame and as a
// share of the block deadline at 44.1 kHz: the gainer (its pan moving every block, so each block
// ramps), the sample delay, the spreader and each table-driven effect. The gainer, the delays and
// the choruses are set beside sox's vol, delay and chorus on the same noise (CPU time of the
// child, net of sox's own cost of reading the file).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/lane_mixing.h"
#include "audio/mixer/plugins/helpers.h"
#include "audio/mixer/plugins/table_effect.h"
#include "child_cpu.h"
#include "platform/core/byteorder.h"
#include "wave_file.h"

namespace {

using namespace mizar::audio;
using namespace mizar::audio::hosting;

// Runs plug-in objects through the engine's chain runner and reports the best run as a cost per
// frame, with sox as a yardstick where a row names a counterpart. The kSubjects table drives it: a
// static initialiser registers one benchmark per row, and Measure makes that row's plug-in, sends
// the whole noise through it and, if the row has sox arguments, times a sox child as well. The
// noise, its wave file and the sox baseline are built once, on first use, and then shared.
constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 1024;
// Must stay a whole multiple of kBlock: RunSeconds always hands over full blocks, so a remainder
// would run past the end of the buffers.
constexpr int32_t kFrames = kBlock * 431; // about ten seconds
// About 22,676 ns, so a plug-in that takes 227 ns per frame has a deadline share of about 0.01.
constexpr double kDeadlineNsPerFrame = 1e9 / kRate;

struct Stereo {
    std::vector<float> l, r;
};

const Stereo& Noise() {
    static const Stereo noise = [] {
        Stereo s{std::vector<float>(kFrames), std::vector<float>(kFrames)};
        uint32_t x = 12345;
        for (int32_t i = 0; i < kFrames; ++i) {
            x = x * 214013u + 2531011u;
            // Drops the low 16 bits and keeps 15, giving -16384 to 16383 and so samples from -0.5
            // to just under 0.5. The fixed seed repeats the same noise on every run, and left and
            // right take alternate draws, so they differ.
            s.l[size_t(i)] = float(int32_t((x >> 16) & 0x7fff) - 16384) / 32768.0f;
            x = x * 214013u + 2531011u;
            s.r[size_t(i)] = float(int32_t((x >> 16) & 0x7fff) - 16384) / 32768.0f;
        }
        return s;
    }();
    return noise;
}

const benchsupport::TempWaveFile& File() {
    static const benchsupport::TempWaveFile file(
        "plugbench", 1, 2, kRate, 16,
        benchsupport::Pcm16Stereo(Noise().l.data(), Noise().r.data(), size_t(kFrames), 32767.0f));
    return file;
}

double SoxCpuSeconds(const std::vector<std::string>& effect) {
    return benchsupport::SoxCpuSecondsOn(File().path(), effect);
}

double SoxBaselineSeconds() {
    static const double baseline = [] {
        // The lowest of three runs with no effect, to shed disturbance from other load; Measure
        // subtracts it from the sox times.
        double best = 1e9;
        for (int i = 0; i < 3; ++i)
            best = std::min(best, SoxCpuSeconds({}));
        return best;
    }();
    return baseline;
}

struct Subject {
    const char* name;
    // A plain function pointer, so a row can hold a lambda without captures or an instance of
    // Table.
    std::unique_ptr<PluginInterface> (*make)();
    std::vector<std::string> sox; // empty: no peer
    bool moving_pan = false;
};

// Takes ownership of p. The channel counts are set before the plug-in is opened, and the flush
// comes last, before any audio.
std::unique_ptr<PluginInterface> Opened(PluginInterface* p, int16_t in, int16_t out) {
    p->SetChannelCounts(in, out);
    p->OpenPlugin(kBlock, kRate, kBlock);
    p->Flush();
    return std::unique_ptr<PluginInterface>(p);
}

// Runs the whole noise through the plug-in in an engine chain, block by block.
double RunSeconds(PluginInterface& p, bool moving_pan, std::vector<float>& l, std::vector<float>& r) {
    std::vector<float> wl(kBlock), wr(kBlock);
    ChainRunContext context;
    context.work[0] = wl.data();
    context.work[1] = wr.data();
    NodeList consumed;
    // The chain works on l and r in place, so each run starts from a fresh copy. Copying before
    // the clock is read also keeps the first-use building of the noise out of the time.
    l = Noise().l;
    r = Noise().r;
    const double t0 = benchsupport::ThreadCpuSeconds();
    for (int32_t at = 0, block = 0; at < kFrames; at += kBlock, ++block) {
        // The pan alternates between 60 and 140, and the cost of setting it is part of the
        // measured time.
        if (moving_pan) p.SetParameter(3, 60 + (block % 2) * 80);
        PluginChainRun(&p, l.data() + at, r.data() + at, at, kBlock, context, consumed);
    }
    return benchsupport::ThreadCpuSeconds() - t0;
}

void Measure(benchmark::State& state, const Subject& s) {
    auto p = s.make();
    std::vector<float> l, r;
    double ours = 1e9, sox = 1e9;
    for (auto _ : state) {
        const double mine = RunSeconds(*p, s.moving_pan, l, r);
        benchmark::DoNotOptimize(l.data());
        // Only the plug-in's own time is reported for the iteration; the sox run below does not
        // enter it. The plug-in is made once, so its state carries over between iterations.
        state.SetIterationTime(mine);
        ours = std::min(ours, mine);
        if (!s.sox.empty()) {
            const double theirs = SoxCpuSeconds(s.sox);
            if (theirs < 0) {
                state.SkipWithError("sox did not run");
                return;
            }
            sox = std::min(sox, theirs);
        }
    }
    const double ns = ours / kFrames * 1e9;
    state.counters["ns_per_frame"] = ns;
    state.counters["deadline_share"] = ns / kDeadlineNsPerFrame;
    if (!s.sox.empty()) {
        // Clamped at zero, since timing noise can put the baseline above a cheap effect's run. In
        // the ratio below, 2 means that sox used twice the CPU time of the plug-in.
        const double net = std::max(sox - SoxBaselineSeconds(), 0.0);
        state.counters["sox_effect_ns"] = net / kFrames * 1e9;
        state.counters["ratio_vs_sox"] = net / ours;
    }
}

// The row is a template argument so that each instance is a function without parameters, as
// Subject::make needs. Row 8 alone is opened with one input.
template <int Row> std::unique_ptr<PluginInterface> Table() {
    const bool mono_in = Row == 8;
    return Opened(TableEffectCreate(Row), mono_in ? 1 : 2, 2);
}

const Subject kSubjects[] = {
    {"gainer_ramps", [] { return Opened(HelperPlugin(0), 2, 2); }, {"vol", "-3dB"}, true},
    {"sample_delay",
     [] {
         auto p = Opened(HelperPlugin(1), 2, 2);
         // 2205 frames at 44,100 Hz are 0.05 s, the same delay as in the sox arguments.
         p->SetParameter(1, 2205);
         p->SetParameter(2, 2205);
         return p;
     },
     {"delay", "0.05", "0.05"}},
    {"spreader",
     [] { return Opened(HelperPlugin(2), 2, 2); },
     {"chorus", "0.7", "0.9", "55", "0.4", "0.25", "2", "-t"}},
    {"hq_parametric_eq", Table<0>, {}},
    {"hq_sweep_eq", Table<1>, {}},
    {"low_pass", Table<2>, {}},
    {"high_pass", Table<3>, {}},
    {"parametric_eq", Table<4>, {}},
    {"low_shelving", Table<5>, {}},
    {"high_shelving", Table<6>, {}},
    {"chorus", Table<7>, {"chorus", "0.7", "0.9", "55", "0.4", "0.25", "2", "-t"}},
    {"chorus_mono_to_stereo", Table<8>, {"chorus", "0.7", "0.9", "55", "0.4", "0.25", "2", "-t"}},
    {"flanger", Table<9>, {}},
    {"delay", Table<10>, {"delay", "0.05", "0.05"}},
    {"rev", Table<11>, {}},
    {"dqualificator", Table<12>, {}},
};

// Exists for its initialiser, which registers the benchmarks before main runs. It must stay below
// kSubjects, because objects in one source file are initialised in order; the captured rows have
// static storage, so the references stay valid when the benchmarks run.
const int kRegistered = [] {
    for (const Subject& s : kSubjects)
        benchmark::RegisterBenchmark((std::string("PluginObject/") + s.name).c_str(),
                                     [&s](benchmark::State& st) { Measure(st, s); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    return 0;
}();

} // namespace
