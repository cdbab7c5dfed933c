/*
 * Builds the equaliser's panel: five column views, one per band, with their mode buttons, readouts
 * and knobs, and beside them the band switches, the curve and the master controls. Constant tables
 * indexed by column or slot give the positions and tie controls to parameters. The order of the
 * steps counts: mode buttons are made unbound, then collected into groups, and the groups are
 * bound last through the slots they were stored in.
 */
#include "plugins/effects/fat_eq.h"

#include "plugins/framework/panel/panel_factories.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/selection_groups.h"
#include "widgets/core/view_placement.h"

#include <new>

namespace mizar::plugins::effects {

namespace {
// Each column starts 66 after the one before, which is the width in kColumnW, so the columns touch
// without overlapping. A change to one needs the other.
constexpr int32_t kColumnX[5] = {5, 71, 137, 203, 269};
constexpr int32_t kColumnY = 4, kColumnW = 66, kColumnH = 289;
constexpr int32_t kBandColour[5] = {2, 6, 4, 3, 1};
// Parameter numbers are looked up by column and not computed, because the bands do not have equal
// numbers of parameters: band 3 has no mode.
constexpr int32_t kFrequencyOf[5] = {FatEqPlugin::kFrequency1, FatEqPlugin::kFrequency2,
                                     FatEqPlugin::kFrequency3, FatEqPlugin::kFrequency4,
                                     FatEqPlugin::kFrequency5};
constexpr int32_t kGainOf[5] = {FatEqPlugin::kGain1, FatEqPlugin::kGain2, FatEqPlugin::kGain3,
                                FatEqPlugin::kGain4, FatEqPlugin::kGain5};
constexpr int32_t kQOf[5] = {FatEqPlugin::kQ1, FatEqPlugin::kQ2, FatEqPlugin::kQ3, FatEqPlugin::kQ4,
                             FatEqPlugin::kQ5};
constexpr const char* kButtonKey = "fx_button_02";
constexpr int32_t kToggle = 1;

// The mode buttons: band (0-based column), slot, x in the column, face; two per group, member 0
// first. Faces: 9 high shelf, 10 low shelf, 11 low cut, 12 high cut, 13 bell.
struct ModeButton {
    int32_t band, slot, x, face;
};
struct ModeGroup {
    int32_t slot, parameter;
    ModeButton members[2];
};
// The member order follows the entries of the mode switch, not the slots or the position on
// screen. Band 2 lists slot 11, the bell, before slot 10, the shelf, because "Par" is entry 0 and
// "Shelf" entry 1.
constexpr ModeGroup kModeGroups[4] = {
    {FatEqPlugin::kModeGroup1, FatEqPlugin::kMode1, {{0, 8, 33, 10}, {0, 9, 2, 11}}},
    {FatEqPlugin::kModeGroup2, FatEqPlugin::kMode2, {{1, 11, 33, 13}, {1, 10, 2, 10}}},
    {FatEqPlugin::kModeGroup4, FatEqPlugin::kMode4, {{3, 12, 2, 13}, {3, 13, 33, 9}}},
    {FatEqPlugin::kModeGroup5, FatEqPlugin::kMode5, {{4, 14, 2, 9}, {4, 15, 33, 12}}},
};
// The band switches, bands 1 .. 5.
constexpr int32_t kSwitchSlot[5] = {FatEqPlugin::kBandSwitch1, FatEqPlugin::kBandSwitch2,
                                    FatEqPlugin::kBandSwitch3, FatEqPlugin::kBandSwitch4,
                                    FatEqPlugin::kBandSwitch5};
constexpr int32_t kSwitchOf[5] = {FatEqPlugin::kBand1, FatEqPlugin::kBand2, FatEqPlugin::kBand3,
                                  FatEqPlugin::kBand4, FatEqPlugin::kBand5};
// These are panel coordinates, 18 to the right of the column starts: 5 + 18 = 23, 71 + 18 = 89.
// They must be moved along with kColumnX.
constexpr int32_t kSwitchX[5] = {23, 89, 155, 221, 287};
constexpr int32_t kSwitchY = 295;

// Turns the null of a failed nothrow allocation into the out-of-memory error, so callers can use
// the result at once.
template <class T> T* Made(T* made) {
    if (!made) FrontEndOutOfMemory();
    return made;
}
} // namespace

void FatEqPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_fateq", 1, 0);
    PanelControlSlots* slot_array = &Slots();
    widgets::PluginPanelLink* link = PanelLink();

