// Floating palettes: part box groups in windows of their own.
#include "score/draw/score_floating_palettes.h"

#include <algorithm>
#include <cstdlib>

#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/help_tag.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "platform/gui/messages.h"
#include "platform/gui/paint.h"
#include "platform/gui/screens.h"
#include "score/draw/score_panel.h"
#include "score/draw/score_tools.h"
#include "score/draw/score_view.h"
#include "score/window/staff_table.h"
#include "viewengine/draw/surface_device.h"
#include "viewengine/editor_windows.h"

namespace mizar::score {

namespace {

constexpr const char* kPaletteClass = "ScoreFloatingPalette";
constexpr uint32_t kPaletteWindowHighlight = 0xC0E0FF, kPaletteWindowBackground = 0xFFFFFF;

// The one mouse press under way, shared by all palette windows. An index of -1 means that no item
// is held; `at` is the press point in the window's own coordinates.
struct PalettePress {
    int group = -1, index = -1;
    gui::Point at;
    bool dragging = false;
};
PalettePress g_palette_press;

int draw_palette_cells(int group, int32_t width, int highlight);

int palette_group_of(gui::HWND w) {
    const int n = FindPaletteWindow(w);
    // FindPaletteWindow counts from 1 and uses 0 for none; here groups count from 0 and -1 is
    // none.
    return n > 0 ? n - 1 : -1;
}

bool palette_on_screen(int32_t x, int32_t y, int32_t w) {
    for (const gui::MonitorInfo& m : gui::EnumerateMonitors()) {
        const gui::Rect& r = m.screen;
        // Enough of the window to take hold of it.
        if (x + std::min(w, 20) > r.left && x < r.right - 10 && y >= r.top && y < r.bottom - 10) return true;
    }
    return false;
}

// The score window the palette's clicks serve: the one in front.
uint8_t* palette_target_content() {
    // A target set explicitly wins over the active window. The active window counts only if it
    // holds a score, so the result can be null.
    if (FloatingPalettes().target) return FloatingPalettes().target;
    view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
    return w && IsScoreWindowContent(w->content()) ? w->content() : nullptr;
}

struct PaletteWindowCell {
    int index;
    int32_t x, y, w, h;
};
// Places the items from left to right and wraps them at the width, with a margin of 2. Painting
// and hit testing both use it, so they agree as long as they pass the same width. Its callers set
// PaletteFontScale(0) before and PaletteFontScale(1) after, which keeps the measured widths equal.
std::vector<PaletteWindowCell> palette_window_cells(int group, int32_t width) {
    std::vector<PaletteWindowCell> out;
    const int32_t h = std::max<int32_t>(PaletteLayout(group).cell_height, PaletteLayout(group).row_height);
    int32_t x = 2, y = 2;
    for (int i = 0; i < PaletteItemCount(group); ++i) {
        const int32_t w = PaletteCellWidth(group, i);
        // At width 100, items 40 wide stand at 2 and 42; the third would end at 122, past 98, and
        // starts the next row. An item wider than the window stays at the start of its row,
        // because the test needs x > 2.
        if (x > 2 && x + w > width - 2) x = 2, y += h;
        out.push_back({i, x, y, w, h});
        x += w;
    }
    return out;
}

// Draws the whole palette into a surface of its own and copies it to the window in one step, so no
// half-drawn state is seen.
void paint_palette_window(gui::HWND window) {
    const int group = palette_group_of(window);
    const gui::Rect client = gui::GetClientRect(window);
    if (group < 0 || client.width() <= 0 || client.height() <= 0) return;
    gui::DrawSurface surface(client.width(), client.height(), kPaletteWindowBackground);
    view::SurfaceDevice device(surface);
    // The drawing calls go to one current device, so the previous one has to be back before the
    // function ends.
    app::GdiDevice* previous = app::Gdi().device;
    app::SetGdiDevice(&device);
    DrawFloatingPalette(group, client.width());
    app::SetGdiDevice(previous);
    // The score's own zoom comes back for its windows.
    if (uint8_t* c = palette_target_content())
        if (ScoreView* v = ScoreViewOf(c)) ApplyScoreViewZoom(*v);
    gui::PaintInfo info;
    if (gui::HDC dc = gui::BeginPaint(window, &info)) {
        surface.CopyTo(dc, 0, 0, gui::Rect{0, 0, client.width(), client.height()});
        gui::DeleteDC(dc); // its painter ends with it, before the window can go
        gui::EndPaint(window, &info);
    }
}

// Runs the palette's mouse handling: a press selects an item, enough movement turns it into a drag
// with a help tag, and the release drops the item on the score under the pointer.
gui::LRESULT palette_proc(gui::HWND w, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam) {
    switch (message) {
    case gui::WM_PAINT:
        paint_palette_window(w);
        return 0;
    case gui::WM_LBUTTONDOWN: {
        const int group = palette_group_of(w);
        const gui::Point p{gui::LowWord(uintptr_t(lparam)), gui::HighWord(uintptr_t(lparam))};
        const int index = FloatingPaletteItemAt(group, gui::GetClientRect(w).width(), p.x, p.y);
        // Stored also for a press beside the items: the index of -1 replaces any older press and
        // makes later moves do nothing.
        g_palette_press = PalettePress{group, index, p, false};
        if (index < 0) return 0;
        if (uint8_t* c = palette_target_content()) {
            // With a score at hand the selection is made through its part box, and that window is
            // redrawn to show it. Otherwise just the group's stored selection changes.
            SelectPaletteItem(ScoreViewFor(c).part_box, group, index);
            if (view::EditorWindow* e = view::EditorWindowOfContent(c); e && e->record && e->record->window)
                gui::InvalidateRect(e->record->window, nullptr, false);
        } else {
            PaletteSelection(group) = uint8_t(index);
        }
        // With the capture, moves and the release arrive here even when the pointer is over
        // another window, which a drop on a score depends on.
        gui::SetCapture(w);
        gui::InvalidateRect(w, nullptr, false);
        return 0;
    }
    case gui::WM_MOUSEMOVE: {
        const gui::Point p{gui::LowWord(uintptr_t(lparam)), gui::HighWord(uintptr_t(lparam))};
        // The distance is measured from the press point on each axis separately, and reaching
        // kDragStart on one is enough. Once begun, the drag lasts until the button is released,
        // even if the pointer comes back.
        if (g_palette_press.index >= 0 && !g_palette_press.dragging &&
            (std::abs(p.x - g_palette_press.at.x) >= floatpal::kDragStart ||
             std::abs(p.y - g_palette_press.at.y) >= floatpal::kDragStart)) {
            g_palette_press.dragging = true;
            editors::BeginHelpTagDrawing(0);
        }
        if (g_palette_press.dragging) {
            // Over a score window the tag says what the drop does there.
            gui::Point screen = p, local;
            gui::ClientToScreen(w, &screen);
            // Over a score the tag is placed in that window's coordinates, elsewhere in screen
            // coordinates.
            if (const uint8_t* c = ScoreContentAtScreenPoint(screen, &local)) {
                ApplyScoreViewZoom(ScoreViewFor(const_cast<uint8_t*>(c)));
                ShowPaletteItemTag(c, g_palette_press.group, g_palette_press.index, local.x, local.y);
            } else {
                editors::DrawHelpTagText(PaletteTagOperation(g_palette_press.group, g_palette_press.index),
                                         "", screen.x, screen.y);
            }
            FloatingPalettes().last_tag = editors::HelpTag().text;
        }
        return 0;
    }
    case gui::WM_LBUTTONUP: {
        gui::ReleaseCapture();
        if (g_palette_press.dragging) editors::EndHelpTagDrawing();
        const PalettePress done = g_palette_press;
        // The press is copied and cleared before the drop, so whatever the drop sets off finds no
        // drag under way.
        g_palette_press = PalettePress{};
        // A plain click ends here, its selection having been made on the press.
        if (!done.dragging || done.index < 0) return 0;
        gui::Point screen{gui::LowWord(uintptr_t(lparam)), gui::HighWord(uintptr_t(lparam))};
        gui::ClientToScreen(w, &screen);
        FloatingPaletteDrop(done.group, done.index, screen);
        return 0;
    }
    // Keeps the window's last place in the palette's state and clears the handle, so that
    // OpenFloatingPalette creates a new window instead of moving one that is gone.
    case gui::WM_DESTROY: {
        const int group = palette_group_of(w);
        if (group >= 0) {
            FloatingPaletteWindow& f = FloatingPalettes().palettes[size_t(group)];
            const gui::Rect r = gui::GetWindowRect(w);
            f.x = r.left, f.y = r.top;
            f.window = nullptr;
        }
        return 0;
    }
    default:
        return gui::DefWindowProc(w, message, wparam, lparam);
    }
}

void ensure_palette_class() {
    // The class is registered once and serves all groups; a window's group is found by its handle.
    if (gui::IsWindowClassRegistered(kPaletteClass)) return;
    gui::WindowClass c;
    c.name = kPaletteClass;
    c.proc = palette_proc;
    gui::RegisterWindowClass(c);
}

} // namespace

FloatingPalettesState& FloatingPalettes() {
    static FloatingPalettesState s;
    return s;
}

// The windows go first, because their destroy message still writes to the state that is then
// replaced.
void ResetFloatingPalettes() {
    for (FloatingPaletteWindow& f : FloatingPalettes().palettes)
        if (f.window) gui::DestroyWindow(f.window);
    FloatingPalettes() = FloatingPalettesState{};
}

gui::Point FloatingPaletteDefault(int group) {
    // Down the right of the primary screen's work area, a little apart from each other.
    const gui::Rect area = gui::GetWorkArea();
    // For a work area from 0 to 1920 with its top at 0, group 7 gets x = 1920 - 260 - 16 = 1644
    // and y = 60 + 196 = 256. The left edge is the limit on narrow screens.
    return {std::max<int32_t>(area.left, area.right - 260 - 16 * (group % 6)),
            area.top + 60 + 28 * (group % 12)};
}

// Adds 4 to the layout's measures, the margin of 2 on both sides that the cells are placed with,
// and keeps to a smallest size: a row 20 wide gives 24 and becomes 40. An unknown group has size
// 0,0.
gui::Point FloatingPaletteSize(int group, int shape) {
    if (group < 0 || group >= kPaletteGroups) return {0, 0};
    const PaletteGroupLayout& l = PaletteLayout(group);
    switch (shape) {
    case floatpal::kShapeRow:
        return {std::max<int32_t>(l.row_width + 4, 40), std::max<int32_t>(l.row_height + 4, 20)};
    case floatpal::kShapeColumn:
        return {std::max<int32_t>(l.widest + 4, 24), std::max<int32_t>(l.column_height + 4, 20)};
    default:
        return {std::max<int32_t>(l.width_limit + 4, 40), std::max<int32_t>(l.wrapped_height + 4, 20)};
    }
}

// Opens the group's palette or moves and resizes the one already open, so a group has one window
// at most. An unknown shape becomes the wrapped one; an unknown group returns null.
gui::HWND OpenFloatingPalette(int32_t x, int32_t y, int group, int shape) {
    if (group < 0 || group >= kPaletteGroups) return nullptr;
    if (shape < 0 || shape > floatpal::kShapeColumn) shape = floatpal::kShapeWrapped;
    ensure_palette_class();
    FloatingPaletteWindow& f = FloatingPalettes().palettes[size_t(group)];
    const gui::Point size = FloatingPaletteSize(group, shape);
    // Negative coordinates, or a place where the palette couldn't be taken hold of, give way to
    // the group's default position.
    if (x < 0 || y < 0 || !palette_on_screen(x, y, size.x)) {
        const gui::Point d = FloatingPaletteDefault(group);
        x = d.x, y = d.y;
    }
    f.shape = shape, f.x = x, f.y = y, f.width = size.x, f.height = size.y;
    if (f.window) {
        gui::MoveWindow(f.window, x, y, size.x, size.y, true);
    } else {
        f.window = gui::CreateWindowEx(gui::WS_EX_TOOLWINDOW, kPaletteClass, "",
                                       gui::WS_POPUP | gui::WS_BORDER | gui::WS_VISIBLE, x, y, size.x, size.y,
                                       nullptr, 0, nullptr);
    }
    f.opened = true;
    // The handle is stored only after creation, so a paint during it would find no group. This
    // brings a paint that does.
    if (f.window) gui::InvalidateRect(f.window, nullptr, false);
    return f.window;
}

// Takes palettes counted from 1, unlike the group of OpenFloatingPalette, and picks the shape
// whose width comes nearest. A width of 90 is 14 away from a shape of 104 and 50 from one of 40,
// so it takes the first. Ties keep the earlier shape; a width of 0 or less means wrapped.
gui::HWND OpenFloatingPaletteSized(int32_t x, int32_t y, int32_t width, int palette) {
    if (palette < 1 || palette > kPaletteGroups) return nullptr;
    const int group = palette - 1;
    int shape = floatpal::kShapeWrapped;
    if (width > 0) {
        int32_t best = INT32_MAX;
        for (int s = floatpal::kShapeWrapped; s <= floatpal::kShapeColumn; ++s) {
            const int32_t d = std::abs(FloatingPaletteSize(group, s).x - width);
            if (d < best) best = d, shape = s;
        }
    }
    return OpenFloatingPalette(x, y, group, shape);
}

bool IsPaletteWindow(gui::HWND window) {
    return FindPaletteWindow(window) > 0;
}

int FindPaletteWindow(gui::HWND window) {
    // Palettes that aren't open hold a null handle, so a null window would match the first of
    // them.
    if (!window) return 0;
    const auto& p = FloatingPalettes().palettes;
    for (size_t k = 0; k < p.size(); ++k)
        if (p[k].window == window) return int(k) + 1;
    return 0;
}

// Highlights the group's stored selection, while the part box pop-up passes the item under the
// pointer to the same drawing.
int DrawFloatingPalette(int group, int32_t width) {
    return draw_palette_cells(group, width, PaletteSelection(group));
}

namespace {
// Returns the number of rows drawn, or 0 for an unknown group. The font scale set at the start
// must be set back at the end, so a return in between would leave it changed.
int draw_palette_cells(int group, int32_t width, int highlight) {
    if (group < 0 || group >= kPaletteGroups) return 0;
    PaletteFontScale(0);
    const std::vector<PaletteWindowCell> cells = palette_window_cells(group, width);
    int rows = 0;
    int32_t last_y = -1;
    for (const PaletteWindowCell& c : cells) {
        // The highlight is filled before the item is drawn, or it would cover it.
        if (highlight == c.index) {
            app::SetForeColorRef(kPaletteWindowHighlight);
            app::FillBox(c.x, c.y, c.w, c.h);
        }
        app::SetForeColorRef(0);
        DrawPaletteItem(c.x, c.y, c.h, group, c.index);
        // Rows are counted by changes of y. Cells begin at y 2, so the starting value of -1 makes
        // the first cell count.
        if (c.y != last_y) ++rows, last_y = c.y;
    }
    PaletteFontScale(1);
    ++FloatingPalettes().draws;
    return rows;
}
} // namespace

// Gives the item at a point in the window's coordinates, or -1 for the margins, the rest of a row
// and unknown groups. Right and lower edges belong to the next cell, so neighbours never both
// match.
int FloatingPaletteItemAt(int group, int32_t width, int32_t x, int32_t y) {
    if (group < 0 || group >= kPaletteGroups) return -1;
    PaletteFontScale(0);
    const std::vector<PaletteWindowCell> cells = palette_window_cells(group, width);
    PaletteFontScale(1);
    for (const PaletteWindowCell& c : cells)
        if (x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h) return c.index;
    return -1;
}

// Returns the content of a score window whose rectangle holds the point, and the point in that
// window's client coordinates. `local` is written only when a window is found.
uint8_t* ScoreContentAtScreenPoint(gui::Point screen, gui::Point* local) {
    // The score window under the point, found among the open ones.
    for (const ScoreView& view : ScoreViews().views) {
        view::EditorWindow* w = view::EditorWindowOfContent(view.content);
        if (!w || !w->record || !w->record->window || !IsScoreWindowContent(w->content())) continue;
        const gui::Rect r = gui::GetWindowRect(w->record->window);
        if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom) continue;
        *local = screen;
        gui::ScreenToClient(w->record->window, local);
        return w->content();
    }
    return nullptr;
}

