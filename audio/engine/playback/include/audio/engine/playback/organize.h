#pragma once
// The organise pass: the song's arrangement (folders, aliases, loops, audio region launches) is
// flattened into one sorted list of region occurrences per track, and each active driver's
// track channels get their play lists from it. Runs on the main thread after an edit, or before
// playback when AudioOrganizeRequest is set.
#include <cstdint>
#include <vector>

#include "audio/engine/driver_slots.h"
#include "song/arena.h"

namespace mizar::audio {

// One region occurrence on one track.
struct PlaybackEntry {
    int32_t start = 0; // absolute song position
    int32_t file = 0;
    int32_t region = 0;
    uint16_t track = 0;
    uint8_t family = 0;
    uint8_t loop = 0;
    int32_t loop_end = 0;
    int32_t repeats = 0;
    int32_t loop_length = 0;
    int32_t fade_file = -1;
    int32_t fade_in_offset = 0, fade_in_length = 0;
    int32_t fade_out_offset = 0, fade_out_length = 0;
    int32_t cross_length = 0; // frames at the start played by the previous region's crossfade
    int32_t tail_length = 0;  // the crossfade-out extension
    bool cross_out = false;   // the fade-out piece is a crossfade into the next region
};

constexpr int32_t kPlaybackEntryBytes = 56;
constexpr int32_t kOrganizeChunkStep = 11200; // 200 entries
constexpr int kOrganizeTracks = 128;
constexpr int32_t kShortestLoopedRegion = 11025;
constexpr int32_t kMostRepeats = 400;

// What the pass asks of other subsystems; a null entry answers as noted.
struct OrganizeServices {
    // The track and family of an audio object (environment type 17); false when it has none.
    // Without it: the mixer's channel index and the object's family byte.
    bool (*object_channel)(const uint8_t* object, int* track, int* family) = nullptr;
    // Whether an audio object plays through a stereo channel (its track is the pair's left
    // half). Without it: the type of the object's mixer record.
    bool (*object_stereo)(const uint8_t* object) = nullptr;
    // The fade file for a rate code, bit depth and channel count: -1 none (the fade side comes later).
    int32_t (*fade_file_for)(int32_t rate, int32_t bits, int32_t channels) = nullptr;
    bool (*recording)() = nullptr;
    bool (*song_playing)() = nullptr;
    // Re-locates the running drivers after lists changed; play_from restarts the play at the
    // song position instead.
    void (*relocate)(bool play_from) = nullptr;
    // The partner object the object of a track needs on the next track (0 none or already
    // there, negative no stereo object). Without it: the mixer's right-partner rule.
    int32_t (*partner_for)(int32_t object, int32_t next_object) = nullptr;
    // Internal messages to the windows (69: tracks of the root folder changed, 517: playback
    // was reorganised).
    void (*post_message)(int code) = nullptr;
    bool (*undo_hold)() = nullptr;
    void (*update_fade_files)() = nullptr;
    // The rendered fade pieces of an audio region launch (fade file, offsets and lengths in the
    // fade file); false when its fades are not rendered yet. Without it fade_file_for is asked.
    bool (*fade_pieces)(song::Addr launch, PlaybackEntry* entry) = nullptr;
    // Whether the marker list carries time-locked events (its flag 3).
    bool (*markers_time_locked)() = nullptr;
    // Whether a family's driver can play from the drive a pool entry lies on (null: every drive).
    bool (*drive_usable)(int family, const uint8_t* entry) = nullptr;
    // The external recorder family takes the play lists after its channels changed.
    void (*recorder_playlist_push)() = nullptr;
};
OrganizeServices& AudioOrganizeServices();

struct OrganizeState {
    int32_t chunk_bytes = kOrganizeChunkStep; // the size of the next pass's first chunk
    bool split_stereo = false;
    bool selected_only = false;
    bool loops_present = false;
    bool regions_present = false; // the last pass gave some track a region
    int32_t missing_fades = 0;
    int32_t out_of_memory = 0;
    bool no_bit_format_warning = false; // the song's flag set by "No Message"
    bool no_drive_warning = false;      // "No Message" to the drive alert, for the rest of the run
    int32_t last_located = 0;           // -1: the next play locates afresh
    // Results of the last pass, for the callers and tests.
    int32_t attempts = 0;
    int32_t needed = 0;
    std::vector<PlaybackEntry> entries; // sorted
    song::SongArena* last_song = nullptr;
    int32_t unplayable[4] = {}; // by (bits / 8) & 3
};
OrganizeState& AudioOrganize();

// The song's tempo list changed: repetitions are lengths at the tempo, so a song with loops
// needs the pass again before it plays.
void AudioTempoListChanged();

// The track channel and family of an audio region launch's audio object; false for none.
bool AudioLaunchChannel(song::Addr launch, int* track, int* family);

// The whole pass: walk, sort, repetitions, distribution. Answers the number of entries.
int32_t AudioOrganizePlayback();
// The pass, and once more after the fade files were brought up to date when fades were missing.
int32_t AudioOrganizeWithFades();
// The pass when AudioOrganizeRequest asks for it or the current song is not the one last
// organised; answers whether it ran.
bool AudioOrganizeIfRequested();
// Gives every stereo object's track its partner on the next track (inserting a track where the
// next holds another audio object), at most 20 changes a folder; answers the changes.
int AudioStereoTrackCompletion();
// Sorting and repetitions of a walked list (the walk's second half).
void PlaybackEntriesPrepare(std::vector<PlaybackEntry>& entries, int32_t counts[][kOrganizeTracks]);
// Distribution of the sorted entries into every active slot's track channels.
void AudioPlaylistDistribute(const std::vector<PlaybackEntry>& entries);

// The driver's reference to a pool entry's opened file (opened on first use); null when the slot
// cannot stream it.
StreamFile* AudioFileDriverHandle(AudioDriverSlot* slot, uint8_t* entry);

// The song's sample rate becomes `rate`: the conversions follow it, the windows hear message 515.
// Answers the rate when it was the song's already, else 0.
int32_t SongSampleRateSet(int32_t rate);

// The current song names a rate (its rate code) that differs from the engine's: every driver
// that offers it is set to it (none is when one does not), and the conversions and the
// calibration follow. Answers the new rate, 0 when nothing changed. GUI thread.
int32_t AudioEngineFollowSongRate();
// The user chose `rate` for the song: the drivers, the song's rate, the conversions and the
// calibration take it the way a song of that rate does when opened. A driver that does not offer
// it refuses it with an alert naming its family, and nothing changes. Answers the rate, 0 when
// refused. GUI thread.
int32_t AudioEngineChooseRate(int32_t rate);

// The song's answers to the segment builder and the tempo map of the current song.
void AudioPlaybackSongLinkInstall();
// Before a transmission to the VS recorder: every track channel of the recorder family gets the
// regions its play list places (start in samples from bar 1, length, offset, the driver's file),
// lent from files::VsHandedRegions() until the transmission is applied.
void DriverHandTrackRegions();

} // namespace mizar::audio
