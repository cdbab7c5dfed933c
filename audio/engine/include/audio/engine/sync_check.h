#pragma once
// The audio/MIDI synchronisation check: while the song plays with audio streaming, the audio
// idle compares the song position with the leading audio family's position, nudges the song
// clock when the two drift apart, measures the real sample rate when the drift persists (and
// warns, at most five times a run), and keeps the other families' offsets against the leading
// one. Also the rate following of each family's sync mode and the varispeed switches. GUI thread
// (positions are read through the drivers' lock-free counters).
#include <cstdint>
#include <string>
#include <vector>

#include "audio/engine/driver_slots.h"

namespace mizar::audio {

// What the check asks of the MIDI and song side; null entries answer no, 0 or nothing.
struct SyncCheckHooks {
    bool (*engine_song_current)() = nullptr; // the current song is the song the engine plays
    bool (*playing)() = nullptr;
    bool (*recording_prepared)() = nullptr;
    int32_t (*advance_song_clock)() = nullptr; // the song position, its clock advanced
    void (*nudge)(int32_t delta) = nullptr;    // SongClockNudge on the engine song
    int32_t (*time_base_step)() = nullptr;     // position units per timer step
    int32_t (*mode_word)() = nullptr;          // negative: restarting; positive: a new reference
    bool (*locked)() = nullptr;                // the MIDI side follows the external sync
    bool (*confirmed)() = nullptr;
    uint8_t (*sync_flags)() = nullptr; // the song's: 0x19 external sync
    uint32_t (*sync_state_word)() = nullptr;
    void (*transport_stop)() = nullptr;
    void (*time_base_set)() = nullptr;       // the MIDI time base is set again
    uint8_t (*sync_preferences)() = nullptr; // 0x40 check off, 0x80 high-resolution clock
    uint64_t (*ms_clock)() = nullptr;        // the platform's tick count when null
    uint64_t (*us_clock)() = nullptr;        // the high-resolution counter
    int32_t (*song_rate)() = nullptr;        // the drivers' common rate when null
    // The streaming drivers run on a device's own sample clock; the MIDI side follows no clock
    // a program thread makes up (null: they do).
    bool (*device_clock)() = nullptr;
    // The MIDI engine's measured and nominal time-code frame rates while it runs its own clock;
    // false (or null) passes none to the rate followers.
    bool (*mtc_rate_pair)(MtcRatePair* pair) = nullptr;
};
SyncCheckHooks& SyncCheckHooksOf();

struct SyncCheckState {
    int64_t next_check = 0;
    bool restart = false;
    uint32_t last_state_word = 0;
    int32_t time_unit = 1000;
    int64_t reference_time = 0;
    int32_t reference_song = 0, reference_engine = 0;
    int32_t last_song = 0, last_engine = 0;
    int32_t song_delta = 0, engine_delta = 0;
    int32_t last_difference = 0, sign_run = 0;
    int32_t corrections = 0, waits = 0, repeats = 0;
    int32_t measured_rate = 0, current_rate = 0;
    int32_t lowest = 0, highest = 0;
    int32_t minimum_time = 30;
    int32_t tolerance = 1;
    int32_t alert_budget = 5;
    uint32_t varispeed_mask = 0;
    int32_t status = -1; // -1 idle, 0 measuring, -3 waiting
    int64_t last_clock = 0;
    int64_t next_offsets = 0;
    bool measuring = false;
    int32_t speed_factor = 0xffffff;
};
SyncCheckState& SyncCheck();

void AudioSyncCheck();
void AudioSyncCheckReset();
int64_t AudioSyncClockMs();
bool AudioRateWithin(int32_t reference, int32_t value, int32_t percent);
int AudioSyncMasterFamily();
void AudioRatesFollow();
int32_t AudioSlotSetRate(AudioDriverSlot* slot, int32_t rate);
int32_t AudioSlotSetSampleRate(AudioDriverSlot* slot, int32_t rate);
uint32_t AudioDriversVarispeedMask(int family);
uint32_t AudioDriversRateOffsetMask(int family);
// factor: 2.30 fixed point (0x40000000 = 1.0).
int32_t AudioDriversApplyPitch(int32_t factor);
int32_t AudioDriversPitchFactor();
int32_t AudioFamilySetVarispeed(int family, int which, int channel, bool on);

// The synchronisation window's fields in display order: code, height in pixels and label.
struct SyncWindowField {
    int code;
    int height;
    const char* label;
};
const std::vector<SyncWindowField>& AudioSyncFieldsInit();
// A field's value now; the first "M-A:" field also keeps the lowest and highest difference while
// the check measures (so those two only move while the window asks).
int64_t AudioSyncWindowValue(int code);
// "Time:": the measuring time as hours, minutes and seconds.
std::string AudioSyncTimeText();
// 16 + the fields + 16 + 16 per active family.
int AudioSyncWindowHeight();
constexpr int kSyncWindowWidth = 136;
// What the window is told after each pass (installed by the window side; null: none open).
void (*&AudioSyncWindowRefreshHook())();

} // namespace mizar::audio
