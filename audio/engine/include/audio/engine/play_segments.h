#pragma once
// The play segments of the track channels: what the drivers' disk schedulers play. For each track
// channel the organise pass publishes a play list (the channel's region occurrences, sorted by
// song position); the scheduler's play-list routine turns it into a queue of file pieces in
// engine samples for the window it is about to fill, with fade pieces from fade files and the
// song's cycle unrolled pass after pass. An audio preview plays one region of one file instead.
//
// Threads: play lists are built and published on the main thread; each family's scheduling
// thread builds its own queues from its own play state and segment pool. A published list is
// never changed: a new one replaces it whole and the old one is freed once no builder holds it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/engine/disk_schedule.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/tempo_map.h"

namespace mizar::audio {

constexpr int32_t kPlayListEnd = 0x7fffffff;
constexpr int32_t kCycleLocatorOffset = 10240; // locators sit 40 ticks behind the cycle they bound

// One region occurrence on a track channel.
struct ChannelPlayEntry {
    int32_t start = kPlayListEnd; // song position; kPlayListEnd ends the list
    int32_t file_id = -1;
    int32_t region = -1;
    StreamFile* file = nullptr; // the driver's reference to the opened file
    int32_t region_length = 0;  // samples
    int32_t region_start = 0;   // first frame of the region in the file
    int32_t anchor = 0;         // samples from the region's start to the point on `start`
    StreamFile* fade_file = nullptr;
    int32_t fade_file_id = -1; // the fade file's pool id, for readers outside the driver
    int32_t fade_in_offset = 0, fade_in_length = 0;
    int32_t fade_out_offset = 0, fade_out_length = 0;
    int32_t cross_in_length = 0;     // frames at the start that the fade file plays
    int32_t cross_out_extension = 0; // frames of the following crossfade that are this region's
    bool cross_out = false;          // the fade-out piece is a crossfade into the next region
    int16_t repetition = 0;          // 0 the first pass of a looped region, then 1, 2, ...
    bool looped = false;
};

struct ChannelPlayList {
    std::vector<ChannelPlayEntry> entries; // sorted by start, the end record last
    int32_t capacity = 0;
};

// A family's play state: its scheduler thread's view of the song while it builds queues.
struct EnginePlayState {
    PlaySegment* free_list = nullptr;
    int32_t pool_size = 0;
    std::unique_ptr<PlaySegment[]> pool;
    TempoMap map; // over `map_units`, copied at the locate: builders never read the song
    SingleTempoMap scratch;
    std::vector<uint8_t> map_units;
    bool cycle = false;
    int32_t cycle_left = 0, cycle_right = 0;
    int32_t loop_start = 0, loop_end = kTempoMapEnd, loop_left = 0;
    int32_t loop_length = 0;
    int32_t locate_position = kBar1Position;
    int64_t samples_at_locate = 0;
    int64_t running_offset = 0;
    int64_t pass_base = 0;
    int64_t window_start = INT64_MIN;
    int64_t window_length = 0;
    int family = -1;
    int64_t family_position = 0;
    int32_t current_position = kBar1Position;
    bool mixdown = false;
    std::atomic<uint32_t> sequence{0}; // odd while a queue of this state is being changed
};

// The song-side answers the segment builder asks for; a null entry answers none.
struct PlaySegmentHooks {
    // The engine song's tempo map (the built-in 120 BPM map without one).
    TempoMap (*engine_tempo_map)(SingleTempoMap* scratch) = nullptr;
    // The engine song's cycle: true with the two locators when cycling applies.
    bool (*cycle)(int32_t* left, int32_t* right) = nullptr;
    // The engine song's clock advanced, its position.
    int32_t (*advance_song_clock)() = nullptr;
    // A file's driver reference for a family and channel, and a region's first frame and length.
    StreamFile* (*file_reference)(int family, int32_t file_id, int channel) = nullptr;
    bool (*region)(int32_t file_id, int32_t index, int32_t* start, int32_t* length,
                   int32_t* anchor) = nullptr;
    int32_t (*sample_rate)() = nullptr;
    // The region's leading word (its play-use count).
    int32_t (*region_leading_word)(int32_t file_id, int32_t index) = nullptr;
};
PlaySegmentHooks& PlaySegmentHooksOf();

// The segment pools: `per_family` nodes for each family's play state and for the mixdown's.
// False (nothing kept) when they cannot be had.
bool SegmentPoolsInit(int32_t per_family);
void SegmentPoolsRelease();
EnginePlayState& AudioPlayState(int family);
// Gives every channel's queue back to its family's pool.
void SegmentsReturnAll();

PlaySegment* SegmentTake(EnginePlayState& state);
PlaySegment* SegmentGive(PlaySegment* s, EnginePlayState& state);
// Inserts s into the queue so that s wins where it overlaps; answers the new head.
PlaySegment* SegmentInsert(PlaySegment* queue, PlaySegment* s, EnginePlayState& state);

// The channel's play data (Track records of the active slots), made on first use.
ChannelPlayback* AudioChannelPlayback(AudioChannelState* channel);
// Main thread: publishes a new list for the channel (null releases it) and marks its queue for a
// rebuild. Lists no builder holds any more are freed here.
void ChannelPlaylistPublish(AudioChannelState* channel, std::unique_ptr<ChannelPlayList> list);
void ChannelPlaylistRelease(AudioChannelState* channel);
// Main thread: the published list (valid until the next publish on this thread).
const ChannelPlayList* ChannelPlaylistOf(const AudioChannelState* channel);
void ChannelPlaybackRebuild(AudioChannelState* channel);
// The channel's changed flag (255 after a changed list) and its samples offset.
int8_t& ChannelPlaylistChanged(AudioChannelState* channel);
void ChannelSampleOffsetSet(AudioChannelState* channel, int32_t offset);

// Main thread, with the drivers paused: locates every family's play state at a song position
// (queues rebuild from there) and takes the engine song's tempo map and cycle for the builders.
void AudioPlayStateLocate(int32_t position, int64_t running_offset);
// True while the organise pass rewrites lists: builders then keep what they have.
std::atomic<bool>& AudioPlaylistsRebuilding();

// The family's play-list routine for its scheduler: (from, to, track index) -> queue.
DiskSchedulerRoutine AudioPlaylistRoutine(int family);
DiskSchedulerRoutine AudioRecordTargetRoutine(int family);
// Installs both routines into the driver layer, per family.
void AudioSegmentRoutinesInstall();

intptr_t AudioSegmentsRequest(int64_t from, int64_t to, AudioChannelState* channel);
PlaySegment* AudioChannelSegmentsBuild(int64_t from, int64_t to, AudioChannelState* channel,
                                       EnginePlayState& state);
// Main thread, with the drivers stopped: the segments the channel's published list gives for
// samples [from, to) with no cycle, their times in samples from song position 0 (the channel's
// position base taken as 0) and the driver's file references; the channel's own queue is kept.
// False when the segments could not all be had (no list, or no memory for them).
struct CollectedSegment {
    int64_t start = 0;
    int32_t length = 0;
    StreamFile* file = nullptr;
    int64_t frame = 0;
    int32_t phase = 0; // past `frame`, in 1/engine-rate frames (a file of another rate)
};
bool AudioChannelSegmentsCollect(AudioChannelState* channel, int64_t from, int64_t to,
                                 std::vector<CollectedSegment>* out);
PlaySegment* RecordTargetOf(AudioChannelState* channel);
void RecordTargetSet(AudioChannelState* channel, PlaySegment* target);
// Bits of the families that asked for segments since the mask was cleared.
std::atomic<uint32_t>& AudioSegmentRequestMask();

// The frame of the file being played now, -1 when unknown or when the queues changed meanwhile.
int32_t AudioFilePlayPosition(int32_t file_id);
// A region's start, length or anchor changed: lists take the new values, or ask for an organise.
void AudioRegionChangedUpdate(int32_t file_id, int32_t region_index);
// Set to 1 when a change needs the organise pass (any nonzero value: organise before playing).
std::atomic<uint16_t>& AudioOrganizeRequest();

// The audio preview: one region (or range) of one file on a track channel, outside the song.
struct PreviewHalf {
    PlaySegment* queue = nullptr;
    PlaySegment segment; // the range as one segment (link 0), its length in the file's frames
    PlaySegment played;  // the range as played once: its length in engine samples
    int32_t file_id = -1;
    int32_t region = -1; // -1: a free range
    int16_t channel = -1;
    int8_t family = -1;
    int16_t loop = 0; // 0 once, negative at least every second, positive at least every 1,280
    std::atomic<uint8_t> requests{0};
    int8_t built_family = -1;
};
struct PreviewRecord {
    PreviewHalf half[2];
    bool restart_at_request = false;
};
// Sets up (or with null ends) the preview; the record stays the caller's.
void AudioPreviewSet(PreviewRecord* preview);
bool AudioPreviewActive();
PreviewRecord* AudioPreview();
PlaySegment* PreviewSegmentsBuild(int64_t from, int64_t to, AudioChannelState* channel,
                                  EnginePlayState& state);
void PreviewLoopSet(int16_t loop);
// High half: a restart requested; low half: 1 when the windows were told.
int32_t AudioPreviewRangeSet(int32_t file_id, int32_t region, int32_t start, int32_t end, bool keep);
// Installed by the windows and the transport link; a null entry does nothing.
struct PreviewHooks {
    void (*region_changed_message)(int32_t file_id, int32_t region) = nullptr;
    void (*restart_request)() = nullptr;
    int32_t (*file_frames)(int32_t file_id) = nullptr;
    int32_t (*linked_partner)(int32_t file_id, bool* right_side) = nullptr;
};
PreviewHooks& AudioPreviewHooks();

} // namespace mizar::audio
