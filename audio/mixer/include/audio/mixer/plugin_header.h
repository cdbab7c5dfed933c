#pragma once
// What the header of a plug-in window computes before it draws: its width and the editor's place
// under it, the level strip's height, the program number's text, the channels its channel and
// side-chain menus offer, the slot a channel change lands on, and a chosen side-chain source
// stored in the slot. GUI thread.
#include <cstdint>
#include <string>

#include "audio/mixer/choice_menu.h"

namespace mizar::audio::config {

constexpr int32_t kPluginHeaderHeight = 42;
constexpr int32_t kPluginWindowBareWidth = 230, kPluginWindowBareHeight = 40;

int32_t PluginHeaderMinWidth(bool side_chain_input, int32_t program_count);
// The level strip under an editor: `rows` rows, two to a line from 540 pixels on.
int32_t LevelStripHeight(int32_t width, int32_t rows);

struct PluginEditorPlace {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t inset = 0; // the editor is centred in a header wider than it
    int32_t window_width = kPluginWindowBareWidth, window_height = kPluginWindowBareHeight;
};
// The editor's rectangle below the header and the window's size (`level` pixels of level strip);
// an editor without size leaves the window bare.
PluginEditorPlace PluginEditorPlaceUnderHeader(int32_t editor_width, int32_t editor_height, int32_t minimum,
                                               int32_t level);

// "PROG 07" for bank entry 6: the number counts from 1 and keeps two digits.
std::string PluginProgramNumberText(int32_t entry);

// The side-chain sources a channel's plug-in may take: bits numbered by channel type mod 16.
uint32_t SideChainSourceKinds(int channel_type, bool family_has_aux);
// Whether any insert slot of the channel holds a plug-in.
bool ChannelHasPlugin(const uint8_t* channel);
// Over the block's channels in configuration order, those whose type bit (mod 16) is in `mask`,
// or with mask 0 those that hold a plug-in: mode 0 their count, mode 1 the channel index of the
// `value`-th, mode 2 the position of channel index `value` among them; -1 when there is none.
int32_t ChannelListMap(const uint8_t* block, int32_t value, int mode, uint32_t mask);
// The slot a window lands on after its channel changed: the same when it holds a plug-in there,
// else the channel's first occupied slot, else 0.
int PluginWindowChannelSlot(const uint8_t* channel, int slot);
// Stores the source (kind and index, 0 and 0 for none) in the slot and pushes the configuration
// to the drivers; false when the slot is not there.
bool SideChainChosen(uint8_t* channel, int slot, int kind, int index);

// A channel's configured name, "Unknown" for no channel.
std::string PluginWindowChannelName(const uint8_t* channel);
// The channel menu: the channels that hold a plug-in, valued by channel index.
ChoiceMenuNode PluginWindowChannelMenu(const uint8_t* block, int32_t current_index);
// The slot menu: each slot by its plug-in's name or "Insert n", valued by slot number.
ChoiceMenuNode PluginWindowSlotMenu(const uint8_t* channel, int current_slot);
// The side-chain menu of a slot: "None" (-1), then the allowed channels valued kind << 8 | index,
// checked when they have insert slots, a separator before each kind's first channel, Aux
// channels and channels past the header's count disabled.
ChoiceMenuNode SideChainMenu(const uint8_t* channel, int slot);
// A side-chain menu value as stored: -1 gives kind 0 and index 0.
bool SideChainChosenValue(uint8_t* channel, int slot, int32_t value);

} // namespace mizar::audio::config
