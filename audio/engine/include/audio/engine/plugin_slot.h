#pragma once
// The state the mixer keeps of a plug-in in an insert slot: the plug-in object, its three identity
// words, a mirror of its parameter values with their defaults, the last settings file and the
// current setting name, and the redraw marks the windows read. GUI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/engine/plugin_interface.h"

namespace mizar::audio {

constexpr int32_t kCanDoProgramChunk = 536;
constexpr int32_t kBusChannelKind = 69;

struct SlotParameter {
    int32_t value = 0;
    int16_t defaultValue = 0;
    bool changed = false;
};

struct PluginSlotState {
    PluginInterface* plugin = nullptr; // not owned
    int32_t busy = 0;
    uint32_t maker = 0;  // the plug-in's creator code
    uint32_t second = 0; // the layout of its parameter list; 0 takes any of the same plug-in
    uint32_t pluginId = 0;
    int32_t channelKind = 0;
    std::vector<SlotParameter> parameters;
    std::string settingsFile; // the last settings file loaded or saved, empty when none
    std::string settingName;  // at most 31 characters
    uint32_t redraw = 0;      // bit 0: the slot's views redraw
    uint32_t* channelRedraw = nullptr;
    uint32_t* driverRedraw = nullptr;
};

// Takes the plug-in's identity, its parameter count and its present values as the defaults.
void PluginSlotAttach(PluginSlotState& slot, PluginInterface* plugin, uint32_t maker, uint32_t id,
                      int32_t parameter_count);
// The size of the plug-in's settings chunk, copied to `buffer` when given; -1 when it would not
// fit in `capacity` bytes.
int32_t PluginSlotGetChunk(PluginSlotState& slot, void* buffer, int32_t capacity = 0);
int32_t PluginSlotSetChunk(PluginSlotState& slot, const void* data, int32_t size);
bool PluginSlotHasProgramChunk(PluginSlotState& slot);
void PluginSlotReadParameters(PluginSlotState& slot);
bool PluginSlotKeepsParameter(PluginSlotState& slot, int32_t index, bool refresh);
// Writes each mirror value the plug-in does not hold yet (after a parameter list was applied).
void PluginSlotWriteParameters(PluginSlotState& slot);
void PluginSlotMarkRedraw(PluginSlotState& slot);
// The name of program `index` (-1: the current one), at most 31 characters.
std::string PluginSlotGetProgramName(PluginSlotState& slot, int32_t index);

} // namespace mizar::audio
