// The page view's song position line, its following of the song position, and "Goto Page...".
#include <algorithm>

#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "editors/help_tag.h"
#include "editors/song_position_scrub.h"
#include "midiengine/engine_clock.h"
#include "midiengine/multitask.h"
#include "midiengine/sync_settings.h"
#include "midiengine/transport.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "score/draw/score_panel.h"
#include "score/draw/score_view.h"
#include "score/page/page_view.h"
#include "score/window/staff_table.h"
#include "song/arena.h"
#include "song/folder_ops.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/song_position.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/scroll_areas.h"
#include "viewengine/undo.h"

namespace mizar::score {

namespace {

namespace pb = pagebuf;
constexpr uint8_t kCatchBit = 0x01;      // of the window's link byte
constexpr int32_t kBottomSlack = 22;     // pixels a line may end above the area's bottom edge
constexpr int32_t kLaidOutReach = 10000; // pages laid out ahead while catching

// The factor is a fixed-point scale with 1024 as 100 %, so 2048 units at factor 512 give 1024
// pixels. The product is formed in 64 bits and the shift rounds down, also for negative units.
int32_t pixels(int64_t units, int32_t factor) {
    return int32_t((units * factor) >> 10);
}

struct XorJob {
    const PageSongPositionLine* line;
};

// Inverting is its own undo: a second call with the same box restores the pixels. Drawing and
// erasing are therefore the same call, and whoever calls it must keep `shown` in step. A height of
// zero or less draws nothing.
void invert_line(const PageSongPositionLine& l) {
    if (l.height > 0) app::InvertBox(l.x, l.top, 1, l.height);
}

void draw_now(void* context) {
    const auto* j = static_cast<const XorJob*>(context);
    invert_line(*j->line);
}

// Goes through the window record when there is one, and inverts directly when there is none or the
// window call reports failure. The job lives on this stack frame, so the callback has to run
// before the call returns.
void draw_in_window(uint8_t* c, const PageSongPositionLine& l) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    XorJob job{&l};
    if (!w || !w->record || !view::DrawIntoWindowNow(w->record, draw_now, &job)) invert_line(l);
}

} // namespace

// Either source is enough: the installed hook, if there is one, or the Catch bit in the content's
// own link byte. A null content does not catch.
bool ScoreWindowCatches(const uint8_t* c) {
    if (!c) return false;
    const auto follows = ScoreWindows().hooks.follows_song_position;
    return (follows && follows(c)) || (c[view::content::kLinks] & kCatchBit);
}

