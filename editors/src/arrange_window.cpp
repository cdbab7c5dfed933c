// The arrange window: its template, the draw pass, row geometry, folder switching, the corner box
// and the clicks that reach the track list.
#include "editors/arrange_window.h"
#include "editors/automation_folder.h"
#include "editors/automation_lane.h"
#include "editors/automation_menus.h"
#include "editors/automation_write.h"
#include "editors/editor_ruler.h"
#include "editors/parameter_fields.h"
#include "editors/place_audio.h"
#include "editors/solo.h"
#include "midiengine/sync_settings.h"

#include "app/cursors.h"
#include "app/menu_items.h"
#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "app/window_record.h"
#include "editors/arrange_clicks.h"
#include "editors/arrange_objects.h"
#include "editors/cell_drawing.h"
#include "editors/parameter_box.h"
#include "editors/time_grid.h"
#include "editors/tool_box.h"
#include "editors/track_list.h"
#include "editors/track_protection.h"
#include "midiengine/engine_notices.h"
#include "midiengine/transport.h"
#include "platform/gui/window.h"
#include "score/layout/xmap.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/catch_switch.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/screensets.h"
#include "viewengine/value_editing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mizar::editors {

void InstallArrangeCommands();
app::MenuItem* ArrangeMenuBar();
void ArrangeDeliver(uint8_t* content);

namespace {

constexpr int32_t kTemplateListWidth = 202, kTemplateHeaderHeight = 44;
// Floor for both the list width and the header height in CornerBoxResize, so a drag can't shrink
// either to zero or below.
constexpr int32_t kMinCorner = 8;
constexpr int kMessageCornerDone = 1046;

constexpr uint32_t kHeaderBack = 0xD0CCC8, kListBack = 0xE8E4E0, kGridLine = 0xD8D8D8, kFrameLine = 0x606060;

song::SongArena* S() {
    return song::CurrentSong();
}

// Without a song the answer is 4, the same subject the template gets in BuildArrangeWindowDesc.
int32_t root_folder() {
    return S() ? int32_t(song::HeaderU32(S(), song::hdr::kRootFolder)) : 4;
}

// Sequence numbers of folders are multiples of 4, so 8 can pass and 6 (6 & 3 is 2) can't. The
// cheap number tests and the pointer test stand before IsSequenceFolder, which is asked only about
// a sequence that exists.
bool is_folder(int32_t n) {
    return S() && n > 0 && !(n & 3) && song::SequenceSlotState(n) < 2 && song::SequencePointerOrNull(n) &&
           song::IsSequenceFolder(n);
}

int32_t client_height(const uint8_t* c) {
    return view::ContentU16(c, view::content::kHeight);
}
int32_t client_width(const uint8_t* c) {
    return view::ContentU16(c, view::content::kWidth);
}
// The transport bar's height while the window shows it, else 0.
int32_t transport_bar_height(const uint8_t* c) {
    // A bar that is switched on still counts as 0 high while no hook is installed, so the rows
    // then run down to the window's lower edge.
    if (!(c[arr::kOptionFlags] & kOptionTransport)) return 0;
    auto f = ArrangeWindowHooks().transport_bar_height;
    return f ? std::max(0, f(c)) : 0;
}
int32_t vscroll(const uint8_t* c) {
    return int32_t(view::ContentU32(c, view::content::kVPosition));
}

// Puts 2 in the high byte, the PALETTERGB form of a Windows colour, over blue, green and red:
// 0xD0CCC8 becomes 0x02D0CCC8, with red 0xC8.
uint32_t ref(uint32_t bgr) {
    return 0x02000000u | bgr;
}
// Leaves the foreground black, whatever it was before. A caller that wants another colour for its
// lines has to set it after the fill.
void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t bgr) {
    app::SetForeColorRef(ref(bgr));
    app::FillBox(x, y, w, h);
    app::SetForeColorRef(ref(0));
}

// Only asks for a later repaint. Content that has no window at the moment is skipped without an
// error.
void invalidate(uint8_t* c) {
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
}

// The name field may fill its whole size without a terminating zero, so strnlen bounds the read.
// One leading space is dropped: " Drums" gives "Drums". A sequence that doesn't exist gives an
// empty title.
std::string folder_title(int32_t folder) {
    song::Addr h = song::SequencePointerOrNull(folder);
    if (!h) return {};
    std::string name(song::SequenceNameOf(h), strnlen(song::SequenceNameOf(h), song::seq::kNameSize));
    if (!name.empty() && name[0] == ' ') name.erase(0, 1);
    return name;
}

// The window's ruler: the folder's positions are the song's.
RulerPass arrange_ruler_pass(uint8_t* c) {
    RulerPass pass;
    pass.content = c;
    pass.offset = 0;
    pass.sequence = ArrangeFolder(c);
    pass.smpte = c[arr::kViewB] & kViewSmpteRuler;
    return pass;
}

