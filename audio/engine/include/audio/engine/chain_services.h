#pragma once
// Services over all active audio drivers at once: the families' start at program start, sample
// rate changes, the periodic poll from the audio idle, standby recording, streaming without
// playback, relaunching a family and its "Control Panel" button. GUI thread.
#include <cstdint>

#include "audio/engine/driver_slots.h"

namespace mizar::audio {

// Program start tries the families in this order (Klangdeck, Direct I/O, DS2416, PC AV, VS, ASIO).
constexpr int kFamilyLaunchOrder[6] = {5, 8, 7, 1, 3, 9};
constexpr int32_t kSegmentsPerFamily = 4096;
constexpr int32_t kEndStandbyHardDisk = 18500;
constexpr int32_t kErrOverload = -10011, kErrDiskOverload = -10010;

// What the chain services ask of other subsystems; a null entry answers none or does nothing.
struct AudioChainHooks {
    int (*modifiers)() = nullptr;              // the modifier keys held at start (Alt alone: 16)
    void (*queue_driver_prompt)() = nullptr;   // defers AudioSelectDriverPrompt
    void (*open_preferences_page)(const char* page) = nullptr;
    void (*close_progress)() = nullptr;
    void (*load_io_labels)(int family) = nullptr;
    void (*wave_player_prefs_init)() = nullptr;
    bool (*sampler_present)() = nullptr;
    void (*sampler_scan)() = nullptr;
    void (*startup_line)(const char* text) = nullptr;
    void (*audio_files_install)() = nullptr;
    bool (*transport_running)() = nullptr;
    void (*transport_stop)() = nullptr;
    bool (*engine_playing)() = nullptr;
    int32_t (*song_tempo)() = nullptr;
    void (*pending_scan)() = nullptr;          // the audio objects' pending scan
    void (*flush_parameters)(AudioDriverSlot*) = nullptr;
    int (*live_input_family)() = nullptr;      // the family whose instrument gets live MIDI, -1 none
    bool (*rewire_quit_check)(bool* installed) = nullptr;
    uint32_t (*tick_count)() = nullptr;        // 16 ms ticks; the platform's when null
    // The mixer switches the channel's configuration record to its recording state or back.
    void (*config_record_recording)(AudioChannelState*, bool recording) = nullptr;
    void (*transport_display_refresh)() = nullptr;
};
AudioChainHooks& AudioChainHooksOf();

struct AudioChainState {
    // Audio preferences: the family masks (launched, enabled, third) and two option bits.
    uint32_t families_launched = 0, families_enabled = 0, families_third = 0;
    bool overload_message = true;   // "Audio engine overload message"
    bool prefader_metering = false;
    bool preferences_changed = false;
    int first_started_family = -1;
    uint32_t primary_family_bit = 0;
    int busy = 0;
    int32_t standby_start = 0, standby_end = 0;
    bool standby_hard_disk = false;
    int standby_family = -1;  // the family that entered standby first
    int32_t standby_flag = 0; // positive while a standby is armed
    uint32_t poll_stamp = 0;
    int32_t last_tempo = 0;
    uint32_t meter_mask = 0;
    AudioDriverSlot* refreshing = nullptr;
    uint32_t streaming_excluded = 0;
    // Audio preferences: the stored sync mode of each family (1 MTC continuous, 2 MTC trigger with
    // speed detection, 3 MTC trigger, 4 external or free, 5 digital) and the preference that
    // lets family 0 run free when none is stored.
    int8_t sync_modes[kFamilyCount] = {};
    bool free_sync_default = false;
};
AudioChainState& AudioChain();

uint32_t AudioFamilyEnabledBit(int family, int which);
// The sync mode a slot runs in, from its family's stored mode and what the driver can follow.
int AudioSlotSyncMode(const AudioDriverSlot* slot);
// Stores the effective mode for every active family whose stored one is none of 1 to 6.
void AudioSyncModesNormalize();

int32_t AudioEnginesStart();
void AudioSelectDriverPrompt();
int32_t AudioSetSampleRate(int32_t rate);
int32_t AudioLowestSupportedRate();
int32_t AudioDriversQueryMask(int16_t selector);
void AudioPreFaderMeteringNote();
uint32_t AudioDriversPoll();
// Every active driver takes its meters from the engine; answers (and keeps for the meter reads)
// the families whose refresh succeeded.
uint32_t AudioDriversRefreshMeters();

uint32_t AudioDriversSetStandby(int family, bool begin);
int32_t AudioDriversSetStandbyRange(int family, int32_t start, int32_t end);
bool AudioStandbyRangeHolds();
int32_t AudioDriverRecordFileCall(int family, StreamFile* file, bool start);

// The channel's pending standby: 0 tests it, 1 clears it, 2 tests it after clearing it on an
// armed channel.
bool AudioChannelStandbyPending(AudioChannelState* channel, int access);
// Record streams of Track channels: the channel's input object links its input and its record
// stream opens; the armed state after the call (open) or 1 when a stream was closed (close).
int8_t AudioChannelRecordOpen(AudioChannelState* channel);
int AudioChannelRecordClose(AudioChannelState* channel);

uint32_t AudioEngineObjectsStreaming();
void AudioDriversUpdateStreaming(int except_family);

int AudioDriverRelaunchQuery(int family, int mode);
bool AudioReWireQuitCheck(int family);
int32_t AudioDriverOpenControlPanel(AudioDriverSlot* slot);
int32_t AudioControlPanelButton(AudioDriverSlot* slot);

} // namespace mizar::audio
