/*
 * Builds the control panel of a sampler module and keeps it in step with the module's parameters.
 * A link object makes each kind of knob, slider and button, puts it in the panel's slots under a
 * numeric id and ties it to a parameter; the panel's build step calls it with fixed positions.
 * After that the ids are the shared key: parameter changes are turned into a matrix row and its
 * control ids, and host buttons are recognised by id. A periodic idle call refreshes controls when
 * the module asks and redraws the voice count when it changes. The panel must be built before
 * changes or idle calls have controls to act on.
 */
#include "plugins/instruments/sampler_panel.h"

#include "graphics/exceptions.h"
#include "plugins/framework/panel/panel_factories.h"
#include "plugins/instruments/panel_dump.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/knobs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/range_control.h"
#include "widgets/controls/selection_groups.h"
#include "widgets/controls/sliders.h"
#include "widgets/controls/value_links.h"
#include "widgets/core/view_hit_area.h"
#include "widgets/core/view_placement.h"
#include "widgets/instruments/range_slider.h"
#include "widgets/instruments/sampler_slider.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

namespace mizar::plugins {

using graphics::Color;
using graphics::FloatPoint;
using graphics::FloatRect;
using widgets::Control;
using widgets::View;

const SamplerPanelColourSet SamplerPanelColours = {graphics::ColorRgba(0, 255, 0, 255),
                                                   graphics::ColorRgba(0, 255, 0, 255),
                                                   graphics::ColorRgba(255, 128, 0, 255)};

namespace {

// Fills a local placement and returns it by value, so callers can pass the result straight to a
// control's constructor. The last six arguments are the same for every control placed through
// here.
widgets::ViewPlacement SamplerPlaced(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    widgets::ViewPlacement p;
    return widgets::MakeViewPlacement(p, id, x, y, w, h, 1, 1, 1, 1, 0, 0);
}

// Uses the non-throwing new so that a failed allocation is reported through the graphics error
// path. Callers use the result without a null check, so that path must not return.
template <typename T, typename... Args> T* SamplerMake(Args&&... args) {
    T* made = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!made) graphics::GfxThrowAllocationError();
    return made;
}

// The modulation matrix: row i's parameter k and its controls.
int32_t RowParameter(int32_t i, int32_t k) {
    // Nine consecutive numbers per row, starting at 64: row 2, parameter 4 is 64 + 18 + 4 = 86.
    // SamplerPanelParameterChanged undoes this with a division and a remainder by 9, so the two
    // must change together.
    return 64 + 9 * i + k;
}
// Control ids of one matrix row. The digit in a menu or button name is the k of the parameter it
// is bound to. Row() fills the fields by position, so their order here, with menu2 before menu1,
// must match the list there.
struct RowControls {
    int32_t slider, menu0, menu2, menu1, button7, button6, button5, centre;
};
RowControls Row(int32_t i) {
    // Each kind of control has a block of ten ids: row 3 has slider 37, menu0 47 and centre button
    // 107. An eleventh row would collide, since its slider would get id 44, the menu0 of row 0.
    return RowControls{34 + i, 44 + i, 54 + i, 64 + i, 74 + i, 84 + i, 94 + i, 104 + i};
}

// Controls whose use is passed on to the host. SamplerPanelParameterChanged tells them apart by
// these ids, because they carry no parameter of their own.
constexpr int32_t kHostMenuArea = 183, kHostMenuButton = 146, kHostParameterButton = 147;
constexpr int32_t kVoiceDisplay = 179, kInstrumentDisplay = 180;

// The readout box of a control moved by (dx, dy); nothing without one.
void SamplerMoveReadout(Control* c, int32_t dx, int32_t dy) {
    // The shift is added to the present offset, so a second call for the same control moves its
    // readout again.
    if (!c || !c->valueTip) return;
    c->valueTip->offset.x += dx;
    c->valueTip->offset.y += dy;
}

// Turns element 0's scale so that `value` sits at `angle` (degrees): the whole scale, its ends and
// the origin of its value ring move by the same turn; the element is placed again for its value.
void SamplerAnchorElement(widgets::MultiElementControl& knob, float angle, float value) {
    if (knob.elements.empty()) return;
    widgets::ArcElement& e = knob.elements[0];
    const float lo = float(knob.ControlGetValueMin(0)), hi = float(knob.ControlGetValueMax(0));
    // Asks where `value` sits on the present scale and takes the difference. fmod keeps the sign
    // and leaves a result between -360 and 360, which the next two lines fold into the shorter way
    // round: from 300 to 90 degrees gives -210, which becomes a turn of +150.
    float turn = std::fmod(angle - knob.MultiControlPlaceElement(value, lo, hi, 0), 360.0f);
    if (turn > 180.0f) turn -= 360.0f;
    if (turn < -180.0f) turn += 360.0f;
    // Brings an angle into the range from 0 up to 360. floor rounds down for negatives too, so -30
    // becomes -30 + 360 = 330.
    auto wrap = [](float a) { return a - 360.0f * std::floor(a / 360.0f); };
    e.startAngle = wrap(e.startAngle + turn);
    e.secondAngle = wrap(e.secondAngle + turn);
    e.endAngle = wrap(e.endAngle + turn);
    e.splitAngle = wrap(e.splitAngle + turn);
    e.arcOrigin = wrap(angle);
    // The measuring call above placed the element for `value`, on the old angles. Without this
    // second call it would stay there instead of at the control's own value.
    knob.MultiControlPlaceElement(float(knob.ControlGetValue(0)), lo, hi, 0);
}

} // namespace