void draw_ruler(uint8_t* c, int32_t left, int32_t top, int32_t width) {
    RulerPass pass = arrange_ruler_pass(c);
    view::PortClipToRect(left, top, width, kRulerHeight);
    RulerDraw(pass, left, top, width, kRulerHeight);
    view::PortResetClip();
    app::SetForeColorRef(ref(0));
}

// Lays out the header from the top: a strip with the title and the parameter box, then the ruler
// in the lowest kRulerHeight pixels. A header lower than the ruler gives a strip of 0, and the
// title and the box are left out.
void draw_header(uint8_t* c, int32_t folder) {
    const int32_t w = client_width(c), header = view::ContentU16(c, arr::kHeaderHeight);
    const int32_t list = view::ContentU16(c, arr::kTrackListWidth);
    const int32_t strip = std::max(0, header - kRulerHeight);
    fill(0, 0, w, strip, kHeaderBack);
    app::SetForeColorRef(ref(kFrameLine));
    app::DrawHLine(0, strip - 1, w);
    app::SetForeColorRef(ref(0));
    if (strip >= 12) {
        view::PortClipToRect(0, 0, list, strip);
        app::DrawStringTransparent(4, (strip - 13) / 2, folder_title(folder));
        view::PortResetClip();
        if (auto f = ArrangeWindowHooks().draw_parameter_box;
            f && is_folder(folder) && !(c[arr::kOptionFlags] & kOptionHideParameters))
            f(c, list + 1, 0, w - list - 1, strip);
    }
    draw_ruler(c, ObjectAreaLeft(c), strip, w - ObjectAreaLeft(c));
    fill(0, strip, list, kRulerHeight, kHeaderBack);
    // Comes after the fill of the ruler's left part, which would otherwise paint over the tools.
    if (const ArrangeToolBoxPlace t = ArrangeToolBox(c); t.width > 0) DrawToolBox(c, t.x, t.y, t.width);
}

// The bar takes the space from RowsBottom down. Its first pixel row is the dividing line, so the
// hook gets y + 1 and h - 1; the click code passes the same rectangle.
void draw_transport_bar(uint8_t* c) {
    const int32_t h = transport_bar_height(c);
    if (h <= 0) return;
    const int32_t y = RowsBottom(c), w = client_width(c);
    fill(0, y, w, h, kHeaderBack);
    app::SetForeColorRef(ref(kFrameLine));
    app::DrawHLine(0, y, w);
    app::SetForeColorRef(ref(0));
    if (auto f = ArrangeWindowHooks().draw_transport_bar) f(c, 0, y + 1, w, h - 1);
}

// The box sits inside the lower right corner of the area where list and header meet. draw_header
// fills those pixels, so this has to run after it.
void draw_corner_box(uint8_t* c) {
    const int32_t x = view::ContentU16(c, arr::kTrackListWidth), y = view::ContentU16(c, arr::kHeaderHeight);
    fill(x - kCornerBoxSize, y - kCornerBoxSize, kCornerBoxSize, kCornerBoxSize, 0x909090);
    app::FrameBox(x - kCornerBoxSize, y - kCornerBoxSize, kCornerBoxSize, kCornerBoxSize);
}

// What draw_row needs besides the row itself. It lives on the stack of draw_rows and is valid only
// during that walk.
struct RowPass {
    uint8_t* content;
    int32_t folder, list_width, right;
};

// Visitor for ForEachVisibleTrackRow. A row partly scrolled under the header is drawn at its real
// top and only clipped: with the rows starting at 44, a row at 30 that is 40 high gets a clip from
// 44 with height 26.
void draw_row(void* context, const TrackRowInfo& row) {
    auto* p = static_cast<RowPass*>(context);
    const int32_t top_limit = RowsTop(p->content);
    const int32_t top = std::max(row.top, top_limit);
    view::PortClipToRect(0, top, p->right, row.top + row.height - top);
    DrawTrackListRow(p->content, p->folder, row.track, 0, row.top, p->list_width, row.height);
    // Sets the same clip again, so that the line and the objects don't depend on the clip the
    // list's drawing leaves behind.
    view::PortClipToRect(0, top, p->right, row.top + row.height - top);
    const int32_t left = ObjectAreaLeft(p->content);
    app::SetForeColorRef(ref(kGridLine));
    app::DrawHLine(left, row.top + row.height - 1, p->right - left);
    app::SetForeColorRef(ref(0));
    if (auto f = ArrangeWindowHooks().draw_object_row) f(p->content, row, left, p->right);
    view::PortResetClip();
}

// The grid over the rows of the current content: bar lines, and beat lines where bars are wide.
void draw_bar_lines(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t) {
    // The background's grid callback carries no content argument, so the content comes from the
    // view engine. draw_rows must set it before it draws the background.
    const uint8_t* c = view::CurrentContent();
    if (!c) return;
    EditorRulerRecord record;
    record.hide_divisions = true;
    TimeGridPass grid;
    grid.content = c;
    grid.style = GridStyle::Arrange;
    grid.record = &record;
    DrawTimeGrid(grid, x, y, width, height);
    app::SetForeColorRef(ref(0));
}

