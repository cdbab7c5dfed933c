/*
 * Lays out the panel of the track oscillator and keeps two of its displays in step with the
 * parameters. PanelBuild creates the controls, stores them under slot numbers and then binds the
 * sliders and the waveform group through those slots, so a control has to be stored before
 * PanelControlAt can find it. PanelParameterChanged redraws the band graph when one of the five
 * values that shape it changes. rootDisplay_ carries the wanted state of the Root display from the
 * quantiser to ApplyRootDisplay, which sets it on the widget.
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

// Takes the result of a nothrow new and sends null to FrontEndOutOfMemory, so the caller can use
// what comes back at once.
template <class T> T* ToPanelMade(T* made) {
    if (!made) FrontEndOutOfMemory();
    return made;
}

widgets::ViewPlacement ToPlaced(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    widgets::ViewPlacement p;
    return widgets::MakeViewPlacement(p, id, x, y, w, h, 1, 1, 1, 1, 0, 0);
}

// A slider whose thumb runs from `from` (lowest value) to `to`: thumb state 0, track state 2.
widgets::SliderControl* ToSlider(widgets::View* parent, PanelControlSlots* slots, int32_t id, int32_t x,
                                 int32_t y, int32_t w, int32_t h, graphics::FloatPoint from,
                                 graphics::FloatPoint to, const char* thumb, const char* track) {
    // The id serves as view id and as slot, and it is not a parameter number: slot 24 is bound to
    // parameter 27 near the end of PanelBuild, while the knob of parameter 24 sits in slot 11.
    auto* s = ToPanelMade(new (std::nothrow)
                              widgets::SliderControl(parent, ToPlaced(id, x, y, w, h), id, from, to));
    s->AppearanceSetStateImage(0, thumb, 0, 0);
    s->AppearanceSetStateImage(2, track, 0, 0);
    PanelStoreSlot(slots, id, s);
    return s;
}

// The quantiser keys in the order C .. B: slot, x, symbol (0 C/F, 1 black, 2 D/G/A, 3 E/B).
constexpr struct {
    // White keys have slots 48..54 and black keys 55..59, so the slots do not follow pitch, but
    // the index does: entry 6 is F#, slot 57 at x 111. Neighbours are 3 apart, except E and F,
    // which have no black key between them and are 6 apart.
    int32_t slot, x, symbol;
} kToKeys[12] = {{48, 90, 0},  {55, 93, 1},  {49, 96, 2},  {56, 99, 1},  {50, 102, 3}, {51, 108, 0},
                 {57, 111, 1}, {52, 114, 2}, {58, 117, 1}, {53, 120, 2}, {59, 123, 1}, {54, 126, 3}};

} // namespace

void VocoderTrackOscillatorPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("zorv_back_to", 1, 0);
    PanelControlSlots* slots = &Slots();
    widgets::PluginPanelLink* link = PanelLink();

    // One slider serves both ends of the band range, Low Frequency (4) and High Frequency (5).
    VocoderPanelAddSlider(4, 5, back, slots, 200, 22, 174, 22, 9);
    // In the knob calls the first number is the parameter and the last the slot: LFO Rate is
    // parameter 7 in slot 15, where its scale mark looks for it.
    VocoderPanelAddKnob(16, back, slots, 27, 13, 0, 8);
    VocoderPanelAddKnob(17, back, slots, 93, 13, 0, 10);
    VocoderPanelAddKnob(20, back, slots, 422, 20, 1, 16);
    VocoderPanelAddKnob(24, back, slots, 62, 107, 1, 11);
    VocoderPanelAddKnob(12, back, slots, 332, 140, 1, 14);
    VocoderPanelAddKnob(21, back, slots, 422, 150, 1, 17);
    VocoderPanelAddKnob(7, back, slots, 363, 206, 2, 15)->MultiControlSetElementValue(90.0f, 0);
    VocoderPanelAddKnob(18, back, slots, 494, 182, 0, 18);
    VocoderPanelAddKnobWide(11, back, slots, 198, 134, 1, 19)->MultiControlSetElementValue(90.0f, 0);
    VocoderPanelAddKnobWide(6, back, slots, 263, 134, 1, 20)->MultiControlSetElementValue(90.0f, 0);

    VocoderPanelAddValueControl(3, back, slots, 142, 80, 19, 12, 10, 1, 1, 1, 28);
    VocoderPanelAddValueControl(23, back, slots, 20, 122, 30, 12, 10, 1, 1, 1, 29);
    VocoderPanelAddValueControl(22, back, slots, 119, 122, 18, 12, 10, 1, 1, 1, 30);
    VocoderPanelAddValueControl(42, back, slots, 145, 122, 35, 12, 10, 1, 1, 1, 31);
    // ApplyRootDisplay looks this control up by its slot, kRootDisplay, to enable or disable it.
    VocoderPanelAddValueControl(kRoot, back, slots, 87, 209, 18, 23, 14, 1, 1, 1, kRootDisplay);
    VocoderPanelAddValueControl(kType, back, slots, 106, 209, 40, 12, 9, 1, 1, 1, 33);
    VocoderPanelAddValueControl(25, back, slots, 136, 182, 36, 12, 10, 1, 1, 1, 34);
    // LFO Rate gets a value field besides its knob, as the two frequencies below do besides their
    // slider.
    VocoderPanelAddValueControl(7, back, slots, 321, 225, 38, 12, 9, 2, 1, 1, 35);
    VocoderPanelAddValueControl(4, back, slots, 204, 45, 55, 12, 10, 0, 1, 1, 39);
    VocoderPanelAddValueControl(5, back, slots, 317, 45, 55, 12, 10, 0, 1, 1, 40);

    // The five switches shown as lists are Analysis In (1), Synthesis In (2), U/V Source (19),
    // Stereo Mode (45) and Out (43). The colour is an index into VocoderPanelColours.
    const struct {
        int32_t slot, x, y, parameter, colour;
    } displays[5] = {{26, 15, 70, 1, 0},
                     {27, 15, 88, 2, 1},
                     {36, 420, 94, 19, 1},
                     {38, 492, 156, 45, 0},
                     {37, 492, 12, 43, 0}};
    for (const auto& d : displays)
        PanelAddListControl(this, link, d.parameter, back, slots, d.x, d.y, 46, 12, 0, 0, 46, 12,
                            instruments::VocoderPanelColours[d.colour], 10, 0, 12, d.slot, nullptr, -1);

    // The waveform buttons ("SINE" has none) and their group.
    for (int32_t k = 0; k < 7; ++k)
        PanelAddButton(this, link, 0, back, slots, 215 + 21 * k, 197, k, 41 + k, "zorv_button_02", 1);
    // The buttons carry parameter 0 and work through this group, which is bound to LFO Waveform
    // (8) below. They join in the order of the switch entries, so slot 42 stands for entry 1, "SAW
    // DN".
    auto* group = ToPanelMade(new (std::nothrow) widgets::StateButton(back, 63, 63));
    for (int32_t k = 0; k < 7; ++k)
        group->StateButtonAddMember(PanelControlAt(uint32_t(41 + k)));
    PanelStoreSlot(slots, 63, group);

    // Here k is the pitch class with C = 0, so a key drives parameter kQuantizeC + k whatever its
    // slot.
    for (int32_t k = 0; k < 12; ++k)
        PanelAddButton(this, link, kQuantizeC + k, back, slots, kToKeys[k].x, 178, kToKeys[k].symbol,
                       kToKeys[k].slot, "zorv_button_04", 1);
    PanelAddButton(this, link, 13, back, slots, 172, 80, 0, 60, "zorv_button_03", 1);
    PanelAddButton(this, link, 14, back, slots, 382, 80, 1, 61, "zorv_button_03", 1);
    PanelAddButton(this, link, 15, back, slots, 150, 25, 0, 62, "zorv_button_01", 1);

    ToSlider(back, slots, 24, 16, 184, 72, 9, {4, 0}, {68, 0}, "zorv_thumb_03", "zorv_lin_08")
        ->ValueControlSetPartSize(graphics::FloatPoint{5, 0}, 0);
    ToSlider(back, slots, 25, 16, 209, 72, 9, {4, 0}, {68, 0}, "zorv_thumb_03", "zorv_lin_08")
        ->ValueControlSetPartSize(graphics::FloatPoint{5, 0}, 0);
    ToSlider(back, slots, 21, 164, 215, 81, 16, {0, 0}, {65, 0}, "zorv_thumb_04", "zorv_lin_02");
    ToSlider(back, slots, 22, 164, 235, 81, 16, {0, 0}, {65, 0}, "zorv_thumb_04", "zorv_lin_02");
    // The vertical slider: y falls from 94 to 5 as the Output Level rises.
    ToSlider(back, slots, 23, 509, 40, 16, 106, {0, 94}, {0, 5}, "zorv_thumb_04", "zorv_lin_03")
        ->ValueControlSetPartSize(graphics::FloatPoint{0, 5}, 0);
    // This view goes into no slot; PanelParameterChanged finds it by its id.
    auto* bands = ToPanelMade(new (std::nothrow)
                                  widgets::PanelLabelView(back, ToPlaced(kBandDisplay, 195, 56, 186, 71)));
    bands->AppearanceSetStateImage(0, "zorv_graph_01", 0, 0);

    // Binding waits until the slots are filled. Slot 25 gets Glide (26), slot 21 LFO -> Formant
    // (9), slot 22 TO Vibrato (10) and slot 23 Output Level (44).
    PanelBindControl(this, group, link, 8, 0);
    PanelBindControl(this, PanelControlAt(24), link, 27, 0);
    PanelBindControl(this, PanelControlAt(25), link, 26, 0);
    PanelBindControl(this, PanelControlAt(21), link, 9, 0);
    PanelBindControl(this, PanelControlAt(22), link, 10, 0);
    PanelBindControl(this, PanelControlAt(23), link, 44, 0);

    // Value labels while a control is dragged.
    VocoderPanelShowValueTips({23, 22, 21, 25, 24, 8, 10, 11, 16, 14, 17, 15, 18, 19, 20}, 18, 23);

    // The scale marks: the stretch knob to 1.0, the shift knob to -1 .. +1, the LFO rate to step 204.
    const struct {
        int32_t x, y, target, step;
    } marks[7] = {{217, 128, 19, 50}, {282, 128, 20, 50}, {307, 143, 20, 75}, {303, 174, 20, 100},
                  {261, 174, 20, 0},  {257, 143, 20, 25}, {378, 194, 15, 204}};
    // The last number is a step of the target knob, not a value. The shift knob covers -1..+1 in
    // 100 steps, so step 75 is -1 + 75 * 0.02 = +0.5.
    for (const auto& m : marks)
        ToPanelMade(new (std::nothrow) widgets::MultiValueButton(
            back, ToPlaced(0, m.x, m.y, 12, 12), 0, PanelControlAt(uint32_t(m.target)), m.step, 0, 0));
    // The Root display follows the regime the quantiser is in, from the first idle event on.
    int32_t expected = -1;
    // The exchange succeeds only while the state is still -1, so a state that Quantise has already
    // set wins. Types 0 and 1 use no root and give 0, disabled; higher types give 2, enabled.
    rootDisplay_.compare_exchange_strong(expected, params_[kType]->GetValue() <= 1.0f ? 0 : 2,
                                         std::memory_order_acq_rel);
}

void VocoderTrackOscillatorPlugin::ApplyRootDisplay() {
    // Kept and applied at every idle event: re-enabling the panel enables its children again.
    const int32_t state = rootDisplay_.load(std::memory_order_acquire);
    widgets::Control* display = PanelControlAt(uint32_t(kRootDisplay));
    // A negative state means that nothing has been decided yet, and without a display there is
    // nothing to set.
    if (!display || state < 0) return;
    // The view is touched only when its state differs, so repeated idle events cost little.
    if (state == 0 && display->enableState == 2) display->ViewSetEnabled(0, true);
    if (state == 2 && display->enableState != 2) display->ViewSetEnabled(2, true);
}

void VocoderTrackOscillatorPlugin::PanelParameterChanged(int32_t number, int32_t) {
    if (number != kBands && number != kLowFrequency && number != kHighFrequency && number != kFormantShift &&
        number != kFormantStretch)
        return;
    widgets::PluginPanelRoot* root = PanelRoot();
    widgets::View* found = nullptr;
    // Without a panel, or before the graph view exists, there is nothing to draw.
    if (!root || !root->ViewFindChildById(kBandDisplay, found) || !found) return;
    // The cast holds because PanelBuild makes the view with this id as a PanelLabelView.
    auto* view = static_cast<widgets::PanelLabelView*>(found);
    // Uses the step and not the value, so the graph follows the position of the control and not
    // the frequency in Hz. A parameter without steps gives 0 instead of a division by zero.
    const auto fraction = [this](int32_t n) {
        const PluginParameter* p = params_[n].get();
        return p->StepCount() > 0 ? float(p->GetStep()) / float(p->StepCount()) : 0.0f;
    };
    const float lo = fraction(kLowFrequency), hi = fraction(kHighFrequency);
    const float b = params_[kBands]->GetValue();
    // The limits keep n inside x[20] and at 1 or more, which x[n - 1] needs.
    int32_t n = int32_t(b);
    if (n < 1) n = 1;
    if (n > 20) n = 20;
    // The lowest band lies between 0.3 and 0.5 and the highest between 0.5 and 0.7. With lo = 0,
    // hi = 1 and 5 bands, d is 0.4 / 4 = 0.1 and the bands stand at 0.3, 0.4, 0.5, 0.6 and 0.7.
    const float a = 0.2f * lo;
    const float d = b > 1.0f ? (0.2f * hi + 0.2f - a) / (b - 1.0f) : 0.0f;
    float x[20];
    for (int32_t k = 0; k < n; ++k)
        x[k] = float(k) * d + a + 0.3f;
    view->GraphSetLayerScaled(x, n, 0);
    // A shift of +1 moves the bands by 0.25.
    const float s = 0.25f * params_[kFormantShift]->GetValue();
    for (int32_t k = 0; k < n; ++k)
        x[k] += s;
    // Taken after the shift and before the loop moves the end bands, so the stretch spreads them
    // around their shifted middle.
    const float c = (x[0] + x[n - 1]) * 0.5f;
    const float f = params_[kFormantStretch]->GetValue() - 1.0f;
    // Works inwards from both ends; with an odd count the middle band is the centre and stays put.
    // A stretch of 2 gives f = 1 and doubles each distance: around 0.5, a band at 0.3 goes to 0.1
    // and one at 0.7 to 0.9.
    for (int32_t k = 0; k < n / 2; ++k) {
        x[k] += (x[k] - c) * f;
        x[n - 1 - k] += (x[n - 1 - k] - c) * f;
    }
    // Layer 0 shows the bands before shift and stretch, layer 1 after them.
    view->GraphSetLayerScaled(x, n, 1);
    view->ViewRedrawNow(nullptr, nullptr);
}

} // namespace mizar::plugins::effects
