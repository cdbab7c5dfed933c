// The page view of a score window: its layout from the window's staves, the print view's sheet
// grid and the conversions and lookups between window pixels and the page buffer.
#include "score/page/page_view.h"

#include <algorithm>

#include "app/window_record.h"
#include "environment/env_objects.h"
#include "midifunctions/program_names.h"
#include "score/draw/score_panel.h"
#include "score/draw/score_view.h"
#include "score/layout/line_starts.h"
#include "score/layout/score_fonts.h"
#include "score/score_print.h"
#include "score/text/text_events.h"
#include "score/window/instrument_sets.h"
#include "score/window/score_formats.h"
#include "score/window/staff_table.h"
#include "score/window/text_field.h"
#include "song/event_texts.h"
#include "song/model_state.h"
#include "song/song_position.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/scroll_areas.h"
#include "viewengine/spec.h"

namespace mizar::score {

namespace pb = pagebuf;

namespace {

constexpr int32_t kNamePoints = 72; // names are measured at 100 %, 72 pixels an inch

int32_t hscroll(const uint8_t* c) {
    return int32_t(view::ContentU32(c, view::content::kHPosition));
}
int32_t vscroll(const uint8_t* c) {
    return int32_t(view::ContentU32(c, view::content::kVPosition));
}

// Page units to pixels, with 1024 as 100 %. The clamp to half the int range leaves callers room to
// add an offset to the result without overflow.
int32_t px(int64_t units, int32_t factor) {
    return int32_t(std::clamp<int64_t>((units * factor) >> 10, INT32_MIN / 2, INT32_MAX / 2));
}
// The way back from px: 300 pixels at factor 512 are 600 units. A factor of zero or less is
// treated as 1, so the division is defined.
int32_t units_of(int64_t pixels, int32_t factor) {
    return int32_t(std::clamp<int64_t>((pixels << 10) / std::max(factor, 1), INT32_MIN / 2, INT32_MAX / 2));
}

// Appends a fresh state when the content has none. LayoutScorePages is the one caller; the other
// functions look states up with PageViewOf and back out while it gives null, so nothing works on a
// page view before its first layout.
PageViewState& view_for(uint8_t* content) {
    if (PageViewState* v = PageViewOf(content)) return *v;
    PageViews().views.push_back(PageViewState{});
    PageViews().views.back().content = content;
    return PageViews().views.back();
}

// Callback for LayoutPages. `user` must point to an instrument set number; a negative one is read
// as set 0. On false there is no layout event at this position and `out` is untouched.
bool line_layout_of(void* user, int32_t sequence, int32_t position, LineLayout* out) {
    const int32_t set = *static_cast<const int32_t*>(user);
    ScoreLayoutEvent e;
    if (!ReadScoreLayoutEvent(FindScoreLayoutEvent(sequence, std::max(set, 0), position), &e)) return false;
    out->bars = e.bars;
    out->left_shift = e.left_shift;
    out->right_shift = e.right_shift;
    return true;
}

int32_t set_of(const ScoreWindowData& w) {
    return std::max(w.instrument_set, 0);
}

} // namespace

// One instance serves all score windows. The sheet grid and the printer rectangle in it are shared
// too, so the cell functions below answer for the grid that was set last.
PageViewGlobals& PageViews() {
    static PageViewGlobals g;
    return g;
}

// Dropping the views invalidates pointers obtained from PageViewOf. The printer rectangle itself
// is kept but ignored while its flag is false.
void ResetPageViews() {
    PageViewGlobals& g = PageViews();
    g.views.clear();
    g.grid = SheetGrid{};
    g.print = PagePrintGlobals{};
    g.have_printer_rect = false;
    g.misses = 0;
}

PageViewState* PageViewOf(const uint8_t* content) {
    for (PageViewState& v : PageViews().views)
        if (v.content == content) return &v;
    return nullptr;
}

// Both bits are required; the print flag alone does not make a print view.
bool IsPrintView(const uint8_t* content) {
    if (!content || !IsScoreWindowContent(content)) return false;
    const uint16_t f = view::ContentU16(content, xmap::kViewFlags);
    return (f & kPrintViewFlag) && (f & kPageViewFlag);
}

void SetScoreViewFlags(uint8_t* content, uint16_t set, uint16_t clear) {
    if (!content) return;
    const uint16_t f = view::ContentU16(content, xmap::kViewFlags);
    // Clearing comes before setting, so a bit named in both masks ends up set. Flags 0x6 with
    // clear 0x2 and set 0x1 become 0x5.
    view::SetContentU16(content, xmap::kViewFlags, uint16_t((f & ~clear) | set));
}

// Gives an empty string without a song, for a number of zero or less, and for an object that is
// not found. An object belonging to a multi instrument is named by its program, others by their
// display name.
std::string InstrumentNameOfEnvObject(int32_t object) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr a = s && object > 0 ? song::EnvObjectByNumber(object) : 0;
    if (!a) return {};
    if (const song::Addr multi = song::FindMultiInstrumentOf(a)) {
        const uint8_t* o = s->ptr(a);
        const uint8_t* m = s->ptr(multi);
        const int32_t number = song::EnvObjectIndexOf(multi);
        const char* name =
            midifunctions::GetProgramName(number, uint16_t(o[154] | (o[155] << 8)), m[142] & 15);
        std::string out = name ? name : "";
        // The multi instrument's own length byte limits the name, and 31 bytes is the ceiling.
        // With a limit of 11, "Grand Piano Bright" becomes "Grand Piano".
        const size_t limit = std::min<size_t>(m[180], 31);
        if (out.size() > limit) out.resize(limit);
        return out;
    }
    const char* name = environment::EnvObjectDisplayName(s->ptr(a));
    return name ? name : "";
}

