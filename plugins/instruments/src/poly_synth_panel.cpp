/*
 * Builds a synthesizer's panel from tables of ids, positions and parameter numbers, then keeps it
 * in step with the synthesizer. Factories make each control, most of them storing it in a slot by
 * id and binding it, and later code finds controls again through those ids. The build must
 * therefore make a control before any group, pad or link that refers to it. Afterwards, parameter
 * changes enable controls, switch between the router and vector pages and update the vector strip,
 * while the idle hook picks up flags raised elsewhere. The end dumps the control tree as text and
 * registers the instrument panels.
 */
#include "plugins/instruments/poly_synth_panel.h"

#include "graphics/exceptions.h"
#include "graphics/image.h"
#include "plugins/framework/library.h"
#include "plugins/framework/panel/panel_factories.h"
#include "plugins/instruments/electric_piano_panel.h"
#include "plugins/instruments/organ_panel.h"
#include "plugins/instruments/plucked_keyboard_panel.h"
#include "plugins/instruments/sampler_panel.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/knobs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/preset_buttons.h"
#include "widgets/controls/range_control.h"
#include "widgets/controls/selection_groups.h"
#include "widgets/controls/sliders.h"
#include "widgets/controls/value_links.h"
#include "widgets/core/view_placement.h"
#include "widgets/instruments/covered_knob.h"
#include "widgets/instruments/quarter_turn.h"
#include "widgets/instruments/sampler_slider.h"
#include "widgets/instruments/vector_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <typeinfo>
#include <vector>