// ---- the link and its factories ----

SamplerPanelLink::SamplerPanelLink(PanelPlugin* p) : InstrumentPanelLink(p) {
    // Starting text style for a link. SamplerPanelBuild changes the alignment several times as it
    // goes, so a control's text depends on where in the build it is added.
    SetTextSize(9.0f);
    SetTextAlignment(5);
    SetTextFont(graphics::DefaultText().textFont);
}

// Common maker for the four knob kinds below, which differ in size, artwork, angles and whether
// the middle value is turned to the top. Binding comes after the look is set and before the
// anchoring, which needs the parameter's range.
widgets::RotaryKnob* SamplerPanelLink::SamplerKnob(int32_t id, int32_t parameter, int32_t x, int32_t y,
                                                   int32_t side, FloatPoint centre, float start, float end,
                                                   FloatPoint point, float floatA, const char* pointer,
                                                   const char* face, bool middleAtTop) {
    // The 42-point knob is the one that is not square: it is 39 points high. Other sizes use the
    // side for both.
    const int32_t h = side == 42 ? 39 : side;
    auto* k = SamplerMake<widgets::RotaryKnob>(parent, SamplerPlaced(id, x, y, side, h), id, centre, 0.0f,
                                               start, end, 0);
    k->AppearanceSetStateImage(0, pointer, 0, 0);
    k->AppearanceSetStateImage(2, face, 0, 0);
    k->MultiControlSetElementPoint(point, 0);
    k->MultiControlSetElementFloatA(floatA, 0);
    k->MultiControlSetElementFloatB(30.0f, 0);
    InstrumentPanelAttachControl(k, id);
    InstrumentPanelBindControl(k, parameter, 0);
    if (middleAtTop) {
        // Anchored from the range the binding gave it: the middle value, truncated, straight up.
        const int32_t lo = k->ControlGetValueMin(0), hi = k->ControlGetValueMax(0);
        // A range of 0 to 127 has its middle at 63.5, so 63 is the value that ends up at 90
        // degrees. The truncation keeps the anchor on a whole step.
        SamplerAnchorElement(*k, 90.0f, float(int32_t(float(lo) + float(hi - lo) * 0.5f)));
    }
    return k;
}

widgets::RotaryKnob* SamplerPanelLink::SamplerPanelAddLargeKnob(int32_t id, int32_t parameter, int32_t x,
                                                                int32_t y) {
    return SamplerKnob(id, parameter, x, y, 53, {24, 24}, 225, 315, {16.5f, 16}, 16, "kvq36_thumb_08",
                       "kvq36ii_rad_05", true);
}
// Unlike the large knob, this one keeps the angles 229 and 311 as given; its scale is not turned
// to suit the parameter's range.
widgets::RotaryKnob* SamplerPanelLink::SamplerPanelAddMediumKnob(int32_t id, int32_t parameter, int32_t x,
                                                                 int32_t y) {
    return SamplerKnob(id, parameter, x, y, 50, {25, 25}, 229, 311, {19, 19}, 16, "kvq36_thumb_08",
                       "kvq36_rad_01", false);
}
widgets::RotaryKnob* SamplerPanelLink::SamplerPanelAddSmallKnob(int32_t id, int32_t parameter, int32_t x,
                                                                int32_t y) {
    return SamplerKnob(id, parameter, x, y, 42, {21, 21}, 225, 315, {16.5f, 17.5f}, 18, "kvq36_thumb_09",
                       "kvq36ii_rad_06", false);
}
// Same size and artwork as the small knob. The difference is the last argument, which puts the
// middle of the range straight up.
widgets::RotaryKnob* SamplerPanelLink::SamplerPanelAddSmallCentredKnob(int32_t id, int32_t parameter,
                                                                       int32_t x, int32_t y) {
    return SamplerKnob(id, parameter, x, y, 42, {21, 21}, 225, 315, {16.5f, 17.5f}, 18, "kvq36_thumb_09",
                       "kvq36ii_rad_06", true);
}

