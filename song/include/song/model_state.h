#pragma once
// The song model's program state, kept in one struct so that it is visible in one place and tests
// can start from a fresh state: the current and engine songs, the lock's words, the recording
// reserve and the working globals of the sequence and event operations.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "song/arena.h"
#include "song/engine_link.h"
#include "song/services.h"

namespace mizar::song {

constexpr uint32_t kFirstSongSize = 19936;
constexpr int kReserveEntries = 16;
constexpr uint32_t kDefaultMinWindow = 64u << 20;

struct MasterPointerReserve {
    // Entries: -k reserved (k = free sequence slot offset), +k taken by the engine, -2 consumed,
    // -1 closes the list. The engine flips entries, so each is an atomic word.
    std::array<std::atomic<int32_t>, kReserveEntries + 1> entries;
    std::array<uint16_t, kReserveEntries> env_object{};
    std::array<uint16_t, kReserveEntries> track{};
    std::atomic<SongArena*> song{nullptr};
    int32_t last_attached = -1; // slot that AttachRecordSequence filled
    MasterPointerReserve() {
        for (auto& e : entries)
            e.store(-1, std::memory_order_relaxed);
    }
};

// Left by the audio configuration for a new root folder's audio tracks.
struct PreparedAudioTracks {
    int count = 0;
    int32_t first = 0;
    int32_t stride = 4;
    int32_t second_start = -1;
};

// Left by the MIDI functions: 16 MIDI channel objects for the root folder's tracks.
struct PreparedMidiChannels {
    bool set = false;
    int32_t first = 0;
    int32_t tenth = -1; // a separate object for the tenth track, -1 when none
};

using FolderWalkCallback = void (*)(Addr event, int32_t folder);
using FolderWalkHook = void (*)(int32_t folder);

struct FolderWalkState {
    FolderWalkCallback callback = nullptr;
    int status = -1;
    int count = 0;
    int depth = 0;
    bool changed = false;
    bool deleted = false;
    FolderWalkHook before_folder = nullptr;
    FolderWalkHook after_folder = nullptr;
    int circular_reports = 0; // second visits of the last walk
    int last_count = 0;       // callbacks of the last walk
    int32_t replace_new = 0, replace_old = 0;
};

struct EventEditState {
    bool absolute = false;            // value change sets instead of adding
    bool clip = false;                // values beyond a limit are set to the limit (else strict)
    bool pitch_descending = false;    // sort order of equal words
    int32_t default_note_length = 0;  // SongPosition units; 0 = none set
    std::array<Addr, 2> remembered{}; // last events whose selection changed
    int remembered_count = 0;
    int range_selected = 0;
    uint32_t launch_change_flags = 0;
    bool events_moved = false;
    bool illegal_launch = false;
    bool sort_moved = false;
    int32_t overshoot = 0; // strict value change: bound minus the new value
    Addr overshoot_event = 0;
    int32_t overshoot_scale = 1; // value units per unit of the amount
    int32_t param39_min = -32768, param39_max = 32767;
    int32_t param44_min = -32768, param44_max = 32767;
    int32_t cached_track_count = 999;
    bool structure_changed = false;
    bool audio_refresh = false;
    int32_t default_launch_flags = 0;
    uint32_t default_unit3 = 0x86060000u;
    uint16_t default_unit3_tail = 0;
    int32_t default_sequence_length_ticks = 3840; // new launched sequences: one 4/4 bar
    int32_t changed_header_sequence = -1;
    int copy_depth = 0;
    bool keep_outside = false; // range deletion keeps the range and deletes the rest
};

struct SongModelState {
    SongArena* current = nullptr;
    std::atomic<SongArena*> engine{nullptr};
    std::atomic<SongArena*> engine_copy{nullptr};
    std::vector<SongArena*> arenas; // every open arena, for address lookups
    // Raised by each model reset, which frees every arena: a holder of an arena made before
    // (an undo snapshot, the clipboard) knows its pointer is gone even if a new arena took its address.
    uint32_t generation = 0;

    alignas(64) std::array<uint8_t, kFirstSongSize> first_block{};
    SongArena* first_song = nullptr;

    // SongLock: the GUI's nesting counter, the engine's tick-running word and the audio block's
    // word for what it reads of the song (-1 idle).
    std::atomic<uint16_t> lock_count{0};
    std::atomic<int16_t> tick_running{-1};
    std::atomic<int16_t> block_running{-1};
    bool lock_safe = false;
    uint32_t lock_wait_ms = 5000; // how long the first taker waits for a running tick
    uint32_t lock_timeouts = 0;
    bool view_refresh_request = false;

    bool out_of_memory = false;
    bool lenient = false;          // the song reader repairs: no alert for addresses out of range
    int alerts_quiet = 0;          // raised while alerts are suppressed
    std::array<Addr, 4> working{}; // pointers long operations keep across insertions

    MasterPointerReserve reserve;
    PreparedAudioTracks prepared_audio;
    PreparedMidiChannels prepared_midi;
    int track_counter = 1;
    std::array<uint32_t, 2> time_bounds{}; // times of 0xf0000 and 0x7e6a0000 (CacheSongTimeBounds)
    int save_mode = 0;                     // 2 suppresses the export-format question
    int program_flag = 0;                  // 56 enables it

    // Current sequence globals.
    int32_t current_sequence = -1;
    Addr current_object = 0;
    Addr current_header_end = 0;
    int32_t remembered_folder = -1;
    int32_t found_parent = -1;

    FolderWalkState walk;
    EventEditState edit;
    std::array<uint8_t, 12> static_empty_list{}; // an end unit that every missing list reads as

    // Windows: the least window an arena reserves, and the sum (mod 2^32) of every relocation a
    // window move applied, so code holding an address across a shift can follow it.
    uint32_t min_window = kDefaultMinWindow;
    uint32_t window_delta_total = 0;
    uint32_t window_moves = 0;

    SongServices services;
    EngineLink engine_link;
};

// Inline: every song access asks for it, many times per event in the list walks.
inline SongModelState& SongModel() {
    static SongModelState state;
    return state;
}
// Frees every arena and puts the state back as at start-up (tests; the services stay installed).
void ResetSongModel();

inline SongArena* CurrentSong() {
    return SongModel().current;
}
void SetCurrentSong(SongArena* song);
// Sets both engine song pointers (the full switch with its waits is the current-song code's).
void SetEngineSongPointers(SongArena* song);

// Alerts that a quiet phase suppresses (undo snapshots): answers the default button then.
int AlertUnlessQuiet(int default_button, const char* text);

} // namespace mizar::song
