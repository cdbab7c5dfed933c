#pragma once
// The audio side's main-thread housekeeping: the idle pass between messages, the release of the
// engine and the audio files while the program is in the background, the short suspension while
// the song position line is dragged, and the transport requests of the remote link. GUI thread;
// the engine thread only asks for the delayed stop.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::audio {

constexpr int kMessageBlink = 1080, kMessageAudioBack = 557;
constexpr uint32_t kBlinkTicks = 22;

// What the idle and the switch ask of other subsystems; null entries do nothing or answer 0.
struct AudioIdleHooks {
    void (*file_service)() = nullptr;         // the audio files' service
    int32_t (*record_pass_check)() = nullptr; // while recording, on a full pass
    int32_t (*record_state)() = nullptr;
    void (*sync_check)() = nullptr;
    uint32_t (*config_push_flags)() = nullptr;
    void (*config_push)(uint32_t flags) = nullptr;
    // Strip values the MIDI engine thread played into channel records, to the drivers; every pass.
    int32_t (*played_levels)() = nullptr;
    int (*armed_count)() = nullptr;
    bool (*overloaded)() = nullptr;
    bool (*highlighted_object)() = nullptr;  // the mixer's highlighted channel is an audio object
    void (*blink)(uint32_t flags) = nullptr; // to the mixer windows (message 1080)
    void (*graphics_tick)() = nullptr;       // the plug-in library's graphics tick
    // Remote requests.
    bool (*has_song)() = nullptr;
    bool (*song_playing)() = nullptr;
    bool (*slaved)() = nullptr;
    void (*transport_stop)() = nullptr;
    void (*transport_start)() = nullptr;
    void (*locate)(int32_t position) = nullptr;
    void (*set_tempo)(int32_t tempo) = nullptr;
    void (*set_cycle)(int32_t left, int32_t right) = nullptr;
    int32_t (*song_last_position)() = nullptr; // the clamp of a remote position; none when null
    // The switch: the engine song plays, the wait cursor, the audio files closed and opened
    // again (the names of those that could not be opened), windows redrawn.
    bool (*engine_playing)() = nullptr;
    void (*wait_cursor)(bool on) = nullptr;
    int (*files_close)() = nullptr;
    std::vector<std::string> (*files_reopen)() = nullptr;
    void (*redraw_all)(int message) = nullptr;
    void (*external_edit_reopen)(int32_t file) = nullptr;
    void (*standby_files_check)() = nullptr;
    bool (*release_in_background)() = nullptr; // the preference; the block's 384 bit 0x20 when null
    uint32_t (*tick_count)() = nullptr;        // coarse ticks (16 ms)
};
AudioIdleHooks& AudioIdleHooksOf();

struct AudioIdleState {
    uint16_t switched_away = 0;
    uint32_t suspended = 0; // bit 0
    uint32_t kept = 0;
    int32_t external_edit_file = -1;
    int32_t remote_kind = 0, remote_a = 0, remote_b = 0;
    std::atomic<uint8_t> stop_countdown{0};
    uint8_t blink_phase = 0;
    uint32_t next_blink = 0;
    int32_t idle_result = 0;
    uint32_t config_push_flags = 0; // bit 0 after the drivers were taken back
    uint32_t meters_refreshed = 0;  // milliseconds of the last meter refresh
    // Counted for tests.
    uint32_t delayed_stops = 0, files_closed = 0, files_reopened = 0, blinks = 0;
};
AudioIdleState& AudioIdleStateOf();
void AudioIdleReset();

int32_t AudioIdle(bool full);
void AudioDriversStopLater();
void AudioRemoteCommandQueue(int32_t kind, int32_t a, int32_t b);
void AudioRemoteCommandRun();
int32_t RemotePositionToSong(int32_t value);
int32_t AudioEngineSwitch(bool away);
void AudioSuspendForDrag();
void AudioResumeAfterDrag();
uint32_t AudioSuspendToggle(int arg);

} // namespace mizar::audio
