/*
 * Keeps a slot's copy of plugin parameter values in step with the plugin, and passes state chunks
 * and program names through. Attaching fills the copy, a read refreshes it and flags its entries
 * as changed, and a write sends back flagged entries whose value differs from the plugin's.
 * Loading a chunk or reading parameters also raises the redraw flags of the slot and, where set,
 * of its channel and driver.
 */
#include "audio/engine/plugin_slot.h"

#include <cstring>

namespace mizar::audio {
namespace {

constexpr uint32_t kMakerBuiltin = 0x564c4d52; // 'VLMR'
constexpr uint32_t kKeepsFirstTwo = 148;

} // namespace

void PluginSlotAttach(PluginSlotState& slot, PluginInterface* plugin, uint32_t maker, uint32_t id,
                      int32_t parameter_count) {
    slot.plugin = plugin;
    slot.maker = maker;
    slot.pluginId = id;
    slot.second = 0;
    // Sized before the null check, so a slot without a plugin still has its entries at their
    // defaults. A negative count gives an empty list.
    slot.parameters.assign(size_t(parameter_count > 0 ? parameter_count : 0), SlotParameter{});
    if (plugin == nullptr) return;
    for (int32_t i = 0; i < parameter_count; ++i) {
        const int32_t v = plugin->GetParameter(int16_t(i));
        slot.parameters[size_t(i)].value = v;
        slot.parameters[size_t(i)].defaultValue = int16_t(v);
    }
}

// Works in two calls: a null buffer returns the size the plugin reports, and a second call copies
// the data. If the plugin then reports 500 bytes for a capacity of 400, the result is -1.
int32_t PluginSlotGetChunk(PluginSlotState& slot, void* buffer, int32_t capacity) {
    if (slot.plugin == nullptr) return 0;
    if (buffer == nullptr) return slot.plugin->GetChunk(nullptr);
    void* data = nullptr;
    const int32_t size = slot.plugin->GetChunk(&data);
    if (size > capacity) return -1; // grew since it was asked: nothing copied
    if (size > 0 && data != nullptr) std::memcpy(buffer, data, size_t(size));
    return size;
}

int32_t PluginSlotSetChunk(PluginSlotState& slot, const void* data, int32_t size) {
    if (slot.plugin == nullptr || data == nullptr || size <= 0) return -1;
    const int32_t r = slot.plugin->SetChunk(data, size);
    PluginSlotMarkRedraw(slot);
    return r;
}

bool PluginSlotHasProgramChunk(PluginSlotState& slot) {
    return slot.plugin != nullptr && slot.plugin->CanDo(kCanDoProgramChunk) != 0;
}

void PluginSlotMarkRedraw(PluginSlotState& slot) {
    slot.redraw |= 1;
    if (slot.channelRedraw != nullptr) *slot.channelRedraw |= 1;
    if (slot.driverRedraw != nullptr) *slot.driverRedraw |= 1;
}

void PluginSlotReadParameters(PluginSlotState& slot) {
    if (slot.plugin != nullptr)
        for (size_t i = 0; i < slot.parameters.size(); ++i) {
            slot.parameters[i].value = slot.plugin->GetParameter(int16_t(i));
            slot.parameters[i].changed = true;
        }
    PluginSlotMarkRedraw(slot);
}

// True for indexes 0 and 1 of one plugin id, or, on a bus channel with the builtin maker, for a
// later parameter named exactly "Mix". With refresh set, a kept value is also reloaded from the
// plugin, so the call can change the slot.
bool PluginSlotKeepsParameter(PluginSlotState& slot, int32_t index, bool refresh) {
    if (index < 0 || size_t(index) >= slot.parameters.size()) return false;
    bool keep = slot.pluginId == kKeepsFirstTwo && index <= 1;
    if (!keep && slot.maker == kMakerBuiltin && slot.channelKind == kBusChannelKind && slot.plugin != nullptr &&
        index > 0) {
        char name[64] = {};
        slot.plugin->ParameterName(int16_t(index), 32, name);
        keep = std::strcmp(name, "Mix") == 0;
    }
    if (keep && refresh && slot.plugin != nullptr)
        slot.parameters[size_t(index)].value = slot.plugin->GetParameter(int16_t(index));
    return keep;
}

void PluginSlotWriteParameters(PluginSlotState& slot) {
    if (slot.plugin == nullptr) return;
    for (size_t i = 0; i < slot.parameters.size(); ++i)
        if (slot.parameters[i].changed && slot.plugin->GetParameter(int16_t(i)) != slot.parameters[i].value)
            slot.plugin->SetParameter(int16_t(i), slot.parameters[i].value);
}

std::string PluginSlotGetProgramName(PluginSlotState& slot, int32_t index) {
    if (slot.plugin == nullptr) return {};
    const int32_t program = index < 0 ? slot.plugin->CurrentProgram() : index;
    char name[64] = {};
    // Program names are asked for through ParameterName with the index negated: program 5 becomes
    // -5.
    slot.plugin->ParameterName(int16_t(-program), 32, name);
    name[31] = 0;
    return name;
}

} // namespace mizar::audio