namespace mizar::plugins {

using graphics::Color;
using graphics::FloatPoint;
using graphics::FloatRect;
using widgets::Control;
using widgets::View;
using widgets::ViewPlacement;

namespace {

constexpr int32_t kToggle = 1;
// Marks a control with no parameter of its own, such as a button whose group carries the binding.
// In PolySynthParameterChanged a 0 means a message that is told apart by its source id.
constexpr int32_t kNoParameter = 0;
constexpr int32_t kFilterWheelId = 176, kRouterPageId = 177, kVectorPageId = 178, kLoopStripId = 180;
// Vector points run from 0 to 14, so a full envelope has fifteen.
constexpr int32_t kLastPointIndex = 14;
constexpr int32_t kEndSegmentParameter = 135, kLoopSmoothParameter = 131, kLoopModeParameter = 138;
constexpr int32_t kDisplayParameter = 146;
constexpr uint32_t kSettingsLoaded = 0x4008;
// The reset buttons take tags 1000 to 1009, outside the range of slot ids.
constexpr int32_t kRouterResetTag = 1000;

// The panel's two text colours, A for value and list texts, B for value fields.
const Color kTextColours[2] = {graphics::ColorRgba(209, 253, 1, 255),
                               graphics::ColorRgba(152, 191, 203, 255)};

ViewPlacement Placed(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    ViewPlacement p;
    return widgets::MakeViewPlacement(p, id, x, y, w, h, 1, 1, 1, 1, 0, 0);
}

// A control that could not be made raises with the thread's last error, else out of memory.
template <typename T> T* MadeOrRaise(T* control) {
    if (!control) graphics::GfxThrowAllocationError();
    return control;
}

// Makes a control in one step: arguments are forwarded unchanged, and a failed allocation raises
// instead of returning null, so the factories below use the result at once.
template <typename T, typename... Args> T* Make(Args&&... args) {
    return MadeOrRaise(new (std::nothrow) T(std::forward<Args>(args)...));
}

// The routing parameters of router row k.
struct RouteRow {
    int32_t target, source, via, fixed, viaIntensity;
};
// Each row owns five parameters in a run, starting at 41. Row 0 has 41 to 45 and row 9 has 86 to
// 90, in the order target, source, via, fixed intensity, via intensity. k must be 0 to 9.
RouteRow Route(int32_t k) {
    const int32_t b = 41 + 5 * k;
    return RouteRow{b, b + 1, b + 2, b + 3, b + 4};
}

} // namespace

PolySynthPanel::PolySynthPanel(instruments::PolySynthPlugin& s)
    : PanelPlugin(kPolySynthPanelWidth, kPolySynthPanelHeight, kPolySynthPanelSlots), synth(s) {}

PolySynthPanel::~PolySynthPanel() = default;

// Searches the view tree, so unlike PanelControlAt it also finds views that were never stored in a
// slot. Null means no root or no such id.
View* PolySynthPanel::FindView(int32_t id) const {
    View* out = nullptr;
    if (!root || !root->ViewFindChildById(id, out)) return nullptr;
    return out;
}

View* PolySynthPanel::Background() const {
    return FindView(kPanelBackgroundId + BackgroundIdOffset);
}

// ---- the factories ----

widgets::SliderControl* PolySynthPanel::PolySynthAddSlider(int32_t param, View* parent, int32_t x, int32_t y,
                                                           int32_t id, float zeroFraction) {
    auto* s = Make<widgets::SliderControl>(parent, Placed(id, x, y, 17, 78), id, FloatPoint{7, 69},
                                           FloatPoint{7, 6});
    // The track runs from y 69 at the bottom to y 6 at the top, 63 in all. zeroFraction sets how
    // far up it the bar begins: 0 gives the bottom end, and 0.48 gives 69 - 30.24 = 38.76, near
    // the middle, for parameters whose rest value lies there.
    s->ValueControlSetPartOrigin(FloatPoint{7, 69 - 63 * zeroFraction}, 0);
    PanelStoreSlot(&Slots(), id, s);
    s->AppearanceSetStateImage(2, "vj2_vert_01", 0, 0);
    s->AppearanceSetStateImage(0, "vj2_thumb_01", 0, 0);
    s->ValueControlSetPartSize(FloatPoint{6, 6}, 0);
    PanelBindControl(this, s, PanelLink(), param, 0);
    return s;
}

// One strip carries two thumbs: paramA moves element 0 and paramB element 1. Both travel between y
// 7 and y 69, and the third track point, at y 36, lies near the middle.
widgets::SamplerPanelSlider* PolySynthPanel::PolySynthAddDualSlider(int32_t paramA, int32_t paramB,
                                                                    View* parent, int32_t x, int32_t y,
                                                                    int32_t id) {
    auto* s = Make<widgets::SamplerPanelSlider>(parent, Placed(id, x, y, 17, 78), id, FloatPoint{7, 7},
                                                FloatPoint{7, 69}, FloatPoint{7, 7}, FloatPoint{7, 69},
                                                FloatPoint{7, 36});
    PanelStoreSlot(&Slots(), id, s);
    s->ControlSetImageSlot2(0, "vj2_thumb_04");
    s->ControlSetImageSlot2(1, "vj2_thumb_05");
    s->ControlSetImageSlot2(2, "vj2_vert_02");
    s->ControlSetValueParam(0, 0);
    // The two thumbs have different hotspots, one 7 down from the picture's top and one at its top
    // edge, so each picture hangs from the value point in its own way.
    s->SamplerSliderSetThumbHotspot(FloatPoint{7, 7}, 0);
    s->SamplerSliderSetThumbHotspot(FloatPoint{7, 0}, 1);
    PanelBindControl(this, s, PanelLink(), paramA, 0);
    PanelBindControl(this, s, PanelLink(), paramB, 1);
    return s;
}

// The knob turns about the middle of its 44 by 44 frame, from 225 degrees to -45, a sweep of 270.
widgets::CoveredKnob* PolySynthPanel::PolySynthAddSmallKnob(int32_t param, View* parent, int32_t x, int32_t y,
                                                            int32_t id) {
    auto* k =
        Make<widgets::CoveredKnob>(parent, Placed(id, x, y, 44, 44), id, FloatPoint{22, 22}, 20, 225, -45, 0);
    PanelStoreSlot(&Slots(), id, k);
    k->AppearanceSetStateImage(1, "vj2_rad_01", 0, 0);
    k->MultiControlSetElementFloatA(11, 0);
    k->MultiControlSetElementFloatB(18, 0);
    PanelBindControl(this, k, PanelLink(), param, 0);
    return k;
}

widgets::CoveredKnob* PolySynthPanel::PolySynthAddSemitoneKnob(int32_t param, View* parent, int32_t x,
                                                               int32_t y, int32_t id) {
    auto* k =
        Make<widgets::CoveredKnob>(parent, Placed(id, x, y, 46, 46), id, FloatPoint{23, 23}, 20, 227, -47, 0);
    PanelStoreSlot(&Slots(), id, k);
    const char* keys[4] = {"vj2_rad_02", "vj2_cover_03", "vj2_cover_04", "vj2_cover_mask_02"};
    // Picture slots 1 to 4 are filled and slot 0 is left unset.
    for (int32_t s = 0; s < 4; ++s)
        k->AppearanceSetStateImage(s + 1, keys[s], 0, 0);
    k->MultiControlSetElementFloatA(16, 0);
    k->MultiControlSetElementFloatB(23, 0);
    PanelBindControl(this, k, PanelLink(), param, 0);
    return k;
}

namespace {

// The common part of the three wave knobs, which differ in two pictures and in the split. This
// binds element 0 only; element 1 gets its own parameter near the end of PolySynthBuildPanel.
widgets::CoveredKnob* WaveKnob(PolySynthPanel& p, int32_t param, View* parent, int32_t x, int32_t y,
                               int32_t id, const char* frames, const char* ring, float splitAngle,
                               int32_t splitValue) {
    auto* k =
        Make<widgets::CoveredKnob>(parent, Placed(id, x, y, 76, 76), id, FloatPoint{37, 38}, 20, 270, -70, 0);
    PanelStoreSlot(&p.Slots(), id, k);
    const char* keys[5] = {frames, ring, "vj2_cover_01", "vj2_cover_02", "vj2_cover_mask_01"};
    for (int32_t s = 0; s < 5; ++s)
        k->AppearanceSetStateImage(s, keys[s], 0, 0);
    k->MultiControlSetElementFloatA(14, 0);
    k->MultiControlSetElementFloatB(18, 0);
    // The split value is 5 for the first knob and 6 for the other two, the same as the highest
    // ordinary value among their click regions in BuildOscillators.
    k->CoveredKnobSetSplit(splitAngle, splitValue);
    PanelBindControl(&p, k, p.PanelLink(), param, 0);
    return k;
}

} // namespace

widgets::CoveredKnob* PolySynthPanel::PolySynthAddWaveKnob1(int32_t param, View* parent, int32_t x, int32_t y,
                                                            int32_t id) {
    return WaveKnob(*this, param, parent, x, y, id, "vj2_rad_03", "vj2_rad_08", 120, 5);
}
widgets::CoveredKnob* PolySynthPanel::PolySynthAddWaveKnob2(int32_t param, View* parent, int32_t x, int32_t y,
                                                            int32_t id) {
    return WaveKnob(*this, param, parent, x, y, id, "vj2_rad_10", "vj2_rad_09", 85, 6);
}
widgets::CoveredKnob* PolySynthPanel::PolySynthAddWaveKnob3(int32_t param, View* parent, int32_t x, int32_t y,
                                                            int32_t id) {
    return WaveKnob(*this, param, parent, x, y, id, "vj2_rad_04", "vj2_rad_09", 85, 6);
}

// Unlike the small knobs, this one has a thumb picture in slot 0. Its element point of (3, 3)
// belongs to that thumb, and the parent is expected to be the filter wheel, so x and y count from
// the wheel's corner.
widgets::PolySynthControl* PolySynthPanel::PolySynthAddFilterKnob(int32_t param, View* parent, int32_t x,
                                                                  int32_t y, int32_t id) {
    auto* k = Make<widgets::PolySynthControl>(parent, Placed(id, x, y, 50, 50), id, FloatPoint{25, 25}, 10,
                                              225, -45, 0);
    PanelStoreSlot(&Slots(), id, k);
    k->AppearanceSetStateImage(1, "vj2_rad_06", 0, 0);
    k->AppearanceSetStateImage(2, "vj2_rad_05", 0, 0);
    k->AppearanceSetStateImage(0, "vj2_thumb_03", 0, 0);
    k->MultiControlSetElementPoint(FloatPoint{3, 3}, 0);
    PanelBindControl(this, k, PanelLink(), param, 0);
    return k;
}

// Only picture slot 2 is set here, so the slider has a bar picture but no thumb pictures. The
// router page passes the via intensity as paramA and the fixed intensity as paramB, which makes
// them elements 0 and 1.
widgets::SamplerPanelSlider* PolySynthPanel::PolySynthAddRouterSlider(int32_t paramA, int32_t paramB,
                                                                      View* parent, int32_t x, int32_t y,
                                                                      int32_t id) {
    auto* s = Make<widgets::SamplerPanelSlider>(parent, Placed(id, x, y, 12, 80), id, FloatPoint{10, 6},
                                                FloatPoint{10, 71}, FloatPoint{10, 6}, FloatPoint{10, 71},
                                                FloatPoint{10, 36});
    PanelStoreSlot(&Slots(), id, s);
    s->ControlSetImageSlot2(2, "vj2_vert_04");
    s->ControlSetValueParam(0, 0);
    PanelBindControl(this, s, PanelLink(), paramA, 0);
    PanelBindControl(this, s, PanelLink(), paramB, 1);
    return s;
}

widgets::BitmapValueControl* PolySynthPanel::PolySynthAddValueText(int32_t param, View* parent, int32_t x,
                                                                   int32_t y, int32_t width, int32_t textMode,
                                                                   int32_t id) {
    auto* t = Make<widgets::BitmapValueControl>(parent, Placed(id, x, y, width, 12), id, textMode);
    PanelStoreSlot(&Slots(), id, t);
    t->textStyle.SetTextColor(kTextColours[0]);
    t->textStyle.SecondColorFromFirst();
    t->textStyle.SetTextFont(graphics::DefaultText().textFont);
    // textMode serves twice, as the control's own mode and as the text alignment, so the two
    // cannot be chosen apart.
    t->textStyle.SetTextAlignment(uint32_t(textMode));
    t->textStyle.SetTextSize(9.0f);
    PanelBindControl(this, t, PanelLink(), param, 0);
    return t;
}

widgets::RangeControl* PolySynthPanel::PolySynthAddListText(int32_t param, View* parent, int32_t x, int32_t y,
                                                            int32_t width, int32_t height, int32_t textX,
                                                            int32_t textY, int32_t textWidth,
                                                            int32_t textHeight, int32_t colourIndex,
                                                            int32_t pointX, int32_t pointY, int32_t id) {
    // The text box is given as a corner and a size and turned into edges inside the control: textX
    // 11 with textWidth 25 becomes 11 to 36.
    const FloatRect text{float(textX), float(textY), float(textX + textWidth), float(textY + textHeight)};
    auto* l = Make<widgets::RangeControl>(parent, Placed(id, x, y, width, height), id, text,
                                          FloatPoint{float(pointX), float(pointY)}, true, false);
    PanelStoreSlot(&Slots(), id, l);
    // Index 1 picks the second colour, and any other number falls back to the first, so the array
    // is never read out of range.
    l->SetTextColor(kTextColours[colourIndex == 1 ? 1 : 0]);
    l->SecondColorFromFirst();
    l->SetTextSize(10.0f);
    l->SetTextFont(graphics::DefaultText().textFont);
    l->SetTextAlignment(4);
    // Lists are bound through the menu binding, while the other factories here use the plain
    // control binding.
    PanelBindMenu(this, l, PanelLink(), param, 0);
    return l;
}

// Differs from PolySynthAddValueText in colour, in text size and in having a text box of its own,
// which lets the number sit below a caption inside a taller frame.
widgets::BitmapValueControl* PolySynthPanel::PolySynthAddValueField(int32_t param, View* parent, int32_t x,
                                                                    int32_t y, int32_t width, int32_t height,
                                                                    int32_t textX, int32_t textY,
                                                                    int32_t textWidth, int32_t textHeight,
                                                                    int32_t textMode, int32_t id) {
    auto* t = Make<widgets::BitmapValueControl>(parent, Placed(id, x, y, width, height), id, textMode);
    PanelStoreSlot(&Slots(), id, t);
    t->textStyle.SetTextColor(kTextColours[1]);
    t->textStyle.SecondColorFromFirst();
    t->textStyle.SetTextFont(graphics::DefaultText().textFont);
    t->textStyle.SetTextAlignment(uint32_t(textMode));
    t->textStyle.SetTextSize(10.0f);
    t->textRect = FloatRect{float(textX), float(textY), float(textX + textWidth), float(textY + textHeight)};
    PanelBindControl(this, t, PanelLink(), param, 0);
    return t;
}

// ---- the build ----

namespace {

widgets::PushButton* Button(PolySynthPanel& p, int32_t param, View* parent, int32_t x, int32_t y, int32_t row,
                            int32_t id, const char* key, bool stored = true) {
    // With stored false the button gets neither panel link nor slot. PanelControlAt then cannot
    // find it, and FindView or the returned pointer must be used.
    return PanelAddButton(&p, stored ? p.PanelLink() : nullptr, param, parent, stored ? &p.Slots() : nullptr,
                          x, y, row, id, key, kToggle);
}

// Members are looked up by slot, so each must have been made and stored before the group. The
// group takes a slot too, through which PolySynthBuildPanel binds the parameter.
widgets::StateButton* Group(PolySynthPanel& p, View* parent, int32_t group,
                            const std::vector<int32_t>& members) {
    auto* g = Make<widgets::StateButton>(parent, group, group);
    for (int32_t id : members)
        g->StateButtonAddMember(p.PanelControlAt(uint32_t(id)));
    PanelStoreSlot(&p.Slots(), group, g);
    return g;
}

// The frame grown to the right (positive) or the left (negative), hits included.
void Widen(PolySynthPanel& p, int32_t id, int32_t dx) {
    PanelGrowControlFrame(&p.Slots(), dx, 0, id);
}

} // namespace

void PolySynthPanel::BuildFilterSection(View* back) {
    auto* wheel = Make<widgets::PolySynthFilterWheel>(back, Placed(kFilterWheelId, 309, 27, 200, 200));
    wheel->AppearanceSetStateImage(0, "vj2_wheel_03", 0, 0);
    wheel->AppearanceSetStateImage(1, "vj2_wheel_02", 0, 0);
    wheel->AppearanceSetStateImage(3, "vj2_thumb_09", 0, 0);
    Button(*this, 29, back, 473, 198, 0, 90, "vj2_button_07");
    struct Arc {
        int32_t id, x, y, w, h;
        FloatPoint centre;
        float start, end;
    };
    // Both arcs turn about the centre of the 200 by 200 wheel: (60, 2) plus (40, 98) and (179, 60)
    // plus (-79, 40) each give (100, 100). A moved frame needs its centre changed by the opposite
    // amount. Each arc spans 46 degrees, one at the top and one at the right.
    const Arc arcs[2] = {{63, 60, 2, 80, 19, {40, 98}, 113, 67}, {64, 179, 60, 19, 80, {-79, 40}, 23, -23}};
    for (const Arc& a : arcs) {
        auto* t = Make<widgets::ToggleControl>(wheel, Placed(a.id, a.x, a.y, a.w, a.h), a.id, a.centre, 91.0f,
                                               a.start, a.end, 0);
        PanelStoreSlot(&Slots(), a.id, t);
        t->AppearanceSetStateImage(0, "vj2_thumb_02", 0, 0);
        t->MultiControlSetElementPoint(FloatPoint{5, 5}, 0);
    }
    // These eight buttons have no parameter of their own. BuildButtonsAndTexts gathers ids 72 to
    // 76 into group 99 and 77 to 79 into group 100, so this section has to be built first.
    for (int32_t i = 0; i < 5; ++i)
        Button(*this, kNoParameter, wheel, 71, 69 + 13 * i, 0, 72 + i, "vj2_button_02");
    for (int32_t i = 0; i < 3; ++i)
        Button(*this, kNoParameter, wheel, 118, 74 + 14 * i, 0, 77 + i, "vj2_button_02");
    Button(*this, 35, wheel, 118, 116, 0, 80, "vj2_button_02");
    // Two buttons share parameter 115 and differ in place and picture row.
    Button(*this, 115, wheel, 80, 153, 0, 65, "vj2_button_31");
    Button(*this, 115, wheel, 11, 80, 1, 66, "vj2_button_31");
    // The wheel receives the two arcs and the two buttons just made, which is why this call comes
    // after them.
    wheel->FilterWheelSetParts(PanelControlAt(63), PanelControlAt(64), PanelControlAt(65),
                               PanelControlAt(66));
    struct Knob {
        int32_t id, x, y, param;
    };
    const Knob knobs[6] = {{41, 37, 21, 32},  {40, 10, 77, 33},  {39, 37, 128, 28},
                           {44, 114, 21, 36}, {43, 142, 74, 37}, {42, 113, 128, 38}};
    for (const Knob& k : knobs)
        PolySynthAddFilterKnob(k.param, wheel, k.x, k.y, k.id);
    struct Handle {
        int32_t id, x, y, first, second;
    };
    // Each pad lies between two knobs and is tied to both: pad 181 goes with knobs 41 and 44, and
    // those two knobs also serve pads 182 and 183. The knobs must be in their slots by now, as the
    // partners are fetched by id.
    const Handle handles[3] = {{181, 90, 29, 41, 44}, {182, 25, 56, 41, 40}, {183, 156, 56, 44, 43}};
    for (const Handle& h : handles) {
        auto* pad = Make<widgets::XYPadControl>(wheel, Placed(h.id, h.x, h.y, 20, 20), h.id);
        PanelStoreSlot(&Slots(), h.id, pad);
        pad->partnerA = PanelControlAt(uint32_t(h.first));
        pad->partnerB = PanelControlAt(uint32_t(h.second));
    }
}

void PolySynthPanel::BuildSliderRow(View* back) {
    // The dual sliders first, then the single ones, as the panel stacks them.
    PolySynthAddDualSlider(98, 99, back, 292, 351, 11);
    PolySynthAddDualSlider(101, 102, back, 365, 351, 13);
    PolySynthAddDualSlider(108, 109, back, 538, 351, 19);
    struct Row {
        int32_t id, x, param;
        float zero;
    };
    // The rows with 0.48 are ids 8, 10, 16 and 22, the same four that get a centre button in
    // BuildOctaveAndCentreButtons. Changing one list calls for a look at the other.
    const Row rows[] = {{8, 39, 93, 0.48f}, {9, 64, 92, 0},    {10, 197, 95, 0.48f},  {12, 317, 100, 0},
                        {14, 390, 103, 0},  {15, 415, 105, 0}, {16, 440, 104, 0.48f}, {17, 465, 106, 0},
                        {18, 490, 107, 0},  {20, 563, 110, 0}, {21, 588, 112, 0},     {22, 613, 111, 0.48f},
                        {23, 638, 113, 0},  {24, 663, 114, 0}};
    for (const Row& r : rows)
        PolySynthAddSlider(r.param, back, r.x, 351, r.id, r.zero);
}

void PolySynthPanel::BuildOscillators(View* back) {
    struct Small {
        int32_t id, x, y, param;
    };
    // Entries are id, x, y and parameter, the parameter last, whereas the factory takes the
    // parameter first.
    const Small small[8] = {{25, 10, 55, 3},    {26, 10, 145, 7},   {27, 518, 62, 40},   {28, 583, 32, 117},
                            {29, 658, 25, 118}, {30, 518, 143, 39}, {31, 583, 167, 121}, {32, 658, 177, 120}};
    for (const Small& k : small)
        PolySynthAddSmallKnob(k.param, back, k.x, k.y, k.id);
    struct Semi {
        int32_t id, x, y, param;
    };
    for (const Semi& s : {Semi{33, 99, 37, 12}, Semi{34, 67, 104, 17}, Semi{35, 99, 171, 22}}) {
        widgets::CoveredKnob* k = PolySynthAddSemitoneKnob(s.param, back, s.x, s.y, s.id);
        k->MultiControlSetElementValue(90.0f, 0); // the scale's origin at the top: 0 semitones
    }
    // Element 0 of each knob takes 14, 19 and 24. The parameter one higher in each case goes to
    // element 1 later.
    widgets::CoveredKnob* waves[3] = {PolySynthAddWaveKnob1(14, back, 196, 22, 36),
                                      PolySynthAddWaveKnob2(19, back, 136, 89, 37),
                                      PolySynthAddWaveKnob3(24, back, 195, 156, 38)};
    // Click regions: value, then the rectangle of each knob (x1, y1, x2, y2).
    struct Region {
        int32_t value;
        int32_t r[3][4];
    };
    // Rectangles count from the knob's own corner. A first coordinate of -1 marks a region the
    // knob lacks: only the first knob has one, at value 6, as its ordinary values end at 5.
    const Region regions[] = {
        {0, {{22, 62, 53, 73}, {22, 65, 53, 73}, {22, 65, 53, 73}}},
        {1, {{12, 57, 24, 65}, {9, 57, 30, 65}, {9, 57, 30, 65}}},
        {2, {{5, 47, 17, 55}, {4, 49, 17, 56}, {4, 49, 17, 56}}},
        {3, {{1, 30, 18, 42}, {0, 30, 12, 40}, {0, 33, 12, 40}}},
        {4, {{1, 18, 18, 30}, {4, 18, 16, 29}, {4, 21, 16, 29}}},
        {5, {{19, 8, 31, 16}, {15, 1, 26, 18}, {15, 9, 26, 18}}},
        {6, {{-1, 0, 0, 0}, {29, 1, 43, 14}, {29, 5, 43, 14}}},
        {1000, {{53, 52, 63, 73}, {53, 52, 63, 73}, {53, 52, 63, 73}}},
    };
    for (const Region& g : regions)
        for (int32_t k = 0; k < 3; ++k)
            if (g.r[k][0] >= 0)
                waves[k]->HitZoneListAdd(
                    uint32_t(g.value),
                    FloatRect{float(g.r[k][0]), float(g.r[k][1]), float(g.r[k][2]), float(g.r[k][3])}, 1);
}

void PolySynthPanel::BuildButtonsAndTexts(View* back) {
    // The LFO waveform buttons, the first column and then the second.
    for (int32_t column = 0; column < 2; ++column) {
        for (int32_t i = 0; i < 7; ++i) {
            // Ids 45 to 51 make the first column and 53 to 59 the second, with 14 between one
            // button and the next. They are bound to no parameter because groups 61 and 62 stand
            // for the columns.
            const int32_t id = (column == 0 ? 45 : 53) + i;
            auto* b = Make<widgets::PushButton>(
                back, Placed(id, column == 0 ? 116 : 151, 342 + 14 * i, 12, 12), id, kToggle);
            PanelStoreSlot(&Slots(), id, b);
            b->AppearanceSetStateImage(0, "vj2_button_02", 0, 0);
            b->PushButtonSetTileRow(0);
            PanelBindControl(this, b, PanelLink(), kNoParameter, 0);
            // The columns grow towards each other without meeting: the first ends at 116 + 12 + 8
            // = 136, and the second begins at 151 - 8 = 143.
            Widen(*this, id, column == 0 ? 8 : -8);
        }
    }
    // The factory sets size 10, so the smaller size has to be applied to its result.
    PolySynthAddListText(97, back, 257, 398, 35, 12, 11, 0, 25, 12, 0, 10, 12, 105)->SetTextSize(9.0f);
    Button(*this, 96, back, 316, 329, 0, 92, "vj2_button_06");
    struct Plain {
        int32_t id, x, y, param, wider;
    };
    // Parameter 0 marks the members of a group made below, while 70, 71 and 86 have a parameter of
    // their own. The last number widens the frame to the right, so a click beside the button
    // counts too.
    const Plain plain[] = {{67, 314, 13, 0, 22},  {68, 349, 13, 0, 25},  {69, 384, 13, 0, 30},
                           {70, 468, 13, 9, 30},  {71, 585, 13, 4, 30},  {81, 585, 88, 0, 30},
                           {82, 580, 103, 0, 30}, {83, 577, 126, 0, 30}, {84, 580, 141, 0, 30},
                           {85, 585, 156, 0, 30}, {86, 324, 227, 143, 0}};
    for (const Plain& b : plain) {
        Button(*this, b.param, back, b.x, b.y, 0, b.id, "vj2_button_02");
        if (b.wider) Widen(*this, b.id, b.wider);
    }
    // The buttons take parameters 11, 16 and 21, the ones that enable or disable semitone knob 33
    // + i and wave knob 36 + i in PolySynthParameterChanged. The middle one stands further left,
    // at x 215.
    for (int32_t i = 0; i < 3; ++i)
        Button(*this, 11 + 5 * i, back, i == 1 ? 215 : 278, 50 + 67 * i, i, 87 + i, "vj2_button_13");
    const struct {
        int32_t group, param;
        std::vector<int32_t> members;
    } groups[] = {{61, 91, {45, 46, 47, 48, 49, 50, 51}},
                  {62, 94, {53, 54, 55, 56, 57, 58, 59}},
                  {96, 8, {67, 68, 69}},
                  {97, 116, {81, 82}},
                  {98, 119, {83, 84, 85}},
                  {99, 31, {72, 73, 74, 75, 76}},
                  {100, 34, {77, 78, 79}}};
    for (const auto& g : groups)
        Group(*this, back, g.group, g.members);
    struct Text {
        int32_t id, x, y, width, mode, param;
    };
    // Several texts follow a parameter that a knob or slider also controls: 149 shows parameter
    // 12, which knob 33 sets, and 156 shows 93, which slider 8 sets. Both views of the value hang
    // on the same parameter.
    const Text texts[] = {{147, 21, 32, 22, 4, 2},   {148, 21, 202, 22, 4, 6},   {149, 100, 84, 19, 3, 12},
                          {150, 68, 151, 19, 3, 17}, {151, 100, 219, 19, 3, 22}, {152, 122, 84, 22, 3, 13},
                          {153, 90, 151, 22, 3, 18}, {154, 122, 219, 22, 3, 23}, {155, 423, 12, 15, 4, 1},
                          {156, 13, 435, 40, 4, 93}, {157, 66, 435, 40, 4, 92},  {158, 185, 435, 40, 4, 95}};
    for (const Text& t : texts)
        PolySynthAddValueText(t.param, back, t.x, t.y, t.width, t.mode, t.id);
    struct List {
        int32_t id, x, y, w, tx, tw, param;
        float size;
    };
    for (const List& l : {List{103, 5, 121, 42, 10, 29, 10, 10}, List{104, 476, 226, 69, 10, 55, 145, 10},
                          List{106, 509, 13, 38, 10, 29, 5, 9}}) {
        widgets::RangeControl* r =
            PolySynthAddListText(l.param, back, l.x, l.y, l.w, 12, l.tx, 0, l.tw, 12, 0, 10, 12, l.id);
        r->SetTextSize(l.size);
    }
    // List 105 was made earlier with its own call, so all four lists are in their slots here. The
    // cast is unchecked and relies on these ids being RangeControls.
    for (int32_t id : {103, 104, 105, 106}) {
        auto* r = static_cast<widgets::RangeControl*>(PanelControlAt(uint32_t(id)));
        r->AppearanceSetStateImage(0, "vj2_button_12", 0, 0);
        r->RangeControlSetTileRow(0);
    }
    // This slider and the two pads after it are only made and stored here. Their parameters are
    // attached in PolySynthBuildPanel.
    auto* rnd = Make<widgets::SliderControl>(back, Placed(102, 364, 225, 71, 13), 102, FloatPoint{5, 6},
                                             FloatPoint{64, 6});
    PanelStoreSlot(&Slots(), 102, rnd);
    rnd->AppearanceSetStateImage(0, "vj2_thumb_02", 0, 0);
    rnd->ValueControlSetPartSize(FloatPoint{4, 4}, 0);
    // Its rectangle runs from (9, 5) to (72, 68), a square of 63 by 63 in which the point moves.
    auto* pad =
        Make<widgets::RouterControl>(back, Placed(160, 637, 92, 78, 76), 160, FloatRect{9, 5, 72, 68});
    PanelStoreSlot(&Slots(), 160, pad);
    pad->AppearanceSetStateImage(0, "vj2_graph_02", 0, 0);
    pad->AppearanceSetStateImage(1, "vj2_thumb_08", 0, 0);
    // This one is given three points instead of a rectangle, so its area is a triangle with one
    // corner at the left and two at the right.
    auto* mix = Make<widgets::RouterControl>(back, Placed(159, 236, 91, 65, 75), 159, FloatPoint{60, 4},
                                             FloatPoint{4, 37}, FloatPoint{60, 70});
    PanelStoreSlot(&Slots(), 159, mix);
    mix->AppearanceSetStateImage(0, "vj2_graph_01", 0, 0);
    mix->AppearanceSetStateImage(1, "vj2_thumb_08", 0, 0);
}

void PolySynthPanel::BuildRouterPage(View* back) {
    View* page = PanelAddImage(back, kRouterPageId, 0, 243, "vj2_router_01", 1);
    for (int32_t k = 0; k < 10; ++k) {
        // Rows are 66 apart, so the last begins at 600 and its slider at 654.
        const int32_t x = 6 + 66 * k;
        const RouteRow r = Route(k);
        widgets::SamplerPanelSlider* s =
            PolySynthAddRouterSlider(r.viaIntensity, r.fixed, page, x + 54, 5, 107 + k);
        const struct {
            // The three lists of a row have ids 117 + k, 127 + k and 137 + k, and the slider has
            // 107 + k. PolySynthParameterChanged computes the same ids when it enables a row, so
            // both places must agree. The last field picks the row of the shared picture.
            int32_t id, y, param, row;
        } lists[3] = {{117 + k, 10, r.target, 0}, {127 + k, 32, r.via, 1}, {137 + k, 55, r.source, 2}};
        for (const auto& l : lists) {
            widgets::RangeControl* t =
                PolySynthAddListText(l.param, page, x, l.y, 48, 23, 1, 10, 47, 12, 1, 48, 0, l.id);
            t->AppearanceSetStateImage(0, "vj2_button_29", l.row, 0);
            t->RangeControlSetTileRow(l.row);
        }
        // The row's reset: both intensities to their 0.0 step. Not stored and unbound, it has a tag
        // of its own past the slots so that its presses reach the two links.
        widgets::PushButton* reset =
            Button(*this, kNoParameter, page, x + 48, 40, 0, kRouterResetTag + k, "vj2_button_30", false);
        // The same slider gets two links because each of them moves a single element.
        Make<widgets::PluginPanelPage>(reset, s, 100, 0);
        Make<widgets::PluginPanelPage>(reset, s, 100, 1);
    }
}

void PolySynthPanel::BuildVectorPage(View* back) {
    View* page = PanelAddImage(back, kVectorPageId, 0, 244, "vj2_vector_01", 1);
    auto* strip = Make<widgets::RouterControl2>(page, Placed(kPolySynthVectorEnvelopeId, 6, 0, 604, 54),
                                                kPolySynthVectorEnvelopeId);
    PanelStoreSlot(&Slots(), kPolySynthVectorEnvelopeId, strip);
    const char* keys[4] = {"vj2_button_09", "vj2_vector_s", "vj2_vector_l", "vj2_vector_02"};
    for (int32_t s = 0; s < 4; ++s)
        strip->AppearanceSetStateImage(s, keys[s], 0, 0);
    // Kept as a typed pointer to a view inside the tree, so updates need no search.
    // PolySynthBuildPanel clears it before a new build.
    vectorEnvelope = strip;
    Button(*this, 134, page, 6, 59, 0, 161, "vj2_button_24");
    for (const auto& l : {std::pair<int32_t, int32_t>{162, 137}, std::pair<int32_t, int32_t>{163, 138}}) {
        // Id 162 gives row 0 and id 163 row 1 of the picture that the three value fields below
        // continue with rows 2 to 4.
        const int32_t row = l.first - 162;
        widgets::RangeControl* t = PolySynthAddListText(l.second, page, l.first == 162 ? 50 : 120, 59, 68, 22,
                                                        1, 10, 65, 12, 1, 0, 22, l.first);
        t->AppearanceSetStateImage(0, "vj2_button_25", row, 0);
        t->RangeControlSetTileRow(row);
    }
    // Field 165 needs special care: its text for parameter 131 is overwritten by
    // PolySynthParameterChanged and PolySynthVectorDisplayUpdate, which can show dashes in place
    // of a number.
    const struct {
        int32_t id, x, param, row;
    } fields[3] = {{164, 191, 139, 2}, {165, 262, 131, 3}, {169, 500, 128, 4}};
    for (const auto& f : fields)
        PolySynthAddValueField(f.param, page, f.x, 59, 68, 22, 1, 10, 65, 12, 4, f.id)
            ->AppearanceSetStateImage(0, "vj2_button_25", f.row, 0);
    Button(*this, 141, page, 570, 59, 1, 170, "vj2_button_24");
    for (const auto& t : {std::pair<int32_t, int32_t>{172, 124}, std::pair<int32_t, int32_t>{174, 126}}) {
        const int32_t row = t.first == 172 ? 0 : 1;
        widgets::RangeControl* l = PolySynthAddListText(t.second, page, 615, t.first == 172 ? 0 : 42, 47, 20,
                                                        1, 9, 44, 12, 1, 0, 19, t.first);
        l->AppearanceSetStateImage(0, "vj2_button_27", row, 0);
        l->RangeControlSetTileRow(row);
    }
    for (const auto& f : {std::pair<int32_t, int32_t>{173, 125}, std::pair<int32_t, int32_t>{175, 127}})
        PolySynthAddValueField(f.second, page, 615, f.first == 173 ? 21 : 63, 47, 20, 1, 9, 44, 12, 4,
                               f.first)
            ->AppearanceSetStateImage(0, "vj2_button_27", 2, 0);
    // The slider, field and button below are children of this strip, so their positions count from
    // its corner at (333, 59).
    widgets::PictureView* loop = PanelAddImage(page, kLoopStripId, 333, 59, "vj2_vector_03", 1);
    loop->AppearanceSetStateImage(1, "vj2_vector_04", 0, 0);
    auto* rate = Make<widgets::SliderControl>(loop, Placed(166, 17, 1, 128, 9), 166, FloatPoint{4, 0},
                                              FloatPoint{124, 0});
    PanelStoreSlot(&Slots(), 166, rate);
    rate->AppearanceSetStateImage(0, "vj2_thumb_07", 0, 0);
    rate->ValueControlSetPartSize(FloatPoint{4, 0}, 0);
    // The field shows parameter 132, which slider 166 beside it also controls once
    // PolySynthBuildPanel has bound it.
    PolySynthAddValueField(132, loop, 124, 10, 38, 10, 0, 0, 36, 12, 4, 168);
    Button(*this, kNoParameter, loop, 70, 12, 0, 167, "vj2_button_10", false);
}

void PolySynthPanel::BuildOctaveAndCentreButtons(View* back) {
    // Seven marks around each semitone knob, at the octaves -36 .. 36.
    const int32_t marks[3][7][2] = {
        {{91, 78}, {84, 56}, {93, 34}, {115, 26}, {134, 33}, {148, 56}, {137, 78}},
        {{60, 145}, {51, 123}, {61, 101}, {83, 93}, {102, 101}, {117, 123}, {105, 145}},
        {{92, 212}, {83, 190}, {92, 168}, {115, 160}, {134, 167}, {149, 190}, {138, 212}}};
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t i = 0; i < 7; ++i)
            Make<widgets::MultiValueButton>(back, Placed(0, marks[k][i][0], marks[k][i][1], 13, 7), 0,
                                            PanelControlAt(uint32_t(33 + k)), 12 * i, 0, 0);
    const int32_t centres[4][3] = {{8, 31, 385}, {10, 188, 385}, {16, 431, 386}, {22, 604, 385}};
    for (const auto& c : centres) {
        // The pointer is used without a test, so BuildSliderRow must have run. It also binds the
        // slider, and the range read below belongs to that binding.
        Control* slider = PanelControlAt(uint32_t(c[0]));
        const double lo = slider->ControlGetValueMin(0), hi = slider->ControlGetValueMax(0);
        // The middle of the range, with halves rounded up: 0 to 100 gives 50, and 0 to 127 gives
        // 63.5 and so 64. The floor keeps this rule for negative ranges too, where a plain cast
        // would round towards zero.
        const int32_t middle = int32_t(std::floor((hi - lo) * 0.5 + lo + 0.5));
        Make<widgets::MultiValueButton>(back, Placed(0, c[1], c[2], 8, 8), 0, slider, middle, 0, 0);
    }
}

