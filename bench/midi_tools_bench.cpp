// The MIDI tools against their budgets: applying a beat map to a song of 100,000 notes, counting
// a 10 MB song for the song information (500 ms refresh), and one activity pass over 378 tracks
// (the 30 ms update cycle).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "editors/song_information.h"
#include "editors/track_activity.h"
#include "environment/env_objects.h"
#include "midiengine/beat_map.h"
#include "midifunctions/sequencer_helpers.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace song = mizar::song;
namespace midi = mizar::midi;
namespace editors = mizar::editors;

namespace {

// Each benchmark starts from an empty song made by NewSong, fills it under the root folder and
// times only the loop that follows. The beat map and song information runs get their notes from
// NoteSequence. The activity run needs no notes: it creates launches and feeds log entries that
// refer to their sequences. Positions count 256 units to a tick, with the low byte free for an
// event's status.
constexpr int32_t kBar1 = 0x960000, kTick = 256;

// A sequence launched at bar 1 on `track` holding `notes` notes a sixteenth apart.
int32_t NoteSequence(int32_t folder, int track, int notes) {
    const song::Addr l =
        song::CreateLaunch(folder, int32_t(song::HeaderU32(song::CurrentSong(), 274)), -1, track, false);
    if (!l) return -1;
    // The launch holds the number of its sequence as a signed 16-bit value at byte 12; the events
    // go into that sequence.
    const int32_t n = song::ReadI16(song::CurrentSong(), l + 12);
    std::vector<uint8_t> units(size_t(notes) * 12 + 6, 0);
    for (int i = 0; i < notes; ++i) {
        uint8_t* u = units.data() + size_t(i) * 12;
        mizar::platform::put_le32(u, uint32_t(kBar1 + i * 240 * kTick) | 0x90);
        u[4] = 100;
        u[5] = uint8_t(36 + i % 48);
        // The negated length, half a sixteenth, is 0xFFFF8800. A negative value already has its
        // top bit set, so only the 0x80 status changes it, to 0xFFFF8880.
        mizar::platform::put_le32(u + 6, uint32_t(-(120 * kTick)) | 0x80000080u);
    }
    // The end mark fills the six bytes after the last note.
    mizar::platform::put_le32(units.data() + size_t(notes) * 12, song::ev::kEndWritten);
    song::ReplaceEventUnits(song::kTableSequences, n, units);
    song::SetSequenceLength(n, notes * 240 * kTick, 0);
    return n;
}

// `size` is the arena's size in bytes and has to hold everything the benchmark adds. Callers reach
// the song through CurrentSong.
void NewSong(uint32_t size) {
    song::ResetSongModel();
    mizar::environment::InstallEnvironmentSongServices();
    song::CreateNewSong(size);
}

void BM_BeatMapApply100kEvents(benchmark::State& state) {
    NewSong(8 * 1024 * 1024);
    const int32_t root = mizar::midifunctions::RootFolderOffset();
    NoteSequence(root, 1, 100000);
    // The beat map is a single shared instance, so it is emptied before the one beat is added.
    midi::ResetBeatMap();
    midi::BeatMap& map = *midi::BeatMapInstance();
    midi::BeatRecord b;
    b.kind = 2;
    // 245,760 is 960 ticks of 256, a quarter note, so the beat lies two quarters after bar 1.
    b.place = b.sort = kBar1 + 2 * 245760;
    midi::BeatMapAddBeat(map, b);
    // The song is not rebuilt between iterations: each one applies the map to what the previous
    // one left.
    for (auto _ : state)
        midi::BeatMapApply(map, 0, map.beats.size());
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_BeatMapApply100kEvents)->Unit(benchmark::kMillisecond);

void BM_SongInformation10MB(benchmark::State& state) {
    NewSong(16 * 1024 * 1024);
    const int32_t root = mizar::midifunctions::RootFolderOffset();
    // Tracks are appended first, enough for the sequences placed on tracks 1 to 56.
    song::AppendFolderTracks(root, 60, -1);
    for (int k = 0; k < 56; ++k)
        NoteSequence(root, 1 + k, 15000); // 56 x 180,000 bytes of notes
    for (auto _ : state) {
        auto lines = editors::SongInformationLines(song::CurrentSong());
        benchmark::DoNotOptimize(lines);
    }
    // 56 * 15,000 * 12 is 10,080,000 bytes, shown as 10.08; the end marks are not counted.
    state.counters["notes_MB"] = 56.0 * 15000 * 12 / 1e6;
}
BENCHMARK(BM_SongInformation10MB)->Unit(benchmark::kMillisecond);

void BM_TrackActivityPass378Tracks(benchmark::State& state) {
    NewSong(8 * 1024 * 1024);
    const int32_t root = mizar::midifunctions::RootFolderOffset();
    song::AppendFolderTracks(root, editors::kActivityTracks, -1);
    std::vector<midi::LaunchLogEntry> entries;
    // The launches sit on every fourth track from 4 to 320, so most tracks get no entry in a pass.
    for (int t = 1; t <= 80; ++t) {
        const song::Addr l =
            song::CreateLaunch(root, int32_t(song::HeaderU32(song::CurrentSong(), 274)), -1, t * 4, false);
        midi::LaunchLogEntry e;
        e.sequence = song::ReadI16(song::CurrentSong(), l + 12);
        e.track = t * 4;
        // Every third entry is a controller and the others are notes: 26 against 54.
        e.status = t % 3 ? 0x90 : 0xB0;
        e.data2 = uint8_t(t);
        entries.push_back(e);
    }
    // Kept across iterations, so each pass starts from the levels the last one left.
    editors::TrackActivityBytes bytes{};
    for (auto _ : state) {
        editors::TrackActivityFeed(bytes, root, entries.data(), int(entries.size()));
        for (int8_t& b : bytes)
            benchmark::DoNotOptimize(editors::TrackActivityStep(b, -1, 7, 16));
    }
    // Counts tracks, so the rate reads as tracks per second, not passes.
    state.SetItemsProcessed(state.iterations() * editors::kActivityTracks);
}
BENCHMARK(BM_TrackActivityPass378Tracks)->Unit(benchmark::kMicrosecond);

} // namespace