// The thumb's track runs between y 72 and y 6, so 66 points of travel stand for the parameter's
// whole range inside an 84-point view.
widgets::SliderControl* SamplerPanelLink::SamplerPanelAddShortSlider(int32_t id, int32_t parameter, int32_t x,
                                                                     int32_t y) {
    auto* s = SamplerMake<widgets::SliderControl>(parent, SamplerPlaced(id, x, y, 25, 84), id,
                                                  FloatPoint{8, 72}, FloatPoint{8, 6});
    s->AppearanceSetStateImage(0, "kvq36ii_thumb_11", 0, 0);
    s->AppearanceSetStateImage(2, "kvq36ii_vert_08", 0, 0);
    s->ValueControlSetPartSize(FloatPoint{0, 6}, 0);
    InstrumentPanelAttachControl(s, id);
    InstrumentPanelBindControl(s, parameter, 0);
    return s;
}

widgets::SliderControl* SamplerPanelLink::SamplerPanelAddLongSlider(int32_t id, int32_t parameter, int32_t x,
                                                                    int32_t y) {
    auto* s = SamplerMake<widgets::SliderControl>(parent, SamplerPlaced(id, x, y, 32, 128), id,
                                                  FloatPoint{8, 110}, FloatPoint{8, 6});
    s->AppearanceSetStateImage(0, "kvq36ii_thumb_16", 0, 0);
    s->AppearanceSetStateImage(2, "kvq36ii_vert_10", 0, 0);
    s->ValueControlSetPartSize(FloatPoint{7, 6}, 0);
    InstrumentPanelAttachControl(s, id);
    InstrumentPanelBindControl(s, parameter, 0);
    return s;
}

// Common maker for the three range sliders, which hold two values on one track. Parameter `first`
// drives value 0 and `second` value 1; each value gets its own hot spot. Both values are given the
// same top and bottom points.
widgets::SamplerImageControl* SamplerPanelLink::SamplerRange(int32_t id, int32_t first, int32_t second,
                                                             int32_t x, int32_t y, int32_t w, int32_t h,
                                                             FloatPoint top, FloatPoint bottom,
                                                             FloatPoint split, FloatPoint part0,
                                                             FloatPoint part1, const char* const keys[3]) {
    auto* s = SamplerMake<widgets::SamplerImageControl>(parent, SamplerPlaced(id, x, y, w, h), id, top,
                                                        bottom, top, bottom, split);
    // Reads exactly three keys: two thumb pictures, then the track. The `[3]` in the parameter
    // list is not enforced by the language, so a shorter array would be read past its end.
    for (int32_t slot = 0; slot < 3; ++slot)
        s->ControlSetImageSlot(slot, keys[slot]);
    s->SamplerSliderSetHotSpot(part0, 0);
    s->SamplerSliderSetHotSpot(part1, 1);
    InstrumentPanelAttachControl(s, id);
    InstrumentPanelBindControl(s, first, 0);
    InstrumentPanelBindControl(s, second, 1);
    return s;
}

widgets::SamplerImageControl* SamplerPanelLink::SamplerPanelAddShortRangeSlider(int32_t id, int32_t first,
                                                                                int32_t second, int32_t x,
                                                                                int32_t y) {
    static const char* const keys[3] = {"kvq36ii_thumb_09", "kvq36ii_thumb_10", "kvq36ii_vert_07"};
    return SamplerRange(id, first, second, x, y, 25, 84, {16, 7}, {16, 72}, {16, 72}, {9, 7}, {9, 0}, keys);
}
// The split point is at y 59, about halfway between the track ends at 9 and 110. The short and
// wide sliders have theirs at the bottom end instead.
widgets::SamplerImageControl* SamplerPanelLink::SamplerPanelAddLongRangeSlider(int32_t id, int32_t first,
                                                                               int32_t second, int32_t x,
                                                                               int32_t y) {
    static const char* const keys[3] = {"kvq36ii_thumb_17", "kvq36ii_thumb_18", "kvq36ii_vert_09"};
    return SamplerRange(id, first, second, x, y, 32, 128, {9, 9}, {9, 110}, {9, 59}, {9, 8}, {9, 0}, keys);
}
widgets::SamplerImageControl* SamplerPanelLink::SamplerPanelAddWideRangeSlider(int32_t id, int32_t first,
                                                                               int32_t second, int32_t x,
                                                                               int32_t y) {
    static const char* const keys[3] = {"kvq36ii_thumb_17", "kvq36ii_thumb_18", "kvq36ii_vert_11"};
    return SamplerRange(id, first, second, x, y, 36, 128, {27, 9}, {27, 110}, {27, 110}, {13, 8}, {13, 0},
                        keys);
}

