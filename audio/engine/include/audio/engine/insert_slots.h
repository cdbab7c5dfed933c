#pragma once
// The plug-ins a driver slot offers to the mixer's insert slots, and the inserts it runs.
//
// A plug-in list entry (`PluginDescriptor`) is a 236-byte little-endian image whose first 172 bytes
// have the layout of a stored insert-slot record of the song's audio configuration, so a stored
// record can stand wherever a descriptor is expected. An `InsertRecord` is the run-time state of
// one occupied insert slot: its plug-in instance and a cache of the plug-in's parameters.
// GUI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/engine/driver_slots.h"

namespace mizar::audio {

class PluginInterface;

// PluginDescriptor offsets (the stored record's names where they share a place).
namespace pdesc {
constexpr uint32_t kSize = 0, kType = 4, kIndex = 6, kMarker = 10, kSettingName = 14, kSettingNameSize = 64;
constexpr uint32_t kController1 = 110, kController2 = 111, kOnOff = 112, kParamCount = 114, kPosition = 116;
constexpr uint32_t kInputs = 118, kOutputs = 119, kShortName = 120, kShortNameSize = 12, kVendor = 132;
constexpr uint32_t kSecondId = 136, kUniqueId = 140, kSideKind = 144, kSideIndex = 145, kRegistry = 146;
constexpr uint32_t kFlags = 148, kChunkSize = 152, kClassId = 156, kLongName = 172, kLongNameSize = 64;
constexpr uint32_t kRecordSize = 172, kDescriptorSize = 236, kParamRecord = 12;
} // namespace pdesc

// Flags word bits.
constexpr uint32_t kPluginProgramsMask = 0xff, kPluginOwnEditor = 1u << 24, kPluginEditorOnly = 1u << 25,
                   kPluginPlaceholder = 1u << 26, kPluginInstrument = 1u << 27;
constexpr uint32_t FourCc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}
constexpr uint32_t kVendorBuiltin = FourCc("VLMR"), kVendorHelper = FourCc("NOVK"),
                   kVendorCard = FourCc("YAMA"), kVendorVst = 3, kVendorDirectX = 2;
constexpr int16_t kRegistryUnusable = -2;

// The short name of a descriptor or stored record, read within its 12 bytes (terminated or not).
std::string PluginDescriptorShortName(const uint8_t* descriptor);
std::string PluginDescriptorLongName(const uint8_t* descriptor);

// One list of descriptors, `count` entries of 236 bytes from `first`.
struct PluginListView {
    const uint8_t* first = nullptr;
    int32_t count = 0;
    const uint8_t* at(int32_t i) const {
        return first && i >= 0 && i < count ? first + size_t(i) * pdesc::kDescriptorSize : nullptr;
    }
};
PluginListView SlotMonoList(const AudioDriverSlot* slot);
PluginListView SlotStereoList(const AudioDriverSlot* slot);
PluginListView SlotInstrumentList(const AudioDriverSlot* slot);

// The program-wide instrument table: the first native family's instrument plug-ins (at most 16).
struct InstrumentTable {
    int count = 0;
    int32_t registry[16] = {};
    char short_names[16][7] = {};
    char long_names[16][31] = {};
    uint8_t flags[16] = {};
    int owner_family = -1;
    bool sampler_present = false; // an entry of creator 'NOVK' with identifier 'SAM1'
};
InstrumentTable& PluginInstrumentTable();
// Per family: the instrument choice the track DSP reads (count 0 on the card family).
int PluginFamilyInstrumentCount(int family);

// Builds the slot's lists from its driver's registry (driver start). Without entries the slot
// keeps its no-op insert-creation callback.
void PluginListsBuild(AudioDriverSlot* slot);
void PluginListsClear(AudioDriverSlot* slot);
bool PluginStereoAllowed(int family, const uint8_t* descriptor);
bool PluginIsOwnKind(PluginInterface* plugin);
// The category text of a plug-in (CanDo 533 carries only whether one exists): installed by the
// subsystem that knows the plug-in classes; empty without it.
using PluginCategoryFn = std::string (*)(PluginInterface*);
PluginCategoryFn& PluginCategoryText();

// A parameter record of an insert: the cached value, the step count, a word and the flags.
struct InsertParam {
    uint32_t value = 0;
    uint32_t steps = 0;
    uint16_t word = 0;
    uint16_t flags = 0;
};
constexpr uint16_t kParamSendPending = 0x0001, kParamReadBack = 0x0800, kParamTouched = 0x2000,
                   kParamChanged = 0x8000;
constexpr uint16_t kInsertPending = 0x0001, kInsertOnOffPending = 0x0002, kInsertOnOffSent = 0x0010,
                   kInsertHostChanged = 0x0800, kInsertSetting = 0x1000;