namespace {

// The width of the widest staff name at 100 %, in page units.
int32_t widest_name(const ScoreWindowData& w) {
    int32_t count = 0;
    const ScoreStaffRecord* t = StaffRecords(w, &count);
    ScoreTextFont font;
    font.points = 12;
    int32_t widest = 0;
    for (int32_t k = 0; k < count && t; ++k) {
        const std::string name = InstrumentNameOfEnvObject(t[k].instrument);
        if (name.empty()) continue;
        gui::Rect r;
        ScoreTextBounds(0, 0, name, &font, -1, &r);
        widest = std::max(widest, r.right - r.left);
    }
    // Adds 8 pixels of room and converts to page units: a widest name of 92 pixels gives 100 *
    // 1024 / 72 = 1422. Without any name the result is 0, with no room added.
    return widest ? int32_t(int64_t(widest + 8) * 1024 / kNamePoints) : 0;
}

} // namespace

// Collects settings, page rectangle and staves into one input, lets LayoutPages fill the view's
// buffer and records what the result was built from. Returns 0 when there is no score window or
// the layout fails. The limits say how far the pages must reach.
int LayoutScorePages(uint8_t* content, const PageLayoutLimits& limits) {
    if (!content || !IsScoreWindowContent(content)) return 0;
    if (PrepareScoreLayout(content) < 0) return 0;
    ScoreView* sv = ScoreViewOf(content);
    ScoreWindowData* w = ScoreWindowDataOf(content);
    if (!sv || !w) return 0;
    PageViewState& pv = view_for(content);
    int32_t count = 0;
    const ScoreStaffRecord* table = StaffRecords(*w, &count);
    // The layout callback receives this variable by address. It is static and shared between
    // windows, so it is set anew on every call before the input is built.
    static int32_t set_holder = 0;
    set_holder = set_of(*w);
    PageLayoutInput in;
    in.settings = &WorkingScoreSettings();
    in.rect = PageViews().have_printer_rect ? PageViews().printer_rect : PageRect{};
    in.size_percent = std::max<int32_t>(ScoreZoom().size_percent, 1);
    in.instrument_set = w->instrument_set;
    in.widest_name = widest_name(*w);
    in.line_layout = line_layout_of;
    in.shown_sequence = view::ContentSubject(content);
    in.user = &set_holder;
    in.proportional = int8_t((*in.settings)[ss::kProportionalSpacing]);
    in.constant = int8_t((*in.settings)[ss::kConstantSpacing]);
    for (ScoreViewStaff& s : sv->staves) {
        // A staff whose record index lies outside the current table is left out of the pages
        // instead of reading past the table.
        if (s.record < 0 || s.record >= count || !table) continue;
        const ScoreStaffRecord& r = table[s.record];
        // A staff is laid out up to the initial limit on first use; the `extend` callback below
        // lets the page layout ask for more. The input holds pointers to the staff and its list,
        // so the staves must stay in place until LayoutPages returns.
        if (!s.laid_out) {
            LayoutStaffRange(s.list, s.input, kNoPosition, kInitialLayoutLimit);
            s.laid_out = true;
            ++s.layouts;
        }
        PageStaff p;
        p.list = &s.list;
        p.extend = ExtendScoreViewStaff;
        p.user = &s;
        p.sequence = r.sequence;
        p.space_above = r.space_above, p.space_below = r.space_below;
        p.slot = r.slot;
        // Even an empty staff gets a length of at least the rounding step, so its end lies behind
        // its start.
        p.first = r.first, p.end = std::max(r.end, r.first + kStaffRounding);
        p.clef = r.clef, p.key = uint8_t(r.key);
        p.set_index = r.set_index;
        in.staves.push_back(p);
    }
    pv.last = LayoutPages(pv.buffer, in, limits);
    pv.rect = in.rect;
    // EnsurePagesLaidOut compares this with the view's build count to notice that the staves were
    // rebuilt since.
    pv.built_for = sv->builds;
    pv.valid = pv.last.ok != 0;
    ++pv.layouts;
    if (!pv.last.ok) w->update_flags |= scoreupdate::kCreationFailed;
    return pv.last.ok;
}

