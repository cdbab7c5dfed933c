/*
 * Lays out the organ's panel, slides its lid and keeps previews, lamp and rotor switches in step
 * with what the organ publishes. OrganBuildPanel creates the controls, and OrganPanelOpened then
 * sets the lid to match "Cover". A later change of "Cover" starts lidAnimation, which calls back
 * into OrganLidSlideStart, OrganLidSlideStep and OrganLidSlideEnd. During a slide the real views
 * are hidden and four images are composited instead; OrganLidRest brings the views back.
 * lidPosition and lidSliding decide whether a slide may start, and OrganPanelIdle polls the organ
 * for the rest.
 */
#include "plugins/instruments/organ_panel.h"

#include "graphics/blit.h"
#include "graphics/exceptions.h"
#include "graphics/image.h"
#include "plugins/framework/library.h"
#include "plugins/framework/panel/panel_factories.h"
#include "plugins/instruments/panel_link.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/knobs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/range_control.h"
#include "widgets/controls/selection_groups.h"
#include "widgets/controls/sliders.h"
#include "widgets/core/view_placement.h"
#include "widgets/instruments/organ_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace mizar::plugins {

using graphics::FloatPoint;
using graphics::FloatRect;
using graphics::GImage;
using graphics::RefPtr;
using widgets::Control;
using widgets::View;
using widgets::ViewPlacement;

namespace {

constexpr FloatPoint kLidClosed{24, 188}, kLidOpen{24, 445};
// kRotorInLid is relative to the lid, the other two are relative to the background.
// kRotorSlideClosed is the same spot seen from the background: 24 + 396 = 420 and 188 + 35 = 223.
// If the closed lid or the rotor box moves, both constants must change, or the box jumps when a
// slide starts or ends.
constexpr FloatPoint kRotorInLid{396, 35}, kRotorOpen{420, 384}, kRotorSlideClosed{420, 223};
constexpr int32_t kOrganToggle = 1;

ViewPlacement OrganPlaced(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    ViewPlacement p;
    return widgets::MakeViewPlacement(p, id, x, y, w, h, 1, 1, 1, 1, 0, 0);
}

// Used around new (std::nothrow), so that a failed allocation is raised here and the builder never
// goes on with a null control.
template <typename T> T* OrganMade(T* v) {
    if (!v) graphics::GfxThrowAllocationError();
    return v;
}

// Exact comparison is fine for lidPosition because OrganLidRest assigns it the very constants it
// is later compared with.
bool SamePoint(FloatPoint a, FloatPoint b) {
    return a.x == b.x && a.y == b.y;
}

FloatPoint Lerp(FloatPoint a, FloatPoint b, float e) {
    return FloatPoint{a.x + (b.x - a.x) * e, a.y + (b.y - a.y) * e};
}

// Bias-style gain: g = 0.5 is the identity.
float OrganGain(float p, float g) {
    // With g = 0.5, k is 1 and both halves return p. With g = 0.25, k is 2 and p = 0.25 gives 0.5
    // * 0.5^2 = 0.125, a slower start mirrored by a slower end. The halves meet at 0.5 for each g
    // between 0 and 1.
    const float k = -std::log2(g);
    return p < 0.5f ? 0.5f * std::pow(2.0f * p, k) : 1.0f - 0.5f * std::pow(2.0f - 2.0f * p, k);
}

// Moves a view under another parent at a point of that parent.
void Reparent(View* v, View* to, FloatPoint at) {
    if (!v || !to) return;
    // A view that already has the right parent is only moved. Otherwise it leaves the old parent
    // before it joins the new one, so it is never a child of two views.
    if (v->parent != to) {
        if (v->parent) v->parent->ViewRemoveChild(v);
        to->ViewAddChild(v);
    }
    // Frames are held in panel coordinates.
    v->ViewMoveTo(FloatPoint{to->frame.left + at.x, to->frame.top + at.y}, false);
}

struct PresetKey {
    // Each key has one x per manual; y, height, picture and tile row are shared by both. The lower
    // manual is the upper one shifted right by 215 pixels, so a change to one x needs the same
    // change to the other.
    int32_t upperX, lowerX, y, height;
    const char* key;
    int32_t row;
};
// Keys 1 (C#) .. 11 (B); all 23 wide.
const PresetKey kPresetKeys[11] = {
    {180, 395, 114, 15, "tok9_button_03", 0}, {191, 406, 130, 15, "tok9_button_04", 0},
    {203, 418, 114, 15, "tok9_button_03", 0}, {214, 429, 114, 30, "tok9_button_02", 0},
    {237, 452, 114, 30, "tok9_button_02", 1}, {249, 464, 114, 15, "tok9_button_03", 0},
    {260, 475, 130, 15, "tok9_button_04", 0}, {272, 487, 114, 15, "tok9_button_03", 0},
    {283, 498, 130, 15, "tok9_button_04", 0}, {295, 510, 114, 15, "tok9_button_03", 0},
    {306, 521, 114, 30, "tok9_button_02", 0},
};

// Slots whose controls get a value tip at the end of OrganBuildPanel. The assertion below catches
// an entry lost or added by accident.
const int32_t kReadoutSlots[] = {12, 13, 14, 15, 16, 17, 18, 56, 57,  58,  59,  60,  61,  62,  63, 64,
                                 65, 66, 67, 68, 69, 70, 71, 75, 76,  77,  78,  79,  80,  81,  82, 83,
                                 85, 86, 88, 89, 91, 92, 93, 99, 100, 102, 103, 104, 105, 106, 107};
static_assert(sizeof kReadoutSlots / sizeof kReadoutSlots[0] == 47);

} // namespace

