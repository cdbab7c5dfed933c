// The multiband compressor's panel: one set of band controls bound to the selected band, the band
// graph, the transfer graph with a curve per band, four band meters and an output meter.
#include "plugins/effects/multiband.h"

#include "graphics/gradient.h"
#include "graphics/pixel_transfer.h"
#include "plugins/effectdsp/kernel.h"
#include "plugins/framework/panel/panel_factories.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/colour_table.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/level_bars.h"
#include "widgets/controls/multiband_graph.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/selection_groups.h"
#include "widgets/controls/sliders.h"
#include "widgets/core/view_placement.h"

#include <cmath>
#include <new>

namespace mizar::plugins::effects {

using graphics::Color;
using graphics::FloatPoint;
using graphics::FloatRect;
using MB = MultibandCompressorPlugin;

// Indexed by the place on the panel, left to right, and not by parameter band. Place i shows index
// n - 1 - i, so with four bands green is band 4, the one with the lowest crossover, and with two
// bands it is band 2.
const MB::BandLook MB::kBandLook[4] = {{graphics::ColorRgba(153, 255, 204, 255), "Green", 155},
                                       {graphics::ColorRgba(102, 204, 255, 255), "Blue", -170},
                                       {graphics::ColorRgba(255, 127, 246, 255), "Pink", -65},
                                       {graphics::ColorRgba(171, 127, 255, 255), "Violet", 260}};

// Parameter numbers of band k in ascending order, one column per kRow constant. Index 0 gives 4 to
// 9, 11 and 12; index 1 gives 15 to 20, 22 and 23. The crossover (3), make-up (10) and band switch
// (13) are left out, as the shared band controls do not use them; code that needs them goes
// through Number.
#define MB_ROW(k)                                                                                            \
    {                                                                                                        \
        4 + 11 * (k), 5 + 11 * (k), 6 + 11 * (k), 7 + 11 * (k), 8 + 11 * (k), 9 + 11 * (k), 11 + 11 * (k),   \
            12 + 11 * (k)                                                                                    \
    }
const int32_t MB::MultibandBandControlTable[4][MB::kRowSize] = {MB_ROW(0), MB_ROW(1), MB_ROW(2), MB_ROW(3)};
#undef MB_ROW

namespace {

constexpr int32_t kTint = 1; // colour-table entry of the controls before the first recolouring
constexpr int32_t kToggle = 1;
constexpr int32_t kFaderVariant = 6;
constexpr int32_t kFieldWidth = 48;
// Five meters stand side by side, the last at x = 498 + 4 * 15 = 558.
constexpr int32_t kMeterX = 498, kMeterY = 23, kMeterStep = 15, kMeterWidth = 10;
constexpr int32_t kBandButtonX = 496, kBandButtonStep = 15, kBandButtonY = 214;
constexpr Color kMeterFloor = graphics::ColorRgba(4, 4, 14, 255);
// Left of the visible plot, so the closing edge of the curve polygon stays out of view; it also
// serves as the top of the curve's bounds.
constexpr float kCurveLeft = -20.0f;
constexpr float kUnselectedWidth = 1.5f, kSelectedWidth = 2.0f;
constexpr uint8_t kUnselectedAlpha = 64, kSelectedAlpha = 128, kMeterAlpha = 196;

graphics::PixelTransfer Over(uint8_t alpha) {
    graphics::PixelTransfer t;
    graphics::PixelTransferInit(t, graphics::TransferMode::Over, graphics::ChannelMask::All, alpha);
    return t;
}

widgets::ViewPlacement Placement(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    widgets::ViewPlacement p;
    return widgets::MakeViewPlacement(p, id, x, y, w, h, 1, 1, 1, 1, 0, 0);
}

// Passes a good pointer straight through and reports a null one from a nothrow new, so an
// allocation is checked in the expression that makes it.
template <typename T> T* Made(T* made) {
    if (!made) FrontEndOutOfMemory();
    return made;
}

// The message carries two integers, so the scheme name travels as a pointer cast to intptr_t. The
// names are string literals in kBandLook and stay valid however late the message is read.
void Tint(widgets::View& view, int32_t hue, const char* scheme) {
    view.ViewSendMessageToTree(intptr_t(hue), reinterpret_cast<intptr_t>(scheme), false);
}

// The images each recoloured control gets back before its tint, so that tints never accumulate.
struct Face {
    int32_t id;
    // Entries not listed are zeroed and are recognised by their null key. The state cannot tell
    // them apart, because 0 is a state in use.
    struct {
        int32_t state;
        const char* key;
    } images[4];
};
// The threshold and reduction entries repeat images that MultibandPanelBuild sets. A change there
// belongs here too, or the look changes at the first recolouring.
const Face kFaces[] = {
    {MB::kDetectorAttackKnob, {{0, "fx_thumb_01_00"}, {2, "fx_rad_02_00"}}},
    {MB::kAttackKnob, {{0, "fx_thumb_01_00"}, {2, "fx_rad_02_00"}}},
    {MB::kReleaseKnob, {{0, "fx_thumb_01_00"}, {2, "fx_rad_02_00"}}},
    {MB::kCompRatioSlider, {{0, "fx_thumb_01_00"}, {2, "fx_vert_01_00"}}},
    {MB::kExpRatioSlider, {{0, "fx_thumb_01_00"}, {2, "fx_vert_01_00"}}},
    {MB::kThresholdSlider,
     {{0, "fx_thumb_03_00"}, {1, "fx_thumb_04_00"}, {4, "fx_horiz_02_00"}, {3, "fx_horiz_01_00"}}},
    {MB::kReductionSlider, {{0, "fx_thumb_02_00"}, {2, "fx_horiz_01_00"}}},
};

} // namespace

// Reads the live parameter, 2 to 4, so it can be ahead of laid_out_bands_ and the graph's
// bandCount until the next layout.
int32_t MB::BandCount() const {
    return TruncToInt(double(FrontEndValue(*this, kBands)));
}

float MB::MultibandMeterDbToPixel(float db) {
    double h;
    const double d = db;
    if (!(db >= -60.0f))
        h = 0; // silence and not-a-number read as the bottom
    else if (db < -40.0f)
        h = 1.2 * d + 72;
    else if (db < -15.0f)
        h = 2.2 * d + 111;
    else if (db < -3.0f)
        h = 3.66666 * d + 133;
    else if (db < 0.0f)
        h = 7.33333 * d + 143;
    else if (db < 6.0f)
        h = 3.66666 * d + 143;
    else if (db < 12.0f)
        h = 1.83333 * d + 154;
    else if (db < 30.0f)
        h = 0.611 * d + 168.667;
    else
        h = 187;
    return float(188.0 - h);
}

// Builds the outline of one band's static response, input across and output up. From 0 dB downward
// it has slope 1/r as far as Tc, slope 1 as far as Te and slope q as far as E, then runs parallel
// to the diagonal at offset R. Gm shifts the whole curve vertically and moves no input corner.
MB::CurvePolygon MB::MultibandCurve(const CurveInput& b, float W, float H) {
    const float r = b.compRatio, Tc = b.compThreshold, q = b.expRatio, R = b.reduction, Gm = b.makeUp;
    // A higher expander threshold is pulled down to the compressor's, which shrinks the middle
    // section to nothing and keeps the corners in order.
    const float Te = b.expThreshold > Tc ? Tc : b.expThreshold;
    // A is the output at Te before make-up; B is where the expander line, output = B + q * input,
    // crosses input 0. With r = 2, Tc = -20, Te = -50 and q = 3, A = -50 + 10 = -40 and B = -40 +
    // 150 = 110.
    const float A = Te + (1.0f / r - 1.0f) * Tc;
    const float B = A - q * Te;
    // Where the expander line meets the floor, output = input + R. With the numbers above and R =
    // -30, E = 140 / -2 = -70 and floorMeet = 110 - 210 = -100, which is E + R. For q above 1, r
    // from 1 up, and Tc and R at or below 0, E does not pass Te.
    float E = (B - R) / (1.0f - q);
    float floorMeet = B + q * E;
    // A ratio of 1 runs the expander parallel to the floor: they meet nowhere, so the corner sits on
    // the floor at the left edge and the polygon stays drawable.
    if (!std::isfinite(E) || !std::isfinite(floorMeet)) {
        E = -100.0f;
        floorMeet = E + R;
    }
    // A hundred dB spans the full width or height. Input 0 lands 14 pixels inside the right edge
    // and output 0 lands 16 pixels below the top, with y growing downward.
    auto x = [&](float in) { return (W - 14.0f) + in * 0.01f * W; };
    auto y = [&](float out) { return 16.0f - out * 0.01f * H; };
    CurvePolygon c;
    // Points 1 to 5 are the curve; 0, 6, 7 and 8 run round outside the plot to close the area for
    // filling. Point 6 carries the line on past 0 dB, 22 pixels further right and 21 higher.
    c.points[0] = FloatPoint{kCurveLeft, H + 8};
    c.points[1] = FloatPoint{x(-100.0f), y(R - 100.0f + Gm)};
    c.points[2] = FloatPoint{x(E), y(floorMeet + Gm)};
    c.points[3] = FloatPoint{x(Te), y(A + Gm)};
    c.points[4] = FloatPoint{x(Tc), y(Tc / r + Gm)};
    c.points[5] = FloatPoint{x(0.0f), y(Gm)};
    c.points[6] = FloatPoint{W + 8, -5.0f - 0.01f * H * Gm};
    c.points[7] = FloatPoint{W + 8, H + 8};
    c.points[8] = c.points[0];
    // For the band graph: three inputs, then their three outputs with make-up, mapped so that -100
    // to 0 dB becomes 0 to 1. Tc = -20 gives 0.8. MultibandPanelBuildCurve passes them on by
    // index, so the order is fixed.
    const float corners[6] = {E, Te, Tc, floorMeet + Gm, A + Gm, Tc / r + Gm};
    for (int32_t i = 0; i < 6; ++i)
        c.corners[i] = corners[i] / 100.0f + 1.0f;
    return c;
}

// Creates the controls, with the band controls bound to band 1 for the time being, and files them
// by id in the slot table, where the other methods look them up. The layout for the current band
// count comes from MultibandPanelRefresh.
void MB::MultibandPanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_rozevarudure", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    const int32_t* row = MultibandBandControlTable[0];