// Returns 0 when the existing pages are enough and 1 when a layout was run. The 1 does not mean
// success; `valid` tells that. Callers with a single goal put the others out of reach, as
// GotoPageAction does to lay out by page number.
int EnsurePagesLaidOut(uint8_t* content, int32_t x, int32_t y, int32_t position, int32_t page) {
    PageViewState* pv = PageViewOf(content);
    const ScoreView* sv = ScoreViewOf(content);
    // An edit drops the display lists of the staves it touched: the pages are laid out again.
    const bool stale = !pv || !pv->valid || !sv || pv->built_for != sv->builds ||
                       std::any_of(sv->staves.begin(), sv->staves.end(),
                                   [](const ScoreViewStaff& s) { return !s.laid_out; });
    if (!stale) {
        // Walk the laid-out pages: nothing to do when they reach the point, position or page.
        const PageBuffer& b = pv->buffer;
        for (int64_t at = FirstPageRecord(b); at >= 0;) {
            const size_t p = size_t(at);
            const int16_t link = PageI16(b, p + pb::kPageForward);
            // This link marks the end of the pages: there is nothing more to lay out, however far
            // the goal lies.
            if (link == pb::kLastLink) return 0;
            // Reaching any one of the goals ends the search. A small y or page number therefore
            // satisfies the call even if the position is not yet covered.
            if (PageI32(b, p + (IsPrintView(content) ? pb::kSheetBottom : pb::kPageBottom)) > y ||
                PageI32(b, p + pb::kPageEnd) > position || PageI16(b, p + pb::kPageNumber) >= page)
                return 0;
            // No next page has been laid out here, though the end was not reached either, so a
            // longer layout is needed.
            if (link == 0) break;
            at = NextPage(b, p);
        }
    }
    (void)x;
    PageLayoutLimits lim;
    lim.x = x, lim.y = y, lim.position = position, lim.pages = std::max(page, 1);
    LayoutScorePages(content, lim);
    return 1;
}

// ---- Sheet grid --------------------------------------------------------------------------------

int32_t SetPrintViewColumns(uint8_t* content, int32_t n) {
    SheetGrid& g = PageViews().grid;
    if (!IsPrintView(content)) {
        const int32_t was = g.columns;
        g = SheetGrid{};
        return was;
    }
    const ScoreView* sv = ScoreViewOf(content);
    // While printing, the printer's resolution is the scale. Otherwise it is the window's own
    // factor, or the shared position map's when the content has no score view.
    const int32_t f = PageViews().print.print_state
                          ? PageViews().print.resolution
                          : (sv ? ScoreViewFactor(*sv) : PositionMap().scale.factor);
    const PageRect r = PageViews().have_printer_rect ? PageViews().printer_rect : PageRect{};
    // Cells include the gap between sheets. The minimum of one pixel keeps the divisions by cell
    // size in the grid functions defined.
    g.cell_width = std::max(px(int64_t(r.right - r.left) + pb::kSheetGap, f), 1);
    g.cell_height = std::max(px(int64_t(r.bottom - r.top) + pb::kSheetGap, f), 1);
    g.origin_x = g.origin_y = 0;
    int32_t cols = n;
    if (cols < 1) {
        const view::AreaRect body = ScoreBodyRect(content);
        // At least one column fits: a body 1214 pixels wide with cells of 400 gives 1200 / 400 =
        // 3, and a body narrower than a cell still gives 1.
        cols = std::max<int32_t>((body.w - 14) / g.cell_width, 1);
    }
    // The return value speaks of the columns alone; the cell sizes above may have changed with the
    // zoom all the same.
    if (cols == g.columns) return 0;
    g.columns = cols;
    return cols;
}