// Paints from back to front: the list's background, the background and grid of the object area,
// the rows, and last the line between list and objects, which the rows would otherwise cover.
void draw_rows(uint8_t* c, int32_t folder) {
    const int32_t w = client_width(c), h = RowsBottom(c), top = RowsTop(c);
    const int32_t list = view::ContentU16(c, arr::kTrackListWidth), left = ObjectAreaLeft(c);
    fill(0, top, list, h - top, kListBack);
    RowBackgroundOptions background;
    background.plain_background = c[arr::kViewA] & kViewPlainBackground;
    background.grid = c[arr::kViewA] & kViewGrid;
    background.draw_grid = draw_bar_lines;
    view::SetCurrentContent(c);
    DrawArrangeRowBackground(left, top, w - left, h - top, background);
    // These options are shared by all arrange windows, so they are written from this content's
    // flags at each paint, before the rows are drawn.
    ArrangeObjectOptions& o = ArrangeObjects().options;
    o.contents_in_low_rows = c[arr::kContentFlags] & kContentObjects;
    o.hide_tall_contents = c[arr::kContentFlags] & kContentHideTall;
    RowPass pass{c, folder, list, w};
    ForEachVisibleTrackRow(c, draw_row, &pass);
    app::SetForeColorRef(ref(kFrameLine));
    app::DrawVLine(list, top, h - top);
    app::SetForeColorRef(ref(0));
}

// Runs at each paint. The menu bar is attached only while the record has none; the click handler
// is simply set again.
void attach_window_parts(uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    if (!w || !w->record) return;
    if (!w->record->menus) {
        w->record->menus = ArrangeMenuBar();
        app::WindowMenusChanged(w->record);
    }
    // The handler captures nothing and finds its window through the current record, so the same
    // function serves any number of arrange windows. It makes the content current before it enters
    // the content procedure with mode 1, the click mode.
    w->record->handlers[app::kClick] = [](intptr_t, intptr_t, intptr_t) -> int32_t {
        app::WindowRecord* r = app::CurrentWindowRecord();
        view::EditorWindow* ew = view::EditorWindowOfRecord(r);
        if (!ew) return 0;
        view::SetCurrentContent(ew->content());
        const gui::Point at = app::Mouse().lastMousePoint;
        ArrangeWindowHandler(ew->content(), at.x, at.y, 0, 1);
        return 0;
    };
}

void draw_window(uint8_t* c, int32_t folder) {
    attach_window_parts(c);
    // The full repaint wipes out a crosshair drawn by XOR. If it were still remembered, the next
    // attempt to erase it would draw it instead.
    ForgetXorCrosshair();
    app::SetFontSize(0);
    draw_rows(c, folder);
    draw_header(c, folder);
    draw_corner_box(c);
    draw_transport_bar(c);
    // The line stands at the song position from the first paint on; the update cycle moves it.
    if (!c[arr::kLineShown] && song::CurrentSong()) {
        const int32_t position = int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kSongPosition));
        // The x is kept in 16 bits with its sign: -5, left of the window, is stored as 65531 and
        // reads back as -5 through a signed 16-bit read.
        view::SetContentU16(c, arr::kLineX, uint16_t(int16_t(ArrangePositionToX(c, position))));
        c[arr::kLineShown] = 1;
    }
    DrawArrangePositionLine(c);
    ArrangeWindowStats().full_redraws++;
}

// The corner box drag: the whole panel follows every step; 1046 tells the others at the end.
void track_corner_box(uint8_t* c, int32_t x0, int32_t y0) {
    // Each step is computed from the sizes at the button press and the total distance, not from
    // the previous step. That way the snap in CornerBoxResize lets go again: from 60, moving by -5
    // gives 55 and so 50, while moving back to -2 gives 58.
    const int32_t w0 = view::ContentU16(c, arr::kTrackListWidth),
                  h0 = view::ContentU16(c, arr::kHeaderHeight);
    app::CaptureMouse(app::CurrentWindowRecord());
    while (app::PollMouseState() & app::kMouseLeft) {
        const gui::Point p = app::Mouse().lastMousePoint;
        const CornerBoxSize size = CornerBoxResize(w0, h0, p.x - x0, p.y - y0, false);
        view::SetContentU16(c, arr::kTrackListWidth, uint16_t(size.list_width));
        view::SetContentU16(c, arr::kHeaderHeight, uint16_t(size.header_height));
        invalidate(c);
        // Lets the repaint just asked for happen while the button is still down; without it the
        // panel would stand still during the loop.
        gui::ProcessPendingEvents();
    }
    app::ReleaseMouse(nullptr);
    view::PostMsgToWindow(kMessageCornerDone, nullptr, view::ContentSubject(c));
}

struct FrameContext {
    int32_t top, width, height;
};