    PanelAddKnob02(this, link, row[kRowDetectorAttack], back, s, 8, 223, kTint, kDetectorAttackKnob,
                   kDetectorAttackField, 7, 65);
    PanelAddKnob02(this, link, row[kRowAttack], back, s, 71, 223, kTint, kAttackKnob, kAttackField, 7, 65);
    PanelAddKnob02(this, link, row[kRowRelease], back, s, 134, 223, kTint, kReleaseKnob, kReleaseField, 7,
                   65);
    PanelAddVerticalSlider(this, link, row[kRowCompRatio], back, s, 210, 47, kTint, kCompRatioSlider, 0, 123);
    PanelAddVerticalSlider(this, link, row[kRowExpRatio], back, s, 242, 47, kTint, kExpRatioSlider, 0, 123);
    struct Field {
        int32_t parameter, x, y, id;
    };
    const Field fields[] = {{row[kRowCompRatio], 214, 31, kCompRatioField},
                            {row[kRowExpRatio], 214, 175, kExpRatioField},
                            {row[kRowCompThreshold], 415, 237, kCompThresholdField},
                            {row[kRowExpThreshold], 415, 258, kExpThresholdField},
                            {row[kRowReduction], 415, 279, kReductionField}};
    for (const Field& f : fields)
        PanelAddValueReadout(this, link, f.parameter, back, s, f.x, f.y, kTint, f.id, kFieldWidth, 1, 3);
    PanelAddListControl(this, link, kBands, back, s, 582, 227, 55, 12, 0, 0, 55, 12,
                        widgets::ColorTableGetColor(kTint), 11, 0, 12, kBandsDisplay, nullptr, -1);
    PanelAddValueReadout(this, link, kLookahead, back, s, 582, 270, kTint, kLookaheadField, 55, 1, 3);

