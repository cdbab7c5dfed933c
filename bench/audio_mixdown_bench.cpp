// The off-line mixdown of two 20 s mono 24-bit pool files into one file, beside sox -m mixing the
// same files (both read and write), and the per-sample costs of adding a channel and of the
// crossfade of a merge.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "audio/engine/driver_slots.h"
#include "audio/engine/playback/mixdown.h"
#include "audio/files/file_formats.h"
#include "audio/files/file_info.h"
#include "audio/files/file_read_cache.h"
#include "audio/files/pool_entry.h"
#include "child_cpu.h"
#include "midifunctions/crossfade.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mizar;
namespace afe = audio::files::afe;
namespace arg = audio::files::arg;
// Generates two mono sources with sox, enters them in the pool by hand and mixes them through a
// context that is set up again for each pass. Only the writing of the mix is timed. The two
// smaller benchmarks need neither pool nor files and work on buffers in memory. This rate must
// match the literal 48000 given to sox in File().
constexpr int32_t kRate = 48000;
constexpr int32_t kFrames = kRate * 20;

struct Pool {
    test::ScopedHome home;
    test::TempDir dir;
    std::string folder;
    // The pool indices of the two sources; -1 means that one could not be made, which the
    // benchmark checks before it mixes.
    int32_t a = -1, b = -1;
    Pool() {
        // The model and the pool are reset and their routines installed before the song is
        // created, and all of it precedes File(), which adds to the pool.
        song::ResetSongModel();
        audio::files::ResetAudioPool();
        audio::files::AudioPoolInstall();
        audio::AudioFileRoutinesInstall();
        audio::InstallFileLayerNameHook();
        song::CreateNewSong(1024 * 1024);
        audio::AudioDrivers().sample_rate = kRate;
        folder = dir.path();
        // The folder and the name are handed over separately, so the folder gets its closing slash
        // here if it lacks one.
        if (folder.back() != '/') folder += '/';
        a = File("a.wav", "sine", "440");
        b = File("b.wav", "square", "220");
    }
    int32_t File(const std::string& name, const char* shape, const char* freq) {
        // Each source peaks at 0.4, so their sum stays within 0.8 and the mix cannot clip. -R
        // makes sox's output the same on each run.
        if (test::RunChild({"sox", "-R", "-n", "-r", "48000", "-c", "1", "-b", "24", dir.file(name), "synth",
                            "20", shape, freq, "vol", "0.4"})
                .status != 0)
            return -1;
        app::FileSpec spec{0, folder, name};
        // Room for the head and exactly one region, zeroed so that fields not set below hold 0.
        std::vector<uint8_t> rec(afe::kHeadSize + arg::kSize, 0);
        audio::files::AudioFileEntryInit(rec.data(), spec, audio::files::kTypeWave);
        platform::put_le16(rec.data() + afe::kChannels, 1);
        platform::put_le16(rec.data() + afe::kBits, 24);
        platform::put_le32(rec.data() + afe::kRate, kRate);
        platform::put_le32(rec.data() + afe::kFrames, uint32_t(kFrames));
        audio::files::AudioFileInfo info;
        // The data offset is read from the file itself, because the length of the header sox
        // writes is not assumed.
        if (audio::files::AudioFileGetInfo(spec, &info) != 0) return -1;
        platform::put_le32(rec.data() + afe::kDataOffset, info.data_offset);
        // A single region spans the whole file, from frame 0 for kFrames.
        platform::put_le32(rec.data() + afe::kRegionCount, 1);
        uint8_t* r = audio::files::RegionAt(rec.data(), 0);
        platform::put_le32(r + arg::kStart, 0);
        platform::put_le32(r + arg::kLength, uint32_t(kFrames));
        return audio::files::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
    }
};
Pool& pool() {
    static Pool p;
    return p;
}

void BM_MixdownVersusSox(benchmark::State& state) {
    Pool& p = pool();
    if (p.a < 0 || p.b < 0) {
        state.SkipWithError("sox could not make the sources");
        return;
    }
    auto* c = new audio::MixdownContext;
    double ours = 0;
    for (auto _ : state) {
        // Init comes first in each pass, since the segments are pushed anew below.
        audio::MixdownContextInit(*c);
        c->block_frames = 32768;
        c->bits = 24;
        // One segment on each of two channels, both starting at 0 and kFrames long, so the sources
        // overlap completely.
        c->segments[0].push_back({0, kFrames, p.a, 0});
        c->segments[1].push_back({0, kFrames, p.b, 0});
        c->with_segments = c->selected = 2;
        // Merge detection and range run after the segments are in place and before the clock
        // starts.
        audio::MixdownMergeDetect(*c);
        audio::MixdownRange(*c);
        std::vector<std::string> paths;
        const auto t0 = std::chrono::steady_clock::now();
        const int32_t rc = audio::MixdownWriteFiles(*c, p.folder, "mix", false, &paths);
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (rc != 0) {
            state.SkipWithError("mixdown failed");
            break;
        }
    }
    // Reached after a failed pass too, as the loop is left with break and not return.
    delete c;
    // A start value above any real run, so the smallest of the three results wins.
    double sox = 1e9;
    // -v 1 on each input keeps sox from scaling it down by the number of inputs, and -D turns its
    // dither off. The figure for sox is CPU seconds, while ours is elapsed time.
    for (int i = 0; i < 3; ++i)
        sox = std::min(
            sox, benchsupport::ChildCpuSeconds({"sox", "-D", "-m", "-v", "1", p.dir.file("a.wav"), "-v", "1",
                                                p.dir.file("b.wav"), "-b", "24", p.dir.file("ref.wav")}));
    const double per = ours / double(state.iterations());
    state.counters["ms_ours"] = per * 1e3;
    state.counters["ms_sox"] = sox * 1e3;
    state.counters["ratio_vs_sox"] = sox > 0 ? sox / per : 0;
}
BENCHMARK(BM_MixdownVersusSox)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MixdownAddChannel(benchmark::State& state) {
    auto* c = new audio::MixdownContext;
    audio::MixdownContextInit(*c);
    c->block_frames = 32768;
    // Both sum buffers must hold a whole block before a channel is added to them.
    c->left.assign(size_t(c->block_frames), 0);
    c->right.assign(size_t(c->block_frames), 0);
    c->pan[0] = 30;
    std::vector<int32_t> source(size_t(c->block_frames));
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = int32_t((i * 2654435761u) >> 8) - 0x800000;
    for (auto _ : state) {
        audio::MixdownAddChannel(*c, 0, c->block_frames, 0, source.data());
        benchmark::DoNotOptimize(c->left.data());
    }
    // An item is one frame of one channel, so the rate reads as frames per second.
    state.SetItemsProcessed(state.iterations() * c->block_frames);
    delete c;
}
BENCHMARK(BM_MixdownAddChannel);

void BM_Crossfade32(benchmark::State& state) {
    constexpr int32_t n = 4410;
    std::vector<int32_t> a(n), b(n), out(n);
    for (int32_t i = 0; i < n; ++i) {
        a[size_t(i)] = (i * 7919) << 8;
        b[size_t(i)] = -(i * 104729) << 4;
    }
    // The curve is a shared setting that outlasts the run, so each run sets its own before the
    // loop.
    midifunctions::Crossfade().curve = int32_t(state.range(0));
    for (auto _ : state) {
        midifunctions::Crossfade32(out.data(), a.data(), b.data(), n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
// Three separate runs, with curve 0, one positive and one negative.
BENCHMARK(BM_Crossfade32)->Arg(0)->Arg(40)->Arg(-20);

} // namespace
