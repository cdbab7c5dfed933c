/*
 * Builds a keyboard instrument's panel and folds its middle section away when the fold button is
 * pressed. The build puts pictures, buttons, sliders and knobs under root and ties them to
 * parameters through a link object. A press starts an animation that works in three stages: the
 * start takes pictures of the live views and hides both sections, each step draws those pictures
 * at an eased position and resizes the window, and the finish puts the live views back.
 * sectionPosition carries the fold state from one press to the next.
 */
#include "plugins/instruments/plucked_keyboard_panel.h"

#include "graphics/exceptions.h"
#include "graphics/image.h"
#include "platform/gui/window.h"
#include "plugins/framework/panel/panel_factories.h"
#include "plugins/instruments/panel_link.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/range_control.h"
#include "widgets/controls/selection_groups.h"
#include "widgets/core/view_placement.h"
#include "widgets/instruments/band_controls.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace mizar::plugins {

using graphics::FloatPoint;
using graphics::FloatRect;
using widgets::Control;
using widgets::View;
using widgets::ViewPlacement;

namespace {

// The lower section's top left corner in its two resting places. The folded one is also where the
// middle section sits, so a fold slides the lower section up by 168 - 25 = 143, the middle
// section's height.
constexpr FloatPoint kSectionUnfolded{21, 168}, kSectionFolded{21, 25};
constexpr int32_t kPluckedToggle = 1;

ViewPlacement PluckedPlaced(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    ViewPlacement p;
    return widgets::MakeViewPlacement(p, id, x, y, w, h, 1, 1, 1, 1, 0, 0);
}

// A nothrow new yields null when memory runs out. Raising here lets callers use the pointer
// without a test.
template <typename T> T* PluckedMade(T* v) {
    if (!v) graphics::GfxThrowAllocationError();
    return v;
}

widgets::PictureView* Picture(View* parent, int32_t x, int32_t y, int32_t w, int32_t h, const char* key) {
    return PluckedMade(new (std::nothrow) widgets::PictureView(parent, PluckedPlaced(0, x, y, w, h), key, 1));
}

bool AtPoint(FloatPoint a, FloatPoint b) {
    return a.x == b.x && a.y == b.y;
}

float PluckedGain(float t, float g) {
    const float k = -std::log2(g);
    return t < 0.5f ? 0.5f * std::pow(2.0f * t, k) : 1.0f - 0.5f * std::pow(2.0f - 2.0f * t, k);
}

} // namespace

// userWord holds the direction, 0 to fold and 1 to unfold, and is handed on to all three stages.
bool PluckedSectionAnimation::PanelAnimationCanStart() {
    return owner_.PluckedKeyboardSectionStart(userWord);
}
void PluckedSectionAnimation::PanelAnimationApply() {
    owner_.PluckedKeyboardSectionStep(userWord, progress);
}
void PluckedSectionAnimation::PanelAnimationOnFinished() {
    owner_.PluckedKeyboardSectionFinish(userWord);
}

PluckedKeyboardPanel::PluckedKeyboardPanel(instruments::PluckedKeyboardPlugin& k)
    : PanelPlugin(kPluckedPanelWidth, kPluckedPanelHeight, kPluckedPanelSlots), keyboard(k) {}

PluckedKeyboardPanel::~PluckedKeyboardPanel() {
    // The animation calls back into this panel through owner_, so it is stopped before the panel's
    // members go away.
    sectionAnimation.Disable();
}

View* PluckedKeyboardPanel::FindView(int32_t id) const {
    View* out = nullptr;
    if (!root || !root->ViewFindChildById(id, out)) return nullptr;
    return out;
}

