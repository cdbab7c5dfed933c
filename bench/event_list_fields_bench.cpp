// One screen of the event list (60 lines with position, time and value texts) on a song of 1,000
// tempo changes, as a fraction of a 60 Hz frame; and one position-to-time conversion.
#include <benchmark/benchmark.h>

#include <vector>

#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/event_fields.h"
#include "viewengine/position_fields.h"
#include "viewengine/value_formats.h"

using namespace mizar::song;
namespace view = mizar::view;

namespace {

constexpr double kFrameSeconds = 1.0 / 60;
constexpr int kLines = 60, kTempoChanges = 1000;

int32_t g_sequence = -1;

// A song whose tempo changes every beat for 1,000 beats, and a sequence of notes and controllers.
void MakeSong() {
    ResetSongModel();
    mizar::environment::InstallEnvironmentSongServices();
    InstallTempoServices();
    view::ResetFields();
    CreateNewSong(4u << 20);
    SongObjectGetOrCreate(kTableTempo, 0, 0);
    for (int k = 0; k < kTempoChanges; ++k) {
        const int32_t p = 0x960000 + k * (960 << 8);
        uint8_t m[18] = {};
        mizar::platform::put_le32(m, uint32_t(p) | kTempoStatus);
        m[5] = kTempoMark;
        mizar::platform::put_le32(m + 6, 0x80000000u);
        mizar::platform::put_le32(m + 12, 0x80000000u | uint32_t(900000 + (k % 50) * 10000));
        InsertEventSorted(kTableTempo, 0, int32_t(uint32_t(p) | kTempoStatus), m, 3, 2);
    }
    CheckSyncReferenceList(EventsOfObject(kTableTempo, 0), 0);
    g_sequence = AllocSequenceNumber();
    for (int k = 0; k < kLines; ++k) {
        const int32_t p = 0x960000 + k * (7 * 960 << 8) / 2;
        uint8_t m[12] = {};
        const bool note = k % 3 != 0;
        mizar::platform::put_le32(m, uint32_t(p) | (note ? 0x90 : 0xB0));
        m[4] = uint8_t(64 + k % 60);
        m[5] = uint8_t(note ? 36 + k % 48 : 7);
        mizar::platform::put_le32(m + 6, uint32_t(-(240 << 8)) | 0x80);
        InsertEventSorted(kTableSequences, g_sequence, int32_t(uint32_t(p) | m[0]), m, note ? 2 : 1, 2);
    }
}

void BM_EventListScreen(benchmark::State& state) {
    MakeSong();
    view::EventListWindow() = {};
    size_t bytes = 0;
    for (auto _ : state) {
        Addr list = EventsOfObject(kTableSequences, g_sequence);
        for (Addr e = FirstEventAt(list); !EventListEndsAt(e); e = NextEvent(e)) {
            // The position text, the time of the event and the value text of each line.
            view::DrawEventListLine(view::kFormatToBuffer, 0, e, e);
            bytes += view::FormatTime(view::PositionToTime(WordPosition(UnitWord(e))), 0).size();
            bytes += view::FieldValueText(view::Field::Velocity, CurrentSong()->ptr(e)).size();
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["of_60hz_frame"] =
        benchmark::Counter(double(state.iterations()) * kFrameSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EventListScreen);

void BM_PositionToTime(benchmark::State& state) {
    MakeSong();
    int32_t p = 0x960000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(view::PositionToTime(p));
        p += 97 << 8;
        if (p > 0x960000 + (kTempoChanges * 960 << 8)) p = 0x960000;
    }
}
BENCHMARK(BM_PositionToTime);

} // namespace

BENCHMARK_MAIN();