// The sections run in order of need. The filter section comes before the buttons because two
// groups there use its buttons, and the octave and centre buttons come last because they look up
// finished knobs and sliders.
void PolySynthPanel::PolySynthBuildPanel() {
    View* back = PanelCreateBackground("vj2_back", 1, 0);
    vectorEnvelope = nullptr;
    BuildFilterSection(back);
    BuildSliderRow(back);
    BuildOscillators(back);
    BuildButtonsAndTexts(back);
    BuildRouterPage(back);
    BuildVectorPage(back);
    Button(*this, kNoParameter, back, 669, 243, 0, 93, "vj2_button_28");
    Button(*this, kNoParameter, back, 669, 266, 1, 94, "vj2_button_28");
    PolySynthAddListText(142, back, 669, 294, 46, 27, 1, 16, 45, 12, 1, 0, 11, 95)
        ->AppearanceSetStateImage(0, "vj2_button_26", 0, 0);
    // Buttons 93 and 94 choose between the router and vector pages. The group is bound below to
    // parameter 146, whose change swaps the pages.
    Group(*this, back, 101, {93, 94});

    // The bindings that follow the controls.
    const int32_t digiWaves[3] = {15, 20, 25};
    // Adds a second element to each wave knob: knob 36 gets 14 on element 0 and 15 on element 1.
    for (int32_t k = 0; k < 3; ++k)
        PanelBindControl(this, PanelControlAt(uint32_t(36 + k)), PanelLink(), digiWaves[k], 1);
    // Both arcs follow one parameter, so moving either of them sets the same value.
    PanelBindControl(this, PanelControlAt(63), PanelLink(), 30, 0);
    PanelBindControl(this, PanelControlAt(64), PanelLink(), 30, 0);
    const int32_t groups[8][2] = {{61, 91},  {62, 94}, {96, 8},   {97, 116},
                                  {98, 119}, {99, 31}, {100, 34}, {101, 146}};
    for (const auto& g : groups)
        PanelBindControl(this, PanelControlAt(uint32_t(g[0])), PanelLink(), g[1], 0);
    PanelBindControl(this, PanelControlAt(166), PanelLink(), 132, 0);
    PanelBindControl(this, PanelControlAt(102), PanelLink(), 144, 0);
    PanelBindControl(this, PanelControlAt(159), PanelLink(), 26, 0);
    PanelBindControl(this, PanelControlAt(159), PanelLink(), 27, 1);
    PanelBindControl(this, PanelControlAt(160), PanelLink(), 122, 0);
    PanelBindControl(this, PanelControlAt(160), PanelLink(), 123, 1);
    // The position in this list is the element number on the strip. Element 5 is the loop mode,
    // which list 163 controls as well.
    const int32_t vectorParams[6] = {133, 136, 140, 129, 130, 138};
    for (int32_t i = 0; i < 6; ++i)
        PanelBindControl(this, vectorEnvelope, PanelLink(), vectorParams[i], i);
    // The loop strip's button puts the loop rate on its DC step.
    if (auto* button = dynamic_cast<Control*>(FindView(167)))
        Make<widgets::PluginPanelPage>(button, PanelControlAt(166), 105, 0);
    vectorEnvelope->SetTextColor(kTextColours[1]);
    vectorEnvelope->SecondColorFromFirst();
    vectorEnvelope->SetTextSize(10.0f);
    vectorEnvelope->SetTextFont(graphics::DefaultText().textFont);
    vectorEnvelope->SetTextAlignment(4);
    vectorEnvelope->controlFlags &= ~(1u << 7);

    // Ids without a stored control are skipped, so an entry here does no harm if its control is
    // left out of the build.
    for (int32_t id :
         {25, 26, 41, 40, 39, 44, 43, 42, 63, 64, 102, 27,  30,  28,  29,  31,  32,  12,  14,  15, 16,
          17, 18, 20, 21, 22, 23, 24, 11, 13, 19, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116})
        if (Control* c = PanelControlAt(uint32_t(id))) c->ControlSetValueTip(true, 1);
    const int32_t readouts[4][3] = {{63, 50, -11}, {64, 0, 0}, {29, -32, -15}, {32, -32, -15}};
    // These four ids are used without a test and must exist. The offset shifts the value tip away
    // from its usual place, such as 32 to the left and 15 up for knobs 29 and 32.
    for (const auto& r : readouts)
        PanelControlAt(uint32_t(r[0]))->ControlSetValueTipOffset(r[1], r[2]);
    BuildOctaveAndCentreButtons(back);
}