void xor_frame(void* context) {
    auto* f = static_cast<FrameContext*>(context);
    app::FrameBoxXor(0, f->top, f->width, f->height);
}

// The frame across the window at a row; drawn twice it is gone again.
void toggle_row_frame(uint8_t* c, int32_t top, int32_t height) {
    // Draws into the window directly where possible. With no window, or when that drawing is
    // refused, the frame goes to the port that is current.
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    FrameContext f{top, client_width(c), height};
    if (!w || !w->record || !view::DrawIntoWindowNow(w->record, xor_frame, &f)) xor_frame(&f);
}

// Reordering by drag: the row under the mouse is framed until the button comes up; the list
// scrolls while the mouse is above or below it.
void track_drag(uint8_t* c, int32_t folder, int from, bool copy) {
    // These three hold the frame now on the screen, with 0 for none. Erasing means drawing the
    // same frame again, so a row's old top and height must be kept until that is done.
    int shown = 0;
    int32_t shown_top = 0, shown_h = 0;
    app::CaptureMouse(app::CurrentWindowRecord());
    while (app::PollMouseState() & app::kMouseLeft) {
        const gui::Point p = app::Mouse().lastMousePoint;
        if (p.x < ObjectAreaLeft(c) - 10)
            app::SetSizeAllCursor();
        else
            app::SetOpenHandCursor();
        int32_t top = 0, h = 0;
        const int t = TrackRowAtY(c, p.y, &top, &h);
        // The top is compared too, since after scrolling the same track stands at another place
        // and its frame has to move along.
        if (t != shown || top != shown_top) {
            if (shown) toggle_row_frame(c, shown_top, shown_h);
            shown = t;
            shown_top = top;
            shown_h = h;
            if (shown) toggle_row_frame(c, shown_top, shown_h);
        }
        // The frame is taken away before scrolling, as an XOR over moved or repainted rows would
        // leave traces. It also leaves shown at 0, so letting go outside the rows drops nothing.
        if (p.y < RowsTop(c) || p.y > RowsBottom(c)) {
            if (shown) toggle_row_frame(c, shown_top, shown_h);
            shown = 0;
            const int near = TrackRowAtY(c, std::clamp(p.y, RowsTop(c), RowsBottom(c) - 1), nullptr, nullptr);
            // Moves on by one track at a time. Going up stops at track 1; going down may ask for a
            // track after the last, which ScrollToTrack ignores.
            if (near) ScrollToTrack(c, p.y < RowsTop(c) ? std::max(1, near - 1) : near + 1);
        }
        gui::ProcessPendingEvents();
    }
    if (shown) toggle_row_frame(c, shown_top, shown_h);
    app::ReleaseMouse(nullptr);
    app::SetArrowCursor();
    // A release over the row where the drag began leaves the order as it is.
    if (shown && shown != from) DropTrack(folder, from, shown, copy);
}

// The bar ruler: a click sets the song position at the bar under the mouse, holding the button
// drags it. The x goes back through the same mapping that draws the ruler and the position line.
void ruler_click(uint8_t* c, int32_t x, int32_t y) {
    RulerClick(c, arrange_ruler_pass(c), std::max(x, ObjectAreaLeft(c)), y, RowsTop(c) - kRulerHeight,
               kRulerHeight, app::MainLoop().modifierState);
}

