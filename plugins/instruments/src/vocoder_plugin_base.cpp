/*
 * Gives a family of vocoder plugins their common base: a parameter table indexed by family-wide
 * numbers, and helpers that build panel controls. A plugin enters its parameters in the table,
 * which the default and settings-chunk calls then work from. Each control helper creates a control
 * at a given place, stores it in the panel's slots under its id and binds it to one or two
 * parameter numbers through the panel link. The value-tip call looks controls up by id, so it
 * belongs after they are made.
 */
#include "plugins/instruments/vocoder_plugin_base.h"

#include "graphics/attributes.h"
#include "graphics/exceptions.h"
#include "plugins/framework/panel/panel_factories.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/sliders.h"
#include "widgets/core/view_placement.h"
#include "widgets/instruments/covered_knob.h"

#include <new>
#include <utility>

namespace mizar::plugins::instruments {

// Bytes as stored: blue, green, red, alpha.
const graphics::Color VocoderPanelColours[3] = {
    graphics::Color{252, 255, 0, 255},
    graphics::Color{0, 255, 0, 255},
    graphics::Color{0, 255, 211, 255},
};

namespace {

widgets::ViewPlacement VocoderPlaced(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h,
                                     uint8_t second = 1) {
    widgets::ViewPlacement p;
    return widgets::MakeViewPlacement(p, id, x, y, w, h, 1, second, 1, 1, 0, 0);
}

// With nothrow, new gives null when memory runs out, and that is turned into the graphics
// allocation error here, so callers use the result without a check of their own.
template <typename T, typename... Args> T* VocoderMake(Args&&... args) {
    T* made = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!made) graphics::GfxThrowAllocationError();
    return made;
}

// The knob family: a covered knob about its centre, radius 20, from 223 to -43 degrees.
widgets::CoveredKnob* VocoderKnob(VocoderPluginBase& p, int32_t param, widgets::View* parent,
                                  PanelControlSlots* slots, int32_t x, int32_t y, int32_t id, int32_t side,
                                  const char* ring, float floatA, float floatB) {
    // The centre is in the control's own coordinates: a knob 42 wide turns about (21, 21), one 50
    // wide about (25, 25). The size, the ring and the two element values vary between the three
    // kinds; radius and angles do not.
    const float c = float(side) / 2;
    auto* k = VocoderMake<widgets::CoveredKnob>(parent, VocoderPlaced(id, x, y, side, side), id,
                                                graphics::FloatPoint{c, c}, 20.0f, 223.0f, -43.0f, 0);
    PanelStoreSlot(slots, id, k);
    // A null ring is allowed and leaves state 1 without a picture set here.
    if (ring) k->AppearanceSetStateImage(1, ring, 0, 0);
    k->MultiControlSetElementFloatA(floatA, 0);
    k->MultiControlSetElementFloatB(floatB, 0);
    PanelBindControl(&p, k, p.PanelLink(), param, 0);
    return k;
}

} // namespace

VocoderPluginBase::VocoderPluginBase(int32_t plugin_id, int32_t width, int32_t height, uint32_t control_slots)
    : PanelPlugin(width, height, control_slots), vocoderId(plugin_id) {}

VocoderPluginBase::~VocoderPluginBase() = default;

// Numbers outside 1 to kVocoderFamilyNumbers - 1 are ignored, so entry 0 is not written here and a
// bad number cannot write past the table.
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

widgets::CoveredKnob* VocoderPluginBase::VocoderPanelAddKnob(int32_t param, widgets::View* parent,
                                                             PanelControlSlots* slots, int32_t x, int32_t y,
                                                             int32_t style, int32_t id) {
    static const char* const kRings[3] = {"zorv_rad_01", "zorv_rad_02", "zorv_rad_03"};
    // Styles 0 to 2 pick a ring; any other style makes a knob without a ring picture and is not an
    // error.
    const char* ring = style >= 0 && style < 3 ? kRings[style] : nullptr;
    return VocoderKnob(*this, param, parent, slots, x, y, id, 42, ring, 14, 19);
}

