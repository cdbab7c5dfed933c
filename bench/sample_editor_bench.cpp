// The sample editor's functions on a large 24-bit stereo file (500 MB unless MIZAR_SE_BENCH_MB
// says otherwise), in MB/s of file data, each beside sox doing the same to the same file in the
// same run (sox reads the file and writes a new one; ours edits in place and keeps an undo copy).
// "undo_share" is the part of our time the undo copy takes alone. Also a display-cache fill of a
// 1,600-column window at 1,024 samples a column. One iteration each: every run changes the file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/platform/alert.h"
#include "app/platform/scratch_files.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "audio/files/sample_editor_session.h"
#include "audio/files/sample_editor_undo.h"
#include "audio/files/sample_editor_view.h"
#include "audio/files/sample_functions.h"
#include "audio/files/sample_process.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

using namespace mizar::audio::files;
using Clock = std::chrono::steady_clock;

namespace {

// Generates a large stereo WAVE file with sox, adds it to the audio pool and runs the sample
// editor's functions on it, timing them beside sox. One Setup object is shared by all the
// benchmarks, so edits accumulate: each benchmark works on the file as the previous ones left it.
// Compare selects the whole file, times our function, then sox on the result, and finally the undo
// copy alone. The paste and display-cache benchmarks have loops of their own because they measure
// different amounts of data.
struct Setup {
    mizar::test::TempDir dir;
    std::string path, peer_out;
    int32_t id = -1;
    double mb = 500;
    Setup() {
        // Text that is not a number reads as 0 and is raised to 1 MB, so the file is never empty.
        if (const char* v = std::getenv("MIZAR_SE_BENCH_MB")) mb = std::max(1.0, std::atof(v));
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
        // A frame is two channels of three bytes, hence 6: the default 500 MB gives 83,333,333
        // frames, nearly 29 minutes at 48 kHz.
        const long long frames = (long long)(mb * 1e6 / 6);
        // The final dcshift puts a constant offset into the signal, so that the offset removal has
        // something to remove.
        mizar::test::RunChild({"sox", "-r", "48000", "-n", "-b", "24", "-c", "2", path, "synth",
                               std::to_string(frames) + "s", "sine", "300", "sine", "700", "gain", "-3",
                               "dcshift", "0.02"});
        // The slash stays with the folder part; the file name follows it.
        const size_t slash = path.find_last_of('/');
        id = AudioPoolAddFile({0, path.substr(0, slash + 1), path.substr(slash + 1)}, kTypeWave, -1, false);
        SampleProcessReset();
        SampleEditorSessionReset();
        // The session is filled in after its reset, with confirmation turned off so that the edits
        // run unattended.
        SampleEditorSession& s = SampleEditorSessionOf();
        s.file_id = id;
        s.active = true;
        s.settings.confirm = false;
        s.settings.first_use = 0x8000;
    }
    uint8_t* entry() { return AudioFileById(id); }
    // Computed from the current frame count, so it follows edits that change the length, such as
    // the paste.
    double bytes() { return double(SampleEditorFrames(entry())) * 6; }
    void select_all() {
        SampleEditor().selection_start = 0;
        SampleEditor().selection_end = SampleEditorFrames(entry());
    }
};

// Built on the first call. Callers fetch it before their timed work, which keeps generating the
// file out of the measurements; the temporary folder lives until the program exits.
Setup& setup() {
    static Setup s;
    return s;
}

double seconds(const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The undo copy of the whole file alone.
double undo_copy_seconds() {
    Setup& s = setup();
    uint8_t* e = s.entry();
    AudioFileOpen(e);
    // Opening and closing the file stay outside the measured interval, so the result is the cost
    // of the copy itself.
    const double t =
        seconds([&] { SampleUndoSave(e, mizar::platform::le32(e + afe::kDataOffset), uint32_t(s.bytes())); });
    AudioFileClose(e);
    SampleUndoReset();
    return t;
}

// Runs one editor function and its sox equivalent on the same file and sets the counters. These
// come from the inner stopwatch; the time the benchmark library prints covers both programs and
// the undo copy together.
void compare(benchmark::State& state, const std::function<void()>& ours, std::vector<std::string> sox_effect,
             bool with_undo) {
    Setup& s = setup();
    for (auto _ : state) {
        s.select_all();
        // Read before the edit, so both speeds are based on the same size.
        const double bytes = s.bytes();
        const double t = seconds(ours);
        // The -D switch turns off sox's dither, which would otherwise add work of its own. The
        // output goes to a second file, leaving ours as the editor wrote it.
        std::vector<std::string> argv{"sox", "-D", s.path, s.peer_out};
        argv.insert(argv.end(), sox_effect.begin(), sox_effect.end());
        const double p = seconds([&] { mizar::test::RunChild(argv); });
        state.counters["ours_MBps"] = bytes / t / 1e6;
        state.counters["sox_MBps"] = bytes / p / 1e6;
        // Above 1 means the editor is faster: 2 s against 3 s for sox gives 1.5.
        state.counters["ratio"] = p / t;
        if (with_undo) state.counters["undo_share"] = undo_copy_seconds() / t;
        // Undo data is dropped after the measurements, so it does not pile up over the following
        // benchmarks.
        SampleEditorUndoReset(-1);
        mizar::app::UndoFileDiscard();
    }
}

void BM_Normalize(benchmark::State& state) {
    compare(
        state, [] { SampleNormalize(); }, {"norm"}, true);
}
void BM_FadeIn(benchmark::State& state) {
    // The fade spans the whole file: bytes over 6 gives frames, and frames over 48000 gives
    // seconds.
    const double secs = setup().bytes() / 6 / 48000;
    compare(
        state, [] { SampleFadeIn(); }, {"fade", "t", std::to_string(secs)}, true);
}
void BM_Reverse(benchmark::State& state) {
    compare(
        state, [] { SampleReverse(); }, {"reverse"}, true);
}
void BM_RemoveDcOffset(benchmark::State& state) {
    // The alert answers must be in place before compare, which calls the function straight away.
    mizar::app::AlertTestAnswers({2, 2, 2});
    compare(
        state, [] { SampleRemoveDcOffset(); }, {"dcshift", "0.01"}, true);
}

// One second pasted at the middle: half the file moves to open the gap.
void BM_InsertPaste(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        SampleEditor().selection_start = 0;
        SampleEditor().selection_end = 48000;
        SampleCopy();
        const int32_t mid = SampleEditorFrames(s.entry()) / 2;
        // Equal start and end make an empty selection, the insertion point for the paste.
        SampleEditor().selection_start = SampleEditor().selection_end = mid;
        // Our speed counts the half behind the insertion point, since that is what has to move.
        // With 83,333,333 frames, mid is 41,666,666 and about 250 MB move.
        const double moved = (double(SampleEditorFrames(s.entry())) - mid) * 6;
        const double t = seconds([] { SamplePaste(undo_kind::kPasteInsert, false, 0); });
        // sox has no insert in place: its nearest is writing the whole file anew.
        const double p = seconds([&] { mizar::test::RunChild({"sox", "-D", s.path, s.peer_out}); });
        state.counters["ours_MBps"] = moved / t / 1e6;
        // The size is read after the paste, so it includes the added second, which sox had to copy
        // too.
        state.counters["sox_MBps"] = s.bytes() / p / 1e6;
        state.counters["ratio"] = p / t;
        SampleEditorUndoReset(-1);
    }
}

void BM_DisplayCacheFill(benchmark::State& state) {
    Setup& s = setup();
    uint8_t* e = s.entry();
    AudioFileOpen(e);
    SampleWorkBuffersAlloc();
    int64_t columns = 0;
    for (auto _ : state) {
        // A new cache in each pass starts without columns from the previous pass. One fill covers
        // 1600 x 1024 frames of 6 bytes, about 9.8 MB.
        DisplayCache c;
        c.capacity = 1600;
        DisplayCacheFill(c, e, 0, 1024, 1000, 1600);
        benchmark::DoNotOptimize(c.data.data());
        columns += 1600;
    }
    AudioFileClose(e);
    state.counters["MBps"] =
        benchmark::Counter(double(columns) * 1024 * 6 / 1e6, benchmark::Counter::kIsRate);
}

} // namespace

// Real time is needed because sox runs as a child process, whose work does not show in this
// process's CPU time.
BENCHMARK(BM_Normalize)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FadeIn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Reverse)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemoveDcOffset)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InsertPaste)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DisplayCacheFill)->Unit(benchmark::kMillisecond)->UseRealTime();
