// Surface windows as MDI children: each window's panel root is a procedure that draws the device
// window (link toggle, name and fields, the type strip, the element rows) from the layer's record.
#include "hardware/windows/device_window_view.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include <png.h>

#include "app/menu_items.h"
#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/platform/gdi_device.h"
#include "app/platform/main_loop_state.h"
#include "app/status_bar.h"
#include "app/window_record.h"
#include "environment/track_mixer.h"
#include "graphics/pixel_transfer.h"
#include "hardware/surface/assignment_list.h"
#include "hardware/surface/device_undo.h"
#include "hardware/surface/files.h"
#include "hardware/surface/install.h"
#include "hardware/surface/modinfo.h"
#include "hardware/surface/monitor.h"
#include "hardware/surface/refresh.h"
#include "hardware/surface/scan.h"
#include "hardware/surface/setup.h"
#include "hardware/surface/transfer.h"
#include "hardware/windows/assignment_drag_view.h"
#include "hardware/windows/assignment_window_view.h"
#include "hardware/windows/group_settings_panel.h"
#include "hardware/windows/monitor_window_view.h"
#include "hardware/windows/panel_services_view.h"
#include "hardware/windows/surface_prefs_window.h"
#include "platform/gui/screens.h"
#include "platform/gui/window.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/spec.h"
#include "viewengine/typed_entry.h"
#include "viewengine/value_editing.h"

