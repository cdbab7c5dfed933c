#pragma once
// The base of the three ZORV 14 members (the PolySynth instrument, the Filterbank and the
// TrackOscillator effects): a panel plug-in with the family's parameter table, its factory defaults
// and its 600-byte settings chunk. Each member creates its parameters, files them in the table by
// family number, and calls VocoderApplyFactoryDefaults at the end of its build.
//
// Threads: building, defaults and chunks run at set-up or where settings are loaded and saved.
#include "plugins/framework/panel/panel_plugin.h"
#include "plugins/instruments/frontends/vocoder_settings_chunk.h"

#include <cstdint>

namespace mizar::plugins::instruments {

class VocoderPluginBase : public PanelPlugin {
public:
    // id 220, 221 or 188; the panel's size and control slots.
    VocoderPluginBase(int32_t plugin_id, int32_t width, int32_t height, uint32_t control_slots);
    ~VocoderPluginBase() override;

    void VocoderApplyFactoryDefaults();
    uint32_t VocoderGetSettingsChunk(uint8_t* buffer);
    // The framework's two further words are not read: the record's own count governs.
    bool VocoderSetSettingsChunk(const uint8_t* chunk, size_t held);

    uint32_t GetSettingsChunk(uint8_t* buffer) override { return VocoderGetSettingsChunk(buffer); }
    bool ApplySettingsChunk(const uint8_t* chunk, size_t held, int32_t, int32_t) override {
        return VocoderSetSettingsChunk(chunk, held);
    }
    // Each member builds its panel.
    void PanelBuild() override {}

    // Files a parameter of the member's own list under its family number (1 .. 143).
    void VocoderHoldParameter(int32_t family_number, PluginParameter* parameter);

    int32_t vocoderId;
    VocoderFamilyTable table;
};

} // namespace mizar::plugins::instruments