widgets::SamplerPanelSlider*
SamplerPanelLink::SamplerPanelAddModSlider(int32_t id, int32_t first, int32_t second, int32_t x, int32_t y) {
    auto* s = SamplerMake<widgets::SamplerPanelSlider>(
        parent, SamplerPlaced(id, x, y, 12, 80), id, FloatPoint{10, 6}, FloatPoint{10, 71}, FloatPoint{10, 6},
        FloatPoint{10, 71}, FloatPoint{10, 36});
    s->ControlSetValueParam(0, 0);
    s->SamplerSliderSetThumbHotspot(FloatPoint{0, 0}, 0);
    s->SamplerSliderSetThumbHotspot(FloatPoint{0, 0}, 1);
    // Both thumbs start green, the look a row has while its parameter 2 is at default.
    // SamplerPanelParameterChanged recolours them once that parameter moves away.
    s->SamplerSliderSetThumbColor(SamplerPanelColours.rowGreen, 0);
    s->SamplerSliderSetThumbColor(SamplerPanelColours.rowGreen, 1);
    s->controlFlags |= widgets::ControlFlag::ScaledDrag;
    InstrumentPanelAttachControl(s, id);
    InstrumentPanelBindControl(s, first, 0);
    InstrumentPanelBindControl(s, second, 1);
    return s;
}

// Makes a button that sets the control with id `target` to `value`. The target is looked up at
// once, so it has to be in its slot before this is called.
widgets::PushButton* SamplerPanelLink::SamplerPanelAddPresetButton(int32_t id, int32_t target, int32_t value,
                                                                   int32_t x, int32_t y) {
    // The readout setting belongs to the link and is shared by later calls. It is saved, switched
    // off for this button, and put back so the caller's choice survives.
    const bool a = labelA, b = labelB;
    InstrumentPanelSetReadout(false, false);
    widgets::PushButton* button = InstrumentPanelAddButton(id, 0, x, y, "kvq36ii_button_15", 0, 0);
    SamplerMake<widgets::PluginPanelPage>(button, InstrumentPanelGetControl(uint32_t(target)), value, 0);
    InstrumentPanelSetReadout(a, b);
    return button;
}

// ---- the panel ----

SamplerModulePanel::SamplerModulePanel(SamplerModulePlugin& m)
    : PanelPlugin(kSamplerPanelWidth, kSamplerPanelHeight, kSamplerPanelSlots), module(m) {}

SamplerModulePanel::~SamplerModulePanel() = default;

