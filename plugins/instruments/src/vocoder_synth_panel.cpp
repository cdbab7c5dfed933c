// The "ZORV 14 PolySynth" panel: 628 x 262 over "zorv_back_ps", its controls made by the ZORV
// factories and the toolkit, the band display that shows where the analysis and synthesis bands
// lie, and the oscillator section that changes its look between "Dual" and "FM".
#include "plugins/instruments/vocoder_synth_plugin.h"

#include "graphics/exceptions.h"
#include "plugins/framework/panel/panel_factories.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/preset_buttons.h"
#include "widgets/controls/range_control.h"
#include "widgets/controls/selection_groups.h"
#include "widgets/controls/sliders.h"
#include "widgets/core/view_placement.h"
#include "widgets/instruments/band_controls.h"
#include "widgets/instruments/covered_knob.h"

#include <algorithm>
#include <initializer_list>
#include <new>
#include <utility>

namespace mizar::plugins::instruments {

using graphics::FloatPoint;
using widgets::Control;
using widgets::View;

namespace {

constexpr int32_t kZorvToggle = 1;
// Given to the buttons that work only as members of a group. The group is the control bound to the
// parameter, so such a button has no binding of its own.
constexpr int32_t kZorvNoParameter = 0;
// One unit below the float nearest 0.2: the display's span of each frequency's travel.
constexpr float kZorvBandSpan = 0.199999988f;
// Matches the size of the arrays a and s in VocoderSynthBandPositions and the upper limit of
// "Bands", which runs from 5 to 20. The three have to change together.
constexpr int32_t kZorvMaxBands = 20;

widgets::ViewPlacement ZorvPlaced(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    widgets::ViewPlacement p;
    return widgets::MakeViewPlacement(p, id, x, y, w, h, 1, 1, 1, 1, 0, 0);
}

// Turns a failed allocation into an exception, so callers use the result without testing it for
// null.
template <typename T, typename... Args> T* ZorvMake(Args&&... args) {
    T* made = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!made) graphics::GfxThrowAllocationError();
    return made;
}

// One knob: its control id, the index of the parameter it shows, the factory that makes it, and
// its place and style. Ids and parameter indices are separate numberings: id 8 shows parameter 14.
struct ZorvKnobRow {
    int32_t id, param;
    char kind; // 'k' knob, 's' small, 'w' wide
    int32_t x, y, style;
};
const ZorvKnobRow kZorvKnobs[] = {
    {8, 14, 'k', 94, 13, 0},    {10, 15, 'k', 160, 13, 0}, {11, 36, 'k', 94, 90, 1},
    {12, 33, 'k', 153, 90, 1},  {13, 35, 'k', 94, 156, 1}, {14, 34, 'k', 153, 156, 1},
    {15, 9, 'k', 409, 140, 1},  {16, 18, 'k', 494, 20, 1}, {17, 19, 'k', 494, 151, 1},
    {18, 16, 'k', 561, 182, 0}, {19, 22, 's', 54, 201, 1}, {20, 24, 's', 104, 201, 1},
    {21, 39, 'k', 301, 202, 2}, {22, 5, 'k', 387, 202, 2}, {23, 8, 'w', 275, 134, 1},
    {24, 4, 'w', 340, 134, 1},
};

struct ZorvValueRow {
    int32_t id, param, x, y, w, h, textSize, colour, mode;
};
const ZorvValueRow kZorvFrequencyTexts[] = {
    {41, 2, 281, 45, 55, 12, 10, 0, 1},
    {42, 3, 394, 45, 55, 12, 10, 0, 1},
};
const ZorvValueRow kZorvValueTexts[] = {
    {32, 20, 58, 27, 12, 12, 10, 1, 1},   {33, 21, 17, 211, 23, 12, 10, 1, 1},
    {34, 23, 156, 211, 23, 12, 10, 1, 1}, {35, 39, 303, 248, 38, 12, 9, 2, 1},
    {36, 5, 389, 248, 38, 12, 9, 2, 1},   {40, 1, 220, 80, 20, 14, 10, 1, 1},
    {43, 31, 54, 102, 17, 12, 10, 0, 2},  {44, 32, 54, 172, 17, 12, 10, 0, 2},
    {45, 30, 54, 150, 17, 12, 10, 0, 2},  {46, 28, 54, 161, 17, 12, 10, 0, 2},
};

// A one-thumb slider. The points first, second and third go to ValueControlSetTrack in that order,
// and the first two also go to the constructor. Row 27 moves along x from 0 to 63, while the other
// rows move along y from the larger value to the smaller.
struct ZorvSliderRow {
    int32_t id, x, y, w, h;
    FloatPoint first, second, third;
    const char* thumb;
    const char* track;
    bool sized; // thumb part size (0, 8)
};
const ZorvSliderRow kZorvSliders[] = {
    {27, 432, 227, 80, 16, {0, 0}, {63, 0}, {0, 0}, "zorv_thumb_04", "zorv_lin_02", false},
    {29, 202, 106, 16, 80, {0, 69}, {0, 8}, {0, 0}, "zorv_thumb_04", "zorv_lin_04", true},
    {30, 231, 106, 16, 80, {0, 69}, {0, 8}, {0, 0}, "zorv_thumb_04", "zorv_lin_04", true},
    {28, 591, 56, 16, 106, {0, 97}, {0, 8}, {0, 0}, "zorv_thumb_04", "zorv_lin_03", true},
};

const int32_t kZorvWaveY[7] = {196, 205, 214, 223, 232, 241, 250};

widgets::PushButton* ZorvButton(VocoderSynthPlugin& p, int32_t param, View* back, int32_t x, int32_t y,
                                int32_t part, int32_t id, const char* key) {
    return PanelAddButton(&p, p.PanelLink(), param, back, &p.Slots(), x, y, part, id, key, kZorvToggle);
}

// Looks its members up by id, so the buttons must already have been added. The group is then
// stored under its own id, which is how the binding loop in VocoderSynthBuildPanel finds it.
void ZorvGroup(VocoderSynthPlugin& p, View* back, int32_t group, std::initializer_list<int32_t> members) {
    auto* g = ZorvMake<widgets::StateButton>(back, group, group);
    for (int32_t id : members)
        g->StateButtonAddMember(p.PanelControlAt(uint32_t(id)));
    PanelStoreSlot(&p.Slots(), group, g);
}

// Gives null both when there is no panel and when the panel has no view with this id. A caller
// therefore needs just one test before it uses the result.
View* ZorvFind(const VocoderSynthPlugin& p, int32_t id) {
    View* out = nullptr;
    if (!p.PanelRoot() || !p.PanelRoot()->ViewFindChildById(id, out)) return nullptr;
    return out;
}

} // namespace

