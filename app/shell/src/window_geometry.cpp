/*
 * Reads and sets a window's placement; a null record stands for the frame window.
 */
#include "app/window_geometry.h"

#include "app/shell_globals.h"
#include "app/window_record.h"

namespace mizar::app {

namespace {
gui::HWND window_of(WindowRecord* record) {
    gui::HWND w = record ? record->window : Shell().frameWindow;
    return w && gui::IsWindow(w) ? w : nullptr;
}
} // namespace

bool GetWindowGeometry(WindowRecord* record, gui::WindowPlacement* out) {
    gui::HWND w = window_of(record);
    return w && gui::GetWindowPlacement(w, out);
}

bool SetWindowGeometry(WindowRecord* record, const gui::WindowPlacement& placement) {
    gui::HWND w = window_of(record);
    // A window that has gone is reported as false and nothing is set.
    if (!w) return false;
    gui::WindowPlacement p = placement;
    // A placement with show 0 is applied as SW_SHOW; the caller's own copy stays as it was.
    if (p.show == 0) p.show = gui::SW_SHOW;
    return gui::SetWindowPlacement(w, p);
}

} // namespace mizar::app