// Inserts the item where it was dropped and returns what PaletteInsertItem gives, or 0 when the
// point is outside the body of a score.
int FloatingPaletteDrop(int group, int index, gui::Point screen) {
    FloatingPalettesState& s = FloatingPalettes();
    // Noted before the target is looked up, so they name the last drop even when nothing came of
    // it.
    s.last_group = group, s.last_index = index;
    gui::Point local;
    uint8_t* c = ScoreContentAtScreenPoint(screen, &local);
    if (!c) return 0;
    const view::AreaRect body = ScoreBodyRect(c);
    if (local.x < body.x || local.y < body.y || local.x >= body.x + body.w || local.y >= body.y + body.h)
        return 0;
    // The part box and the palettes draw under other settings, so this score's zoom is set before
    // the point is handed on.
    ApplyScoreViewZoom(ScoreViewFor(c));
    const int done = PaletteInsertItem(c, group, index, local.x, local.y);
    // Only a result of 1 counts as an insertion and redraws the score.
    if (done == 1) {
        ++s.inserts;
        if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record && w->record->window)
            gui::InvalidateRect(w->record->window, nullptr, false);
    }
    return done;
}

namespace {

constexpr const char* kPopupClass = "ScorePartBoxPopup";
constexpr int32_t kPopupScreenInset = 4;
constexpr uint32_t kPopupFrame = 0x404040;

// Paints like a palette window, but highlights the item under the pointer. With group -1, the
// value after the pop-up has closed, nothing is drawn.
void paint_popup(gui::HWND window) {
    const PartBoxPopupState& p = PartBoxPopup();
    const gui::Rect client = gui::GetClientRect(window);
    if (p.group < 0 || client.width() <= 0 || client.height() <= 0) return;
    gui::DrawSurface surface(client.width(), client.height(), kPaletteWindowBackground);
    view::SurfaceDevice device(surface);
    app::GdiDevice* previous = app::Gdi().device;
    app::SetGdiDevice(&device);
    draw_palette_cells(p.group, client.width(), p.hover);
    // Framed, so that it stands apart from the part box it covers.
    app::SetForeColorRef(kPopupFrame);
    const int32_t w = client.width(), h = client.height();
    app::FillBox(0, 0, w, 1);
    app::FillBox(0, h - 1, w, 1);
    app::FillBox(0, 0, 1, h);
    app::FillBox(w - 1, 0, 1, h);
    app::SetForeColorRef(0);
    app::SetGdiDevice(previous);
    gui::PaintInfo info;
    if (gui::HDC dc = gui::BeginPaint(window, &info)) {
        surface.CopyTo(dc, 0, 0, gui::Rect{0, 0, client.width(), client.height()});
        gui::DeleteDC(dc); // its painter ends with it, before the window can go
        gui::EndPaint(window, &info);
    }
}

// Handles painting alone: the mouse is followed by the tracking loop of RunPartBoxPopup, not by
// messages to this window.
gui::LRESULT popup_proc(gui::HWND w, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam) {
    if (message == gui::WM_PAINT) {
        paint_popup(w);
        return 0;
    }
    return gui::DefWindowProc(w, message, wparam, lparam);
}

// What popup_step needs between its calls. `rect` is in screen coordinates, and `tag` keeps the
// last text even after the tag has been hidden.
struct PopupTrack {
    app::WindowRecord* record = nullptr;
    gui::Rect rect;
    bool tagged = false; // the help tag shows: the item is carried out over the window
    std::string tag;
};

bool popup_step(gui::Point p, void* context) {
    auto* t = static_cast<PopupTrack*>(context);
    PartBoxPopupState& s = PartBoxPopup();
    gui::Point screen = p;
    // The point comes in the coordinates of the tracked window, not of the pop-up. It goes to the
    // screen first and then relative to the pop-up's corner.
    if (t->record && t->record->window) gui::ClientToScreen(t->record->window, &screen);
    const int hover =
        FloatingPaletteItemAt(s.group, t->rect.width(), screen.x - t->rect.left, screen.y - t->rect.top);
    // `last` stays when the pointer leaves the items, so the item carried out is still known while
    // hover is -1.
    if (hover >= 0) s.last = hover;
    if (hover != s.hover) {
        s.hover = hover;
        if (s.window) gui::InvalidateRect(s.window, nullptr, false);
    }
    // Carried out of the pop-up, the last item passed over goes where it is let go: the tag says so.
    const gui::Rect& r = t->rect;
    const bool inside = screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom;
    // The pop-up's margins give no item but are still inside, so the drag out starts only beyond
    // its rectangle.
    const bool out = hover < 0 && s.last >= 0 && !inside;
    view::EditorWindow* w = t->record ? view::EditorWindowOfRecord(t->record) : nullptr;
    if (out && w) {
        // Begun once on leaving and ended on coming back, which keeps the two calls paired over
        // many steps.
        if (!t->tagged) editors::BeginHelpTagDrawing(0);
        t->tagged = true;
        ApplyScoreViewZoom(ScoreViewFor(w->content()));
        ShowPaletteItemTag(w->content(), s.group, s.last, p.x, p.y);
        t->tag = editors::HelpTag().text;
    } else if (t->tagged) {
        editors::EndHelpTagDrawing();
        t->tagged = false;
    }
    if (s.observer) s.observer(s);
    return true;
}

} // namespace

