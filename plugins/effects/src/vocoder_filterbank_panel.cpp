/*
 * Lays out the filterbank vocoder's panel and keeps its two bar graphs in step with the number of
 * bands. PanelBuild creates the controls, files them in the slots by id and ties them to
 * parameters; later steps look up earlier controls by id, so the order of creation matters. The
 * graphs are made without bars there. UpdateGraph binds one bar per band whenever a redraw has
 * been requested.
 */
#include "plugins/effects/vocoder_effects.h"

#include "plugins/effects/frame.h"
#include "plugins/framework/panel/panel_factories.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/knobs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/preset_buttons.h"
#include "widgets/controls/selection_groups.h"
#include "widgets/controls/sliders.h"
#include "widgets/core/view_placement.h"
#include "widgets/instruments/band_controls.h"
#include "widgets/instruments/covered_knob.h"

#include <new>

namespace mizar::plugins::effects {
namespace {

// Lets an allocation be checked in the middle of an expression: a null goes to
// FrontEndOutOfMemory, anything else is handed through with its type kept.
template <class T> T* FbPanelMade(T* made) {
    if (!made) FrontEndOutOfMemory();
    return made;
}

widgets::ViewPlacement FbPlaced(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    widgets::ViewPlacement p;
    return widgets::MakeViewPlacement(p, id, x, y, w, h, 1, 1, 1, 1, 0, 0);
}

// A slider along `travel` from `origin`: thumb state 0, track state 2.
widgets::SliderControl* FbSlider(widgets::View* parent, PanelControlSlots* slots, int32_t id, int32_t x,
                                 int32_t y, int32_t w, int32_t h, graphics::FloatPoint origin,
                                 graphics::FloatPoint travel, const char* track) {
    // The control wants both end points, so the travel is added to the origin: {0, 5} with a
    // travel of {0, 94} ends at {0, 99}.
    auto* s = FbPanelMade(new (std::nothrow) widgets::SliderControl(
        parent, FbPlaced(id, x, y, w, h), id, origin,
        graphics::FloatPoint{origin.x + travel.x, origin.y + travel.y}));
    s->AppearanceSetStateImage(0, "zorv_thumb_04", 0, 0);
    s->AppearanceSetStateImage(2, track, 0, 0);
    PanelStoreSlot(slots, id, s);
    return s;
}

} // namespace

void VocoderFilterbankPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("zorv_back_fb", 1, 0);
    PanelControlSlots* slots = &Slots();
    widgets::PluginPanelLink* link = PanelLink();

    // The frequency range and its two read-outs.
    VocoderPanelAddSlider(25, 26, back, slots, 100, 22, 229, 22, 15);
    VocoderPanelAddValueControl(25, back, slots, 113, 46, 55, 12, 10, 0, 1, 1, 30);
    VocoderPanelAddValueControl(26, back, slots, 257, 46, 55, 12, 10, 0, 1, 1, 31);

    // The two rows of waveform buttons ("SINE" has none) and their groups.
    for (int32_t row = 0; row < 2; ++row)
        for (int32_t k = 0; k < 7; ++k) {
            // Row 0 gets the ids 32 to 38 and row 1 gets 40 to 46; 39 stays unused. The group loop
            // below repeats this formula, so the two must change together.
            const int32_t id = (row == 0 ? 32 : 40) + k;
            PanelAddButton(this, link, 0, back, slots, row == 0 ? 196 : 218, 213 + 9 * k, 0, id,
                           "zorv_button_09", 1);
            PanelGrowControlFrame(slots, -5, 0, id);
            // The window draws a view inside its visible rectangle, which the grown frame keeps
            // at the old left edge: the button is visible whole.
            if (widgets::Control* c = PanelControlAt(uint32_t(id))) c->visibleRect = c->frame;
        }
    // The groups come after all the buttons because they take pointers to them. The buttons carry
    // parameter 0, meaning none; the group holds the binding, to parameter 31 for the first row
    // and 59 for the second. Position k within the row decides the value a button selects.
    for (int32_t row = 0; row < 2; ++row) {
        const int32_t id = row == 0 ? 51 : 52;
        auto* group = FbPanelMade(new (std::nothrow) widgets::StateButton(back, id, id));
        for (int32_t k = 0; k < 7; ++k)
            group->StateButtonAddMember(PanelControlAt(uint32_t((row == 0 ? 32 : 40) + k)));
        PanelStoreSlot(slots, id, group);
        PanelBindControl(this, group, link, row == 0 ? 31 : 59, 0);
    }

