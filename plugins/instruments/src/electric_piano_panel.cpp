/*
 * Lays out an electric piano panel and slides its cover up or down by drawing pictures of the
 * panel instead of moving views. A parameter change just records the wanted direction in the
 * plug-in's coverState. The frame calls then carry it out in three phases: render the panel with
 * and without the cover, draw one step per call, and put the real views in their end state. Views
 * are found by id and controls by slot, so a control must be stored in its slot before the show,
 * hide and tip loops can reach it.
 */
#include "plugins/instruments/electric_piano_panel.h"

#include "graphics/blit.h"
#include "graphics/draw_port.h"
#include "graphics/exceptions.h"
#include "graphics/font.h"
#include "graphics/gradient.h"
#include "plugins/framework/panel/panel_factories.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/knobs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/core/view_hit_area.h"
#include "widgets/core/view_placement.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace mizar::plugins {

using graphics::FloatPoint;
using graphics::FloatRect;
using graphics::IntRect;
using widgets::Control;
using widgets::View;

namespace {

constexpr int32_t kMurToggle = 1;
constexpr int32_t kMurMomentary = 0;
// Slots hidden while the cover is down or moving. The knobs among them end above y 212, the lower
// edge of the cover bar: slot 26 starts at 180 and is 31 high, so it ends at 211. Knobs 15 to 25
// start at 248 or lower and stay in view. A control added under the cover needs its slot here.
constexpr int32_t kMurUpperSlots[15] = {8, 9, 10, 11, 12, 13, 14, 26, 27, 28, 29, 30, 31, 32, 34};
// The float one unit above 0 at the scale of 1: where an animation's curve counts as arrived.
constexpr double kMurArrived = 1.0 / 8388608.0;

widgets::ViewPlacement MurPlaced(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    widgets::ViewPlacement p;
    return widgets::MakeViewPlacement(p, id, x, y, w, h, 1, 1, 1, 1, 0, 0);
}

// A failed allocation leaves as the graphics library's exception, so callers use the result
// without a null test.
template <typename T, typename... Args> T* MurMake(Args&&... args) {
    T* made = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!made) graphics::GfxThrowAllocationError();
    return made;
}

struct MurKnobRow {
    int32_t slot, parameter, x, y;
};
// Large knobs at their own positions (the factory adds the pixel); 13 turns the other way.
const MurKnobRow kMurLargeKnobs[12] = {
    {8, 2, 26, 139},    {9, 3, 103, 139},   {10, 4, 179, 139},  {11, 5, 256, 139},
    {12, 8, 333, 139},  {13, 6, 433, 122},  {14, 7, 510, 122},  {15, 16, 203, 248},
    {16, 17, 273, 248}, {17, 19, 362, 248}, {18, 20, 432, 248}, {19, 22, 520, 248},
};
const MurKnobRow kMurSmallKnobs[9] = {
    {20, 12, 39, 260},  {21, 13, 39, 310},  {22, 14, 128, 260}, {23, 15, 128, 310}, {24, 18, 253, 310},
    {25, 21, 411, 310}, {26, 11, 487, 180}, {27, 9, 406, 40},   {28, 10, 546, 40},
};

// The "Elephant" step: 0 "UP" (open), 1 "DOWN" (closed); -1 without the parameter.
int32_t MurElephantStep(const ElectricPianoPanel& panel) {
    // The -1 lets callers tell a missing parameter from "UP", which is 0, and leave the cover
    // alone.
    PluginParameter* p = panel.GetParameter(kPianoElephant);
    return p ? p->GetStep() : -1;
}

} // namespace

// ---- the panel ----

ElectricPianoPanel::ElectricPianoPanel(instruments::ElectricPianoPlugin& p)
    : PanelPlugin(p.panelWidth, p.panelHeight, uint32_t(p.panelSlots)), piano(p) {}

ElectricPianoPanel::~ElectricPianoPanel() = default;

// Null stands both for a panel without a root and for an id that is not found, so callers test the
// result before using it.
View* ElectricPianoPanel::FindView(int32_t id) const {
    View* out = nullptr;
    if (!root || !root->ViewFindChildById(id, out)) return nullptr;
    return out;
}

