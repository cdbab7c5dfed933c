// Building the overview of one hour of 48 kHz stereo 24-bit audio (1.04 GB), beside sox reading the
// same file for its statistics (`sox FILE -n stats`), both from a warm page cache.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "app/platform/handles.h"
#include "audio/files/background_jobs.h"
#include "audio/files/file_formats.h"
#include "audio/files/overview.h"
#include "child_cpu.h"
#include "environment/env_objects.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

using namespace mizar::audio::files;

namespace {

// Writes one large file, then times two kinds of work on it: a complete overview in a single call,
// and single steps of a background job. Both share the file, the song and the handle manager
// through file(). The count is 172,800,000 frames, or 1,036,800,000 bytes at 6 bytes each, which
// still fits a signed 32-bit size.
constexpr int32_t kFrames = 48000 * 3600;

struct File {
    mizar::test::TempDir dir;
    std::string path;
    File() {
        // Started before the song is set up; OverviewCreate() later returns its result as a
        // handle.
        mizar::app::HandleManagerInit();
        // Passes over a file run as jobs of the current document.
        mizar::song::ResetSongModel();
        mizar::environment::InstallEnvironmentSongServices();
        mizar::song::CreateNewSong(256 * 1024);
        path = dir.file("hour.wav");
        std::ofstream out(path, std::ios::binary);
        std::vector<uint8_t> header(64);
        // The return value is the header's real length, so only that part of the 64 bytes is
        // written.
        const int32_t h = WaveHeaderWrite(header.data(), kFrames, 48000, 2, 24);
        out.write(reinterpret_cast<const char*>(header.data()), h);
        // Holds one second, 288,000 bytes, and is written 3600 times, so the whole hour is never
        // in memory.
        std::vector<uint8_t> chunk(6 * 48000);
        for (int second = 0; second < 3600; ++second) {
            // Adding the second to the index shifts the pattern by one byte each time, so
            // neighbouring seconds differ.
            for (size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = uint8_t((i + size_t(second)) * 2654435761u >> 13);
            out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size()));
        }
    }
};

File& file() {
    // The first call writes the whole file, so it has to come before any clock is started.
    static File f;
    return f;
}

void OverviewOfOneHour(benchmark::State& state) {
    File& f = file();
    mizar::app::FileSpec spec;
    mizar::app::PathToFileSpec(f.path, spec);
    std::vector<uint8_t> e(afe::kInitSize);
    AudioFileEntryInit(e.data(), spec, 0);
    AudioFileOpen(e.data());
    AudioFileDetectType(e.data(), spec, -1);
    double ours = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        mizar::app::Handle h = OverviewCreate(e.data(), false, 1);
        // The clock is read before the overview is freed, so freeing is not counted.
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!h) state.SkipWithError("no overview");
        mizar::app::HandleFree(h);
    }
    AudioFileClose(e.data());
    // sox runs once, after the loop, and both its elapsed and its CPU time are kept.
    auto t0 = std::chrono::steady_clock::now();
    const double sox_cpu = benchsupport::ChildCpuSeconds({"sox", f.path, "-n", "stats"});
    const double sox_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double n = double(state.iterations());
    state.counters["ours_s"] = ours / n;
    state.counters["sox_stats_s"] = sox_wall;
    state.counters["sox_stats_cpu_s"] = sox_cpu;
    // Compares elapsed times only: if sox takes 6 s and our two passes take 3 s together, the
    // result is 6 / 1.5 = 4.
    state.counters["x_sox"] = sox_wall > 0 ? sox_wall / (ours / n) : 0;
}

// Accepts every piece without looking at it, so a step's time is that of the job machinery and the
// reading.
int32_t take_piece(void*, int32_t, BackgroundJobResult*, int32_t, void*) {
    return 1;
}

// One idle step of a background job over the same file, with the scheduler's own tuning: the
// steps that read and those that process, against the 15 ms a step may take.
void BackgroundStep(benchmark::State& state) {
    File& f = file();
    mizar::app::FileSpec spec;
    mizar::app::PathToFileSpec(f.path, spec);
    std::vector<uint8_t> e(afe::kInitSize);
    AudioFileEntryInit(e.data(), spec, 0);
    AudioFileDetectType(e.data(), spec, -1);
    // Empties the queue, so the head can only be the job queued below.
    BackgroundJobsReset();
    const int32_t data = 0;
    BackgroundJobQueue(e.data(), 0, kFrames, take_piece, &data, sizeof data, "bench", nullptr,
                       kJobValid | kJobInterleaved, 0, "bench", 0);
    double worst = 0, total = 0;
    int64_t steps = 0;
    for (auto _ : state) {
        BackgroundJob* job = BackgroundJobHead();
        // An empty queue means the job has gone through the file. It is queued again before the
        // clock starts, so every iteration has a step to time.
        if (!job) {
            BackgroundJobQueue(e.data(), 0, kFrames, take_piece, &data, sizeof data, "bench", nullptr,
                               kJobValid | kJobInterleaved, 0, "bench", 0);
            job = BackgroundJobHead();
        }
        job->next_run = 0; // the idle task's time has come
        auto t0 = std::chrono::steady_clock::now();
        BackgroundJobsRun();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // The worst step is kept beside the mean because the limit holds for each single step, and
        // a mean would hide a slow one.
        worst = std::max(worst, ms);
        total += ms;
        ++steps;
    }
    // Drops a job that is still unfinished while the entry record it was queued with exists.
    BackgroundJobsReset();
    state.counters["mean_ms"] = total / double(steps);
    state.counters["worst_ms"] = worst;
    state.counters["limit_ms"] = 15;
    state.counters["piece_frames"] = BackgroundJobTuning().piece_frames;
}

// Two passes are enough for a job of this length; the step below runs 400 times to catch both
// kinds of step.
BENCHMARK(OverviewOfOneHour)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BackgroundStep)->Unit(benchmark::kMillisecond)->Iterations(400);

} // namespace