    // Until the first layout the four buttons carry the band switches of bands 1 to 4, left to right.
    for (int32_t j = 0; j < 4; ++j)
        PanelAddButton(this, link, Number(j, kBandSwitch), back, s, kBandButtonX + kBandButtonStep * j,
                       kBandButtonY, 1, kFirstBandButton + j, "fx_button_05", kToggle);

    // Four band meters in the colours of their places and a white fifth for the output, each
    // fading to the dark floor colour. The gradient bounds repeat the meter's own size, so the
    // ramp spans its full height.
    for (int32_t m = 0; m < 5; ++m) {
        auto* meter = Made(new (std::nothrow) widgets::EnvelopeView(
            back, Placement(0, kMeterX + kMeterStep * m, kMeterY, kMeterWidth, kMeterMaximum),
            kMeterMaximum));
        graphics::RefPtr<graphics::Gradient> g = graphics::GradientCreate();
        if (!g) FrontEndOutOfMemory();
        graphics::GradientSetKind(*g, graphics::GradientKind::Vertical);
        graphics::GradientSetParam(*g, 0);
        graphics::GradientSetRamp(*g, 0);
        graphics::GradientSetBounds(*g, 0, 0, kMeterWidth, kMeterMaximum);
        graphics::GradientSetStop(*g, m < 4 ? kBandLook[m].colour : graphics::ColorWhite, 0, 0.0f);
        graphics::GradientSetStop(*g, kMeterFloor, 1, 1.0f);
        meter->bar.SetStrokeStyle(0);
        meter->bar.SetPaintGradient(g);
        meter->bar.SetPaintTransfer(Over(kMeterAlpha));
        meters_[m] = meter;
    }