namespace mizar::hardware::surface {

namespace {
// The label width is a floor that label_width() raises for wider fonts. The field column is a
// ceiling: the second column of header fields starts 190 pixels in, or at half the width when the
// window is narrower than 380. The row marker is the side of a square box.
constexpr int32_t kFieldLabelWidth = 70, kFieldColumn = 190, kRowMarker = 7;

// Where the last paint put the clickable parts (client coordinates).
struct Hit {
    int32_t x, y, w, h;
    // Further codes: -4 is the splitter and -5 the "Special Parameters" toggle, and the constants
    // beside the drawing code cover -10 to -63. surface_window_click() takes -1 and above for type
    // tabs, so a new kind of part needs an unused code below -1 and a branch ahead of that test.
    int what; // -6 the device name, -3 the link toggle, -2 nothing, -1 "All", 0.. a type tab
    // Which one of several like parts was drawn: an element number, a settings row, a page, a
    // model row or a place in SetupItems(), depending on `what`. Parts that occur once keep -1.
    int32_t element = -1;
    // The right and bottom edges are outside: a box at x = 10 with w = 5 takes 10 to 14, so two
    // boxes that touch do not both claim the pixel between them.
    bool inside(int32_t px, int32_t py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
// Ties one window of the surface layer to its shell record and to the panel root that paints it.
// draw_window() rewrites the hits and the layout numbers at each paint; clicks, the wheel, the row
// entry and the tracking read them afterwards. They therefore work on what was last drawn, and
// whatever changes the layout has to call invalidate() so that the numbers catch up.
struct View {
    // Its address is the key in views() and is also written into the window's content, so a View
    // must not be moved or copied while its window lives. The map holds it through a unique_ptr
    // for that reason.
    view::SpecEntry root;
    // Becomes null in close_view(), when the layer drops its window before the shell's window is
    // gone. The handlers test it before they use it.
    SurfaceWindow* window = nullptr;
    app::WindowRecord* record = nullptr;
    // Set by whichever side starts the closing, the shell or the layer, so that the other side
    // does not start it a second time.
    bool closing = false;
    std::vector<Hit> hits;
    int32_t rows_top = 0, rows_height = 0; // where the element list began and how tall it is
    int32_t header_bottom = 0;             // where the header ended (the splitter counts from it)
};
// Set for the length of draw_window() and null otherwise. draw_rows() can also be reached through
// a module's page by draw_element_list(), so the drawing helpers test this pointer before they
// record a hit.
View* g_drawing = nullptr;        // the view whose panel is being drawn
// The tracking steps receive just their own drag state, so the view reaches them through this
// pointer. The rubber band uses it too. Both drags clear it once the mouse tracking returns.
View* g_icon_drag_view = nullptr; // the Setup window whose icons are being dragged
// Owns the views. Erasing an entry destroys its View, so a View pointer held across a call that
// may close the window has to be looked up again before use.
std::map<view::SpecEntry*, std::unique_ptr<View>>& views() {
    static std::map<view::SpecEntry*, std::unique_ptr<View>> v;
    return v;
}
// Compares addresses and does not read the window, which makes it the test for "is this window
// still there" after a command that may have closed it. Null means that its view is gone.
View* view_of(const SurfaceWindow& w) {
    for (auto& [k, v] : views())
        if (v->window == &w) return v.get();
    return nullptr;
}
// The shell's handlers learn their window from the current record alone, so this is their way back
// to the view. Until create_view() has stored the new record, that record matches no view and a
// paint arriving that early draws nothing.
View* view_of_record(const app::WindowRecord* r) {
    for (auto& [k, v] : views())
        if (v->record == r) return v.get();
    return nullptr;
}

// The block holds names in slots of 32 bytes: index 2 is bytes 64 to 95 and needs a block of at
// least 96 bytes. A name may fill its slot without a terminator, hence strnlen(). A missing block
// or an index out of range gives an empty string, for which the header shows a number or "any"
// instead.
std::string port_name(Handle names, int index) {
    if (!names || index < 0 || uint32_t(32 * (index + 1)) > app::HandleGetSize(names)) return {};
    const char* p = reinterpret_cast<const char*>(names->data + 32 * index);
    return std::string(p, strnlen(p, 32));
}

// The label column fits the widest label of the window's font.
int32_t label_width() {
    // Measured at each call, so a changed font takes effect with the next paint. Each label gets
    // 10 pixels of gap; a label 75 pixels wide moves the values to 85, while labels up to 60 leave
    // the floor of 70 in force.
    int32_t w = kFieldLabelWidth;
    for (const char* l : {"Out Port", "Input:", "Device ID", "Module", "Model", "Version"})
        w = std::max(w, app::TextWidth(l) + 10);
    return w;
}
// Answers the y of the next field, so calls are chained through one running coordinate. A line
// takes at least 14 pixels plus 2 of gap, even in a very small font.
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
        // The places may wrap into several rows, so the lowest one counts, not the last. Four
        // pixels of gap are included for whatever is drawn below.
        bottom = std::max(bottom, places[i].y + kDeviceHeaderIcon + 4);
    }
    return bottom;
}

// "Special Parameters": an 11-pixel toggle, and below it while open the module's settings panel,
// framed, its title in colour 15 on 14: a row per setting (its label and value box), buttons and
// text lines. A click on a value box steps it (its left half down, its right half up).
constexpr int kModulePanelHit = -60, kGroupPanelHit = -61;
int32_t draw_special_parameters(SurfaceWindow& w, int32_t x, int32_t y, int32_t width) {
    // Without special parameters y comes back unchanged and no hit is recorded, so the rest of the
    // window moves up with no gap.
    if (!HasSpecialParameters(w)) return y;
    const bool open = SpecialParametersOpen(w);
    const int32_t line = std::max<int32_t>(app::Gdi().line_height, 11);
    // Half of the spare line height goes above the toggle: with a 17-pixel line the box starts 3
    // pixels down. The line is at least 11 pixels high, so this offset cannot be negative.
    app::FrameBox(x + 4, y + (line - 11) / 2, 11, 11);
    if (open) app::FillBox(x + 7, y + (line - 11) / 2 + 3, 5, 5);
    app::DrawStringTransparent(x + 20, y, "Special Parameters");
    // The clickable part ends at 200 pixels even in a wide window, so a click far to the right of
    // the words does not toggle the panel.
    if (g_drawing) g_drawing->hits.push_back({x, y, std::min(width, 200), line, -5});
    y += line + 4;
    if (!open) return y;
    Handle d = w.device;
    const int32_t top = y, inner = std::max(width - 8, 120);
    app::PushTextColor();
    // The title bar: light text on a dark band, as the frame's captions.
    app::SetForeColorRef(0x02604030);
    // FillBox paints in the current fore colour, as the text does. The band therefore needs its
    // dark colour set first and the title its light one afterwards; the push and pop around them
    // give the caller its colour back.
    app::FillBox(x + 4, y, inner, line + 2);
    app::SetForeColorRef(0x02FFFFFF);
    app::DrawStringTransparent(x + 8, y + 1, ModuleSettingsTitle(d));
    app::PopTextColor();
    y += line + 6;
    // The value boxes line up at the right edge: with an inner width of 300 they start at x + 214
    // and end at x + 298, 6 pixels inside the frame. The lower limit of 120 on the inner width
    // keeps an 84-pixel box within the panel.
    const int32_t row_h = line + 6, box_w = 84, box_x = x + 4 + inner - box_w - 6;
    const std::vector<SurfacePanelRow> rows = ModuleSettingsRows(d);
    for (size_t i = 0; i < rows.size(); ++i) {
        const SurfacePanelRow& r = rows[i];
        // The place in the whole list names the row, both when its text is fetched and when a
        // click comes back to EditModuleSettingsRow(). A row of a kind that is not drawn still
        // uses up its number.
        const int row = int(i);
        if (r.kind == kPanelSwitch || r.kind == kPanelNumber) {
            app::DrawStringTransparent(x + 10, y + 2, r.label ? r.label : "");
            app::FrameBox(box_x, y, box_w, line + 4);
            app::DrawStringRight(box_x + box_w - 5, y + 2, ModuleSettingsText(d, row, 0, nullptr));
            if (g_drawing) g_drawing->hits.push_back({box_x, y, box_w, line + 4, kModulePanelHit, row});
            y += row_h;
        } else if (r.kind == kPanelButton) {
            const std::string label = r.label ? r.label : "";
            const int32_t bw = app::TextWidth(label) + 24;
            app::FrameBox(x + 10, y, bw, line + 4);
            app::FrameBox(x + 11, y + 1, bw - 2, line + 2);
            app::DrawStringTransparent(x + 22, y + 2, label);
            if (g_drawing) g_drawing->hits.push_back({x + 10, y, bw, line + 4, kModulePanelHit, row});
            y += row_h + 2;
        } else if (r.kind == kPanelText) {
            // Stays -1 unless ModuleSettingsText() writes a bar length here; 0 is a real but empty
            // bar. The call receives the bar's full width so that it can answer in pixels.
            int32_t bar = -1;
            const int32_t bar_w = inner - 20;
            const std::string label = r.label ? r.label : "";
            app::DrawStringTransparent(
                x + 10, y + 2, label + (label.empty() ? "" : " ") + ModuleSettingsText(d, row, bar_w, &bar));
            y += row_h;
            if (bar >= 0) {
                app::FrameBox(x + 10, y, bar_w, 8);
                // The fill is held within the bar's frame: for a bar 280 wide it is at most 278,
                // and a longer value draws as full.
                app::FillBox(x + 11, y + 1, std::clamp(bar, 0, bar_w - 2), 6);
                y += 12;
            }
        }
    }
    // The frame comes last because its height is known only after the rows are laid out.
    app::FrameBox(x + 4, top, inner, y - top + 2);
    return y + 6;
}

// PNG data decoded on white where it is transparent; null when it is damaged.
std::unique_ptr<app::GdiImage> decode_png(const uint8_t* png, uint32_t length) {
    std::unique_ptr<app::GdiImage> out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Reading the header gives the size before any pixel memory is taken. The limit of 4096 a side
    // caps the RGBA buffer at 64 MiB, and a PNG has to be longer than its 8-byte signature.
    if (png && length > 8 && png_image_begin_read_from_memory(&image, png, length) && image.width > 0 &&
        image.height > 0 && image.width <= 4096 && image.height <= 4096) {
        // The format is chosen between the two read calls: the first fills the image structure in,
        // and the second converts the pixels to what is set here. PNG_IMAGE_SIZE also depends on
        // it, so it has to be set before the buffer is sized.
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
        if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
            out = std::make_unique<app::GdiImage>();
            out->width = int32_t(image.width), out->height = int32_t(image.height);
            out->pixels.resize(size_t(out->width) * size_t(out->height));
            for (size_t i = 0; i < out->pixels.size(); ++i) {
                const uint8_t* p = &rgba[i * 4];
                // Alpha weighs the colour against white. A component of 100 at alpha 128 gives
                // (12800 + 32385) / 255 = 177; alpha 0 gives 255 and alpha 255 leaves the
                // component as it is.
                auto over_white = [&](int c) { return uint32_t((p[c] * p[3] + 255 * (255 - p[3])) / 255); };
                out->pixels[i] = over_white(0) | over_white(1) << 8 | over_white(2) << 16;
            }
        }
    }
    // Releases what libpng still holds when reading stopped between the two calls, and does
    // nothing when there is nothing left to release. It runs on each path for that reason.
    png_image_free(&image);
    return out;
}
// A model's picture decoded once.
const app::GdiImage* decoded_picture(const SurfacePicture* pic) {
    // A failed decode is kept as a null entry, so a damaged picture is not tried again at each
    // paint. The key is the record's address and entries are not dropped, so a picture record has
    // to keep its address and its data while the program uses it.
    static std::map<const SurfacePicture*, std::unique_ptr<app::GdiImage>> cache;
    auto it = cache.find(pic);
    if (it != cache.end()) return it->second.get();
    return (cache[pic] = decode_png(pic->png, pic->length)).get();
}
// A picture record's image decoded once, under its data, size and identifier.
const app::GdiImage* decoded_record(const SurfacePictureRecord& r) {
    using Key = std::tuple<const uint8_t*, uint32_t, uint32_t>;
    // The address alone would not do for these records: the size and identifier tell a new picture
    // from an old one whose memory was used again. Damaged data is remembered as null here too.
    static std::map<Key, std::unique_ptr<app::GdiImage>> cache;
    const Key key{r.data, r.size, r.id};
    auto it = cache.find(key);
    if (it != cache.end()) return it->second.get();
    return (cache[key] = decode_png(r.data, r.size)).get();
}
// Nearest-pixel scaling into an image of the drawn size, drawn opaque.
void draw_scaled(const app::GdiImage& img, int32_t x, int32_t y, int32_t w, int32_t h) {
    app::GdiImage scaled;
    scaled.width = w, scaled.height = h;
    // Both sizes have to be positive. Each target pixel reads column px * img.width / w, which
    // stays below the image's width because px is below w: an image 100 wide drawn 50 wide takes
    // column 20 for pixel 10.
    scaled.pixels.resize(size_t(w) * size_t(h));
    for (int32_t py = 0; py < h; ++py)
        for (int32_t px = 0; px < w; ++px)
            scaled.pixels[size_t(py) * size_t(w) + size_t(px)] =
                img.at(px * img.width / w, py * img.height / h);
    app::DrawImage(x, y, scaled, app::GdiRect{0, 0, w, h});
}

// The picture's size in a header `room` pixels wide: at most 1.5 times its own width and 100
// pixels high, the proportions kept.
void picture_size(int32_t pw, int32_t ph, int32_t room, int32_t* w, int32_t* h) {
    *w = std::max(std::min(room, pw * 3 / 2), 1);
    *h = std::max(ph * *w / std::max(pw, 1), 1);
    // The height limit overrides the width found first. A 200 x 100 picture with 400 pixels of
    // room becomes 300 x 150, which is too high, and ends as 200 x 100. The divisors and results
    // are held at 1 or more, so a picture of zero size cannot divide by zero.
    if (*h > 100) {
        *h = 100;
        *w = std::max(pw * 100 / std::max(ph, 1), 1);
    }
}

// The device window leaves pictures out in the plain look; the Setup and Install windows always
// show them (`any_look`).
int32_t draw_model_picture(const SurfaceModelRecord* model, int32_t x, int32_t y, int32_t width,
                           bool any_look = false) {
    // Each reason for not drawing answers y unchanged, so the text below closes up; a drawn
    // picture adds its height and 4 pixels.
    if (!model || !model->picture) return y;
    if (!any_look && view::PanelLook() == uint32_t(view::PanelLookKind::Plain)) return y;
    const app::GdiImage* img = decoded_picture(model->picture);
    if (!img) return y;
    int32_t w = 0, h = 0;
    picture_size(img->width, img->height, width, &w, &h);
    draw_scaled(*img, x, y, w, h);
    return y + h + 4;
}
int32_t draw_picture(Handle d, int32_t x, int32_t y, int32_t width) {
    return draw_model_picture(SurfaceDeviceDescriptionOf(d), x, y, width);
}

// ---- The Install window: column titles, a row per offered model, the first selected model's
// picture and the four buttons. Hit codes: -10.. the titles, -20.. the buttons, -30 a row.
constexpr int kInstallTitleHit = -10, kInstallButtonHit = -20, kInstallRowHit = -30;
constexpr int32_t kInstallModelColumn = 96, kInstallModuleColumn = 344, kInstallMinRows = 4,
                  kInstallPictureHeight = 104;
// The order is fixed by the code: button b is hit code -20 - b, and click_install() and
// install_button_enabled() both go by this index.
const char* const kInstallButtons[4] = {"Scan", "Scan all", "Add", "Done"};

// Drops bytes from the end until the text fits, measuring again each time. A width of zero or less
// leaves an empty string, which ends the loop.
std::string fit_install_text(std::string text, int32_t width) {
    while (!text.empty() && app::TextWidth(text) > width)
        text.pop_back();
    return text;
}

bool install_button_enabled(int b) {
    // "Scan" and "Add" want a selection; "Scan all" and "Done" are always there.
    return b == 1 || b == 3 || AnyModelSelected();
}

// Stops at the first selected row. If that row's module or module information is missing the
// answer is null; a later selected row is not tried.
const SurfaceModelRecord* first_selected_model() {
    for (int32_t r = 0; r < ModelListCount(); ++r) {
        Handle e = ModelListEntry(r);
        if (!(e->data[offered::kFlags] & offered::kSelected)) continue;
        SurfaceModule* m = SurfaceModuleForType(OfferedModelType(e));
        return m && m->modinfo ? SurfaceDeviceDescriptionAt(m->modinfo, OfferedModelIndex(e)) : nullptr;
    }
    return nullptr;
}

int32_t draw_install(SurfaceWindow& w, int32_t x, int32_t y, int32_t width) {
    width = std::max(width, int32_t(436));
    const int32_t line = std::max<int32_t>(app::Gdi().line_height, 14);
    const int32_t title_h = line + 4;
    const char* titles[3] = {"Manufacturer", "Model", "Module"};
    // The columns widen with the font: the titles and the rows' texts stay inside them.
    const int32_t model_column = std::max(kInstallModelColumn, app::TextWidth(titles[0]) + 16);
    // The distance between the second and third column is kept when the first one grows. Normally
    // it is 344 - 96 = 248, so a first column widened to 110 puts the modules at 358, unless the
    // sample text needs still more.
    const int32_t module_column = model_column + std::max(kInstallModuleColumn - kInstallModelColumn,
                                                          app::TextWidth("A model whose name is") + 16);
    width = std::max(width, module_column + app::TextWidth("Generic SysEx") + 8);
    // The fourth entry is the right edge, not a column. With it the width of each title is the
    // difference between its entry and the next.
    const int32_t columns[4] = {x + 4, x + model_column, x + module_column, x + width};
    const int32_t row_h = std::max<int32_t>(kDeviceRowHeight, line + 2);
    for (int c = 0; c < 3; ++c) {
        app::FrameBox(columns[c] - 3, y, columns[c + 1] - columns[c] - 2, title_h);
        // A second frame inside the first marks the column the list is sorted by. Mode 3, which
        // click_install() sets for modifier 0x08, equals no column number, so then no title is
        // marked.
        if (ModelListSortMode() == c)
            app::FrameBox(columns[c] - 2, y + 1, columns[c + 1] - columns[c] - 4, title_h - 2);
        app::DrawStringTransparent(columns[c] + 2, y + 2, titles[c]);
        if (g_drawing)
            g_drawing->hits.push_back(
                {columns[c] - 3, y, columns[c + 1] - columns[c] - 2, title_h, kInstallTitleHit - c});
    }
    y += title_h + 2;
    const int32_t rows = ModelListCount();
    // Scrolling goes by whole rows: a scroll of 50 with rows of 20 leaves out two rows and starts
    // exactly on the third. The hits below carry the true row number, not the place on the screen.
    const size_t skip = size_t(std::max(w.scroll, 0) / row_h);
    int32_t ry = y;
    for (int32_t r = int32_t(skip); r < rows; ++r, ry += row_h) {
        Handle e = ModelListEntry(r);
        const uint8_t flags = e->data[offered::kFlags];
        const bool selected = flags & offered::kSelected;
        app::PushTextColor();
        if (selected) {
            app::FillBox(x, ry, width, row_h);
            app::SetForeColorRef(0xFFFFFF);
        } else if (flags & offered::kGrey) {
            app::SetForeColorRef(0x808080);
        }
        SurfaceModule* m = SurfaceModuleForType(OfferedModelType(e));
        app::DrawStringTransparent(
            columns[0], ry + 1,
            fit_install_text(SurfaceManufacturerName(OfferedManufacturer(e)), model_column - 12));
        app::DrawStringTransparent(columns[1], ry + 1,
                                   fit_install_text(OfferedModelName(e), module_column - model_column - 8));
        app::DrawStringTransparent(
            columns[2], ry + 1, fit_install_text(m ? m->Name() : std::string(), width - module_column - 4));
        app::PopTextColor();
        if (g_drawing) g_drawing->hits.push_back({x, ry, width, row_h, kInstallRowHit, r});
    }
    // The space is counted in rows still shown, with a minimum of four, so a short list does not
    // pull the picture and the buttons up. Ten models with two scrolled out take eight rows; two
    // models take four.
    y += std::max(rows - int32_t(skip), kInstallMinRows) * row_h + 4;
    app::EraseBox(x, y, width + 8, kInstallPictureHeight + 40);
    app::DrawHLine(x, y, width);
    // The picture of the first selected model.
    if (const SurfaceModelRecord* model = first_selected_model())
        draw_model_picture(model, x + 4, y + 4, width - 8, true);
    y += kInstallPictureHeight;
    const int32_t bw = std::max<int32_t>(80, app::TextWidth("Scan all") + 20), bh = line + 8;
    int32_t bx = x + 4;
    for (int b = 0; b < 4; ++b, bx += bw + 8) {
        app::FrameBox(bx, y, bw, bh);
        app::PushTextColor();
        // The same test that click_install() makes, so a grey button is also one that ignores the
        // click. Its hit is recorded all the same.
        if (!install_button_enabled(b)) app::SetForeColorRef(0x808080);
        app::DrawStringTransparent(bx + (bw - app::TextWidth(kInstallButtons[b])) / 2, y + 4,
                                   kInstallButtons[b]);
        app::PopTextColor();
        if (g_drawing) g_drawing->hits.push_back({bx, y, bw, bh, kInstallButtonHit - b});
    }
    return y + bh + 4;
}

// ---- The Setup window: the computer and the devices as icons joined by lines, or as a list.
// Hits: -40 an item (element = its place in SetupItems, 0 the computer).
constexpr int kSetupItemHit = -40;
constexpr int32_t kSetupPictureW = kSetupDefaultPictureWidth, kSetupPictureH = kSetupPictureHeight,
                  kSetupLabelH = 14;
constexpr int32_t kSetupLineDrop = 24; // the connection lines run this far below the icons' tops

// Turns an item back into its place in SetupItems(), the number that Setup hits carry. An item not
// in the list gives -1, which click_setup() ignores.
int32_t setup_index(Handle item) {
    const std::vector<Handle> items = SetupItems();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == item) return int32_t(i);
    return -1;
}

// Mode bit 0x10 means that no number is shown. Otherwise bit 0x01 decides whether the stored
// number is shown as it is or counted from one: a stored 0 reads "1" without the bit and "0" with
// it.
std::string setup_id_text(Handle d) {
    const uint8_t mode = d->data[devhdr::kMode];
    if (mode & 0x10) return {};
    return std::to_string(d->data[devhdr::kDeviceId] + ((mode & 0x01) ? 0 : 1));
}

