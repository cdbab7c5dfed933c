// Building the overview of one hour of 48 kHz stereo 24-bit audio (1.04 GB), beside sox reading the
// same file for its statistics (`sox FILE -n stats`), both from a warm page cache.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "app/platform/handles.h"
#include "audio/files/file_formats.h"
#include "audio/files/overview.h"
#include "child_cpu.h"
#include "testsupport/testsupport.h"

using namespace mizar::audio::files;

namespace {

constexpr int32_t kFrames = 48000 * 3600;

struct File {
    mizar::test::TempDir dir;
    std::string path;
    File() {
        mizar::app::HandleManagerInit();
        path = dir.file("hour.wav");
        std::ofstream out(path, std::ios::binary);
        std::vector<uint8_t> header(64);
        const int32_t h = WaveHeaderWrite(header.data(), kFrames, 48000, 2, 24);
        out.write(reinterpret_cast<const char*>(header.data()), h);
        std::vector<uint8_t> chunk(6 * 48000);
        for (int second = 0; second < 3600; ++second) {
            for (size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = uint8_t((i + size_t(second)) * 2654435761u >> 13);
            out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size()));
        }
    }
};

File& file() {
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
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!h) state.SkipWithError("no overview");
        mizar::app::HandleFree(h);
    }
    AudioFileClose(e.data());
    auto t0 = std::chrono::steady_clock::now();
    const double sox_cpu = benchsupport::ChildCpuSeconds({"sox", f.path, "-n", "stats"});
    const double sox_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double n = double(state.iterations());
    state.counters["ours_s"] = ours / n;
    state.counters["sox_stats_s"] = sox_wall;
    state.counters["sox_stats_cpu_s"] = sox_cpu;
    state.counters["x_sox"] = sox_wall > 0 ? sox_wall / (ours / n) : 0;
}

BENCHMARK(OverviewOfOneHour)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