// ---- previews ----

bool OrganPresetPreview::Show(const int32_t* values, int32_t count, bool force) {
    // Returns true only when the key was redrawn, which lets OrganRefreshPreviews count changes.
    // Nothing happens without a key or values.
    if (!key || !values) return false;
    int32_t next[instruments::kOrganDrawbars];
    // Starting from the values already shown means that a count below kOrganDrawbars leaves the
    // remaining drawbars as they were. Incoming positions are limited to 0 to 8, so a 9 is drawn
    // as 8.
    std::copy(std::begin(shown), std::end(shown), next);
    for (int32_t d = 0; d < std::min(count, instruments::kOrganDrawbars); ++d)
        next[d] = std::clamp(values[d], 0, 8);
    // Unchanged positions cost no redraw, which matters because the idle call comes through here
    // for all 22 keys. valid is false until the first drawing, so a new key is drawn even if its
    // values equal the old ones.
    if (valid && !force && std::equal(std::begin(next), std::end(next), std::begin(shown))) return false;
    std::copy(std::begin(next), std::end(next), shown);
    valid = true;
    key->DrawbarSetPositions(shown, instruments::kOrganDrawbars);
    key->ViewRedrawNow(nullptr, nullptr);
    ++redraws;
    return true;
}

void OrganPresetPreview::ShowRegistration(const int32_t* values, int32_t count) {
    Show(values, count, true);
}

// ---- the lid's animator ----

bool OrganLidAnimation::PanelAnimationCanStart() {
    // userWord carries the direction given to PanelAnimationStart: 0 closes the lid and 1 opens
    // it. The three callbacks hand it on unchanged.
    return owner_.OrganLidSlideStart(userWord);
}
void OrganLidAnimation::PanelAnimationApply() {
    owner_.OrganLidSlideStep(userWord, progress);
}
void OrganLidAnimation::PanelAnimationOnFinished() {
    owner_.OrganLidSlideEnd(userWord);
}

// ---- the panel ----

TonewheelOrganPanel::TonewheelOrganPanel(instruments::TonewheelOrganPlugin& o)
    : PanelPlugin(o.panelWidth, o.panelHeight, uint32_t(o.panelSlots)), organ(o) {}

TonewheelOrganPanel::~TonewheelOrganPanel() {
    // The animation is stopped first because its callbacks run on this panel. The displays are
    // then withdrawn, since the organ was given pointers into previews, which end with the panel.
    lidAnimation.Disable();
    for (int32_t i = 0; i < 11; ++i) {
        // These must be the slots OrganBuildPanel registered, which are base + k for k from 1 to
        // 11.
        organ.SetRegistrationDisplay(instruments::kOrganUpperDisplaySlot + 1 + i, nullptr);
        organ.SetRegistrationDisplay(instruments::kOrganLowerDisplaySlot + 1 + i, nullptr);
    }
}

// Returns null both before the root exists and when no child has the id.
View* TonewheelOrganPanel::FindView(int32_t id) const {
    View* out = nullptr;
    if (!root || !root->ViewFindChildById(id, out)) return nullptr;
    return out;
}

View* TonewheelOrganPanel::Background() const {
    return panelBackground;
}