// A view that is shown has visibility 2. The answer is also false when there is no panel, and
// during an animation, which keeps the cover view hidden.
bool ElectricPianoPanel::CoverShown() const {
    const View* cover = FindView(kPianoCoverId);
    return cover && cover->visibility == 2;
}

widgets::RotaryKnob* ElectricPianoPanel::ElectricPianoAddLargeKnob(int32_t slot, int32_t parameter,
                                                                   View* parent, int32_t x, int32_t y,
                                                                   bool mirrored) {
    // Mirroring swaps the end angles 213 and 327 and sets the last argument to 1; the three go
    // together.
    auto* k = MurMake<widgets::RotaryKnob>(parent, MurPlaced(slot, x + 1, y + 1, 56, 55), slot,
                                           FloatPoint{28, 28}, 0.0f, mirrored ? 327.0f : 213.0f,
                                           mirrored ? 213.0f : 327.0f, mirrored ? 1 : 0);
    k->AppearanceSetStateImage(0, "mur61_poti_01", 0, 0);
    k->MultiControlSetElementPoint(FloatPoint{25.5f, 26}, 0);
    k->MultiControlSetElementFloatA(18, 0);
    k->MultiControlSetElementFloatB(30, 0);
    PanelStoreSlot(&Slots(), slot, k);
    PanelBindControl(this, k, PanelLink(), parameter, 0);
    k->ControlSetValueTip(true, 0);
    return k;
}

widgets::RotaryKnob* ElectricPianoPanel::ElectricPianoAddSmallKnob(int32_t slot, int32_t parameter,
                                                                   View* parent, int32_t x, int32_t y) {
    // No value tip is set here, unlike the large knobs: the build adds it for those small knobs
    // that have no display of their own.
    auto* k = MurMake<widgets::RotaryKnob>(parent, MurPlaced(slot, x, y, 31, 31), slot,
                                           FloatPoint{15.5f, 15.5f}, 0.0f, 205.0f, 330.0f, 0);
    k->AppearanceSetStateImage(0, "mur61_poti_02", 0, 0);
    k->MultiControlSetElementPoint(FloatPoint{15.5f, 15.5f}, 0);
    k->MultiControlSetElementFloatA(10, 0);
    k->MultiControlSetElementFloatB(30, 0);
    PanelStoreSlot(&Slots(), slot, k);
    PanelBindControl(this, k, PanelLink(), parameter, 0);
    return k;
}

widgets::RotaryKnob* ElectricPianoPanel::ElectricPianoAddModelKnob(int32_t slot, int32_t parameter,
                                                                   View* parent, int32_t x, int32_t y) {
    auto* k = MurMake<widgets::RotaryKnob>(parent, MurPlaced(slot, x, y, 91, 91), slot,
                                           FloatPoint{45.5f, 45.5f}, 0.0f, 205.0f, 330.0f, 0);
    k->AppearanceSetStateImage(0, "mur61_poti_03", 0, 0);
    k->MultiControlSetElementPoint(FloatPoint{45.5f, 45.5f}, 0);
    k->MultiControlSetElementFloatA(45, 0);
    k->MultiControlSetElementFloatB(45, 0);
    PanelStoreSlot(&Slots(), slot, k);
    PanelBindControl(this, k, PanelLink(), parameter, 0);
    return k;
}

widgets::BitmapValueControl* ElectricPianoPanel::ElectricPianoAddValueDisplay(int32_t slot, int32_t parameter,
                                                                              View* parent, int32_t width,
                                                                              int32_t textSize) {
    // Placed 2 pixels inside its parent, so the parent has to be the picture that frames the
    // number and not the background.
    auto* t = MurMake<widgets::BitmapValueControl>(parent, MurPlaced(slot, 2, 2, width, 21), slot, 1);
    graphics::RefPtr<graphics::GFont> font;
    graphics::FindFontByName(font, "u004322t");
    // A font that cannot be found falls back to the default text font, so the display still has
    // one.
    t->textStyle.SetTextFont(font ? font->textFont : graphics::DefaultText().textFont);
    t->textStyle.SetTextColor(graphics::ColorRgba(0, 0, 0, 255));
    t->textStyle.SecondColorFromFirst();
    t->textStyle.SetTextAlignment(1);
    t->textStyle.SetTextSize(float(textSize));
    PanelStoreSlot(&Slots(), slot, t);
    PanelBindControl(this, t, PanelLink(), parameter, 0);
    return t;
}

