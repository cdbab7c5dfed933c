/*
 * Zooms an editor's content by wheel or by four on-screen buttons. A content type registers an
 * accessor that reads and writes its zoom steps; the code copies steps, scroll position and size
 * into a ZoomWindow, lets the zoom functions change that copy, and writes it back with a redraw if
 * they report a change. A type with no accessor does not zoom. The buttons are shared static
 * entries whose place in the array tells axis and direction.
 */
#include "viewengine/content_zoom.h"

#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "platform/gui/window.h"
#include "viewengine/widgets.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"

#include <algorithm>
#include <array>

namespace mizar::view {

namespace {

constexpr int kTypeIds = 64;

// Built on first use, so registration works even during the static initialisation of another
// source file.
std::array<const ContentZoomAccess*, kTypeIds>& accesses() {
    static std::array<const ContentZoomAccess*, kTypeIds> a{};
    return a;
}

const ContentZoomAccess* access_of(const uint8_t* c) {
    if (!c) return nullptr;
    // Only the low six bits pick the slot, which keeps the index under 64; types 0x1010 and 0x10
    // share slot 16.
    const int id = ContentType(c) & 0x3F;
    return accesses()[size_t(id)];
}

void redraw(uint8_t* c) {
    if (EditorWindow* w = EditorWindowOfContent(c); w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
}

// Which button an entry is: bit 0 vertical, bit 1 zoom in.
int button_index(const SpecEntry* e);

void click_button(SpecEntry* e, int32_t, int32_t, uint8_t* data) {
    const int i = button_index(e);
    if (i >= 0) ZoomButton(data, i & 1, i & 2);
}

void paint_button(SpecEntry* e, int32_t x, int32_t y, uint8_t*) {
    const int i = button_index(e);
    if (i >= 0) DrawZoomButton(x, y, Port().cell_width, Port().cell_height, i & 1, i & 2);
}

// The click and paint routines tell the buttons apart by the entry pointer, so the array must stay
// at one address: button_index compares addresses, and a copied entry would give -1 and do
// nothing.
std::array<SpecEntry, 4>& buttons() {
    static std::array<SpecEntry, 4> b = [] {
        std::array<SpecEntry, 4> out{};
        for (SpecEntry& e : out) {
            e.kind = kSpecPainted;
            e.op1 = SpecOperand::Of(static_cast<SpecRoutine>(click_button));
            e.op2 = SpecOperand::Of(static_cast<SpecRoutine>(paint_button));
        }
        return out;
    }();
    return b;
}

int button_index(const SpecEntry* e) {
    for (size_t i = 0; i < buttons().size(); ++i)
        if (&buttons()[i] == e) return int(i);
    return -1;
}

} // namespace

void SetContentZoomAccess(int type_id, const ContentZoomAccess* access) {
    if (type_id >= 0 && type_id < kTypeIds) accesses()[size_t(type_id)] = access;
}

bool ZoomWindowOfContent(const uint8_t* c, ZoomWindow* out) {
    const ContentZoomAccess* a = access_of(c);
    if (!a || !a->get || !out) return false;
    // Filled locally first, so a failing get leaves the caller's ZoomWindow untouched.
    ZoomWindow w;
    w.identity = c;
    w.type = ContentType(c);
    w.width = ContentU16(c, content::kWidth);
    w.height = ContentU16(c, content::kHeight);
    w.flags = ContentFlags(c) & (kZoomFlagHorizontal | kZoomFlagVertical);
    w.view.scroll_x = int32_t(ContentU32(c, content::kHPosition));
    w.view.scroll_y = int32_t(ContentU32(c, content::kVPosition));
    if (!a->get(c, &w.view.h_step, &w.view.v_step)) return false;
    *out = w;
    return true;
}

void ApplyZoomWindow(uint8_t* c, const ZoomWindow& w) {
    const ContentZoomAccess* a = access_of(c);
    if (!a || !a->set) return;
    a->set(c, w.view.h_step, w.view.v_step);
    // Scroll positions below 0 are stored as 0; no upper limit is applied here.
    SetContentU32(c, content::kHPosition, uint32_t(std::max(0, w.view.scroll_x)));
    SetContentU32(c, content::kVPosition, uint32_t(std::max(0, w.view.scroll_y)));
    redraw(c);
}

void ZoomContentByWheel(uint8_t* c, int32_t delta) {
    const ContentZoomAccess* a = access_of(c);
    if (!a || delta == 0) return;
    // A wheel routine of the type's own replaces the whole path of copy, zoom, write-back and
    // redraw.
    if (a->wheel) {
        a->wheel(c, delta);
        return;
    }
    ZoomWindow w;
    if (ZoomWindowOfContent(c, &w) && ZoomByWheel(w, delta)) ApplyZoomWindow(c, w);
}

bool ZoomButton(uint8_t* c, int button, bool zoom_in) {
    ZoomWindow w;
    if (!ZoomWindowOfContent(c, &w)) return false;
    // Zooming in is a smaller horizontal step but a larger vertical one.
    const bool changed = button == 0 ? SetHorizontalZoom(w, true, zoom_in ? -1 : 1, w.width / 2)
                                     : SetVerticalZoom(w, true, zoom_in ? 1 : -1);
    if (changed) ApplyZoomWindow(c, w);
    return changed;
}

void DrawZoomButton(int32_t x, int32_t y, int32_t w, int32_t h, bool vertical, bool zoom_in) {
    if (!Port().drawing || w <= 2 || h <= 2) return;
    PortDrawButtonFrame(x, y, w, h, 1);
    // A small bar, crossed for zooming in; upright in the vertical pair.
    const int32_t cx = x + w / 2, cy = y + h / 2, r = std::max(1, std::min(w, h) / 4);
    // The bars reach a quarter of the shorter side from the centre, at least 1 pixel: a 16 by 12
    // button gets arms of 3.
    if (vertical) {
        app::DrawLine(cx, cy - r, cx, cy + r);
        if (zoom_in) app::DrawLine(cx - r, cy, cx + r, cy);
    } else {
        app::DrawLine(cx - r, cy, cx + r, cy);
        if (zoom_in) app::DrawLine(cx, cy - r, cx, cy + r);
    }
}

SpecEntry* ZoomButtonEntry(bool vertical, bool zoom_in) {
    // The index uses the bits that button_index hands back: vertical and zoom in is 1 | 2, entry
    // 3.
    return &buttons()[size_t((vertical ? 1 : 0) | (zoom_in ? 2 : 0))];
}

} // namespace mizar::view