// The order of the build matters. Controls that refer to others, such as the envelope handle, the
// toggles and the preset buttons, come after their targets, and the link's parent, readout and
// alignment settings are changed just before the controls that need them.
void SamplerModulePanel::SamplerPanelBuild() {
    View* root = PanelCreateBackground("kvq36ii_back", 1, 0);
    SamplerPanelLink link(this);
    link.InstrumentPanelSetParent(root);
    link.SetTextColor(SamplerPanelColours.textGreen);
    link.SetTextSize(9.0f);
    link.SetTextAlignment(3);
    link.InstrumentPanelSetReadout(true, true);

    // Knobs and sliders, in id order.
    link.SamplerPanelAddLargeKnob(8, 38, 24, 296);
    link.SamplerPanelAddLargeKnob(9, 39, 104, 296);
    link.SamplerPanelAddLargeKnob(10, 42, 223, 296);
    link.SamplerPanelAddLargeKnob(11, 60, 305, 296);
    link.SamplerPanelAddMediumKnob(12, 26, 448, 40);
    link.SamplerPanelAddMediumKnob(13, 28, 386, 84);
    link.SamplerPanelAddMediumKnob(14, 27, 448, 95);
    link.SamplerPanelAddMediumKnob(15, 29, 510, 84);
    link.SamplerPanelAddSmallKnob(17, 56, 140, 86);
    link.SamplerPanelAddSmallCentredKnob(18, 13, 204, 55);
    link.SamplerPanelAddSmallCentredKnob(19, 14, 204, 123);
    link.SamplerPanelAddSmallKnob(20, 4, 640, 86);
    link.SamplerPanelAddShortRangeSlider(21, 44, 43, 398, 293);
    link.SamplerPanelAddShortRangeSlider(22, 51, 50, 599, 293);
    // Columns are control id, parameter, x and y.
    const int32_t shortSliders[][4] = {{23, 45, 424, 293}, {24, 46, 449, 293}, {25, 47, 474, 293},
                                       {26, 52, 625, 293}, {27, 53, 650, 293}, {28, 54, 675, 293},
                                       {29, 48, 517, 293}, {30, 49, 544, 293}};
    for (const auto& s : shortSliders)
        link.SamplerPanelAddShortSlider(s[0], s[1], s[2], s[3]);
    link.SamplerPanelAddLongSlider(31, 15, 264, 45);
    link.SamplerPanelAddLongRangeSlider(32, 17, 16, 304, 45);
    link.SamplerPanelAddWideRangeSlider(33, 34, 33, 604, 45);

    // The two columns of selectors, stored straight into their slots; their hit areas reach 9
    // points over the labels between the columns.
    for (int32_t column = 0; column < 2; ++column)
        for (int32_t k = 0; k < 7; ++k) {
            // The left column has ids 114 to 120 and the right one 122 to 128; id 121 is not used
            // here. For column 1 and k = 2 this gives id 124 at x 199, y 288 + 24 = 312.
            const int32_t id = (column == 0 ? 114 : 122) + k, x = column == 0 ? 169 : 199, y = 288 + 12 * k;
            auto* b = SamplerMake<widgets::PushButton>(root, SamplerPlaced(id, x, y, 14, 11), id, 1);
            Slots()[size_t(id)] = b;
            b->AppearanceSetStateImage(0, "kvq36ii_button_16", 0, 0);
            // The left column is widened to the right, covering x 169 to 192, and the right column
            // to the left, covering 190 to 213. The drawn button stays 14 points wide.
            const float l = float(column == 0 ? x : x - 9), r = float(column == 0 ? x + 14 + 9 : x + 14);
            widgets::PanelViewSetHitArea(*b, FloatRect{l, float(y), r, float(y + 11)});
        }
    // The seven selectors of a column act as one choice for a single parameter, 40 on the left and
    // 41 on the right. The selectors themselves are not bound.
    link.InstrumentPanelAddToggle(130, 40, {114, 115, 116, 117, 118, 119, 120});
    link.InstrumentPanelAddToggle(131, 41, {122, 123, 124, 125, 126, 127, 128});

    // The modulation matrix.
    link.SetTextAlignment(5);
    for (int32_t i = 0; i < kSamplerMatrixRows; ++i) {
        const RowControls c = Row(i);
        const int32_t x = 17 + 68 * i;
        // Readouts and parent must be set again on each turn, because the previous one ended with
        // readouts off and its last menu as the parent.
        link.InstrumentPanelSetReadout(true, true);
        link.InstrumentPanelSetParent(root);
        // Value 0 of the slider is the row's parameter 4 and value 1 its parameter 3, the higher
        // number first, as with the range sliders above.
        link.SamplerPanelAddModSlider(c.slider, RowParameter(i, 4), RowParameter(i, 3), 73 + 68 * i, 190);
        auto* m0 = link.InstrumentPanelAddMenuDisplayEx(c.menu0, RowParameter(i, 0), x, 196, 48, 23, 2, 10,
                                                        47, 12, 48, 0, "kvq36ii_button_17", 0);
        auto* m2 = link.InstrumentPanelAddMenuDisplayEx(c.menu2, RowParameter(i, 2), x, 218, 48, 23, 2, 10,
                                                        47, 12, 48, 0, "kvq36ii_button_18", 0);
        auto* m1 = link.InstrumentPanelAddMenuDisplayEx(c.menu1, RowParameter(i, 1), x, 241, 48, 23, 2, 10,
                                                        47, 12, 48, 0, "kvq36ii_button_18", 1);
        link.InstrumentPanelSetReadout(false, false);
        link.InstrumentPanelAddButton(c.centre, 0, 65 + 68 * i, 226, "kvq36ii_button_37", 0, 0);
        // The step count of parameter 4 is used for both ends of the slider, so the shared centre
        // relies on parameter 3 having the same number of steps.
        const int32_t n = PluginParameterStepCount(module, RowParameter(i, 4));
        // Half the count, with halves rounded up: 127 gives 64 and 128 also gives 64.
        const int32_t centre = int32_t(std::floor(double(n) * 0.5 + 0.5));
        link.InstrumentPanelAddValueLink(c.centre, c.slider, centre, 0);
        link.InstrumentPanelAddValueLink(c.centre, c.slider, centre, 1);
        // From here the parent is a menu, so the buttons' position 34, 0 is measured inside it.
        // The menu for parameter 0 holds button 7, the one for 2 holds button 6, and the one for 1
        // holds button 5.
        link.InstrumentPanelSetParent(m0);
        link.InstrumentPanelAddButton(c.button7, RowParameter(i, 7), 34, 0, "kvq36ii_thumb_12", 1, 1);
        link.InstrumentPanelSetParent(m2);
        link.InstrumentPanelAddButton(c.button6, RowParameter(i, 6), 34, 0, "kvq36ii_thumb_12", 0, 1);
        link.InstrumentPanelSetParent(m1);
        link.InstrumentPanelAddButton(c.button5, RowParameter(i, 5), 34, 0, "kvq36ii_thumb_12", 0, 1);
    }

    // The handle over the two envelope knobs.
    link.InstrumentPanelSetParent(root);
    link.InstrumentPanelSetReadout(true, true);
    auto* handle = SamplerMake<widgets::XYPadControl>(root, SamplerPlaced(16, 456, 85, 35, 11), 16);
    Slots()[16] = handle;
    // Knobs 12 and 14 are bound to parameters 26 and 27. They must already be in their slots here,
    // since the handle takes their pointers now rather than looking them up later.
    handle->partnerA = PanelControlAt(12);
    handle->partnerB = PanelControlAt(14);
    link.InstrumentPanelSetReadout(false, false);

    // One button per entry; `row` and `toggle` are handed on as the last two arguments. Entries
    // with parameter 0 get their effect elsewhere: 148 to 153 through the toggle below, 146 and
    // 147 by id in SamplerPanelParameterChanged.
    struct ButtonRow {
        int32_t id, parameter, x, y;
        const char* key;
        int32_t row, toggle;
    };
    const ButtonRow buttons[] = {
        {143, 154, 364, 13, "kvq36ii_button_19", 0, 0}, {144, 155, 571, 13, "kvq36ii_button_20", 0, 0},
        {145, 21, 519, 55, "kvq36ii_button_21", 0, 1},  {147, 0, 593, 12, "kvq36ii_button_22", 0, 0},
        {146, 0, 636, 12, "kvq36ii_button_23", 0, 0},   {148, 0, 372, 164, "kvq36ii_button_24", 0, 1},
        {151, 0, 409, 164, "kvq36ii_button_25", 0, 1},  {153, 0, 442, 164, "kvq36ii_button_26", 1, 1},
        {152, 0, 474, 164, "kvq36ii_button_26", 0, 1},  {150, 0, 506, 164, "kvq36ii_button_25", 1, 1},
        {149, 0, 540, 164, "kvq36ii_button_24", 1, 1},
    };
    for (const ButtonRow& b : buttons)
        link.InstrumentPanelAddButton(b.id, b.parameter, b.x, b.y, b.key, b.row, b.toggle);
    // This list does not follow the buttons' order on the panel, which from left to right is 148,
    // 151, 153, 152, 150, 149. Keep the sequence when moving buttons.
    link.InstrumentPanelAddToggle(164, 22, {152, 153, 151, 150, 149, 148});
    link.InstrumentPanelAddButton(154, 0, 82, 12, "kvq36ii_button_27", 0, 1);
    link.InstrumentPanelAddButton(155, 0, 165, 12, "kvq36ii_button_27", 1, 1);
    link.InstrumentPanelAddButton(156, 0, 125, 12, "kvq36ii_button_28", 0, 1);
    link.InstrumentPanelAddToggle(163, 8, {155, 156, 154});
    link.InstrumentPanelAddButton(161, 59, 310, 12, "kvq36ii_button_31", 0, 1);
    link.InstrumentPanelAddButton(162, 23, 395, 55, "kvq36ii_button_34", 0, 1);

    // The displays, each in its placement code.
    link.SetTextAlignment(4);
    // Columns are id, parameter and x. The parameters are those of the four large knobs, so each
    // display shows the value of the knob above it.
    const int32_t large[4][3] = {{165, 38, 30}, {166, 39, 111}, {167, 42, 230}, {168, 60, 312}};
    for (const auto& d : large)
        link.InstrumentPanelAddValueDisplay(d[0], d[1], d[2], 358, 39, 12);
    link.SetTextAlignment(3);
    link.InstrumentPanelAddValueDisplay(170, 55, 37, 107, 28, 10);
    link.SetTextAlignment(5);
    link.InstrumentPanelAddMenuDisplay(171, 62, 75, 107, 39, 10);
    link.InstrumentPanelAddMenuDisplay(172, 6, 140, 145, 17, 11);
    link.InstrumentPanelAddMenuDisplay(173, 7, 165, 145, 28, 11);
    link.SetTextAlignment(3);
    link.InstrumentPanelAddValueDisplay(174, 12, 152, 50, 25, 11);
    link.InstrumentPanelAddMenuDisplay(175, 61, 234, 97, 22, 12);
    link.InstrumentPanelAddValueDisplay(177, 5, 649, 143, 22, 11);
    link.InstrumentPanelAddValueDisplay(178, 9, 245, 16, 12, 10);
    // Added with parameter 0, as its text does not come from a parameter: SamplerPanelIdle writes
    // the voice count into it.
    link.InstrumentPanelAddValueDisplay(kVoiceDisplay, 0, 288, 16, 12, 10);
    link.SetTextAlignment(4);
    link.InstrumentPanelAddValueDisplay(kInstrumentDisplay, 1, 381, 9, 188, 16);
    // Lies exactly over the instrument display, so pressing the name opens the host's menu. Its
    // range of 0 to 1 lets SamplerPanelParameterChanged test for a non-zero value.
    widgets::PushButton* area = link.InstrumentPanelAddHotArea(kHostMenuArea, 0, 381, 9, 188, 16, 0);
    area->ControlSetValueMin(0, 0);
    area->ControlSetValueMax(1, 0);
    link.SetTextAlignment(5);
    link.InstrumentPanelAddValueDisplayEx(181, 57, 22, 136, 46, 18, 2, 10, 44, 11, "kvq36ii_button_32", 0);
    link.InstrumentPanelAddMenuDisplayEx(182, 58, 69, 136, 46, 18, 2, 10, 44, 11, 44, 0, "kvq36ii_button_32",
                                         1);

    // The presets and the button that sets both values of the long range to 12.
    const int32_t presets[8][5] = {
        {132, 8, 9999, 45, 286},  {133, 9, 127, 125, 286}, {134, 10, 127, 244, 286}, {135, 11, 127, 326, 286},
        {136, 170, 127, 24, 108}, {137, 174, 24, 138, 51}, {138, 18, 24, 220, 45},   {139, 19, 50, 220, 113}};
    // Columns are button id, target control id, value, x and y. Button 137, for instance, sets
    // display 174 to 24. Targets are control ids, not parameter numbers.
    for (const auto& p : presets)
        link.SamplerPanelAddPresetButton(p[0], p[1], p[2], p[3], p[4]);
    link.InstrumentPanelAddButton(142, 0, 337, 100, "kvq36ii_button_33", 0, 0);
    // A link carries one value, so the button needs two, one for each end of range slider 32.
    link.InstrumentPanelAddValueLink(142, 32, 12, 0);
    link.InstrumentPanelAddValueLink(142, 32, 12, 1);

    // These readouts are shifted left. Id 43 is the slider of matrix row 9; if there is no such
    // control the call does nothing.
    SamplerMoveReadout(PanelControlAt(43), -65, 0);
    SamplerMoveReadout(PanelControlAt(27), -80, 0);
    SamplerMoveReadout(PanelControlAt(28), -80, 0);
    link.InstrumentPanelAddPicture(0, 647, 38, "kvq36ii_graph_01", 1);

    // The first tick shows the count, whatever it is.
    module.shownCount = -1;
    // The count last shown is kept in the module, not in the panel. Without the reset above, a new
    // panel could find its count already equal and leave the display unwritten.
    voicesChanged = false;
}

