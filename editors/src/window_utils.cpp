/*
 * Small window helpers: filling with an 8 by 8 pattern, closing the window in front and dragging a
 * window by its caption. The pattern cache and the drawing flag live in one shared record, which
 * ResetWindowUtils puts back to its defaults.
 */
#include "editors/window_utils.h"

#include "app/editor_window.h"
#include "app/platform/gdi.h"
#include "app/shell_globals.h"
#include "app/window_record.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"

namespace mizar::editors {

namespace {
constexpr uint32_t kRopPatternCopy = 0xF00021;
}

WindowUtilsGlobals& WindowUtils() {
    static WindowUtilsGlobals g;
    return g;
}
void ResetWindowUtils() {
    WindowUtils() = WindowUtilsGlobals{};
}

// The cache is keyed on the pattern's address, not its bytes, so changed bytes at the same address
// need a call with null first, which drops the brush.
void FillRectWithPattern(int32_t left, int32_t top, int32_t width, int32_t height, const uint8_t* pattern) {
    PatternCache& c = WindowUtils().pattern;
    if (!pattern || pattern != c.reference) {
        c.brush = false;
        c.reference = pattern;
        if (!pattern) return;
        for (int i = 0; i < 8; ++i)
            c.bitmap[i] = pattern[i];
        c.brush = true;
        ++c.brushes_built;
    }
    app::GdiState& g = app::Gdi();
    if (!c.brush || !g.device || width <= 0 || height <= 0) return;
    // A monochrome brush paints its 1 bits in the background colour and its 0 bits in the text
    // colour; the device's pattern takes its set bits in the first colour it is given.
    g.device->PatternBlt(app::GdiRect{left, top, left + width, top + height}, c.bitmap,
                         app::DeviceColour(g.back_colour), app::DeviceColour(g.text_colour), kRopPatternCopy);
}

// The first window found wins: form, current record, mouse capture, active child. The close is
// posted, so it is not handled inside this call.
int32_t CloseActiveWindow() {
    gui::HWND target = app::OpenFormWindow();
    if (!target) {
        if (app::WindowRecord* r = app::CurrentWindowRecord()) target = r->window;
    }
    if (!target) target = gui::GetCapture();
    if (!target && app::Shell().mdiClient) target = gui::MdiGetActive(app::Shell().mdiClient);
    if (!target) return 0;
    return gui::PostMessage(target, gui::WM_CLOSE, 0, 0) ? 1 : 0;
}

int16_t IsBufferedDrawingEnabled() {
    return WindowUtils().buffered_drawing_enabled;
}

intptr_t DragWindowByCaption() {
    app::WindowRecord* r = app::CurrentWindowRecord();
    if (!r || !r->window) return 0;
    const gui::Point p = gui::GetCursorPos();
    // Going through uint16_t keeps a negative x, such as -1 becoming 0xFFFF, from spilling into
    // the half that holds y.
    const gui::LPARAM point = gui::LPARAM(uint32_t(uint16_t(p.x)) | uint32_t(uint16_t(p.y)) << 16);
    return gui::SendMessage(r->window, gui::WM_NCLBUTTONDOWN, gui::HTCAPTION, point);
}

} // namespace mizar::editors