// ---- opening and parameter changes ----

void PolySynthPanel::PolySynthPanelOpened() {
    // A fresh panel has had no change messages, so its enabled states and visible page may not
    // match the current values. Sending the parameters through the normal handler brings them into
    // line without a second copy of its rules.
    PolySynthParameterChanged(kDisplayParameter, 0);
    for (int32_t p : {11, 16, 21})
        PolySynthParameterChanged(p, 0);
    for (int32_t k = 0; k < 10; ++k)
        PolySynthParameterChanged(Route(k).target, 0);
    for (int32_t k = 0; k < 10; ++k)
        PolySynthParameterChanged(Route(k).via, 0);
    PolySynthParameterChanged(kLoopModeParameter, 0);
    PolySynthParameterChanged(29, 0);
}

// 2 enables and 0 disables. Ids that FindView does not know are passed over, and going through it
// allows views that have no slot, such as the loop strip.
void PolySynthPanel::EnableIds(std::initializer_list<int32_t> ids, bool on, bool redraw) {
    for (int32_t id : ids)
        if (View* v = FindView(id)) v->ViewSetEnabled(on ? 2 : 0, redraw);
}

// Handles three kinds of call in turn: parameter 0 as a message from the strip, then the router
// rows, whose numbers are computed, and last the fixed numbers in the switch. A parameter that
// matches none of them ends in the default with nothing done.
void PolySynthPanel::PolySynthParameterChanged(int32_t param, int32_t source) {
    if (!root) return;
    if (param == 0) {
        // The vector envelope's clicks: 300 a segment (index, fraction), 400 a point.
        if (source != kPolySynthVectorEnvelopeId) return;
        const widgets::LinkMessage& m = LastLinkMessage;
        bool changed = false;
        if (m.argA == widgets::RouterControl2::kInsertMessage)
            changed = PolySynthInsertVectorPoint(m.argB, m.amount);
        else if (m.argA == widgets::RouterControl2::kRemoveMessage)
            changed = PolySynthDeleteVectorPoint(m.argB);
        if (changed) {
            // The number of points has changed, so the loop-mode path is run again. It renews the
            // smooth field and lets PolySynthVectorDisplayUpdate add or remove points on the
            // strip.
            PolySynthParameterChanged(kLoopModeParameter, 0);
            if (vectorEnvelope) vectorEnvelope->ViewRedrawNow(nullptr, nullptr);
        }
        return;
    }
    PluginParameter* p = GetParameter(param);
    if (!p) return;
    const int32_t step = p->GetStep();
    // Looks for the row that owns the parameter: 46 is the target of row 1, as 41 + 5 * 1 = 46,
    // and 48 is the via of the same row. Source and intensity changes match neither test and fall
    // through to the switch.
    for (int32_t k = 0; k < 10; ++k) {
        const RouteRow r = Route(k);
        if (param == r.target) {
            // A target at step 0 means the row is unused, so its via list, source list and slider
            // are disabled. The target list itself stays enabled, or the row could not be switched
            // on again.
            EnableIds({127 + k, 137 + k, 107 + k}, step != 0, true);
            return;
        }
        if (param == r.via) {
            auto* s = dynamic_cast<widgets::SamplerPanelSlider*>(FindView(107 + k));
            if (!s) return;
            // Without a via the fixed intensity may not pass above the via intensity.
            s->coupling = step == 0 ? 1 : 0;
            s->ViewRedrawNow(nullptr, nullptr);
            return;
        }
    }
    switch (param) {
    case 11:
    case 16:
    case 21: {
        // Turns 11, 16 and 21 into 0, 1 and 2. Parameter 16 therefore acts on semitone knob 34 and
        // wave knob 37.
        const int32_t k = (param - 11) / 5;
        EnableIds({33 + k, 36 + k}, step != 0, false);
        return;
    }
    case 29:
        if (auto* wheel = dynamic_cast<widgets::PolySynthFilterWheel*>(FindView(kFilterWheelId)))
            wheel->FilterWheelSetMode(step);
        return;
    case kLoopModeParameter: {
        if (step == 0) {
            EnableIds({kLoopStripId, 164, 165}, false, true);
        } else {
            EnableIds({kLoopStripId, 164}, true, true);
            // Step 3 leaves the smooth field disabled while the loop strip and field 164 stay
            // enabled. PolySynthFormatPointTime agrees with this by giving dashes for steps 0 and
            // 3.
            EnableIds({165}, step != 3, true);
        }
        // The loop mode decides whether this field shows a time or dashes, so its text has to be
        // renewed although parameter 131 itself has not changed.
        if (auto* smooth = dynamic_cast<Control*>(FindView(165))) {
            std::string text, unit;
            if (PolySynthFormatPointTime(0, text, unit)) {
                smooth->ControlSetValueText(text.c_str(), 0);
                smooth->ControlSetValueUnit(unit.c_str(), 0);
            }
            smooth->ViewRedrawNow(nullptr, nullptr);
        }
        PolySynthVectorDisplayUpdate(param);
        return;
    }
    case 129:
    case 130:
    case 131:
    case 132:
    case 135:
    case 136:
    case 140:
    case 141:
        PolySynthVectorDisplayUpdate(param);
        return;
    case kDisplayParameter: {
        View* vector = FindView(kVectorPageId);
        View* router = FindView(kRouterPageId);
        if (!vector || !router) return;
        View* shown = step == 0 ? router : vector;
        View* hidden = step == 0 ? vector : router;
        // One page is hidden before the other is shown, as both cover the same area. Neither call
        // redraws; a single redraw of the shown page follows.
        hidden->ViewSetVisibility(0, false);
        shown->ViewSetVisibility(2, false);
        shown->ViewRedrawNow(nullptr, nullptr);
        return;
    }
    default:
        return;
    }
}