// Pages count from 1 and fill the grid row by row. With 3 columns, page 5 has index 4, which is
// the second column of the second row. Without a grid, or for a page below 1, the offset is 0.
int32_t PageCellLeft(int32_t n) {
    const SheetGrid& g = PageViews().grid;
    if (g.columns < 1 || n < 1) return 0;
    return ((n - 1) % g.columns) * g.cell_width + g.origin_x;
}

int32_t PageCellTop(int32_t n) {
    const SheetGrid& g = PageViews().grid;
    if (g.columns < 1 || n < 1) return 0;
    return ((n - 1) / g.columns) * g.cell_height + g.origin_y;
}

// Size of the grid for n pages: 5 pages in 3 columns need three cells across and two down, 2 pages
// just two across. Nothing is written when there is no grid.
int PageGridExtent(int32_t n, int32_t* width, int32_t* height) {
    const SheetGrid& g = PageViews().grid;
    if (g.columns < 1) return 0;
    n = std::max(n, 1);
    if (width) *width = std::min(n, g.columns) * g.cell_width + g.origin_x;
    if (height) *height = ((n - 1) / g.columns + 1) * g.cell_height + g.origin_y;
    return 1;
}

// Maps a point in the grid to the same point with all cells in a single column, as the page buffer
// stacks them. With 3 columns and cells of 400 x 500 from origin 0, (450, 620) lies in cell 4 and
// becomes (50, 2120). The return is the cell index from 0, so 0 can also mean that there is no
// grid.
int32_t GridToStackPoint(int32_t* x, int32_t* y) {
    const SheetGrid& g = PageViews().grid;
    if (g.columns < 1 || !x || !y) return 0;
    const int32_t dx = std::max(*x - g.origin_x, 0), dy = std::max(*y - g.origin_y, 0);
    // A point to the right of the last column is counted to that column instead of wrapping to the
    // next row; its x then exceeds the cell's width.
    const int32_t row = dy / g.cell_height, column = std::min(dx / g.cell_width, g.columns - 1);
    *x = dx - column * g.cell_width + g.origin_x;
    *y = g.origin_y + g.cell_height * (row * g.columns + column) + dy % g.cell_height;
    return row * g.columns + column;
}

// The reverse of GridToStackPoint: with the same grid, (50, 2120) falls in cell 4 and goes back to
// (450, 620).
int32_t StackToGridPoint(int32_t* x, int32_t* y) {
    const SheetGrid& g = PageViews().grid;
    if (g.columns < 1 || !x || !y) return 0;
    const int32_t dy = std::max(*y - g.origin_y, 0);
    const int32_t index = dy / g.cell_height;
    *x += (index % g.columns) * g.cell_width;
    *y = g.origin_y + (index / g.columns) * g.cell_height + dy % g.cell_height;
    return index;
}

int32_t StackedYOfPoint(int32_t x, int32_t y) {
    const int32_t f = PositionMap().scale.factor;
    int32_t sx = px(x, f), sy = px(y, f);
    // Index 0 means the first cell or no grid, and in both cases y is already the stacked one.
    if (!GridToStackPoint(&sx, &sy)) return y;
    const int32_t out = units_of(sy, f);
    return out < y ? 0x7FFFFFFF : out;
}

// ---- Points ------------------------------------------------------------------------------------

bool WindowToPagePoint(const uint8_t* content, int32_t x, int32_t y, int32_t* ux, int32_t* uy) {
    const ScoreView* sv = ScoreViewOf(content);
    if (!sv) return false;
    const int32_t f = ScoreViewFactor(*sv);
    const view::AreaRect body = ScoreBodyRect(content);
    int32_t wx = x - body.x - kPageViewInset + hscroll(content), wy = y - body.y + vscroll(content);
    if (IsPrintView(content)) GridToStackPoint(&wx, &wy);
    if (ux) *ux = units_of(wx, f);
    if (uy) *uy = units_of(wy, f);
    return true;
}