void PluckedKeyboardPanel::PluckedKeyboardBuildPanel() {
    if (!root) graphics::GfxThrowSystemError(graphics::kGfxErrorFail);
    // A fold in progress must end before the views it moves are replaced. With the snapshots
    // cleared as well, a late step returns at its first test.
    sectionAnimation.Disable();
    for (auto& s : snapshots)
        s = nullptr;
    // The link keeps a current parent, readout setting, text colour and alignment for the adds
    // that follow. The order of calls below therefore matters: moving an add past a setter changes
    // where it lands or how it looks.
    PluckedKeyboardPanelLink link(this);
    View* top = root.get();
    leftStrip = Picture(top, 0, 0, 21, 325, "rak5_back_01");
    backgroundX = 21, backgroundY = 0;
    topStrip = PanelCreateBackground("rak5_back_02", 1, 0);
    rightStrip = Picture(top, 559, 0, 21, 325, "rak5_back_03");
    middleSection = Picture(top, 21, 25, 538, 143, "rak5_back_04");
    lowerSection = Picture(top, 21, 168, 538, 155, "rak5_back_05");
    // The boxes are children of the middle section, so their positions count from its corner. Each
    // is 64 wide, which sets them side by side at 342, 406 and 470.
    boxes[0] = Picture(middleSection, 342, 0, 64, 126, "rak5_back_06");
    boxes[1] = Picture(middleSection, 406, 0, 64, 126, "rak5_back_07");
    boxes[2] = Picture(middleSection, 470, 0, 64, 126, "rak5_back_08");
    sectionPosition = kSectionUnfolded;

    // Middle section, readouts off: FX order and release-click mode as radio groups.
    link.InstrumentPanelSetParent(middleSection);
    link.InstrumentPanelSetReadout(false, false);
    for (int32_t i = 0; i < 4; ++i)
        link.InstrumentPanelAddButton(20 + i, 0, 399 + 27 * i, 128, "rak5_button_04", i, kPluckedToggle);
    link.InstrumentPanelAddToggle(33, 44, {20, 21, 22, 23});
    link.InstrumentPanelAddButton(25, 0, 16, 128, "rak5_button_01", 0, kPluckedToggle);
    link.InstrumentPanelAddButton(24, 0, 51, 128, "rak5_button_05", 0, kPluckedToggle);
    link.InstrumentPanelAddToggle(32, 18, {25, 24});

    // Lower section: the fold button and the colour and pickup switches.
    link.InstrumentPanelSetParent(lowerSection);
    link.InstrumentPanelAddButton(kPluckedFoldButton, 0, 253, 103, "rak5_button_02", 0, 0);
    // Each entry is button id, picture row, parameter: {26, 5, 39} puts button 26 on parameter 39
    // with row 5 of the shared picture.
    const int32_t switches[6][3] = {{26, 5, 39}, {27, 4, 40}, {28, 3, 41},
                                    {29, 2, 42}, {30, 1, 31}, {31, 0, 30}};
    const int32_t switchX[6] = {149, 170, 191, 212, 245, 266};
    for (int32_t i = 0; i < 6; ++i)
        link.InstrumentPanelAddButton(switches[i][0], switches[i][2], switchX[i], 24, "rak5_button_03",
                                      switches[i][1], kPluckedToggle);

    // Middle section, readouts on: the string and click sliders.
    link.InstrumentPanelSetParent(middleSection);
    link.InstrumentPanelSetReadout(true, true);
    link.PluckedKeyboardPanelAddBipolarSlider(8, 14, 7, 13);
    link.PluckedKeyboardPanelAddBipolarSlider(9, 15, 7, 31);
    link.PluckedKeyboardPanelAddBipolarSlider(10, 16, 7, 64);
    link.PluckedKeyboardPanelAddPlainSlider(11, 19, 7, 83);
    link.PluckedKeyboardPanelAddPlainSlider(12, 17, 7, 102);
    const int32_t strings[7] = {23, 26, 22, 21, 24, 25, 27};
    for (int32_t i = 0; i < 7; ++i)
        link.PluckedKeyboardPanelAddBipolarSlider(13 + i, strings[i], 104, 13 + 18 * i);

    // Lower section, colour A, placement 4, readouts off: the value displays and "Model".
    link.InstrumentPanelSetParent(lowerSection);
    link.InstrumentPanelSetTextColourBytes(0x5A, 0x65, 0x31, 0xFF);
    link.textAlignment = 4;
    link.InstrumentPanelSetReadout(false, false);
    // Two columns of three: i = 4 gives id 52 on parameter 6, at x 80 and y 20 + 26 * 1 = 46.
    const int32_t values[6] = {2, 3, 5, 4, 6, 7};
    for (int32_t i = 0; i < 6; ++i)
        link.InstrumentPanelAddValueDisplay(48 + i, values[i], i < 3 ? 30 : 80, 20 + 26 * (i % 3), 25, 12);
    link.InstrumentPanelAddMenuDisplay(54, 11, 350, 44, 36, 12);

    // Middle section, colour B: "Pickup Mode".
    link.InstrumentPanelSetParent(middleSection);
    link.InstrumentPanelSetTextColourBytes(0x00, 0x99, 0xFF, 0xFF);
    link.InstrumentPanelAddMenuDisplay(46, 29, 261, 124, 76, 12);

    // The three effect boxes: a display, then two knobs with readouts.
    struct Box {
        int32_t displayId, displayParameter, displayX, displayW, knobA, parameterA, knobB, parameterB;
        bool menu;
    };
    const Box boxTable[3] = {{57, 50, 16, 36, 38, 52, 39, 51, false},
                             {56, 53, 11, 41, 34, 55, 35, 54, true},
                             {55, 45, 11, 41, 36, 46, 37, 49, true}};
    for (int32_t b = 0; b < 3; ++b) {
        const Box& box = boxTable[b];
        link.InstrumentPanelSetParent(boxes[b]);
        link.InstrumentPanelSetReadout(false, false);
        if (box.menu)
            link.InstrumentPanelAddMenuDisplay(box.displayId, box.displayParameter, box.displayX, 14,
                                               box.displayW, 12);
        else
            link.InstrumentPanelAddValueDisplay(box.displayId, box.displayParameter, box.displayX, 14,
                                                box.displayW, 12);
        link.InstrumentPanelSetReadout(true, true);
        link.PluckedKeyboardPanelAddKnob(box.knobA, box.parameterA, 15, 35);
        link.PluckedKeyboardPanelAddKnob(box.knobB, box.parameterB, 15, 76);
    }

    // Lower section, colour A: level, damper, the stereo control and three menus.
    link.InstrumentPanelSetParent(lowerSection);
    link.InstrumentPanelSetTextColourBytes(0x5A, 0x65, 0x31, 0xFF);
    link.PluckedKeyboardPanelAddLargeKnob(44, 10, 388, 24);
    link.PluckedKeyboardPanelAddVerticalSlider(62, 8, 449, 17);
    auto* stereo = PluckedMade(new (std::nothrow) widgets::ClavinetMultiControl(
        lowerSection, PluckedPlaced(kPluckedStereoControl, 291, 24, 58, 58), kPluckedStereoControl));
    stereo->AppearanceSetStateImage(0, "rak5_button_06", 0, 0);
    stereo->AppearanceSetStateImage(1, "rak5_button_12", 0, 0);
    PanelStoreSlot(&Slots(), kPluckedStereoControl, stereo);
    stereo->ControlSetValueTip(true, 1);
    // Parameters 32 and 33 exist only in a stereo instance.
    if (GetParameter(32) && GetParameter(33)) {
        PanelBindControl(this, stereo, PanelLink(), 32, 0);
        PanelBindControl(this, stereo, PanelLink(), 33, 1);
        // Elements 2 and 3 follow the same two parameters as elements 0 and 1, but are bound
        // without the panel link.
        PanelBindControl(this, stereo, nullptr, 32, 2);
        PanelBindControl(this, stereo, nullptr, 33, 3);
    }
    const int32_t menus[3] = {47, 12, 9};
    for (int32_t i = 0; i < 3; ++i)
        link.InstrumentPanelAddMenuDisplay(58 + i, menus[i], 477, 14 + 27 * i, 49, 12);

    // Middle section: the pickup graph.
    auto* graph = PluckedMade(new (std::nothrow) widgets::ClavinetPanelControl(
        middleSection, PluckedPlaced(63, 199, 16, 137, 104), 63));
    graph->AppearanceSetStateImage(0, "rak5_graph_02", 0, 0);
    graph->AppearanceSetStateImage(1, "rak5_graph_01", 0, 0);
    PanelStoreSlot(&Slots(), 63, graph);
    // The index is the graph's element number, so the order counts: elements 0 and 1 take 36 and
    // 37, elements 2 and 3 take 34 and 35.
    const int32_t pickups[4] = {36, 37, 34, 35};
    for (int32_t e = 0; e < 4; ++e)
        PanelBindControl(this, graph, PanelLink(), pickups[e], e);
}

