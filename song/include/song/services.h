#pragma once
// What the song model calls in higher subsystems. The song library links none of them: each
// installs its entries here at start-up (a null entry is a subsystem not yet present, and the
// model then does its own least: no engine pointers to fix, no score data to carry).
#include <cstdint>

namespace mizar::song {

struct SongArena;
using Addr = uint32_t;

struct SongServices {
    // Environment: creates an object (type, cable destination, number, size) in the current song's
    // environment table and answers its master pointer's address, 0 when none.
    Addr (*env_create_object)(int type, int cable_dest, int number, int size) = nullptr;
    // Environment: the track mixer's layout values of the current song, where still unset.
    void (*mixer_default_layout)() = nullptr;
    // Environment: the current instrument's object number.
    int (*current_instrument_number)() = nullptr;

    // MIDI engine, called inside the SongLock before bytes move: forget the cached event pointer.
    // (Its play-track nodes and scheduled events are fixed through the EngineLink.)
    void (*clear_cached_event)() = nullptr;
    // MIDI engine: routes a one-event list through an environment object's processor.
    void (*dispatch_to_object_processor)(int32_t object, const uint8_t* events) = nullptr;
    // MIDI engine: ask for an immediate tick after the last release of the lock.
    void (*request_tick)() = nullptr;
    // Editors: the input monitor's three positions back to the start.
    void (*reset_input_monitor)() = nullptr;

    // Audio files: the size of an audio file entry whose first word is 0x8000.
    int32_t (*audio_entry_size)(SongArena* song, Addr entry) = nullptr;
    // Audio files: the user agreed to delete a folder's track (1-based) with its objects, which
    // are still there: the files recorded only for them may go too (the files' layer asks).
    void (*track_objects_deleting)(int32_t folder, int track) = nullptr;

    // Handle-table objects whose owner knows their size better than their first word (the audio
    // configuration blocks): the size of object n, or 0 when the owner does not know it.
    int32_t (*handle_object_size)(SongArena* song, int32_t n, Addr object) = nullptr;

    // Audio files: the length, in SongPosition units at the event's place, of the region an audio
    // region launch plays; negative when the region is missing.
    int32_t (*region_length)(SongArena* song, Addr launch) = nullptr;
    // Audio files: sets that region's length from a length in SongPosition units, within its
    // file; 1 when set, 0 when the region is missing or other launches play it too.
    int (*set_region_length)(SongArena* song, Addr launch, int32_t length) = nullptr;

    // Score: carry the per-sequence data when a sequence head is copied (source song, source
    // sequence number, destination sequence number).
    void (*score_sequence_data_copy)(SongArena* source, int32_t source_n, int32_t dest_n) = nullptr;
    // Score: the signature list back to 4/4 and C major at bar 1.
    void (*reset_signature_list)() = nullptr;
    // Score: a score parameter (64-96) of one event in the edit's mode; 0 applied, 1 refused.
    int (*score_parameter)(Addr event, int32_t amount, int field) = nullptr;

    // View engine: posts an internal change message (72 events inserted or removed, 73 a SysEx
    // unit added, 563 selection changed) about a sequence, optionally naming one event.
    void (*post_message)(int code, int32_t sequence, Addr event) = nullptr;

    // Tempo: the time of a position in the current song's tempo map (unit 1 of tempo events).
    uint32_t (*position_to_time)(int32_t position) = nullptr;
};

SongServices& Services();

} // namespace mizar::song