// Returns 0 both for a missing page and for one starting at 0, so a caller that must tell them
// apart looks the page up first, as GotoPageAction does.
int32_t FirstPositionOfPage(uint8_t* content, int32_t n) {
    const PageViewState* pv = PageViewOf(content);
    if (!pv) return 0;
    const int64_t at = FindPageByNumber(pv->buffer, n);
    return at < 0 ? 0 : PageI32(pv->buffer, size_t(at) + pb::kPageFirst);
}

constexpr uint8_t kWindowCatchBit = 0x01; // of the window's link byte

// Returned by reference so that GotoPageAction can store into it; the dialog shows the same number
// when it opens next.
int32_t& GotoPageNumber() {
    static int32_t page = 1;
    return page;
}

int32_t GotoPageAction(uint8_t* content, int32_t page, bool playing) {
    if (!content || !IsPageView(content)) return -1;
    page = std::clamp(page, 1, 9999);
    // Remembered before the page is looked up, so the number stays even when the song has no such
    // page and -1 is returned.
    GotoPageNumber() = page;
    EnsurePagesLaidOut(content, 0x70000000, 0x70000000, 0x7F000000, page);
    const PageViewState* pv = PageViewOf(content);
    // The buffer's own lookup stops at its last page; nothing past it is read.
    if (!pv || FindPageByNumber(pv->buffer, page) < 0) return -1;
    const int32_t position = FirstPositionOfPage(content, page);
    // A stopped song is located at once. For a playing one the position is left in
    // `pending_locate`, and Catch is switched off so that following the song does not scroll the
    // view.
    if (!playing) {
        song::LocateSongPosition(position, false);
    } else {
        content[view::content::kLinks] &= uint8_t(~kWindowCatchBit); // Catch off while it plays
        PageViews().pending_locate = position;
    }
    return position;
}

// Answers for the pages laid out so far and does not start a layout. The record's own number has
// to match as well, not just the lookup succeed.
int PageExists(uint8_t* content, int32_t n) {
    const PageViewState* pv = PageViewOf(content);
    if (!pv) return 0;
    const int64_t at = FindPageByNumber(pv->buffer, n);
    return at >= 0 && PageI16(pv->buffer, size_t(at) + pb::kPageNumber) == n ? 1 : 0;
}

// Returns the page number under the point, or 0 with `rect` untouched. The rectangle is left, top,
// right, bottom in window pixels at the current scroll, and may be null when the number is enough.
int32_t PageRectAtPoint(const uint8_t* content, int32_t x, int32_t y, int32_t rect[4]) {
    const PageViewState* pv = PageViewOf(content);
    const ScoreView* sv = ScoreViewOf(content);
    int32_t ux = 0, uy = 0;
    if (!pv || !sv || !WindowToPagePoint(content, x, y, &ux, &uy)) return 0;
    const bool print = IsPrintView(content);
    const int64_t at = FindPageAtY(pv->buffer, uy, print);
    if (at < 0) return 0;
    const size_t p = size_t(at);
    const int32_t n = PageI16(pv->buffer, p + pb::kPageNumber);
    if (rect) {
        const int32_t f = ScoreViewFactor(*sv);
        const view::AreaRect body = ScoreBodyRect(content);
        const int32_t left = body.x + kPageViewInset - hscroll(content) + (print ? PageCellLeft(n) : 0);
        const int32_t top =
            body.y - vscroll(content) +
            (print ? PageCellTop(n) + px(pb::kSheetGap, f) : px(PageI32(pv->buffer, p + pb::kPageTop), f));
        // Sheets in the print view share the layout's page height, while stacked pages take theirs
        // from the page record.
        const int32_t h =
            print ? pv->rect.bottom - pv->rect.top
                  : PageI32(pv->buffer, p + pb::kPageBottom) - PageI32(pv->buffer, p + pb::kPageTop);
        rect[0] = left, rect[1] = top;
        rect[2] = left + px(pv->rect.right - pv->rect.left, f), rect[3] = top + px(h, f);
    }
    return n;
}

