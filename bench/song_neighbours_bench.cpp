// Neighbour operations and demixing over long lists: legato and overlap selection on 100,000
// notes, and a demix by channel of 100,000 events on four channels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/core/byteorder.h"
#include "song/demix.h"
#include "song/events.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/neighbours.h"
#include "song/sequence.h"

using namespace mizar::song;

namespace {

// Times two operations that rewrite or scan a long event list: adjusting neighbouring notes, and
// splitting one launched sequence by channel. Each has a builder that resets the global model,
// opens space in a sequence and copies prepared 12-byte events into it. The builders run in every
// iteration with the timer paused, so each measured call gets an identical song and not the result
// of the call before.
constexpr int kEvents = 100000;

// Selected notes a quarter apart, every other one overlapping the next.
int32_t song_with_notes() {
    ResetSongModel();
    CreateNewSong(8u << 20);
    const int32_t n = AllocSequenceNumber();
    std::vector<uint8_t> units(size_t(kEvents) * 12);
    for (int i = 0; i < kEvents; ++i) {
        uint8_t* u = units.data() + size_t(i) * 12;
        // The last start, 0x960000 + 99,999 * 0x3c00, is 1,545,815,040 and still fits in 31 bits;
        // a larger kEvents or a wider step could overflow the int.
        mizar::platform::put_le32(u, (uint32_t(0x960000 + i * 0x3c00) & 0x7fffff00u) | 0x90);
        u[4] = 100;
        // The top bit marks the note as selected, and the low seven bits are its pitch.
        u[5] = uint8_t(0x80 | (i % 128));
        // Lengths are stored negated. Note 0 starts at 0x960000 and lasts 0x5a00, to 0x965a00,
        // past the start of note 1 at 0x963c00; note 1 lasts 0x1e00 and ends before note 2.
        mizar::platform::put_le32(u + 6, uint32_t(-(i % 2 ? 0x1e00 : 0x5a00)) | 0x80);
    }
    SongChange lock;
    Addr list = EventsOfObject(kTableSequences, n);
    SongInsertUnits(0, list, int32_t(units.size() / 6));
    // Fetched again, because the insertion changes the arena.
    list = EventsOfObject(kTableSequences, n);
    std::memcpy(CurrentSong()->ptr(list), units.data(), units.size());
    return n;
}

void BM_Neighbours(benchmark::State& state) {
    const int mode = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const int32_t n = song_with_notes();
        state.ResumeTiming();
        benchmark::DoNotOptimize(AdjustAdjacentEvents(n, mode));
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_Neighbours)->Arg(1)->Arg(2)->ArgNames({"mode"})->Unit(benchmark::kMillisecond);

// One launched sequence of notes on channels 1 to 4, in a folder of one track.
int32_t folder_with_mixed_sequence() {
    ResetSongModel();
    CreateNewSong(16u << 20);
    const int32_t folder = CreateNamedSequence(" Folder");
    InsertTrackRecord(folder, 0, 64);
    Addr launch = CreateLaunch(folder, 0x960000, -1, 1, true);
    // The launch was created with -1 in place of a sequence number, so the number of its sequence
    // is read back from the record, before anything else changes the arena.
    const int32_t n = mizar::platform::le16(CurrentSong()->ptr(launch + 12));
    std::vector<uint8_t> units(size_t(kEvents) * 12);
    for (int i = 0; i < kEvents; ++i) {
        uint8_t* u = units.data() + size_t(i) * 12;
        // The low two bits of i choose the channel, so the channels alternate from event to event
        // and each gets 25,000 of them.
        mizar::platform::put_le32(u, (uint32_t(0x960000 + i * 0x100) & 0x7fffff00u) | uint32_t(0x90 + i % 4));
        u[4] = 100;
        u[5] = uint8_t(i % 128);
        mizar::platform::put_le32(u + 6, uint32_t(-0x1e00) | 0x80);
    }
    SongChange lock;
    Addr list = EventsOfObject(kTableSequences, n);
    SongInsertUnits(0, list, int32_t(units.size() / 6));
    list = EventsOfObject(kTableSequences, n);
    std::memcpy(CurrentSong()->ptr(list), units.data(), units.size());
    return folder;
}

void BM_DemixByChannel(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const int32_t folder = folder_with_mixed_sequence();
        state.ResumeTiming();
        // Called after the builder has returned, so the SongChange held there has already ended.
        DemixSelectedLaunches(folder);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_DemixByChannel)->Unit(benchmark::kMillisecond);

} // namespace