// Finds the page record for the position, then the system on it, and turns that system's box and x
// map into window pixels at the current scroll. Each output pointer may be null. On false nothing
// has been written, so callers keep their old values; that happens without a valid layout, for a
// position on no laid-out page or system, and for a map with fewer than two points.
bool PageSongPositionGeometry(uint8_t* c, int32_t position, int32_t* x, int32_t* top, int32_t* height,
                              bool* first, int32_t* doc_top) {
    PageViewState* pv = PageViewOf(c);
    ScoreView* sv = ScoreViewOf(c);
    ScoreWindowData* w = ScoreWindowDataOf(c);
    if (!pv || !sv || !w || !pv->valid) return false;
    const PageBuffer& b = pv->buffer;
    const int64_t page = FindPageRecordAt(b, -1, position);
    if (page < 0) return false;
    const int64_t sys = FindSystemRecordAt(b, page, position);
    SystemView view;
    if (sys < 0 || !ReadSystem(b, size_t(sys), &view) || view.map.size() < 2) return false;
    const int32_t f = ScoreViewFactor(*sv);
    const view::AreaRect body = ScoreBodyRect(c);
    const int32_t hs = int32_t(view::ContentU32(c, view::content::kHPosition)),
                  vs = int32_t(view::ContentU32(c, view::content::kVPosition));
    int32_t sheet_left = body.x + kPageViewInset - hs, sheet_top = body.y - vs;
    const int32_t number = PageI16(b, size_t(page) + pb::kPageNumber);
    // The print view places sheets by grid cell, with the sheet starting one gap below the cell's
    // top. The plain page view stacks pages, so there the page's own top from the buffer is used.
    if (IsPrintView(c)) {
        sheet_left += PageCellLeft(number);
        sheet_top += PageCellTop(number) + pixels(pb::kSheetGap, f);
    } else {
        sheet_top += pixels(PageI32(b, size_t(page) + pb::kPageTop), f);
    }
    ScoreXMap map;
    map.points = view.map;
    map.folder_offset = w->xmap.folder_offset;
    StaffPlacement at;
    at.left = sheet_left, at.scroll = 0, at.factor = f, at.shift = 10;
    if (x) *x = MapPositionToPixel(map, at, position);
    const int32_t sys_top = PageI32(b, size_t(sys) + pb::kSystemTop),
                  sys_bottom = PageI32(b, size_t(sys) + pb::kSystemBottom);
    if (top) *top = sheet_top + pixels(sys_top, f);
    // Zooming far out could round a system to nothing: 100 units at factor 5 shift down to 0. At
    // least one pixel remains, because invert_line skips a height of zero.
    if (height) *height = std::max(pixels(int64_t(sys_bottom) - sys_top, f), 1);
    if (first) *first = number == 1 && FirstSystemOfPage(b, size_t(page)) == sys;
    // The top of the document in window pixels. The caller scrolls to it instead of the system's
    // top while the position is in the very first system.
    if (doc_top) *doc_top = body.y - vs + (IsPrintView(c) ? PageCellTop(1) : 0);
    return true;
}

// With a shown previous line, the old box is inverted back and the new one drawn, so the line ends
// up shown. Without one, the call toggles whatever `pv->line` describes: a hidden line appears and
// a shown one disappears. `pv->line` must already hold the new coordinates.
void PageSongPositionXor(uint8_t* c, const PageSongPositionLine* previous) {
    PageViewState* pv = PageViewOf(c);
    if (!pv) return;
    if (previous && previous->shown) {
        draw_in_window(c, *previous);
        draw_in_window(c, pv->line);
        pv->line.shown = true;
    } else {
        draw_in_window(c, pv->line);
        pv->line.shown = !pv->line.shown;
    }
    ++pv->line.draws;
}

void DrawPageSongPositionAfterPaint(uint8_t* c) {
    PageViewState* pv = PageViewOf(c);
    if (!pv || pv->line.position < 0) return;
    int32_t x = 0, top = 0, height = 0;
    // Fresh sheets have covered the old line, so it counts as gone before anything can fail. If
    // the geometry cannot be found, the flag stays false and no later call tries to erase pixels
    // that are not there.
    pv->line.shown = false;
    if (!PageSongPositionGeometry(c, pv->line.position, &x, &top, &height, nullptr, nullptr)) return;
    pv->line.x = x, pv->line.top = top, pv->line.height = height;
    // The paint drew the sheets afresh: the line goes over them in the paint's own port.
    invert_line(pv->line);
    pv->line.shown = true;
    ++pv->line.draws;
}

// Erases at the stored window pixels, so it has to run before a scroll moves the picture under
// them. The position is kept, which lets the next paint bring the line back.
void HidePageSongPositionLine(uint8_t* c) {
    PageViewState* pv = PageViewOf(c);
    if (!pv || !pv->line.shown) return;
    draw_in_window(c, pv->line);
    pv->line.shown = false;
}