    for (int32_t k = 0; k < 5; ++k) {
        widgets::ViewPlacement placement;
        widgets::MakeViewPlacement(placement, 0, kColumnX[k], kColumnY, kColumnW, kColumnH, 1, 1, 1, 1, 0, 0);
        bandViews_[k] = Made(new (std::nothrow) widgets::View(back, placement));
    }

    // Mode buttons in slot order; their groups bind them to the mode parameters below.
    widgets::PushButton* buttons[16] = {};
    // The table is searched once per slot because its order differs from the slot order. The
    // buttons get no link and parameter 0: by themselves they control nothing until their group is
    // bound.
    for (int32_t slot = 8; slot <= 15; ++slot)
        for (const ModeGroup& g : kModeGroups)
            for (const ModeButton& b : g.members)
                if (b.slot == slot)
                    buttons[slot] = PanelAddButton(this, nullptr, 0, bandViews_[b.band], slot_array, b.x, 4,
                                                   b.face, slot, kButtonKey, kToggle);

    for (int32_t k = 0; k < 5; ++k)
        PanelAddValueReadout(this, link, kFrequencyOf[k], bandViews_[k], slot_array, 9, 140, kBandColour[k],
                             kFrequencyText + k, 48, 1, 3);
    for (int32_t k = 0; k < 5; ++k)
        PanelAddKnob02(this, link, kGainOf[k], bandViews_[k], slot_array, 1, 167, kBandColour[k],
                       kGainKnob + k, kGainText + k, 7, 67);
    for (int32_t k = 0; k < 5; ++k)
        PanelAddValueReadout(this, link, kQOf[k], bandViews_[k], slot_array, 9, 264, kBandColour[k],
                             kQText + k, 48, 1, 3);

    // The switches are children of the background and not of the columns, hence the absolute
    // positions.
    for (int32_t k = 0; k < 5; ++k)
        PanelAddButton(this, link, kSwitchOf[k], back, slot_array, kSwitchX[k], kSwitchY, k, kSwitchSlot[k],
                       kButtonKey, kToggle);

    // The frames are looked up by slot, so the readouts must already have been added.
    for (int32_t k = 0; k < 5; ++k)
        PanelGrowControlFrame(slot_array, 0, 15, kQText + k);
    for (int32_t k = 0; k < 5; ++k)
        PanelGrowControlFrame(slot_array, 0, 15, kFrequencyText + k);

    graphView_ = FrontEndAddCurveGraph(back, kGraphId, kGraphX, kGraphY, kGraphW, kGraphH, "fx_graph_fateq");
    graphView_->GraphSetVisibleArea(widgets::FloatRect{2, 2, kGraphW - 4, kGraphH - 4});
    // Works out at kGraphH / 2, so an offset of 0, which is 0 dB, lies at half the height. For a
    // height of 100 it is (2 + 96) / 2 + 1 = 50.
    graphView_->layerOrigin[0] = widgets::FloatPoint{0, (2.0f + float(kGraphH - 4)) / 2.0f + 1.0f};
    // Fills pixels_ before it is handed over, so the panel opens with the curve of the current
    // values and does not wait for a parameter change.
    RefreshCurve();
    graphView_->GraphSetLayerData(pixels_.data(), kFatEqPixels, 0);

    PanelAddVerticalSlider(this, link, kMasterlevel, back, slot_array, 349, 167, 1, kMasterSlider, 0, 123);
    PanelAddValueReadout(this, link, kMasterlevel, back, slot_array, 336, 299, 1, kMasterText, 48, 1, 3);

    for (const ModeGroup& g : kModeGroups) {
        auto* group = Made(new (std::nothrow) widgets::StateButton(back, g.slot, g.slot));
        // Members are added in table order, which makes the member position match the mode value.
        for (const ModeButton& b : g.members)
            group->StateButtonAddMember(buttons[b.slot]);
        PanelStoreSlot(slot_array, g.slot, group);
    }
    // Finds the groups through their slots, so this has to come after the loop that stores them.
    for (const ModeGroup& g : kModeGroups)
        PanelBindControl(this, PanelControlAt(uint32_t(g.slot)), link, g.parameter, 0);
}

} // namespace mizar::plugins::effects
