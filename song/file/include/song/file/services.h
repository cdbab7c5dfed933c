#pragma once
// What the song file code calls in higher subsystems (environment, MIDI engine, audio files,
// score, the document layer). Each installs its entries at start-up; a null entry is a subsystem
// not yet present, and the song file code then skips that step.
#include <cstdint>

#include "song/arena.h"

namespace mizar::song::file {

struct SongFileServices {
    // Environment.
    int (*convert_song_objects)(int mode) = nullptr;                    // 0, or non-zero when memory ran out
    int32_t (*macro_inner_ordinal)(Addr macro, Addr address) = nullptr; // version-5 layout
    Addr (*macro_inner_at)(Addr macro, int32_t n) = nullptr;            // version-5 layout
    int32_t (*macro_convert_old_format)(Addr object, int mode, int32_t n) = nullptr;
    // Layout conversion of objects that other subsystems own (modes 2 grow and 3 shrink): an
    // audio file entry (0, or -1 when its bytes could not move), an audio configuration block of
    // the environment globals table (negative on failure), the score settings record (0, or
    // non-zero on failure).
    int32_t (*convert_audio_entry)(Addr entry, int mode) = nullptr;
    int (*convert_audio_config)(int32_t key, bool to_current) = nullptr;
    int (*convert_score_settings)(int mode) = nullptr;
    void (*env_objects_apply)(SongArena* song, int argument) = nullptr;
    void (*create_default_environment)() = nullptr;
    void (*make_top_song_copy)() = nullptr;
    void (*mixer_rebuild_strips)(int flag) = nullptr;
    void (*swap_transform_data)(Addr object) = nullptr; // a type-15 object's transform data
    void (*environment_cleanup)() = nullptr;            // marks the objects in use, job 1044
    void (*env_run_command_quiet)() = nullptr;
    // MIDI engine: wait up to `ms` for a running tick; false on a time-out.
    bool (*wait_tick_idle)(uint32_t ms) = nullptr;
    void (*reposition_play_tracks)() = nullptr;
    void (*wait_multitask_drained)() = nullptr;
    void (*song_clock_rebase)(SongArena* song) = nullptr;
    void (*recalc_locators_and_punch)() = nullptr;
    void (*transport_stop)() = nullptr;
    // Audio files and drivers.
    void (*audio_pool_set_engine_song)(SongArena* song) = nullptr;
    void (*audio_pool_engine_song_changed)(SongArena* song) = nullptr;
    // The song the engine now runs, once attached (current while it is called).
    void (*engine_song_attached)(SongArena* song) = nullptr;
    void (*audio_pool_song_loaded)(uint32_t flags) = nullptr;
    void (*audio_pool_release_song)() = nullptr;
    // Audio configuration: a table-1944 configuration record's byte-order conversion.
    void (*swap_audio_config_record)(Addr record, bool old_layout) = nullptr;
    // Score.
    void (*score_song_loaded)() = nullptr;
    void (*score_release_song)() = nullptr;
    // The librarian programs linked beside this one hear that a song was loaded.
    void (*link_song_loaded)() = nullptr;
    void (*create_default_score_styles)() = nullptr;
    // Tempo list: keep the single tempo and the list in step; the tempo at a position.
    void (*sync_single_tempo)() = nullptr;
    uint32_t (*tempo_at_position)(int32_t position) = nullptr;
    // Undo: delete every undo step without asking; clear the pending step.
    void (*delete_all_undo_steps)() = nullptr;
    void (*clear_pending_undo)() = nullptr;
    // Document layer: refresh the current document's title; copy its name into the song.
    void (*update_document_title)() = nullptr;
    void (*copy_document_name_to_song)() = nullptr;
    // Keyboard: the service modifier chord is held now.
    bool (*service_chord_held)() = nullptr;
};

SongFileServices& FileServices();

} // namespace mizar::song::file
