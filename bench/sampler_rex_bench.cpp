// A REX loop rendered into a 16-bit WAVE file, slices end to end and at tempo, in frames per
// second, beside sox writing a WAVE of the same length and channels in the same run (its runs
// include starting the program). The counters "ours_fps", "peer_fps" and "ratio" (ours / peer)
// give the comparison.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "rex_loop_format.h"
#include "sampler/convert/rex_import.h"
#include "sampler/instrument.h"
#include "testsupport/testsupport.h"

using namespace mizar::sampler;
namespace rex = mizar::rex;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t kSlices = 32, kSliceFrames = 24000, kRate = 48000;

struct Loop {
    mizar::test::TempDir dir;
    rex::Handle handle = 0;
    rex::Info info;
    std::vector<rex::SliceInfo> slices;
    Loop() {
        RexHooksOf().sample_rate = [] { return kRate; };
        RexHooksOf().tempo = [] { return 1200000; };
        RexHooksOf().target_folder = [this] { return dir.file(""); };
        g_rex_quiet = true;
        // 32 slices half a second long, an eighth apart at 120 BPM: they overlap at tempo.
        const auto bytes =
            mizar::test::rexloop::Write(mizar::test::rexloop::Even(kSlices, 2, 4, kSliceFrames));
        mizar::app::FileSpec spec{0, dir.file(""), "bench.rex"};
        std::ofstream(spec.path(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (RexImportLoop(&handle, spec, false, &info, false, false) == rex::kOk)
            RexReadSlices(handle, info, slices);
    }
};

Loop& loop() {
    static Loop l;
    return l;
}

double seconds_of(const std::vector<std::string>& argv) {
    auto t0 = Clock::now();
    if (mizar::test::RunChild(argv).status != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void Render(benchmark::State& state, int32_t method) {
    Loop& l = loop();
    if (l.slices.empty()) {
        state.SkipWithError("the test loop library is missing beside the benchmark");
        return;
    }
    const int64_t frames = RexLoopFrames(l.slices, method, 1200000, kRate);
    const std::string peer_out = l.dir.file("peer.wav");
    double ours = 0, peer = 0;
    for (auto _ : state) {
        mizar::app::FileSpec target;
        // A file of the same audio would be reused unread: each run writes a new one.
        std::remove((l.dir.file("") + "bench.wav").c_str());
        auto t0 = Clock::now();
        if (!RexRenderLoopToFile(l.handle, l.info, l.slices, kFileTypeWave, target, "bench", method)) {
            state.SkipWithError("rendering failed");
            return;
        }
        ours += std::chrono::duration<double>(Clock::now() - t0).count();
        peer += seconds_of({"sox", "-q", "-D", "-n", "-r", std::to_string(kRate), "-c", "2", "-b", "16",
                            peer_out, "synth", std::to_string(frames) + "s", "sine", "440"});
    }
    const double n = double(state.iterations()) * double(frames);
    state.counters["ours_fps"] = n / ours;
    state.counters["peer_fps"] = peer > 0 ? n / peer : 0;
    state.counters["ratio"] = peer > 0 ? peer / ours : 0;
    state.counters["frames"] = double(frames);
}

void BM_RexRenderSequential(benchmark::State& state) {
    Render(state, 0);
}
void BM_RexRenderAtTempo(benchmark::State& state) {
    Render(state, 1);
}
BENCHMARK(BM_RexRenderSequential)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RexRenderAtTempo)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
