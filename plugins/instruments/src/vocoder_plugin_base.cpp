#include "plugins/instruments/vocoder_plugin_base.h"

namespace mizar::plugins::instruments {

VocoderPluginBase::VocoderPluginBase(int32_t plugin_id, int32_t width, int32_t height, uint32_t control_slots)
    : PanelPlugin(width, height, control_slots), vocoderId(plugin_id) {}

VocoderPluginBase::~VocoderPluginBase() = default;

void VocoderPluginBase::VocoderHoldParameter(int32_t family_number, PluginParameter* parameter) {
    if (family_number > 0 && family_number < kVocoderFamilyNumbers) table.entries[family_number] = parameter;
}

void VocoderPluginBase::VocoderApplyFactoryDefaults() {
    VocoderApplyFactoryDefaultsTo(*this, table);
}

uint32_t VocoderPluginBase::VocoderGetSettingsChunk(uint8_t* buffer) {
    return VocoderWriteSettingsChunk(table, vocoderId, buffer);
}

bool VocoderPluginBase::VocoderSetSettingsChunk(const uint8_t* chunk, size_t held) {
    return VocoderReadSettingsChunk(*this, table, vocoderId, chunk, held);
}

} // namespace mizar::plugins::instruments