void TonewheelOrganPanel::OrganBuildPanel() {
    // The panel can be built again, so slide state left over from an earlier build is cleared
    // before new views replace the old ones.
    lidSliding = false;
    lidAnimation.Disable();
    for (auto& im : lidImages)
        im = nullptr;
    // -1 matches none of the rotor modes 0 to 2, so the first idle call that sees one of them
    // marks its switch.
    shownRotorMode = -1;
    morphLampLit = morphLampBlinking = true;
    panelBackground = PanelCreateBackground("tok9_back_01", 1, 0);
    View* back = panelBackground;

    // The link carries state from call to call: parent, text colours, text size and listener
    // binding apply to the controls added after they are set. Moving a line to another place can
    // therefore change its look or its parent.
    OrganPanelLink link(this);
    link.InstrumentPanelSetParent(back);
    link.InstrumentPanelSetTextColourBytes(0, 152, 255, 255); // colour A, orange
    link.textSize = 9.0f;
    link.InstrumentPanelSetReadout(false, false);
    panelLid = panelRotorBox = nullptr;

    // The arguments start with slot, parameter, x and y. Slots are what the lid code, the readout
    // list and the idle code use to find controls again.
    link.InstrumentPanelAddButton(8, 36, 85, 28, "tok9_button_01", 0, kOrganToggle);
    link.InstrumentPanelAddButton(9, 37, 125, 28, "tok9_button_01", 1, kOrganToggle);
    link.InstrumentPanelAddButton(10, 47, 550, 28, "tok9_button_01", 3, kOrganToggle);
    link.InstrumentPanelAddButton(11, 50, 590, 28, "tok9_button_01", 2, kOrganToggle);
    link.OrganPanelAddCoverKnob(12, 38, 36, 54);
    link.OrganPanelAddVerticalBar(13, 40, 109, 49);
    link.OrganPanelAddVerticalBar(14, 39, 144, 49);
    link.OrganPanelAddVerticalBarInset(15, 51, 551, 49);
    link.OrganPanelAddVerticalBarInset(16, 52, 578, 49);
    link.OrganPanelAddVerticalBarInset(17, 53, 605, 49);
    link.OrganPanelAddVerticalBarInset(18, 49, 633, 49);
    link.OrganPanelAddHorizontalBar(19, 10, 329, 118);
    link.InstrumentPanelAddTimerView(kOrganMorphLampId, 340, 134, 700, false, "tok9_button_09");

    // Drawbar banks, placed straight into their slots.
    struct Bank {
        int32_t id, x, w, count, first;
    };
    // The last two columns are the number of drawbars and the first parameter. Bank 21 covers
    // parameters 12 to 20, bank 22 covers 32 and 33, and bank 23 covers 22 to 30.
    const Bank banks[3] = {{21, 171, 164, 9, 12}, {22, 331, 64, 2, 32}, {23, 374, 164, 9, 22}};
    const char* bankImages[6] = {"tok9_drawbar_01", "tok9_drawbar_05", "tok9_drawbar_04",
                                 "tok9_drawbar_02", "tok9_drawbar_03", "tok9_drawbar_06"};
    for (const Bank& b : banks) {
        auto* bank = OrganMade(new (std::nothrow) widgets::DrawbarBank(
            back, OrganPlaced(b.id, b.x, 24, b.w, 90), b.id, b.count));
        for (int32_t s = 0; s < 6; ++s)
            bank->AppearanceSetStateImage(s + 1, bankImages[s], 0, 0);
        PanelStoreSlot(&Slots(), b.id, bank);
        // One control serves several parameters: value index i of the bank is bound to parameter
        // first + i.
        for (int32_t i = 0; i < b.count; ++i)
            PanelBindControl(this, bank, PanelLink(), b.first + i, i);
    }

    // Preset keyboards: cancel key, a group whose member 0 is an invisible "None", keys 1..11.
    for (int32_t manual = 0; manual < 2; ++manual) {
        // Upper manual: cancel key in slot 24, preset keys in 25 to 35, group in 36. Lower manual:
        // 37, 38 to 48 and 49.
        const int32_t base = manual == 0 ? 24 : 37;
        const int32_t cancelParameter = manual == 0 ? 2 : 4;
        const int32_t presetParameter = manual == 0 ? 3 : 5;
        link.InstrumentPanelAddButton(base, cancelParameter, manual == 0 ? 168 : 383, 114, "tok9_button_02",
                                      2, kOrganToggle);
        const int32_t groupId = base + 12;
        auto* group = OrganMade(new (std::nothrow) widgets::StateButton(back, groupId, groupId));
        PanelStoreSlot(&Slots(), groupId, group);
        auto* none = OrganMade(new (std::nothrow) Control(back, OrganPlaced(0, 0, 0, 0, 0), 0, 0, 0, 1, 1));
        none->ViewHide(false);
        // The hidden member takes index 0, so key k becomes member k and the group's value equals
        // the preset number. Without it each key would select the preset before its own.
        group->StateButtonAddMember(none);
        for (int32_t k = 1; k <= 11; ++k) {
            const PresetKey& pk = kPresetKeys[k - 1];
            const int32_t id = base + k;
            auto* key = OrganMade(new (std::nothrow) widgets::OrganDrawbar(
                back, OrganPlaced(id, manual == 0 ? pk.upperX : pk.lowerX, pk.y, 23, pk.height), id,
                kOrganToggle));
            key->AppearanceSetStateImage(0, pk.key, 0, 0);
            key->PushButtonSetTileRow(pk.row);
            // A tall key has its drawbar picture 15 pixels further down than a short one, and the
            // picture is the same size in both.
            key->levelRect = pk.height == 30 ? FloatRect{3, 18, 23, 31} : FloatRect{3, 3, 23, 16};
            link.InstrumentPanelAttachControl(key, id);
            // Upper keys use entries 0 to 10 and lower keys 11 to 21; OrganRefreshPreviews
            // computes the same index.
            OrganPresetPreview& preview = previews[size_t(manual * 11 + k - 1)];
            preview.key = key;
            // The key is new but the preview object may have been used by an earlier build.
            // Clearing valid makes Show draw it even when the registration has not changed.
            preview.valid = false;
            int32_t values[instruments::kOrganDrawbars];
            for (int32_t d = 0; d < instruments::kOrganDrawbars; ++d)
                values[d] = organ.PublishedRegistration(manual, k, d);
            preview.Show(values, instruments::kOrganDrawbars, false);
            // Registered only once the preview has its key and its first values. The slot is the
            // same id the destructor clears.
            organ.SetRegistrationDisplay(id, &preview);
            group->StateButtonAddMember(key);
        }
        link.InstrumentPanelBindControl(group, presetParameter, 0);
    }

    // The morph row in colour B.
    link.InstrumentPanelSetTextColourBytes(64, 64, 64, 255);
    link.textSize = 10.0f;
    link.InstrumentPanelAddMenuDisplayEx(50, 6, 237, 145, 56, 12, 39, 0, 16, 12, 56, 0, nullptr, 0);
    link.InstrumentPanelAddBigValueDisplay(51, 8, 294, 145, 76, 12, 38, 0, 36, 12, nullptr, 0);
    link.InstrumentPanelAddMenuDisplayEx(52, 7, 371, 145, 100, 12, 46, 0, 53, 12, 100, 0, nullptr, 0);
    // The text of "Save Morph To" is drawn inside its 123-pixel control, at its right end.
    link.InstrumentPanelAddMenuDisplayEx(53, 9, 437, 145, 123, 12, 107, 0, 16, 12, 44, 0, nullptr, 0);
    link.InstrumentPanelSetTextColourBytes(0, 152, 255, 255);
    link.textSize = 9.0f;

    // The lid, and the cover button drawn over its upper edge.
    panelLid = OrganMade(
        new (std::nothrow) widgets::PictureView(back, OrganPlaced(0, 24, 188, 667, 259), "tok9_back_02", 1));
    PanelAddButton(this, PanelLink(), kOrganCoverParameter, back, &Slots(), 336, 206, 0, 117,
                   "tok9_button_10", kOrganToggle);

    // The rotor box with its three speed switches as one group.
    panelRotorBox = OrganMade(new (std::nothrow) widgets::PictureView(
        panelLid, OrganPlaced(0, 369, 35, 231, 55), "tok9_back_03", 1));
    link.InstrumentPanelSetParent(panelRotorBox);
    // The three switches carry parameter 0 and are not bound by themselves; the group in slot 121
    // binds parameter 76 for them. Binding has to be turned on again afterwards, or the controls
    // below would stay unconnected.
    link.InstrumentPanelSetBindListener(false);
    link.OrganPanelAddSwitch(118, 0, 14, 9, "tok9_button_11", 1, kOrganToggle);
    link.OrganPanelAddSwitch(119, 0, 82, 9, "tok9_button_11", 2, kOrganToggle);
    link.OrganPanelAddSwitch(120, 0, 150, 9, "tok9_button_11", 0, kOrganToggle);
    link.InstrumentPanelSetBindListener(true);
    // Member order is the rotor mode, so mode 0 is slot 118 even though the tile rows run 1, 2, 0.
    // OrganPanelIdle marks the switches by the same order.
    link.InstrumentPanelAddToggle(121, 76, {118, 119, 120});
    link.OrganPanelAddButton(122, 77, 13, 26, 85, 12);
    link.OrganPanelAddButton(123, 75, 125, 26, 88, 12);

    // From here on controls belong to the background again. They are siblings of the lid and do
    // not move with it, so their visibility has to be switched separately for slots kOrganLidSlots
    // to kOrganLidSlotsEnd.
    link.InstrumentPanelSetParent(back);
    link.InstrumentPanelAddValueDisplay(55, 103, 40, 175, 29, 12);
    link.OrganPanelAddKnobRad04(54, 103, 79, 170);
    const int32_t knobRow[11] = {95, 96, 100, 105, 106, 55, 56, 57, 58, 72, 0};
    // Fills slots 56 to 65, 52 pixels apart, from x = 131 to x = 599.
    for (int32_t i = 0; i < 10; ++i)
        link.OrganPanelAddKnobRad04(56 + i, knobRow[i], 131 + 52 * i, 170);
    link.OrganPanelAddButtonRow3(66, 73, 633, 174, 45, 12);
    const int32_t firstSliders[5] = {90, 91, 92, 109, 110};
    for (int32_t i = 0; i < 5; ++i)
        link.OrganPanelAddSlider(67 + i, firstSliders[i], 34, 221 + 18 * i);
    link.OrganPanelAddButton(72, 124, 83, 316, 41, 12);
    link.OrganPanelAddButton(73, 125, 83, 334, 41, 12);
    link.OrganPanelAddButton(74, 126, 83, 352, 41, 12);
    const int32_t clickSliders[8] = {97, 98, 99, 85, 86, 87, 94, 89};
    // Fills slots 75 to 82, 18 pixels apart, from y = 221 to y = 347. The order of the parameter
    // list is the order down the panel.
    for (int32_t i = 0; i < 8; ++i)
        link.OrganPanelAddSlider(75 + i, clickSliders[i], 131, 221 + 18 * i);
    link.OrganPanelAddSlider(83, 104, 227, 221);
    link.OrganPanelAddCentredSlider(84, 88, 227, 239);
    link.OrganPanelAddCentredSlider(85, 93, 227, 257);
    link.OrganPanelAddSlider(86, 34, 227, 275);
    link.OrganPanelAddValueButton(87, 111, 278, 298, 34, 12);
    link.OrganPanelAddSlider(88, 107, 227, 311);
    link.OrganPanelAddSlider(89, 108, 227, 329);
    link.OrganPanelAddValueButton(90, 48, 268, 353, 45, 12);
    link.OrganPanelAddKnob(91, 42, 339, 222);
    link.OrganPanelAddKnob(92, 43, 339, 264);
    link.OrganPanelAddKnob(93, 44, 339, 305);
    link.OrganPanelAddValueButton(94, 45, 349, 348, 36, 12);
    link.OrganPanelAddButton(95, 70, 457, 223, 76, 12);
    link.OrganPanelAddValueButton(96, 71, 608, 223, 40, 12);
    link.OrganPanelAddButton(97, 60, 422, 243, 51, 12);
    link.OrganPanelAddValueField(98, 63, 489, 243, 42, 12);
    link.OrganPanelAddKnob(99, 61, 416, 256);
    link.OrganPanelAddKnob(100, 62, 482, 256);
    link.OrganPanelAddButton(101, 66, 604, 243, 54, 12);
    link.OrganPanelAddKnob(102, 68, 560, 256);
    link.OrganPanelAddKnob(103, 67, 626, 256);
    link.OrganPanelAddSlider(104, 78, 393, 318);
    link.OrganPanelAddSlider(105, 79, 393, 341);
    link.OrganPanelAddSlider(106, 81, 489, 318);
    link.OrganPanelAddSlider(107, 82, 489, 341);
    link.OrganPanelAddValueButton(108, 80, 653, 323, 24, 12);
    link.OrganPanelAddButton(109, 83, 632, 346, 46, 12);
    link.InstrumentPanelSetTextColourBytes(64, 64, 64, 255);
    link.textSize = 10.0f;
    link.InstrumentPanelAddBigValueDisplay(110, 127, 47, 404, 119, 12, 99, 0, 20, 12, nullptr, 0);
    link.InstrumentPanelAddBigValueDisplay(111, 112, 167, 404, 87, 12, 66, 0, 26, 12, nullptr, 0);
    link.InstrumentPanelAddBigValueDisplay(112, 119, 255, 404, 119, 12, 85, 0, 36, 12, nullptr, 0);
    link.InstrumentPanelAddValueDisplayEx(113, 123, 47, 421, 68, 12, 45, 0, 22, 12, nullptr, 0);
    link.InstrumentPanelAddValueDisplayEx(115, 122, 133, 421, 68, 12, 45, 0, 22, 12, nullptr, 0);
    link.textSize = 9.0f;
    link.InstrumentPanelAddButton(114, 121, 116, 423, "tok9_button_06", 0, kOrganToggle);
    link.InstrumentPanelAddButton(116, 120, 201, 423, "tok9_button_06", 0, kOrganToggle);

    for (int32_t slot : kReadoutSlots)
        if (Control* c = PanelControlAt(uint32_t(slot))) c->ControlSetValueTip(true, 1);
}

