// Surface windows as MDI children: each window's panel root is a procedure that draws the device
// window (link toggle, name and fields, the type strip, the element rows) from the layer's record.
#include "hardware/windows/device_window_view.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include <png.h>

#include "app/menu_items.h"
#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/platform/gdi_device.h"
#include "app/platform/main_loop_state.h"
#include "app/status_bar.h"
#include "app/window_record.h"
#include "hardware/surface/files.h"
#include "hardware/surface/modinfo.h"
#include "hardware/surface/refresh.h"
#include "hardware/windows/group_settings_panel.h"
#include "platform/gui/window.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/spec.h"
#include "viewengine/typed_entry.h"
#include "viewengine/value_editing.h"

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
    int32_t header_bottom = 0;             // where the header ended (the splitter counts from it)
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

// 24 x 24 icons at the grid's places; answers the bottom of the grid.
template <typename Draw> int32_t DrawSurfaceIconGrid(const std::vector<SurfaceIconPlace>& places, Draw draw) {
    int32_t bottom = places.empty() ? 0 : places.front().y;
    for (size_t i = 0; i < places.size(); ++i) {
        draw(int(i), places[i].x, places[i].y);
        bottom = std::max(bottom, places[i].y + kDeviceHeaderIcon + 4);
    }
    return bottom;
}

// "Special Parameters": an 11-pixel toggle, and below it while open the module's box, framed, its
// title in colour 15 on 14.
int32_t draw_special_parameters(SurfaceWindow& w, int32_t x, int32_t y, int32_t width) {
    if (!HasSpecialParameters(w)) return y;
    const bool open = SpecialParametersOpen(w);
    const int32_t line = std::max<int32_t>(app::Gdi().line_height, 11);
    app::FrameBox(x + 4, y + (line - 11) / 2, 11, 11);
    if (open) app::FillBox(x + 7, y + (line - 11) / 2 + 3, 5, 5);
    app::DrawStringTransparent(x + 20, y, "Special Parameters");
    if (g_drawing) g_drawing->hits.push_back({x, y, std::min(width, 200), line, -5});
    y += line + 4;
    if (!open) return y;
    const int32_t box_h = line + 8;
    app::PushTextColor();
    // The title bar: light text on a dark band, as the frame's captions.
    app::SetForeColorRef(0x02604030);
    app::FillBox(x + 4, y, width - 8, line + 2);
    app::SetForeColorRef(0x02FFFFFF);
    Handle d = w.device;
    SurfaceModule* m = SurfaceModuleForType(d->data[devhdr::kType]);
    app::DrawStringTransparent(x + 8, y + 1, m ? m->Name() : std::string("-"));
    app::PopTextColor();
    app::FrameBox(x + 4, y, width - 8, box_h + line);
    return y + box_h + line + 4;
}

// A model's picture decoded once (on white where it is transparent); null when it is damaged.
const app::GdiImage* decoded_picture(const SurfacePicture* pic) {
    static std::map<const SurfacePicture*, std::unique_ptr<app::GdiImage>> cache;
    auto it = cache.find(pic);
    if (it != cache.end()) return it->second.get();
    std::unique_ptr<app::GdiImage> out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (pic->png && pic->length > 8 && png_image_begin_read_from_memory(&image, pic->png, pic->length) &&
        image.width > 0 && image.height > 0 && image.width <= 4096 && image.height <= 4096) {
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
        if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
            out = std::make_unique<app::GdiImage>();
            out->width = int32_t(image.width), out->height = int32_t(image.height);
            out->pixels.resize(size_t(out->width) * size_t(out->height));
            for (size_t i = 0; i < out->pixels.size(); ++i) {
                const uint8_t* p = &rgba[i * 4];
                auto over_white = [&](int c) { return uint32_t((p[c] * p[3] + 255 * (255 - p[3])) / 255); };
                out->pixels[i] = over_white(0) | over_white(1) << 8 | over_white(2) << 16;
            }
        }
    }
    png_image_free(&image);
    return (cache[pic] = std::move(out)).get();
}