// Areas are tested from the special to the general: corner box, transport bar, header, object
// area, then the track list. The first one that takes the click returns, and branches that need a
// repaint ask for it themselves; only the column switch falls through to the invalidate at the
// end.
void click(uint8_t* c, int32_t x, int32_t y) {
    const int32_t folder = ArrangeFolder(c);
    const int32_t list = view::ContentU16(c, arr::kTrackListWidth),
                  header = view::ContentU16(c, arr::kHeaderHeight);
    // Must stand before the header test, because the box lies within the header's height and would
    // otherwise never be reached.
    if (x >= list - kCornerBoxSize && x < list && y >= header - kCornerBoxSize && y < header) {
        track_corner_box(c, x, y);
        return;
    }
    // With the bar visible, a click at or below RowsBottom belongs to it even if no click hook is
    // set, so rows hidden behind the bar can't be hit.
    if (const int32_t bar = transport_bar_height(c); bar > 0 && y >= RowsBottom(c)) {
        const int32_t top = RowsBottom(c);
        if (auto f = ArrangeWindowHooks().click_transport_bar)
            f(c, 0, top + 1, client_width(c), bar - 1, x, y);
        invalidate(c);
        return;
    }
    if (y < RowsTop(c)) {
        // The strip above the ruler: the parameter box right of the folder's title.
        if (y < header - kRulerHeight && x > list && is_folder(folder) &&
            !(c[arr::kOptionFlags] & kOptionHideParameters)) {
            // The box counts x from its own left edge, list + 1, as in draw_header: with a list
            // 202 wide, a click at 210 arrives as 7. It gets invalidate as the function to call
            // for a repaint.
            ParameterBoxClick(c, x - (list + 1), y, invalidate);
            return;
        }
        if (y >= RowsTop(c) - kRulerHeight && x >= ObjectAreaLeft(c)) ruler_click(c, x, y);
        const ArrangeToolBoxPlace t = ArrangeToolBox(c);
        if (const int tool = ToolBoxToolAt(c, t.x, t.y, t.width, x, y); tool >= 0)
            SetContentTool(c, uint8_t(tool));
        return;
    }
    int32_t top = 0, height = 0;
    // Below the last row the track is 0. The object area still passes such a click on to
    // object_click, while the list side ignores it.
    const int track = TrackRowAtY(c, y, &top, &height);
    if (x >= ObjectAreaLeft(c)) {
        // A lane row's objects area is the automation's, unless an object tool is in hand.
        if (track && (c[arr::kOptionFlags] & kOptionAutomation)) {
            // The record's address is checked for 0 and for lying inside the song before its flags
            // are read. If the lane doesn't take the click, it goes on to the objects.
            const uint32_t r = song::FolderTrackRecordOf(folder, track);
            if (r && S()->contains(r + kTrackFlags) && (S()->ptr(r)[kTrackFlags] & kTrackLane) &&
                AutomationLaneClick(c, TrackRowInfo{track, top, height, r, 0}, x, y))
                return;
        }
        if (auto f = ArrangeWindowHooks().object_click) f(c, x, y);
        return;
    }
    if (!track) return;
    // The button is at the right end of the list and only in the upper part of the row. It is
    // tested before the mode field and the columns, which share the row with it, and only where
    // the list is wide enough.
    if ((c[arr::kOptionFlags] & kOptionAutomation) && list >= kLaneButtonLeast &&
        x >= list - kLaneButtonSize - 3 && x < list - 2 && y - top < kLaneButtonSize + 4) {
        AutomationToggleLaneRow(folder, track);
        invalidate(c);
        return;
    }
    if ((c[arr::kOptionFlags] & kOptionAutomation)) {
        app::WindowRecord* r = app::CurrentWindowRecord();
        if (AutomationTrackModeClick(folder, track, x, y, top, height, list, r ? r->window : nullptr)) {
            invalidate(c);
            return;
        }
    }
    if (app::WindowRecord* r = app::CurrentWindowRecord();
        AutomationLaneHeaderClick(c, folder, track, x, y, list, r ? r->window : nullptr))
        return;
    const int mods = app::MainLoop().modifierState;
    const int clicks = std::max<int>(1, app::Mouse().clickKind);
    switch (TrackColumnAt(c, folder, track, x, y - top, height)) {
    case TrackColumn::Number:
    case TrackColumn::Instrument:
    case TrackColumn::Name: {
        const TrackColumn col = TrackColumnAt(c, folder, track, x, y - top, height);
        bool name_side = col == TrackColumn::Name;
        // One column showing both the instrument and the name: its right half is the name's.
        const uint16_t cols = TrackListColumns(c);
        if (col == TrackColumn::Instrument && !(cols & kColName)) {
            // Integer halves decide the side: for a column at 40 that is 100 wide, x 90 still
            // counts as the instrument and 91 as the name.
            const TrackRowLayout L = LayoutTrackRow(c, folder, track, 0, list, height, 13);
            name_side = x > L.instrument.x + L.instrument.w / 2;
        } else if (col == TrackColumn::Name && !(cols & kColInstrument)) {
            const TrackRowLayout L = LayoutTrackRow(c, folder, track, 0, list, height, 13);
            name_side = x > L.name.x + L.name.w / 2;
        }
        TrackListClick(c, folder, track, name_side, mods, clicks);
        // The selection is already made here. A double click or a quick release ends at this
        // point; only a held button goes on to the drag or to a menu.
        if (clicks >= 2 || !view::WaitMouseHold()) break;
        const ArrangeHooks& h = ArrangeWindowHooks();
        if (name_side) {
            track_drag(c, folder, track, mods & 8);
        } else if (mods == 32) {
            // This compares the whole modifier value, so 32 together with another modifier goes to
            // the instrument choice instead.
            if (h.program_menu) h.program_menu(c, folder, track, x + 119, y);
        } else if (h.choose_instrument) {
            const int32_t object = h.choose_instrument(c, folder, track, x, y);
            // A negative object means nothing was chosen; 0 is a valid choice and is passed on.
            if (object >= 0) ChangeTrackInstrument(c, folder, track, object, mods);
        }
        break;
    }
    case TrackColumn::ZoomHandle: {
        // The zoom at the start is kept, and the drag passes the total distance from the press.
        // Reading the zoom anew in the loop would count earlier movement twice.
        const int start = TrackZoom(folder, track);
        app::CaptureMouse(app::CurrentWindowRecord());
        while (app::PollMouseState() & app::kMouseLeft) {
            TrackZoomDrag(c, folder, track, start, app::Mouse().lastMousePoint.y - y, mods);
            gui::ProcessPendingEvents();
        }
        app::ReleaseMouse(nullptr);
        break;
    }
    case TrackColumn::Resize: {
        // Unlike the zoom drag, the resize gets the movement since the last step, so the last
        // point has to be updated each time round.
        int32_t last_x = x, last_y = y;
        app::CaptureMouse(app::CurrentWindowRecord());
        while (app::PollMouseState() & app::kMouseLeft) {
            const gui::Point p = app::Mouse().lastMousePoint;
            TrackColumnResize(c, p.x - last_x, p.y - last_y);
            last_x = p.x;
            last_y = p.y;
            gui::ProcessPendingEvents();
        }
        app::ReleaseMouse(nullptr);
        break;
    }
    case TrackColumn::Mute:
        MuteTrack(mods, folder, track);
        break;
    case TrackColumn::Record:
        // When ToggleTrackRecord reports false, the click still selects the track.
        if (!ToggleTrackRecord(folder, track)) midi::SelectTrack(track, folder);
        break;
    case TrackColumn::Protect:
        ProtectButtonClick(folder, track, mods);
        break;
    default:
        midi::SelectTrack(track, folder);
        break;
    }
    // Reached by the column cases through break, including those that only changed the selection.
    invalidate(c);
}

} // namespace

