#pragma once
// The song position: set and located by the editors and the transport on the GUI thread, moved
// on by the engine thread while the song plays. The position word in the SongHeader is read and
// written atomically; a relocation changes it together with the play start inside the song lock.
// What the engine does around a locate comes through the hooks, which the MIDI engine installs.
#include "song/arena.h"

#include <cstdint>

namespace mizar::song {

constexpr int32_t kSongPositionLimit = 0x7f000000;
constexpr int32_t kSongPositionMax = 0x7ef10000;
// While playing, a forward move of at most one MIDI clock only moves the position on.
constexpr int32_t kMidiClockTicks = 10240;
constexpr uint32_t kSchedulerStopWaitMs = 1000;
constexpr uint32_t kLocatePauseMs = 200;
constexpr int kJobLocated = 15;
constexpr int kSyncSourceFollows = 8;

struct SongPositionHooks {
    bool (*playing)() = nullptr;
    bool (*sync_slave)() = nullptr;
    int (*sync_source)() = nullptr;
    void (*end_catch)() = nullptr;
    int32_t (*snap)(int32_t position) = nullptr; // the editor grid
    void (*set_locate_target)(int32_t position) = nullptr;
    void (*stop_chase)() = nullptr;
    void (*follow_position)(int32_t position) = nullptr; // sync source 8
    void (*close_recording)(int32_t at) = nullptr;
    bool (*take_recorded_slot)() = nullptr;
    void (*attach_recording)() = nullptr;
    void (*stop_schedulers)(uint32_t wait_ms) = nullptr;
    // Inside the song lock: the engine's position, its locate (and free-running) flag, and the
    // re-seek of its play tracks.
    void (*relocate_engine)(int32_t position, bool free_running) = nullptr;
    void (*rebase_clock)(int32_t position) = nullptr;
    void (*post_engine_job)(int job) = nullptr;
    void (*pause)(uint32_t ms) = nullptr;
    void (*moved)() = nullptr; // after a move from the GUI (the windows' Catch, as preferred)
};

struct SongPositionState {
    bool view_held = false; // the view keeps its catch mode
    uint32_t locate_count = 0;
    int32_t last_requested = 0;
    int32_t last_located = 0;
    SongPositionHooks hooks;
};
SongPositionState& SongPositionModel();
void ResetSongPositionModel();

// Any thread: the position word of a song.
int32_t LoadSongPosition(const SongArena* song);
void StoreSongPosition(SongArena* song, int32_t position);

void SetSongPosition(int32_t position, bool snap);
void LocateSongPosition(int32_t position, bool snap);
void SetSongPositionWithPause(int32_t position, bool snap);
void LocateWithPause(int32_t position, bool snap);
// The engine starts again from `position`: position, play start and locate flag under the lock.
void RelocateSong(int32_t position);

} // namespace mizar::song