    widgets::PushButton* gain = PanelAddButton(this, nullptr, 0, back, nullptr, 485, 233, 0, kGainModeButton,
                                               "fx_button_01", kToggle);
    widgets::PushButton* level = PanelAddButton(this, nullptr, 0, back, nullptr, 485, 257, 0,
                                                kLevelModeButton, "fx_button_01", kToggle);
    PanelStoreSlot(s, kGainModeButton, gain);
    PanelStoreSlot(s, kLevelModeButton, level);
    // Gain joins first and is value 0, level is value 1; MultibandPanelUpdate reads the selector
    // that way. Neither button has a parameter, and the panel starts in level mode.
    selector_ = Made(new (std::nothrow) widgets::StateButton(back, kMeterSelector, kMeterSelector));
    PanelStoreSlot(s, kMeterSelector, selector_);
    selector_->StateButtonAddMember(gain);
    selector_->StateButtonAddMember(level);
    PanelBindControl(this, selector_, link, 0, 0);
    selector_->ControlSetValueFromUser(1, true, true, false, 0, 0);

    band_graph_ = Made(new (std::nothrow) widgets::MultibandGraph(
        back, Placement(kBandGraph, 5, 14, kGraphWidth, kGraphHeight), kBandGraph));
    PanelStoreSlot(s, kBandGraph, band_graph_);
    band_graph_->AppearanceSetStateImage(0, "fx_graph_rozevarudure_01");
    band_graph_->MultibandGraphSetPlotRect(FloatRect{4, 4, kGraphWidth - 4, kGraphHeight - 28});
    // Bound with parameter 0, so a selection in the graph reaches MultibandPanelParameterChanged
    // as p == 0 with this control's id.
    PanelBindControl(this, band_graph_, link, 0, 0);

    transfer_graph_ = Made(new (std::nothrow) widgets::GraphControl3(
        back, Placement(kTransferGraph, 274, 14, kGraphWidth, kGraphHeight), kTransferGraph));
    PanelStoreSlot(s, kTransferGraph, transfer_graph_);
    transfer_graph_->AppearanceSetStateImage(0, "fx_graph_rozevarudure_02");
    transfer_graph_->GraphControl2SetPlotRect(FloatRect{4, 4, kGraphWidth - 8, kGraphHeight - 8});
    transfer_graph_->group->children.clear();
    // The curves are members of the plugin and the group holds plain pointers to them, so clearing
    // the list frees nothing. The zero points are placeholders until the first rebuild.
    for (widgets::CurveShape& c : curves_) {
        std::vector<FloatPoint> placeholder(kCurvePoints, FloatPoint{0, 0});
        c.CurveSetPoints(placeholder);
        transfer_graph_->group->children.push_back(&c);
    }