// One set of hooks for the whole program, created at the first call. A hook may be empty, so the
// code here tests it before calling.
ArrangeHooks& ArrangeWindowHooks() {
    static ArrangeHooks h;
    return h;
}

ArrangeStats& ArrangeWindowStats() {
    static ArrangeStats s;
    return s;
}

// Writes the defaults into the template for arrange windows. Nothing happens if that template
// doesn't exist, and windows that are already open aren't touched.
void BuildArrangeWindowDesc() {
    uint8_t* t = view::TemplateOfId(kArrangeTemplateId);
    if (!t) return;
    view::SetContentU16(t, view::content::kType, kArrangeWindowType);
    view::SetContentU16(t, arr::kTrackListWidth, kTemplateListWidth);
    view::SetContentU16(t, arr::kHeaderHeight, kTemplateHeaderHeight);
    view::SetContentU16(t, arr::kHeaderParam, 96);
    view::SetContentU16(t, arr::kHeaderParam + 2, 65535);
    t[arr::kHZoom] = 12;
    t[arr::kVZoom] = 14;
    view::SetContentU16(t, view::content::kSubject, 4);
    t[arr::kViewA] = kViewTemplateBit;
    t[arr::kViewB] = 16;
    const uint16_t grid[4] = {256, 10, 32, 50};
    for (int i = 0; i < 4; ++i)
        view::SetContentU16(t, arr::kGrid + 2 * size_t(i), grid[i]);
    view::SetContentU32(t, arr::kOptionWord, 3584);
    // The content stores its procedure in a 32-bit field, so the function's address goes in as a
    // ContentRef and not as a plain pointer.
    view::SetContentU32(t, view::content::kProcedure,
                        view::ContentRef(reinterpret_cast<const void*>(&ArrangeWindowHandler)));
}

// Sets up the template, the commands and the hooks. Window hooks are filled only where they are
// still empty, so anything that wants its own must set it before this call; the two transport
// hooks are replaced regardless.
void InstallArrangeWindow() {
    BuildArrangeWindowDesc();
    view::SetCatchSwitch(kArrangeWindowType, [](uint8_t* c) { c[arr::kViewB] |= kViewCatch; });
    // The transport bar's display switches and size go with the window into screensets.
    view::KeepContentInScreensets(kArrangeWindowType, arr::kBarDisplay,
                                  arr::kBarSizeStep + 2 - arr::kBarDisplay);
    InstallArrangeCommands();
    InstallAutomationCommands();
    InstallAutomationWritePass();
    // The song position is read when the pause happens, not when the hook is installed. It needs a
    // current song at that moment.
    midi::TransportHooks().pause_for_edit = [](int option) {
        SongPauseForEdit(int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kSongPosition)), option);
    };
    midi::TransportHooks().resume_after_edit = SongResumeAfterEdit;
    ArrangeHooks& h = ArrangeWindowHooks();
    if (!h.object_click) InstallArrangeClicks();
    if (!h.program_menu) InstallTrackProgramMenu();
    InstallArrangeFileDrops();
    if (!midi::SyncSettings().solo_structure) InstallSoloStructure();
    if (!h.draw_parameter_box) h.draw_parameter_box = DrawParameterBox;
    if (!h.draw_automation_lane) h.draw_automation_lane = DrawAutomationLaneHeader;
    if (!h.draw_object_row)
        h.draw_object_row = [](uint8_t* c, const TrackRowInfo& row, int32_t left, int32_t right) {
            // A lane row shows the automation of the track above over its objects.
            if ((c[arr::kOptionFlags] & kOptionAutomation) && S() &&
                S()->contains(row.record + kTrackFlags) && (S()->ptr(row.record)[kTrackFlags] & kTrackLane)) {
                DrawAutomationLaneRow(c, row, left, right);
                return;
            }
            ArrangeView v;
            v.content = c;
            v.visible_left = left;
            v.visible_right = right;
            // Objects first: the automation drawn in the next step has to lie on top of them.
            DrawArrangeRow(v, ArrangeRowPlace{view::ContentSubject(c), row.track, row.top, row.height});
            if (c[arr::kOptionFlags] & kOptionAutomation) DrawAutomationLaneOverObjects(c, row, left, right);
        };
    // A track's object opens in the environment at its layer, or, without a layer, the folder's
    // track mixer opens.
    if (!h.song_position_line) h.song_position_line = ToggleArrangePositionLine;
    if (!h.open_environment) h.open_environment = [](int32_t) { view::OpenWindowOfType(4112, -1); };
    if (!h.open_track_mixer)
        h.open_track_mixer = [](int32_t folder) { view::OpenWindowOfType(8225, folder); };
}

