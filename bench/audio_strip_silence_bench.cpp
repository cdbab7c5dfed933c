// Strip Silence's search over the overview of one hour of 48 kHz mono audio (a second of tone,
// half a second of silence, repeated), beside sox's `silence` effect on the same file; and
// Optimize's gap removal in MB/s, beside a plain copy of the same bytes; and the pool's pass after
// a song of 500 files was read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/handles.h"
#include "audio/files/file_formats.h"
#include "audio/files/overview.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_lifecycle.h"
#include "audio/files/sample_editor_commands.h"
#include "audio/files/strip_silence.h"
#include "child_cpu.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

using namespace mizar::audio::files;

namespace {

// Times three jobs of the audio pool on real files in a temporary directory. A single Setup, made
// on first use, prepares the song and pool state and has sox generate the source recordings. The
// silence search runs on an in-memory overview and is set against one sox run; the gap removal
// cuts a fresh copy of the take and is set against PlainCopySeconds; the load pass works on 500
// small files it writes itself. Each keeps its own stopwatch for the reported counters, separate
// from the benchmark timer.
constexpr int32_t kRate = 48000;
// 172,800,000 frames, which fits 32 bits.
constexpr int32_t kHourFrames = kRate * 3600;

struct Setup {
    mizar::test::TempDir dir;
    std::string hour, take;
    Setup() {
        // The pool and song state belong to the whole process, so this is set up once and the
        // benchmarks share it.
        mizar::app::HandleManagerInit();
        mizar::song::ResetSongModel();
        mizar::song::file::ResetFileState();
        mizar::environment::InstallEnvironmentSongServices();
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
        ResetAudioPool();
        AudioPoolInstall();
        mizar::song::CreateNewSong(512 * 1024);
        hour = dir.file("hour.wav");
        // One second of sine plus half a second of padding, played once and repeated 2,399 times,
        // makes 2,400 * 1.5 s = 3,600 s. -D turns dither off, so the pauses stay digital silence.
        mizar::test::RunChild({"sox", "-D", "-r", "48000", "-n", "-b", "16", "-c", "1", hour, "synth", "1",
                               "sine", "440", "pad", "0", "0.5", "repeat", "2399"});
        // Ten minutes of stereo 16-bit (115 MB) for the gap removal.
        take = dir.file("take.wav");
        mizar::test::RunChild(
            {"sox", "-D", "-r", "48000", "-n", "-b", "16", "-c", "2", take, "synth", "600", "sine", "300"});
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void StripSilenceOverOneHour(benchmark::State& state) {
    Setup& s = setup();
    mizar::app::FileSpec spec;
    mizar::app::PathToFileSpec(s.hour, spec);
    std::vector<uint8_t> e(afe::kInitSize);
    AudioFileEntryInit(e.data(), spec, 0);
    AudioFileOpen(e.data());
    AudioFileDetectType(e.data(), spec, -1);
    // The result of running sox isn't looked at, so a missing tool or a failed run shows up here
    // as a wrong frame count.
    if (int32_t(mizar::platform::le32(e.data() + afe::kFrames)) != kHourFrames) {
        state.SkipWithError("sox did not make the hour");
        return;
    }
    // The file needs to be open just this far. The search reads the overview through the handle,
    // which is freed after the loop.
    mizar::app::Handle h = OverviewCreate(e.data(), false, 1);
    AudioFileClose(e.data());
    if (!h) {
        state.SkipWithError("no overview");
        return;
    }
    const StripSilenceParams p;
    size_t parts = 0;
    double ours = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const auto found = StripSilenceFind(0, kHourFrames, mizar::app::HandleData(h),
                                            int32_t(mizar::app::HandleGetSize(h)), p, kRate);
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        parts = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    mizar::app::HandleFree(h);
    // sox takes out every pause of 0.1 s below 4 %, as the defaults do.
    auto t0 = std::chrono::steady_clock::now();
    // sox runs once, and its wall time includes starting the process and reading about 346 MB of
    // samples. Its CPU time is reported separately.
    const double sox_cpu =
        benchsupport::ChildCpuSeconds({"sox", s.hour, "-n", "silence", "1", "0.1", "4%", "-1", "0.1", "4%"});
    const double sox_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double n = double(state.iterations());
    state.counters["parts"] = double(parts);
    state.counters["ours_ms"] = 1000 * ours / n;
    state.counters["sox_silence_ms"] = 1000 * sox_wall;
    state.counters["sox_silence_cpu_ms"] = 1000 * sox_cpu;
    // One sox run against our mean: 2,000 ms beside 4 ms gives 500.
    state.counters["x_sox"] = ours > 0 ? sox_wall / (ours / n) : 0;
}

// Bytes copied from `from` at `offset` to a new file, 64 KB at a time.
double PlainCopySeconds(const std::string& from, const std::string& to, int64_t offset, int64_t bytes) {
    const int in = open(from.c_str(), O_RDONLY), out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buffer(65536);
    auto t0 = std::chrono::steady_clock::now();
    for (int64_t done = 0; done < bytes;) {
        // Explicit offsets keep source and target positions apart: the source starts at `offset`,
        // the target at 0. The last request shrinks to the bytes left.
        const ssize_t n =
            pread(in, buffer.data(), size_t(std::min<int64_t>(65536, bytes - done)), offset + done);
        // A read error, the end of the file or a short write stops the copy. A short read doesn't:
        // the loop goes on from the bytes it got.
        if (n <= 0 || pwrite(out, buffer.data(), size_t(n), done) != n) break;
        done += n;
    }
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    close(in);
    close(out);
    return t;
}

// Cuts the first minute after one second out of the take: the nine minutes behind it move.
void OptimizeGapRemoval(benchmark::State& state) {
    Setup& s = setup();
    const int32_t start = kRate, end = 61 * kRate, frames = 600 * kRate;
    // Four bytes a frame, two channels of 16 bits. From 61 s to 600 s that is 25,872,000 frames or
    // 103,488,000 bytes.
    const int64_t moved = int64_t(frames - end) * 4;
    double ours = 0, copy = 0;
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The cut changes the file, so each pass works on its own copy under a new name, made with
        // the timer paused.
        const std::string work = s.dir.file("work" + std::to_string(k++) + ".wav");
        std::filesystem::copy_file(s.take, work, std::filesystem::copy_options::overwrite_existing);
        mizar::app::FileSpec spec;
        mizar::app::PathToFileSpec(work, spec);
        const int32_t id = AudioPoolAddFile(spec, kTypeWave, -1, false);
        uint8_t* e = AudioFileById(id);
        // Copies the same audio the cut has to move: past the 44-byte WAV header and the first 61
        // seconds, from byte 11,712,044 on.
        copy += PlainCopySeconds(s.take, s.dir.file("copy.raw"), 44 + int64_t(end) * 4, moved);
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        if (!e || AudioFileRemoveFrames(e, AudioEntryName(e), start, end) != 1)
            state.SkipWithError("not cut");
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        std::filesystem::remove(work);
        state.ResumeTiming();
    }
    std::filesystem::remove(s.dir.file("copy.raw"));
    const double mb = double(moved) / 1e6, n = double(state.iterations());
    state.counters["moved_MB"] = mb;
    // Total megabytes over total seconds: five cuts of 103.488 MB in one second would show 517.44.
    state.counters["ours_MB_per_s"] = ours > 0 ? mb * n / ours : 0;
    state.counters["copy_MB_per_s"] = copy > 0 ? mb * n / copy : 0;
}

// 500 one-second mono files in the pool: every file found, opened and its header read again, its
// overview loaded from beside it, the pairs equalised and playback organised.
void AfterLoadOf500Files(benchmark::State& state) {
    Setup& s = setup();
    const std::string folder = s.dir.file("pool/");
    std::filesystem::create_directories(folder);
    std::vector<uint8_t> header(64);
    // The returned length decides how much of the 64-byte buffer goes into each file.
    const int32_t h = WaveHeaderWrite(header.data(), kRate, kRate, 1, 16);
    std::vector<char> data(size_t(kRate) * 2);
    // Fills the second with varied but repeatable bytes, so the files aren't silent and every run
    // sees the same data.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 2654435761u >> 13);
    int32_t added = 0;
    for (int i = 0; i < 500; ++i) {
        const std::string name = "take" + std::to_string(i) + ".wav";
        std::ofstream out(folder + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), h);
        out.write(data.data(), std::streamsize(data.size()));
        // Closing flushes the stream, so the pool finds the complete file when it is added next.
        out.close();
        // Adds 1 for each id that isn't negative; anything short of 500 stops the benchmark.
        added += AudioPoolAddFile(mizar::app::FileSpec{0, folder, name}, kTypeWave, -1, false) >= 0;
    }
    if (added != 500) {
        state.SkipWithError("files not added");
        return;
    }
    AudioPoolAfterLoad(false, ""); // the overviews built once and written beside the files
    AudioSaveOverviews();
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        AudioPoolAfterLoad(false, "");
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["files"] = added;
    state.counters["ms"] = total / double(state.iterations());
}

// With a fixed count the library doesn't call the body again to find a suitable number of
// iterations, which would repeat the sox run and add the 500 files anew.
BENCHMARK(StripSilenceOverOneHour)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(OptimizeGapRemoval)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(AfterLoadOf500Files)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