int32_t PluckedKeyboardPanel::WindowHeight() const {
    if (!root || !root->Window()) return panelHeight;
    const gui::Rect r = gui::GetClientRect(root->Window());
    return r.bottom - r.top;
}

void PluckedKeyboardPanel::ResizeWindow(int32_t height) {
    // The corner and width stay as they are and only the height changes, so the window grows or
    // shrinks at its lower edge.
    if (!root || !root->Window()) return;
    gui::MoveWindow(root->Window(), int32_t(root->windowRect.left), int32_t(root->windowRect.top), panelWidth,
                    height, false);
}

void PluckedKeyboardPanel::PluckedKeyboardPanelReset() {
    if (!lowerSection || !middleSection) return;
    sectionPosition = kSectionUnfolded;
    lowerSection->ViewMoveTo(kSectionUnfolded, false);
    middleSection->ViewSetVisibility(2, false);
    lowerSection->ViewSetVisibility(2, false);
    ResizeWindow(panelHeight);
    Control* stereo = PanelControlAt(kPluckedStereoControl);
    // With any channel count but 2 the stereo control stays on the panel, disabled.
    if (stereo && keyboard.output_channels != 2) stereo->ViewSetEnabled(0, false);
}

void PluckedKeyboardPanel::PluckedKeyboardPanelControlEvent(int32_t parameter, int32_t control) {
    if (parameter != 0 || control != kPluckedFoldButton) return;
    if (sectionAnimation.PanelAnimationRunning()) return;
    // Exact float comparison works because the reset and the finish stage assign these very
    // constants. A position between them matches neither test and starts nothing.
    if (AtPoint(sectionPosition, kSectionUnfolded))
        sectionAnimation.PanelAnimationStart(kPluckedFoldMs, 0);
    else if (AtPoint(sectionPosition, kSectionFolded))
        sectionAnimation.PanelAnimationStart(kPluckedFoldMs, 1);
}