std::string thousands(uint32_t n) {
    std::string digits = std::to_string(n), out;
    // A comma goes in front of a digit when the digits from there on are a multiple of three. In
    // 1234567 that is so at places 1 and 4, which gives 1,234,567; the test on i keeps a comma
    // from leading the number.
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// The computer: a small monitor on its stand.
void draw_computer(int32_t cx, int32_t top) {
    app::FrameBox(cx - 16, top, 32, 22);
    app::FrameBox(cx - 13, top + 3, 26, 16);
    app::FillBox(cx - 3, top + 22, 6, 4);
    app::FillBox(cx - 10, top + 26, 20, 3);
}

// The default picture in a w x h box: a panel with a row of knobs and a fader slot.
void draw_default_picture(int32_t x, int32_t y, int32_t w, int32_t h) {
    app::FrameBox(x, y + h / 8, w, h - h / 4);
    // The step is at least the knob plus 2, so knobs do not touch and the loop always advances. A
    // 70 x 48 box gets 8-pixel knobs every 10 pixels, six in all, the last starting at x + 55.
    const int32_t knob = std::max<int32_t>(3, h / 6), step = std::max<int32_t>(knob + 2, w / 7);
    for (int32_t kx = x + step / 2; kx + knob < x + w - 2; kx += step)
        app::FrameBox(kx, y + h / 8 + h / 6, knob, knob);
    app::DrawHLine(x + w / 10, y + h * 5 / 8, w - w / 5);
}

// A device's picture in its cell (its cached copy or its model's), or the default picture.
void draw_device_picture(Handle d, int32_t cx, int32_t top) {
    const SurfacePictureRecord r = SurfaceDevicePicture(d);
    const app::GdiImage* img = r.data ? decoded_record(r) : nullptr;
    const SetupPictureSize size = SetupItemPictureSize(d);
    // An image less than 8 pixels on a side counts as no picture, just as missing or damaged data
    // does. A smaller picture is centred in the cell's height, so the labels below stay on one
    // line.
    if (img && img->width >= 8 && img->height >= 8) {
        draw_scaled(*img, cx - size.width / 2, top + (kSetupPictureH - size.height) / 2, size.width,
                    size.height);
        return;
    }
    draw_default_picture(cx - kSetupPictureW / 2, top, kSetupPictureW, kSetupPictureH);
}

// PNG data with its own transparency kept: pixels in the graphics engine's order, alpha not
// premultiplied. Null when the data is damaged.
struct RgbaPicture {
    int32_t width = 0, height = 0;
    std::vector<graphics::Color> pixels;
};
std::unique_ptr<RgbaPicture> decode_png_rgba(const uint8_t* png, uint32_t length) {
    std::unique_ptr<RgbaPicture> out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png && length > 8 && png_image_begin_read_from_memory(&image, png, length) && image.width > 0 &&
        image.height > 0 && image.width <= 4096 && image.height <= 4096) {
        // BGRA is the order in which graphics::Color lies in memory, because the bytes are copied
        // straight over it below. The copy also needs that type to be 4 bytes; changing its layout
        // means changing this format.
        image.format = PNG_FORMAT_BGRA;
        std::vector<uint8_t> bgra(PNG_IMAGE_SIZE(image));
        if (png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr)) {
            out = std::make_unique<RgbaPicture>();
            out->width = int32_t(image.width), out->height = int32_t(image.height);
            out->pixels.resize(size_t(out->width) * size_t(out->height));
            std::memcpy(out->pixels.data(), bgra.data(), out->pixels.size() * 4);
        }
    }
    png_image_free(&image);
    return out;
}
// Keeps its own cache apart from decoded_record(): that one has already mixed the picture with
// white and has no alpha left for composing it over a background.
const RgbaPicture* decoded_rgba(const SurfacePictureRecord& r) {
    using Key = std::tuple<const uint8_t*, uint32_t, uint32_t>;
    static std::map<Key, std::unique_ptr<RgbaPicture>> cache;
    const Key key{r.data, r.size, r.id};
    auto it = cache.find(key);
    if (it != cache.end()) return it->second.get();
    return (cache[key] = decode_png_rgba(r.data, r.size)).get();
}

// Host slot 324 draws into the panel being drawn: the picture is composed with what lies under
// it, with the opacity in the low byte of `alpha` and, when `flags` is not 0, multiplied (the
// squared multiply of the graphics engine) instead of laid over. At its own size it is copied
// pixel for pixel, at any other size scaled to the nearest pixel.
void draw_surface_picture(const SurfacePictureRecord& r, int32_t x, int32_t y, int32_t w, int32_t h,
                          int32_t flags, int32_t alpha) {
    const uint8_t opacity = uint8_t(alpha & 0xFF);
    // Opacity 0 draws nothing, not even the default picture. The size limits come before the
    // buffers, which take w * h pixels.
    if (!view::Port().drawing || opacity == 0 || w <= 0 || h <= 0 || w > 4096 || h > 4096) return;
    const RgbaPicture* img = r.data ? decoded_rgba(r) : nullptr;
    if (!img) {
        draw_default_picture(x, y, w, h);
        return;
    }
    // Starts as the background and is overwritten row by row with the composed result, so one
    // buffer serves for both and is drawn in a single call at the end.
    app::GdiImage under;
    if (!app::ReadImage(x, y, w, h, &under)) {
        // A device that keeps no pixels: the picture is laid over the panel's white.
        under.width = w, under.height = h;
        under.pixels.assign(size_t(w) * size_t(h), 0xFFFFFF);
    }
    graphics::PixelTransferInitTables();
    graphics::PixelTransfer transfer;
    graphics::PixelTransferInit(transfer,
                                flags ? graphics::TransferMode::SquareMultiply : graphics::TransferMode::Over,
                                graphics::ChannelMask::Colour, opacity);
    std::vector<graphics::Color> source(static_cast<size_t>(w)), row(static_cast<size_t>(w));
    const bool own_size = w == img->width && h == img->height;
    for (int32_t py = 0; py < h; ++py) {
        // The product is taken in 64 bits before dividing. A picture 100 high drawn 50 high reads
        // row 20 for target row 10; at its own size the division is skipped.
        const int32_t sy = own_size ? py : int32_t(int64_t(py) * img->height / h);
        for (int32_t px = 0; px < w; ++px) {
            const int32_t sx = own_size ? px : int32_t(int64_t(px) * img->width / w);
            source[size_t(px)] = img->pixels[size_t(sy) * size_t(img->width) + size_t(sx)];
            // GDI pixels are 0x00BBGGRR.
            const uint32_t u = under.pixels[size_t(py) * size_t(w) + size_t(px)];
            // The background counts as fully opaque, hence alpha 255. Red is the low byte of a GDI
            // pixel, so the three shifts put the components in the engine's order, and the loop
            // after the transfer undoes that.
            row[size_t(px)] = graphics::ColorRgba(uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), 255);
        }
        // `row` is both the background going in and the result coming out, so it has to be filled
        // anew for each line before this call.
        graphics::PixelTransferSpan(transfer, row.data(), row.data(), source.data(), uint32_t(w), py);
        for (int32_t px = 0; px < w; ++px) {
            const graphics::Color c = row[size_t(px)];
            under.pixels[size_t(py) * size_t(w) + size_t(px)] =
                uint32_t(c.red) | uint32_t(c.green) << 8 | uint32_t(c.blue) << 16;
        }
    }
    app::DrawImage(x, y, under, app::GdiRect{0, 0, w, h});
}

void draw_setup_label(int32_t cx, int32_t y, const std::string& name, bool selected) {
    const int32_t w = app::TextWidth(name) + 2;
    const int32_t h = std::max<int32_t>(kSetupLabelH, app::Gdi().line_height);
    // Selected: light text on a dark box; the connection lines pass behind labels.
    app::PushTextColor();
    app::EraseBox(cx - w / 2, y, w, h);
    if (selected) {
        app::FillBox(cx - w / 2, y, w, h);
        app::SetForeColorRef(0xFFFFFF);
    }
    app::DrawStringTransparent(cx - w / 2 + 1, y, name);
    app::PopTextColor();
}

int32_t draw_setup_icons(int32_t x, int32_t y, int32_t* extent_right) {
    // A null handle stands for the computer, here as in the list from SetupItems(). Its position
    // is needed first because each device's line ends at it.
    const SetupItemState computer = GetSetupItemState(nullptr);
    const int32_t ccx = x + computer.x + kSetupColumn / 2, ccy = y + computer.y;
    // The connection lines first, soft-edged: wide light strokes under narrow dark ones.
    static const uint32_t greys[4] = {0xE0E0E0, 0xC0C0C0, 0x909090, 0x505050};
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d)) {
        const SetupItemState s = GetSetupItemState(d);
        const int32_t dx = x + s.x + kSetupColumn / 2, dy = y + s.y;
        // Each pass is darker and narrower than the one before it. In the opposite order the wide
        // pale stroke would cover the dark core. A line runs straight up or down from the device
        // to the computer's level, then across to the computer.
        for (int pass = 0; pass < 4; ++pass) {
            app::SetPenColorRef(greys[pass]);
            app::SetPenWidth(3 - pass);
            app::DrawLine(dx, dy + kSetupLineDrop, dx, ccy + kSetupLineDrop);
            app::DrawLine(dx, ccy + kSetupLineDrop, ccx, ccy + kSetupLineDrop);
        }
    }
    app::SetPenWidth(1);
    app::SetPenColorRef(0);
    // The canvas measures at least 500 each way, even when there is nothing but the computer on
    // it.
    int32_t right = 500, bottom = 500;
    const std::vector<Handle> items = SetupItems();
    for (size_t i = 0; i < items.size(); ++i) {
        Handle item = items[i];
        const SetupItemState s = GetSetupItemState(item);
        const int32_t cx = x + s.x + kSetupColumn / 2, top = y + s.y;
        // Clears the connection lines from the cell before the picture goes in. This works because
        // all the lines are drawn before the first icon.
        app::EraseBox(cx - kSetupPictureW / 2 - 2, top, kSetupPictureW + 4, kSetupPictureH);
        if (item)
            draw_device_picture(item, cx, top);
        else
            draw_computer(cx, top);
        const std::string name = item ? SurfaceDeviceName(item) : std::string("Computer");
        const int32_t ly = top + kSetupPictureH + 2;
        draw_setup_label(cx, ly, name, s.flags & 1);
        if (item) {
            const std::string id = setup_id_text(item);
            if (!id.empty()) {
                // The number stands to the left of the centred label. With a name 40 pixels wide
                // the label starts 21 left of the centre, and a number 12 wide then starts at 39
                // left of it, 6 pixels clear of the label.
                const int32_t left = cx - (app::TextWidth(name) + 2) / 2;
                app::DrawStringTransparent(left - app::TextWidth(id) - 6, ly, id);
            }
        }
        if (g_drawing)
            g_drawing->hits.push_back({cx - kSetupColumn / 2 + 4, top, kSetupColumn - 8,
                                       kSetupPictureH + kSetupLabelH + 4, kSetupItemHit, int32_t(i)});
        // The right edge is counted from the canvas origin, without x, and goes out through the
        // pointer; the bottom gets y added on return. The caller takes the window's top off the
        // bottom again.
        right = std::max(right, s.x + kSetupColumn + 10);
        bottom = std::max(bottom, s.y + kSetupPictureH + kSetupLabelH + 10);
    }
    if (extent_right) *extent_right = right;
    return y + bottom;
}