// Replays a change for each number from 64 to 154 to bring the matrix controls into line. Control
// 0 matches no host control, so a refresh opens no menus.
void SamplerModulePanel::SamplerPanelRefresh() {
    for (int32_t p = 64; p <= 154; ++p)
        SamplerPanelParameterChanged(p, 0);
}

bool SamplerModulePanel::AtDefault(int32_t p) const {
    return PluginGetParameterStep(module, p) == PluginParameterDefaultStep(module, p);
}

// A missing control is skipped, so the row logic can pass ids without checking them first.
void SamplerModulePanel::SetEnabled(int32_t id, bool on) {
    Control* c = PanelControlAt(uint32_t(id));
    if (!c) return;
    if (on)
        c->ViewEnable(true);
    else
        c->ViewDisable(true);
}

// Value 0 green and value 1 orange when the row's P(i, 6) is 1, the other way round otherwise.
void SamplerModulePanel::ColourRow(int32_t i) {
    // The cast yields null both for an empty slot and for a control of another type, so either
    // case leaves the colours alone.
    auto* s = dynamic_cast<widgets::SamplerPanelSlider*>(PanelControlAt(uint32_t(Row(i).slider)));
    if (!s) return;
    const bool first = PluginGetParameterStep(module, RowParameter(i, 6)) == 1;
    s->SamplerSliderSetThumbColor(first ? SamplerPanelColours.rowGreen : SamplerPanelColours.rowOrange, 0);
    s->SamplerSliderSetThumbColor(first ? SamplerPanelColours.rowOrange : SamplerPanelColours.rowGreen, 1);
}