// The picture's size in a header `room` pixels wide: at most 1.5 times its own width and 100
// pixels high, the proportions kept.
void picture_size(int32_t pw, int32_t ph, int32_t room, int32_t* w, int32_t* h) {
    *w = std::max(std::min(room, pw * 3 / 2), 1);
    *h = std::max(ph * *w / std::max(pw, 1), 1);
    if (*h > 100) {
        *h = 100;
        *w = std::max(pw * 100 / std::max(ph, 1), 1);
    }
}

int32_t draw_picture(Handle d, int32_t x, int32_t y, int32_t width) {
    const SurfaceModelRecord* model = SurfaceDeviceDescriptionOf(d);
    if (!model || !model->picture || view::PanelLook() == uint32_t(view::PanelLookKind::Plain)) return y;
    const app::GdiImage* img = decoded_picture(model->picture);
    if (!img) return y;
    int32_t w = 0, h = 0;
    picture_size(img->width, img->height, width, &w, &h);
    // Scaled by nearest pixels into an image of the drawn size; drawn opaque.
    app::GdiImage scaled;
    scaled.width = w, scaled.height = h;
    scaled.pixels.resize(size_t(w) * size_t(h));
    for (int32_t py = 0; py < h; ++py)
        for (int32_t px = 0; px < w; ++px)
            scaled.pixels[size_t(py) * size_t(w) + size_t(px)] =
                img->at(px * img->width / w, py * img->height / h);
    app::DrawImage(x, y, scaled, app::GdiRect{0, 0, w, h});
    return y + h + 4;
}

int32_t draw_header(SurfaceWindow& w, int32_t x, int32_t y, int32_t width) {
    // The icon row holds the link toggle, filled while the window follows the current device.
    const auto icons = SurfaceIconGrid(1, x, y, x + width);
    y = DrawSurfaceIconGrid(icons, [&](int, int32_t ix, int32_t iy) {
        app::FrameBox(ix + 2, iy + 2, kDeviceHeaderIcon - 4, kDeviceHeaderIcon - 4);
        if (g_drawing) g_drawing->hits.push_back({ix, iy, kDeviceHeaderIcon, kDeviceHeaderIcon, -3});
        if (w.link) app::FillBox(ix + 6, iy + 6, kDeviceHeaderIcon - 12, kDeviceHeaderIcon - 12);
    });
    Handle d = w.device;
    if (!d || d == DefaultSurfaceDevice()) return y;
    const int32_t line = std::max<int32_t>(app::Gdi().line_height, 14) + 2;
    y = draw_picture(d, x + 4, y, width - 8);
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
    return draw_special_parameters(w, x, y, width);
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
    const int32_t top = y;
    y = draw_header(w, x + 2, y + 2, width);
    if (w.kind == kDeviceWindow) y = draw_strip(w, x + 4, y, width);
    v->header_bottom = y - top;
    // The splitter: the list starts where it was dragged to, over the header when higher.
    y = std::max(top + 8, y + w.split);
    app::EraseBox(x, y, width + 8, std::max(w.height, 2000));
    app::DrawHLine(x, y, width + 4);
    app::DrawHLine(x, y + 2, width + 4);
    v->hits.push_back({x, y - 2, width + 4, 6, -4});
    draw_rows(w, x + 2, y + 4, width);
    g_drawing = nullptr;
}

