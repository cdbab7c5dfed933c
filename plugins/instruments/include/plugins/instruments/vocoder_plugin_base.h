#pragma once
// The base of the three ZORV 14 members (the PolySynth instrument, the Filterbank and the
// TrackOscillator effects): a panel plug-in with the family's parameter table, its factory defaults
// and its 600-byte settings chunk. Each member creates its parameters, files them in the table by
// family number, and calls VocoderApplyFactoryDefaults at the end of its build.
//
// Threads: building, defaults and chunks run at set-up or where settings are loaded and saved.
#include "graphics/values.h"
#include "plugins/framework/panel/panel_plugin.h"
#include "plugins/instruments/frontends/vocoder_settings_chunk.h"

#include <cstdint>
#include <initializer_list>

namespace mizar::widgets {
class BitmapValueControl;
class CoveredKnob;
class SliderKind2;
class View;
} // namespace mizar::widgets

namespace mizar::plugins::instruments {

// The three text colours of the vocoder panels, in the engine's byte order (blue, green, red,
// alpha): 0 cyan (R 0, G 255, B 252), 1 green, 2 yellow-green (R 211, G 255, B 0). Entry 0 is
// read in that order too, so its bytes 252, 255, 0 are cyan, not the yellow of an RGBA reading.
extern const graphics::Color VocoderPanelColours[3];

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

    // The panels' control factories: each makes its control under `parent`, stores it in
    // `slots` under `id` (its view id too) and binds it to the member's own parameter numbers.
    // A control that cannot be made raises the out-of-memory error; an unknown image key the
    // engine's resource error. Knob styles: 0, 1, 2 pick the knob's ring (a style without one
    // leaves the knob ringless).
    widgets::CoveredKnob* VocoderPanelAddKnob(int32_t param, widgets::View* parent, PanelControlSlots* slots,
                                              int32_t x, int32_t y, int32_t style, int32_t id);
    // 50 x 50: style 0 the "zorv_rad_06" ring, style 1 "zorv_rad_04".
    widgets::CoveredKnob* VocoderPanelAddKnobWide(int32_t param, widgets::View* parent,
                                                  PanelControlSlots* slots, int32_t x, int32_t y,
                                                  int32_t style, int32_t id);
    // 36 x 36: styles 0 and 1 both "zorv_rad_05".
    widgets::CoveredKnob* VocoderPanelAddKnobSmall(int32_t param, widgets::View* parent,
                                                   PanelControlSlots* slots, int32_t x, int32_t y,
                                                   int32_t style, int32_t id);
    // A value text in colour `colourIndex` (0 .. 2; others take entry 0).
    widgets::BitmapValueControl* VocoderPanelAddValueControl(int32_t param, widgets::View* parent,
                                                             PanelControlSlots* slots, int32_t x, int32_t y,
                                                             int32_t width, int32_t height, int32_t textSize,
                                                             int32_t colourIndex, int32_t placementFlag,
                                                             int32_t textMode, int32_t id);
    // Two thumbs on one horizontal track, thumb 0 bound to `paramA`, thumb 1 to `paramB`.
    widgets::SliderKind2* VocoderPanelAddSlider(int32_t paramA, int32_t paramB, widgets::View* parent,
                                                PanelControlSlots* slots, int32_t x, int32_t y, int32_t width,
                                                int32_t height, int32_t id);

    // Value labels on the controls in `ids` (shown while one is dragged); the labels of the
    // "Stereo" knob `stereo` and the output slider `output` stand 90 and 65 pixels to their left,
    // clear of the panel's right edge. An empty slot is skipped.
    void VocoderPanelShowValueTips(std::initializer_list<int32_t> ids, int32_t stereo, int32_t output);

    // Files a parameter of the member's own list under its family number (1 .. 143).
    void VocoderHoldParameter(int32_t family_number, PluginParameter* parameter);

    int32_t vocoderId;
    VocoderFamilyTable table;
};

} // namespace mizar::plugins::instruments