// ---- the vector envelope ----

int32_t PolySynthPanel::PolySynthEngineVectorEndPoint() const {
    // The end point is the parameter's value cut to a whole number and held within 0 to 14, so
    // callers may use it as an index. A missing parameter counts as 0.
    PluginParameter* end = GetParameter(kEndSegmentParameter);
    if (!end) return 0;
    return std::clamp(int32_t(end->GetValue()), 0, kLastPointIndex);
}

// Adds a point inside the segment that begins at point after, which must be 0 to end - 1. With the
// end at 4, segments 0 to 3 are accepted and 4 is refused, as nothing follows the last point.
bool PolySynthPanel::PolySynthInsertVectorPoint(int32_t after, float position) {
    const int32_t end = PolySynthEngineVectorEndPoint();
    // A fifteenth point would have no record: the table ends at point 14.
    if (end >= kLastPointIndex || after < 0 || after >= end || !std::isfinite(position)) return false;
    return synth.RequestInsertPoint(after, position);
}

// Point 0 can never be deleted, and an envelope whose end is 2 is refused whole, so points 0, 1
// and 2 always remain. With the end at 5, k may be 1 to 5.
bool PolySynthPanel::PolySynthDeleteVectorPoint(int32_t k) {
    const int32_t end = PolySynthEngineVectorEndPoint();
    if (end <= 2 || k < 1 || k > end) return false;
    return synth.RequestDeletePoint(k);
}

