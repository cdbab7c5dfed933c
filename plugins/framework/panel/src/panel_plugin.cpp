/*
 * Builds a plug-in's editor as a tree of views under `root` and carries values both ways between
 * its controls and the plug-in's parameters. Messages from the controls are handled by
 * PanelPluginReceive, which sets parameter steps or passes gestures to the host; changed
 * parameters go back to the controls through PanelRefreshControls, which pointer moves can also
 * trigger. `slotArray` finds a control by its id without owning it, so it is cleared together with
 * the root. Opening, closing, building and event handling run under PanelLock, and since opening
 * calls the build while holding it, the lock has to be re-entrant.
 */
#include "plugins/framework/panel/panel_plugin.h"

#include "graphics/exceptions.h"
#include "graphics/image.h"
#include "plugins/framework/dsp_path.h"
#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/picture_view.h"
#include "widgets/core/control.h"
#include "widgets/core/view_placement.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

namespace mizar::plugins {

using widgets::Control;
using widgets::PanelInputEvent;
using widgets::ViewPlacement;

namespace {

constexpr uint32_t kEFail = 0x80004005u;
constexpr int32_t kGenericPath = 4;

// The columns run id, dot x, dot y, then left, top, right and bottom of the hot area. A row ending
// in four zeros has a hot area of no size.
const PanelDotRow kDotRows[] = {
    {147, 114, 202, 221, 198, 291, 223}, {148, 136, 245, 384, 241, 454, 266}, {150, 108, 211, 351, 204, 421, 229},
    {151, 145, 345, 416, 341, 486, 366}, {152, 201, 11, 145, 193, 215, 218},  {154, 123, 200, 355, 193, 425, 218},
    {156, 171, 15, 287, 12, 357, 37},    {157, 393, 174, 344, 191, 414, 216}, {159, 153, 3, 27, 165, 97, 190},
    {160, 222, 93, 87, 94, 157, 119},    {161, 109, 310, 399, 307, 469, 332}, {162, 180, 132, 380, 137, 450, 152},
    {163, 107, 188, 298, 182, 368, 195}, {164, 107, 184, 195, 171, 265, 196}, {165, 101, 183, 196, 169, 266, 194},
    {166, 253, 22, 354, 19, 424, 44},    {168, 233, 10, 129, 187, 199, 212},  {173, 68, 328, 315, 325, 385, 350},
    {178, 102, 267, 384, 260, 454, 220}, {179, 245, 108, 143, 131, 213, 156}, {181, 258, 224, 392, 211, 462, 236},
    {185, 92, 263, 240, 260, 310, 285},  {187, 242, 201, 249, 179, 319, 204}, {188, 371, 4, 0, 0, 0, 0},
    {189, 257, 172, 562, 12, 625, 25},   {191, 354, 177, 297, 11, 367, 36},   {193, 173, 306, 0, 0, 0, 0},
    {194, 631, 287, 578, 4, 648, 29},    {195, 291, 222, 251, 239, 321, 264}, {196, 149, 11, 10, 8, 80, 33},
    {197, 65, 9, 83, 10, 153, 35},       {198, 477, 172, 422, 6, 492, 31},    {199, 79, 206, 190, 202, 260, 227},
    {213, 516, 26, 530, 10, 582, 23},    {214, 516, 26, 9, 10, 65, 22},       {216, 85, 141, 629, 2, 682, 21},
    {220, 448, 5, 0, 0, 0, 0},           {221, 321, 5, 0, 0, 0, 0},           {223, 121, 82, 480, 2, 535, 24},
};

// The part's parameter: the primary one, else the secondary one when the primary is not a
// parameter of this plug-in.
int32_t BoundParameter(const Control& c, int32_t part, int32_t count) {
    // The fallback is returned unchecked, so a caller must still test the range 1 to count - 1.
    // With a count of 10, a primary of 12 and a secondary of 3, the answer is 3.
    const int32_t p = c.ControlGetValueParam(part);
    if (p >= 1 && p <= count - 1) return p;
    return c.ControlGetValueParam2(part);
}

} // namespace

bool PanelDotRowOf(int32_t id, PanelDotRow& out) {
    for (const PanelDotRow& r : kDotRows)
        if (r.id == id) {
            // The caller gets a copy, so the swaps below leave the table as it is. Row 178 lists
            // top 260 and bottom 220 and comes out as 220 and 260; unswapped, its height would be
            // -40.
            out = r;
            // One row lists its hot area with the bottom above the top: take its edges in order.
            if (out.bottom < out.top) std::swap(out.top, out.bottom);
            if (out.right < out.left) std::swap(out.left, out.right);
            return true;
        }
    return false;
}

PanelPlugin::PanelPlugin(int32_t width, int32_t height, uint32_t slotTotal)
    : panelWidth(width), panelHeight(height) {
    widgets::PluginLockInit(PanelLock);
    try {
        slotArray.assign(slotTotal, nullptr);
    } catch (const std::bad_alloc&) {
        graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
    }
}

PanelPlugin::~PanelPlugin() {
    DestroyRoot();
    widgets::PluginLockDelete(PanelLock);
}

// Runs in the destructor and in the catch blocks of PanelPluginOpenEditor, where an escaping
// exception would end the program or replace the error code. The slots are bare pointers to
// controls of the old tree and are nulled with it, so that later messages and refreshes find no
// stale control.
void PanelPlugin::DestroyRoot() {
    try {
        root.reset();
    } catch (...) {
    }
    std::fill(slotArray.begin(), slotArray.end(), nullptr);
}

// An index past the end and an unused slot both give null, so callers need a single test.
Control* PanelPlugin::PanelControlAt(uint32_t index) const {
    return index < slotArray.size() ? slotArray[index] : nullptr;
}

bool PanelPlugin::PanelPluginBuildRoot() {
    widgets::PluginLockGuard guard(PanelLock);
    DestroyRoot();
    ViewPlacement placement;
    widgets::MakeViewPlacement(placement, 0, originX, originY, panelWidth, panelHeight, 0, 0, 1, 1, 0, 0);
    root.reset(widgets::PluginPanelRoot::PluginRootCreate(placement));
    if (!root) graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
    root->ViewHide(false);
    // `root` has to be set by now, because PanelCreateBackground throws without it. The root stays
    // hidden while it is being filled and is opened afterwards.
    PanelBuild();
    root->ViewOpen(true, false, true);
    return true;
}

// Reuses a root that is still there from an earlier open, since closing merely hides it. A failure
// drops the half-made tree, so the next open builds from scratch, and the exception is turned into
// a result code.
int32_t PanelPlugin::PanelPluginOpenEditor(gui::HWND parent, int32_t word) {
    widgets::PluginLockGuard guard(PanelLock);
    // Stored ahead of the build so that PanelBuild can already read it.
    BackgroundIdOffset = word;
    try {
        if (!root) PanelPluginBuildRoot();
        root->PluginRootCreateWindow(parent);
        PanelOpened();
        root->ViewShow(false);
        return kPanelOpened;
    } catch (const graphics::GResException&) {
        DestroyRoot();
        return kPanelResourceMissing;
    } catch (const std::bad_alloc&) {
        DestroyRoot();
        return kPanelOutOfMemory;
    } catch (...) {
        DestroyRoot();
        return kPanelOtherFailure;
    }
}

// The root is kept for the next open. The answer false covers three cases: nothing was changed,
// there is no root, or an exception was caught.
bool PanelPlugin::PanelPluginCloseEditor() {
    widgets::PluginLockGuard guard(PanelLock);
    try {
        if (!root) return false;
        const bool changed = root->PluginRootValuesChanged() != 0;
        root->ViewHide(false);
        return changed;
    } catch (...) {
        return false;
    }
}

bool PanelPlugin::PanelPluginGetEditorRect(int32_t rect[4]) const {
    if (!rect) return false;
    rect[0] = 0, rect[1] = 0, rect[2] = panelWidth, rect[3] = panelHeight;
    return true;
}

// PanelPluginBuildRoot reads the origin when it places the root, so a call here does not move a
// root that already exists.
bool PanelPlugin::PanelPluginSetEditorOrigin(int32_t x, int32_t y) {
    originX = x, originY = y;
    return true;
}

bool PanelPlugin::PanelPluginEditorEvent(const PanelInputEvent& event) {
    widgets::PluginLockGuard guard(PanelLock);
    try {
        if (!root || root->visibility != 2 || root->FrameEmpty()) return false;
        // Kinds above the activation are no events of the root.
        if (event.kind > widgets::PanelEventActivate) return false;
        const bool result = root->PluginRootDispatchEvent(event);
        // Pointer moves double as the panel's clock: a refresh requested through `panel_refresh`
        // is carried out on the next one, after the event itself has been dispatched.
        if (event.kind == widgets::PanelEventMove) {
            if (panel_refresh.load(std::memory_order_acquire)) PanelRefreshControls();
            PanelPluginIdle();
        }
        return result;
    } catch (...) {
        return true;
    }
}

// Makes two passes over the parameters with pending changes. The first copies value, text and unit
// into the bound controls, the second settles the change count and tells the panel. The count has
// to wait for the second pass, because it is what selects the parameters in both.
void PanelPlugin::PanelRefreshControls() {
    const int32_t count = ParameterCount();
    for (int32_t i = 1; i < count; ++i) {
        PluginParameter* p = GetParameter(i);
        if (!p || p->PendingChanges() == 0) continue;
        for (size_t j = kPanelFirstBoundId; j < slotArray.size(); ++j) {
            Control* c = slotArray[j];
            int32_t part = 0;
            if (!c || !c->ControlFindValueByParam(i, part)) continue;
            // The kind test is what makes the cast valid; for other kinds `choice` stays null and
            // the menu is left alone. The loop bound is inclusive: a StepCount of 3 covers entries
            // 0 to 3.
            auto* choice = p->Kind() == kKindSwitch ? static_cast<SwitchParameter*>(p) : nullptr;
            if (choice)
                if (widgets::LinkList* menu = c->ControlGetLinkList())
                    for (int32_t k = 0; k <= p->StepCount(); ++k)
                        if (widgets::LinkItem* item = menu->LinkListGet(k))
                            item->LinkItemSetEnabled(choice->IsEntryEnabled(k));
            PanelSetControlFloat(*c, p->GetValue(), part);
            const int32_t step = p->GetStep();
            char text[256] = {};
            const char* second = choice ? choice->SecondText(step) : nullptr;
            if (second)
                std::snprintf(text, sizeof text, "%s", second);
            else
                p->ValueText(text, sizeof text, step);
            char unit[32] = {};
            p->UnitText(unit, sizeof unit);
            c->ControlSetValueText(text, part);
            c->ControlSetValueUnit(unit, part);
            // A refresh is no user edit: the panel's "values changed" answer stays as it was.
            const uint8_t edited = root ? root->userEdited : 0;
            c->controlFlags |= kControlRefreshing;
            c->ControlSetValueFromUser(step, false, false, false, part, 0);
            c->controlFlags &= ~kControlRefreshing;
            if (root) root->userEdited = edited;
            if (!(c->controlFlags & widgets::ControlFlag::Busy)) c->ViewRedrawNow(nullptr, nullptr);
        }
    }
    // Cleared before the second pass, so a refresh requested from within PanelParameterChanged
    // stays set.
    panel_refresh.store(false, std::memory_order_release);
    host_poll.store(false, std::memory_order_release);
    for (int32_t i = 1; i < count; ++i) {
        PluginParameter* p = GetParameter(i);
        if (!p || p->PendingChanges() == 0) continue;
        ParameterCountChange(*p, false);
        PanelParameterChanged(i, 0);
    }
}

// What the arguments mean depends on the code. For the gesture codes, argA is the control's id and
// argB its part; for a positive code, the code itself is the control's id, argA the part and argB
// the new step. The two reserved ids are tested first so that they are not taken for slot numbers.
void PanelPlugin::PanelPluginReceive(const widgets::LinkMessage& m) {
    LastLinkMessage = m;
    const int32_t count = ParameterCount();
    if (m.code == kPanelListId) {
        PanelListChosen(m.argB);
        return;
    }
    if (m.code == kPanelHotAreaId) {
        PanelHotAreaClicked();
        return;
    }
    if (m.code <= -12 && m.code >= -15) {
        Control* c = m.argA >= kPanelFirstBoundId ? PanelControlAt(uint32_t(m.argA)) : nullptr;
        if (!c) return;
        const int32_t p = BoundParameter(*c, m.argB, count);
        static const int32_t kinds[4] = {kNoticeGestureA, kNoticeGestureB, kNoticeGestureC, kNoticeGestureD};
        // Code -12 picks kinds[0] and -15 picks kinds[3]; -14 gives index 2, kNoticeGestureC.
        if (p >= 1 && p <= count - 1) PluginNotifyHost(*this, p, kinds[-12 - m.code]);
        return;
    }
    if (m.code < 1) return;
    Control* c = PanelControlAt(uint32_t(m.code));
    if (!c) return;
    const int32_t part = int32_t(m.argA);
    int32_t p = c->ControlGetValueParam(part);
    // Unlike in BoundParameter, the second parameter is tried only when the first is 0. An
    // out-of-range first one ends with GetParameter returning null.
    if (p == 0) p = c->ControlGetValueParam2(part);
    // A step equal to the current one causes neither a set nor a refresh, so a control repeating
    // its value starts no loop.
    if (p != 0)
        if (PluginParameter* parameter = GetParameter(p))
            if (parameter->GetStep() != m.argB) {
                parameter->SetStep(m.argB, kSourcePanel);
                PanelRefreshControls();
            }
    // Sent even when no parameter changed, with index 0 and the control's id. PanelRefreshControls
    // calls it the other way round, with the parameter's index and 0.
    PanelParameterChanged(0, m.code);
}

void PanelPlugin::PanelPluginIdle() {
    widgets::View* dot = nullptr;
    if (PluginFlagBit17(*this) && root && root->ViewFindChildById(kPanelDotId, dot) && dot) {
        // The visibility is set only where it differs from what the current DSP path calls for, so
        // repeated idle calls leave a correct dot alone.
        const bool shown = dot->visibility == 2 && !dot->FrameEmpty();
        if (DspPathCurrent() == kGenericPath) {
            if (shown) dot->ViewSetVisibility(0, true);
        } else if (!shown) {
            dot->ViewSetVisibility(2, true);
        }
    }
    PanelIdleHook();
}

widgets::PictureView* PanelPlugin::PanelCreateBackground(const char* key, int32_t format, int32_t idOffset) {
    if (!root) graphics::GfxThrowSystemError(kEFail);
    BackgroundIdOffset = idOffset;
    // The picture is loaded here for its width and height, which the placement needs.
    graphics::RefPtr<graphics::GImage> probe = graphics::GImage::Create(key, false);
    if (!probe) graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
    ViewPlacement placement;
    widgets::MakeViewPlacement(placement, idOffset + kPanelBackgroundId, backgroundX, backgroundY, probe->width,
                               probe->height, 1, 1, 1, 1, 0, 0);
    auto* background = new widgets::PictureView(root.get(), placement, key, format);
    PanelDotRow row;
    // A plug-in id without a row gets the plain picture, with no dot and no hot area.
    if (!PanelDotRowOf(id, row)) return background;
    widgets::View* found = nullptr;
    if (!root->ViewFindChildById(idOffset + kPanelBackgroundId, found) || !found) return background;
    if (PluginFlagBit17(*this)) {
        widgets::PictureView* dot = PanelAddImage(found, kPanelDotId, row.dotX, row.dotY, "fx_graph_dot", 1);
        if (dot && DspPathCurrent() == kGenericPath) dot->ViewSetVisibility(0, false);
    }
    // Row 159 gives a width of 97 - 27 = 70 and a height of 190 - 165 = 25.
    widgets::MakeViewPlacement(placement, kPanelHotAreaId, row.left, row.top, row.right - row.left,
                               row.bottom - row.top, 1, 1, 1, 1, 0, 0);
    auto* hot = new widgets::TwoStateControl(found, placement, kPanelHotAreaId, 1);
    PanelStoreSlot(&slotArray, kPanelHotAreaId, hot);
    // PanelPluginReceive recognises this control's messages by kPanelHotAreaId, the id it was
    // created with.
    hot->linkPort.LinkPortConnect(&panelLink);
    return background;
}

} // namespace mizar::plugins