void PluckedKeyboardPanel::PluckedKeyboardPanelTick() {
    if (root && keyboard.panel_refresh.load(std::memory_order_acquire)) PanelRefreshControls();
}

// Folding moves at constant speed, while unfolding starts and ends slowly. The clamp matters: a t
// below 0 or above 1 would give the power function a negative base, and with the unfolding
// exponent that is not a number.
float PluckedKeyboardPanel::PluckedKeyboardSectionEase(uint32_t direction, float t) {
    return PluckedGain(std::clamp(t, 0.0f, 1.0f), direction == 0 ? 0.5f : 0.15f);
}

// Returns false, with the snapshots dropped and the sections back at rest, when the fold cannot be
// drawn.
bool PluckedKeyboardPanel::PluckedKeyboardSectionStart(uint32_t direction) {
    if (!root || !middleSection || !lowerSection || !leftStrip || !rightStrip) return false;
    foldRect[0] = 0, foldRect[1] = 0, foldRect[2] = panelWidth, foldRect[3] = WindowHeight();
    // Together with the window height taken above, this fixes the gap below the lower section,
    // which each step then preserves.
    foldBottom = int32_t(std::lround(lowerSection->frame.bottom));
    const bool middleShown = middleSection->visibility == 2;
    // The middle section is hidden while folded, yet its picture is needed to unfold, so both
    // sections are shown before the pictures are taken.
    middleSection->ViewSetVisibility(2, false);
    lowerSection->ViewSetVisibility(2, false);
    View* sources[4] = {middleSection, lowerSection, leftStrip, rightStrip};
    bool made = true;
    // The call stands to the left of && so that all four views are rendered even after one has
    // failed.
    for (int32_t i = 0; i < 4; ++i)
        made = sources[i]->ViewRenderToImage(snapshots[i], graphics::ImageFormat::Bgra32) && made;
    // The panel must be drawable now; otherwise nothing moves and the section stays put.
    const bool drawable = made && root->visibility == 2 && root->Window() && !failNextInvalidate;
    // The flag blocks one start at most: it is cleared whether or not it decided this one.
    failNextInvalidate = false;
    if (!drawable) {
        for (auto& s : snapshots)
            s = nullptr;
        middleSection->ViewSetVisibility(middleShown ? 2 : 0, false);
        return false;
    }
    middleSection->ViewSetVisibility(0, false);
    lowerSection->ViewSetVisibility(0, false);
    snapshots[0]->SetPosition(kSectionFolded);
    snapshots[2]->SetPosition(FloatPoint{0, 0});
    snapshots[3]->SetPosition(FloatPoint{559, 0});
    sectionPosition = direction == 0 ? kSectionUnfolded : kSectionFolded;
    snapshots[1]->SetPosition(sectionPosition);
    root->ViewInvalidateRect(FloatRect{});
    return true;
}