// Puts the real views in one of the two resting states, without animation. It is used when the
// panel opens, after a slide and when a slide cannot start, so it sets everything a slide may have
// altered. In this code visibility 2 shows a view and 0 hides it.
void TonewheelOrganPanel::OrganLidRest(int32_t open) {
    if (!panelBackground || !panelLid || !panelRotorBox) return;
    panelBackground->ViewSetVisibility(2, false);
    for (int32_t slot = kOrganLidSlots; slot <= kOrganLidSlotsEnd; ++slot)
        if (Control* c = PanelControlAt(uint32_t(slot))) c->ViewSetVisibility(open ? 2 : 0, false);
    if (open) {
        panelLid->ViewSetVisibility(2, false);
        panelLid->ViewMoveTo(kLidOpen, false);
        // With the lid open the rotor box stands on the background at its own place, since it
        // travels less far than the lid.
        Reparent(panelRotorBox, panelBackground, kRotorOpen);
        panelRotorBox->ViewSetVisibility(2, false);
        lidPosition = kLidOpen;
    } else {
        // The lid moves first because Reparent works out the box's position from the lid's current
        // frame. With the lid at 24, 188 the box lands at 420, 223.
        panelLid->ViewMoveTo(kLidClosed, false);
        Reparent(panelRotorBox, panelLid, kRotorInLid);
        panelRotorBox->ViewSetVisibility(2, false);
        panelLid->ViewSetVisibility(2, false);
        lidPosition = kLidClosed;
    }
}