void UpdatePageSongPositionLine(uint8_t* c, int32_t position) {
    PageViewState* pv = PageViewOf(c);
    if (!pv || !IsPageView(c) || !pv->valid) return;
    const bool catching = ScoreWindowCatches(c);
    // The y and page goals are set out of reach, so among the laid-out pages it is the position
    // that decides whether enough is there.
    if (catching) EnsurePagesLaidOut(c, 0x7FFF0000, 0x7FFF0000, position, kLaidOutReach);
    int32_t x = 0, top = 0, height = 0, doc_top = 0;
    bool first = false;
    if (!PageSongPositionGeometry(c, position, &x, &top, &height, &first, &doc_top)) return;
    const view::AreaRect body = ScoreBodyRect(c);
    if (catching) {
        // The first system of page 1 brings the sheet's top with it.
        const int32_t ref = first ? doc_top : top, bottom = top + height;
        const int32_t A = body.y, H = body.y + body.h;
        // Scrolls when the line starts below the area, hangs out below it while starting under the
        // top edge, ends above it, or starts above it and leaves more than the slack free at the
        // bottom. In an area from 0 to 600, a line from 500 to 650 scrolls, while one from -10 to
        // 590 stays. A system taller than the area rests once its top sits on the edge, since `ref
        // > A` no longer holds.
        if (ref > H || (bottom > H && ref > A) || bottom < A || (ref < A && bottom < H - kBottomSlack)) {
            const int32_t hs = int32_t(view::ContentU32(c, view::content::kHPosition)),
                          vs = int32_t(view::ContentU32(c, view::content::kVPosition));
            // Only the rows move: the line keeps its x unless it left the area.
            const int32_t nx = (x < body.x || x >= body.x + body.w) ? std::max(0, hs + x - body.x) : hs;
            // Brings the reference row to the area's top edge: with a scroll of 300, the row at
            // 520 and the area starting at 20, the new scroll is 800. It never goes below zero.
            const int32_t ny = std::max(0, vs + ref - A);
            // The inverted column must be removed while its pixels are still where the line
            // remembers them; after the scroll it would be left behind as a stray mark.
            if (nx != hs || ny != vs) HidePageSongPositionLine(c);
            // Both calls are separate initialisers, so the vertical scroll is made whatever the
            // horizontal one returned.
            const bool moved_h = view::SpecScrollHorzTo(0, nx, c), moved_v = view::SpecScrollVertTo(0, ny, c);
            if (moved_h || moved_v) {
                ++pv->line.scrolls;
                if (view::EditorWindow* w = view::EditorWindowOfContent(c);
                    w && w->record && w->record->window)
                    gui::InvalidateRect(w->record->window, nullptr, false);
                // The line is left undrawn here and only its position matters:
                // DrawPageSongPositionAfterPaint works out the place again from it once the
                // invalidated window repaints.
                pv->line.shown = false;
                pv->line.position = position;
                pv->line.x = x, pv->line.top = top, pv->line.height = height;
                return;
            }
            // The range allows no further scroll: the line is drawn where it stands.
            if (!PageSongPositionGeometry(c, position, &x, &top, &height, nullptr, nullptr)) return;
        }
    }
    pv->line.position = position;
    // An unchanged line must not be drawn again, as a second inversion would wipe it out.
    if (pv->line.shown && pv->line.x == x && pv->line.top == top && pv->line.height == height) return;
    // The copy is taken before the new coordinates go in, because erasing the old line needs the
    // old ones.
    const PageSongPositionLine previous = pv->line;
    pv->line.x = x, pv->line.top = top, pv->line.height = height;
    PageSongPositionXor(c, previous.shown ? &previous : nullptr);
}

} // namespace mizar::score

// ---- "Goto Page..." ------------------------------------------------------------------------------