void PluckedKeyboardPanel::PluckedKeyboardSectionStep(uint32_t direction, float t) {
    if (!snapshots[1]) return;
    const float e = PluckedKeyboardSectionEase(direction, t);
    const FloatPoint from = direction == 0 ? kSectionUnfolded : kSectionFolded;
    const FloatPoint to = direction == 0 ? kSectionFolded : kSectionUnfolded;
    // Halfway through a fold e is 0.5, so y is 168 - 143 * 0.5 = 96.5.
    sectionPosition = FloatPoint{from.x + (to.x - from.x) * e, from.y + (to.y - from.y) * e};
    snapshots[1]->SetPosition(sectionPosition);
    ++foldFrames;
    // With a picture 155 high and y at 96.5, the bottom is 251.5, rounded to 252. If the fold
    // began with the bottom at 323, the window is now 71 lower than at the start.
    const int32_t bottom = int32_t(std::lround(sectionPosition.y + float(snapshots[1]->height)));
    ResizeWindow(foldRect[3] - (foldBottom - bottom));
    if (!root || root->visibility != 2) return;
    widgets::DrawPort* port = nullptr;
    if (!root->ViewAcquirePort(port)) return;
    // A successful acquire may still leave the port null. Drawing is then skipped, but the release
    // below runs all the same to keep the pair balanced.
    if (port) {
        if (direction == 1) {
            // Only the rows of the middle section already uncovered are drawn: at y = 96.5 that is
            // 71.5, rounded to 72, and never more than the picture has.
            const int32_t above = int32_t(std::lround(sectionPosition.y - kSectionFolded.y));
            if (above > 0)
                port->DrawImageRect(snapshots[0].get(), int32_t(kSectionFolded.x), int32_t(kSectionFolded.y),
                                    0, 0, snapshots[0]->width, std::min(above, snapshots[0]->height));
        }
        for (int32_t i = 1; i < 4; ++i)
            port->DrawImage(snapshots[i].get());
    }
    root->ViewReleasePort(port);
}

void PluckedKeyboardPanel::PluckedKeyboardSectionFinish(uint32_t direction) {
    for (auto& s : snapshots)
        s = nullptr;
    if (!lowerSection || !middleSection) return;
    if (direction == 0) {
        // Assigning the constant, not the last interpolated value, lets the next press recognise
        // the folded state. The middle section stays hidden, as the start stage left it.
        sectionPosition = kSectionFolded;
        lowerSection->ViewMoveTo(kSectionFolded, false);
        lowerSection->ViewSetVisibility(2, false);
        ResizeWindow(foldRect[3] - int32_t(kSectionUnfolded.y - kSectionFolded.y));
        lowerSection->ViewRedrawNow(nullptr, nullptr);
    } else {
        sectionPosition = kSectionUnfolded;
        lowerSection->ViewMoveTo(kSectionUnfolded, false);
        middleSection->ViewSetVisibility(2, false);
        lowerSection->ViewSetVisibility(2, false);
        ResizeWindow(panelHeight);
        middleSection->ViewRedrawNow(nullptr, nullptr);
        lowerSection->ViewRedrawNow(nullptr, nullptr);
    }
    if (root) root->ViewInvalidateRect(FloatRect{});
}

BuiltinPlugin* CreatePluckedKeyboardPanelPlugin() {
    return new (std::nothrow) PluckedKeyboardPanelPlugin();
}

} // namespace mizar::plugins