// Takes x and y in page units from the page's corner, with w and h as the page size. The code
// joins a vertical and a horizontal part; z.x and z.y are then measured from the edge that belongs
// to that zone. With side and top margins of 1000 and w = 12000, the point (6500, 500) gives code
// 0x1014, with x = 500 from the page's middle and y = 500 from its top.
PageZone PageZoneOf(int32_t page, int32_t x, int32_t y, int32_t w, int32_t h) {
    const ScoreSettings& s = WorkingScoreSettings();
    // The settings hold unsigned words, but margins are signed, so the cast keeps a negative
    // margin negative.
    const int32_t top = int16_t(SettingsU16(s, ss::kTopMargin)),
                  bottom = int16_t(SettingsU16(s, ss::kBottomMargin));
    const int32_t header = int16_t(SettingsU16(s, ss::kHeaderSpace));
    const int32_t L = LeftPageMargin(s, page), R = RightPageMargin(s, page);
    PageZone z;
    z.page = page;
    uint16_t v = 0, hz = 0;
    // The vertical part must be settled first, since the horizontal choice below tests its upper
    // bits. The header strip exists on page 1 alone, where the body's y then counts from below the
    // header.
    if (y <= top)
        v = y < 0 ? 0x9010 : 0x1010;
    else if (page == 1 && y <= top + header)
        v = 0x2020;
    else if (y <= h - bottom)
        v = page == 1 ? 0x30 : 0x20;
    else
        v = y > h ? 0xC050 : 0x4050;
    if (x <= L)
        hz = x < 0 ? 0x906 : 0x106;
    else if (x >= w - R)
        hz = x > w ? 0xD07 : 0x507;
    else if (v & 0xF000)
        hz = x < L + 1024 ? 0x203 : x > w - R - 1024 ? 0x405 : 4;
    else
        hz = 3;
    z.code = uint16_t(v | hz);
    switch (hz & 7) {
    case 3:
        z.x = x - L;
        break;
    case 4:
        z.x = x - w / 2;
        break;
    case 5:
        // Measured from the right margin's inner edge, negative to its left: x = 10500 with w =
        // 12000 and R = 1000 gives -500.
        z.x = x + R - w;
        break;
    case 7:
        z.x = x - w;
        break;
    default:
        z.x = x;
        break;
    }
    switch (v & 0x70) {
    case 0x20:
        z.y = y - top;
        break;
    case 0x30:
        z.y = y - (top + header);
        break;
    case 0x50:
        z.y = y - h;
        break;
    default:
        z.y = y;
        break;
    }
    return z;
}

PageZone PagePointZone(const uint8_t* content, int32_t x, int32_t y) {
    PageZone none;
    if (!content || !IsPageView(content)) return none;
    const PageViewState* pv = PageViewOf(content);
    int32_t ux = 0, uy = 0;
    if (!pv || !WindowToPagePoint(content, x, y, &ux, &uy)) return none;
    const bool print = IsPrintView(content);
    const int64_t at = FindPageAtY(pv->buffer, uy, print);
    if (at < 0) return none;
    const size_t p = size_t(at);
    const int32_t page_top = PageI32(pv->buffer, p + (print ? pb::kSheetTop : pb::kPageTop));
    // The page's top is subtracted because the converted y runs through the whole stack, while
    // zones are measured within one page. The page size is the one from the last layout.
    return PageZoneOf(PageI16(pv->buffer, p + pb::kPageNumber), ux, uy - page_top,
                      pv->rect.right - pv->rect.left, pv->rect.bottom - pv->rect.top);
}

int PageStaffAtPoint(const uint8_t* content, int32_t x, int32_t y) {
    return PageStaffPointAt(content, x, y).staff;
}