    PanelAddTallSlider(kFaderVariant, this, link, kMasterGain, back, s, 575, 47, kTint, kMasterFader);

    auto* threshold = Made(new (std::nothrow) widgets::HorizontalSliderKind2(
        back, Placement(kThresholdSlider, 271, 231, 144, 42), kThresholdSlider));
    PanelStoreSlot(s, kThresholdSlider, threshold);
    // One slider with two thumbs: part 0, on the upper track, is the compressor threshold and part
    // 1, on the lower, the expander threshold. MultibandPanelSelectBand rebinds by the same part
    // numbers.
    threshold->ValueControlSetTrack(FloatPoint{12, 13}, FloatPoint{131, 13}, FloatPoint{11.5f, 12}, 0);
    threshold->ValueControlSetTrack(FloatPoint{12, 33}, FloatPoint{131, 33}, FloatPoint{11.5f, 15}, 1);
    threshold->AppearanceSetStateImage(0, "fx_thumb_03_00");
    threshold->AppearanceSetStateImage(1, "fx_thumb_04_00");
    threshold->AppearanceSetStateImage(4, "fx_horiz_02_00");
    threshold->AppearanceSetStateImage(3, "fx_horiz_01_00");
    PanelBindControl(this, threshold, link, row[kRowCompThreshold], 0);
    PanelBindControl(this, threshold, nullptr, row[kRowExpThreshold], 1);
    // A provisional look until the first Recolour, which puts the untinted images back and tints
    // for the selected band.
    Tint(*threshold, kBandLook[1].hue, kBandLook[1].scheme);

    widgets::SliderControl* reduction = PanelAddHorizontalSlider(this, link, row[kRowReduction], back, s, 271,
                                                                 273, 0, kReductionSlider, 0, 131);
    reduction->AppearanceSetStateImage(0, "fx_thumb_02_00");
    reduction->ValueControlSetPartSize(FloatPoint{11.5f, 11.5f}, 0);
    Tint(*reduction, kBandLook[1].hue, kBandLook[1].scheme);

    // A layout has 2 to 4 bands, so 0 differs from any of them and counts as a change. On opening
    // it is the false passed by MultibandPanelRefresh that keeps the band switches untouched.
    selected_ = 0;
    laid_out_bands_ = 0;
}

// Opening only brings the layout, the curves and the meters up to date: no band switch changes.
void MB::MultibandPanelRefresh() {
    if (PluginParameter* bands = GetParameter(kBands)) MultibandPanelSetBandCount(bands->GetStep(), false);
    // Stands in for an edit of a curve value and so raises kRebuildCurves. The update has to come
    // after it, as that is where the pending bits are acted on.
    MultibandPanelParameterChanged(Number(0, kReduction), 0);
    MultibandPanelUpdate();
}

void MB::MultibandPanelParameterChanged(int32_t p, int32_t c) {
    // A selection in the band graph carries no parameter, just the place in argA. Picking the
    // current band again is ignored, which saves a refresh of the controls.
    if (p == 0 && c == kBandGraph) {
        const int32_t id = int32_t(LastLinkMessage.argA);
        if (id >= 0 && id <= 3 && id != selected_) MultibandPanelSelectBand(id);
        return;
    }
    if (p == kBands) {
        if (PluginParameter* bands = GetParameter(kBands)) MultibandPanelSetBandCount(bands->GetStep(), true);
        return;
    }
    // Position inside the band's block: parameter 21 gives (21 - 3) % 11 = 7, the make-up of band
    // 2. The kinds from reduction to make-up are the six values MultibandCurve reads, so times and
    // crossovers cause no rebuild. For numbers before the first band the remainder means nothing,
    // and the range test rejects them.
    const int32_t k = (p - kFirstBand) % kPerBand;
    if (p >= kFirstBand && p < kMasterGain && k >= kReduction && k <= kMakeUp) SetBits(kRebuildCurves);
}