void TonewheelOrganPanel::OrganPanelOpened() {
    PluginParameter* cover = GetParameter(kOrganCoverParameter);
    // A missing "Cover" parameter counts as closed.
    OrganLidRest(cover && cover->GetStep() == 1 ? 1 : 0);
}

void TonewheelOrganPanel::OrganPanelParameterChanged(int32_t parameter, int32_t) {
    // Number 0 and numbers without a parameter are ignored, so GetParameter can be used below
    // without another check.
    if (parameter == 0 || !GetParameter(parameter)) return;
    if (parameter == kOrganCoverParameter) {
        // A slide under way keeps going, whoever asks again.
        if (lidSliding || lidAnimation.PanelAnimationRunning()) return;
        const int32_t step = GetParameter(parameter)->GetStep();
        // A slide starts only from the opposite resting place. If the lid already is where "Cover"
        // wants it, nothing runs.
        if (step == 0 && SamePoint(lidPosition, kLidOpen))
            lidAnimation.PanelAnimationStart(kOrganLidSlideMs, 0);
        else if (step == 1 && SamePoint(lidPosition, kLidClosed))
            lidAnimation.PanelAnimationStart(kOrganLidSlideMs, 1);
        return;
    }
    // Drawbars, presets and "Save Morph To" change registrations at the organ's next flush: the
    // previews follow what it publishes.
    OrganRefreshPreviews(false);
}