// Gives the text and unit for point i. Index 0 stands for the loop smooth time and not for a
// point's own time. False is returned only for an index outside 0 to 14, and text and unit are
// then left as they were.
bool PolySynthPanel::PolySynthFormatPointTime(int32_t i, std::string& text, std::string& unit) const {
    if (i < 0 || i > kLastPointIndex) return false;
    float v;
    if (i == 0) {
        PluginParameter* mode = GetParameter(kLoopModeParameter);
        const int32_t loop = mode ? mode->GetStep() : 0;
        // The smooth time has a meaning only in loop steps 1 and 2. Dashes still count as success,
        // so the caller shows them.
        if (loop != 1 && loop != 2) {
            text = "---", unit.clear();
            return true;
        }
        PluginParameter* smooth = GetParameter(kLoopSmoothParameter);
        v = smooth ? smooth->GetValue() : 0.0f;
    } else {
        // The points are read into a local array, so the formatting works on one set of values.
        PolySynthVectorPoint points[kPolySynthPoints];
        synth.CurrentPoints(points);
        v = points[i].time;
    }
    // Plain digits and a point whatever the locale: one decimal below 100 ms.
    const double clamped = std::clamp(double(std::isfinite(v) ? v : 0.0f), -1.0e6, 1.0e6);
    const bool decimal = v < 100.0f;
    // Rounding is done on a whole number, in tenths where a decimal is shown: 99.94 becomes 999
    // and prints 99.9, while 250.6 becomes 251. The choice is made before rounding, so 99.96
    // becomes 1000 and prints 100.0.
    const long r = std::lround(decimal ? clamped * 10.0 : clamped);
    const long a = r < 0 ? -r : r;
    char local[32];
    // The sign is written apart from the digits. For -0.3 the whole part is 0, which has no sign
    // of its own, so without this the minus would be lost.
    if (decimal)
        std::snprintf(local, sizeof local, "%s%ld.%ld", r < 0 ? "-" : "", a / 10, a % 10);
    else
        std::snprintf(local, sizeof local, "%s%ld", r < 0 ? "-" : "", a);
    text = local;
    unit = "ms";
    return true;
}