// Lays the panel out for step + 2 bands, with index n - 1 - j at place j, which puts the lowest
// band on the left. If asked to, and if the count has changed, it also turns the shown bands on
// and the rest off.
void MB::MultibandPanelSetBandCount(int32_t step, bool switch_bands) {
    if (step < 0 || step > 2 || !band_graph_) return;
    const int32_t n = step + 2;
    // Compared before laid_out_bands_ is overwritten; a repeat of the same count leaves the band
    // switches as the user set them.
    const bool switching = switch_bands && n != laid_out_bands_;
    laid_out_bands_ = n;

    // Values from 0 are make-ups and values from 4 are the crossovers between neighbouring places.
    // With three bands the make-ups are those of bands 3, 2 and 1, and values 4 and 5 are the
    // crossovers of bands 2 and 1. The crossover of the lowest shown band gets no value.
    band_graph_->ControlRemoveAllValues();
    for (int32_t j = 0; j < n; ++j) {
        band_graph_->ControlResetValue(j);
        band_graph_->ControlSetValueParam(Number(n - 1 - j, kMakeUp), j);
    }
    for (int32_t j = 0; j < n - 1; ++j) {
        band_graph_->ControlResetValue(4 + j);
        band_graph_->ControlSetValueParam(Number(n - 2 - j, kXover), 4 + j);
    }
    band_graph_->MultibandGraphSetBandCount(n);

    widgets::Control* buttons[4];
    for (int32_t j = 0; j < 4; ++j)
        buttons[j] = PanelControlAt(uint32_t(kFirstBandButton + j));
    // Off first, through the old bindings. Going from four bands to two, the buttons still hold
    // bands 4 to 1, so bands 4 and 3 are switched off here; after the rebinding no button would
    // reach them.
    if (switching)
        for (widgets::Control* b : buttons)
            if (b) b->ControlSetValueFromUser(0, false, true, false, 0, 0);
    for (int32_t j = 0; j < 4; ++j) {
        widgets::Control* b = buttons[j];
        if (!b) continue;
        if (j < n) {
            b->ControlSetValueParam(Number(n - 1 - j, kBandSwitch), 0);
            b->ViewShow(true);
        } else {
            // Parameter 0 stands for no binding, and the refresh in MultibandPanelSelectBand
            // passes over it.
            b->ControlSetValueParam(0, 0);
            b->ViewHide(true);
        }
    }
    // On again through the new bindings, so this has to follow the loop above.
    if (switching)
        for (int32_t j = 0; j < n; ++j)
            if (buttons[j]) buttons[j]->ControlSetValueFromUser(1, true, true, false, 0, 0);
    // A new layout puts the selection back on place 0, as the old place may be gone. The call also
    // refreshes the controls rebound above.
    MultibandPanelSelectBand(0);
}