// Picks the staff nearest to the point within the system under it. The default result comes back
// when the point is on no page or system, or too far from every staff.
PageStaffPoint PageStaffPointAt(const uint8_t* content, int32_t x, int32_t y) {
    PageStaffPoint out;
    const PageViewState* pv = PageViewOf(content);
    const ScoreView* sv = ScoreViewOf(content);
    const ScoreWindowData* w = ScoreWindowDataOf(content);
    int32_t ux = 0, uy = 0;
    if (!pv || !sv || !w || !IsPageView(content) || !WindowToPagePoint(content, x, y, &ux, &uy)) return out;
    const PageBuffer& b = pv->buffer;
    const bool print = IsPrintView(content);
    const int64_t page = FindPageAtY(b, uy, print);
    const int64_t found = FindSystemAtY(b, uy, print);
    SystemView sys;
    if (page < 0 || found < 0 || !ReadSystem(b, size_t(found), &sys)) return out;
    // Slot lines stand from their page's top, as the drawing puts them.
    const int32_t page_top = PageI32(b, size_t(page) + (print ? pb::kSheetTop : pb::kPageTop));
    const int32_t rel = uy - page_top;
    // The distance between staff lines in page units, taken from at least 2 pixels so that the
    // search range does not vanish.
    const int32_t space = units_of(std::max<int32_t>(ScoreMetrics().staff_space, 2), ScoreViewFactor(*sv));
    int32_t count = 0;
    const ScoreStaffRecord* table = StaffRecords(*w, &count);
    int64_t best_distance = INT64_MAX, best_top = 0;
    for (size_t n = 0; n < sv->staves.size(); ++n) {
        const ScoreViewStaff& s = sv->staves[n];
        if (!table || s.record < 0 || s.record >= count) continue;
        for (size_t k = 0; k < sys.slot_count; ++k) {
            const size_t at = sys.first_slot + k * pb::kSlotSize;
            if (PageI16(b, at + pb::kSlotNumber) != int16_t(table[s.record].slot)) continue;
            const int64_t top = PageI32(b, at + pb::kSlotY);
            // Five lines span four spaces; a line count below 1 is taken as a single line of no
            // height.
            const int64_t bottom = top + int64_t(std::max(s.lines, 1) - 1) * space;
            const int64_t d = rel < top ? top - rel : rel > bottom ? rel - bottom : 0;
            // A staff counts up to four spaces above or below its lines, and at distance 0 inside
            // them. The strict comparison gives a tie to the staff listed first.
            if (d <= 4 * int64_t(space) && d < best_distance)
                out.staff = int(n), best_distance = d, best_top = top;
            break;
        }
    }
    if (out.staff < 0) return out;
    // The staff's top line back in window pixels, from the point's own distance to it.
    out.top = int32_t(y + ((best_top - rel) * ScoreViewFactor(*sv) >> 10));
    out.position = PageXToClock(content, x, y);
    return out;
}

// Finds the system under the point and reads the clock from its x map. Where there is no page
// view, no system or too short a map, the plain MapXToClock answers instead. On the page path the
// result stays within the system, from its first position to one before the next system's.
int32_t PageXToClock(const uint8_t* content, int32_t x, int32_t y) {
    const PageViewState* pv = PageViewOf(content);
    int32_t ux = 0, uy = 0;
    if (!pv || !IsPageView(content) || !WindowToPagePoint(content, x, y, &ux, &uy))
        return MapXToClock(content, x);
    const int64_t at = FindSystemAtY(pv->buffer, uy, IsPrintView(content));
    SystemView sys;
    if (at < 0 || !ReadSystem(pv->buffer, size_t(at), &sys) || sys.map.size() < 2)
        return MapXToClock(content, x);
    const int32_t first = PageI32(pv->buffer, size_t(at) + pb::kSystemFirst);
    const int32_t next = PageI32(pv->buffer, size_t(at) + pb::kSystemNext);
    // Between the map's points by x, linearly; the room in front of a point (a bar's start, its
    // signs) belongs to it.
    const auto& m = sys.map;
    int32_t position = first;
    // The loop looks for the first point at or right of ux and leaves the map's last point out;
    // what lies beyond the one before it is handled after the loop.
    for (size_t k = 1; k + 1 < m.size(); ++k) {
        if (ux > m[k].x) continue;
        if (k + 2 < m.size() && ux >= m[k].x - std::max<int32_t>(m[k].width, 0)) {
            position = m[k].clock;
            break;
        }
        const int32_t x0 = m[k - 1].x, x1 = m[k].x;
        const int64_t span = std::max(x1 - x0, 1);
        // Linear between two points: from x 100 at clock 0 to x 300 at clock 3840, ux 150 gives
        // 3840 * 50 / 200 = 960. Two points at the same x count as one unit apart, which avoids a
        // division by zero.
        position = int32_t(m[k - 1].clock + (int64_t(m[k].clock) - m[k - 1].clock) *
                                                std::clamp<int64_t>(ux - x0, 0, span) / span);
        break;
    }
    // Right of the last point the loop considered, the position is the system's end, which the
    // clamp below turns into `next - 1`.
    if (ux > m[m.size() - 2].x) position = next;
    // The inner maximum keeps the upper bound from falling below the lower one when a system has
    // no length; the result is then `first`.
    return std::clamp(position, first, std::max(first, next - 1));
}

} // namespace mizar::score
