// One read-convert-write pass of the sample process runner over a 24-bit stereo file (200 MB
// unless MIZAR_SP_BENCH_MB says otherwise), the block function taking floats and giving them back
// unchanged, in MB/s of file data, beside a plain read and write in place of the same bytes and
// sox `vol 1.0` on the same file in the same run. "undo_share" is the part of a pass with an undo
// copy that the copy takes (the copy timed alone). One iteration: the file is written in place.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/file_layer.h"
#include "app/platform/scratch_files.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "audio/files/sample_process.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

using namespace mizar::audio::files;
using Clock = std::chrono::steady_clock;

namespace {

struct Setup {
    mizar::test::TempDir dir;
    std::string path, peer_out;
    int32_t id = -1;
    double mb = 200;
    Setup() {
        if (const char* v = std::getenv("MIZAR_SP_BENCH_MB")) mb = std::max(1.0, std::atof(v));
        mizar::song::ResetSongModel();
        mizar::song::file::ResetFileState();
        mizar::environment::InstallEnvironmentSongServices();
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
        ResetAudioPool();
        AudioPoolInstall();
        mizar::song::CreateNewSong(512 * 1024);
        path = dir.file("big.wav");
        peer_out = dir.file("peer.wav");
        const long long frames = (long long)(mb * 1e6 / 6);
        mizar::test::RunChild({"sox", "-r", "48000", "-n", "-b", "24", "-c", "2", path, "synth",
                               std::to_string(frames) + "s", "sine", "300", "sine", "700", "gain", "-3"});
        const size_t slash = path.find_last_of('/');
        id = AudioPoolAddFile({0, path.substr(0, slash + 1), path.substr(slash + 1)}, kTypeWave, -1, false);
        SampleProcessReset();
    }
    uint8_t* entry() { return AudioFileById(id); }
    double bytes() { return double(mizar::platform::le32(entry() + afe::kFrames)) * 6; }
};

Setup& setup() {
    static Setup s;
    return s;
}

double seconds(const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

int16_t Unchanged(void* samples, int32_t count, void*, int32_t) {
    benchmark::DoNotOptimize(static_cast<float*>(samples)[count - 1]);
    return 1;
}

int16_t Pass() {
    return SampleProcessRunNow(setup().entry(), Unchanged, nullptr, nullptr, "",
                               sp::kWholeFile | sp::kRead | sp::kWrite | sp::kFrames | sp::kDepthFloat, 0);
}

// The same bytes read and written back in place, a megabyte at a time, as the runner's buffer.
void PlainReadWrite() {
    Setup& s = setup();
    mizar::app::FileRef ref = 0;
    const size_t slash = s.path.find_last_of('/');
    if (mizar::app::FileOpenReadWrite({0, s.path.substr(0, slash + 1), s.path.substr(slash + 1)}, ref) != 0)
        return;
    std::vector<uint8_t> buffer(1 << 20);
    const int64_t start = mizar::platform::le32(s.entry() + afe::kDataOffset), total = int64_t(s.bytes());
    for (int64_t at = 0; at < total;) {
        const uint32_t n = uint32_t(std::min<int64_t>(int64_t(buffer.size()) / 6 * 6, total - at));
        mizar::app::FileReadAt(ref, buffer.data(), start + at, n);
        mizar::app::FileWriteAt(ref, buffer.data(), start + at, n);
        at += n;
    }
    mizar::app::FileClose(ref);
}

void BM_ConvertPass24BitStereo(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        const double bytes = s.bytes();
        int16_t result = 0;
        const double ours = seconds([&] { result = Pass(); });
        if (result != 1) state.SkipWithError("the pass failed");
        const double plain = seconds(PlainReadWrite);
        const double peer = seconds([&] {
            mizar::test::RunChild({"sox", "-D", s.path, s.peer_out, "vol", "1.0"});
        });
        // The undo copy of the same range alone, as a pass with undo makes it first.
        uint8_t* e = s.entry();
        AudioFileOpen(e);
        const double undo = seconds(
            [&] { SampleUndoSave(e, mizar::platform::le32(e + afe::kDataOffset), uint32_t(s.bytes())); });
        AudioFileClose(e);
        SampleUndoReset();
        mizar::app::UndoFileDiscard();
        state.counters["ours_MBps"] = bytes / ours / 1e6;
        state.counters["plain_MBps"] = bytes / plain / 1e6;
        state.counters["sox_MBps"] = bytes / peer / 1e6;
        state.counters["vs_sox"] = peer / ours;
        state.counters["undo_share"] = undo / (ours + undo);
    }
}

} // namespace

BENCHMARK(BM_ConvertPass24BitStereo)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