// Brings the strip into line with the synthesizer: first the number of points, then each text,
// then the smooth field. param tells which change caused the call. It returns at once if no strip
// has been built.
void PolySynthPanel::PolySynthVectorDisplayUpdate(int32_t param) {
    widgets::RouterControl2* strip = vectorEnvelope;
    if (!strip) return;
    const int32_t end = PolySynthEngineVectorEndPoint();
    bool changed = false;
    // Points 0 to end are all shown, so an end of 4 needs five. Points are added or removed at the
    // tail only, which is enough because every text is rewritten below.
    while (strip->PointCount() < end + 1) {
        strip->RouterControl2AppendPoint(new widgets::StripPoint);
        changed = true;
    }
    while (strip->PointCount() > end + 1) {
        strip->RouterControl2RemovePoint(strip->PointCount() - 1);
        changed = true;
    }
    for (int32_t i = 0; i <= end; ++i) {
        std::string text, unit;
        PolySynthFormatPointTime(i, text, unit);
        if (widgets::StripPoint* p = strip->RouterControl2GetPoint(i)) {
            // The old text is compared before it is replaced. Without a difference here or in the
            // count, the strip is not redrawn.
            changed = changed || p->text != text;
            p->text = text;
            p->unit = unit;
        }
    }
    View* page = FindView(kVectorPageId);
    if (!page) return;
    // While the router page is in front the texts are still updated, but drawing is left out,
    // since PolySynthParameterChanged redraws the vector page when it is shown.
    const bool shown = page->visibility == 2 && !page->FrameEmpty();
    // A change of parameter 131 itself leaves the field's text alone; for any other cause it is
    // written again, because the loop mode may have turned it into dashes or back.
    if (param != kLoopSmoothParameter)
        if (auto* smooth = dynamic_cast<Control*>(FindView(165))) {
            std::string text, unit;
            PolySynthFormatPointTime(0, text, unit);
            smooth->ControlSetValueText(text.c_str(), 0);
            smooth->ControlSetValueUnit(unit.c_str(), 0);
            if (shown) smooth->ViewRedrawNow(nullptr, nullptr);
        }
    if (changed && shown) strip->ViewRedrawNow(nullptr, nullptr);
}

