// Reclock of 100,000 notes in events per second: from a 1,000-tap guide sequence (an interval per
// tap) and from one pair of source positions, both writing their tempo changes, beside the
// event-list check a pass over the same list costs.
#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "midifunctions/reclock.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

#include <benchmark/benchmark.h>

using namespace mizar;
namespace mf = mizar::midifunctions;

namespace {

constexpr int kNotes = 100000;
constexpr int kTaps = 1000;
constexpr int32_t kBar1 = 38400;
int32_t g_root = 0, g_notes = -1;

int32_t sequence(song::SongArena* s, int track, bool selected) {
    const song::Addr launch =
        song::CreateLaunch(g_root, int32_t(song::HeaderU32(s, song::hdr::kSongStart)), -1, track, selected);
    return int16_t(platform::le16(s->ptr(launch + 12)));
}

// `count` notes, the k-th at `at(k)` ticks.
template <typename At> void fill_notes(int32_t n, int count, At at) {
    song::SongInsertSpace(song::EventsOfObject(song::kTableSequences, n), uint32_t(count) * 12);
    song::SongArena* s = song::CurrentSong();
    song::Addr e = song::EventsOfObject(song::kTableSequences, n);
    for (int i = 0; i < count; ++i, e += 12) {
        uint8_t* p = s->ptr(e);
        platform::put_le32(p, uint32_t(at(i)) << 8 | 0x90);
        p[4] = 100;
        p[5] = uint8_t(36 + i % 48);
        platform::put_le32(p + 6, uint32_t(-(60 << 8)) | 64);
        p[10] = p[11] = 0;
    }
}

// A fresh song each time: the reclock moves every note. The guide's taps wander around the beats
// as a player's would.
void Fill() {
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    song::InstallTempoServices();
    app::AlertTestReset();
    app::AlertTestAnswers({});
    song::SongArena* s = song::CreateNewSong(8u << 20);
    g_root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    const int32_t guide = sequence(s, 1, true);
    g_notes = sequence(song::CurrentSong(), 2, false);
    fill_notes(guide, kTaps, [](int i) { return kBar1 + i * 960 + (i * 37 % 61) - 30; });
    fill_notes(g_notes, kNotes, [](int i) { return kBar1 + i * 10; });
}

void Run(benchmark::State& state, bool guide) {
    mf::ReclockSettings settings;
    settings.left_source = kBar1 << 8, settings.right_source = (kBar1 + 3840 * 200) << 8;
    settings.left_destination = kBar1 << 8, settings.right_destination = (kBar1 + 3840 * 180) << 8;
    settings.options = guide ? mf::kReclockUseGuide : 0;
    for (auto _ : state) {
        state.PauseTiming();
        Fill();
        state.ResumeTiming();
        if (mf::ReclockSong(settings, g_root, nullptr) != 0) state.SkipWithError("refused");
    }
    state.SetItemsProcessed(state.iterations() * (kNotes + kTaps));
}

void BM_ReclockGuide1000Taps(benchmark::State& state) {
    Run(state, true);
}
void BM_ReclockSourcePair(benchmark::State& state) {
    Run(state, false);
}
void BM_EventListCheck(benchmark::State& state) {
    Fill();
    for (auto _ : state)
        song::ValidateEventList(song::EventsOfObject(song::kTableSequences, g_notes), 0);
    state.SetItemsProcessed(state.iterations() * kNotes);
}

BENCHMARK(BM_ReclockGuide1000Taps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReclockSourcePair)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventListCheck)->Unit(benchmark::kMillisecond);

} // namespace