// Works in an order that the lookups by id depend on: the background first, as parent of
// everything else, then the controls, the groups over their buttons, the bindings, and last the
// click areas, which need the formant knobs. The look that depends on parameter values is left to
// VocoderSynthParameterChanged.
void VocoderSynthPlugin::VocoderSynthBuildPanel() {
    View* back = PanelCreateBackground("zorv_back_ps", 1, 0);
    VocoderPanelAddSlider(2, 3, back, &Slots(), 277, 22, 174, 22, 9);
    for (const ZorvValueRow& r : kZorvFrequencyTexts)
        VocoderPanelAddValueControl(r.param, back, &Slots(), r.x, r.y, r.w, r.h, r.textSize, r.colour, 1,
                                    r.mode, r.id);
    for (const ZorvKnobRow& k : kZorvKnobs) {
        // Any kind other than 'k' and 's' gets the wide knob, so a mistyped letter in the table
        // still produces a control.
        widgets::CoveredKnob* knob =
            k.kind == 'k'   ? VocoderPanelAddKnob(k.param, back, &Slots(), k.x, k.y, k.style, k.id)
            : k.kind == 's' ? VocoderPanelAddKnobSmall(k.param, back, &Slots(), k.x, k.y, k.style, k.id)
                            : VocoderPanelAddKnobWide(k.param, back, &Slots(), k.x, k.y, k.style, k.id);
        // Applies to ids 21 to 24: the two LFO rates, "Formant Stretch" and "Formant Shift".
        if (k.id >= 21) knob->MultiControlSetElementValue(90, 0);
    }

    // The vibrato range: two thumbs on one track.
    auto* vibrato = ZorvMake<widgets::SliderKind2>(back, ZorvPlaced(26, 222, 227, 80, 16), 26);
    // Part 0 is the thumb of the minimum and part 1 that of the maximum, as the bindings below
    // assign them. Both travel from x 8 to x 72 and differ only in the third point.
    vibrato->ValueControlSetTrack(FloatPoint{8, 0}, FloatPoint{72, 0}, FloatPoint{8, 0}, 0);
    vibrato->ValueControlSetTrack(FloatPoint{8, 0}, FloatPoint{72, 0}, FloatPoint{1, 0}, 1);
    vibrato->AppearanceSetStateImage(0, "zorv_thumb_06", 0, 0);
    vibrato->AppearanceSetStateImage(1, "zorv_thumb_07", 0, 0);
    vibrato->AppearanceSetStateImage(2, "zorv_lin_06", 0, 0);
    PanelStoreSlot(&Slots(), 26, vibrato);
    for (const ZorvSliderRow& r : kZorvSliders) {
        auto* s = ZorvMake<widgets::SliderControl>(back, ZorvPlaced(r.id, r.x, r.y, r.w, r.h), r.id, r.first,
                                                   r.second);
        s->ValueControlSetTrack(r.first, r.second, r.third, 0);
        s->AppearanceSetStateImage(0, r.thumb, 0, 0);
        s->AppearanceSetStateImage(2, r.track, 0, 0);
        if (r.sized) s->ValueControlSetPartSize(FloatPoint{0, 8}, 0);
        PanelStoreSlot(&Slots(), r.id, s);
    }
    for (const ZorvValueRow& r : kZorvValueTexts)
        VocoderPanelAddValueControl(r.param, back, &Slots(), r.x, r.y, r.w, r.h, r.textSize, r.colour, 1,
                                    r.mode, r.id);
    PanelAddListControl(this, PanelLink(), 17, back, &Slots(), 492, 104, 46, 12, 0, 0, 46, 12,
                        VocoderPanelColours[1], 10, 0, 12, 37, nullptr, -1);
    PanelAddListControl(this, PanelLink(), kVocSynthOut, back, &Slots(), 559, 15, 46, 12, 0, 0, 46, 12,
                        VocoderPanelColours[0], 10, 0, 12, 38, nullptr, -1);

    // The two LFO waveform columns: the first moved right, the second left, to meet in the middle.
    for (int32_t i = 0; i < 7; ++i)
        ZorvButton(*this, kZorvNoParameter, back, 350, kZorvWaveY[i], 0, 47 + i, "zorv_button_09")
            ->ViewMoveBy(FloatPoint{5, 0}, false);
    // The shifts leave the columns 12 apart instead of 22: 350 + 5 = 355 and 372 - 5 = 367.
    for (int32_t i = 0; i < 7; ++i)
        ZorvButton(*this, kZorvNoParameter, back, 372, kZorvWaveY[i], 0, 55 + i, "zorv_button_09")
            ->ViewMoveBy(FloatPoint{-5, 0}, false);
    // Group 78 is bound to parameter 40, "LFO2 Waveform", and group 79 to parameter 6, "LFO
    // Waveform". The left column therefore belongs to LFO2 and the right one to the first LFO.
    ZorvGroup(*this, back, 78, {47, 48, 49, 50, 51, 52, 53});
    ZorvGroup(*this, back, 79, {55, 56, 57, 58, 59, 60, 61});
    for (int32_t i = 0; i < 3; ++i)
        ZorvButton(*this, kZorvNoParameter, back, 19, 17 + 18 * i, i, 63 + i, "zorv_button_05");
    ZorvGroup(*this, back, 81, {63, 64, 65});
    ZorvButton(*this, 13, back, 217, 25, 0, 66, "zorv_button_01");
    ZorvButton(*this, kVocSynthUnison, back, 57, 50, 1, 67, "zorv_button_01");
    ZorvButton(*this, 10, back, 249, 80, 0, 72, "zorv_button_03");
    ZorvButton(*this, 11, back, 459, 80, 1, 73, "zorv_button_03");
    const int32_t ensembleY[3] = {88, 102, 117};
    for (int32_t i = 0; i < 3; ++i)
        ZorvButton(*this, kZorvNoParameter, back, 557, ensembleY[i], i, 68 + i, "zorv_button_06");
    ZorvGroup(*this, back, 82, {68, 69, 70});
    for (int32_t i = 0; i < 3; ++i)
        ZorvButton(*this, kZorvNoParameter, back, 17 + 12 * i, 116, i, 74 + i, "zorv_button_07");
    ZorvGroup(*this, back, 80, {74, 75, 76});

    // The track and thumb set here are only a starting state. VocoderSynthParameterChanged
    // replaces the track and its picture according to "Synthesis", and VocoderSynthPanelOpened
    // triggers that for the first time.
    auto* mix = ZorvMake<widgets::SliderControl>(back, ZorvPlaced(kVocSynthOscMixSlider, 72, 102, 15, 83),
                                                 kVocSynthOscMixSlider, FloatPoint{2, 2}, FloatPoint{2, 78});
    mix->ValueControlSetTrack(FloatPoint{2, 2}, FloatPoint{2, 78}, FloatPoint{0, 0}, 0);
    mix->AppearanceSetStateImage(0, "zorv_thumb_05", 0, 0);
    mix->ValueControlSetPartSize(FloatPoint{0, 0}, 0);
    PanelStoreSlot(&Slots(), kVocSynthOscMixSlider, mix);
    ZorvButton(*this, kVocSynthSynthesis, back, 17, 89, 0, 77, "zorv_button_08");

    // All three pictures are created whatever the mode is. VocoderSynthParameterChanged finds them
    // by id and shows either the two FM pictures or the Dual one.
    PanelAddImage(back, kVocSynthFmImageB, 35, 138, "zorv_graph_06", 1);
    PanelAddImage(back, kVocSynthFmImageA, 17, 154, "zorv_graph_05", 1);
    PanelAddImage(back, kVocSynthDualImage, 77, 105, "zorv_lin_05", 1);
    // Starts with its background picture alone. The band layers come from
    // VocoderSynthParameterChanged, which casts the view to PanelLabelView, so the type here has
    // to stay the same.
    auto* bands =
        ZorvMake<widgets::PanelLabelView>(back, ZorvPlaced(kVocSynthBandDisplayId, 273, 56, 184, 71));
    bands->AppearanceSetStateImage(0, "zorv_graph_02", 0, 0);

    // Connects the groups and the sliders built directly above, which were created without a
    // parameter index. Id 26 appears twice because its two thumbs drive two parameters, told apart
    // by part.
    const struct {
        int32_t id, param, part;
    } bindings[] = {{78, 40, 0},
                    {79, 6, 0},
                    {81, kVocSynthKybdMode, 0},
                    {82, kVocSynthEnsemble, 0},
                    {26, kVocSynthMinVibrato, 0},
                    {26, kVocSynthMaxVibrato, 1},
                    {27, 7, 0},
                    {29, 43, 0},
                    {30, 44, 0},
                    {28, kVocSynthOutputLevel, 0},
                    {31, 37, 0},
                    {80, 27, 0}};
    // Finds each control by its id, so every id in the table has to be stored in its slot before
    // this loop.
    for (const auto& b : bindings)
        PanelBindControl(this, PanelControlAt(uint32_t(b.id)), PanelLink(), b.param, b.part);

    VocoderPanelShowValueTips({8, 10, 29, 30, 11, 12, 13, 14, 15, 17, 18, 19, 20, 23, 24, 16, 28, 31, 26, 27},
                              18, 28);

    // The click areas around the formant knobs: the middle of "Formant Stretch", and "Formant Shift"
    // at 0, 0.5, 1, -1 and -0.5.
    const struct {
        // The last column counts steps, not values. "Formant Shift" has 100 steps from -1 to 1, so
        // step 75 gives -1 + 75 * 0.02 = 0.5 and step 25 gives -0.5.
        int32_t x, y, knob, step;
    } presets[] = {{294, 128, 23, 50},  {359, 128, 24, 50}, {384, 143, 24, 75},
                   {379, 175, 24, 100}, {339, 175, 24, 0},  {334, 143, 24, 25}};
    for (const auto& a : presets)
        ZorvMake<widgets::MultiValueButton>(back, ZorvPlaced(0, a.x, a.y, 12, 12), 0,
                                            PanelControlAt(uint32_t(a.knob)), a.step, 0, 0);
}