namespace mizar::score {

namespace {

constexpr int kPageField = 301;
constexpr uint32_t kPlayingByte = 230; // the song header's playing flag

bool song_playing() {
    song::SongArena* s = song::CurrentSong();
    return s && (song::HeaderU32(s, kPlayingByte) & 0xFF) != 0;
}
constexpr int32_t kLastPageNumber = 9999;

// Carried to the dialog procedure by pointer. The result stays -1 unless OK is pressed and the
// page is found.
struct GotoDialog {
    uint8_t* content = nullptr;
    int32_t result = -1;
};

// The GotoDialog pointer arrives with WM_INITDIALOG and is stored in the dialog's user slot.
// Messages sent earlier find null there, hence the test before commands are handled.
intptr_t goto_proc(gui::HWND d, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam) {
    auto* g = reinterpret_cast<GotoDialog*>(gui::GetWindowLongPtr(d, gui::DWLP_USER));
    switch (message) {
    case gui::WM_INITDIALOG:
        gui::SetWindowLongPtr(d, gui::DWLP_USER, lparam);
        gui::SetDlgItemInt(d, kPageField, uint32_t(GotoPageNumber()), false);
        return 1;
    case gui::WM_COMMAND: {
        if (!g) return 0;
        const int id = gui::LowWord(wparam);
        if (id == gui::IDOK) {
            bool ok = false;
            const uint32_t n = gui::GetDlgItemInt(d, kPageField, &ok, false);
            // Clamping happens while the number is still unsigned, so a huge entry cannot turn
            // negative: 0 becomes 1 and 12000 becomes 9999. An empty or unreadable field falls
            // back to the last page used.
            const int32_t page = ok ? int32_t(std::clamp<uint32_t>(n, 1, kLastPageNumber)) : GotoPageNumber();
            g->result = GotoPageAction(g->content, page, song_playing());
            gui::EndDialog(d, gui::IDOK);
        } else if (id == gui::IDCANCEL) {
            gui::EndDialog(d, gui::IDCANCEL);
        }
        return 1;
    }
    default:
        return 0;
    }
}

} // namespace

// Runs modally, which is why the GotoDialog can live on this stack frame. Returns the page's first
// position, or -1 for a content that is not a page view, a cancelled dialog or a page that does
// not exist.
int32_t GotoPageDialog(uint8_t* content) {
    if (!content || !IsPageView(content)) return -1;
    GotoDialog g{content, -1};
    constexpr uint32_t kChild = gui::WS_CHILD | gui::WS_VISIBLE;
    // 180 x 60 pixels at (70, 100), in dialog units of the dialog font.
    gui::DialogTemplateWriter t(gui::WS_POPUP | gui::WS_CAPTION | gui::WS_SYSMENU | gui::DS_MODALFRAME, 40,
                                57, 103, 40, "Goto Page...", "MS Sans Serif", 8);
    t.AddControl(gui::kStaticAtom, "Page:", 0xFFFF, kChild | gui::SS_LEFT, 6, 8, 24, 8);
    t.AddControl(gui::kEditAtom, "", uint16_t(kPageField),
                 kChild | gui::WS_BORDER | gui::WS_TABSTOP | gui::ES_NUMBER, 32, 6, 30, 12);
    t.AddControl(gui::kButtonAtom, "Cancel", gui::IDCANCEL, kChild | gui::WS_TABSTOP, 6, 24, 42, 13);
    t.AddControl(gui::kButtonAtom, "OK", gui::IDOK, kChild | gui::WS_TABSTOP | gui::BS_DEFPUSHBUTTON, 55, 24,
                 42, 13);
    gui::DialogBoxIndirectParam(t.Bytes().data(), t.Bytes().size(), nullptr, goto_proc, gui::LPARAM(&g));
    return g.result;
}

} // namespace mizar::score

// ---- Dragging the line ---------------------------------------------------------------------------