int32_t TonewheelOrganPanel::OrganRefreshPreviews(bool force) {
    int32_t changed = 0;
    for (int32_t manual = 0; manual < 2; ++manual)
        for (int32_t k = 1; k <= 11; ++k) {
            // Reads the published registration afresh for each key, and lets Show decide whether
            // it differs from what is drawn.
            int32_t values[instruments::kOrganDrawbars];
            for (int32_t d = 0; d < instruments::kOrganDrawbars; ++d)
                values[d] = organ.PublishedRegistration(manual, k, d);
            if (previews[size_t(manual * 11 + k - 1)].Show(values, instruments::kOrganDrawbars, force))
                ++changed;
        }
    return changed;
}

// Takes the pictures the slide is made of: 0 is the background without lid or rotor box, 1 the lid
// without the box, 2 the box alone, and 3 a copy of 0 in which each frame is composed. Views are
// shown and hidden between the renderings so that each picture holds only its own part. Returns
// false if a picture is missing.
bool TonewheelOrganPanel::OrganLidSlideStart(uint32_t direction) {
    if (!panelBackground || !panelLid || !panelRotorBox) return false;
    lidSliding = true;
    for (auto& im : lidImages)
        im = nullptr;
    // Opening uncovers the detail controls: they are in the background picture from the start.
    if (direction == 1)
        for (int32_t slot = kOrganLidSlots; slot <= kOrganLidSlotsEnd; ++slot)
            if (Control* c = PanelControlAt(uint32_t(slot))) c->ViewSetVisibility(2, false);
    panelBackground->ViewSetVisibility(2, false);
    panelLid->ViewSetVisibility(0, false);
    // With the lid closed the box is a child of the lid and is hidden along with it. With the lid
    // open it is a child of the background and would end up in that picture.
    if (panelRotorBox->parent == panelBackground) panelRotorBox->ViewSetVisibility(0, false);
    panelBackground->ViewRenderToImage(lidImages[0], graphics::ImageFormat::Bgra32);
    if (lidImages[0]) {
        panelLid->ViewSetVisibility(2, false);
        panelRotorBox->ViewSetVisibility(2, false);
        panelRotorBox->ViewRenderToImage(lidImages[2], graphics::ImageFormat::Bgra32);
        if (lidImages[2]) {
            // The box has its own picture by now, so it is hidden before the lid is rendered.
            // Otherwise a second box would slide along with the lid.
            panelRotorBox->ViewSetVisibility(0, false);
            panelLid->ViewRenderToImage(lidImages[1], graphics::ImageFormat::Bgra32);
            lidImages[3] = graphics::GImageDuplicate(lidImages[0].get());
        }
    }
    if (!lidImages[0] || !lidImages[1] || !lidImages[2] || !lidImages[3]) {
        // Nothing slides: the panel stays as it rests now.
        for (auto& im : lidImages)
            im = nullptr;
        lidSliding = false;
        // The renderings above have changed visibilities, and an opening slide has also shown the
        // detail controls. Resting at the old position undoes both.
        OrganLidRest(SamePoint(lidPosition, kLidOpen) ? 1 : 0);
        return false;
    }
    // The real views stay hidden for the whole slide so they do not paint over the composed
    // frames. OrganLidRest shows them again.
    panelLid->ViewSetVisibility(0, false);
    panelBackground->ViewSetVisibility(0, false);
    lidImages[0]->SetPosition(FloatPoint{0, 0});
    lidPosition = direction == 0 ? kLidOpen : kLidClosed;
    rotorPoint = direction == 0 ? kRotorOpen : kRotorSlideClosed;
    return true;
}