widgets::CoveredKnob* VocoderPluginBase::VocoderPanelAddKnobWide(int32_t param, widgets::View* parent,
                                                                 PanelControlSlots* slots, int32_t x,
                                                                 int32_t y, int32_t style, int32_t id) {
    const char* ring = style == 0 ? "zorv_rad_06" : style == 1 ? "zorv_rad_04" : nullptr;
    return VocoderKnob(*this, param, parent, slots, x, y, id, 50, ring, 14, 19);
}

widgets::CoveredKnob* VocoderPluginBase::VocoderPanelAddKnobSmall(int32_t param, widgets::View* parent,
                                                                  PanelControlSlots* slots, int32_t x,
                                                                  int32_t y, int32_t style, int32_t id) {
    const char* ring = style == 0 || style == 1 ? "zorv_rad_05" : nullptr;
    return VocoderKnob(*this, param, parent, slots, x, y, id, 36, ring, 11, 17);
}

widgets::BitmapValueControl*
VocoderPluginBase::VocoderPanelAddValueControl(int32_t param, widgets::View* parent, PanelControlSlots* slots,
                                               int32_t x, int32_t y, int32_t width, int32_t height,
                                               int32_t textSize, int32_t colourIndex, int32_t placementFlag,
                                               int32_t textMode, int32_t id) {
    auto* t = VocoderMake<widgets::BitmapValueControl>(
        parent, VocoderPlaced(id, x, y, width, height, uint8_t(placementFlag)), id, 1);
    PanelStoreSlot(slots, id, t);
    // A colour index outside 0 to 2 falls back to the first colour, so the array is not read out
    // of bounds.
    const graphics::Color colour = VocoderPanelColours[colourIndex >= 0 && colourIndex < 3 ? colourIndex : 0];
    t->textStyle.SetTextColor(colour);
    // Takes over the colour set just before, so it has to stay after SetTextColor.
    t->textStyle.SecondColorFromFirst();
    t->textStyle.SetTextFont(graphics::DefaultText().textFont);
    t->textStyle.SetTextAlignment(uint32_t(textMode));
    t->textStyle.SetTextSize(float(textSize));
    PanelBindControl(this, t, PanelLink(), param, 0);
    return t;
}

// One slider carries two parameters: value 0 belongs to paramA and value 1 to paramB, each with a
// track of its own.
widgets::SliderKind2* VocoderPluginBase::VocoderPanelAddSlider(int32_t paramA, int32_t paramB,
                                                               widgets::View* parent,
                                                               PanelControlSlots* slots, int32_t x, int32_t y,
                                                               int32_t width, int32_t height, int32_t id) {
    auto* s = VocoderMake<widgets::SliderKind2>(parent, VocoderPlaced(id, x, y, width, height), id);
    s->AppearanceSetStateImage(0, "zorv_thumb_01", 0, 0);
    s->AppearanceSetStateImage(1, "zorv_thumb_02", 0, 0);
    s->AppearanceSetStateImage(2, "zorv_lin_01", 0, 0);
    // The travel runs from 9 to width - 10, so a slider 100 wide moves between 9 and 90. The two
    // tracks share these ends and differ in the third point alone.
    const float end = float(width - 10);
    s->ValueControlSetTrack(graphics::FloatPoint{9, 0}, graphics::FloatPoint{end, 0},
                            graphics::FloatPoint{9, 0}, 0);
    s->ValueControlSetTrack(graphics::FloatPoint{9, 0}, graphics::FloatPoint{end, 0},
                            graphics::FloatPoint{1, 0}, 1);
    PanelStoreSlot(slots, id, s);
    PanelBindControl(this, s, PanelLink(), paramA, 0);
    PanelBindControl(this, s, PanelLink(), paramB, 1);
    return s;
}

// Ids without a control are passed over. The stereo and output controls receive just an offset
// from their own arguments; their tips are turned on here only if ids lists them too.
void VocoderPluginBase::VocoderPanelShowValueTips(std::initializer_list<int32_t> ids, int32_t stereo,
                                                  int32_t output) {
    for (const int32_t id : ids)
        if (widgets::Control* c = PanelControlAt(uint32_t(id))) c->ControlSetValueTip(true, 0);
    if (widgets::Control* c = PanelControlAt(uint32_t(stereo))) c->ControlSetValueTipOffset(-90, 0);
    if (widgets::Control* c = PanelControlAt(uint32_t(output))) c->ControlSetValueTipOffset(-65, 0);
}

} // namespace mizar::plugins::instruments
