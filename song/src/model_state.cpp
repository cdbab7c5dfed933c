/*
 * Resets the shared song model to its starting state and sets which song is current. The state
 * lives in the one object SongModel() returns. The editing pointer and the engine's two pointers
 * are set by separate calls, so a song can become current while the engine still holds another.
 */
#include "song/model_state.h"

#include <algorithm>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "song/lock.h"

namespace mizar::song {

SongServices& Services() {
    return SongModel().services;
}
EngineLink& Engine() {
    return SongModel().engine_link;
}

void ResetSongModel() {
    SongModelState& m = SongModel();
    SongServices services = m.services;
    // The loop ends because FreeSongArena takes the arena off this list. The arenas go before
    // first_block is zeroed, since the first song's arena lives in that block.
    while (!m.arenas.empty())
        FreeSongArena(m.arenas.back());
    ++m.generation;
    m.current = nullptr;
    m.engine.store(nullptr);
    m.engine_copy.store(nullptr);
    m.first_song = nullptr;
    m.first_block.fill(0);
    m.lock_count.store(0);
    m.tick_running.store(-1);
    m.block_running.store(-1);
    m.lock_safe = false;
    m.lock_wait_ms = kSongLockWaitMs;
    m.lock_timeouts = 0;
    m.view_refresh_request = false;
    m.out_of_memory = false;
    m.lenient = false;
    m.alerts_quiet = 0;
    m.working.fill(0);
    for (auto& e : m.reserve.entries)
        e.store(-1);
    m.reserve.env_object.fill(0);
    m.reserve.track.fill(0);
    m.reserve.song.store(nullptr);
    m.reserve.last_attached = -1;
    m.prepared_audio = {};
    m.prepared_midi = {};
    m.track_counter = 1;
    m.save_mode = 0;
    m.time_bounds = {};
    m.program_flag = 0;
    m.current_sequence = -1;
    m.current_object = 0;
    m.current_header_end = 0;
    m.remembered_folder = -1;
    m.found_parent = -1;
    m.walk = {};
    m.edit = {};
    m.min_window = kDefaultMinWindow;
    m.window_delta_total = 0;
    m.window_moves = 0;
    m.engine_link = {};
    // The registered services outlast the reset, while engine_link goes back to its defaults.
    m.services = services;
}

void SetCurrentSong(SongArena* song) {
    SongModel().current = song;
}

void SetEngineSongPointers(SongArena* song) {
    SongModelState& m = SongModel();
    m.engine.store(song);
    m.engine_copy.store(song);
}

int AlertUnlessQuiet(int default_button, const char* text) {
    // A positive count answers as if the default button had been pressed.
    if (SongModel().alerts_quiet > 0) return default_button;
    return app::ShowAlert(default_button, text);
}

} // namespace mizar::song