constexpr int32_t kInsertMaxParameters = 140;

struct InsertRecord {
    InsertRecord* next = nullptr; // the channel's list
    AudioChannelState* channel = nullptr;
    AudioChannelState* partner_channel = nullptr;
    int16_t number = 0;
    int16_t type = 1;
    uint16_t state = 0;
    int16_t family = 0;
    void (*notify)(InsertRecord*) = nullptr;
    int16_t position = 0;
    int16_t on_off = 0;
    int16_t inputs = 1, outputs = 1;
    char short_name[12] = {};
    int16_t controller1 = 0, controller2 = 0;
    uint32_t vendor = 0, second_id = 0, unique_id = 0;
    uint32_t flags = 0;
    int32_t registry = 0;
    uint32_t automation_active = 0;
    uint16_t side_chain_cap = 0;
    uint8_t side_kind = 0, side_index = 0;
    int32_t next_read_back = 0;
    uint8_t shown = 0;
    int16_t flag40_count = 0;
    int16_t view = 0, view_count = 0;
    std::string texts[2]; // the plug-in window's; texts[1] is the current setting's name
    uint8_t class_id[16] = {};
    PluginInterface* instance = nullptr;
    PluginInterface* partner = nullptr;
    int32_t param_count = 0;
    std::vector<InsertParam> params;
    bool pair_list = false; // kept in the channel's pair list
};

// What the insert code asks of the mixer's configuration; null entries do nothing.
struct InsertServices {
    // Resizes a stored record (`delta` bytes at `offset` from its start, copied from `source` or
    // zeroed) and answers it found again, null when the resize failed (nothing changed).
    uint8_t* (*resize_record)(uint8_t* record, uint32_t offset, int32_t delta,
                              const uint8_t* source) = nullptr;
    // A plug-in window showing the insert lets go of it (before the record goes).
    void (*window_detach)(InsertRecord*) = nullptr;
    // The channel's configuration record in the slot's block and in it the insert's record.
    uint8_t* (*insert_config)(AudioDriverSlot*, const InsertRecord*) = nullptr;
};
InsertServices& InsertServicesOf();

// The configuration apply's state the inserts read: while `whole` is set a plug-in set again
// keeps its running settings; `block` is the configuration block being applied.
struct InsertApplyState {
    bool whole = true;
    const uint8_t* block = nullptr;
    int16_t* pending_position = nullptr; // the insert menu's chosen descriptor position
};
InsertApplyState& InsertApply();

// The slot's insert-creation callback: keeps (same plug-in), removes (another one, null answer:
// the caller drops the insert) or creates the insert of a stored record.
InsertRecord* InsertSetPlugin(AudioChannelState* channel, AudioChannelState* partner, InsertRecord* insert,
                              uint8_t* config, uint8_t* descriptor);
InsertRecord* InsertCreate(AudioDriverSlot* slot, uint8_t* config, uint8_t* descriptor, bool* load,
                           bool pair);
int32_t InsertParametersFill(PluginInterface* instance, InsertRecord* record);
void InsertSideChain(AudioDriverSlot* slot, InsertRecord* insert, const uint8_t* descriptor);
// Save copies the insert's settings into its stored record (which may move: *config is found
// again), load takes them from it. Answers the last driver answer.
int32_t InsertConfigExchange(AudioDriverSlot* slot, InsertRecord* insert, uint8_t** config, bool save);
void SlotApplyInsertConfig(AudioDriverSlot* slot);
bool InsertIsMixParameter(InsertRecord* insert, int index, bool read);
// Whether a stored record may be loaded: its stored parameters and chunk inside its length, a
// registry index inside the registry. A bad one is marked unusable (registry -2).
bool InsertRecordCheck(uint8_t* record, int32_t registry_size);
// Sends parameter `index` (0 the on/off) to the instance and the partner.
int32_t InsertSendParameter(AudioDriverSlot* slot, InsertRecord* insert, int index, int32_t value, bool check,
                            int32_t stamp);
// Frees an insert that left its channel (instances released, window let go of it).
void InsertRecordFree(InsertRecord* insert);
// Every insert of the slot is removed (the driver stops).
void SlotInsertsRelease(AudioDriverSlot* slot);

// The configuration push's insert sub-state callback over InsertSetPlugin; the sub-state's
// driver word holds the InsertRecord.
int32_t InsertStateCallback(AudioDriverSlot* slot, AudioSubState* sub, const uint8_t* record);
inline InsertRecord* InsertOfSubState(const AudioSubState* sub) {
    return reinterpret_cast<InsertRecord*>(sub->driver);
}
// The channel's insert of that number in its mono (pair false) or pair list.
InsertRecord* ChannelInsert(AudioChannelState* channel, int number, bool pair);

} // namespace mizar::audio
