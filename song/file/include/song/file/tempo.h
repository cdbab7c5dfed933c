#pragma once
// The tempo list: tempo events that carry both their position and their absolute time, so that
// positions and times convert in both directions without integrating the tempo curve. Time unit:
// one eightieth of a video frame at the song's frame rate; tempo: beats per minute x 10,000;
// positions: SongPosition (ticks of 1/960 quarter, shifted left by 8). GUI thread only.
#include <cstdint>

#include "song/arena.h"

namespace mizar::song {

constexpr int32_t kDefaultTempo = 1200000; // 120 bpm
constexpr int32_t kTempoMinimum = 500;
constexpr int32_t kTempoFromZeroSpan = 90000000;
constexpr uint8_t kTempoStatus = 0x60;
constexpr uint8_t kTempoMark = 127;          // first data byte of a tempo event
constexpr uint32_t kFrameRateByte = 241;     // SongHeader: frame-rate index
constexpr uint32_t kSmallestTempo = 138;     // SongHeader: kept by the sync reference check
constexpr uint32_t kActiveAlternative = 351; // SongHeader: byte, 0 to 8
constexpr uint32_t kTempoCacheWord = 420;    // SongHeader: cleared whenever the list changes
constexpr uint32_t kTempoCheckedByte = 47;   // SongHeader: set after a check
constexpr int kTempoAlternatives = 9;

// A tempo event read out of a list (or the built-in default: bar 1, time 0, 120 bpm).
struct TempoEvent {
    Addr unit = 0; // first unit in the current song; 0 for the default event
    int32_t position = 0x960000;
    uint32_t time = 0;
    int32_t tempo = kDefaultTempo;
};

// The frame rate x 50,000 of a song's frame-rate index (24 fps: 1,200,000).
int64_t FrameRateFactor(const SongArena* song);

// Time units of `ticks` at `tempo`, rounded to the nearest unit (tempo 0 counts as 1).
int64_t TimeFromTicks(int64_t ticks, int32_t tempo, const SongArena* song);
// Ticks lasting `time` at `tempo`, rounded to the nearest tick.
int64_t TicksFromTime(int64_t time, int32_t tempo, const SongArena* song);

namespace tempo_list {
// The tempo at which `ticks` last `time` units in the current song; a time of 0 gives 0x7FFF0000.
int64_t TempoFromSpan(int64_t time, int64_t ticks);
} // namespace tempo_list

// True when the event at `unit` (current song) is a tempo event of three units.
bool IsTempoEvent(Addr unit);
TempoEvent ReadTempoEvent(Addr unit);
// The last tempo event whose time is at most `time`; the default event for an empty list or a
// foreign event.
TempoEvent TempoEventAtTime(Addr list, uint32_t time);
// The last tempo event whose position is at most `position` (the first when none is).
TempoEvent TempoEventAtPosition(Addr list, int32_t position);

// Position of `time` in `song`'s tempo list (the engine song clamps to its cached bounds).
int32_t PositionFromTime(uint32_t time, SongArena* song);
int32_t PositionFromTimeCurrent(uint32_t time);
// Time of `position` in `song`'s tempo list (unit 1 of tempo events).
uint32_t TimeFromPosition(int32_t position, SongArena* song);

// The program state of the tempo list.
struct TempoListState {
    bool remove_duplicates = true; // duplicate-removal switch of the check
    int pending_index = -1;        // ApplyPendingTempoChange runs the check for it
};
TempoListState& TempoList();

// Recomputes the times (and recorded tempos) of the tempo list at `list` in the current song.
// Result flags: 1 something changed, 2 duplicate events were removed (marked deleted).
int CheckSyncReferenceList(Addr list, int mode);
// The active list put back in order, checked with `mode` and compacted when the check removed
// duplicates: the check's flags.
int RecheckTempoList(int mode);
void ApplyPendingTempoChange();
// Sets the tempo of a song whose list holds at most one event (negative: the song's single tempo);
// answers 1 when the list holds more (nothing done).
int SetFirstTempoEvent(int32_t tempo, bool post);
// Keeps the song's single tempo (+282) and a single tempo event in step.
void SyncSingleTempo(SongArena* song);
// Makes alternative n active; n | 0x200 answers whether n is the active one.
int SelectTempoAlternative(int n);
// Installs TimeFromPosition as the song model's position-to-time service.
void InstallTempoServices();

} // namespace mizar::song
