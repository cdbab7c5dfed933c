#pragma once
// The insert slots of a channel strip: which plug-ins a slot offers, which it refuses, how a
// plug-in is set, replaced, removed, moved and copied, and what a slot's field shows. The slots are
// the InsertSlot sub-items of a channel record; the driver makes the plug-in instances when the
// changed configuration is applied. Channel records move when a block is resized: every routine
// that changes a block finds its records again. GUI thread.
#include <cstdint>
#include <string>

#include "audio/mixer/config/config_block.h"
#include "audio/mixer/strip_choices.h"

namespace mizar::audio {
class PluginInterface;
struct AudioChannelState;
struct InsertRecord;
} // namespace mizar::audio

namespace mizar::audio::config {

constexpr uint32_t kChannelStereoOut = 1u << 18, kChannelModeValid = 1u << 7, kChannelPairedMode = 1u << 22;
constexpr int kActionAdded = 2, kActionRemoved = 3, kActionReplaced = 4;
constexpr const char* kAlertMonoStereoConflict =
    "[1][Mono<->Stereo conflict.|Plug-In can not be moved|to this place.][Ok]";
constexpr const char* kNoEffectText = "No effect";

// The state of the insert menus (the width override is StripWidthOverride): whether a menu is being
// built (fields then read menu names).
struct InsertMenuState {
    bool building_menu = false;
    // The automation's plug-in change operation (action, audio object number, slot index),
    // called through a deferred call; null does nothing.
    void (*automation_change)(int action, int32_t object, int slot) = nullptr;
    // Runs a routine later (the program's deferred calls); null runs it at once.
    void (*post_deferred)(void (*routine)(intptr_t), intptr_t argument) = nullptr;
    // Opens the plug-in window of a slot (family, channel number, slot, mode); null does nothing.
    void (*open_plugin_window)(int family, int channel, int slot, int mode) = nullptr;
    // Whether a new plug-in's window stays closed (the preference).
    bool no_window_for_new_plugins = false;
};
InsertMenuState& InsertMenus();

// The family and block of a channel record, -1 and null when it is in no block of the song.
// (The lists, the input width, the allowed plug-ins and the offered range are strip_choices.h's.)
int ChannelFamily(const uint8_t* channel, uint8_t** block = nullptr);
// The list entry for a slot of a channel record, through its family's driver slot.
const uint8_t* InsertSlotListEntry(const uint8_t* channel, int number, int slot);
bool PluginFitsSlot(const uint8_t* channel, int slot, const uint8_t* entry);
bool IsCardDspPlugin(const uint8_t* entry);
int ChannelOutputWidth(const uint8_t* channel);
bool ChannelUpdateStereoFlag(uint8_t* channel);

// Sets (number >= 0) or clears (negative) insert slot `slot` of a channel from a template (a list
// entry or a stored slot; none takes the list entry), and with `apply` makes the driver follow.
// Answers the slot record, null when the slot ends empty.
uint8_t* InsertSetPlugin(uint8_t* channel, int number, int slot, const uint8_t* templ, bool apply);
uint8_t* InsertSetPluginByParameter(uint8_t* channel, int number, int slot);
// The hard-disk recorder family's slot 0 of its mono Bus `bus`, set with apply.
uint8_t* RecorderBusSetPlugin(int bus, int number);
// The hard-disk recorder's plug-in check: whether the connected recorder model takes plug-in
// `number` on its bus `bus`. Installed by the recorder's support; null takes every plug-in.
using RecorderPluginCheckFn = bool (*)(int bus, int number);
RecorderPluginCheckFn& RecorderPluginCheck();
// Whether the channel's family lets the plug-in in: on the recorder family a mono Bus asks the
// recorder's check; every other channel takes it.
bool RecorderTakesPlugin(const uint8_t* channel, int number);
// Moves or copies a slot's plug-in (its stored settings with it) to another slot. Answers the new
// slot, null when nothing moved.
uint8_t* InsertMovePlugin(uint8_t* from_channel, int from_slot, uint8_t* to_channel, int to_slot, bool copy);
// A drop of a dragged insert field: the checks of an Output, Bus or Master target (the alert on a
// refusal), then the move. Answers the new slot or null.
uint8_t* InsertDropPlugin(uint8_t* from_channel, int from_slot, uint8_t* to_channel, int to_slot, bool copy);

// Ctrl-click on a filled slot: the bypass flag toggles and every running instance of the slot on
// the channel's states takes it. Answers the new bypass value, -1 for an empty slot.
int InsertToggleBypass(uint8_t* channel, int slot);
// The plug-in window's Bypass: the running instances take the toggled value, the channel's audio
// object gets it as parameter 56 + slot, the slot keeps it and every audio object's strip redraws
// its insert fields. Answers the new value, -1 for an empty slot.
int InsertWindowToggleBypass(uint8_t* channel, int slot);
// Hands a slot's bypass value to the driver's running inserts of the channel.
void PluginSlotSetBypass(const uint8_t* channel, int slot, int bypass);
// The running insert of a channel record's slot (a stereo channel's from its pair list), null
// when its driver runs none there.
InsertRecord* ChannelSlotInsert(const uint8_t* channel, int slot);

// The setting name of the instrument an audio object's Instrument or Aux channel plays in slot 0
// (the plug-in's loaded setting, else the insert's current setting name), at most 31 characters,
// a three-letter file extension cut; empty for none.
std::string InstrumentSettingName(const uint8_t* object);
// The same for an Instrument or Aux channel record of a family (the value menus name a
// multi-output instrument's outputs with it).
std::string ChannelInstrumentSettingName(int family, const uint8_t* channel);
// The loaded instrument setting a plug-in names (its selector 535 answer, as text); installed by
// the plug-in side, null gives none.
using PluginSettingNameFn = std::string (*)(PluginInterface*);
PluginSettingNameFn& PluginLoadedSettingName();

// The driver state of an audio object's channel, null when it has none.
AudioChannelState* AudioObjectChannelState(const uint8_t* object);
// True once per change of parameter `index` (0-based) of insert `number` on the object's channel
// (the control surfaces' feed).
bool InsertParameterTakeChangedOfObject(const uint8_t* object, int number, int index);
// The current song's first audio object on the channel, null for none.
uint8_t* ChannelAudioObject(const AudioChannelState* channel);

// What an insert field shows: its text (short name, or the menu name while the menu is built),
// the format suffix, and how it is drawn.
struct InsertFieldLook {
    std::string name, suffix;
    bool empty = true;
    bool active = false; // not bypassed
    bool struck = false; // no entry for the number, or refused here
    bool misfit = false; // the suffix is marked '*' (in the menu)
};
InsertFieldLook InsertFieldDescribe(const uint8_t* channel, int slot);

} // namespace mizar::audio::config