void PolySynthPanel::PolySynthPanelRefresh() {
    if (!root) return;
    // The exchange reads and clears the flag in one step, so a request raised by another thread at
    // the same moment is either handled now or kept for the next call.
    if (synth.panel_refresh.exchange(false, std::memory_order_acq_rel)) PanelRefreshControls();
    // After a settings load the points may all be new: the strip follows the synthesizer.
    if (pendingMessage.exchange(0, std::memory_order_acq_rel) == kSettingsLoaded)
        PolySynthVectorDisplayUpdate(kLoopModeParameter);
}

void PolySynthPanel::PanelIdleHook() {
    PolySynthPanelRefresh();
}

// ---- the control tree ----

namespace {

// The first matching cast wins, so a class has to be tested before any class it derives from, or
// it would be reported under its base's name. A new control type belongs above its base in this
// list.
const char* ClassName(const View& v) {
    if (dynamic_cast<const widgets::PolySynthFilterWheel*>(&v)) return "PolySynthFilterWheel";
    if (dynamic_cast<const widgets::CoveredKnob*>(&v)) return "CoveredKnob";
    if (dynamic_cast<const widgets::PolySynthControl*>(&v)) return "PolySynthControl";
    if (dynamic_cast<const widgets::ToggleControl*>(&v)) return "ToggleControl";
    if (dynamic_cast<const widgets::SamplerPanelSlider*>(&v)) return "SamplerPanelSlider";
    if (dynamic_cast<const widgets::SliderControl*>(&v)) return "SliderControl";
    if (dynamic_cast<const widgets::RouterControl2*>(&v)) return "RouterControl2";
    if (dynamic_cast<const widgets::RouterControl*>(&v)) return "RouterControl";
    if (dynamic_cast<const widgets::MultiValueButton*>(&v)) return "MultiValueButton";
    if (dynamic_cast<const widgets::PushButton*>(&v)) return "PushButton";
    if (dynamic_cast<const widgets::StateButton*>(&v)) return "StateButton";
    if (dynamic_cast<const widgets::RangeControl*>(&v)) return "RangeControl";
    if (dynamic_cast<const widgets::BitmapValueControl*>(&v)) return "BitmapValueControl";
    if (dynamic_cast<const widgets::XYPadControl*>(&v)) return "SteppedButton";
    if (dynamic_cast<const widgets::PictureView*>(&v)) return "PictureView";
    return "View";
}

} // namespace

// Writes one line per control in order of id, so two dumps can be compared as text. A slider at
// 39,351 with size 17 by 78 and value 0 on parameter 93 would read "8 SliderControl 39,351,56,429
// 0:93". Ids with no control are left out.
std::string PolySynthPanel::PolySynthDumpControls() const {
    std::string out;
    char line[160];
    for (int32_t id = 0; id < kPolySynthPanelSlots; ++id) {
        // The filter wheel was never stored in a slot, so it has to be found through the tree.
        const View* v = id == kFilterWheelId ? FindView(id) : PanelControlAt(uint32_t(id));
        if (!v) continue;
        std::snprintf(line, sizeof line, "%d %s %g,%g,%g,%g", id, ClassName(*v), double(v->frame.left),
                      double(v->frame.top), double(v->frame.right), double(v->frame.bottom));
        out += line;
        if (const Control* c = dynamic_cast<const Control*>(v))
            for (const auto& value : c->values) {
                // Each value adds its element number and its parameter number, which makes
                // bindings visible as well as positions.
                std::snprintf(line, sizeof line, " %d:%d", value.first, c->ControlGetValueParam(value.first));
                out += line;
            }
        out += '\n';
    }
    return out;
}

// ---- "VJ2" with its panel ----

BuiltinPlugin* CreatePolySynthPanelPlugin() {
    // Memory shortage gives null here, not an exception, so the caller has to test the result.
    return new (std::nothrow) PolySynthPanelPlugin();
}

// Ties each instrument's id to a function that makes it together with its panel. The sampler goes
// through a registration function of its own.
void RegisterInstrumentPanels() {
    RegisterBuiltinPluginConstructor(instruments::kPolySynthId, &CreatePolySynthPanelPlugin);
    RegisterBuiltinPluginConstructor(instruments::kTonewheelOrganId, &CreateTonewheelOrganPanelPlugin);
    RegisterBuiltinPluginConstructor(instruments::kPluckedKeyboardId, &CreatePluckedKeyboardPanelPlugin);
    RegisterSamplerModulePanel();
    RegisterBuiltinPluginConstructor(instruments::kElectricPianoId, &CreateElectricPianoPanelPlugin);
}

} // namespace mizar::plugins