// The order counts: pictures come before the displays placed in them, the cover is made after the
// controls it hides, and the closing loop uses slots without a null test, so they must be filled
// by then.
void ElectricPianoPanel::ElectricPianoBuildPanel() {
    View* back = PanelCreateBackground("mur61_back_mru61", 1, 0);
    View* model = PanelAddImage(back, 0, 26, 43, "mur61_graph_mru61_01", 1);
    View* voices = PanelAddImage(back, 0, 343, 47, "mur61_graph_mru61_02", 1);
    View* tune = PanelAddImage(back, 0, 484, 47, "mur61_graph_mru61_02", 1);
    // The table holds final positions, so the pixel the factory adds is taken off first: slot 8 is
    // passed as 25, 138 and lands at 26, 139.
    for (const MurKnobRow& k : kMurLargeKnobs)
        ElectricPianoAddLargeKnob(k.slot, k.parameter, back, k.x - 1, k.y - 1, k.slot == 13);
    for (const MurKnobRow& k : kMurSmallKnobs)
        ElectricPianoAddSmallKnob(k.slot, k.parameter, back, k.x, k.y);
    ElectricPianoAddModelKnob(29, 1, back, 179, 11);
    ElectricPianoAddValueDisplay(30, 1, model, 141, 17);
    ElectricPianoAddValueDisplay(31, 9, voices, 52, 13);
    ElectricPianoAddValueDisplay(32, 10, tune, 52, 13);
    PanelAddButton(this, PanelLink(), kPianoElephant, back, &Slots(), 19, 7, 0, kPianoCoverButtonSlot,
                   "mur61_button_03", kMurToggle);

    // The cover lies above every control; its bar answers presses down to 15 pixels below it.
    View* cover = PanelAddImage(back, kPianoCoverId, 0, 0, "mur61_graph_03", 0);
    auto* bar = MurMake<widgets::PushButton>(cover, MurPlaced(kPianoCoverBarSlot, 0, 191, 600, 21),
                                             kPianoCoverBarSlot, kMurMomentary);
    PanelStoreSlot(&Slots(), kPianoCoverBarSlot, bar);
    // The bar does not go through PanelBindControl. It is connected to the link here and given the
    // parameter number below, so it drives the same parameter as the toggle button.
    bar->linkPort.LinkPortConnect(PanelLink());
    bar->AppearanceSetStateImage(0, "mur61_button_01", 0, 0);
    bar->AppearanceSetStateImage(1, "mur61_button_02", 0, 0);
    bar->AppearanceSetStateImage(2, "mur61_button_01", 0, 0);
    // The area reaches from 191 to 227, which still ends above the lower row of knobs at 248. A
    // larger extension would start to take presses meant for them.
    widgets::PanelViewSetHitArea(*bar, FloatRect{0, 191, 600, 212 + 15});
    bar->ControlSetValueParam2(kPianoElephant, 0);

    // Small knobs 27 and 28 are left out because displays 31 and 32 already show their parameters,
    // 9 and 10.
    for (int32_t slot : {21, 20, 22, 23, 24, 25, 26})
        PanelControlAt(uint32_t(slot))->ControlSetValueTip(true, 0);
}

void ElectricPianoPanel::ElectricPianoShowUpperControls(bool redraw) {
    for (int32_t slot : kMurUpperSlots)
        if (Control* c = PanelControlAt(uint32_t(slot))) c->ViewShow(redraw);
}

void ElectricPianoPanel::ElectricPianoHideUpperControls(bool redraw) {
    for (int32_t slot : kMurUpperSlots)
        if (Control* c = PanelControlAt(uint32_t(slot))) c->ViewHide(redraw);
}

// Puts the panel straight into its rest state, without an animation and without touching
// coverState.
void ElectricPianoPanel::ElectricPianoPanelOpened() {
    const int32_t elephant = MurElephantStep(*this);
    View* cover = FindView(kPianoCoverId);
    if (elephant < 0 || !cover) return;
    if (elephant == 0) {
        ElectricPianoShowUpperControls();
        cover->ViewHide(true);
    } else {
        ElectricPianoHideUpperControls();
        cover->ViewShow(true);
    }
}

