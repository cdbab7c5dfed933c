// Opening and saving a 10 MB song: a root folder launching 100 sequences of notes. Opening reads
// the image into a new block and checks, relocates and repairs it; saving writes a temporary file,
// flushes it to the disk and renames it over the old one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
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

std::string temp_path() {
    char name[] = "/tmp/mizar-songfile-bench-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return name;
}

void BM_OpenSong10MB(benchmark::State& state) {
    std::string image = SongFileImage(big_song());
    for (auto _ : state) {
        state.PauseTiming();
        ResetSongModel();
        mizar::environment::InstallEnvironmentSongServices();
        mizar::app::AlertTestReset();
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            OpenSongImage(reinterpret_cast<const uint8_t*>(image.data()), uint32_t(image.size())));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
    state.counters["song_bytes"] = double(image.size());
}
BENCHMARK(BM_OpenSong10MB)->Unit(benchmark::kMillisecond);

void BM_OpenSongFile10MB(benchmark::State& state) {
    std::string path = temp_path();
    SongArena* s = big_song();
    SongFileWrite(s, path);
    size_t bytes = SongFileImage(s).size();
    for (auto _ : state) {
        state.PauseTiming();
        ResetSongModel();
        mizar::environment::InstallEnvironmentSongServices();
        state.ResumeTiming();
        int32_t error = 0;
        benchmark::DoNotOptimize(OpenSongFile(path, &error));
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_OpenSongFile10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveSong10MB(benchmark::State& state) {
    std::string path = temp_path();
    SongArena* s = big_song();
    size_t bytes = SongFileImage(s).size();
    FileState().keep_trash_on_save = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(SongFileWrite(s, path));
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_SaveSong10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
