// Song arena costs: events inserted one by one and in bulk, and a shift at the bottom of a
// 10 MB arena (every byte above moves and every pointer is fixed).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/core/byteorder.h"
#include "platform/core/random.h"
#include "song/events.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar::song;

namespace {

// Times filling a sequence with 12-byte note events, either through a sorted insertion per event
// or as one block, and then times moving a nearly full arena up and down. The two insertion
// benchmarks draw on the same positions and notes, so their figures can be compared. Each of their
// iterations starts from a new song made while the timer is paused.
constexpr int kEvents = 100000;

std::vector<uint8_t> note(int32_t position, uint8_t pitch) {
    std::vector<uint8_t> b(12);
    // The low byte of the position word holds the status, so the mask clears it, along with the
    // top bit, before 0x90 goes in.
    mizar::platform::put_le32(b.data(), (uint32_t(position) & 0x7fffff00u) | 0x90);
    b[4] = 100;
    b[5] = pitch;
    mizar::platform::put_le32(b.data() + 6, uint32_t(-0x3c00) | 0x80);
    return b;
}

// Positions of the events: ascending (as recorded) or scattered (as edited).
std::vector<int32_t> positions(bool scattered) {
    std::vector<int32_t> p(kEvents);
    uint32_t seed = 12345;
    for (int i = 0; i < kEvents; ++i) {
        // The fixed seed gives the same scattered positions on each run. Both orders cover about
        // the same span: ascending steps by 4 * 256 up to offset 399,996 * 256, and scattered
        // offsets lie below 400,000 * 256. Multiplying by 256 leaves the low byte free for the
        // status.
        seed = seed * 214013u + 2531011u;
        p[size_t(i)] = 0x960000 + (scattered ? int32_t((seed >> 8) % (kEvents * 4)) : i * 4) * 256;
    }
    return p;
}

int32_t fresh_song() {
    ResetSongModel();
    CreateNewSong(4u << 20);
    return AllocSequenceNumber();
}

void BM_InsertOneByOne(benchmark::State& state) {
    bool scattered = state.range(0) != 0;
    std::vector<int32_t> pos = positions(scattered);
    for (auto _ : state) {
        state.PauseTiming();
        int32_t n = fresh_song();
        state.ResumeTiming();
        for (int i = 0; i < kEvents; ++i) {
            auto m = note(pos[size_t(i)], uint8_t(i % 128));
            // The 2 is the event's length in 6-byte units, 12 bytes in all.
            benchmark::DoNotOptimize(InsertEventSorted(kTableSequences, n, pos[size_t(i)], m.data(), 2, 0));
        }
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_InsertOneByOne)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"scattered"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_InsertBulk(benchmark::State& state) {
    bool scattered = state.range(0) != 0;
    std::vector<int32_t> pos = positions(scattered);
    std::vector<uint8_t> units;
    for (int i = 0; i < kEvents; ++i) {
        auto m = note(pos[size_t(i)], uint8_t(i % 128));
        units.insert(units.end(), m.begin(), m.end());
    }
    for (auto _ : state) {
        state.PauseTiming();
        int32_t n = fresh_song();
        state.ResumeTiming();
        SongChange lock;
        Addr list = EventsOfObject(kTableSequences, n);
        SongInsertUnits(0, list, int32_t(units.size() / 6));
        // The address is fetched again after the insertion, which changes the arena, rather than
        // reusing the one from before it.
        list = EventsOfObject(kTableSequences, n);
        std::memcpy(CurrentSong()->ptr(list), units.data(), units.size());
        // The block was copied in as it stood, so in the scattered case the list is still out of
        // order when it gets here.
        ValidateEventList(list, 0);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_InsertBulk)->Arg(0)->Arg(1)->ArgNames({"scattered"})->Unit(benchmark::kMillisecond);

void BM_ShiftAtTheBottomOf10MB(benchmark::State& state) {
    ResetSongModel();
    SongArena* s = CreateNewSong(12u << 20);
    // 10 MB of objects: many sequences of events above the bottom object.
    Addr bottom_slot = AllocMasterPointer(kTableTransforms, 64);
    for (int k = 0; k < 100; ++k)
        AllocMasterPointer(kTableUndo, 100000);
    // Read from the slot after the allocations, so it is the object's address at this point.
    Addr bottom = ReadU32(s, bottom_slot);
    state.counters["used_bytes"] = double(Recvec(s) - s->base);
    for (auto _ : state) {
        SongChange lock;
        ArenaShiftData(bottom + 8, 64);
        // Undoes the shift above, so each iteration starts from the same layout and the arena does
        // not fill up; this is why two items are counted per iteration.
        ArenaShiftData(bottom + 8, -64);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ShiftAtTheBottomOf10MB)->Unit(benchmark::kMicrosecond);

} // namespace