void ElectricPianoPanel::ElectricPianoParameterChanged(int32_t parameter, int32_t) {
    // Only a request is recorded here; ElectricPianoCoverFrame does the work on later calls. A
    // value that matches the current rest state changes nothing.
    if (parameter != kPianoElephant) return;
    const int32_t elephant = MurElephantStep(*this);
    View* cover = FindView(kPianoCoverId);
    if (elephant < 0 || !cover) return;
    const bool shown = cover->visibility == 2;
    // While an animation runs the cover is hidden: "UP" is not taken then, "DOWN" turns an opening
    // into a closing from where it is.
    if (elephant != 0 && !shown)
        piano.coverState = kPianoCoverClosing;
    else if (elephant == 0 && shown && !cover->FrameEmpty())
        piano.coverState = kPianoCoverOpening;
}

void ElectricPianoPanel::PanelIdleHook() {
    // The acquire load lets the refresh see what another thread wrote before a release store of
    // the flag. Without a root the flag is left as it is.
    if (root && piano.panel_refresh.load(std::memory_order_acquire)) PanelRefreshControls();
}

// ---- the plug-in and its cover animation ----

ElectricPianoPanelPlugin::ElectricPianoPanelPlugin() : FrameListener(true) {}

ElectricPianoPanelPlugin::~ElectricPianoPanelPlugin() {
    // Disabled before the release, so the frame listener is off while the pictures it draws with
    // are dropped.
    Disable();
    ReleaseCoverImages();
}

// Picture 0 is the work image, 1 the panel without the cover, 2 the panel with it. Releasing them
// twice does no harm.
void ElectricPianoPanelPlugin::ReleaseCoverImages() {
    for (auto& image : coverImages)
        image = nullptr;
}

void ElectricPianoPanelPlugin::ElectricPianoCoverFrame() {
    // Each call runs one phase, so the set-up call draws no step and the views return one call
    // after the last step. Idle calls are not counted in coverTicks.
    if (coverState != kPianoCoverOpening && coverState != kPianoCoverClosing) return;
    ++coverTicks;
    if (coverPhase == 0)
        CoverSetUp();
    else if (coverPhase == 1)
        CoverStep();
    else
        CoverFinish();
}

void ElectricPianoPanelPlugin::CoverSetUp() {
    View* back = panel.FindView(kPanelBackgroundId + panel.BackgroundIdOffset);
    View* cover = panel.FindView(kPianoCoverId);
    if (!back || !cover) {
        ReleaseCoverImages();
        coverState = kPianoCoverIdle;
        return;
    }
    // Kept in a local because the cancel path sets coverState to idle before it needs the
    // direction.
    const bool opening = coverState == kPianoCoverOpening;
    coverOffsets.clear();
    // The pictures are rendered off screen: nothing here asks the window to repaint, so the
    // animation's drawing is what the window shows.
    cover->ViewHide(false);
    // The upper controls must be showing before picture 1 is rendered, since they are what the
    // moving cover uncovers. Picture 2 differs from it by the cover.
    panel.ElectricPianoShowUpperControls(false);
    back->ViewRenderToImage(coverImages[1], graphics::ImageFormat::Bgra32);
    cover->ViewShow(false);
    back->ViewRenderToImage(coverImages[2], graphics::ImageFormat::Bgra32);
    if (coverImages[2]) {
        try {
            coverImages[0] = graphics::GImageCreateFromRect(
                IntRect{0, 0, coverImages[2]->width, coverImages[2]->height}, graphics::ImageFormat::Bgra32);
        } catch (const std::exception&) {
            // A failed creation becomes a null image, so the test below handles it together with a
            // failed render.
            coverImages[0] = nullptr;
        }
    }
    cover->ViewHide(false);
    panel.ElectricPianoHideUpperControls(false);
    // Without the work image there is nothing to compose into: the animation is cancelled like one
    // without pictures, and the panel goes back to the rest state it left.
    if (coverImages[0] && coverImages[1] && coverImages[2]) {
        coverPrevOffset = 0;
        coverFrame = 1;
        coverPhase = 1;
        return;
    }
    ReleaseCoverImages();
    coverState = kPianoCoverIdle;
    if (opening) {
        cover->ViewShow(true);
    } else {
        panel.ElectricPianoShowUpperControls();
        cover->ViewHide(true);
    }
}

