// Opening and saving a 10 MB song: a root folder launching 100 sequences of notes. Opening reads
// the image into a new block and checks, relocates and repairs it; saving writes a temporary file,
// flushes it to the disk and renames it over the old one. Each figure stands beside the memory
// bound of the same run: a plain memcpy of the same bytes into a block already in use
// (`memcpy_GB/s`, and `of_memcpy`, our speed over it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "platform/core/atomic_file.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/file/song_file.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar::song;
using namespace mizar::song::file;

namespace {
double g_flush_seconds = 0; // time spent in fsync since the last reset
}

// The save's flushes still reach the disk; this only measures how long they wait, so that the
// save's own work can be told apart from the disk's.
extern "C" int fsync(int fd) {
    auto t0 = std::chrono::steady_clock::now();
    int r = int(syscall(SYS_fsync, fd));
    g_flush_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSequences = 100;
constexpr int kNotesPerSequence = 8700; // 12 bytes each: about 10 MB in all

SongArena* big_song() {
    ResetSongModel();
    ResetFileState();
    mizar::environment::InstallEnvironmentSongServices();
    SongArena* s = CreateNewSong(12u << 20);
    std::vector<uint8_t> units(size_t(kNotesPerSequence) * 12);
    for (int i = 0; i < kNotesPerSequence; ++i) {
        uint8_t* u = units.data() + 12 * i;
        mizar::platform::put_le32(u, (uint32_t(0x960000 + i * 0x100) & 0x7fffff00u) | 0x90);
        u[4] = 100;
        u[5] = uint8_t(36 + i % 60);
        mizar::platform::put_le32(u + 6, 0x80000000u | 0x3c00);
    }
    SongChange lock;
    for (int k = 0; k < kSequences; ++k) {
        int32_t n = CreateNamedSequence(" Part");
        s->ptr(SequenceByNumber(n))[seq::kFolderByte] &= ~seq::kFolderBit;
        CreateLaunch(4, 0x960000 + k * 0x10000, n, 1 + k % 16, false);
        Addr list = EventsOfObject(kTableSequences, n);
        SongInsertUnits(0, list, kNotesPerSequence * 2);
        list = EventsOfObject(kTableSequences, n);
        std::memcpy(s->ptr(list), units.data(), units.size());
    }
    return s;
}

// The median time of a plain copy of `bytes` bytes into a block already touched, in seconds.
double memcpy_seconds(size_t bytes) {
    std::vector<uint8_t> from(bytes, 0x5a), to(bytes, 0);
    std::vector<double> t;
    for (int i = 0; i < 15; ++i) {
        auto t0 = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        t.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::nth_element(t.begin(), t.begin() + 7, t.end());
    return t[7];
}

// Speed in GB/s beside the memory bound of the same run.
void report(benchmark::State& state, size_t bytes, double seconds_per_iteration, double bound_seconds) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["GB/s"] = double(bytes) / seconds_per_iteration / 1e9;
    state.counters["memcpy_GB/s"] = double(bytes) / bound_seconds / 1e9;
    state.counters["of_memcpy"] = bound_seconds / seconds_per_iteration;
}

std::string temp_path() {
    char name[] = "/tmp/mizar-songfile-bench-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return name;
}

void BM_OpenSong10MB(benchmark::State& state) {
    std::string image = SongFileImage(big_song());
    double bound = memcpy_seconds(image.size());
    double total = 0;
    for (auto _ : state) {
        ResetSongModel();
        mizar::environment::InstallEnvironmentSongServices();
        mizar::app::AlertTestReset();
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(
            OpenSongImage(reinterpret_cast<const uint8_t*>(image.data()), uint32_t(image.size())));
        double t = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(t);
        total += t;
    }
    report(state, image.size(), total / double(state.iterations()), bound);
    state.counters["song_bytes"] = double(image.size());
}
BENCHMARK(BM_OpenSong10MB)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_OpenSongFile10MB(benchmark::State& state) {
    std::string path = temp_path();
    SongArena* s = big_song();
    SongFileWrite(s, path);
    size_t bytes = SongFileImage(s).size();
    double bound = memcpy_seconds(bytes);
    double total = 0;
    for (auto _ : state) {
        ResetSongModel();
        mizar::environment::InstallEnvironmentSongServices();
        auto t0 = Clock::now();
        int32_t error = 0;
        benchmark::DoNotOptimize(OpenSongFile(path, &error));
        double t = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(t);
        total += t;
    }
    std::remove(path.c_str());
    report(state, bytes, total / double(state.iterations()), bound);
}
BENCHMARK(BM_OpenSongFile10MB)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SaveSong10MB(benchmark::State& state) {
    std::string path = temp_path();
    SongArena* s = big_song();
    size_t bytes = SongFileImage(s).size();
    FileState().keep_trash_on_save = true;
    double bound = memcpy_seconds(bytes);
    double total = 0, flushes = 0;
    for (auto _ : state) {
        g_flush_seconds = 0;
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(SongFileWrite(s, path));
        double t = std::chrono::duration<double>(Clock::now() - t0).count();
        // The time without the flush's wait: what the save itself does.
        state.SetIterationTime(std::max(t - g_flush_seconds, 1e-9));
        total += t - g_flush_seconds;
        flushes += g_flush_seconds;
    }
    std::remove(path.c_str());
    report(state, bytes, total / double(state.iterations()), bound);
    state.counters["flush_ms"] = flushes / double(state.iterations()) * 1e3;
}
BENCHMARK(BM_SaveSong10MB)->Unit(benchmark::kMillisecond)->UseManualTime();

// The memory bound itself as a benchmark of its own: the same bytes copied by memcpy.
void BM_MemcpySong10MB(benchmark::State& state) {
    std::string image = SongFileImage(big_song());
    std::vector<uint8_t> to(image.size(), 0);
    for (auto _ : state) {
        std::memcpy(to.data(), image.data(), image.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
BENCHMARK(BM_MemcpySong10MB)->Unit(benchmark::kMillisecond);

} // namespace
