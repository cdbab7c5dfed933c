#pragma once
// What a channel strip's choice fields offer: the inputs, outputs and send destinations of a
// channel, the EQ types of its family and the plug-ins of an insert slot, as a value range with a
// name for every value. Control surfaces and the strip menus read the same lists. GUI thread.
#include <cstdint>
#include <string>

#include "audio/engine/channel_callbacks.h"
#include "audio/mixer/choice_menu.h"

#include "audio/mixer/config/config_block.h"
#include "audio/mixer/strip_surface.h"

namespace mizar::audio::config {

// A choice's channel target: the record's (type, index), none when type is 0.
struct AudioChoiceTarget {
    int type = 0, index = 0;
};

// The range of a choice on a channel (`slot`: the EQ band, send or insert slot); false when the
// channel offers nothing to choose but "none".
bool AudioStripChoiceRange(AudioStripChoice choice, const uint8_t* header, const uint8_t* channel, int slot,
                           int32_t* minimum, int32_t* maximum);
// Whether a value inside the range may be chosen (a send destination the channel cannot reach, a
// plug-in the slot refuses: not).
bool AudioStripChoiceAllows(AudioStripChoice choice, const uint8_t* header, const uint8_t* channel, int slot,
                            int32_t value);
// The text of a value of a choice; `short_name` asks the short forms.
std::string AudioStripChoiceText(AudioStripChoice choice, const uint8_t* header, const uint8_t* channel,
                                 int slot, int32_t value, bool short_name);

// Input numbers: the channel's Inputs of its width, then Busses where the family offers them.
AudioChoiceTarget StripInputTarget(const uint8_t* header, const uint8_t* channel, int32_t value);
// The kind-4 item of an Aux channel that names its source exactly (52 bytes): 14 its kind (1 an
// output of an instrument channel's plug-in, 65 an input; 0 none), 16 and 18 the instrument
// channel's type and index, 20 the output (2 for outputs 3 and 4), 24 to 32 the plug-in's source
// code and identifier words.
namespace auxsrc {
constexpr uint32_t kKind = 14, kChannelType = 16, kChannelIndex = 18, kOutput = 20, kWords = 24;
constexpr int kInstrumentOutput = 1, kInput = 65;
} // namespace auxsrc
// An input choice of an Aux channel: an instrument's further output stores the item that names
// it, a plain input resets the item to zero. False when the item could not be stored; nothing
// for other channels.
bool StripInputStoreSource(int family, int type, int index, int32_t value);
// What an Aux channel's target is fed by (the drivers' aux route asks): the output its kind-4
// item names when that instrument still runs the same plug-in with that many outputs, else the
// channel its input number names.
bool AudioAuxSourceLookup(int family, const RoutingTarget* target, AudioAuxSource* out);

// Output numbers: stereo Outputs, then Busses where offered (stereo Tracks on family 7 for
// Instrument and Aux channels); -2 is surround.
AudioChoiceTarget StripOutputTarget(const uint8_t* header, const uint8_t* channel, int32_t value);
// The menu tree of an input, output or send destination choice: each value under the folder of
// its channel's kind and width ("Input \\Mono", "Output \\Stereo", "Bus \\Stereo"), an aux or
// instrument channel's outputs under that channel, the rest at the top; a channel whose shown name
// is a label reads its configured name + "  (label)"; the current value checked, values the
// channel cannot take disabled; single-folder levels collapsed. The send positions are the send
// menu's own (`StripSendMenu`).
ChoiceMenuNode StripValueChoiceMenu(AudioStripChoice choice, const uint8_t* header, const uint8_t* channel,
                                    int slot);
// Where a choice's value node goes in such a tree.
void StripChoicePlaceNode(ChoiceMenuNode& root, const uint8_t* header, AudioChoiceTarget target,
                          ChoiceMenuNode node);
// Send destination numbers (`SendDestinationRecord`).
AudioChoiceTarget SendDestinationRecord(const uint8_t* header, const uint8_t* channel, int32_t value);

// EQ types of a family: count, names and knob flags (bit 1 frequency, 2 gain, 3 Q in octaves,
// 4 Q, 5 not choosable); a negative type reads "Thru", one beyond the count "---".
int EqTypeCount(int family);
std::string EqTypeName(int family, int type, bool short_name);
int EqTypeFlags(int family, int type);

// Plug-in lists of a family's driver slot.
bool ChannelIsSoftwareInstrument(const uint8_t* channel);
bool SlotInputIsStereo(const uint8_t* header, const uint8_t* channel, int slot);
// The list entry of a plug-in number for a slot, null when the number is outside its list.
const uint8_t* PluginListEntry(const AudioConfigSlotInfo& info, const uint8_t* channel, int32_t number,
                               bool stereo, int slot);
const uint8_t* PluginListEntryForSlot(const AudioConfigSlotInfo& info, const uint8_t* header,
                                      const uint8_t* channel, int32_t number, int slot);
bool PluginAllowedInSlot(const uint8_t* channel, const uint8_t* entry, int slot);
// Answers the maximum; *minimum gets the first number offered.
int32_t PluginRangeForSlot(const AudioConfigSlotInfo& info, const uint8_t* header, const uint8_t* channel,
                           int32_t* minimum, int slot);
// "(m/s)" and the like, the instruments' "Mono", "Stereo", "M-Cha"; empty for none.
std::string PluginFormatText(const uint8_t* entry, int family);
// The width override of an empty slot while its menu is up (0 none, 1 stereo, -1 mono).
int8_t& StripWidthOverride();

} // namespace mizar::audio::config
