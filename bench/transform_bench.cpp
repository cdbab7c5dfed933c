// Transform sets over a sequence of 100,000 notes, in events per second: select only, select and
// operate (Velocity Limiter, Half Speed) and copy-and-operate, beside the event-list check each
// operating pass ends with.
#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "midiengine/transform.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

#include <benchmark/benchmark.h>

using namespace mizar;
namespace tf = mizar::midi::transform;

namespace {

// Fill builds a new song whose single note sequence is numbered by g_seq, and Run transforms that
// sequence through RunTransform. Since a transform changes its input, Run refills the song before
// every iteration with the timer paused, so only the transform is measured. The four transform
// benchmarks differ just in the set number, the flags and an optional mode byte. The list check
// fills once and then reads the same sequence again and again.
constexpr int kNotes = 100000;
int32_t g_seq = -1;

// A fresh song each time: the operations change the notes (and a copy pass doubles them).
void Fill() {
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    song::InstallTempoServices();
    app::AlertTestReset();
    app::AlertTestAnswers({});
    song::SongArena* s = song::CreateNewSong(8u << 20);
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    song::Addr launch =
        song::CreateLaunch(root, int32_t(song::HeaderU32(s, song::hdr::kSongStart)), -1, 1, true);
    g_seq = int16_t(platform::le16(s->ptr(launch + 12)));
    song::SongInsertSpace(song::EventsOfObject(song::kTableSequences, g_seq), kNotes * 12);
    // The song and the list address are both fetched again after the insert, so the loop writes
    // through nothing that was obtained before the space was made.
    s = song::CurrentSong();
    song::Addr e = song::EventsOfObject(song::kTableSequences, g_seq);
    // A fixed seed gives every Fill the same pseudo-random bytes, so iterations and runs have
    // equal work; the unsigned product simply wraps at 32 bits.
    uint32_t seed = 1;
    for (int i = 0; i < kNotes; ++i, e += 12) {
        seed = seed * 1664525u + 1013904223u;
        uint8_t* p = s->ptr(e);
        // The position sits above the status byte: note 1 is at 38400 + 120 = 0x9678, stored as
        // 0x967890. The last one, 12,038,280, still fits the upper 24 bits.
        platform::put_le32(p, uint32_t(38400 + i * 120) << 8 | 0x90);
        p[4] = uint8_t(40 + (seed >> 25));
        p[5] = uint8_t(36 + (i % 48));
        // The 120 between two notes again, negated above a low byte of 64: 0xFFFF8840.
        platform::put_le32(p + 6, uint32_t(-(120 << 8)) | 64);
        p[10] = p[11] = 0;
    }
}

void Run(benchmark::State& state, int32_t set, uint32_t flags, uint8_t mode) {
    for (auto _ : state) {
        state.PauseTiming();
        Fill();
        // Mode 0 leaves the set as loaded. Any other value has to be written anew in each
        // iteration, because Fill has just replaced the song that holds the set.
        if (mode) {
            const song::Addr a = midi::LoadTransformSet(set);
            song::CurrentSong()->ptr(a)[tf::kMode] = mode;
        }
        state.ResumeTiming();
        midi::RunTransform(g_seq, set, flags, nullptr, nullptr);
    }
    // Counts the notes that go in, so the rate of a copying pass does not include the copies.
    state.SetItemsProcessed(state.iterations() * kNotes);
}

void BM_TransformSelectOnly(benchmark::State& state) {
    Run(state, -4, tf::kSelect | tf::kClearSelection, 0);
}
// Same set as the select-only run, so the difference between the two is the price of operating.
void BM_TransformVelocityLimiter(benchmark::State& state) {
    Run(state, -4, tf::kSelect | tf::kClearSelection | tf::kOperate, 0);
}
void BM_TransformHalfSpeed(benchmark::State& state) {
    Run(state, -10, tf::kSelect | tf::kClearSelection | tf::kOperate, 0);
}
void BM_TransformCopyAndTranspose(benchmark::State& state) {
    Run(state, -6, tf::kSelect | tf::kClearSelection | tf::kOperate, 3);
}
void BM_EventListCheck(benchmark::State& state) {
    Fill();
    for (auto _ : state)
        song::ValidateEventList(song::EventsOfObject(song::kTableSequences, g_seq), 0);
    state.SetItemsProcessed(state.iterations() * kNotes);
}

BENCHMARK(BM_TransformSelectOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformVelocityLimiter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformHalfSpeed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformCopyAndTranspose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventListCheck)->Unit(benchmark::kMillisecond);

} // namespace