    // Knobs; element 0's arc starts at the middle of the sweep on the centred ones.
    VocoderPanelAddKnobWide(27, back, slots, 49, 56, 1, 8)->MultiControlSetElementValue(90.0f, 0);
    // In these calls the parameter comes first and the control id last. The value tips and scale
    // marks further down refer to the knobs by those ids, not by parameter.
    VocoderPanelAddKnob(28, back, slots, 53, 141, 1, 11);
    VocoderPanelAddKnob(21, back, slots, 322, 63, 0, 10)->MultiControlSetElementValue(90.0f, 0);
    VocoderPanelAddKnob(53, back, slots, 322, 144, 1, 9)->MultiControlSetElementValue(90.0f, 0);
    VocoderPanelAddKnob(30, back, slots, 147, 219, 2, 12)->MultiControlSetElementValue(90.0f, 0);
    VocoderPanelAddKnob(58, back, slots, 233, 219, 2, 13)->MultiControlSetElementValue(90.0f, 0);
    VocoderPanelAddKnob(23, back, slots, 407, 194, 2, 14);

    FbSlider(back, slots, 16, 68, 244, 80, 16, {0, 0}, {63, 0}, "zorv_lin_02");
    FbSlider(back, slots, 17, 279, 244, 80, 16, {0, 0}, {63, 0}, "zorv_lin_02");
    FbSlider(back, slots, 18, 422, 46, 16, 106, {0, 5}, {0, 94}, "zorv_lin_03")
        ->ValueControlSetPartSize(graphics::FloatPoint{0, 5}, 0);
    // Kept in a local variable because it needs further set-up here and is bound to its parameter
    // below.
    auto* lever = FbPanelMade(new (std::nothrow) widgets::ToggleControl(
        back, FbPlaced(19, 370, 56, 45, 143), 19, graphics::FloatPoint{-48, 70}, 83.0f, 48.0f, 312.0f, 0));
    lever->AppearanceSetStateImage(0, "zorv_thumb_04", 0, 0);
    lever->MultiControlSetElementPoint(graphics::FloatPoint{5, 5}, 0);
    PanelStoreSlot(slots, 19, lever);

    VocoderPanelAddValueControl(22, back, slots, 38, 117, 16, 12, 10, 1, 1, 1, 28);
    // Parameters 30 and 58 each have two controls: the knobs 12 and 13 above, and these number
    // fields with the ids 23 and 24.
    VocoderPanelAddValueControl(30, back, slots, 149, 265, 38, 12, 9, 2, 1, 1, 23);
    VocoderPanelAddValueControl(58, back, slots, 235, 265, 38, 12, 9, 2, 1, 1, 24);
    PanelAddListControl(this, link, 24, back, slots, 406, 167, 44, 12, 0, 0, 44, 12,
                        instruments::VocoderPanelColours[2], 10, 0, 12, 27, nullptr, -1);
    PanelAddListControl(this, link, 29, back, slots, 371, 117, 16, 12, 0, 0, 16, 12,
                        instruments::VocoderPanelColours[1], 10, 0, 12, 29, nullptr, -1);
    PanelAddButton(this, link, 56, back, slots, 75, 117, 0, 48, "zorv_button_03", 1);
    PanelAddButton(this, link, 57, back, slots, 332, 117, 1, 49, "zorv_button_03", 1);
    PanelAddButton(this, link, 55, back, slots, 421, 16, 1, 50, "zorv_button_01", 1);

