#pragma once
// Start, stop, pause and resume of the active audio drivers, the preparation before a start, the
// drivers' positions and the engine latency. Every change of what the engines stream is
// bracketed by AudioEnginePause and AudioEngineResume: the pause answers one state word (high
// half the families whose streaming it paused, low half those whose playback it stopped) and the
// resume restarts exactly that. The pair may be called from any thread; calls from two threads
// are serialised, a nested call on one thread answers 0 and its resume does nothing.
#include <cstdint>

#include "audio/engine/driver_slots.h"

namespace mizar::audio {

// What the transport asks of other subsystems; a null entry does nothing.
struct AudioTransportHooks {
    int32_t (*song_position)() = nullptr;    // the current song's position, its clock advanced
    bool (*has_song)() = nullptr;            // a current song exists
    int32_t (*song_time_word)() = nullptr;   // the song's time word for the MIDI time base
    bool (*song_time_base_flag)() = nullptr; // the song's flag for a zero-family start
    void (*set_midi_time_base)(int32_t) = nullptr;
    void (*rate_follow_source)() = nullptr;   // rates follow their sources again
    void (*midi_stopped)() = nullptr;         // the MIDI side hears of a stop
    void (*song_stopped)() = nullptr;         // the song side hears of a stop
    void (*audio_files_starting)() = nullptr; // the audio file side hears of a start
    void (*apply_config)(int32_t value) = nullptr;
    void (*mixer_prepare)() = nullptr;
    void (*mixer_start_checked)() = nullptr;
    void (*recording_stop)() = nullptr;
    bool (*preview_active)() = nullptr;
    int (*preview_family)() = nullptr;
    // The current song pointer kept across a driver start that may run song code meanwhile.
    void (*song_pointer_push)() = nullptr;
    void (*song_pointer_pop)() = nullptr;
    // Runs the organise pass when one is requested or the song changed (main thread only).
    void (*organize_pending)() = nullptr;
};
AudioTransportHooks& AudioTransport();

struct AudioTransportState {
    uint32_t playing_mask = 0;
    uint32_t streaming_mask = 0;
    uint32_t prepared_mask = 0;
    bool prepared = false;
    int stop_nesting = 0;
    int start_nesting = 0;
    int32_t engine_state = 0; // 6 after a stop
    int preparing_family = -1;
    int32_t start_position = 0;
    int32_t start_sample = 0;
    int32_t engine_position_at_start = 0;
    bool position_valid = false;
    uint32_t varispeed_mask = 0;
    int32_t latency = 0;
    int32_t position_base = 0;
    int32_t position_mode = 0;
    bool keep_position = false;
    bool one_shot_start = false; // the first candidate family in chain order uses it up
    bool start_check = false;    // the host's start-check flag
    bool time_base_locked = false;
    int32_t time_scale = 0;
    int32_t pending_locate = -1; // the host's pending locate position (-1 none)
    bool locate_running = false;
    // Set while a play start prepares the drivers it resumes at once: a device that waits for
    // the engine may hold its first block for the play.
    bool resume_follows = false;
    int32_t update_word = 0; // -1 after every start, stop, pause and resume
    int8_t recording_state = 0;
    int8_t monitoring = 0;
    int32_t recording_pending = 0;
    int32_t pending_level = 0;
    int32_t tempo_value = 1200000; // the tempo taken at the last start
};
AudioTransportState& AudioTransportStateOf();

// Brings the channels' play lists up to date before the drivers start (main thread; elsewhere
// nothing happens).
void AudioOrganizeBeforePlay();

uint32_t AudioEnginePause();
void AudioEngineResume(uint32_t state);

uint32_t AudioDriversPlayingMask();
uint32_t AudioDriversRunningMask();
uint32_t AudioDriversStop();
uint32_t AudioDriversStart();
uint32_t AudioDriversStartKeepPosition();
uint32_t AudioDriversPauseStreaming();
int32_t AudioDriversResumeStreaming();
void AudioDriversPrepare(uint32_t mask);
void AudioDriversSetPositionBase(int32_t value);
// Stores the position mode and hands it to every active family.
void AudioDriversSetPositionMode(int32_t mode);
int32_t AudioDriversPositionMode();
int32_t AudioFamilyPosition(int family);
int32_t AudioFamilyPosition2(int family);
int32_t AudioDriversLatency();

// A play's start hand-over. The resumed driver offers when its first block, rendered from the
// start position, is heard (platform microseconds); the song clock takes the offer and starts
// then, or the first block finds it untaken (a clock already running, an external sync) and
// runs the blocks the output latency covers unheard, so the audio keeps to the clock.
void AudioStartWaitOffer(uint64_t heard_us);
bool AudioStartWaitTake(uint64_t* heard_us); // the song clock's start; true: wait until then
bool AudioStartWaitTaken();                  // the first block: true when the clock waits for it
void AudioStartWaitCancel();

// True on the thread that first asked (the program's main thread).
bool AudioOnMainThread();
void AudioMainThreadSet();

} // namespace mizar::audio
