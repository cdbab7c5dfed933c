// Dragging a surface element onto a parameter field: the line from the device window follows the
// mouse over every window, the field under it is framed in that window, and the drop makes the
// element's record for the field's parameter.
#include "hardware/windows/assignment_drag_view.h"

#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "app/window_record.h"
#include "editors/track_mixer_window.h"
#include "hardware/surface/assignment_list.h"
#include "hardware/surface/surface.h"
#include "hardware/windows/assignment_window_view.h"
#include "hardware/windows/device_window_view.h"
#include "hardware/windows/panel_services_view.h"
#include "platform/core/byteorder.h"
#include "platform/gui/frame_overlay.h"
#include "platform/gui/window.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"

namespace mizar::hardware::surface {

namespace {

// The frame round the field under the mouse, shown over that field's window.
struct DropFrame {
    app::WindowRecord* record = nullptr;
    int32_t x = 0, y = 0, width = 0, height = 0;
};
struct AssignDrag {
    app::WindowRecord* start = nullptr;
    Handle device = nullptr;
    int32_t element = -1;
    DropFrame frame;
    SurfaceDropTarget last;
};
AssignDrag& assign_drag() {
    static AssignDrag g;
    return g;
}
constexpr uint32_t kDropFrameColour = 0x2060E0;

bool window_alive(app::WindowRecord* r) {
    return r && r->window && gui::IsWindow(static_cast<gui::HWND>(r->window));
}
// On a layer of its own: the windows under the drag may repaint meanwhile (meters, refreshes).
void hide_drop_frame() {
    gui::HideFrameOverlay();
    assign_drag().frame = DropFrame{};
}
void show_drop_frame(app::WindowRecord* r, const SurfaceDropTarget& t) {
    if (!window_alive(r) || t.width <= 0 || t.height <= 0) {
        hide_drop_frame();
        return;
    }
    assign_drag().frame = DropFrame{r, t.x, t.y, t.width, t.height};
    gui::ShowFrameOverlay(static_cast<gui::HWND>(r->window),
                          gui::Rect{t.x, t.y, t.x + t.width, t.y + t.height}, kDropFrameColour);
}

// The assignment window's record, when `r` is it.
bool is_assignment_window(const app::WindowRecord* r) {
    SurfaceWindow* w = FindSurfaceWindow(nullptr, (uint32_t(kAssignmentWindow) << 16) | kAnyData | kAnyDevice,
                                         nullptr, nullptr);
    return w && r && SurfaceWindowRecord(*w) == r;
}

// The program's windows name their fields' parameters here: the track mixer's strip controls.
bool window_field_parameter(const void* window, int32_t x, int32_t y, const uint8_t*,
                            SurfaceDropTarget* target) {
    const auto* r = static_cast<const app::WindowRecord*>(window);
    view::EditorWindow* ew = r ? view::EditorWindowOfRecord(r) : nullptr;
    uint8_t* c = ew ? ew->content() : nullptr;
    if (!c || view::ContentType(c) != editors::tmx::kTrackMixerType) return false;
    editors::MixerControlPlace m;
    if (!editors::MixerControlAt(c, x, y, &m)) return false;
    int kind = kMixerNoControl;
    switch (m.kind) {
    case editors::kMixerVolume:
        kind = kMixerVolumeControl;
        break;
    case editors::kMixerPan:
        kind = kMixerPanControl;
        break;
    case editors::kMixerSend:
        kind = kMixerSendControl;
        break;
    case editors::kMixerInsert:
        kind = kMixerInsertControl;
        break;
    default:
        return false;
    }
    SurfaceDropTarget t;
    t.x = m.x, t.y = m.y, t.width = m.width, t.height = m.height;
    if (!AssignmentFromMixerControl(kind, m.slot, &t)) return false;
    if (target) *target = t;
    return true;
}

// The window under the mouse of a drag that started in `start`, and the point in its coordinates.
app::WindowRecord* window_under(app::WindowRecord* start, gui::Point* point) {
    gui::Point screen = app::Mouse().lastMousePoint;
    if (!window_alive(start) || !gui::ClientToScreen(static_cast<gui::HWND>(start->window), &screen))
        return nullptr;
    for (gui::HWND w = gui::WindowFromPoint(screen); w; w = gui::GetParent(w))
        if (app::WindowRecord* r = app::WindowRecordOfHwnd(w)) {
            *point = screen;
            gui::ScreenToClient(static_cast<gui::HWND>(r->window), point);
            return r;
        }
    return nullptr;
}

void drag_phase(int32_t phase) {
    AssignDrag& g = assign_drag();
    if (phase == 3) {
        DragAssignTrack(3, nullptr, 0, 0, nullptr);
        return;
    }
    gui::Point at{};
    app::WindowRecord* over = window_under(g.start, &at);
    int32_t rect[4] = {};
    const uint8_t* data =
        over && is_assignment_window(over) ? AssignmentWindowGroupFieldAt(at.x, at.y, rect) : nullptr;
    // The assignment layer keeps the target found last until the button goes up.
    DragAssignTrack(phase, over, at.x, at.y, data);
    SurfaceDropTarget t = CurrentDropTarget();
    if (t.cls < 0) {
        hide_drop_frame();
        return;
    }
    if (data) t.x = rect[0], t.y = rect[1], t.width = rect[2], t.height = rect[3];
    show_drop_frame(over, t);
}

// Slot 325's tracking: the drag of element `element` of the current device from the window the
// click went to.
void drag_loop(int32_t element) {
    AssignDrag& g = assign_drag();
    g = AssignDrag{};
    g.start = app::CurrentWindowRecord();
    g.device = CurrentSurfaceDevice();
    g.element = element;
    if (!window_alive(g.start) || !g.device) return;
    const gui::Point from = app::Mouse().lastMousePoint;
    TrackConnectionDrag(from.x, from.y, 1, &drag_phase);
    g.last = CurrentDropTarget();
    if (g.last.cls >= 0 && g.frame.width > 0)
        g.last.x = g.frame.x, g.last.y = g.frame.y, g.last.width = g.frame.width,
        g.last.height = g.frame.height;
    hide_drop_frame();
    if (g.last.cls < 0) return;
    // Ctrl and Shift at the release choose the template's variant.
    const uint16_t held = app::MainLoop().modifierState & (app::kModShift | app::kModCtrl);
    DropElementOnTarget(g.device, g.element, g.last, held);
}

} // namespace

bool SurfaceDropFieldAt(app::WindowRecord* window, int32_t x, int32_t y, SurfaceDropTarget* target) {
    int32_t rect[4] = {};
    const uint8_t* data = is_assignment_window(window) ? AssignmentWindowGroupFieldAt(x, y, rect) : nullptr;
    SurfaceDropTarget t;
    if (!IsDropTarget(window, x, y, data, &t)) return false;
    if (data) t.x = rect[0], t.y = rect[1], t.width = rect[2], t.height = rect[3];
    if (target) *target = t;
    return true;
}

const SurfaceDropTarget& LastSurfaceDrop() {
    return assign_drag().last;
}

void PressSurfaceElement(SurfaceWindow& w, int32_t element, bool double_click) {
    Handle d = w.device;
    if (!d || element < 0 || element >= int32_t(platform::le16(d->data + devhdr::kElementCount))) return;
    // The element is numbered on the current device: the window's device becomes it.
    if (CurrentSurfaceDevice() != d) SelectSurfaceDevice(d);
    const uint8_t* data = d->data + kDeviceHeaderBytes + kElementBytes * uint32_t(element);
    if (double_click)
        AssignElementByDrag(data, true);
    else if (app::StillDown())
        AssignElementByDrag(data, false);
}

void InstallAssignmentDragView() {
    SurfaceDragLoopHook() = &drag_loop;
    SurfaceFieldParameterHook() = &window_field_parameter;
}

} // namespace mizar::hardware::surface