// Brings the display and the oscillator section in line with the current values. Index 2 stands
// for all five band parameters, since any one of them recomputes the whole display.
void VocoderSynthPlugin::VocoderSynthPanelOpened() {
    VocoderSynthParameterChanged(2, 0);
    VocoderSynthParameterChanged(kVocSynthSynthesis, 0);
}

// Writes the analysis positions to a and the synthesis positions to s, and returns how many are in
// use. The low frequency places the first band between 0.3 and 0.5, the high one places the last
// between 0.5 and 0.7, and the rest are spread evenly. With 5 bands, low at its start and high at
// its end, the spacing is 0.4 / 4 = 0.1, giving about 0.3, 0.4, 0.5, 0.6 and 0.7.
int32_t VocoderSynthPlugin::VocoderSynthBandPositions(float a[20], float s[20]) const {
    // Cleared before the early return, so the caller gets defined arrays even when a parameter is
    // missing. Entries from n upward stay 0.
    for (int32_t i = 0; i < kZorvMaxBands; ++i)
        a[i] = s[i] = 0.0f;
    PluginParameter *bandsP = GetParameter(kVocSynthBands), *loP = GetParameter(2), *hiP = GetParameter(3),
                    *shiftP = GetParameter(4), *stretchP = GetParameter(8);
    if (!bandsP || !loP || !hiP || !shiftP || !stretchP) return 0;
    // Uses the share of the steps covered rather than the value in Hz, so the bands move evenly
    // with the control. A parameter without steps counts as 0, which avoids a division by zero.
    const float lo = loP->StepCount() > 0 ? float(loP->GetStep()) / float(loP->StepCount()) : 0.0f;
    const float hi = hiP->StepCount() > 0 ? float(hiP->GetStep()) / float(hiP->StepCount()) : 0.0f;
    const float b = bandsP->GetValue();
    const int32_t n = std::clamp(int32_t(b), 0, kZorvMaxBands);
    // A band count of 1 would divide by zero: the one band sits at the low end.
    const float spacing =
        b > 1.0f ? (kZorvBandSpan * hi + kZorvBandSpan - kZorvBandSpan * lo) / (b - 1.0f) : 0.0f;
    for (int32_t i = 0; i < n; ++i)
        a[i] = float(i) * spacing + kZorvBandSpan * lo + 0.3f;
    const float shift = shiftP->GetValue(), stretch = stretchP->GetValue();
    // "Formant Shift" runs from -1 to 1, so the synthesis bands move by at most 0.25 either way.
    for (int32_t i = 0; i < n; ++i)
        s[i] = a[i] + shift * 0.25f;
    // With no bands, s[n - 1] would read in front of the array.
    if (n > 0) {
        // The centre is taken once, before the loop moves the outer bands it is computed from.
        // With bands from 0.3 to 0.7 the centre is 0.5: a stretch of 2 puts the ends at 0.1 and
        // 0.9, a stretch of 0.5 at 0.4 and 0.6, and 1 changes nothing.
        const float c = (s[0] + s[n - 1]) / 2.0f;
        // Works in pairs from the outside inward. With 5 bands it handles 0 and 4, then 1 and 3;
        // band 2 already lies on the centre and is left alone.
        for (int32_t i = 0; i < n / 2; ++i) {
            s[i] = s[i] + (s[i] - c) * (stretch - 1.0f);
            s[n - 1 - i] = s[n - 1 - i] + (s[n - 1 - i] - c) * (stretch - 1.0f);
        }
    }
    return n;
}

