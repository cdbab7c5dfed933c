// Growing a 10 MB song of the 4.8 layout to the current one, as opening an old song does: a root
// folder launching 100 sequences of notes and 200 environment objects, every one of them grown.
// The figure stands beside a plain memcpy of the same bytes into a block already in use
// (`memcpy_MB/s`, and `of_memcpy`, our speed over it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "environment/macro_inner.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/file/object_conversion.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar::song;
using namespace mizar::song::file;

namespace {

using Clock = std::chrono::steady_clock;

// Builds a song in the current layout, shrinks it to the old one and times growing it back. The
// shrunken block is saved once and copied back before each iteration, because growing changes the
// song in place. Only the conversion is inside the manual clock. The same byte count goes through
// memcpy_seconds, which gives the bound that the counters compare against.
constexpr int kSequences = 100;
constexpr int kNotesPerSequence = 8700; // 12 bytes each: about 10 MB in all
constexpr int kEnvironmentObjects = 200;

// The song in the 4.8 layout.
SongArena* old_song() {
    ResetSongModel();
    ResetFileState();
    // Clears the service table first, so that it holds nothing but the hooks set from here on; the
    // steps below then build and convert the song with them in place.
    FileServices() = SongFileServices{};
    FileServices().macro_inner_at = mizar::environment::MacroInnerAt;
    FileServices().macro_inner_ordinal = mizar::environment::MacroInnerOrdinal;
    InstallSongObjectConversion();
    mizar::environment::InstallEnvironmentSongServices();
    SongArena* s = CreateNewSong(16u << 20);
    // One sequence's notes are prepared once and copied into all 100: 8,700 * 12 = 104,400 bytes
    // each, 10,440,000 in total, which the 16 MB arena holds with room to spare.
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
        // Clears the folder bit, so that the new object counts as a plain sequence of events and
        // not as a folder.
        s->ptr(SequenceByNumber(n))[seq::kFolderByte] &= ~seq::kFolderBit;
        CreateLaunch(4, 0x960000 + k * 0x10000, n, 1 + k % 16, false);
        Addr list = EventsOfObject(kTableSequences, n);
        // Two 6-byte units per note. The list's address is fetched again below, because the
        // insertion changes the arena.
        SongInsertUnits(0, list, kNotesPerSequence * 2);
        list = EventsOfObject(kTableSequences, n);
        std::memcpy(s->ptr(list), units.data(), units.size());
    }
    for (int k = 0; k < kEnvironmentObjects; ++k)
        mizar::environment::EnvCreateObject(mizar::environment::kEnvTypeMonitor, -1, -1, 0);
    // Both passes run over the finished song, so the objects created above all exist before they
    // are marked and then shrunk.
    ConvertSongObjects(kMarkCurrent);
    ConvertSongObjects(kShrinkToOld);
    return s;
}

double memcpy_seconds(size_t bytes) {
    // Filling both vectors touches their pages beforehand, so the copies do not pay for page
    // faults on first use.
    std::vector<uint8_t> from(bytes, 0x5a), to(bytes, 0);
    std::vector<double> t;
    for (int i = 0; i < 15; ++i) {
        auto t0 = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        // Together with DoNotOptimize this makes the compiler treat the copied bytes as read, so
        // that it cannot drop the memcpy.
        benchmark::ClobberMemory();
        t.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    // Puts the eighth smallest of 15 times at index 7, the median, without sorting the rest.
    std::nth_element(t.begin(), t.begin() + 7, t.end());
    return t[7];
}

void BM_GrowOldSong10MB(benchmark::State& state) {
    mizar::app::AlertTestReset();
    SongArena* s = old_song();
    // Measured after the shrink, so the throughput counts bytes of the old layout, and only the
    // used part of the block plus its tail.
    const size_t used = size_t(Recvec(s) - s->base) + kTailBytes;
    const std::vector<uint8_t> old(s->data(), s->data() + s->block_size());
    const double bound = memcpy_seconds(used);
    double total = 0;
    for (auto _ : state) {
        std::memcpy(s->data(), old.data(), old.size());
        // The copy above overwrites the block directly, so the pointers cached for the grown song
        // of the previous iteration must be refreshed before converting again.
        SongRecachePointers(s);
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(ConvertSongObjects(kGrowToCurrent));
        const double t = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(t);
        total += t;
    }
    const double per = total / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(used));
    state.counters["MB/s"] = double(used) / per / 1e6;
    state.counters["memcpy_MB/s"] = double(used) / bound / 1e6;
    // A bound of 2 ms against 8 ms per conversion gives 0.25, a quarter of memcpy's speed.
    state.counters["of_memcpy"] = bound / per;
    state.counters["song_bytes"] = double(used);
}
BENCHMARK(BM_GrowOldSong10MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

// Defines main for the whole program, so no other file linked with it may do the same.
BENCHMARK_MAIN();