// Does two separate jobs: `p` decides which matrix controls are enabled and how they are coloured,
// and `control` decides whether the host is asked for something. A call may do either, both or
// neither.
void SamplerModulePanel::SamplerPanelParameterChanged(int32_t p, int32_t control) {
    // Number 0 is let through because the host controls were added with it; stopping here would
    // keep their cases below from running. Other numbers need a real parameter.
    if (p != 0 && !module.GetParameter(p)) return;
    if (p >= 64 && p <= 151) {
        // Turns the number back into row and k: 84 gives 20 / 9 = row 2 and remainder 2, the row's
        // second menu. The upper limit 151 is row 9 with k = 6, the highest k that has a case.
        const int32_t i = (p - 64) / 9, k = (p - 64) % 9;
        const RowControls c = Row(i);
        auto* slider = dynamic_cast<widgets::SamplerPanelSlider*>(PanelControlAt(uint32_t(c.slider)));
        switch (k) {
        case 0:
            if (AtDefault(p)) {
                for (int32_t id : {c.menu2, c.menu1, c.slider, c.button7})
                    SetEnabled(id, false);
            } else {
                // Menu 2 is usable only while parameters 0 and 1 are both away from their
                // defaults. Each of the two cases therefore checks the other parameter before
                // enabling it.
                SetEnabled(c.menu2, !AtDefault(RowParameter(i, 1)));
                for (int32_t id : {c.menu1, c.slider, c.button7})
                    SetEnabled(id, true);
            }
            break;
        // Mirrors the case above for parameter 1, with button 5 in place of button 7. The menu for
        // parameter 1 itself is left as it is, so the choice can still be changed.
        case 1:
            if (AtDefault(p)) {
                for (int32_t id : {c.menu2, c.button5, c.slider})
                    SetEnabled(id, false);
            } else {
                SetEnabled(c.menu2, !AtDefault(RowParameter(i, 0)));
                for (int32_t id : {c.button5, c.slider})
                    SetEnabled(id, true);
            }
            break;
        case 2:
            if (!slider) break;
            if (AtDefault(p)) {
                // With parameter 2 at default the slider works as a single thumb, and both colours
                // are made green so no orange remains from an earlier setting.
                slider->singleThumb = 1;
                slider->SamplerSliderSetThumbColor(SamplerPanelColours.rowGreen, 0);
                slider->SamplerSliderSetThumbColor(SamplerPanelColours.rowGreen, 1);
                SetEnabled(c.button6, false);
            } else {
                slider->singleThumb = 0;
                ColourRow(i);
                SetEnabled(c.button6, true);
            }
            slider->ViewRedrawNow(nullptr, nullptr);
            break;
        case 6:
            // Parameter 6 swaps the colours only while parameter 2 is away from its default;
            // otherwise it would overwrite the all-green look set above.
            if (slider && !AtDefault(RowParameter(i, 2))) {
                ColourRow(i);
                slider->ViewRedrawNow(nullptr, nullptr);
            }
            break;
        default:
            break;
        }
    }
    // The matrix has been brought up to date by now, so a panel without a host loses only the
    // menus and the request below.
    SamplerModuleLink* host = HostLink();
    if (!host) return;
    // Gives the top left corner of a control's frame, or false with `out` untouched if the control
    // is missing, in which case no menu is opened.
    auto origin = [&](int32_t id, FloatPoint& out) {
        const Control* c = PanelControlAt(uint32_t(id));
        if (!c) return false;
        out = FloatPoint{c->frame.left, c->frame.top};
        return true;
    };
    FloatPoint at;
    switch (control) {
    // The value test lets the menu open when the area reports a non-zero value, not when it goes
    // back to 0. The position comes from the instrument display, 20 points in from its left edge.
    case kHostMenuArea:
        if (const Control* area = PanelControlAt(kHostMenuArea))
            if (area->ControlGetValue(0) != 0 && origin(kInstrumentDisplay, at))
                host->ShowMenu(int32_t(at.x + 20), int32_t(at.y), 1);
        break;
    case kHostMenuButton:
        if (const Control* b = PanelControlAt(kHostMenuButton))
            if (b->ControlGetValue(0) != 0 && origin(kHostMenuButton, at))
                host->ShowMenu(int32_t(at.x), int32_t(at.y + 20), 3);
        break;
    case kHostParameterButton:
        // Its press and its release each ask.
        host->Set(2, 1);
        break;
    default:
        break;
    }
}

