#pragma once
// The link between the MIDI transport (song position, playback) and the audio drivers (sample
// clocks): locating the audio side before playback, starting it at once or when the engine tick
// reaches the located position, late starts with a pre-roll, and the position and cycle jumps the
// engine tick reports. GUI thread, except the two notices, which the engine thread calls.
#include <atomic>
#include <cstdint>

namespace mizar::audio {

enum AudioLocateMode : uint16_t {
    kLocateStop = 0,
    kLocatePlay = 1,
    kLocatePrepare = 0xFFFF,
    kLocateOnly = 0xFFFE
};

constexpr int32_t kNoRecordStop = 0x7f000000;
constexpr int32_t kJumpSnap = 10240;     // 40 ticks
constexpr int32_t kPrerollFirst = 44100; // samples
constexpr uint32_t kWaitLimitTicks = 60; // coarse ticks (16 ms): about a second
constexpr int kPrerollRestartLimit = 16; // a song that keeps jumping back gives up

// What the link reads of the song and the MIDI engine; null entries answer "no" or 0.
struct TransportLinkHooks {
    // The song position, its clock advanced while it plays; the drivers' view of it when null.
    int32_t (*song_position)() = nullptr;
    bool (*song_playing)() = nullptr;
    bool (*song_recording)() = nullptr;
    void (*set_song_recording)(bool on) = nullptr;
    bool (*cycle_on)() = nullptr;
    bool (*replace_cycle)() = nullptr;
    int32_t (*left_locator)() = nullptr;
    int32_t (*right_locator)() = nullptr;
    // The autopunch range; off answers 0 and kNoRecordStop.
    int32_t (*autopunch_in)() = nullptr;
    int32_t (*autopunch_out)() = nullptr;
    bool (*synchronised)() = nullptr; // sync bits 0, 3 or 4 of the song
    bool (*sync_bit0)() = nullptr;
    bool (*punch_in_pending)() = nullptr;
    int32_t (*punch_in_start)() = nullptr;
    bool (*tick_running)() = nullptr; // the engine tick's running byte
    // The engine tick calls `routine` once the song reaches `position`.
    void (*tick_pending)(int32_t position, int32_t (*routine)()) = nullptr;
    int32_t (*look_ahead)() = nullptr; // the MIDI engine's look-ahead setting
    int32_t (*sync_lock_value)() = nullptr;
    int32_t (*current_track_channel)() = nullptr;
    void (*stop_recording)() = nullptr; // through the transport
    void (*set_song_position)(int32_t position) = nullptr;
    int (*jump_flags)() = nullptr;      // bit 1 cycle jump, bits 0 and 2 other jumps
    bool (*is_played_song)() = nullptr; // the notice is about the song being played
    bool (*scrubbing)() = nullptr;
    bool (*preview_set_up)() = nullptr;
    void (*audio_window_refresh)() = nullptr;
    bool (*rate_changing)() = nullptr;  // a family is changing its rate
    uint32_t (*tick_count)() = nullptr; // coarse ticks; the platform's when null
    void (*sleep)() = nullptr;          // one short sleep inside a wait; 1 ms when null
    int32_t (*missing_fades)() = nullptr;
    void (*update_fades)() = nullptr;
    // The record side (filled by the recording): punch-on-the-fly standby and the re-arm.
    bool (*punch_on_the_fly)() = nullptr;
    int32_t (*record_state)() = nullptr;
    int32_t (*punch_state)() = nullptr;
    bool (*any_armed)() = nullptr;
    int32_t (*punch_standby_start)(int32_t position) = nullptr;
    int32_t (*record_rearm)(int32_t position) = nullptr;
    uint32_t (*record_families)() = nullptr;
    void (*standby_stop_keep)() = nullptr; // marks the standby not to be finished by a stop
};
TransportLinkHooks& TransportLinkHooksOf();

struct TransportLinkState {
    std::atomic<int32_t> pending_position{0}; // 0: none
    uint32_t pending_time = 0;
    int32_t last_located = -1;
    int nesting = 0;
    int32_t preroll = kPrerollFirst;
    std::atomic<int32_t> pass_count{0};
    std::atomic<int32_t> update_word{0};
    std::atomic<int64_t> sample_counter_growth{0}; // what cycle jumps added to the drivers' counter
    std::atomic<uint8_t> marker_jump{0};
    uint16_t cycle_record = 0;
    bool preview_restart = false;
    uint32_t preview_restart_time = 0;
    bool forced_locate = false;
    uint8_t do_not_finish = 0;
    // Counted for tests: driver stops and starts the link asked for, and given-up pre-rolls.
    uint32_t stops = 0, starts = 0, preroll_giveups = 0;
};
TransportLinkState& TransportLink();
void TransportLinkReset();

int32_t SongPositionNow();
bool AudioWaitTickRuns();
int32_t AudioWaitTickThenPosition();
void AudioWaitCycleStart();
uint32_t AudioFamiliesChanged();
bool AudioSyncLocked(bool strict);

int32_t AudioLocate(int32_t position, uint16_t mode);
uint32_t AudioSideStop();
void AudioPlayFrom(int32_t position);
void AudioRelocate();
void AudioPendingLocateRun(uint32_t delay);
int AudioPrerollStart();
void AudioPreviewRestartRequest();

// Engine thread.
void AudioPositionJumpNotice(int32_t old_position, int32_t reference, int32_t new_position);
void AudioPlaybackStartNotice();

} // namespace mizar::audio