// Points the one set of band controls at another band. With three bands, place 0 is band 3, whose
// row is 26 to 31, 33 and 34. A place past the current count gives a negative k: the bindings
// stay, while selected_ still moves.
void MB::MultibandPanelSelectBand(int32_t s) {
    if (s < 0 || s > 3) return;
    selected_ = s;
    if (band_graph_) band_graph_->activeBand = s;
    const int32_t k = BandCount() - 1 - s;
    if (k >= 0 && k < 4) {
        const int32_t* row = MultibandBandControlTable[k];
        struct Binding {
            int32_t id, part, column;
        };
        // A knob or slider and its readout share a parameter, so both are listed; the threshold
        // slider appears once per thumb.
        static const Binding bindings[] = {{kDetectorAttackField, 0, kRowDetectorAttack},
                                           {kAttackField, 0, kRowAttack},
                                           {kReleaseField, 0, kRowRelease},
                                           {kCompRatioField, 0, kRowCompRatio},
                                           {kExpRatioField, 0, kRowExpRatio},
                                           {kCompThresholdField, 0, kRowCompThreshold},
                                           {kExpThresholdField, 0, kRowExpThreshold},
                                           {kReductionField, 0, kRowReduction},
                                           {kDetectorAttackKnob, 0, kRowDetectorAttack},
                                           {kAttackKnob, 0, kRowAttack},
                                           {kReleaseKnob, 0, kRowRelease},
                                           {kCompRatioSlider, 0, kRowCompRatio},
                                           {kExpRatioSlider, 0, kRowExpRatio},
                                           {kThresholdSlider, 0, kRowCompThreshold},
                                           {kThresholdSlider, 1, kRowExpThreshold},
                                           {kReductionSlider, 0, kRowReduction}};
        for (const Binding& b : bindings)
            if (widgets::Control* c = PanelControlAt(uint32_t(b.id)))
                c->ControlSetValueParam(row[b.column], b.part);
    }
    // Every bound value takes its parameter's range, step and texts.
    const int32_t count = ParameterCount();
    // Goes by id and not by the list above, so controls that the layout has rebound are refreshed
    // too. A control whose id lies outside these two constants is not reached.
    for (int32_t id = kDetectorAttackField; id <= kTransferGraph; ++id) {
        widgets::Control* c = PanelControlAt(uint32_t(id));
        if (!c) continue;
        // Seven parts reach the band graph's last value: with four bands its third crossover is 4
        // + 2 = 6.
        for (int32_t part = 0; part < 7; ++part) {
            if (!c->ControlFindValue(part)) continue;
            const int32_t p = c->ControlGetValueParam(part);
            PluginParameter* parameter = p > 0 && p < count ? GetParameter(p) : nullptr;
            if (!parameter) continue;
            char text[256] = {};
            char unit[32] = {};
            const int32_t step = parameter->GetStep();
            parameter->ValueText(text, sizeof text, step);
            parameter->UnitText(unit, sizeof unit);
            c->ControlSetValueMax(parameter->StepCount(), part);
            c->ControlSetValueText(text, part);
            c->ControlSetValueUnit(unit, part);
            PanelSetControlFloat(*c, parameter->GetValue(), part);
            // Raised for this one call, to mark the change as a refresh from the parameter. Left
            // up, it would mark later edits the same way.
            c->controlFlags |= kControlRefreshing;
            c->ControlSetValueFromUser(step, false, false, false, part, 0);
            c->controlFlags &= ~kControlRefreshing;
        }
        c->ViewRedrawNow(nullptr, nullptr);
    }
    // The curves and colours are not redone here. The next MultibandPanelUpdate acts on the bits,
    // so several changes between two updates cost one rebuild.
    SetBits(kRedrawBandGraph | kRebuildCurves | kRecolourBand);
}

// Moves the meters, then does the work left pending as bits. It returns early until there is both
// a kernel and a built panel.
void MB::MultibandPanelUpdate() {
    if (!kernel_ || !meters_[0]) return;
    const bool gain_mode = selector_ && selector_->ControlGetValue(0) == 0;
    const int32_t n = BandCount();
    for (int32_t j = 0; j < 4; ++j) {
        const int32_t k = n - 1 - j;
        // Stays 0 for a place without a band, a position the dB scale itself does not return, as
        // its results run from 1 to 188.
        int32_t level = 0;
        if (k >= 0) {
            // The kernel numbers bands as the parameters do, so it is asked for k, while j is the
            // meter's place.
            const float db = gain_mode ? kernel_->MultibandCompressorKernelBandGainDb(k)
                                       : kernel_->MultibandCompressorKernelBandPeakDb(k);
            level = TruncToInt(double(MultibandMeterDbToPixel(db)));
        }
        meters_[j]->EnvelopeViewSetPosition(level, true);
    }
    // The output meter shows its peak in both modes.
    if (meters_[4])
        meters_[4]->EnvelopeViewSetPosition(
            TruncToInt(double(MultibandMeterDbToPixel(kernel_->MultibandCompressorKernelOutputPeakDb()))),
            true);
    // Comes before the curve rebuild, which raises this bit again, so the band graph is redrawn
    // with the new points at the following update.
    if (TakeBit(kRedrawBandGraph) && band_graph_) band_graph_->ViewRedrawNow(nullptr, nullptr);
    if (TakeBit(kRebuildCurves)) MultibandPanelRedrawCurves();
    if (TakeBit(kRecolourBand)) Recolour();
}

