#pragma once
// A driver family's audio configuration in the song: one block of packed records (the header, each
// channel followed by its sub-items, an end record), little-endian byte images inside the song
// arena. Pointers into a block do not survive a resize: records are found again by (type, index).
// Every walk is bounded by the block's real size in the song. GUI thread, under the song lock for
// structural changes.
#include <cstdint>

#include "song/arena.h"

namespace mizar::audio::config {

constexpr int kFamilies = 13;
constexpr uint16_t kMarker = 0x1234, kMarkerSwapped = 0x3412;
constexpr int16_t kTypeEnd = -1, kTypeSend = 0, kTypeInsert = 1, kTypeEq = 2, kTypeKind3 = 3, kTypeKind4 = 4;
constexpr int16_t kTypeTrack = 64, kTypeInput = 65, kTypeAux = 66, kTypeInstrument = 67, kTypeOutput = 68,
                  kTypeBus = 69, kTypeMaster = 70, kStereo = 8, kTypeHeader = 192;
constexpr int16_t kVersion = 3;

// Common record header.
namespace rec {
constexpr uint32_t kSize = 0, kType = 4, kIndex = 6, kWork = 8, kMarker = 10, kHeadSize = 14;
}
// AudioConfigHeader.
namespace hdr {
constexpr uint32_t kTotal = 16, kVersion = 20, kFamily = 22, kFilled = 24, kSoloed = 25, kCount = 26;
constexpr uint32_t kKindCounts = 28, kSlotsPerKind = 60, kFlags = 76, kCapacities = 92, kMaxItems = 124;
constexpr uint32_t kTable = 132;
} // namespace hdr
// AudioChannelRecord.
namespace chn {
constexpr uint32_t kSpan = 16, kVersion = 20, kFamily = 22, kUse = 24, kPrevUse = 25, kSlotCount = 26;
constexpr uint32_t kSlotsPerKind = 28, kName = 60, kNameSize = 16, kFlags = 76, kLevelFlags = 84,
                   kVolume = 85;
constexpr uint32_t kMode = 86, kAltVolume = 87, kSolo = 88, kPan = 89, kMute = 90, kStoredVolume = 91;
constexpr uint32_t kOutput = 92, kInput = 94, kSecondary = 96, kFineVolume = 116, kSurround = 120;
constexpr uint32_t kDriverValue = 128, kTable = 132;
} // namespace chn
// InsertSlot.
namespace ins {
constexpr uint32_t kPluginArea = 14, kFirstController = 110, kLastController = 111, kBypass = 112;
constexpr uint32_t kParamCount = 114, kPlugin = 116, kInFormat = 118, kOutFormat = 119, kName = 120;
constexpr uint32_t kSource = 132, kId1 = 136, kId2 = 140, kFixedSize = 172, kParamSize = 12;
} // namespace ins

constexpr const char* kAlertDamaged = "[1][Audio configuration is damaged.][BAD]";
constexpr const char* kAlertUnknown = "[1][Audio configuration contains unknown items.][Continue]";
constexpr const char* kAlertNewer = "[1][Audio configuration|was created|with a newer ^P version.|][Ok]";

inline bool IsChannelType(int type) {
    return type >= 64 && type <= 79;
}
// The record size the initializer gives a type.
int32_t AudioConfigRecordSizeOfType(int type);

// Blocks and records.
uint8_t* AudioConfigBlockOfFamily(int family);
uint8_t* AudioConfigBlockOfFamilyInSong(song::SongArena* song, int family);
// Bytes the block really has in the song (its object's extent), 0 for no block.
uint32_t AudioConfigBlockBytes(const uint8_t* block);
// The record behind `r`, or null at the end record, a size below 14 or the block's end.
uint8_t* AudioConfigNextRecord(const uint8_t* block, const uint8_t* r);
uint8_t* AudioConfigFind(uint8_t* block, uint8_t* owner, int type, int index);
uint8_t* AudioConfigSubItem(uint8_t* owner, int type, int index);
// The owner's table slots of a sub-item kind; a slot whose item is missing gives null, so walks
// over a kind go through every slot.
int32_t AudioConfigSubItemSlots(const uint8_t* owner, int type);
uint8_t* AudioConfigRecordAtSlot(uint8_t* owner, int slot);
int32_t AudioConfigSlotOf(const uint8_t* owner, const uint8_t* record);
int32_t AudioConfigMaxIndex(uint8_t* block, int type);
// The channel record of an audio object (type 17: family byte +147, channel number i16 +142).
uint8_t* AudioConfigRecordOfObject(const uint8_t* object);
uint8_t* AudioConfigLastBlock();

void AudioChannelDefaultName(char* out, size_t size, const char* base, int first, int second);
void AudioConfigRecordInit(const uint8_t* header, uint8_t* record, int type, int index);
// Inserts (delta > 0, copied from source or zeroed) or removes bytes at `at` in the block; the
// header's total and the owner's size follow. 0, or the arena's refusal (nothing changed).
uint32_t AudioConfigResize(uint8_t* header, uint8_t* owner, uint8_t* at, int32_t delta,
                           const uint8_t* source);
// The block found again after a resize (by the family it was made for).
uint8_t* AudioConfigRefind(int family);
// The family whose song object the block is, -1 for none (whatever its family field says).
int AudioConfigFamilyOfBlock(const uint8_t* header);
void AudioConfigRebuildOffsets(uint8_t* header);
void AudioConfigRebuild(uint8_t* header);
// 0 silent, 1 damaged (alerted), 2 unknown items (alerted); nothing is repaired.
int AudioConfigValidate(uint8_t* header);
// Whether the block's records fail to add up to its total and spans (nothing alerted).
bool AudioConfigIsDamaged(uint8_t* header);
// Puts a family's block back to its header and end record, as a block of an unknown version is,
// and fills it from the driver again; answers the block.
uint8_t* AudioConfigBlockReset(int family);
// Every damaged block of the current song is reported (once per load) and reset, so that no walk
// runs over it; answers the blocks reset.
int AudioConfigRepairDamaged();
uint8_t* AudioConfigPutRecord(uint8_t* header, uint8_t* owner, const uint8_t* record);
uint8_t* AudioConfigDeleteRecord(uint8_t* header, uint8_t* owner, uint8_t* record);

// What a family's driver slot offers the configuration.
struct AudioConfigSlotInfo {
    bool present = false;    // a slot exists for the family
    bool has_driver = false; // a driver object is in it
    uint32_t flags = 0;      // family capability flags
    uint32_t slot_flags = 0; // the slot's own flag word
    int16_t capacities[16] = {};
    int16_t max_sends = 0, max_inserts = 0, max_eq = 0;
    bool native = false; // a family of the native engine (instrument list for instrument slots)
    // The plug-in lists: entries of the InsertSlot layout (first 172 bytes), `stride` bytes apart.
    struct List {
        const uint8_t* first = nullptr;
        int32_t count = 0;
        int32_t stride = 172;
    } mono, stereo, instruments;
};
// The driver's state of one channel: its capability flags, its driver value (type word, high
// half 2 for software instruments) and the driver's channel name.
struct AudioConfigChannelInfo {
    uint32_t flags = 0, driver_value = 0;
    char name[16] = {};
};
// What the configuration asks of the driver layer (installed by it; without it the engine's
// driver slots are read): the maxima of sends and inserts a family's driver allows, false when
// the family has no driver; the slot's whole offer; a channel's state, false when it has none.
struct AudioConfigDriverQuery {
    bool (*maxima)(int family, int16_t* sends, int16_t* inserts) = nullptr;
    bool (*slot)(int family, AudioConfigSlotInfo* info) = nullptr;
    bool (*channel)(int family, int type, int index, AudioConfigChannelInfo* info) = nullptr;
};
struct AudioConfigState {
    uint8_t* last_block = nullptr;
    // The family a channel was last found in: tried first, since menus ask for one channel often.
    int channel_family_hint = -1;
    AudioConfigDriverQuery driver;
    // The last block extent found, and what it was found for.
    const uint8_t* extent_block = nullptr;
    const uint8_t* extent_data = nullptr;
    uint32_t extent_recvec = 0, extent_total = 0, extent_bytes = 0;
    // A second song whose blocks are read while a copy between songs runs (`AudioConfigSourceScope`).
    song::SongArena* copy_source = nullptr;
    // The Metronome object: an audio object outside the song's table that plays the click.
    uint8_t metronome[256] = {};
    bool metronome_made = false;
    bool pair_preference = false;  // the audio preference that pairs stereo Tracks on such slots
    uint32_t damaged_reported = 0; // families whose damaged block was alerted since the last repair
    // The cached templates of a kind, for the renumbering of kind-13 templates (the view engine
    // installs it): calls the routine with every template record of the kind.
    void (*templates_for_each)(int kind, void (*routine)(uint8_t* record, intptr_t argument),
                               intptr_t argument) = nullptr;
};
// Kind-13 templates: a driver family (i16 at 116) and a zero-based channel (i16 at 112).
constexpr uint32_t kTemplateFamily = 116, kTemplateChannel = 112;
constexpr int kTemplateKindAudio = 13;
AudioConfigState& AudioConfig();
void ResetAudioConfig();

// Byte order and layouts.
uint8_t* SwapWords(uint8_t* p, int32_t n);
uint8_t* SwapDwords(uint8_t* p, int32_t n);
void SwapDword(uint8_t* p);
// Copies field by field after a layout of signed bytes ending in 0: n > 0 copies n bytes (turned as
// one value when n is 2 or 4), n < 0 copies -n bytes as they are; stops before an item beyond the
// budget. Answers the bytes copied.
int32_t CopyWithByteSwapLayout(uint8_t* destination, const uint8_t* source, const int8_t* layout,
                               int32_t budget);
void AudioConfigSwapAfterLoad(uint8_t* block);
void AudioConfigSwapOldLayout(uint8_t* block);
// 0 already in that layout, 1 converted, -1 a resize failed. `block` is found again by its key.
int AudioConfigConvertHeaders(int32_t key, bool to_current);
uint8_t* AudioConfigBlockGetOrCreate(int family);

// Audio objects and their channels.
int32_t AudioObjectChannelIndex(const uint8_t* object);
int32_t AudioObjectEngineChannelId(const uint8_t* object);
bool AudioObjectIsInstrumentChannel(const uint8_t* object);
// The first host callback of the object's family slot, with the object's channel; 0 unless the
// current song is the engine's and the object has a channel record.
int32_t AudioObjectDriverCall(const uint8_t* object);
// An audio object whose family changed finds its channel in the new family: the same type and
// index, or for a stereo Track or Bus on a family of mono pairs the pair's left half (mode 1);
// none leaves it without channel. Whether anything changed.
bool AudioObjectFollowFamily(uint8_t* object, int old_family, int old_number);
// An audio object whose channel changed: its MIDI channel byte follows the channel's index (twice
// that for stereo channels), and its strip is marked for a new layout.
void AudioObjectChannelRefresh(uint8_t* object);
// The channel field of an audio object set to a one-based channel number of its family (0 off):
// the selected objects refresh, the configuration is applied (notice 32) and the parameter box
// redrawn. The objects refreshed; 0 when the number names no channel or did not change.
int AudioChannelSelectorChange(uint8_t* object, int number, void (*apply)(int32_t notice), void (*redraw)());
// The family field of the selected audio objects set to `family`: each follows, then the
// configuration is applied (notice 32) and message 523 posted. The objects changed.
int AudioFamilySelectorChange(int family, void (*apply)(int32_t notice), void (*post_message)(int code));
// Calls the routine for every environment object of the current song; the sum of its answers.
int32_t EnvForEachObject(int32_t (*routine)(uint8_t* object, intptr_t argument), intptr_t argument);
// ORs flags into the change-flag word of every other audio object on the channel.
void AudioConfigRecordCommit(const uint8_t* object, uint8_t* header, uint8_t* channel, uint32_t flags);
// ORs flags into the change-flag word of every audio object (only the selected ones with
// `selected_only`), so that their strips redraw those parts.
void AudioObjectsAddChangeFlags(uint32_t flags, bool selected_only);
void AudioConfigClearMarks();
void AudioConfigResetUnusedInputs();

// Copies between families and the check after a song was loaded.
uint32_t AudioConfigFamiliesCompatible(int to_family, int from_family, song::SongArena* from_song = nullptr);
void AudioConfigCopyChannel(uint8_t* to_header, uint8_t* to_channel, uint8_t* from_header,
                            uint8_t* from_channel, uint32_t mask);
// The channels of `from_family` (in `from_song`, the current song when null) copied onto those of
// `to_family` in the current song.
int AudioConfigCopyFamily(int to_family, int from_family, uint32_t mask,
                          song::SongArena* from_song = nullptr);
// While it lives, the blocks of `source` are read as those of the current song are.
struct AudioConfigSourceScope {
    explicit AudioConfigSourceScope(song::SongArena* source);
    ~AudioConfigSourceScope();
    AudioConfigSourceScope(const AudioConfigSourceScope&) = delete;
    AudioConfigSourceScope& operator=(const AudioConfigSourceScope&) = delete;
    song::SongArena* kept;
};
// `file_name` is the name of the file the song was opened from, empty for none.
void AudioConfigCheckAfterLoad(bool from_file, const char* file_name);
constexpr const char* kAlertConvert =
    "[2][This song contains an audio configuration that was created using \"&\".|The active audio device is "
    "currently \"&\".|Copy the audio configuration and reassign all audio objects to \"&\" "
    "?][Cancel|Convert]";

// The block brought in line with its family's driver slot.
bool AudioConfigSlotOf(int family, AudioConfigSlotInfo* info);
bool AudioConfigChannelOf(int family, int type, int index, AudioConfigChannelInfo* info);
void AudioConfigFixRecordsAfterLoad(uint8_t* header);
void AudioConfigFillFromDriver(uint8_t* header);
uint8_t* AudioConfigEnsureEqBand(uint8_t* header, uint8_t* channel, int band);
// References in the owner's records re-targeted after a channel of type t was inserted at index i.
void AudioConfigShiftAssignments(uint8_t* owner, int type, int index);
// Adds Aux channels while the highest pair in use needs them (family flag bit 3).
void AudioConfigGrowAux(uint8_t* header, int highest_pair);
bool AudioObjectIsRightMonoTrack(int32_t object_number);
// For an object on a stereo Track n: the first audio object of its family on mono Track 2n + 1;
// 0 when that is `other` already, when there is none, or when the family does not pair tracks;
// -1 when the object is not on a stereo Track.
int32_t AudioObjectRightPartnerObject(int32_t left, int32_t other);
// Before the selected audio objects of a layer are deleted: when that takes a mono half from a
// stereo Track still shown, asks whether both halves go (the stereo Track's objects are then
// selected too) or only the others (the halves are deselected, message 520). 0 go on, -1 cancel.
int AudioAskDeleteStereoPair(int layer, void (*post_message)(int code));
// A family whose slot keeps its stereo Tracks apart from mono pairs (the deletion check's rule).
bool AudioFamilySkippedForPairs(int family, const uint8_t* header);
// Points the Metronome object at the family's click channel and gives that channel the click
// plug-in in insert slot 0; answers the channel, null when the family has none.
uint8_t* AudioConfigSetUpMetronome(const AudioConfigSlotInfo& slot, uint8_t* header);
uint8_t* AudioMetronomeObject();
// Stereo Track and Bus channels become mono pairs (family flag bit 22); answers the channels made.
int AudioConfigConvertStereoChannels(uint8_t* header);
// Brings insert slots in line with the driver's plug-in lists and alerts the missing plug-ins
// once each; with a warn flag, its second button ("No more warnings") clears the flag.
void AudioConfigCheckPlugins(const AudioConfigSlotInfo& slot, uint8_t* header, int* warn);
bool InsertSlotMatchesPlugin(uint8_t* slot, const uint8_t* entry, bool formats);
constexpr const char* kAlertStereoConverted =
    "[1][&:|% stereo audio track and/or|% stereo bus objects|have been converted into|a new format.][Ok]";
constexpr const char* kAlertMissingPlugin = "[1][&:|Plug-In|\"@\"&|not available!][OK]";
constexpr const char* kAlertMissingPluginWarn = "[1][&:|Plug-In|\"@\"&|not available!][OK|No more warnings]";
// Installs the block conversions into the song file's passes.
void AudioConfigInstall();

} // namespace mizar::audio::config