int32_t draw_setup_list(int32_t x, int32_t y, int32_t width) {
    const int32_t ch = std::max(app::TextWidth("0"), int32_t(6));
    const int32_t row_h = std::max<int32_t>(kDeviceRowHeight, app::Gdi().line_height + 2);
    // The columns are counted in widths of the digit 0, at least 6 pixels each, so they spread
    // with the font. At 6 pixels the ID column starts at x + 256 and the memory column at x + 286.
    const int32_t cols[4] = {x + 4, x + 4 + 17 * ch, x + 4 + 42 * ch, x + 4 + 47 * ch};
    const char* titles[4] = {"Name", "Port", "ID", "Memory"};
    for (int c = 0; c < 4; ++c)
        app::DrawString(cols[c], y, titles[c]);
    y += row_h + 2;
    app::DrawHLine(x, y - 2, width);
    for (Handle d : SortedDevices(true)) {
        const bool selected = IsSetupItemSelected(d);
        app::PushTextColor();
        if (selected) {
            // The desktop's highlight colours.
            app::SetForeColorRef(gui::SystemColour(13));
            app::FillBox(x, y, width, row_h);
            app::SetForeColorRef(gui::SystemColour(14));
        }
        app::DrawStringTransparent(cols[0], y + 1, fit_install_text(SurfaceDeviceName(d), 16 * ch));
        app::DrawStringTransparent(
            cols[1], y + 1,
            fit_install_text(port_name(SurfacePortNamesBlock(0), d->data[devhdr::kOutPort]), 24 * ch));
        app::DrawStringTransparent(cols[2], y + 1, setup_id_text(d));
        const std::string mem = thousands(SurfaceDeviceMemory(d));
        // Right-aligned at nine character widths into the column, so that the digits of the sizes
        // stand under each other.
        app::DrawStringTransparent(cols[3] + 9 * ch - app::TextWidth(mem), y + 1, mem);
        app::PopTextColor();
        // The list is drawn in sorted order, but the hit has to carry the place in SetupItems(),
        // because click_setup() looks the item up there. The loop's own count would select the
        // wrong device.
        if (g_drawing) g_drawing->hits.push_back({x, y, width, row_h, kSetupItemHit, setup_index(d)});
        y += row_h;
    }
    return y;
}

// A null hit is a click on empty canvas, which clears the selection unless Shift is held.
void click_setup(const Hit* h, uint16_t modifiers, bool double_click) {
    if (!h) {
        if (!(modifiers & 0x04)) DeselectAllSetupItems();
        return;
    }
    const std::vector<Handle> items = SetupItems();
    // The hit dates from the last paint and the items may have changed since, so the place is
    // checked against the present list.
    if (h->element < 0 || size_t(h->element) >= items.size()) return;
    ClickSetupItem(items[size_t(h->element)], modifiers, true, double_click);
}

// The window goes from the next deferred pass: its click or key is still being handled.
void close_install_call(intptr_t, intptr_t, intptr_t) {
    // The window is looked up again instead of being handed over, since it may already have been
    // closed by the time the deferred call runs. Then nothing happens.
    if (SurfaceWindow* w = FindSurfaceWindow(
            nullptr, (uint32_t(kInstallWindow) << 16) | kAnyData | kAnyDevice, nullptr, nullptr))
        CloseSurfaceWindow(w);
}
void close_install_later() {
    QueueSurfaceDeferredCall(&close_install_call, 0, 0, 0);
}

void click_install(const Hit& h, uint16_t modifiers) {
    if (h.what <= kInstallTitleHit && h.what > kInstallTitleHit - 3) {
        // Subtracting turns the code back into a column: -12 gives 2. Modifier 0x08 chooses mode 3
        // whichever title was clicked.
        SetModelListSortMode((modifiers & 0x08) ? 3 : kInstallTitleHit - h.what);
    } else if (h.what == kInstallRowHit) {
        ClickModelRow(h.element, int16_t(modifiers & 0x07));
    } else if (h.what <= kInstallButtonHit && h.what > kInstallButtonHit - 4) {
        const int b = kInstallButtonHit - h.what;
        if (!install_button_enabled(b)) return;
        if (b == 0) ScanSelectedModels();
        if (b == 1) ScanAllModels(0);
        if (b == 2) AddSelectedModelsLater();
        if (b == 3) close_install_later();
    }
}

// Keys of the Install window: Escape closes it; Home, End, Page Up/Down and the arrows move the
// selection with the click's modifier rules. Answers false for keys it does not use.
bool install_key(intptr_t key, uint16_t modifiers) {
    constexpr intptr_t kEscape = 0x1B, kPageUp = 0x21, kPageDown = 0x22, kEnd = 0x23, kHome = 0x24,
                       kUp = 0x26, kDown = 0x28;
    if (key == kEscape) {
        close_install_later();
        return true;
    }
    // Return scans the selected models. It counts as used even with nothing selected, so it does
    // not go on to the panel.
    if (key == 0x0D) {
        if (AnyModelSelected()) ScanSelectedModels();
        return true;
    }
    const int32_t n = ModelListCount();
    // With no rows there is nowhere to move and the clamp below would have an upper limit of -1.
    // The moving keys count as used; other keys go on to the panel.
    if (n == 0) return key >= kPageUp && key <= kDown;
    // Without an anchor the count starts just before the first row: Down reaches row 0, Page Down
    // row 9, and Up is brought back to row 0 by the clamp.
    int32_t from = ModelListAnchor() >= 0 ? ModelListAnchor() : -1, to;
    switch (key) {
    case kHome:
        to = 0;
        break;
    case kEnd:
        to = n - 1;
        break;
    case kPageUp:
        to = from - 10;
        break;
    case kPageDown:
        to = from + 10;
        break;
    case kUp:
        to = from - 1;
        break;
    case kDown:
        to = from + 1;
        break;
    default:
        return false;
    }
    to = std::clamp(to, int32_t(0), n - 1);
    // A range keeps its anchor: the moving end is the row the key reached.
    const uint16_t m = modifiers & 0x07;
    if (m & 0x03) {
        ClickModelRow(to, int16_t(m));
    } else {
        // The row alone, even when it was selected before.
        SelectAllModels(0);
        ClickModelRow(to, 0);
    }
    return true;
}

int32_t draw_device_fields(SurfaceWindow& w, int32_t x, int32_t y, int32_t width);
// Used by device and element editor windows. The Setup window calls draw_device_fields() by
// itself, so it has no link toggle.
int32_t draw_header(SurfaceWindow& w, int32_t x, int32_t y, int32_t width) {
    // The icon row holds the link toggle, filled while the window follows the current device.
    const auto icons = SurfaceIconGrid(1, x, y, x + width);
    y = DrawSurfaceIconGrid(icons, [&](int, int32_t ix, int32_t iy) {
        app::FrameBox(ix + 2, iy + 2, kDeviceHeaderIcon - 4, kDeviceHeaderIcon - 4);
        if (g_drawing) g_drawing->hits.push_back({ix, iy, kDeviceHeaderIcon, kDeviceHeaderIcon, -3});
        if (w.link) app::FillBox(ix + 6, iy + 6, kDeviceHeaderIcon - 12, kDeviceHeaderIcon - 12);
    });
    return draw_device_fields(w, x, y, width);
}

// The device's picture, name, fields and "Special Parameters" box; the default device has none.
int32_t draw_device_fields(SurfaceWindow& w, int32_t x, int32_t y, int32_t width) {
    Handle d = w.device;
    // No device, or the default device, takes no space at all: the strip or the list then follows
    // directly.
    if (!d || d == DefaultSurfaceDevice()) return y;
    const int32_t line = std::max<int32_t>(app::Gdi().line_height, 14) + 2;
    y = draw_picture(d, x + 4, y, width - 8);
    app::DrawString(x + 4, y, SurfaceDeviceName(d));
    // The name field: a click renames the device in place.
    if (g_drawing) g_drawing->hits.push_back({x + 4, y, std::max(width - 8, 40), line, -6});
    y += line + 2;
    SurfaceModule* m = SurfaceModuleForType(d->data[devhdr::kType]);
    const SurfaceModelRecord* model =
        SurfaceDeviceDescriptionAt(DeviceModInfo(d), d->data[devhdr::kModelLow]);
    const std::string out = port_name(SurfacePortNamesBlock(0), d->data[devhdr::kOutPort]);
    const std::string in = port_name(SurfacePortNamesBlock(1), d->data[devhdr::kInPort]);
    // The two columns run down separately because "Device ID" may be missing on the left. What
    // follows starts below the longer one.
    int32_t left = y, right = y;
    left = draw_field(x + 4, left, "Out Port",
                      out.empty() ? std::to_string(d->data[devhdr::kOutPort] + 1) : out);
    left = draw_field(x + 4, left, "Input:", in.empty() ? "any" : in);
    const std::string id = DeviceIdText(d);
    if (!id.empty()) left = draw_field(x + 4, left, "Device ID", id);
    // At a width of 300 the right column starts at 150; from 380 on it stays at 190.
    const int32_t rx = x + std::min(kFieldColumn, std::max(width / 2, 0));
    right = draw_field(rx, right, "Module", m ? m->Name() : "-");
    right = draw_field(rx, right, "Model", model && model->name ? model->name : "-");
    right = draw_field(rx, right, "Version", FirmwareVersionText(d->data + devhdr::kVersion));
    y = std::max(left, right) + 2;
    // A dispatching unit's group settings: an element editor leaves them to the device's other
    // windows, so that its pages stand right under the header.
    if ((d->data[devhdr::kMode] & 0x80) && w.kind != kDeviceEditorWindow) {
        std::vector<GroupPanelPlace> places;
        // The places are asked for only during a window paint. Without one the vector stays empty
        // and the loop below does not run, which is what keeps it from using a null g_drawing.
        y = DrawSurfaceGroupPanel(x, y, d, g_drawing ? &places : nullptr);
        for (const GroupPanelPlace& p : places)
            g_drawing->hits.push_back({p.x, p.y, p.w, p.h, kGroupPanelHit, p.row});
    }
    return draw_special_parameters(w, x, y, width);
}

