// Setting and locating the song position. Small steps forward while playing only move the
// position word on, as the engine itself does; every other move relocates the engine.
#include "song/song_position.h"

#include "song/lock.h"
#include "song/model_state.h"

#include <algorithm>

namespace mizar::song {

namespace {

constexpr uint32_t kPlayStart = 42, kLocateFlags = 48, kSyncFlags = 308;
constexpr uint8_t kLocateTargetBit = 0x04, kRelocatedBit = 0x01;
constexpr uint32_t kPositionWord = 38;

// The arena starts on a page, so the word never spans a cache line and the processor moves it
// whole; the builtins keep the compiler from splitting or caching it.
uint32_t* position_word(const SongArena* song, uint32_t offset) {
    return reinterpret_cast<uint32_t*>(song->ptr(song->base + offset));
}

bool playing() {
    auto f = SongPositionModel().hooks.playing;
    return f && f();
}

} // namespace

SongPositionState& SongPositionModel() {
    static SongPositionState s;
    return s;
}

void ResetSongPositionModel() {
    SongPositionModel() = SongPositionState{};
}

int32_t LoadSongPosition(const SongArena* song) {
    return song ? int32_t(__atomic_load_n(position_word(song, kPositionWord), __ATOMIC_ACQUIRE)) : 0;
}

void StoreSongPosition(SongArena* song, int32_t position) {
    if (song) __atomic_store_n(position_word(song, kPositionWord), uint32_t(position), __ATOMIC_RELEASE);
}

void RelocateSong(int32_t position) {
    SongArena* s = CurrentSong();
    if (!s) return;
    const SongPositionHooks& h = SongPositionModel().hooks;
    const bool is_playing = playing();
    if (!is_playing && h.stop_schedulers) h.stop_schedulers(kSchedulerStopWaitMs);
    {
        SongChange lock;
        StoreSongPosition(s, position);
        __atomic_store_n(position_word(s, kPlayStart), uint32_t(position), __ATOMIC_RELEASE);
        s->ptr(s->base + kLocateFlags)[0] |= kRelocatedBit;
        if (h.relocate_engine) h.relocate_engine(position, !h.sync_source || h.sync_source() == 0);
    }
    if (h.rebase_clock) h.rebase_clock(position);
    if (!is_playing && h.post_engine_job) h.post_engine_job(kJobLocated);
}

void SetSongPosition(int32_t position, bool snap) {
    SongArena* s = CurrentSong();
    if (!s || position < 0 || position > kSongPositionLimit) return;
    SongPositionState& m = SongPositionModel();
    const SongPositionHooks& h = m.hooks;
    if (!m.view_held && h.end_catch) h.end_catch();
    ++m.locate_count;
    if (snap && h.snap) position = h.snap(position);
    position = std::clamp(position, 0, kSongPositionMax);
    const bool is_playing = playing();
    if (!(h.sync_slave && h.sync_slave())) {
        if (s->ptr(s->base + kSyncFlags)[0] & kLocateTargetBit) {
            if (is_playing && h.stop_chase) h.stop_chase();
            if (h.set_locate_target) h.set_locate_target(position);
        }
    } else {
        if (h.set_locate_target) h.set_locate_target(position);
        if (is_playing && h.sync_source && h.sync_source() == kSyncSourceFollows && h.follow_position)
            h.follow_position(position);
    }
    const int32_t old = LoadSongPosition(s);
    if (is_playing && position >= old && position - old <= kMidiClockTicks) {
        StoreSongPosition(s, position);
    } else if (!is_playing || position >= old) {
        RelocateSong(position);
    } else {
        // Backwards while playing: the take so far ends where the song was.
        if (h.close_recording) h.close_recording(old);
        RelocateSong(position);
        if (h.take_recorded_slot && h.take_recorded_slot() && h.attach_recording) h.attach_recording();
    }
    m.last_requested = position;
    if (h.moved) h.moved();
}

void LocateSongPosition(int32_t position, bool snap) {
    SetSongPosition(position, snap);
    SongPositionModel().last_located = SongPositionModel().last_requested;
}

void SetSongPositionWithPause(int32_t position, bool snap) {
    if (auto f = SongPositionModel().hooks.pause) f(kLocatePauseMs);
    SetSongPosition(position, snap);
}

// The pause comes first, so that nothing at the new position sounds before it.
void LocateWithPause(int32_t position, bool snap) {
    if (auto f = SongPositionModel().hooks.pause) f(kLocatePauseMs);
    LocateSongPosition(position, snap);
}

} // namespace mizar::song