void ElectricPianoPanelPlugin::CoverStep() {
    widgets::PluginPanelRoot* root = panel.PanelRoot();
    if (!root || !coverImages[0] || !coverImages[1] || !coverImages[2]) {
        // The panel went while the cover moved: nothing to draw into or to lay out.
        ReleaseCoverImages();
        coverPhase = 0;
        coverState = kPianoCoverIdle;
        return;
    }
    panel.ElectricPianoHideUpperControls(false);
    const bool opening = coverState == kPianoCoverOpening;
    const float t = float(coverFrame) / float(kPianoCoverTravel);
    // p is how far the cover is open: 0 is closed, 1 is open. Opening follows the ramp upwards,
    // closing runs one minus a ramp downwards.
    double p = opening ? graphics::RampLog(0.75f, t) : 1.0 - graphics::RampLog(0.25f, t);
    // The frame count has no upper limit, so t can pass 1; the clamp keeps the offset within 0 and
    // the full travel.
    p = std::clamp(p, 0.0, 1.0);
    const int32_t o = int32_t(std::lround(p * kPianoCoverTravel));
    coverOffsets.push_back(o);

    graphics::GImage& work = *coverImages[0];
    const int32_t w = work.width, h = work.height;
    widgets::DrawPort* port = nullptr;
    if (root->ViewAcquirePort(port)) {
        if (port && root->ViewSetupPort(port)) {
            // Restores the open panel just where the cover has left since the last step. With the
            // offset going from 40 to 50, rows h - 70 to h - 40 are redrawn; the cover picture,
            // ending at h - 50, then goes over the upper 20. Rows below h - 40 keep what earlier
            // steps put there.
            graphics::GImageSetClipRect(work, IntRect{0, h - o - 20, w, h - coverPrevOffset});
            coverImages[1]->SetPosition(FloatPoint{0, 0});
            graphics::GImageDrawImage(*coverImages[1], coverImages[0]);
            graphics::GImageSetClipRect(work, IntRect{0, 0, w, h});
            coverImages[2]->SetPosition(FloatPoint{0, float(-o)});
            graphics::GImageDrawImage(*coverImages[2], coverImages[0]);
            const float x0 = root->frame.left, y0 = root->frame.top;
            // Only rows down to 20 below the cover's edge go to the screen. That margin holds the
            // newly uncovered strip as long as the offset grows by no more than 20 in a step.
            port->SetClipRect(FloatRect{x0, y0, x0 + float(w), y0 + float(h - o + 20)});
            work.SetPosition(FloatPoint{0, 0});
            port->DrawImage(&work);
            ++coverFramesDrawn;
        }
        // An acquired port is given back even when its set-up fails and nothing is drawn.
        root->ViewReleasePort(port);
    }
    // Advances without a port too, so the animation still reaches its end when steps cannot be
    // drawn.
    coverFrame += kPianoCoverFrameStep;
    coverPrevOffset = o;
    if (opening ? p >= 1.0 - kMurArrived : p <= kMurArrived) coverPhase = 2;
}

void ElectricPianoPanelPlugin::CoverFinish() {
    if (View* cover = panel.FindView(kPianoCoverId)) {
        // The direction is read again here and not remembered from the set-up, so a change made
        // during the animation decides the end state.
        if (coverState == kPianoCoverOpening) {
            panel.ElectricPianoShowUpperControls();
            cover->ViewHide(true);
        } else {
            panel.ElectricPianoHideUpperControls();
            cover->ViewShow(true);
        }
    }
    // Runs even when the cover view is gone. Phase 0 and the idle state together let the next
    // parameter change start a new animation.
    ReleaseCoverImages();
    coverPhase = 0;
    coverState = kPianoCoverIdle;
}

// Answers null when memory runs out, so the caller has to test the result.
BuiltinPlugin* CreateElectricPianoPanelPlugin() {
    return new (std::nothrow) ElectricPianoPanelPlugin();
}

} // namespace mizar::plugins
