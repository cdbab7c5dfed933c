#pragma once
// The audio preferences as pages of lines over the preferences block, their change reactions,
// the sync-mode fields, the surround mapping and the wave player's device list. A page is data:
// each line says what it shows and which byte or bit of the block it edits; the window that
// draws it stores the new value and calls the handler the line names. GUI thread.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/engine/driver_slots.h"

namespace mizar::audio {

namespace prefs {
constexpr uint32_t kAudioFlags384 = 384, kAudioFlags385 = 385, kKlangdeckInput = 382, kMaxScrubSpeed = 8823,
                   kSyncModes = 8708, kWavePlayerOn = 8742, kWavePlayerDevice = 8743, kAsioDelayIn = 8776,
                   kAsioDelayOut = 8777, kPluginOptions = 8778, kCardClock = 8780, kFamiliesLaunched = 8808,
                   kFamiliesEnabled = 8812, kFamiliesThird = 8816, kAudio8821 = 8821, kVsType = 12024,
                   kProcessorType = 12125, kPcAvDriverName = 12772, kPcAvDriverNameLength = 64,
                   kSurroundOutputTable = 12836, kInstrumentTune = 13010, kSampleAccurate = 43284;
constexpr uint16_t kInitSurround = 0x1000, kInitCard = 0x0020;
} // namespace prefs

// Big-endian 32-bit values addressed by their lowest-order (last) byte.
uint32_t ReadBE32At(const uint8_t* lowest);
void WriteBE32At(uint8_t* lowest, uint32_t value);
void OrBE32At(uint8_t* lowest, uint32_t value);

// The offset of a family's driver record in the block (families 1, 5, 8, 9), else 0.
uint32_t AudioDriverPrefsRecordOffset(int family);
bool AudioFamilyUniversalTrackmode(int family);
// Copies the block's sync modes and the free-sync default into the chain state.
void AudioPrefsToChain();

// Surround: nine speaker positions L R ML MR RL RR RM C LFE, three presets.
constexpr int kSpeakerCount = 9;
enum SurroundPreset { kSurroundDefault = 0, kSurroundItu = 1, kSurroundWg4 = 2 };
extern const int8_t kSurroundPresetTable[3][kSpeakerCount];
extern const char* const kSpeakerShortNames[kSpeakerCount];
void SurroundPresetApply(int preset);
// Every active slot's first track record is routed again, and the configuration pushed again.
void SurroundMappingChanged();

// Sync modes.
int AudioSyncModeEffective(const AudioDriverSlot* slot, int stored);
const char* AudioSyncModeName(int value, int family, bool in_popup);
struct SyncModeRange {
    int minimum = 0, maximum = 0, width = 0; // width 240 when the long name can show
};
SyncModeRange AudioSyncModeClick(int family);
// After the field stored `value` over `previous`: answers the value that stays.
int AudioSyncModeChanged(int family, int value, int previous);
int AudioDigitalSyncSourceCheck(AudioDriverSlot* slot);

// The family's enable switch has flipped its bit in the block's mask: answers 1 when the family
// was enabled (and offered a start), 0 otherwise (also when the switch was put back).
int AudioFamilyToggled(int family);

// The objects whose change has a reaction.
enum class AudioPrefObject {
    DelayCompensation,
    ForceSplitStereo,
    NewStyleObjects,
    ColoredObjects,
    UniversalTrackmode,
    LargerDiskBuffer,
    Busses64,
    AsioDelayOut,
    AsioDelayIn,
    MaxStreams,
    AsioDriver,
    AsioClockSource,
    PcAvDriver,
    Bits24,
    SoftwareMonitoring,
    ProcessBufferRange,
    DirectIoBufferSize,
    DirectIo16,
    KlangdeckBufferSize,
    KlangdeckInput,
    WavePlayer,
    Other,
};
// `family` is the section's family (driver records), `index` a driver popup's new index.
void AudioPrefsChanged(AudioPrefObject object, int family, int index = 0);
void VsTypeChanged();

// What the reactions ask of other subsystems; null entries do nothing.
struct AudioPrefsHooks {
    void (*post_message)(int message) = nullptr; // internal message to every window
    bool (*recording_or_bounce)() = nullptr;
    void (*recording_setup_update)() = nullptr;
    void (*stop_playback)() = nullptr;
    void (*apply_clock_source)(AudioDriverSlot* slot) = nullptr;
    void (*apply_klangdeck_input)() = nullptr;
    void (*redraw)() = nullptr;
    // The wave player's output device names (false past the last) and its open/close.
    bool (*wave_device_name)(int index, std::string* name) = nullptr;
    int32_t (*wave_player_open)(int device) = nullptr;
    void (*wave_player_close)() = nullptr;
    bool (*slot_has_24bit)(const AudioDriverSlot* slot) = nullptr; // default: kSlot24BitFiles
};
AudioPrefsHooks& AudioPrefsHooksOf();

// Words the settings windows leave for the engine: the Preferences and Metronome Settings windows
// set `driver_state` to 1 when they open; a change of "Use Unified Virtual and Classic MIDI
// Engine" sets bit 0 of `reconfigure_request`. Read and cleared by the engine's side.
struct AudioSharedWords {
    std::atomic<int32_t> driver_state{0};
    std::atomic<uint16_t> reconfigure_request{0};
};
AudioSharedWords& AudioShared();

// Counters the tests read.
struct AudioPrefsCounters {
    uint32_t engine_pauses = 0, config_changed = 0, relaunch_questions = 0;
    int last_relaunch_family = -1;
};
AudioPrefsCounters& AudioPrefsCountersOf();

// The wave player's devices: cells of 48 characters, the name from the second on. Without any
// device the list is the single text "No Driver" and the maximum 0.
struct WavePlayerDevices {
    std::vector<std::string> cells;
    int maximum = 0;
    bool any = false;
};
const WavePlayerDevices& WavePlayerDeviceList();
void WavePlayerPrefsInit();
void WavePlayerPrefsApply();
void WavePlayerDevicesReset();

// A line of a page.
enum class PrefsLineKind { Group, Switch, Popup, Number, Button, Label, Frame, Text };
struct PrefsLine {
    PrefsLineKind kind = PrefsLineKind::Label;
    std::string text;
    uint32_t offset = 0; // the byte it edits (0: none)
    uint8_t bit = 0;     // switches: the bit; inverted switches show checked while it is clear
    bool inverted = false;
    int minimum = 0, maximum = 0;
    int family = -1; // the section's family
    AudioPrefObject object = AudioPrefObject::Other;
    std::vector<std::string> items; // popup names, from `minimum` on
    int x = 0, y = 0;
};
// Whether a switch shows checked, or a popup's or number's shown value, on the block.
bool PrefsLineChecked(const PrefsLine& line, const uint8_t* block);
int PrefsLineValue(const PrefsLine& line, const uint8_t* block);

std::vector<PrefsLine> AudioPrefsPage(int x, int y);
std::vector<PrefsLine> AudioDriverPrefsPage(int x, int y, int which);
// Speakers outside `speaker_mask` (bit per position) show a grey frame; 0 means all nine.
std::vector<PrefsLine> SurroundPrefsPage(int x, int y, uint32_t speaker_mask);
std::vector<PrefsLine> AudioSyncModeFormLines();

// The load-time steps that need the driver lists and the card: the two driver popups' indexes
// from the stored names, the card's defaults and the surround default (see AudioPrefsCheck).
struct AudioDriverPopup {
    int index = -1, maximum = -1;
};
struct AudioPrefsPopups {
    AudioDriverPopup asio, pcav;
};
AudioPrefsPopups& AudioPrefsPopupsOf();
struct AudioPrefsCheckHooks {
    std::vector<std::string> (*asio_drivers)() = nullptr;
    std::vector<std::string> (*kapi_drivers)() = nullptr;
    void (*card_defaults)() = nullptr;
    void (*sampler_defaults)() = nullptr;
    void (*level_table_build)() = nullptr;
    void (*processor_path)(int index) = nullptr;
};
AudioPrefsCheckHooks& AudioPrefsCheckHooksOf();

} // namespace mizar::audio