    // FbSlider and the lever take no parameter when they are made, unlike the controls from the
    // Add helpers, so they are bound here. The sliders are fetched by id and must already be in
    // their slots.
    PanelBindControl(this, PanelControlAt(16), link, 32, 0);
    PanelBindControl(this, PanelControlAt(17), link, 60, 0);
    PanelBindControl(this, PanelControlAt(18), link, 61, 0);
    PanelBindControl(this, lever, link, 54, 0);

    // The bar graphs of sets A (yellow) and B (green); UpdateGraph binds their bars.
    const struct {
        int32_t id, y;
        const char* key;
        graphics::Color colour;
    } graphs[2] = {{kGraphA, 60, "zorv_graph_04", graphics::Color{0, 255, 255, 255}},
                   {kGraphB, 135, "zorv_graph_03", graphics::Color{0, 255, 0, 255}}};
    for (const auto& g : graphs) {
        // Created without any bars, because their number depends on the band count and can change
        // while the panel is open.
        auto* bars = FbPanelMade(new (std::nothrow) widgets::VocoderPanelControl(
            back, FbPlaced(g.id, 108, g.y, 208, 68), g.id, g.colour));
        bars->AppearanceSetStateImage(0, g.key, 0, 0);
        PanelStoreSlot(slots, g.id, bars);
    }

    // Value labels while a control is dragged.
    VocoderPanelShowValueTips({16, 17, 18, 19, 8, 11, 10, 9, 14}, 14, 18);

    // The scale marks: the formant knob to -2 .. +2, the boosts to 0 dB.
    const struct {
        // Target is the id of a knob and step the position its mark stands for. The formant knob
        // has 25 steps to a unit, so -2 is step 0, the centre is 50 and +1 is 75.
        int32_t x, y, target, step;
    } marks[7] = {{68, 50, 8, 50}, {93, 65, 8, 75},   {43, 65, 8, 25},  {88, 97, 8, 100},
                  {48, 97, 8, 0},  {337, 51, 10, 60}, {337, 133, 9, 60}};
    // Each mark takes a pointer to its knob, so the knobs have to exist by now. The marks
    // themselves have id 0 and are not filed in a slot.
    for (const auto& m : marks)
        FbPanelMade(new (std::nothrow) widgets::MultiValueButton(
            back, FbPlaced(0, m.x, m.y, 12, 12), 0, PanelControlAt(uint32_t(m.target)), m.step, 0, 0));
    // Comes last, when every control is in place, and reports the band count as if it had just
    // been changed.
    PanelParameterChanged(kBands, 0);
}

void VocoderFilterbankPlugin::UpdateGraph() {
    // Clears the redraw bit and tests its old value in one atomic step, so a request set from
    // elsewhere in between is not lost. The other bits of the state word stay as they are.
    if (!(state_word.fetch_and(~kStateFrontEndRedraw, std::memory_order_acq_rel) & kStateFrontEndRedraw))
        return;
    widgets::PluginPanelRoot* root = PanelRoot();
    if (!root) return;
    const int32_t n = int32_t(params_[kBands]->GetValue());
    for (const int32_t id : {int32_t(kGraphA), int32_t(kGraphB)}) {
        widgets::View* found = nullptr;
        if (!root->ViewFindChildById(id, found) || !found) return;
        auto* graph = static_cast<widgets::VocoderPanelControl*>(found);
        // The levels of a set must have consecutive parameter numbers: bar i belongs to first + i,
        // so the fourth bar of set B shows kLevelB1 + 3.
        const int32_t first = id == kGraphA ? kLevelA1 : kLevelB1;
        // All old bars go first. Otherwise, after a change from more bands to fewer, bars beyond
        // the new count would stay bound to their parameters.
        graph->ControlRemoveAllValues();
        for (int32_t i = 0; i < n; ++i) {
            graph->ControlResetValue(i);
            PanelBindControl(this, graph, PanelLink(), first + i, i);
        }
        // The new count is set once all n bars are bound, and the redraw follows last so that it
        // shows the finished set.
        graph->VocoderBarSetCount(n);
        graph->ViewRedrawNow(nullptr, nullptr);
    }
}

} // namespace mizar::plugins::effects