void TonewheelOrganPanel::OrganLidSlideStep(uint32_t direction, float progress) {
    if (!lidImages[3]) return;
    // A gain of 0.5 leaves progress unchanged, so the lid moves at constant speed. Clamping keeps
    // it between its two resting places.
    const float e = OrganGain(std::clamp(progress, 0.0f, 1.0f), 0.5f);
    if (direction == 0) {
        lidPosition = Lerp(kLidOpen, kLidClosed, e);
        rotorPoint = Lerp(kRotorOpen, kRotorSlideClosed, e);
    } else {
        lidPosition = Lerp(kLidClosed, kLidOpen, e);
        rotorPoint = Lerp(kRotorSlideClosed, kRotorOpen, e);
    }
    // The background first in both directions, so that the rotor box leaves no trail.
    graphics::GImageDrawImage(*lidImages[0], lidImages[3]);
    // Positions are rounded to whole pixels for drawing, while lidPosition keeps its fraction.
    // Halfway through opening the lid is at y = 188 + 128.5 = 316.5 and is drawn at 317; the rotor
    // box is at 303.5 and is drawn at 304.
    lidImages[1]->SetPosition(FloatPoint{std::round(lidPosition.x), std::round(lidPosition.y)});
    graphics::GImageDrawImage(*lidImages[1], lidImages[3]);
    lidImages[2]->SetPosition(FloatPoint{std::round(rotorPoint.x), std::round(rotorPoint.y)});
    graphics::GImageDrawImage(*lidImages[2], lidImages[3]);
    ++lidFrames;
    // The frame is composed and counted even if the root is not visible; just the drawing to the
    // screen is skipped.
    if (!root || root->visibility != 2) return;
    widgets::DrawPort* port = nullptr;
    // A failed acquire leaves nothing to release. After a successful one the port is released even
    // if the pointer is null.
    if (!root->ViewAcquirePort(port)) return;
    if (port) {
        lidImages[3]->SetPosition(FloatPoint{panelBackground->frame.left, panelBackground->frame.top});
        port->DrawImage(lidImages[3].get());
    }
    root->ViewReleasePort(port);
}

void TonewheelOrganPanel::OrganLidSlideEnd(uint32_t direction) {
    // Cleared before the check at the end, because OrganPanelParameterChanged returns at once
    // while lidSliding is set.
    lidSliding = false;
    for (auto& im : lidImages)
        im = nullptr;
    // This also sets lidPosition to the exact resting point, which a follow-up slide needs in
    // order to start.
    OrganLidRest(direction == 1 ? 1 : 0);
    if (panelBackground) panelBackground->ViewInvalidateRect(FloatRect{});
    // "Cover" moved again while the lid slid: it goes on to where "Cover" now says.
    PluginParameter* cover = GetParameter(kOrganCoverParameter);
    // If "Cover" went back to 0 while the lid was opening, the lid rests open here, step 0 differs
    // from 1, and a closing slide begins.
    if (cover && cover->GetStep() != int32_t(direction == 1 ? 1 : 0))
        OrganPanelParameterChanged(kOrganCoverParameter, 0);
}

