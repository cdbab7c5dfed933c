// Quantize over a sequence of 100,000 notes (plain, anchor mode, with flam), in ns per note,
// beside the event-list check each pass ends with; and the single-position quantize that runs on
// every mouse move of an editor.
#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "midifunctions/quantize.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

#include <benchmark/benchmark.h>

using namespace mizar;

namespace {

// Builds one song holding a single sequence of 100,000 notes and times quantize passes and list
// checks over it. Each benchmark calls SetUp first, and whichever runs first does the building;
// the rest find the sequence number in g_seq and reuse the notes. The quantize variants differ
// just in the two parameters they write into the sequence before the loop and set back to zero
// after it. The single-position benchmark passes tick values directly and does not touch the note
// list.
constexpr int kNotes = 100000;
// Negative until SetUp has made the sequence; SetUp tests this to return early.
int32_t g_seq = -1;

void SetUp() {
    if (g_seq >= 0) return;
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    song::InstallTempoServices();
    app::AlertTestReset();
    app::AlertTestAnswers({});
    song::SongArena* s = song::CreateNewSong(4u << 20);
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    song::Addr launch =
        song::CreateLaunch(root, int32_t(song::HeaderU32(s, song::hdr::kSongStart)), -1, 1, false);
    g_seq = int16_t(platform::le16(s->ptr(launch + 12)));
    song::Addr end = song::EventsOfObject(song::kTableSequences, g_seq);
    song::SongInsertSpace(end, kNotes * 12);
    // The song pointer and the event address are fetched again after the insert, so the fill loop
    // uses nothing obtained before the space was made.
    s = song::CurrentSong();
    song::Addr e = song::EventsOfObject(song::kTableSequences, g_seq);
    uint32_t seed = 1;
    for (int i = 0; i < kNotes; ++i, e += 12) {
        seed = seed * 1664525u + 1013904223u;
        // The top five bits of the seed give the lateness. For i = 0 the seed becomes 1015568748,
        // so the shift gives 7 and the note lands at 38407. Notes are 120 ticks apart and at most
        // 31 late, so the list stays in ascending order.
        const int32_t ticks = 38400 + i * 120 + int32_t(seed >> 27); // played a little late, 0-31 ticks
        uint8_t* p = s->ptr(e);
        // The position takes the upper 24 bits and the status byte the low 8. The last note is at
        // most at tick 12,038,311, below the 16,777,216 that 24 bits can hold.
        platform::put_le32(p, uint32_t(ticks) << 8 | 0x90);
        p[4] = uint8_t(40 + (seed >> 25));
        p[5] = uint8_t(36 + (i % 48));
        platform::put_le32(p + 6, uint32_t(-(120 << 8)) | 64);
        p[10] = p[11] = 0;
    }
}

void SetParams(int16_t range, int16_t flam) {
    const song::Addr h = song::SequenceByNumber(g_seq);
    song::WriteU16(song::CurrentSong(), h + midifunctions::qfield::kRange, uint16_t(range));
    song::WriteU16(song::CurrentSong(), h + midifunctions::qfield::kFlam, uint16_t(flam));
}

void Quantize(benchmark::State& state, int16_t range, int16_t flam) {
    SetUp();
    SetParams(range, flam);
    for (auto _ : state)
        midifunctions::QuantizeSequenceEvents(g_seq, -6, midifunctions::kQuantizeNotes);
    state.SetItemsProcessed(state.iterations() * kNotes);
    // The parameters live in the shared sequence, so they are cleared for whichever benchmark runs
    // next.
    SetParams(0, 0);
}

void BM_QuantizePlain(benchmark::State& state) {
    Quantize(state, 0, 0);
}
void BM_QuantizeAnchorMode(benchmark::State& state) {
    Quantize(state, 60, 0);
}
void BM_QuantizeWithFlam(benchmark::State& state) {
    Quantize(state, 0, 10);
}
void BM_EventListCheck(benchmark::State& state) {
    SetUp();
    for (auto _ : state)
        song::ValidateEventList(song::EventsOfObject(song::kTableSequences, g_seq), 0);
    state.SetItemsProcessed(state.iterations() * kNotes);
}
void BM_QuantizeEventsByGroove(benchmark::State& state) {
    SetUp();
    int32_t ticks = 38400;
    for (auto _ : state) {
        benchmark::DoNotOptimize(midifunctions::QuantizeEventsByGroove(ticks, int32_t(state.range(0))));
        // A step of 97 keeps moving the position relative to the grid, so successive calls do not
        // repeat one case; past 4,000,000 it starts over.
        ticks = ticks > 4000000 ? 38400 : ticks + 97;
    }
}

} // namespace

BENCHMARK(BM_QuantizePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantizeAnchorMode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantizeWithFlam)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventListCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantizeEventsByGroove)->Arg(-6)->Arg(-34)->Arg(-24);