// The arrow keys move the selection through the rows; every other key goes to the panel.
intptr_t g_current_key = 0; // the key a device window is handling, for PassKeyToSurfacePanel
int32_t surface_window_key(intptr_t key, intptr_t b, intptr_t c) {
    View* v = view_of_record(app::CurrentWindowRecord());
    g_current_key = key;
    constexpr intptr_t kLeft = 0x25, kUp = 0x26, kDown = 0x28; // Right (0x27) lies between
    // An open name entry has the keys, the arrows included.
    if (view::EntryField().open) return view::EditorKey(key, b, c);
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

// The splitter's line follows the mouse in XOR (every other pixel) until the button is up.
struct SplitterDrag {
    View* view;
    int32_t shown = -1;
    int32_t width = 0;
};
void xor_splitter(void* context) {
    auto* s = static_cast<SplitterDrag*>(context);
    for (int32_t x = 0; x < s->width; x += 2)
        app::InvertBox(x, s->shown, 1, 1);
}
bool splitter_step(gui::Point p, void* context) {
    auto* s = static_cast<SplitterDrag*>(context);
    const int32_t most = std::max(8, std::min(2000, s->view->window->height - 36));
    const int32_t y = SurfaceSplitterPosition(p.y, 8, most);
    if (y == s->shown) return true;
    if (s->shown >= 0) view::DrawIntoWindowNow(s->view->record, &xor_splitter, s);
    s->shown = y;
    view::DrawIntoWindowNow(s->view->record, &xor_splitter, s);
    return true;
}
void drag_splitter(View& v, int32_t from) {
    if (!v.record || !v.record->window || !v.window) return;
    SplitterDrag s{&v, -1, gui::GetClientRect(v.record->window).width()};
    splitter_step({0, from}, &s);
    const gui::Point end = app::TrackMouseWhileDown(v.record, &splitter_step, &s);
    if (s.shown >= 0) view::DrawIntoWindowNow(v.record, &xor_splitter, &s);
    (void)end;
    if (v.window) MoveDeviceWindowSplitter(*v.window, v.header_bottom, s.shown);
}

// A click beside every part drags the list: it follows the mouse while the button is down.
struct ScrollDrag {
    View* view;
    gui::Point last;
};
bool scroll_step(gui::Point p, void* context) {
    auto* s = static_cast<ScrollDrag*>(context);
    View* v = s->view;
    if (!v->window || !v->record || !v->record->window) return false;
    const gui::Rect client = gui::GetClientRect(v->record->window);
    v->window->panel_width = client.width();
    v->window->panel_height = v->rows_height;
    DragScrollSurfacePanel(*v->window, p.x - s->last.x, p.y - s->last.y, client.width(),
                           std::max(client.height() - v->rows_top, 1));
    s->last = p;
    gui::UpdateWindow(v->record->window);
    return true;
}
void drag_scroll(View& v, int32_t x, int32_t y) {
    if (!v.record || !v.window) return;
    ScrollDrag s{&v, {x, y}};
    app::TrackMouseWhileDown(v.record, &scroll_step, &s);
}

// A click on the link toggle, a type tab or a row (modifier bits 0x01/0x02 extend, 0x04 Shift).
int32_t surface_window_click(intptr_t, intptr_t, intptr_t) {
    View* v = view_of_record(app::CurrentWindowRecord());
    if (!v || !v->window) return 0;
    // The click's own place (client coordinates), as the shell took it from the message.
    const int32_t mx = app::Mouse().lastMousePoint.x, my = app::Mouse().lastMousePoint.y;
    const uint16_t modifiers = app::MainLoop().modifierState;
    const bool on_part =
        std::any_of(v->hits.begin(), v->hits.end(), [&](const Hit& h) { return h.inside(mx, my); });
    if (!on_part) {
        drag_scroll(*v, mx, my);
        return 0;
    }
    for (const Hit& h : v->hits) {
        if (!h.inside(mx, my)) continue;
        SurfaceWindow& w = *v->window;
        if (h.what == -3)
            w.link = !w.link;
        else if (h.what == -5)
            ToggleSpecialParameters(w);
        else if (h.what == -4)
            drag_splitter(*v, my);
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

bool HasElementsToSelect() {
    Handle d = CurrentSurfaceDevice();
    return d && platform::le16(d->data + devhdr::kElementCount) > 0;
}

// The device window's own menus. Cut, Copy, Clear, Initialize and "Load and transmit File..."
// wait for the element transfer and stay grey; Paste is never enabled here.
int16_t with_front_device(int16_t a, int32_t (*command)(int32_t)) {
    SurfaceWindow* w = CurrentSurfaceWindow();
    if (!w || (w->kind != kDeviceWindow && w->kind != kDeviceEditorWindow) || !w->device) return 0;
    const int32_t r = DispatchWindowWithDevice(*w, [&] { return command(a); });
    if (!(a & app::kMenuAsksEnabled)) RedrawSurfaceWindow(w);
    return int16_t(r);
}
int16_t select_all_item(int16_t a) {
    return with_front_device(a, [](int32_t arg) -> int32_t {
        if (arg & app::kMenuAsksEnabled) return HasElementsToSelect() ? 1 : 0;
        SelectAllSurfaceElements(1);
        return 1;
    });
}
int16_t rename_item(int16_t a) {
    return with_front_device(a, [](int32_t arg) { return RenameSurfaceElementCommand(arg); });
}
int16_t never_enabled(int16_t) {
    return 0;
}
} // namespace
} // namespace mizar::hardware::surface
#include "app/menu_list_macros.h"
namespace mizar::hardware::surface {
namespace {
app::MenuItem g_device_edit[] = {
    ITEM(" Cu&t|^X|Cuts the selection and moves it to the Clipboard", app::MenuNotBuilt,
         app::kMenuAsksEnabled),
    ITEM(" &Copy|^C|Copies the selection to the Clipboard", app::MenuNotBuilt, app::kMenuAsksEnabled),
    ITEM(" &Paste|^V|Places the Clipboard contents at the insertion point", never_enabled,
         app::kMenuAsksEnabled),
    ITEM(" C&lear|DEL|Deletes the selection", app::MenuNotBuilt, app::kMenuAsksEnabled),
    SEP,
    ITEM(" Select &All|^A|Selects all Entries or text", select_all_item, app::kMenuAsksEnabled),
    END};
app::MenuItem g_device_entry[] = {
    ITEM(" &Load and transmit File...|^L|Loads a file and transmits its contents to the device(s)",
         app::MenuNotBuilt, app::kMenuAsksEnabled),
    ITEM(" &Initialize|^I|Initializes the parameters of the selected Entries", app::MenuNotBuilt,
         app::kMenuAsksEnabled),
    ITEM(" &Rename|^mN|Opens a window to rename the selected entry", rename_item, app::kMenuAsksEnabled),
    END};
app::MenuItem g_device_bar[] = {SUB(" &Edit ", g_device_edit),
                                SUB(" &Entry ||Commands for Entries", g_device_entry), END};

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
    if (w.kind == kDeviceWindow || w.kind == kDeviceEditorWindow) {
        v->record->menus = g_device_bar;
        app::WindowMenusChanged(v->record);
    }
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
uint16_t modifier_word() {
    return app::MainLoop().modifierState;
}
void show_status(const std::string& text) {
    app::SetStatusBarText(text);
}

// The element's row in the front device window: scrolled into view when found.
int32_t find_value_object(int32_t k) {
    SurfaceWindow* w = CurrentSurfaceWindow();
    if (!w || (w->kind != kDeviceWindow && w->kind != kDeviceEditorWindow) ||
        w->device != CurrentSurfaceDevice())
        return 0;
    const std::vector<int32_t> rows = VisibleElementRows(*w);
    const auto at = std::find(rows.begin(), rows.end(), k);
    if (at == rows.end()) return 0;
    const int32_t y = int32_t(at - rows.begin()) * kDeviceRowHeight;
    View* v = view_of(*w);
    int32_t visible = 10 * kDeviceRowHeight;
    if (v && v->record && v->record->window)
        visible = std::max(gui::GetClientRect(v->record->window).height() - v->rows_top, kDeviceRowHeight);
    if (y < w->scroll) w->scroll = y;
    if (y + kDeviceRowHeight > w->scroll + visible) w->scroll = y + kDeviceRowHeight - visible;
    if (v) invalidate(v);
    return 1;
}

// A click tracked over the window's rows: each element row the mouse crosses whose record lies
// in [start, end) is handed to `each` once.
struct TrackRun {
    View* view;
    const uint8_t *start, *end;
    int32_t (*each)(const void*, int32_t, int32_t, const uint8_t*);
    std::vector<int32_t> done;
};
bool track_step(gui::Point p, void* context) {
    auto* t = static_cast<TrackRun*>(context);
    if (!t->view->window) return false;
    Handle d = t->view->window->device;
    for (const Hit& h : t->view->hits) {
        if (h.element < 0 || !h.inside(p.x, p.y) || !d) continue;
        const uint8_t* data = d->data + kDeviceHeaderBytes + kElementBytes * uint32_t(h.element);
        if (data < t->start || data >= t->end) continue;
        if (std::find(t->done.begin(), t->done.end(), h.element) != t->done.end()) continue;
        t->done.push_back(h.element);
        t->each(&h, p.x, p.y, data);
    }
    return true;
}
void track_panel(SurfaceWindow& w, const uint8_t* start, const uint8_t* end,
                 int32_t (*each)(const void*, int32_t, int32_t, const uint8_t*), int32_t) {
    View* v = view_of(w);
    if (!v || !v->record) return;
    TrackRun t{v, start, end, each, {}};
    track_step({app::Mouse().lastMousePoint.x, app::Mouse().lastMousePoint.y}, &t);
    app::TrackMouseWhileDown(v->record, &track_step, &t);
    invalidate(v);
}

// The in-place name entry over the element's row, in the window's content.
bool begin_row_entry(SurfaceWindow& w, int32_t k, char* buffer, int32_t max_length, void (*done)()) {
    View* v = view_of(w);
    if (!v || !v->record) return false;
    for (const Hit& h : v->hits) {
        if (h.what != -2 || h.element != k) continue;
        view::EditorWindow* ew = view::EditorWindowOfRecord(v->record);
        if (ew) view::SetCurrentContent(ew->content());
        const int32_t rect[4] = {h.x + 46, h.y, std::max(h.w - 50, 40), h.h};
        view::SpecBeginTextEntry(buffer, max_length, rect);
        view::EntryField().end_routine = done;
        invalidate(v);
        return view::EntryField().open;
    }
    return false;
}

// Slots 160 and 159: a module's page draws the host's row of element k, or its marker box.
intptr_t draw_element_row_slot(int32_t x, int32_t y, int32_t width, int32_t k) {
    Handle d = CurrentSurfaceDevice();
    if (!d || k < 0 || k >= platform::le16(d->data + devhdr::kElementCount)) return 0;
    char number[kSurfaceLabelChars + 1];
    SurfaceElementNumberLabel(number, k);
    app::DrawStringTransparent(x + 4, y + 1, number);
    // Text wider than the column is drawn condensed.
    const std::string name = DeviceElementRowName(d, k);
    if (app::TextWidth(name) > width - 52)
        app::DrawStringSmall(x + 48, y + 1, name);
    else
        app::DrawStringTransparent(x + 48, y + 1, name);
    return 0;
}
intptr_t draw_marker_slot(int32_t x, int32_t y, int32_t selected) {
    app::PushTextColor();
    app::SetForeColorRef(app::ColorSlot(selected ? 1 : 15));
    app::FillBox(x, y, kRowMarker, kRowMarker);
    app::PopTextColor();
    app::FrameBox(x, y, kRowMarker, kRowMarker);
    return 0;
}
// Slot 255: the element list object a module's page can hold; it draws the front device
// window's rows.
view::SpecEntry g_element_list_entry;
void draw_element_list(view::SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    SurfaceWindow* w = CurrentSurfaceWindow();
    if (w && view::Port().drawing) draw_rows(*w, x, y, w->width - 24);
}
} // namespace

int32_t PassKeyToSurfacePanel() {
    if (view::EntryField().open) return -1;
    view::ValueEditing().event_reason = 2; // a key
    SurfaceWindow* w = CurrentSurfaceWindow();
    Handle locked = w && (w->kind == kDeviceWindow || w->kind == kDeviceEditorWindow) ? w->device : nullptr;
    const bool was_locked = locked && (locked->flags & app::kHandleLocked);
    if (locked) app::HandleLock(locked);
    const int32_t r = view::SpecHandleKey(int32_t(g_current_key));
    if (locked && !was_locked) app::HandleUnlock(locked);
    return int16_t(r) == -2 ? 1 : 0; // 0xFFFE: the key was not used
}
void SetSurfacePanelKey(intptr_t key) {
    g_current_key = key;
}

void InstallSurfaceWindowViews() {
    SurfaceWindowServices& sv = SurfaceWindowServicesSet();
    sv.modifiers = &modifier_word;
    sv.show_status = &show_status;
    sv.track = &track_panel;
    sv.begin_text_entry = &begin_row_entry;
    SetSurfaceValueObjectFinder(&find_value_object);
    g_element_list_entry.kind = view::kSpecProcedure;
    g_element_list_entry.op2 = view::SpecOperand::Of(static_cast<view::SpecRoutine>(&draw_element_list));
    SurfaceHostTable[HostSlot(159)] = reinterpret_cast<void*>(&draw_marker_slot);
    SurfaceHostTable[HostSlot(160)] = reinterpret_cast<void*>(&draw_element_row_slot);
    SurfaceHostTable[HostSlot(255)] = &g_element_list_entry;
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
