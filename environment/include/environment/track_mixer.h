#pragma once
// The track mixer's channel strips: one strip for each environment object a folder's tracks play
// through (tracks on one object, or on objects that address one destination, share a strip),
// their kinds and filters, the strip lookups the window and the control surfaces bank through,
// the channel record kept inside Instrument and Mapped Instr. objects, and the view settings
// with the Global View exchange of kind filters. GUI thread only.
#include <array>
#include <cstdint>

#include "song/arena.h"

namespace mizar::environment {

namespace mixer {
constexpr int kMapEntries = 8192, kMaxStrips = 900;
constexpr uint16_t kNoStrip = 0xFFFF;
// Strip kinds: one bit number each.
constexpr int kKindNone = 0, kKindMaster = 21, kKindOutput = 22, kKindBus = 23, kKindAux = 24, kKindInst = 25,
              kKindInput = 26, kKindOther = 28, kKindFolder = 29, kKindTrack = 30, kKindMidi = 31;
// Audio configuration record types.
constexpr int kConfigTrack = 64, kConfigInput = 65, kConfigAux = 66, kConfigInstrument = 67,
              kConfigOutput = 68, kConfigBus = 69, kConfigMaster = 70, kConfigMidi = 71;
// Row visibility word: a set bit hides the row.
constexpr uint16_t kRowVolume = 1u << 0, kRowPan = 1u << 1, kRowBank = 1u << 10, kRowProgram = 1u << 11,
                   kRowTrackName = 1u << 12, kRowInstrumentName = 1u << 13, kRowTrackNumber = 1u << 14,
                   kKeepTrackInRecord = 1u << 9, kKeepTrackInPlay = 1u << 15;
constexpr uint16_t RowAssign(int k) { // k 1..5: assignable rows 2 to 6
    return uint16_t(1u << (k + 1));
}
// Filter word: bits 5 to 15 hide kinds 21 to 31.
constexpr uint16_t kFilterMeters = 1u << 3, kFilterFollowSurface = 1u << 4, kFilterNoGlobalColumn = 1u << 11,
                   kFilterKinds = 0xFFE0, kFilterLow = 0x001F;
constexpr uint16_t KindFilterBit(int kind) {
    return kind >= 21 && kind <= 31 ? uint16_t(1u << (kind - 16)) : 0;
}
// Kinds 21 to 26, 30 and 31: what the kind buttons show.
constexpr uint16_t kButtonKinds = 0xC7E0;
constexpr uint8_t kOptionOneStripPerTrack = 0x80;
constexpr uint8_t kModeGlobalView = 0x01;
constexpr uint8_t kLinkFollowFolder = 0x02, kLinkScrollToTrack = 0x04;
// Strip widths and fader heights by index.
constexpr int kStripWidths[4] = {52, 42, 38, 22};
constexpr int kFaderHeights[4] = {40, 70, 110, 160};
constexpr int kKnobHeights[4] = {34, 36, 38, 40};
constexpr int kGlobalColumnWidth = 60;
// The song's controllers of the seven slots of every MIDI strip.
constexpr uint32_t kSongLayout = 352;
constexpr int kSlots = 7;
} // namespace mixer

// The channel record inside Instrument (from byte 160) and Mapped Instr. (from byte 4256) objects.
namespace chrec {
constexpr uint32_t kBytes = 50;
constexpr uint32_t kInInstrument = 160, kInstrumentCables = 210;
constexpr uint32_t kInMapped = 4256, kMappedCables = 4306;
constexpr uint32_t kProgram = 8, kBankMsb = 12, kBankLsb = 13, kActivity = 14, kSlots = 16, kChangeBits = 46,
                   kRedrawMask = 48;
constexpr uint32_t kEventPassed = 1u << 27, kLampOff = 1u << 11, kLampRedraw = 1u << 12;
constexpr uint16_t kNothingToRedraw = 4096;
constexpr uint32_t kGrowth = 128;
} // namespace chrec

// Object parameters the strips read and write.
namespace objparam {
constexpr uint32_t kVolume = 152, kPan = 153, kProgram = 154, kBank = 155, kBankMsb = 172, kBankLsb = 173;
constexpr uint32_t kFlags138 = 138, kAutomationMode = 63;
constexpr uint8_t kInUse = 0x08, kBankBit6 = 0x40;
constexpr uint8_t kProgramNotSent = 0x80;
// A Waveplayer object keeps its volume and pan at kVolume and kPan (bit 7 set until sent); the
// player sets bits 0 (volume) and 1 (pan) of this byte when it is given a new one.
constexpr uint32_t kWaveplayerChanges = 154;
constexpr uint8_t kWaveplayerChanged = 0x03;
} // namespace objparam

struct MixerStripMap {
    song::SongArena* song = nullptr;
    int32_t folder = -1;
    std::array<uint16_t, mixer::kMapEntries> object_to_strip{};
    std::array<uint16_t, mixer::kMaxStrips> strip_to_track{};
    uint16_t count = 0;
};
const MixerStripMap& MixerStrips();

// What the windows and the audio side tell the strips.
struct TrackMixerHooks {
    // The song's automation folder (0 when none).
    int32_t (*automation_folder)() = nullptr;
    // The subject folder of the current window when it is a track mixer or an arrange, else -1.
    int32_t (*current_window_folder)() = nullptr;
    // Whether the current track mixer window shows one strip per track.
    bool (*one_strip_per_track)() = nullptr;
    // An audio object's configuration record: its type (64..70) and channel; false when none.
    bool (*audio_record)(const uint8_t* object, int* type, int* channel) = nullptr;
    // Posts a song-level internal message (1052 when the strips were rebuilt).
    void (*post_message)(int message) = nullptr;
};
TrackMixerHooks& TrackMixerServices();

// An object's strip kind in the current song (0: never shown).
int MixerStripKind(int32_t object);
// Visible under a hidden mask (the filter word in the high half, the row word in the low).
bool MixerStripVisible(int32_t object, uint32_t hidden_mask);
const char* MixerKindName(int kind);

// Rebuilds the map when the folder to show changed, or always with force 1.
void MixerRebuildStrips(int force);
// The folder of the map.
int32_t MixerShownSequence();
// With mask 0: the 1-based track of strip n (0 when none). With a mask: the track of the n-th
// visible track of the automation folder, -1 past the end or without the folder; n = -1 clears
// the lookup cache.
int MixerTrackOfStrip(int n, uint32_t mask);
// With mask 0: the strip of an object, -1 when none. With a mask: its index among the visible
// tracks of the automation folder.
int MixerStripOfObject(int32_t object, uint32_t mask);
// Op 0: the strip count; 1: forgets the visible count; else op is a mask: the visible tracks of
// the automation folder under it.
int MixerStripListOp(uint32_t op);
// Walks a folder's tracks from the last to the first clearing the in-use bits, and marks an
// object in use at once when the next track's object is another object on the same destination.
void MixerMarkSharedObjects(int32_t folder, bool one_strip_per_track);
// Whether two objects address the same destination (Instruments: channel and port; audio objects:
// family and channel).
bool MixerSameDestination(const uint8_t* a, const uint8_t* b);

// The channel record of an object (null for other objects or objects without one).
uint8_t* EnvObjectChannelRecord(int32_t object);
// The record, made by growing an older object when it has none; null when it cannot be.
uint8_t* MixerEnsureChannelRecord(int32_t object);
// 0: bank by MSB and LSB; 1 or 2 from a Multi Instr. or an object with bit 6, through at most
// three objects along the first cables.
int MixerBankMode(int32_t object);
// The MIDI channel byte of an Instrument, Mapped or Multi Instr., -2 for other objects.
int MixerInstrumentChannel(const uint8_t* object);
bool EnvIsAudioObject(int32_t n);
// 1 a non-audio object, 2 an audio object, 3 an audio object of an instrument channel.
int EnvAudioObjectKind(const uint8_t* object);

// Rebuilds the channel lamps: the activity decay of every channel record, from the 30 ms update
// (`periodic` when it is that cycle's turn). Answers whether a strip needs an update.
bool MixerResetChannelStates(bool periodic);

// The view settings a track mixer window keeps.
struct MixerView {
    uint8_t width = 0, height = 0;
    uint16_t rows = 0, filter = 0, saved_filter = 0;
    uint8_t options = 0, mode = 0, link = 0;
    bool global() const { return mode & mixer::kModeGlobalView; }
    uint32_t hidden_mask() const { return uint32_t(filter) << 16 | rows; }
    // Indices of 4 or more read as 0.
    void Normalize();
};
// The Global View toggle on the settings: unless the filter is kept, the kind bits change place
// with the saved filter's; the mode bit flips.
void MixerToggleGlobalViewBits(MixerView& v, bool keep_filter);
// A kind button clicked without Ctrl: with `shift` only the kind's bit toggles, else every kind
// is hidden first so it alone shows; Output takes Master with it. A kind outside 21..31 shows
// every button kind again.
void MixerSetKindFilterBits(MixerView& v, int kind, bool shift);
// A view switch of menu item n: row bit n (0..15), filter bit n - 16 (16..31), options bit n - 32.
void MixerViewSwitchBits(MixerView& v, int n);
// Whether item n is checked (its bit clear, or set for the three inverted items).
bool MixerViewSwitchChecked(const MixerView& v, int n);
// Message 525: a non-zero surface filter takes Global View and its kind bits; zero leaves it.
// Answers whether anything changed.
bool MixerFollowSurfaceBits(MixerView& v, uint32_t surface);

// The controllers of a MIDI strip's seven slots (volume, pan, then the knob rows), set in the
// current song when it has none yet.
void SetMixerDefaultLayout();
// The controller of slot k (0..6) in the current song.
int MixerSlotController(int k);

} // namespace mizar::environment
