// Surface windows as MDI children: each window's panel root is a procedure that draws the device
// window (link toggle, name and fields, the type strip, the element rows) from the layer's record.
#include "hardware/windows/device_window_view.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "app/window_record.h"
#include "hardware/surface/files.h"
#include "hardware/surface/refresh.h"
#include "hardware/windows/group_settings_panel.h"
#include "platform/gui/window.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/spec.h"

namespace mizar::hardware::surface {

namespace {
constexpr int32_t kFieldLabelWidth = 70, kFieldColumn = 190, kRowMarker = 7;

// Where the last paint put the clickable parts (client coordinates).
struct Hit {
    int32_t x, y, w, h;
    int what; // -3 the link toggle, -2 nothing, -1 "All", 0.. a type tab
    int32_t element = -1;
    bool inside(int32_t px, int32_t py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
struct View {
    view::SpecEntry root;
    SurfaceWindow* window = nullptr;
    app::WindowRecord* record = nullptr;
    bool closing = false;
    std::vector<Hit> hits;
    int32_t rows_top = 0, rows_height = 0; // where the element list began and how tall it is
};
View* g_drawing = nullptr; // the view whose panel is being drawn
std::map<view::SpecEntry*, std::unique_ptr<View>>& views() {
    static std::map<view::SpecEntry*, std::unique_ptr<View>> v;
    return v;
}
View* view_of(const SurfaceWindow& w) {
    for (auto& [k, v] : views())
        if (v->window == &w) return v.get();
    return nullptr;
}
View* view_of_record(const app::WindowRecord* r) {
    for (auto& [k, v] : views())
        if (v->record == r) return v.get();
    return nullptr;
}

std::string port_name(Handle names, int index) {
    if (!names || index < 0 || uint32_t(32 * (index + 1)) > app::HandleGetSize(names)) return {};
    const char* p = reinterpret_cast<const char*>(names->data + 32 * index);
    return std::string(p, strnlen(p, 32));
}

// The label column fits the widest label of the window's font.
int32_t label_width() {
    int32_t w = kFieldLabelWidth;
    for (const char* l : {"Out Port", "Input:", "Device ID", "Module", "Model", "Version"})
        w = std::max(w, app::TextWidth(l) + 10);
    return w;
}
int32_t draw_field(int32_t x, int32_t y, const char* label, const std::string& value) {
    app::DrawString(x, y, label);
    app::DrawString(x + label_width(), y, value);
    return y + std::max<int32_t>(app::Gdi().line_height, 14) + 2;
}

int32_t draw_header(SurfaceWindow& w, int32_t x, int32_t y, int32_t width) {
    // The link toggle: filled while the window follows the current device.
    app::FrameBox(x + 2, y + 2, kDeviceHeaderIcon - 4, kDeviceHeaderIcon - 4);
    if (g_drawing) g_drawing->hits.push_back({x, y, kDeviceHeaderIcon, kDeviceHeaderIcon, -3});
    if (w.link) app::FillBox(x + 6, y + 6, kDeviceHeaderIcon - 12, kDeviceHeaderIcon - 12);
    y += kDeviceHeaderIcon + 4;
    Handle d = w.device;
    if (!d || d == DefaultSurfaceDevice()) return y;
    const int32_t line = std::max<int32_t>(app::Gdi().line_height, 14) + 2;
    app::DrawString(x + 4, y, SurfaceDeviceName(d));
    y += line + 2;
    SurfaceModule* m = SurfaceModuleForType(d->data[devhdr::kType]);
    const SurfaceModelRecord* model =
        SurfaceDeviceDescriptionAt(DeviceModInfo(d), d->data[devhdr::kModelLow]);
    const std::string out = port_name(SurfacePortNamesBlock(0), d->data[devhdr::kOutPort]);
    const std::string in = port_name(SurfacePortNamesBlock(1), d->data[devhdr::kInPort]);
    int32_t left = y, right = y;
    left = draw_field(x + 4, left, "Out Port",
                      out.empty() ? std::to_string(d->data[devhdr::kOutPort] + 1) : out);
    left = draw_field(x + 4, left, "Input:", in.empty() ? "any" : in);
    const std::string id = DeviceIdText(d);
    if (!id.empty()) left = draw_field(x + 4, left, "Device ID", id);
    const int32_t rx = x + std::min(kFieldColumn, std::max(width / 2, 0));
    right = draw_field(rx, right, "Module", m ? m->Name() : "-");
    right = draw_field(rx, right, "Model", model && model->name ? model->name : "-");
    right = draw_field(rx, right, "Version", FirmwareVersionText(d->data + devhdr::kVersion));
    y = std::max(left, right) + 2;
    if (d->data[devhdr::kMode] & 0x80) y = DrawSurfaceGroupPanel(x, y, d);
    return y;
}

int32_t draw_strip(SurfaceWindow& w, int32_t x, int32_t y, int32_t width) {
    const auto tabs = DataTypeStrip(w, width, [](const std::string& s) { return app::TextWidth(s); });
    int32_t bottom = y;
    for (const DataTypeTab& t : tabs) {
        const bool on = t.type < 0 ? !AnyDataTypeHidden(w) : !IsDataTypeHidden(w, t.type);
        // Rows of tabs lie 20 pixels apart; a taller font keeps its text inside the tab.
        const int32_t tall = std::max<int32_t>(18, app::Gdi().line_height + 4);
        const int32_t tx = x + t.x, ty = y + t.y * tall / 20;
        app::FrameBox(tx, ty, t.width - 2, tall);
        if (on) app::FrameBox(tx + 1, ty + 1, t.width - 4, tall - 2);
        app::DrawStringTransparent(tx + 6, ty + (tall - app::Gdi().line_height) / 2, t.label);
        if (g_drawing) g_drawing->hits.push_back({tx, ty, t.width - 2, tall, t.type});
        bottom = std::max(bottom, ty + tall + 2);
    }
    if (!tabs.empty()) bottom += 2;
    return bottom;
}

int32_t draw_rows(SurfaceWindow& w, int32_t x, int32_t y, int32_t width) {
    Handle d = w.device;
    if (!d) return y;
    Handle previous = CurrentSurfaceDevice();
    CurrentSurfaceDevice() = d;
    const uint16_t marked = platform::le16(d->data + devhdr::kSelected);
    const std::vector<int32_t> rows = VisibleElementRows(w);
    if (g_drawing) g_drawing->rows_top = y, g_drawing->rows_height = int32_t(rows.size()) * kDeviceRowHeight;
    // Rows scrolled out at the top are not drawn: the list starts below the header.
    const size_t skip = size_t(std::max(w.scroll, 0) / kDeviceRowHeight);
    for (size_t i = skip; i < rows.size(); ++i) {
        const int32_t k = rows[i];
        char number[kSurfaceLabelChars + 1];
        SurfaceElementNumberLabel(number, k);
        const std::string name = DeviceElementRowName(d, k);
        const uint16_t flags = platform::le16(d->data + kDeviceHeaderBytes + kElementBytes * uint32_t(k));
        const bool selected = flags & kElemSelected;
        if (selected) {
            app::FillBox(x, y, width, kDeviceRowHeight);
            app::PushTextColor();
            app::SetForeColorRef(0xFFFFFF);
        }
        app::DrawStringTransparent(x + 4, y + 1, number);
        app::DrawStringTransparent(x + 48, y + 1, name);
        if (selected) app::PopTextColor();
        if (k == marked) app::FrameBox(x + width - kRowMarker - 4, y + 4, kRowMarker, kRowMarker);
        if (g_drawing) g_drawing->hits.push_back({x, y, width, kDeviceRowHeight, -2, k});
        y += kDeviceRowHeight;
    }
    CurrentSurfaceDevice() = previous;
    return y;
}

void invalidate(void* token);

// The walk hands the procedure no entry of ours: the window being drawn names the view.
void draw_window(view::SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    View* v = view_of_record(app::CurrentWindowRecord());
    if (!v || !v->window || !view::Port().drawing) return;
    SurfaceWindow& w = *v->window;
    v->hits.clear();
    g_drawing = v;
    int32_t width = w.width - 24;
    if (v->record && v->record->window) width = gui::GetClientRect(v->record->window).width() - 8;
    y = draw_header(w, x + 2, y + 2, width);
    if (w.kind == kDeviceWindow) y = draw_strip(w, x + 4, y, width);
    app::DrawHLine(x, y, width + 4);
    draw_rows(w, x + 2, y + 4, width);
    g_drawing = nullptr;
}

// The arrow keys move the selection through the rows; every other key goes to the panel.
int32_t surface_window_key(intptr_t key, intptr_t b, intptr_t c) {
    View* v = view_of_record(app::CurrentWindowRecord());
    constexpr intptr_t kLeft = 0x25, kUp = 0x26, kDown = 0x28; // Right (0x27) lies between
    if (v && v->window && key >= kLeft && key <= kDown) {
        const int32_t r = SurfaceWindowKey(*v->window, key == kLeft || key == kUp ? -1 : 1);
        invalidate(v);
        if (r == 0) return 0;
    }
    return view::EditorKey(key, b, c);
}

// The wheel scrolls the element list by rows, within the list.
int32_t surface_window_wheel(intptr_t delta, intptr_t lines, intptr_t) {
    View* v = view_of_record(app::CurrentWindowRecord());
    if (!v || !v->window || !v->record || !v->record->window) return 0;
    const gui::Rect client = gui::GetClientRect(v->record->window);
    const int32_t visible = std::max(client.height() - v->rows_top, 1);
    const SurfaceWheelScroll s =
        SurfaceWindowWheel(int32_t(delta), int32_t(lines), client.width(), v->rows_height, client.width(),
                           visible, kDeviceRowHeight);
    const int32_t most = std::max(v->rows_height - visible, 0);
    v->window->scroll = std::clamp(v->window->scroll - s.dy, 0, most);
    invalidate(v);
    return 1;
}

// A click on the link toggle, a type tab or a row (modifier bits 0x01/0x02 extend, 0x04 Shift).
int32_t surface_window_click(intptr_t, intptr_t, intptr_t) {
    View* v = view_of_record(app::CurrentWindowRecord());
    if (!v || !v->window) return 0;
    // The click's own place (client coordinates), as the shell took it from the message.
    const int32_t mx = app::Mouse().lastMousePoint.x, my = app::Mouse().lastMousePoint.y;
    const uint16_t modifiers = app::MainLoop().modifierState;
    for (const Hit& h : v->hits) {
        if (!h.inside(mx, my)) continue;
        SurfaceWindow& w = *v->window;
        if (h.what == -3)
            w.link = !w.link;
        else if (h.what >= -1)
            ClickDataTypeTab(w, h.what, modifiers & 0x03);
        else if (h.element >= 0)
            ClickSurfaceElementRow(w, h.element, uint16_t(modifiers & 0x07), true);
        break;
    }
    invalidate(v);
    return 0;
}

int32_t surface_window_destroyed(intptr_t a, intptr_t b, intptr_t c) {
    app::WindowRecord* r = app::CurrentWindowRecord();
    View* v = view_of_record(r);
    const int32_t result = view::EditorDestroy(a, b, c);
    if (v) {
        UnregisterSurfaceRefreshTarget(v);
        v->record = nullptr;
        if (!v->closing && v->window) {
            v->closing = true;
            CloseSurfaceWindow(v->window); // the layer forgets the record; our close sees `closing`
        }
        views().erase(&v->root);
    }
    return result;
}

void invalidate(void* token) {
    auto* v = static_cast<View*>(token);
    if (v->record && v->record->window) gui::InvalidateRect(v->record->window, nullptr, false);
}

void* create_view(SurfaceWindow& w) {
    auto owned = std::make_unique<View>();
    View* v = owned.get();
    v->window = &w;
    v->root.kind = view::kSpecProcedure;
    v->root.op2 = view::SpecOperand::Of(static_cast<view::SpecRoutine>(&draw_window));
    views()[&v->root] = std::move(owned);
    uint8_t t[view::kContentSize] = {};
    view::SetContentU16(t, view::content::kKind, view::content::kRootKind);
    view::SetContentU32(t, view::content::kObjectList, view::ContentRef(&v->root));
    view::SetContentU16(t, view::content::kWidth, uint16_t(w.width));
    view::SetContentU16(t, view::content::kHeight, uint16_t(w.height));
    view::SetContentU16(t, view::content::kSubject, uint16_t(int16_t(-4)));
    const view::DrawContextSave saved = view::PortSaveContext();
    v->record = view::CreateEditorWindow(t, w.title.c_str(), uint16_t(kSurfaceWindowFlag + w.kind), w.x, w.y,
                                         0x0A470004u & ~(1u << 25), -4);
    view::PortRestoreContext(saved);
    if (!v->record) {
        views().erase(&v->root);
        return nullptr;
    }
    v->record->handlers[app::kDestroy] = &surface_window_destroyed;
    v->record->handlers[app::kClick] = &surface_window_click;
    v->record->handlers[app::kKey] = &surface_window_key;
    v->record->handlers[app::kScrollWheel] = &surface_window_wheel;
    SurfaceRefreshTarget target;
    target.window = v;
    target.data = w.data;
    target.redraw_bytes = [](void* t, const uint8_t*, const uint8_t*) { invalidate(t); };
    target.redraw_object = [](void* t, intptr_t) { invalidate(t); };
    target.redraw_all = [](void* t) { invalidate(t); };
    RegisterSurfaceRefreshTarget(target);
    return v;
}

void front_view(SurfaceWindow& w) {
    if (View* v = view_of(w); v && v->record) app::ActivateWindowRecord(v->record, true);
}
void title_view(SurfaceWindow& w) {
    if (View* v = view_of(w); v && v->record && v->record->window)
        gui::SetWindowText(v->record->window, w.title);
}
void rebuild_view(SurfaceWindow& w) {
    if (View* v = view_of(w)) invalidate(v);
}
void close_view(SurfaceWindow& w) {
    View* v = view_of(w);
    if (!v) return;
    v->window = nullptr; // the layer's record is gone
    if (!v->closing && v->record && v->record->window) {
        v->closing = true;
        gui::SendMessage(v->record->window, gui::WM_CLOSE, 0, 0);
    }
}
} // namespace

void InstallSurfaceWindowViews() {
    SurfaceWindowHost& h = SurfaceWindowHostSet();
    h.create = &create_view;
    h.to_front = &front_view;
    h.set_title = &title_view;
    h.rebuild = &rebuild_view;
    h.close = &close_view;
}

bool SurfaceWindowPartAt(const SurfaceWindow& w, int part, int32_t element, int32_t* x, int32_t* y) {
    View* v = view_of(w);
    if (!v) return false;
    for (const Hit& h : v->hits)
        if (h.what == part && (part != -2 || h.element == element)) {
            *x = h.x + h.w / 2;
            *y = h.y + h.h / 2;
            return true;
        }
    return false;
}

app::WindowRecord* SurfaceWindowRecord(const SurfaceWindow& w) {
    View* v = view_of(w);
    return v ? v->record : nullptr;
}

} // namespace mizar::hardware::surface