namespace mizar::score {

namespace {

constexpr int kSnapDivision = 3; // the display format's division
constexpr int kGridNone = 0, kGridFormat = 3;
constexpr int32_t kScrubTimeBase = 90000000; // the engine's tempo while it follows the line
constexpr uint16_t kMsgSongPositionMoved = 1046;
constexpr int kJobStop = 1;

// The starting position of -1 can never equal a snapped one, which is at least 0, so the first
// step counts as a move.
struct LineDrag {
    uint8_t* content = nullptr;
    int32_t position = -1;
    int steps = 0;
    bool scrub = false;    // the engine follows the line at its scrub speed
    bool help_tag = false; // the position shows beside the pointer
};

// Runs once for the starting point and then as the tracking callback. The pointer is turned into a
// clock, snapped and held at 0 or above; the song moves just when the snapped value changes, not
// with every pixel.
bool line_drag_step(gui::Point p, void* context) {
    auto* d = static_cast<LineDrag*>(context);
    ++d->steps;
    song::SongArena* s = song::CurrentSong();
    const int32_t raw = PageXToClock(d->content, p.x, p.y);
    const int32_t snapped = std::max(view::SnapPositionToGrid(raw, -1, kSnapDivision), 0);
    const bool playing = s && midi::SongByte(s, midi::songhdr::kPlaying);
    if (snapped != d->position) {
        d->position = snapped;
        if (playing && d->scrub)
            editors::ScrubSongPosition(snapped);
        else
            midi::SetSongPosition(snapped, playing ? kGridNone : kGridFormat);
        view::PostMsgToWindow(kMsgSongPositionMoved, nullptr, -1);
        UpdatePageSongPositionLine(d->content, snapped);
    } else if (d->scrub) {
        editors::ContinueScrub();
    }
    if (d->help_tag) {
        gui::Point screen = p;
        if (view::EditorWindow* w = view::EditorWindowOfContent(d->content);
            w && w->record && w->record->window)
            gui::ClientToScreen(w->record->window, &screen);
        std::string at = view::FormatPositionText(d->position);
        // Strips the leading blanks of the formatted position. A text of nothing but blanks
        // becomes empty, since erasing up to npos removes it all.
        at.erase(0, at.find_first_not_of(' '));
        editors::DrawHelpTagText("Position:", at, screen.x, screen.y);
    }
    return true;
}

} // namespace

// Returns how many sequences were split. For a folder these are the sequences on the view's staves
// that lie directly in it; for a single sequence it is that one, within its parent folder. The
// pairs are collected before the first split, so splitting cannot disturb the walk over the
// staves. One sequence may stand on several staves and is listed once.
int DivideAtSongPosition(uint8_t* c, int32_t position) {
    const int32_t shown = view::ContentSubject(c);
    if (shown <= 0 || !song::SequencePointerOrNull(shown)) return 0;
    std::vector<std::pair<int32_t, int32_t>> splits; // (folder, sequence)
    int32_t undo_of = 0;
    if (song::IsSequenceFolder(shown)) {
        undo_of = shown;
        if (const ScoreView* v = ScoreViewOf(c))
            for (const ScoreViewStaff& s : v->staves)
                if (song::ParentFolderOf(s.input.sequence) == shown &&
                    std::find(splits.begin(), splits.end(), std::make_pair(shown, s.input.sequence)) ==
                        splits.end())
                    splits.push_back({shown, s.input.sequence});
    } else {
        undo_of = song::ParentFolderOf(shown);
        if (undo_of > 0) splits.push_back({undo_of, shown});
    }
    if (splits.empty() || undo_of <= 0) return 0;
    view::SetPendingUndoText(kUndoDivide);
    // The undo step has to exist before the song is changed. A return of 1 stops the divide with
    // nothing split.
    if (view::MakeUndoStep(view::kUndoAudioSequence, undo_of) == 1) return 0;
    int made = 0;
    for (const auto& [folder, n] : splits)
        made += song::SplitLaunchAt(folder, n, song::FolderListPosition(folder, position)) > 0 ? 1 : 0;
    if (made) {
        view::PostMsgToWindow(69, nullptr, undo_of);
        RebuildScoreDisplay(c);
    }
    return made;
}

// Saves the transport state, switches it over for the drag, follows the mouse and puts everything
// back in order. Returns the last snapped position, or -1 when no drag could start. Leaving early
// between the switch and the restore would leave cycle, Catch, tempo and the position limit in
// their drag state.
int32_t DragSongPositionLine(uint8_t* c, uint8_t tool) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    song::SongArena* s = song::CurrentSong();
    if (!w || !w->record || !IsPageView(c) || !s) return -1;
    namespace th = midi::transporthdr;
    // What the drag changes, to be put back at its end; cycle and Catch stay off meanwhile.
    const uint8_t playing = midi::SongByte(s, th::kPlaying),
                  solo = midi::SongByte(s, midi::synchdr::kSoloState),
                  cycle = midi::SongByte(s, th::kCycleOn);
    const bool running = midi::SongByte(s, th::kWasPlaying) || midi::SongByte(s, th::kRecordMode);
    const uint8_t links = c[view::content::kLinks];
    midi::SetSongByte(s, th::kCycleOn, 0);
    midi::RecalcLocatorsAndPunch();
    c[view::content::kLinks] = uint8_t(links & ~kCatchBit);
    LineDrag d;
    d.content = c;
    d.help_tag = tool == kDivideTool || (!running && !playing);
    if (d.help_tag) editors::BeginHelpTagDrawing(0);
    const gui::Point start = app::Mouse().lastMousePoint;
    // A song that is really running and playing keeps its tempo and is just moved. Otherwise the
    // engine scrubs: the limit is set before the time base and position, so it holds from the
    // start.
    if (!(running && playing)) {
        // The engine runs at its scrub speed up to the position the line stands at.
        const int32_t at =
            std::max(view::SnapPositionToGrid(PageXToClock(c, start.x, start.y), -1, kSnapDivision), 0);
        midi::Clock().position_limit.store(at);
        midi::SetEngineTimeBase(kScrubTimeBase, s);
        d.scrub = true;
        midi::SetSongPosition(at, kGridFormat);
        if (running) {
            midi::SetSongByte(s, th::kPlaying, 1);
            midi::SetSongByte(s, midi::synchdr::kSoloState, 1);
        }
    }
    // One step at the starting point makes a click without movement set the position too.
    line_drag_step(start, &d);
    app::TrackMouseWhileDown(w->record, line_drag_step, &d);
    if (d.help_tag) editors::EndHelpTagDrawing();
    // Back as it was: a song that was stopped is stopped again.
    midi::SetSongByte(s, th::kPlaying, playing);
    if (d.scrub && !playing) midi::PostMultitaskJobSimple(kJobStop);
    if (d.scrub) {
        midi::SetSoloMode(solo);
        midi::SetEngineTimeBase(midi::SongWord(s, th::kTempo), s);
    }
    // Cycle and limit are restored before the locators are recalculated, so that the recalculation
    // sees the final values.
    midi::SetSongByte(s, th::kCycleOn, cycle);
    midi::Clock().position_limit.store(midi::kPositionMax);
    midi::RecalcLocatorsAndPunch();
    // Puts back the Catch bit alone and keeps other link bits as they now are: saved 0x05 and
    // current 0x0C give 0x0D.
    c[view::content::kLinks] = uint8_t((c[view::content::kLinks] & ~kCatchBit) | (links & kCatchBit));
    // Dividing waits until the transport is restored, and uses the position of the last step.
    if (tool == kDivideTool && d.position >= 0) DivideAtSongPosition(c, d.position);
    return d.position;
}

// The line is one pixel wide, so a click within the grab reach on either side counts; the bottom
// row is exclusive. True means the click was used up, even if the drag could not start.
bool PageSongPositionLineClick(uint8_t* c, int32_t x, int32_t y, uint8_t tool) {
    const PageViewState* pv = PageViewOf(c);
    if (!pv || !IsPageView(c) || !pv->line.shown) return false;
    const PageSongPositionLine& l = pv->line;
    if (x - l.x < -kLineGrabReach || x - l.x > kLineGrabReach || y < l.top || y >= l.top + l.height)
        return false;
    DragSongPositionLine(c, tool);
    return true;
}

} // namespace mizar::score
