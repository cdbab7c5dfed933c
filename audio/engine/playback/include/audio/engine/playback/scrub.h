#pragma once
// Audio scrubbing: while the user drags the song position, the tracks of a family with variable
// speed play a window of segments around it at a speed set from the distance between the mouse
// and the audio. The speed word is 16.16 fixed point by name, but its largest step ("Normal",
// 16,384 << 16) and the tempo shown (speed x tempo / 2^30) make 2^30 normal speed: so it is here.
// GUI thread.
#include <cstdint>
#include <memory>

#include "audio/engine/driver_slots.h"
#include "audio/engine/mix_graph.h"

namespace mizar::audio {

constexpr int8_t kScrubOff = 0, kScrubOn = 1, kScrubBuilding = -2 /* 254 */, kScrubSampleEditor = -1;
constexpr int32_t kScrubNormalSpeed = 1 << 30;
constexpr int32_t kScrubMaxStepNormal = 16384, kScrubMaxStepDouble = 32767;
constexpr int32_t kScrubHoldDistance = 12288;
constexpr int32_t kScrubWindowHalf = 0x960000, kScrubWindowFull = 0x1E00000;
constexpr uint32_t kPrefScrubResponse = 379, kPrefMaxScrubSpeed = 8823;
constexpr uint32_t kSongScrubFlags = 307; // bit 3: no audio scrubbing in this song
constexpr int kScrubMessageTempo = 1047;

struct ScrubState {
    int8_t mode = kScrubOff;
    int family = -1;
    int32_t origin = 0;
    int32_t speed = 0, kept_speed = 0;
    int32_t step = 0;
    uint32_t next_tick = 0;
    int32_t shown_tempo = 0;
    uint32_t mask = 0;
    int routed = 0;
};
ScrubState& Scrub();
void ScrubReset();

// What scrubbing asks of the drivers, the arrange and the transport; null entries answer none.
struct ScrubHooks {
    bool (*varispeed)(const AudioDriverSlot* slot) = nullptr; // the family plays at a variable speed
    bool (*multichannel)(const AudioDriverSlot* slot) = nullptr;
    int32_t (*speed)(int family) = nullptr;
    int32_t (*set_speed)(int family, int32_t speed) = nullptr; // 0 when it took it
    // Routes a track channel to scrub output `output` of its family; -1 routes it back.
    void (*route)(AudioChannelState* channel, int output) = nullptr;
    // The track channels of `family` selected in the arrange (bits by index below 32); 0 for none.
    uint32_t (*selected)(int family) = nullptr;
    uint8_t (*song_flags)() = nullptr;
    uint32_t (*coarse_tick)() = nullptr;
    bool (*hold_override)() = nullptr; // modifier bit 5
    int32_t (*song_position)() = nullptr;
    void (*set_song_position)(int32_t position) = nullptr;
    int32_t (*tempo)() = nullptr;
    void (*set_time_base)(int32_t tempo) = nullptr;
    void (*post_message)(int message) = nullptr;
    void (*refresh_audio_window)() = nullptr;
    // The samples a routed channel plays while scrubbing (null: none), and the family's scrub
    // play switched on at `position` (frames into the window) or off.
    void (*play_source)(AudioChannelState* channel, std::shared_ptr<const ScrubSource> source) = nullptr;
    void (*scrub_on)(int family, bool on, int64_t position) = nullptr;
};
ScrubHooks& ScrubHooksOf();

// The window of song positions around `position`: [start, end).
struct ScrubWindow {
    int32_t start = 0, end = 0;
};
ScrubWindow ScrubWindowFor(int32_t position);
// The full-speed distances by "Scrub Response" (1 Slow .. 4 Faster; out of range clamped).
int32_t ScrubResponseDistance(int response);
// The next speed step from the distance `d` (song positions, or frames for the sample editor)
// and the previous step; a step grows at most `most_growth` times from one update to the next.
int32_t ScrubNextStep(int32_t d, int32_t previous, int32_t maximum, int32_t response_distance,
                      int32_t most_growth = 16);

int ScrubStart(int32_t position);
uint32_t ScrubPrepare(int32_t position);
int ScrubMove(int32_t target);
int ScrubEnd();
// The window's samples of one track channel: its segments from window start `from` (samples
// from song position 0), at most `frames` long. Null when they cannot be had.
std::shared_ptr<const ScrubSource> ScrubSourceBuild(AudioChannelState* channel, int64_t from, int64_t frames);
// At most a minute of each track is held while scrubbing.
constexpr int32_t kScrubMostSeconds = 60;

// The sample editor's scrub: from `frame` of the file (the left half of a split pair) inside
// [from, to), while `held` answers true with the frame under the mouse (told the frame the audio
// is at, -1 while a plain pre-listen plays), the family's scrub plays
// the file at a speed that follows the mouse (the pre-listen channel, the partner half on the next
// one), and the frame the audio reached is answered. Without a family of variable speed, or with
// Ctrl (modifier bit 3) held, a plain pre-listen plays from `frame` until release and -1 is
// answered; -1 too when nothing could play (the song plays, no channel, no file, the family
// did not start).
using ScrubHeldFn = bool (*)(void* context, int32_t reached, int32_t* frame);
int32_t SampleEditorScrub(int32_t frame, int32_t file_id, int32_t from, int32_t to, int modifiers,
                          ScrubHeldFn held, void* context);
// Half of the longest stretch of a file the sample editor's scrub holds, in seconds.
constexpr int32_t kScrubEditorHalfSeconds = 30;

// The transport's scrub requests reach these once installed, and the ASIO family's drivers
// scrub through their graphs (hooks left null are filled).
void AudioScrubInstall();
void AudioScrubDriversInstall();

} // namespace mizar::audio