// Accepts null and answers false for it, so callers needn't test the pointer first.
bool IsArrangeContent(const uint8_t* c) {
    return c && view::ContentType(c) == kArrangeWindowType;
}

// The current content may belong to another kind of window when a command arrives; the active
// window is then tried. The result is null if neither shows an arrangement, and the caller has to
// test for that.
uint8_t* CommandArrangeContent() {
    uint8_t* c = view::CurrentContent();
    if (IsArrangeContent(c)) return c;
    if (view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
        w && IsArrangeContent(w->content()))
        return w->content();
    return nullptr;
}

// More than a getter: if the subject is no longer a folder, the content is switched to the root
// folder, scrolled to the top and repainted. TrackRowAtY and TrackRowTop read the subject
// directly, so they rely on this having run, as the content procedure does before clicks and
// paints.
int32_t ArrangeFolder(uint8_t* c) {
    const int32_t shown = view::ContentSubject(c);
    if (is_folder(shown)) return shown;
    const int32_t root = root_folder();
    view::SetContentU16(c, view::content::kSubject, uint16_t(root));
    view::SetContentU32(c, view::content::kVPosition, 0);
    invalidate(c);
    return root;
}

// ---- Geometry -------------------------------------------------------------------------------

ArrangeToolBoxPlace ArrangeToolBox(const uint8_t* c) {
    // In the track list's column beside the ruler, left of the corner box.
    if (!score::PositionMap().toolbox_shown) return {};
    constexpr int32_t kLeft = 2;
    // With the template's list width of 202 this leaves 198 pixels less the corner box. A list too
    // narrow gives width 0, and draw_header then draws no tools.
    return {kLeft, RowsTop(c) - kRulerHeight,
            std::max(0, view::ContentU16(c, arr::kTrackListWidth) - kCornerBoxSize - kLeft - 2)};
}

int32_t RowsTop(const uint8_t* c) {
    return view::ContentU16(c, arr::kHeaderHeight);
}

// The max keeps the row area from getting a negative height when the window is lower than its
// header and transport bar.
int32_t RowsBottom(const uint8_t* c) {
    return std::max(RowsTop(c), client_height(c) - transport_bar_height(c));
}

// The left margin is signed, so the object area can begin left of the list's edge as well as right
// of it.
int32_t ObjectAreaLeft(const uint8_t* c) {
    return view::ContentI16(c, view::content::kLeftMargin) + view::ContentU16(c, arr::kTrackListWidth);
}

// The result counts in 1/256 of a tick: 10 ticks per pixel give 2560.
int32_t ArrangeUnitsPerPixel(const uint8_t* c) {
    return score::TicksPerPixelOf(c) * 256;
}

int32_t ArrangePositionToX(const uint8_t* c, int32_t position) {
    return score::EditorClockToX(c, position);
}

int32_t ArrangeXToPosition(const uint8_t* c, int32_t x) {
    return score::EditorXToClock(c, x);
}

// The result is a window coordinate and may lie above RowsTop or be negative when scrolled. With
// rows starting at 44, a scroll of 30 and two rows of 20 before it, track 3 is at 54.
int32_t TrackRowTop(const uint8_t* cc, int track) {
    uint8_t* c = const_cast<uint8_t*>(cc);
    const int32_t folder = view::ContentSubject(c);
    int32_t y = RowsTop(c) - vscroll(c);
    for (int t = 1; t < track; ++t)
        y += TrackRowHeight(c, folder, t);
    return y;
}

// Returns 0 if no row is hit, and then leaves top and height unwritten. A row owns its first pixel
// but not the one after its last, and rows without height can't be hit. Rows scrolled under the
// header still count, so callers must check y against RowsTop and RowsBottom themselves.
int TrackRowAtY(const uint8_t* c, int32_t y, int32_t* top, int32_t* height) {
    const int32_t folder = view::ContentSubject(c);
    const int count = TrackCount(folder);
    int32_t row = RowsTop(c) - vscroll(c);
    for (int t = 1; t <= count; ++t) {
        const int32_t h = TrackRowHeight(c, folder, t);
        if (h > 0 && y >= row && y < row + h) {
            if (top) *top = row;
            if (height) *height = h;
            return t;
        }
        row += h;
    }
    return 0;
}