// Redraws the part of the panel that depends on the given parameter and ignores every other index.
// Without an open panel the lookups give null and nothing happens.
void VocoderSynthPlugin::VocoderSynthParameterChanged(int32_t parameter, int32_t) {
    // These are the inputs of VocoderSynthBandPositions. If that calculation reads a further
    // parameter, its index belongs here too, or the display goes stale.
    if (parameter == 1 || parameter == 2 || parameter == 3 || parameter == 4 || parameter == 8) {
        auto* display = dynamic_cast<widgets::PanelLabelView*>(ZorvFind(*this, kVocSynthBandDisplayId));
        if (!display) return;
        float a[kZorvMaxBands], s[kZorvMaxBands];
        const int32_t n = VocoderSynthBandPositions(a, s);
        // Layer 0 holds the analysis bands and layer 1 the synthesis bands.
        display->GraphSetLayerScaled(a, n, 0);
        display->GraphSetLayerScaled(s, n, 1);
        display->ViewRedrawNow(nullptr, nullptr);
        ++bandDisplayUpdates;
        return;
    }
    if (parameter != kVocSynthSynthesis) return;
    View *fmB = ZorvFind(*this, kVocSynthFmImageB), *fmA = ZorvFind(*this, kVocSynthFmImageA),
         *dual = ZorvFind(*this, kVocSynthDualImage);
    auto* mix = dynamic_cast<widgets::SliderControl*>(PanelControlAt(kVocSynthOscMixSlider));
    PluginParameter* synthesis = GetParameter(kVocSynthSynthesis);
    // Everything is checked before the first change, so the section is never left half switched.
    if (!fmB || !fmA || !dual || !mix || !synthesis) return;
    const bool fm = synthesis->GetStep() != 0;
    // Read before the track changes, because the slider is moved away below and has to return to
    // this value.
    const int32_t value = mix->ControlGetValue(0);
    if (!fm) {
        fmB->ViewHide(true);
        fmA->ViewHide(true);
        dual->ViewShow(true);
        mix->ValueControlSetTrack(FloatPoint{2, 3}, FloatPoint{2, 79}, FloatPoint{-1, 4}, 0);
        // State 2 carries the track picture used in FM. In Dual the picture zorv_lin_05 is shown
        // instead, so the state is removed.
        mix->AppearanceRemoveState(2);
    } else {
        dual->ViewHide(true);
        fmB->ViewShow(true);
        fmA->ViewShow(true);
        // The same two ends as in Dual, swapped: the slider runs the other way in FM, so an
        // unchanged value lands at the mirrored place.
        mix->ValueControlSetTrack(FloatPoint{2, 79}, FloatPoint{2, 3}, FloatPoint{-1, 4}, 0);
        mix->AppearanceSetStateImage(2, "zorv_lin_07", 0, 0);
        mix->ValueControlSetPartOrigin(FloatPoint{2, 80}, 0);
    }
    // Away and back, unreported, so that the thumb is placed anew on the new track; the panel's
    // "edited" mark is no user's doing and stays as it was.
    widgets::PluginPanelRoot* r = PanelRoot();
    const uint8_t edited = r ? r->userEdited : 0;
    mix->ControlSetValueFromUser(-1, fm, false, true, 0, 1);
    mix->ControlSetValueFromUser(value, fm, false, true, 0, 1);
    mix->ValueControlPlaceParts(false, false, false, 0);
    if (r) r->userEdited = edited;
    mix->ViewRedrawNow(nullptr, nullptr);
    ++oscillatorSwitches;
}

} // namespace mizar::plugins::instruments