// The refresh comes before the host check, so parameter changes reach the controls even without a
// host. The exchange reads and clears the request in one step, so one raised meanwhile is kept for
// the next call.
void SamplerModulePanel::SamplerPanelIdle() {
    // The parameters are the module's: its changes, not this panel's, ask for the refresh.
    if (module.panel_refresh.exchange(false, std::memory_order_acq_rel)) PanelRefreshControls();
    SamplerModuleLink* host = HostLink();
    if (!host) return;
    const int32_t voices = host->VoicesInUse();
    if (voices != module.shownCount) {
        module.shownCount = voices;
        voicesChanged = true;
    }
    // Ends the call when the count is unchanged, which avoids rewriting and redrawing the display
    // on each tick.
    if (!voicesChanged) return;
    voicesChanged = false;
    Control* display = PanelControlAt(kVoiceDisplay);
    if (!display) return;
    char text[16];
    // Sixteen characters are enough for any 32-bit count: the longest, -2147483648, takes 11 and
    // the terminator one more.
    std::snprintf(text, sizeof text, "%d", voices);
    display->ControlSetValueText(text, 0);
    display->ViewRedrawNow(nullptr, nullptr);
    ++voiceRedraws;
}

std::string SamplerModulePanel::SamplerPanelDumpControls() const {
    return InstrumentPanelDumpControls(*this);
}

namespace {

// Returns an empty pointer if the allocation fails, where SamplerMake reports an error, so the
// caller has to test the result.
std::unique_ptr<SamplerModulePanelHost> MakeSamplerModulePanel(SamplerModulePlugin& module) {
    return std::unique_ptr<SamplerModulePanelHost>(new (std::nothrow) SamplerModulePanelPlugin(module));
}

} // namespace

// Hands the module code a function for making panels instead of a panel, so nothing is built here.
// It has to run before a panel is asked for.
void RegisterSamplerModulePanel() {
    SamplerModuleSetPanelMaker(&MakeSamplerModulePanel);
}

} // namespace mizar::plugins