// Visits rows from the top down, including those only partly in view, so the visitor has to do its
// own clipping. The track count and the sequence header are fetched once before the walk; a
// visitor must not add, remove or move tracks.
void ForEachVisibleTrackRow(uint8_t* c, TrackRowVisitor visit, void* context) {
    const int32_t folder = ArrangeFolder(c);
    const int count = TrackCount(folder);
    const int32_t bottom = RowsBottom(c), top_limit = RowsTop(c);
    const song::Addr header = song::SequencePointerOrNull(folder);
    int32_t y = top_limit - vscroll(c);
    for (int t = 1; t <= count && y < bottom; ++t) {
        const int32_t h = TrackRowHeight(c, folder, t);
        if (h > 0 && y + h > top_limit) visit(context, TrackRowInfo{t, y, h, TrackRecord(folder, t), header});
        y += h;
    }
}

// The full height of the rows, independent of the scroll position and of what is visible.
int32_t RowsContentHeight(uint8_t* c) {
    const int32_t folder = ArrangeFolder(c);
    int32_t total = 0;
    for (int t = 1; t <= TrackCount(folder); ++t)
        total += TrackRowHeight(c, folder, t);
    return total;
}

// Scrolls as little as needed to bring the track into view and ignores track numbers outside the
// folder. A track already fully visible causes neither a repaint nor a count in the statistics.
void ScrollToTrack(uint8_t* c, int track) {
    const int32_t folder = ArrangeFolder(c);
    if (track < 1 || track > TrackCount(folder)) return;
    int32_t top = 0;
    for (int t = 1; t < track; ++t)
        top += TrackRowHeight(c, folder, t);
    const int32_t h = TrackRowHeight(c, folder, track);
    const int32_t view_h = std::max(0, RowsBottom(c) - RowsTop(c));
    // Top and scroll both count from the start of the first row. For a row at 200 that is 20 high,
    // a view of 150 and scroll 0, the new scroll is 200 + 20 + 12 - 150 = 82, which leaves 12
    // pixels below the row; going up leaves 2 above it.
    int32_t scroll = vscroll(c);
    if (top < scroll)
        scroll = std::max(0, top - 2);
    else if (top + h > scroll + view_h)
        scroll = std::max(0, top + h + 12 - view_h);
    else
        return;
    view::SetContentU32(c, view::content::kVPosition, uint32_t(scroll));
    ArrangeWindowStats().scrolls++;
    invalidate(c);
}

// Ignores a number that isn't a folder and keeps what is shown. The subject is changed before the
// title is set, because the title is made from the content.
void ShowFolder(uint8_t* c, int32_t folder) {
    if (!is_folder(folder)) return;
    view::SetContentU16(c, view::content::kSubject, uint16_t(folder));
    view::SetContentU32(c, view::content::kVPosition, 0);
    view::SetContentU32(c, view::content::kHPosition, 0);
    if (view::EditorWindow* w = view::EditorWindowOfContent(c))
        view::SetWindowTitleText(w->record, view::WindowTitleOfContent(c));
    invalidate(c);
}

// Both sizes stay at 8 or more. With score set there is no snapping; otherwise 51 to 57 become 50,
// while 49 and 58 are kept.
CornerBoxSize CornerBoxResize(int32_t list_width, int32_t header_height, int32_t dx, int32_t dy, bool score) {
    CornerBoxSize s{std::max(kMinCorner, list_width + dx), std::max(kMinCorner, header_height + dy)};
    // Widths just above 50 snap back to it, the width the list usually sits at.
    if (!score && s.list_width >= 51 && s.list_width <= 57) s.list_width = 50;
    return s;
}

// ---- The content procedure ------------------------------------------------------------------

int32_t ArrangeWindowHandler(uint8_t* c, int32_t x, int32_t y, int32_t, int32_t mode) {
    if (!c || !S()) return 0;
    // Deliveries and the notices below return before ArrangeFolder is called, since that call may
    // switch the folder and reset the scroll position.
    if (mode == view::kProcDelivery) {
        ArrangeDeliver(c);
        return 0;
    }
    if (mode == view::kProcWindowRect || mode == view::kProcCloseNotice || mode == view::kProcEndNotice)
        return 0;
    const int32_t folder = ArrangeFolder(c);
    if (mode == 1) {
        click(c, x, y);
        return 0;
    }
    // Showing the undo folder drops the content links, which would follow it elsewhere.
    if (int32_t(song::HeaderU32(S(), song::hdr::kUndoSequence)) == folder) c[arr::kViewB] &= uint8_t(~0x06);
    TrackListColumns(c);
    // Whatever mode is left at this point paints the whole window.
    draw_window(c, folder);
    return 0;
}

} // namespace mizar::editors