PartBoxPopupState& PartBoxPopup() {
    static PartBoxPopupState s;
    return s;
}

gui::Rect PartBoxPopupRect(int group, gui::Point screen) {
    const gui::Point size = FloatingPaletteSize(group, floatpal::kShapeWrapped);
    // The selected item comes under the pointer.
    int32_t dx = size.x / 2, dy = 8;
    PaletteFontScale(0);
    const std::vector<PaletteWindowCell> cells = palette_window_cells(group, size.x);
    PaletteFontScale(1);
    for (const PaletteWindowCell& c : cells)
        if (c.index == PaletteSelection(group)) dx = c.x + c.w / 2, dy = c.y + c.h / 2;
    int32_t x = screen.x - dx, y = screen.y - dy;
    const gui::Rect area = gui::GetWorkArea();
    x = std::clamp<int32_t>(
        x, area.left + kPopupScreenInset,
        std::max<int32_t>(area.left + kPopupScreenInset, area.right - size.x - kPopupScreenInset));
    y = std::clamp<int32_t>(
        y, area.top + kPopupScreenInset,
        std::max<int32_t>(area.top + kPopupScreenInset, area.bottom - size.y - kPopupScreenInset));
    return gui::Rect{x, y, x + size.x, y + size.y};
}

// Shows the pop-up for as long as the button is held and reports the choice once it is over.
// track_record has to point to an app::WindowRecord or be null. An unknown group returns the
// default result without opening a window.
PartBoxPopupResult RunPartBoxPopup(void* track_record, int group, gui::Point screen) {
    PartBoxPopupResult out;
    if (group < 0 || group >= kPaletteGroups) return out;
    if (!gui::IsWindowClassRegistered(kPopupClass)) {
        gui::WindowClass c;
        c.name = kPopupClass;
        c.proc = popup_proc;
        gui::RegisterWindowClass(c);
    }
    PartBoxPopupState& s = PartBoxPopup();
    const gui::Rect r = PartBoxPopupRect(group, screen);
    s.group = group;
    // Starting from the selection makes it the choice when the button is released without a move.
    s.hover = s.last = PaletteSelection(group);
    s.window = gui::CreateWindowEx(gui::WS_EX_TOOLWINDOW, kPopupClass, "",
                                   gui::WS_POPUP | gui::WS_BORDER | gui::WS_VISIBLE, r.left, r.top, r.width(),
                                   r.height(), nullptr, 0, nullptr);
    ++s.opened;
    PopupTrack t;
    t.record = static_cast<app::WindowRecord*>(track_record);
    t.rect = r;
    // With the button already up, or without a record, there is nothing to follow: the window
    // closes again and the result keeps its defaults.
    if (t.record && app::StillDown()) {
        out.released = app::TrackMouseWhileDown(t.record, popup_step, &t);
        // `chosen` is the item under the pointer at the end and can be -1; `last` still names the
        // item that was carried out. Both are read before the state is cleared below.
        out.chosen = s.hover;
        out.last = s.last;
        out.tag = t.tag;
    }
    // popup_step ends the tag only when the pointer comes back, so a release outside leaves it to
    // be ended here.
    if (t.tagged) editors::EndHelpTagDrawing();
    if (s.window) gui::DestroyWindow(s.window);
    s.window = nullptr;
    s.group = s.hover = s.last = -1;
    return out;
}

} // namespace mizar::score