void MB::Recolour() {
    // MultibandPanelSelectBand lets through 0 to 3 only, so selected_ can index the looks
    // directly.
    const BandLook& look = kBandLook[selected_];
    for (int32_t id = kDetectorAttackField; id <= kReductionField; ++id)
        if (auto* field = dynamic_cast<widgets::BitmapValueControl*>(PanelControlAt(uint32_t(id)))) {
            field->textStyle.SetTextColor(look.colour);
            field->textStyle.SetTextSecondColor(look.colour);
            field->ViewRedrawNow(nullptr, nullptr);
        }
    for (const Face& face : kFaces) {
        widgets::Control* c = PanelControlAt(uint32_t(face.id));
        // Casting a null control gives null, so the one test below covers both an empty slot and a
        // control without images.
        auto* appearance = dynamic_cast<widgets::Appearance*>(c);
        if (!appearance) continue;
        for (const auto& image : face.images)
            if (image.key) appearance->AppearanceSetStateImage(image.state, image.key);
        Tint(*c, look.hue, look.scheme);
        c->ViewRedrawNow(nullptr, nullptr);
    }
}

// Takes a place and works out its band from the live count. It refills that place's curve and
// passes the corners to the band graph, so both graphs draw from the same calculation.
void MB::MultibandPanelBuildCurve(int32_t i) {
    if (i < 0 || i > 3) return;
    const int32_t k = BandCount() - 1 - i;
    if (k < 0 || k > 3) return;
    const int32_t* row = MultibandBandControlTable[k];
    auto v = [&](int32_t n) { return FrontEndValue(*this, n); };
    // Filled by position, so the order must be that of CurveInput's fields. Make-up goes through
    // Number because the row table leaves it out.
    const CurveInput in{v(row[kRowCompRatio]),    v(row[kRowCompThreshold]), v(row[kRowExpRatio]),
                        v(row[kRowExpThreshold]), v(row[kRowReduction]),     v(Number(k, kMakeUp))};
    const CurvePolygon c = MultibandCurve(in, float(kGraphWidth), float(kGraphHeight));
    widgets::CurveShape& curve = curves_[i];
    curve.CurveClearPoints();
    for (const FloatPoint& p : c.points)
        curve.CurveAddPoint(p);
    // Fixed bounds with a margin round the plot, not computed from the points.
    curve.localBounds = FloatRect{kCurveLeft, kCurveLeft, kGraphWidth + 40.0f, kGraphHeight + 40.0f};
    if (band_graph_)
        band_graph_->MultibandGraphSetBandPoints(i, c.corners[0], c.corners[1], c.corners[2], c.corners[3],
                                                 c.corners[4], c.corners[5]);
    SetBits(kRedrawBandGraph);
}

// Rebuilds the shown curves and the order in which the group lists them: the unselected first and
// the selected one last, so that its stronger fill and white line come after the others.
void MB::MultibandPanelRedrawCurves() {
    if (!transfer_graph_ || !band_graph_) return;
    ++curve_rebuilds_;
    std::vector<graphics::GraphicObject*>& list = transfer_graph_->group->children;
    list.clear();
    // Taken from the graph, which holds the count of the last layout and the place last selected.
    const int32_t n = band_graph_->bandCount, s = band_graph_->activeBand;
    auto style = [&](int32_t i, bool selected) {
        widgets::CurveShape& c = curves_[i];
        // Resets first, so nothing of the selected style stays on a curve that has lost the
        // selection.
        c.ResetAttributes();
        const Color colour = kBandLook[i].colour;
        c.SetStrokeColor(selected ? graphics::ColorWhite : colour);
        c.SetStrokeWidth(selected ? kSelectedWidth : kUnselectedWidth);
        c.SetStrokeTransfer(Over(255));
        c.SetPaintColor(colour);
        c.SetPaintTransfer(Over(selected ? kSelectedAlpha : kUnselectedAlpha));
        list.push_back(&c);
    };
    // The limit of 4 keeps i inside kBandLook, whatever count the graph reports.
    for (int32_t i = 0; i < n && i < 4; ++i) {
        if (i == s) continue;
        MultibandPanelBuildCurve(i);
        style(i, false);
    }
    if (s >= 0 && s < 4) {
        MultibandPanelBuildCurve(s);
        style(s, true);
    }
    transfer_graph_->ViewRedrawNow(nullptr, nullptr);
}

} // namespace mizar::plugins::effects