int32_t draw_strip(SurfaceWindow& w, int32_t x, int32_t y, int32_t width) {
    // The layer decides how the tabs wrap but gets the text measure from here, so the layout fits
    // the font in use.
    const auto tabs = DataTypeStrip(w, width, [](const std::string& s) { return app::TextWidth(s); });
    int32_t bottom = y;
    for (const DataTypeTab& t : tabs) {
        // A negative type is the "All" tab, framed twice when no type is hidden. The other tabs
        // get the second frame while their own type is shown.
        const bool on = t.type < 0 ? !AnyDataTypeHidden(w) : !IsDataTypeHidden(w, t.type);
        // Rows of tabs lie 20 pixels apart; a taller font keeps its text inside the tab.
        const int32_t tall = std::max<int32_t>(18, app::Gdi().line_height + 4);
        // The strip's y comes in steps of 20 and is stretched to the real tab height: with
        // 24-pixel tabs the second row moves from 20 to 24. Tabs at the lowest height of 18 move
        // closer together instead.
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

// An element editor's page: a tab per page (the shown one filled), the element's number and
// name, then the page's rows as label and value box; a click on a box steps it (its left half
// down, its right half up), a switch toggles.
constexpr int kPageTabHit = -62, kPageRowHit = -63;
int32_t draw_editor_page(SurfaceWindow& w, int32_t x, int32_t y, int32_t width) {
    Handle d = w.device;
    if (!d || w.element < 0) return y;
    const int32_t line = std::max<int32_t>(app::Gdi().line_height, 11);
    const int32_t count = SurfacePageCount(w.pages), shown = ShownEditorPageNumber(w);
    int32_t tx = x + 4;
    for (int32_t p = 0; p < count; ++p) {
        const auto* page = static_cast<const SurfaceEditorPage*>(SurfacePageSpec(w.pages, p));
        // A page without a title, or with an empty one, is called by its number counted from one,
        // so the first page reads "Page 1".
        const std::string title =
            page && page->title && *page->title ? page->title : "Page " + std::to_string(p + 1);
        const int32_t tw = app::TextWidth(title) + 16;
        if (p == shown) {
            app::PushTextColor();
            app::SetForeColorRef(0x02D0D0D0);
            app::FillBox(tx, y, tw, line + 4);
            app::PopTextColor();
        }
        app::FrameBox(tx, y, tw, line + 4);
        app::DrawStringTransparent(tx + 8, y + 2, title);
        if (g_drawing) g_drawing->hits.push_back({tx, y, tw, line + 4, kPageTabHit, p});
        tx += tw + 2;
    }
    y += line + 10;
    // SurfaceElementNumberLabel() is handed no device, so this window's device is made current
    // around the naming and the earlier one put back. A return added between the two would leave
    // the wrong device current for the rest of the program.
    Handle previous = CurrentSurfaceDevice();
    CurrentSurfaceDevice() = d;
    char number[kSurfaceLabelChars + 1];
    SurfaceElementNumberLabel(number, w.element);
    app::DrawStringTransparent(x + 8, y, std::string(number) + "  " + DeviceElementRowName(d, w.element));
    CurrentSurfaceDevice() = previous;
    y += line + 8;
    const int32_t row_h = line + 6, inner = std::max(width - 8, 160), box_w = 84;
    const int32_t box_x = x + 4 + inner - box_w - 6;
    const std::vector<SurfacePanelRow> rows = EditorPageRows(w);
    // The texts of text rows line up behind the page's widest text label.
    int32_t text_x = x + 10 + 110;
    // Values start 120 pixels in, or 12 pixels behind the widest label if that is further. All
    // rows have to be looked at before the first one is drawn.
    for (const SurfacePanelRow& r : rows)
        if (r.kind == kPanelText && r.label) text_x = std::max(text_x, x + 10 + app::TextWidth(r.label) + 12);
    for (size_t i = 0; i < rows.size(); ++i) {
        const SurfacePanelRow& r = rows[i];
        const std::string label = r.label ? r.label : "";
        if (r.kind == kPanelSwitch || r.kind == kPanelNumber) {
            app::DrawStringTransparent(x + 10, y + 2, label);
            app::FrameBox(box_x, y, box_w, line + 4);
            app::DrawStringRight(box_x + box_w - 5, y + 2, EditorPageRowText(w, int32_t(i)));
            if (g_drawing) g_drawing->hits.push_back({box_x, y, box_w, line + 4, kPageRowHit, int32_t(i)});
        } else if (r.kind == kPanelText) {
            app::DrawStringTransparent(x + 10, y + 2, label);
            // A text row over the element's data shows it beside its label.
            const std::string text = EditorPageRowText(w, int32_t(i));
            if (!text.empty()) app::DrawStringTransparent(text_x, y + 2, text);
        }
        // Unlike in the module's settings panel, each row takes its height here whatever its kind,
        // so kinds that draw nothing leave a gap.
        y += row_h;
    }
    return y;
}

int32_t draw_rows(SurfaceWindow& w, int32_t x, int32_t y, int32_t width) {
    Handle d = w.device;
    if (!d) return y;
    Handle previous = CurrentSurfaceDevice();
    CurrentSurfaceDevice() = d;
    const uint16_t marked = platform::le16(d->data + devhdr::kSelected);
    const std::vector<int32_t> rows = VisibleElementRows(w);
    // The height counts all visible rows, also those scrolled out above or below the window. The
    // wheel and the drag need the full length to know how far the list can go.
    if (g_drawing) g_drawing->rows_top = y, g_drawing->rows_height = int32_t(rows.size()) * kDeviceRowHeight;
    // Rows scrolled out at the top are not drawn: the list starts below the header.
    const size_t skip = size_t(std::max(w.scroll, 0) / kDeviceRowHeight);
    for (size_t i = skip; i < rows.size(); ++i) {
        const int32_t k = rows[i];
        char number[kSurfaceLabelChars + 1];
        SurfaceElementNumberLabel(number, k);
        const std::string name = DeviceElementRowName(d, k);
        // Element records follow the device header at a fixed size, so element k lies at header +
        // k * record size. Its first two bytes are the flags, read as little-endian.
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
        // Code -2 with the element's number. Row clicks, the in-place name entry and the tracking
        // all find a row through this record, so a row that is scrolled out cannot be reached by
        // them.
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
    // The hits belong to one paint. Left uncleared, parts from an earlier layout would still
    // answer clicks at their old places.
    v->hits.clear();
    // Each way out of this function has to set this back to null; a new window kind with its own
    // return needs that line too.
    g_drawing = v;
    int32_t width = w.width - 24;
    // The live client width wins over the stored one, so a resized window lays out to its real
    // size. The stored width serves while there is no window yet.
    if (v->record && v->record->window) width = gui::GetClientRect(v->record->window).width() - 8;
    const int32_t top = y;
    if (w.kind == kAssignmentWindow) {
        DrawAssignmentWindow(w, x, y, width);
        g_drawing = nullptr;
        return;
    }
    if (w.kind == kMonitorWindow) {
        int32_t height = w.height, header = 0;
        if (v->record && v->record->window) height = gui::GetClientRect(v->record->window).height();
        v->rows_height = DrawMonitorWindow(w, x, y, width, height, &header);
        v->rows_top = header;
        g_drawing = nullptr;
        return;
    }
    if (w.kind == kInstallWindow) {
        app::EraseBox(x, y, width + 8, std::max(w.height, 2000));
        draw_install(w, x + 2, y + 2, width);
        g_drawing = nullptr;
        return;
    }
    if (w.kind == kScanWindow) {
        app::EraseBox(x, y, width + 8, std::max(w.height, 200));
        // The table below points into this copy, so it has to live until the lines are drawn.
        const SurfaceScanFields f = SurfaceScanWindowFields();
        const std::pair<const char*, const std::string*> lines[5] = {{"Model:", &f.model},
                                                                     {"at:", &f.through},
                                                                     {"Input:", &f.input},
                                                                     {"Output:", &f.output},
                                                                     {"ID:", &f.id}};
        const int32_t line = std::max<int32_t>(app::Gdi().line_height, 14);
        for (int i = 0; i < 5; ++i) {
            app::DrawString(x + 12, y + 4 + i * line, lines[i].first);
            app::DrawString(x + 80, y + 4 + i * line, *lines[i].second);
        }
        g_drawing = nullptr;
        return;
    }
    if (w.kind == kDeviceListWindow) {
        app::EraseBox(x, y, std::max(width + 8, int32_t(2000)), std::max(w.height, 2000));
        // With "Parameters" on, the current device's header stands above the splitter, as its
        // device window shows it.
        if (w.tmpl.box_width >= 12) {
            // The Setup window has no device of its own. It borrows the current one while the
            // header is drawn and gives it up at once; the click handler does the same around a
            // header command.
            w.device = CurrentSurfaceDevice();
            y = draw_device_fields(w, x + 2, y + 2, width);
            w.device = nullptr;
            // Stored before the split is added, since the splitter's offset counts from the
            // header's natural end. MoveDeviceWindowSplitter() gets this number together with the
            // place of the drop.
            v->header_bottom = y - top;
            y = std::max(top + 8, y + w.split);
            app::EraseBox(x, y, std::max(width + 8, int32_t(2000)), std::max(w.height, 2000));
            app::DrawHLine(x, y, width + 4);
            app::DrawHLine(x, y + 2, width + 4);
            // Six pixels high around the double line, so that it can be caught with the mouse. It
            // is recorded after the header's parts, which matters when the splitter has been moved
            // over them.
            v->hits.push_back({x, y - 2, width + 4, 6, -4});
            y += 4;
        }
        int32_t extent = 0;
        if (SetupListView())
            extent = draw_setup_list(x + 2, y + 4, width) - top;
        else
            extent = draw_setup_icons(x + 4, y + 8, &w.panel_width) - top;
        // The canvas has a least height of 500. The icons also store their width in panel_width;
        // the list leaves that number alone.
        w.panel_height = std::max(extent, int32_t(500));
        g_drawing = nullptr;
        return;
    }
    y = draw_header(w, x + 2, y + 2, width);
    if (w.kind == kDeviceWindow) y = draw_strip(w, x + 4, y, width);
    v->header_bottom = y - top;
    // The splitter: the list starts where it was dragged to, over the header when higher.
    y = std::max(top + 8, y + w.split);
    // Clears everything below the splitter, including the part of the header it has been pulled
    // over. With a header 200 high, a split of -50 puts the list at 150 and one of -300 stops at
    // 8.
    app::EraseBox(x, y, width + 8, std::max(w.height, 2000));
    app::DrawHLine(x, y, width + 4);
    app::DrawHLine(x, y + 2, width + 4);
    v->hits.push_back({x, y - 2, width + 4, 6, -4});
    if (ShownEditorPage(w))
        draw_editor_page(w, x + 2, y + 8, width);
    else
        draw_rows(w, x + 2, y + 4, width);
    g_drawing = nullptr;
}

// The arrow keys move the selection through the rows; every other key goes to the panel.
intptr_t g_current_key = 0; // the key a device window is handling, for PassKeyToSurfacePanel
int32_t surface_window_key(intptr_t key, intptr_t b, intptr_t c) {
    View* v = view_of_record(app::CurrentWindowRecord());
    // Kept before anything else happens, because a panel reached from here may call
    // PassKeyToSurfacePanel(), which sends on this key.
    g_current_key = key;
    constexpr intptr_t kLeft = 0x25, kUp = 0x26, kDown = 0x28; // Right (0x27) lies between
    // An open name entry has the keys, the arrows included.
    if (view::EntryField().open) return view::EditorKey(key, b, c);
    if (v && v->window && v->window->kind == kDeviceListWindow && (key == 0x08 || key == 0x2E)) {
        DeleteSelectedDevices(0); // Backspace and Delete clear the selection
        // Deleting devices may have closed the window and destroyed v, so the record is looked up
        // again before v is used.
        if (view_of_record(app::CurrentWindowRecord())) invalidate(v);
        return 0;
    }
    if (v && v->window && v->window->kind == kDeviceListWindow && key >= kLeft && key <= kDown) {
        // Left and Up step back, Right and Down step forward. The answer 0 means that the step was
        // made; any other sends the key on to the panel.
        const int32_t r = SetupWindowKey(key == kLeft || key == kUp ? -1 : 1);
        invalidate(v);
        if (r == 0) return 0;
        return view::EditorKey(key, b, c);
    }
    if (v && v->window && v->window->kind == kScanWindow) {
        // Return goes on with the next module, Escape ends the scan.
        if (key == 0x0D) SkipSurfaceScanModule();
        if (key == 0x1B) CancelSurfaceScan();
        invalidate(v);
        return 0;
    }
    if (v && v->window && v->window->kind == kAssignmentWindow) {
        SurfaceWindow& w = *v->window;
        if (AssignmentWindowKey(key, app::MainLoop().modifierState)) {
            // The key may have closed the window. view_of() compares just the address of w, so
            // asking is allowed even then, and v is used only if the window is still known.
            if (view_of(w)) invalidate(v);
            return 0;
        }
        return view::EditorKey(key, b, c);
    }
    if (v && v->window && v->window->kind == kInstallWindow) {
        SurfaceWindow& w = *v->window;
        if (install_key(key, app::MainLoop().modifierState)) {
            if (view_of(w)) invalidate(v);
            return 0;
        }
        return view::EditorKey(key, b, c);
    }
    if (v && v->window && v->window->kind == kDeviceWindow && key == 0x0D && v->window->device) {
        // Return opens the editor of the first selected element when its type has pages.
        Handle d = v->window->device;
        Handle previous = CurrentSurfaceDevice();
        CurrentSurfaceDevice() = d;
        const int32_t k = FirstSelectedSurfaceElement();
        CurrentSurfaceDevice() = previous;
        // When nothing is selected or no editor opens, Return falls through to the panel like any
        // other key.
        if (k >= 0 && OpenSurfaceElementEditor(d, k)) return 0;
    }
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
    // The list's share of the client area below the header, held at 1 or more for a window so
    // small that the header fills it.
    const int32_t visible = std::max(client.height() - v->rows_top, 1);
    const SurfaceWheelScroll s =
        SurfaceWindowWheel(int32_t(delta), int32_t(lines), client.width(), v->rows_height, client.width(),
                           visible, kDeviceRowHeight);
    // With 1000 pixels of rows and 300 visible, the scroll ranges from 0 to 700. A list that fits
    // gives 0, which pins it to the top.
    const int32_t most = std::max(v->rows_height - visible, 0);
    v->window->scroll = std::clamp(v->window->scroll - s.dy, 0, most);
    invalidate(v);
    return 1;
}

// The splitter's line follows the mouse in XOR (every other pixel) until the button is up.
struct SplitterDrag {
    View* view;
    // The y of the line now on the screen; -1 means that none is drawn yet, so there is nothing to
    // take away.
    int32_t shown = -1;
    int32_t width = 0;
};
// Inverting the same pixels twice restores them. The line is therefore taken away by drawing it
// again at the same y, and `shown` must not change between the two.
void xor_splitter(void* context) {
    auto* s = static_cast<SplitterDrag*>(context);
    for (int32_t x = 0; x < s->width; x += 2)
        app::InvertBox(x, s->shown, 1, 1);
}
bool splitter_step(gui::Point p, void* context) {
    auto* s = static_cast<SplitterDrag*>(context);
    // The line stays between 8 and 36 pixels short of the window's height, and not beyond 2000: a
    // window 400 high allows up to 364.
    const int32_t most = std::max(8, std::min(2000, s->view->window->height - 36));
    const int32_t y = SurfaceSplitterPosition(p.y, 8, most);
    // Without this, a mouse that moves sideways would erase and redraw the line at each step and
    // make it flicker.
    if (y == s->shown) return true;
    if (s->shown >= 0) view::DrawIntoWindowNow(s->view->record, &xor_splitter, s);
    s->shown = y;
    view::DrawIntoWindowNow(s->view->record, &xor_splitter, s);
    return true;
}
void drag_splitter(View& v, int32_t from) {
    if (!v.record || !v.record->window || !v.window) return;
    SplitterDrag s{&v, -1, gui::GetClientRect(v.record->window).width()};
    // The first step is made by hand, so the line appears on the press and `shown` has a value
    // even if the mouse does not move.
    splitter_step({0, from}, &s);
    const gui::Point end = app::TrackMouseWhileDown(v.record, &splitter_step, &s);
    if (s.shown >= 0) view::DrawIntoWindowNow(v.record, &xor_splitter, &s);
    (void)end;
    // The window may have been closed during the tracking, in which case close_view() has cleared
    // this pointer and there is no splitter left to move.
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
    // The layer needs the size of the content to limit the scroll. The width equals the client's,
    // so there is no room to go sideways, and the height is that of all rows.
    v->window->panel_width = client.width();
    v->window->panel_height = v->rows_height;
    DragScrollSurfacePanel(*v->window, p.x - s->last.x, p.y - s->last.y, client.width(),
                           std::max(client.height() - v->rows_top, 1));
    // Each step passes the distance from the step before, so the starting point has to move along.
    // Otherwise the distance already scrolled would be added again and again.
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
// Dragged Setup icons follow the mouse as XOR outlines; the drop moves and snaps them.
struct IconDrag {
    // A copy, because a repaint during the drag clears and refills the view's own hits.
    std::vector<Hit> boxes; // the selected items' boxes as last drawn
    gui::Point from, shown;
    bool drawn = false, announced = false;
};
// The outlines are moved by the distance from the press: from (100, 100) to (110, 95) they stand
// 10 to the right and 5 up. Drawing them twice with the same `shown` takes them away.
void xor_icon_outlines(void* context) {
    auto* d = static_cast<IconDrag*>(context);
    for (const Hit& h : d->boxes)
        app::FrameBoxXor(h.x + d->shown.x - d->from.x, h.y + d->shown.y - d->from.y, h.w, h.h);
}
bool icon_drag_step(gui::Point p, void* context) {
    auto* d = static_cast<IconDrag*>(context);
    View* v = g_icon_drag_view;
    if (!v || !v->record) return false;
    if (d->drawn && p.x == d->shown.x && p.y == d->shown.y) return true;
    // As long as the mouse stays on the pixel of the press this is a plain click: nothing is
    // announced and no outline appears.
    if (!d->drawn && p.x == d->from.x && p.y == d->from.y) return true;
    if (!d->announced) {
        // The click has become a drag.
        d->announced = true;
        AnnounceDraggedSetupDevices();
    }
    // Old outlines go before `shown` changes, new ones come after. In any other order the XOR
    // would not cancel and outlines would stay on the screen.
    if (d->drawn) view::DrawIntoWindowNow(v->record, &xor_icon_outlines, d);
    d->shown = p;
    d->drawn = true;
    view::DrawIntoWindowNow(v->record, &xor_icon_outlines, d);
    return true;
}
void drag_setup_icons(View& v, int32_t mx, int32_t my) {
    if (!v.record || !v.record->window || SetupListView()) return;
    IconDrag d;
    const std::vector<Handle> items = SetupItems();
    // Takes the boxes from the last paint but asks for the selection as it is now, so the click
    // must already have been applied. Items outside the current list are passed over.
    for (const Hit& h : v.hits)
        if (h.what == kSetupItemHit && h.element >= 0 && size_t(h.element) < items.size() &&
            IsSetupItemSelected(items[size_t(h.element)]))
            d.boxes.push_back(h);
    if (d.boxes.empty()) return;
    d.from = d.shown = {mx, my};
    g_icon_drag_view = &v;
    const gui::Point end = app::TrackMouseWhileDown(v.record, &icon_drag_step, &d);
    // The last outlines are taken away before the items move, while the pixels under them are
    // still the ones they were drawn on.
    if (d.drawn && v.record) view::DrawIntoWindowNow(v.record, &xor_icon_outlines, &d);
    g_icon_drag_view = nullptr;
    if (end.x != mx || end.y != my) MoveSelectedSetupItems(end.x - mx, end.y - my);
}

// A drag from empty canvas draws a rubber band; the items it touches at the release toggle.
struct RubberBand {
    gui::Point from, to;
    bool drawn = false;
};
void xor_rubber_band(void* context) {
    auto* r = static_cast<RubberBand*>(context);
    // The corners may lie either way round, so the smaller coordinate is the origin. The added 1
    // counts both end pixels and keeps a band with no width visible.
    app::FrameBoxXor(std::min(r->from.x, r->to.x), std::min(r->from.y, r->to.y),
                     std::abs(r->to.x - r->from.x) + 1, std::abs(r->to.y - r->from.y) + 1);
}
bool rubber_band_step(gui::Point p, void* context) {
    auto* r = static_cast<RubberBand*>(context);
    View* v = g_icon_drag_view;
    if (!v || !v->record) return false;
    if (r->drawn && p.x == r->to.x && p.y == r->to.y) return true;
    if (r->drawn) view::DrawIntoWindowNow(v->record, &xor_rubber_band, r);
    r->to = p;
    r->drawn = true;
    view::DrawIntoWindowNow(v->record, &xor_rubber_band, r);
    return true;
}
void drag_rubber_band(View& v, int32_t mx, int32_t my) {
    if (!v.record || !v.record->window || SetupListView()) return;
    RubberBand r;
    r.from = r.to = {mx, my};
    g_icon_drag_view = &v;
    const gui::Point end = app::TrackMouseWhileDown(v.record, &rubber_band_step, &r);
    if (r.drawn && v.record) view::DrawIntoWindowNow(v.record, &xor_rubber_band, &r);
    g_icon_drag_view = nullptr;
    const int32_t x0 = std::min(mx, end.x), x1 = std::max(mx, end.x), y0 = std::min(my, end.y),
                  y1 = std::max(my, end.y);
    // A click that did not move touches nothing, so pressing on empty canvas merely clears the
    // selection as click_setup() has done.
    if (x0 == x1 && y0 == y1) return;
    const std::vector<Handle> items = SetupItems();
    // Overlap is enough; the item need not lie wholly inside. An item from 100 with width 60 is
    // touched by a band from 150 to 200, but not by one that starts at 160.
    for (const Hit& h : v.hits)
        if (h.what == kSetupItemHit && h.element >= 0 && size_t(h.element) < items.size() && h.x <= x1 &&
            h.x + h.w > x0 && h.y <= y1 && h.y + h.h > y0)
            ShowSetupItem(items[size_t(h.element)], true);
}

int32_t surface_window_click(intptr_t, intptr_t, intptr_t) {
    View* v = view_of_record(app::CurrentWindowRecord());
    if (!v || !v->window) return 0;
    // The click's own place (client coordinates), as the shell took it from the message.
    const int32_t mx = app::Mouse().lastMousePoint.x, my = app::Mouse().lastMousePoint.y;
    const uint16_t modifiers = app::MainLoop().modifierState;
    const bool on_part =
        std::any_of(v->hits.begin(), v->hits.end(), [&](const Hit& h) { return h.inside(mx, my); });
    // The Setup window goes first and returns by itself: its empty canvas starts a rubber band,
    // where the other windows would drag the list.
    if (v->window->kind == kDeviceListWindow) {
        const Hit* on = nullptr;
        // There is no break, so the part recorded last wins. The splitter and the icons are drawn
        // after the header and may cover it, and the later part is the one to be seen.
        for (const Hit& h : v->hits)
            if (h.inside(mx, my)) on = &h;
        SurfaceWindow& w = *v->window;
        if (on && on->what != kSetupItemHit) {
            // The header's parts: the splitter, "Special Parameters" and the name field.
            w.device = CurrentSurfaceDevice();
            if (on->what == -4)
                drag_splitter(*v, my);
            else if (on->what == -5)
                ToggleSpecialParameters(w);
            else if (on->what == kModulePanelHit)
                EditModuleSettingsRow(w.device, on->element, mx < on->x + on->w / 2 ? -1 : 1);
            else if (on->what == kGroupPanelHit)
                StepGroupPanelRow(w.device, on->element, mx < on->x + on->w / 2 ? -1 : 1);
            else if (on->what == -6)
                RenameSurfaceDevice();
            // The command may have closed the window, so each use of w or v is preceded by a
            // lookup. The borrowed device is given back as the paint does it.
            if (view_of(w)) w.device = nullptr;
            if (view_of(w)) invalidate(v);
            return 0;
        }
        const bool double_click = app::Mouse().clickKind == 2;
        // The selection is changed before the drag begins, since drag_setup_icons() carries along
        // the items selected at that moment. With a modifier or on a double click no drag follows.
        click_setup(on, modifiers, double_click);
        if (on && !(modifiers & 0x07) && !double_click)
            drag_setup_icons(*v, mx, my);
        else if (!on)
            drag_rubber_band(*v, mx, my);
        if (view_of(w)) invalidate(v);
        return 0;
    }
    if (v->window->kind == kAssignmentWindow) {
        SurfaceWindow& w = *v->window;
        ClickAssignmentWindow(mx, my, modifiers, app::Mouse().clickKind == 2, v->record);
        if (view_of(w)) invalidate(v);
        return 0;
    }
    if (v->window->kind == kInstallWindow) {
        for (const Hit& h : v->hits)
            if (h.inside(mx, my)) {
                // Taken before the click is carried out, because "Scan", "Add" or a deferred close
                // may change the windows; afterwards only its address is compared.
                SurfaceWindow& w = *v->window;
                click_install(h, modifiers);
                if (view_of(w)) invalidate(v);
                break;
            }
        return 0;
    }
    // Installation and assignment windows have already returned here. What is left are the windows
    // with a scrolling list, for which a press beside the parts moves that list.
    if (!on_part) {
        drag_scroll(*v, mx, my);
        return 0;
    }
    // The first part that contains the point gets the click, and the break below ends the search.
    // The order of recording in the paint therefore decides between parts that overlap.
    for (const Hit& h : v->hits) {
        if (!h.inside(mx, my)) continue;
        SurfaceWindow& w = *v->window;
        if (h.what == -3)
            w.link = !w.link;
        else if (h.what == -5)
            ToggleSpecialParameters(w);
        else if (h.what == kModulePanelHit)
            EditModuleSettingsRow(w.device, h.element, mx < h.x + h.w / 2 ? -1 : 1);
        else if (h.what == kGroupPanelHit)
            StepGroupPanelRow(w.device, h.element, mx < h.x + h.w / 2 ? -1 : 1);
        else if (h.what == -4)
            drag_splitter(*v, my);
        else if (h.what == -6)
            DispatchWindowWithDevice(w, [] { return RenameSurfaceDevice(); });
        else if (h.what == kPageTabHit)
            SelectEditorPage(w, h.element, -1, -1);
        else if (h.what == kPageRowHit)
            EditEditorPageRow(w, h.element, mx < h.x + h.w / 2 ? -1 : 1);
        else if (h.what >= -1)
            ClickDataTypeTab(w, h.what, modifiers & 0x03);
        else if (h.element >= 0) {
            // Rows come last in the chain: their code -2 fails the test for tabs above, and the
            // element number tells a real row from a part that does nothing.
            ClickSurfaceElementRow(w, h.element, uint16_t(modifiers & 0x07), true);
            // Dragged on (or double-clicked), the element is assigned where it is dropped.
            if (!(modifiers & 0x03)) PressSurfaceElement(w, h.element, app::Mouse().clickKind == 2);
        }
        break;
    }
    invalidate(v);
    return 0;
}

int32_t surface_window_destroyed(intptr_t a, intptr_t b, intptr_t c) {
    app::WindowRecord* r = app::CurrentWindowRecord();
    View* v = view_of_record(r);
    // The panel is taken down first, while the view and its root still exist, since the window's
    // content refers to that root.
    const int32_t result = view::EditorDestroy(a, b, c);
    if (v) {
        // The refresh target holds this View as its token. It has to go before the View is
        // destroyed, or a later change in the data would redraw through a dead pointer.
        UnregisterSurfaceRefreshTarget(v);
        v->record = nullptr;
        // This is the case where the user or the shell closed the window. CloseSurfaceWindow()
        // leads to close_view(), which clears `window` and sends no second close because the flag
        // is set. When the layer started it, `window` is already null and this step is left out.
        if (!v->closing && v->window) {
            v->closing = true;
            CloseSurfaceWindow(v->window); // the layer forgets the record; our close sees `closing`
        }
        // Destroys the View; v is dead from here on.
        views().erase(&v->root);
    }
    return result;
}

void invalidate(void* token) {
    auto* v = static_cast<View*>(token);
    // Marks the whole client area for repainting and asks for no background erase, since
    // draw_window() clears what it draws on. Without a shell window it does nothing.
    if (v->record && v->record->window) gui::InvalidateRect(v->record->window, nullptr, false);
}

bool HasElementsToSelect() {
    Handle d = CurrentSurfaceDevice();
    return d && platform::le16(d->data + devhdr::kElementCount) > 0;
}

// The device window's own menus; Paste is never enabled here.
int16_t with_front_device(int16_t a, int32_t (*command)(int32_t)) {
    SurfaceWindow* w = CurrentSurfaceWindow();
    // The commands work on elements, so another window in front, or one without a device, answers
    // 0: a grey item when asked, no action when chosen.
    if (!w || (w->kind != kDeviceWindow && w->kind != kDeviceEditorWindow) || !w->device) return 0;
    const int32_t r = DispatchWindowWithDevice(*w, [&] { return command(a); });
    // Menus ask often whether an item is enabled; a question changes nothing and causes no redraw.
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
int16_t cut_item(int16_t a) {
    return with_front_device(a, [](int32_t arg) { return CutSurfaceElements(arg); });
}
int16_t copy_item(int16_t a) {
    return with_front_device(a, [](int32_t arg) { return CopySurfaceElements(arg); });
}
int16_t clear_item(int16_t a) {
    return with_front_device(a, [](int32_t arg) { return ClearSurfaceElementsCommand(arg); });
}
int16_t initialize_item(int16_t a) {
    return with_front_device(a, [](int32_t arg) { return InitializeSurfaceElements(arg); });
}
// Both the device window and the Setup window load files; the command itself knows which.
int16_t load_item(int16_t a) {
    // Offered whichever window is in front. The question is answered before the command, so
    // opening the menu loads nothing.
    if (a & app::kMenuAsksEnabled) return 1;
    LoadAndTransmitFile(0);
    return 1;
}
// The Install window's menu: selecting rows and copying the selected models' names.
bool install_in_front() {
    SurfaceWindow* w = CurrentSurfaceWindow();
    return w && w->kind == kInstallWindow;
}
int16_t install_select_item(int16_t a) {
    if (!install_in_front()) return 0;
    if (a & app::kMenuAsksEnabled) return ModelListCount() > 0 ? 1 : 0;
    // The low byte comes from the menu entry: 1 selects all models, 0 none. The "Invert Selection"
    // item passes -1 to the same function.
    SelectAllModels(a & 0xFF);
    return 1;
}
int16_t install_invert_item(int16_t a) {
    if (!install_in_front()) return 0;
    if (a & app::kMenuAsksEnabled) return ModelListCount() > 0 ? 1 : 0;
    SelectAllModels(-1);
    return 1;
}
// The Setup window's menus.
bool setup_in_front() {
    SurfaceWindow* w = CurrentSurfaceWindow();
    return w && w->kind == kDeviceListWindow;
}
int16_t setup_clear_item(int16_t a) {
    if (!setup_in_front()) return 0;
    // The added 0x100 turns the call into a question: can the selection be deleted? The plain 0 in
    // the next line does delete it.
    if (a & app::kMenuAsksEnabled) return int16_t(DeleteSelectedDevices(0x100));
    DeleteSelectedDevices(0);
    return 1;
}
int16_t setup_select_all_item(int16_t a) {
    if (!setup_in_front()) return 0;
    if (a & app::kMenuAsksEnabled) return 1;
    SelectAllSetupItems();
    return 1;
}
int16_t setup_toggle_item(int16_t a) {
    if (!setup_in_front()) return 0;
    if (a & app::kMenuAsksEnabled) return 1;
    ToggleSetupSelection();
    return 1;
}
int16_t setup_install_item(int16_t a) {
    if (a & app::kMenuAsksEnabled) return 1;
    ShowInstallWindow();
    return 1;
}
int16_t setup_view_item(int16_t a) {
    // The check mark is asked for with 0x200 added to the mode, the switch itself made with the
    // bare mode: 0 for icons, 1 for the list. The question has to be recognised first, because it
    // must not change the view.
    if (a & app::kMenuAsksChecked)
        return setup_in_front() ? int16_t(SetSetupViewMode((a & 0x7F) | 0x200)) : 0;
    if (!setup_in_front()) return 0;
    if (a & app::kMenuAsksEnabled) return 1;
    return int16_t(SetSetupViewMode(a & 0x7F));
}
int16_t setup_parameters_item(int16_t a) {
    SurfaceWindow* w = CurrentSurfaceWindow();
    if (!w || w->kind != kDeviceListWindow) return 0;
    if (a & app::kMenuAsksChecked) return int16_t(ToggleSurfaceParameterBox(*w, 0x200));
    if (a & app::kMenuAsksEnabled) return 1;
    return int16_t(ToggleSurfaceParameterBox(*w, 0));
}
int16_t setup_scan_item(int16_t a) {
    // One function serves both calls: 0x100 asks whether a scan is possible, 0 starts it. "Scan
    // all" in the Install window starts the same scan.
    return int16_t(ScanAllModels(a & app::kMenuAsksEnabled ? 0x100 : 0));
}
int16_t install_copy_item(int16_t a) {
    if (!install_in_front()) return 0;
    if (a & app::kMenuAsksEnabled) return AnyModelSelected() ? 1 : 0;
    CopyModelListText();
    return 1;
}
} // namespace
} // namespace mizar::hardware::surface
#include "app/menu_list_macros.h"
namespace mizar::hardware::surface {
namespace {
// The third part of an entry names the questions its routine understands, joined in some entries
// with a value that comes back in the low bits. A routine that is asked must answer without
// acting.
app::MenuItem g_device_edit[] = {
    ITEM(" Cu&t|^X|Cuts the selection and moves it to the Clipboard", cut_item, app::kMenuAsksEnabled),
    ITEM(" &Copy|^C|Copies the selection to the Clipboard", copy_item, app::kMenuAsksEnabled),
    ITEM(" &Paste|^V|Places the Clipboard contents at the insertion point", never_enabled,
         app::kMenuAsksEnabled),
    ITEM(" C&lear|DEL|Deletes the selection", clear_item, app::kMenuAsksEnabled),
    SEP,
    ITEM(" Select &All|^A|Selects all Entries or text", select_all_item, app::kMenuAsksEnabled),
    END};
app::MenuItem g_device_entry[] = {
    ITEM(" &Load and transmit File...|^L|Loads a file and transmits its contents to the device(s)", load_item,
         app::kMenuAsksEnabled),
    ITEM(" &Initialize|^I|Initializes the parameters of the selected Entries", initialize_item,
         app::kMenuAsksEnabled),
    ITEM(" &Rename|^mN|Opens a window to rename the selected entry", rename_item, app::kMenuAsksEnabled),
    END};
app::MenuItem g_install_edit[] = {
    ITEM(" &Copy as Text|^C|Copies the names of the selected models to the Clipboard", install_copy_item,
         app::kMenuAsksEnabled),
    SEP,
    ITEM(" Select &All|^A|Selects all models", install_select_item, app::kMenuAsksEnabled | 1),
    ITEM(" &Deselect All|Deselects all models", install_select_item, app::kMenuAsksEnabled | 0),
    ITEM(" &Invert Selection|Selects the models not selected and deselects the others", install_invert_item,
         app::kMenuAsksEnabled),
    END};
app::MenuItem g_install_bar[] = {SUB(" &Edit ", g_install_edit), END};
app::MenuItem g_setup_edit[] = {
    ITEM(" Clear|BS|Deletes the selection", setup_clear_item, app::kMenuAsksEnabled), SEP,
    ITEM(" Select &All|^A|Selects all Objects or text", setup_select_all_item, app::kMenuAsksEnabled),
    ITEM(" &Toggle Sel.|sT|Selects unselected, deselects selected", setup_toggle_item, app::kMenuAsksEnabled),
    END};
app::MenuItem g_setup_new[] = {
    ITEM(" &Install...|^D|Opens the Install window", setup_install_item, app::kMenuAsksEnabled),
    ITEM(" &Scan all models|^mD|Installs all connected devices automatically", setup_scan_item,
         app::kMenuAsksEnabled),
    SEP,
    ITEM(" &Load and transmit File...|^L|Loads a file and transmits its contents to the device(s)", load_item,
         app::kMenuAsksEnabled),
    END};
// These entries also allow the question for the check mark; the 0 and 1 joined to them are the
// modes that setup_view_item() passes on.
app::MenuItem g_setup_view[] = {
    ITEM("  Parameters", setup_parameters_item, app::kMenuAsksEnabled | app::kMenuAsksChecked),
    ITEM(" as &Icons|^mI|Displays the devices as icons", setup_view_item,
         app::kMenuAsksEnabled | app::kMenuAsksChecked | 0),
    ITEM(" as &List|^mL|Displays the devices in a list", setup_view_item,
         app::kMenuAsksEnabled | app::kMenuAsksChecked | 1),
    END};
app::MenuItem g_setup_bar[] = {SUB(" &Edit ||Commands for the Clipboard and searching", g_setup_edit),
                               SUB(" &New ||Add new devices, create new files", g_setup_new),
                               SUB(" &View ||Viewing options for the window", g_setup_view), END};
app::MenuItem g_device_bar[] = {SUB(" &Edit ", g_device_edit),
                                SUB(" &Entry ||Commands for Entries", g_device_entry), END};

// Builds the shell window for a layer window in this order: register the view, create the window,
// hook its handlers, attach menus, then register for refreshes. Answers the View, or null when the
// window cannot be made.
void* create_view(SurfaceWindow& w) {
    // The assignment window opens wide enough for its parameter box beside the list.
    if (w.kind == kAssignmentWindow) {
        w.width = std::max(w.width, kAssignmentWindowWidth);
        w.height = std::max(w.height, int32_t(480));
    }
    if (w.kind == kMonitorWindow) w.width = std::max(w.width, kMonitorWindowWidth);
    auto owned = std::make_unique<View>();
    View* v = owned.get();
    v->window = &w;
    v->root.kind = view::kSpecProcedure;
    v->root.op2 = view::SpecOperand::Of(static_cast<view::SpecRoutine>(&draw_window));
    // From here the map owns the view and v is a plain pointer into it. The failure path below
    // erases the same key, so nothing of the attempt is left.
    views()[&v->root] = std::move(owned);
    uint8_t t[view::kContentSize] = {};
    view::SetContentU16(t, view::content::kKind, view::content::kRootKind);
    // The content refers to the root by its address and does not own it. The root lives in the
    // View, which surface_window_destroyed() erases only after the content is gone.
    view::SetContentU32(t, view::content::kObjectList, view::ContentRef(&v->root));
    view::SetContentU16(t, view::content::kWidth, uint16_t(w.width));
    view::SetContentU16(t, view::content::kHeight, uint16_t(w.height));
    view::SetContentU16(t, view::content::kSubject, uint16_t(int16_t(-4)));
    // Creating a window may change the current drawing port, and this can happen while another
    // window is being drawn. The caller's port is put back whether or not the creation succeeds.
    const view::DrawContextSave saved = view::PortSaveContext();
    v->record = view::CreateEditorWindow(t, w.title.c_str(), uint16_t(kSurfaceWindowFlag + w.kind), w.x, w.y,
                                         0x0A470004u & ~(1u << 25), -4);
    view::PortRestoreContext(saved);
    if (!v->record) {
        views().erase(&v->root);
        return nullptr;
    }
    // Replaces the record's handlers by those of this view. The routines fall back to
    // view::EditorKey() and view::EditorDestroy() for what they do not handle themselves.
    v->record->handlers[app::kDestroy] = &surface_window_destroyed;
    v->record->handlers[app::kClick] = &surface_window_click;
    v->record->handlers[app::kKey] = &surface_window_key;
    v->record->handlers[app::kScrollWheel] = &surface_window_wheel;
    if (w.kind == kDeviceWindow || w.kind == kDeviceEditorWindow) {
        v->record->menus = g_device_bar;
        app::WindowMenusChanged(v->record);
    } else if (w.kind == kAssignmentWindow) {
        v->record->menus = AssignmentWindowMenus();
        app::WindowMenusChanged(v->record);
        if (w.tmpl.box_width < 12) w.tmpl.box_width = kParameterBoxWidth; // the box starts open
    } else if (w.kind == kInstallWindow) {
        v->record->menus = g_install_bar;
        app::WindowMenusChanged(v->record);
    } else if (w.kind == kDeviceListWindow) {
        v->record->menus = g_setup_bar;
        app::WindowMenusChanged(v->record);
    } else if (w.kind == kMonitorWindow) {
        v->record->menus = MonitorWindowMenus();
        app::WindowMenusChanged(v->record);
    }
    SurfaceRefreshTarget target;
    target.window = v;
    target.data = w.data;
    // The changed range is not looked at: any change redraws the whole window. The token is the
    // View, the same pointer that unregisters the target later.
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
    // Cleared before the message goes out, so the destroy handler sees that the layer has already
    // let go and does not call CloseSurfaceWindow() again.
    v->window = nullptr; // the layer's record is gone
    if (!v->closing && v->record && v->record->window) {
        v->closing = true;
        // SendMessage returns after the window has dealt with the message, and by then the view
        // may have been erased. Nothing may use v after this line.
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
    // Works just for a front window that shows the current device; otherwise, or when the
    // element's type is hidden, the answer is 0 and nothing scrolls.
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
    // Scrolls by the least amount that shows the whole row. With rows of 16 and 160 pixels
    // visible, row 12 at y = 192 needs a scroll of 192 + 16 - 160 = 48; a row above the window
    // instead becomes the first one.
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
    // The elements already handed over during this press, so that going back and forth over a row
    // does not repeat the call.
    std::vector<int32_t> done;
};
bool track_step(gui::Point p, void* context) {
    auto* t = static_cast<TrackRun*>(context);
    if (!t->view->window) return false;
    Handle d = t->view->window->device;
    for (const Hit& h : t->view->hits) {
        if (h.element < 0 || !h.inside(p.x, p.y) || !d) continue;
        const uint8_t* data = d->data + kDeviceHeaderBytes + kElementBytes * uint32_t(h.element);
        // The limits are addresses inside the device's block, with the end left out. The
        // comparison holds as long as the block stays where it was when the tracking started.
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
    // The point of the press is handled by hand first, so a click without any movement still
    // reaches its row.
    track_step({app::Mouse().lastMousePoint.x, app::Mouse().lastMousePoint.y}, &t);
    app::TrackMouseWhileDown(v->record, &track_step, &t);
    invalidate(v);
}

// The in-place name entry over the element's row, in the window's content.
bool begin_row_entry(SurfaceWindow& w, int32_t k, char* buffer, int32_t max_length, void (*done)()) {
    View* v = view_of(w);
    if (!v || !v->record) return false;
    // The place of the entry is taken from the last paint. A row scrolled out at the top or hidden
    // has no hit, and the answer is then false with no entry opened.
    for (const Hit& h : v->hits) {
        // Row -1 is the device's name field above the header fields.
        const bool name_field = k < 0 && h.what == -6;
        if (!name_field && (h.what != -2 || h.element != k)) continue;
        view::EditorWindow* ew = view::EditorWindowOfRecord(v->record);
        // The entry is opened in the current content, so this window's content has to be made
        // current first.
        if (ew) view::SetCurrentContent(ew->content());
        // Left, top, width and height. A row's entry starts 46 pixels in, 2 before the name drawn
        // at 48, so the number stays visible; the device's name uses the whole field.
        const int32_t rect[4] = {name_field ? h.x : h.x + 46, h.y, std::max(h.w - 50, 40), h.h};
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
    // The element number comes from a module's page, so it is checked against the device's count
    // before its record is touched.
    if (!d || k < 0 || k >= platform::le16(d->data + devhdr::kElementCount)) return 0;
    char number[kSurfaceLabelChars + 1];
    SurfaceElementNumberLabel(number, k);
    app::DrawStringTransparent(x + 4, y + 1, number);
    // Text wider than the column is drawn condensed.
    const std::string name = DeviceElementRowName(d, k);
    // The name starts 48 pixels in and keeps 4 free at the right, hence 52: in a column 200 wide
    // it has 148 pixels before the small lettering is used.
    if (app::TextWidth(name) > width - 52)
        app::DrawStringSmall(x + 48, y + 1, name);
    else
        app::DrawStringTransparent(x + 48, y + 1, name);
    return 0;
}
intptr_t draw_marker_slot(int32_t x, int32_t y, int32_t selected) {
    app::PushTextColor();
    // The square is filled in slot 1 when selected and in slot 15 when not. The frame is drawn
    // after the pop, so it has the caller's colour in both cases.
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
// New lines of the monitor: its windows follow the end of the log.
void monitor_changed(bool scroll_to_end) {
    for (const auto& w : SurfaceWindows()) {
        if (w->kind != kMonitorWindow) continue;
        View* v = view_of(*w);
        if (!v) continue;
        if (scroll_to_end && v->record && v->record->window) {
            const int32_t height = gui::GetClientRect(v->record->window).height();
            // The header's height is known only after a first paint. Until then one row and 4
            // pixels stand in for it, so a new window does not scroll too short.
            w->scroll = MonitorScrollToEnd(height - std::max(v->rows_top, MonitorRowHeight() + 4));
        }
        invalidate(v);
    }
}
} // namespace

// Answers -1 while a text entry is open, 1 when the panel did not use the key and 0 when it did.
// The key is the one kept by surface_window_key() or set through SetSurfacePanelKey().
int32_t PassKeyToSurfacePanel() {
    if (view::EntryField().open) return -1;
    view::ValueEditing().event_reason = 2; // a key
    SurfaceWindow* w = CurrentSurfaceWindow();
    Handle locked = w && (w->kind == kDeviceWindow || w->kind == kDeviceEditorWindow) ? w->device : nullptr;
    const bool was_locked = locked && (locked->flags & app::kHandleLocked);
    // The block must not move while the panel's code works on it. It is unlocked afterwards only
    // if it was not locked before, so a lock held by a caller stays in force.
    if (locked) app::HandleLock(locked);
    const int32_t r = view::SpecHandleKey(int32_t(g_current_key));
    if (locked && !was_locked) app::HandleUnlock(locked);
    // Only the low 16 bits count: 0xFFFE read as a signed 16-bit number is -2.
    return int16_t(r) == -2 ? 1 : 0; // 0xFFFE: the key was not used
}
void SetSurfacePanelKey(intptr_t key) {
    g_current_key = key;
}

// Connects the surface layer to this view code through tables of function pointers. It has to run
// before the layer opens its first window, because the layer reaches create_view() and the other
// routines through these tables alone.
void InstallSurfaceWindowViews() {
    SurfaceWindowServices& sv = SurfaceWindowServicesSet();
    sv.modifiers = &modifier_word;
    sv.show_status = &show_status;
    sv.track = &track_panel;
    sv.begin_text_entry = &begin_row_entry;
    SurfaceDoubleClickHook() = [] { return app::Mouse().clickKind == 2; };
    SurfacePictureDrawerSet() = &draw_surface_picture;
    SetSurfaceValueObjectFinder(&find_value_object);
    g_element_list_entry.kind = view::kSpecProcedure;
    g_element_list_entry.op2 = view::SpecOperand::Of(static_cast<view::SpecRoutine>(&draw_element_list));
    // The table holds untyped pointers, so the compiler cannot check the calls. The parameters and
    // the result of these two routines must not change without the modules that call them.
    SurfaceHostTable[HostSlot(159)] = reinterpret_cast<void*>(&draw_marker_slot);
    SurfaceHostTable[HostSlot(160)] = reinterpret_cast<void*>(&draw_element_row_slot);
    // This slot holds the address of an object, not of a routine.
    SurfaceHostTable[HostSlot(255)] = &g_element_list_entry;
    InstallSurfacePanelServices();
    InstallSurfacePreferencesWindow();
    InstallAssignmentDragView();
    SurfaceWindowHost& h = SurfaceWindowHostSet();
    h.create = &create_view;
    h.to_front = &front_view;
    h.set_title = &title_view;
    h.rebuild = &rebuild_view;
    h.close = &close_view;
    MonitorViewSet().changed = &monitor_changed;
    // A surface's fader bank scrolls the track mixer along; its view mode and filter reach the
    // windows as the surface-view message.
    SurfaceProgram& p = SurfaceProgramServices();
    p.reveal_mixer_track = [](int32_t track) {
        // Without a sequence shown in the mixer there is nothing to scroll, and no message is
        // sent.
        const int32_t folder = environment::MixerShownSequence();
        if (folder > 0) view::PostMsgToWindowValue(532, nullptr, folder, track);
    };
    p.post_view_message = [](uint32_t kinds) { view::PostMsgEx(525, nullptr, 0, 0, intptr_t(kinds), 0, 0); };
}

// Gives the middle of a part as last painted: a box at (10, 20) of 30 x 14 answers (25, 27). Codes
// that occur many times, such as rows, icons and settings, must also match the element; for the
// others the first hit counts. False when the part is not on the screen, with x and y left as they
// were.
bool SurfaceWindowPartAt(const SurfaceWindow& w, int part, int32_t element, int32_t* x, int32_t* y) {
    View* v = view_of(w);
    if (!v) return false;
    for (const Hit& h : v->hits)
        if (h.what == part && ((part != -2 && part != -30 && part != -40 && part != kModulePanelHit &&
                                part != kGroupPanelHit && part != kPageTabHit && part != kPageRowHit) ||
                               h.element == element)) {
            *x = h.x + h.w / 2;
            *y = h.y + h.h / 2;
            return true;
        }
    return false;
}

// Null when the window has no view, and also while its view is closing and has already given up
// its record.
app::WindowRecord* SurfaceWindowRecord(const SurfaceWindow& w) {
    View* v = view_of(w);
    return v ? v->record : nullptr;
}

} // namespace mizar::hardware::surface