void TonewheelOrganPanel::OrganPanelIdle() {
    if (!root) return;
    if (organ.panel_refresh.load(std::memory_order_acquire)) PanelRefreshControls();
    OrganRefreshPreviews(false);

    View* lampView = FindView(kOrganMorphLampId);
    auto* lamp = dynamic_cast<widgets::TimerView*>(lampView);
    PluginParameter* upperPreset = GetParameter(instruments::kOrganUpperPreset);
    if (lamp && upperPreset) {
        // The lamp is lit while the upper manual uses the morph preset, and blinks if that
        // registration has also been edited. An edit under another preset leaves it dark, and a
        // missing engine counts as not edited.
        const bool lit = int32_t(upperPreset->GetValue()) == instruments::kOrganMorphPreset;
        instruments::OrganEngine* engine = organ.Engine();
        const bool edited = engine && __atomic_load_n(&engine->upperEdited, __ATOMIC_RELAXED);
        const bool blinking = lit && edited;
        // The lamp is told only about changes, so its timer is not set again on every idle call.
        if (lit != morphLampLit || blinking != morphLampBlinking) {
            morphLampLit = lit, morphLampBlinking = blinking;
            ++lampCalls;
            lamp->TimerViewSetState(lit, blinking, !blinking);
        }
    }

    const int32_t mode = organ.PublishedRotorState();
    if (mode != shownRotorMode) {
        // The mode is remembered even when it is outside 0 to 2; in that case the marks stay as
        // they are. The cast gives null for an empty slot or another kind of control, which is
        // then skipped.
        shownRotorMode = mode;
        if (mode >= 0 && mode <= 2)
            for (int32_t i = 0; i < 3; ++i)
                if (auto* sw = dynamic_cast<widgets::OrganButton*>(
                        PanelControlAt(uint32_t(kOrganRotorSwitchId + i))))
                    sw->ButtonSetMarked(i == mode, true);
    }
}

namespace {

const char* OrganClassName(const View& v) {
    // The first match wins, and a dynamic_cast to a base class also succeeds for derived objects.
    // A class derived from another one in this list has to be tested before it.
    if (dynamic_cast<const widgets::DrawbarBank*>(&v)) return "DrawbarBank";
    if (dynamic_cast<const widgets::OrganDrawbar*>(&v)) return "OrganDrawbar";
    if (dynamic_cast<const widgets::OrganButton*>(&v)) return "OrganButton";
    if (dynamic_cast<const widgets::OrganLinearControl*>(&v)) return "OrganLinearControl";
    if (dynamic_cast<const widgets::KnobWithCover*>(&v)) return "KnobWithCover";
    if (dynamic_cast<const widgets::RotaryKnob*>(&v)) return "RotaryKnob";
    if (dynamic_cast<const widgets::SliderControl*>(&v)) return "SliderControl";
    if (dynamic_cast<const widgets::PushButton*>(&v)) return "PushButton";
    if (dynamic_cast<const widgets::StateButton*>(&v)) return "StateButton";
    if (dynamic_cast<const widgets::RangeControl*>(&v)) return "RangeControl";
    if (dynamic_cast<const widgets::BitmapValueControl*>(&v)) return "BitmapValueControl";
    return "Control";
}

} // namespace

// Writes one line per occupied slot: slot number, class name, the frame as left, top, right,
// bottom, and then a pair for each value with its index and the parameter bound to it. Empty slots
// are left out, so line numbers do not match slot numbers.
std::string TonewheelOrganPanel::OrganDumpControls() const {
    std::string out;
    char line[160];
    for (size_t id = 0; id < slotArray.size(); ++id) {
        const Control* c = slotArray[id];
        if (!c) continue;
        std::snprintf(line, sizeof line, "%zu %s %g,%g,%g,%g", id, OrganClassName(*c), double(c->frame.left),
                      double(c->frame.top), double(c->frame.right), double(c->frame.bottom));
        out += line;
        for (const auto& value : c->values) {
            std::snprintf(line, sizeof line, " %d:%d", value.first, c->ControlGetValueParam(value.first));
            out += line;
        }
        out += '\n';
    }
    return out;
}

BuiltinPlugin* CreateTonewheelOrganPanelPlugin() {
    // Returns null when memory runs out instead of raising an error, so the caller has to check
    // the result.
    return new (std::nothrow) TonewheelOrganPanelPlugin();
}

} // namespace mizar::plugins
