/*
 * Shows one instrument set as a table of entries and lets the user edit names, instruments and the
 * group marks that join rows. The set's number and the selected rows live in the window's content
 * record, while cell positions, measures and the text being typed sit in one static state shared
 * by all such windows. On each walk set_proc measures the font, lays out the cells and has the
 * grid call cell_handler, which draws a cell or passes on its click. Changes go to the set
 * functions, and messages delivered to InstrumentSetWindowHandler keep the window in step with the
 * song. InstallInstrumentSetWindow connects all of this to the view engine.
 */
#include "score/window/instrument_set_window.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "app/menu_items.h"
#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "score/text/text_events.h"
#include "score/window/instrument_sets.h"
#include "score/window/score_version.h"
#include "score/window/staff_table.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/cell_grid.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/hit_test.h"
#include "viewengine/messages.h"
#include "viewengine/popup_list.h"
#include "viewengine/typed_entry.h"

namespace mizar::score {

using namespace view;

namespace {

using platform::le16;
using platform::put_le16;

constexpr int kRows = 64; // rows a window shows at once
constexpr int kCols = 7;
// The row cells take indices 0 to 447 (64 x 7), row by row; the three single cells follow at 448,
// 449 and 450.
constexpr int kHeaderName = kRows * kCols, kScaleCell = kHeaderName + 1, kBelowList = kHeaderName + 2;
constexpr int kCellCount = kHeaderName + 3;
constexpr int kHeaderHeight = 40;
constexpr int32_t kTextSize = 0;
constexpr uint16_t kMsgSetChanged = kMessageSetChanged, kMsgRedraw = 523, kMsgSelection = 563;
constexpr int kCommandOpenSets = 249;
constexpr size_t kFullNameChars = 31, kShortNameChars = 7, kSetNameChars = 23;
constexpr const char* kDefaultSetLines[] = {"This default Instrument Set will display all instruments.",
                                            "It is not editable."};

// A cell's place relative to the window's origin, which the grid's walk gets separately as x and
// y.
struct CellSpot {
    int16_t x = 0, y = 0, width = 0;
    bool shown = false;
};

int32_t cell_handler(int32_t event, int32_t a, int32_t b, SpecEntry* e, uint8_t*);
void set_proc(SpecEntry*, int32_t x, int32_t y, uint8_t*);

// The measures and cells hold for the window walked last, so set_proc fills them anew before each
// walk.
struct WindowState {
    CellGrid<kCellCount> grid{cell_handler, set_proc};
    CellSpot cells[kCellCount];
    int row_height = 14, char_width = 7, header = kHeaderHeight;
    // The text being edited in place and where it goes.
    char edit[40] = {};
    int32_t edit_set = 0;
    // -1 while the set's own name is being typed, which belongs to no row.
    int edit_row = -1;
    bool edit_full = true, edit_set_name = false;
};
WindowState& state() {
    static WindowState s;
    return s;
}

song::SongArena* S() {
    return song::CurrentSong();
}

bool is_set_content(const uint8_t* c) {
    return c && (ContentType(c) & content::kTypeIdMask) == kSetWindowTemplate;
}

// Menu commands and popup answers may come while another window's content is current, so the
// current window's record is tried second. Null when neither is a set window.
uint8_t* content_now() {
    if (uint8_t* c = CurrentContent(); is_set_content(c)) return c;
    EditorWindow* w = EditorWindowOfRecord(app::CurrentWindowRecord());
    return w && is_set_content(w->content()) ? w->content() : nullptr;
}

void redraw(uint8_t* content) {
    EditorWindow* w = content ? EditorWindowOfContent(content) : nullptr;
    if (w && w->record && w->record->window) gui::InvalidateRect(w->record->window, nullptr, false);
}

int rows_of(int32_t set) {
    // Set 0, the default set, counts as having no entries: it can't be edited and shows two lines
    // of text instead.
    return set == 0 ? 0 : SetEntryCount(InstrumentSetRecord(set));
}

bool linked(const uint8_t* c) {
    return c[content::kLinks] & kSetWindowLinked;
}

// ---- Layout and drawing ----

void lay_out(int32_t set) {
    WindowState& w = state();
    // Hidden first, or the rows of a longer set shown before would still be drawn and clicked.
    for (CellSpot& c : w.cells)
        c.shown = false;
    w.cells[kHeaderName] = {int16_t(kSetWindowLeftMargin), 2, int16_t(24 * w.char_width), true};
    w.cells[kScaleCell] = {int16_t(kSetWindowLeftMargin + 34 * w.char_width), 2, int16_t(5 * w.char_width),
                           true};
    if (set == 0) return;
    // At most 63 entries are laid out; further ones remain in the set but get no cell.
    const int rows = std::min(rows_of(set), kRows - 1);
    int cx = kSetWindowLeftMargin;
    const auto& cols = SetColumns();
    for (size_t k = 0; k < cols.size(); ++k) {
        const int width = cols[k].chars * w.char_width;
        // The index is row times 7 plus column, so row 2, column 3 is cell 17; cell_ref undoes
        // exactly this.
        for (int r = 0; r < rows; ++r)
            w.cells[size_t(r) * kCols + k] = {int16_t(cx), int16_t(w.header + r * w.row_height),
                                              int16_t(width), true};
        cx += width;
    }
    // The strip under the last row spans all columns: 65 characters, or 455 pixels at 7 pixels
    // each. A double click there adds an entry.
    w.cells[kBelowList] = {int16_t(kSetWindowLeftMargin), int16_t(w.header + rows * w.row_height),
                           int16_t(cx - kSetWindowLeftMargin), true};
}

void draw_headers(int32_t set, int32_t x, int32_t y) {
    const WindowState& w = state();
    app::DrawStringTransparent(x + 4, y + 3, "Instrument Set:");
    app::DrawStringTransparent(x + kSetWindowLeftMargin + 26 * w.char_width, y + 3, "Scale[%]");
    if (set == 0) {
        for (int k = 0; k < 2; ++k)
            app::DrawStringTransparent(x + kSetWindowLeftMargin, y + w.header + k * w.row_height,
                                       kDefaultSetLines[k]);
        return;
    }
    int cx = x + kSetWindowLeftMargin;
    for (const SetColumnInfo& ci : SetColumns()) {
        // The four group columns have empty headers.
        if (*ci.header) app::DrawStringTransparent(cx + 2, y + w.header - w.row_height - 1, ci.header);
        cx += ci.chars * w.char_width;
    }
    app::DrawLine(x, y + w.header - 1, cx, y + w.header - 1);
}

// Each group of a kind as one mark down its rows: a thin line, a brace or a bracket.
void draw_groups(int32_t set, int32_t x0, int32_t y0) {
    const WindowState& w = state();
    const std::vector<uint8_t> r = InstrumentSetRecord(set);
    const int rows = std::min(SetEntryCount(r), kRows - 1);
    // A row's group bit ties it to the row above, not the one below.
    auto groups = [&](int k) { return r[iset::kHeader + size_t(k) * isetentry::kSize + isetentry::kGroups]; };
    int cx = x0;
    for (const SetColumnInfo& ci : SetColumns()) {
        const int width = ci.chars * w.char_width;
        const uint8_t m = SetColumnGroup(ci.column);
        // Starts at row 1 because row 0 has none above it. With the bit on rows 2 and 3, first is
        // 1 and last is 3, so one mark runs down rows 1 to 3. Columns without a group bit give m =
        // 0 and are passed over.
        for (int k = 1; m && k < rows; ++k) {
            if (!(groups(k) & m)) continue;
            const int first = k - 1;
            int last = k;
            while (last + 1 < rows && (groups(last + 1) & m))
                ++last;
            const int top = y0 + first * w.row_height + 2, bottom = y0 + (last + 1) * w.row_height - 2;
            // The two line kinds are drawn three pixels apart within their columns.
            if (m == 0x08 || m == 0x10) {
                app::FillBox(cx + (m == 0x08 ? 2 : 5), top, 2, bottom - top);
            } else if (m == 0x20) {
                // The brace is two upright strokes with a point to the left at half height and
                // ends curling to the right.
                const int mid = (top + bottom) / 2, bx = cx + 6;
                app::DrawLine(bx + 3, top, bx, top + 3);
                app::FillBox(bx, top + 3, 2, mid - top - 5);
                app::DrawLine(bx, mid - 2, bx - 3, mid);
                app::DrawLine(bx - 3, mid, bx, mid + 2);
                app::FillBox(bx, mid + 2, 2, bottom - mid - 5);
                app::DrawLine(bx, bottom - 3, bx + 3, bottom);
            } else {
                // The bracket's hooks reach two pixels beyond the bar at both ends.
                app::FillBox(cx + 4, top, 3, bottom - top);
                app::DrawLine(cx + 4, top, cx + 11, top - 2);
                app::DrawLine(cx + 4, bottom, cx + 11, bottom + 2);
            }
            // Goes on behind the finished run, which would otherwise be drawn again from each of
            // its later rows.
            k = last;
        }
        cx += width;
    }
}

// Runs for walks that don't draw as well, so the cells are measured and laid out every time and
// only the painting depends on Port().drawing.
void set_proc(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    WindowState& w = state();
    uint8_t* c = CurrentContent();
    if (!c || !S()) return;
    const int32_t previous = app::SetFontSize(kTextSize);
    // Measured after the font is set and before lay_out, which builds every position from these
    // values.
    w.row_height = std::max<int>(14, app::Gdi().line_height + 2);
    w.char_width = std::max<int>(6, app::Gdi().char_width);
    // Two rows and 8 pixels, but at least 40: a row height of 14 gives 36 and so 40, a row height
    // of 20 gives 48.
    w.header = std::max(kHeaderHeight, 2 * w.row_height + 8);
    const int32_t set = SetWindowSubject(c);
    lay_out(set);
    if (Port().drawing) {
        app::EraseBox(x, y, 2000, 2000);
        draw_headers(set, x, y);
    }
    w.grid.walk(w.cells, x, y, int16_t(w.row_height), [](const CellSpot& s) { return s.shown; });
    // Drawn after the walk, because cell_handler erases the group cells and would wipe out the
    // marks.
    if (Port().drawing && set != 0) draw_groups(set, x + kSetWindowLeftMargin, y + w.header);
    app::SetFontSize(previous);
}

void draw_text_cell(int32_t x, int32_t y, int32_t width, const std::string& text, bool selected) {
    const PortState& p = Port();
    app::EraseBox(x, y, width, p.cell_height);
    app::DrawStringTransparent(x + 2, y + 1, text);
    if (selected) app::InvertBox(x, y, width, p.cell_height);
}

// ---- Clicks ----

struct CellRef {
    int row = -1, col = -1;
};
// Turns cell 17 back into row 2, column 3. The name, scale and below-list cells give -1 for both.
CellRef cell_ref(int index) {
    if (index < 0 || index >= kHeaderName) return {};
    return {index / kCols, index % kCols};
}

// What a drag over a group column needs; it lives on click_cell's stack for as long as the
// tracking lasts.
struct HeldGroup {
    uint8_t* content;
    int from, origin_y, row_height;
    SetColumn column;
};

bool follow_group(gui::Point at, void* context) {
    HeldGroup* h = static_cast<HeldGroup*>(context);
    // Counted in whole rows from the point of the press, not from the row's edge: with rows of 14
    // pixels, 30 pixels down is two rows further, and less than 14 either way stays on the
    // starting row.
    const int to = h->from + (at.y - h->origin_y) / std::max(1, h->row_height);
    SetWindowGroupDrag(h->content, h->from, to, h->column);
    return true;
}

// Runs when the typing ends and writes the text to the set and row noted by begin_edit, even if
// the window shows another set by then.
void end_edit() {
    WindowState& w = state();
    if (w.edit_set_name) {
        // The set may have been deleted during the typing; its address is then 0 and the text is
        // dropped.
        if (uint8_t* r = InstrumentSetAddr(w.edit_set) ? S()->ptr(InstrumentSetAddr(w.edit_set)) : nullptr) {
            // Cleared in full first, so that a shorter name leaves no tail of the old one.
            std::memset(r + iset::kName, 0, iset::kNameSize);
            std::memcpy(r + iset::kName, w.edit, std::min(std::strlen(w.edit), kSetNameChars));
            RefreshInstrumentSet(w.edit_set);
        }
        return;
    }
    std::string text = w.edit;
    // Trailing blanks are cut, so a name of blanks alone is stored as empty.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    SetEntryName(w.edit_set, w.edit_row, w.edit_full, text);
}

void begin_edit(int32_t set, int row, bool full, bool set_name, const std::string& text, size_t chars) {
    WindowState& w = state();
    // The buffer is zeroed whole and the text cut to the limit. The longest limit is 31 of 40
    // bytes, so a terminator always remains.
    std::memset(w.edit, 0, sizeof w.edit);
    std::memcpy(w.edit, text.data(), std::min(text.size(), chars));
    w.edit_set = set, w.edit_row = row, w.edit_full = full, w.edit_set_name = set_name;
    SpecBeginTextEntry(w.edit, int32_t(chars), nullptr);
    // end_edit reads the target fields filled in above, so they have to be complete before the
    // entry can end.
    EntryField().end_routine = end_edit;
}

// Static because the popup's callbacks are plain functions that can't capture; list item i stands
// for the object number at i.
std::vector<int32_t>& popup_values() {
    static std::vector<int32_t> v;
    return v;
}

void instrument_popup(uint8_t* c, int row) {
    std::vector<int32_t>& values = popup_values();
    values.clear();
    for (int32_t object : CollectInstruments(nullptr, kRootFolderNumber, 0x01)) {
        // A negative number marks the end of the collected list.
        if (object < 0) break;
        values.push_back(object);
    }
    if (values.empty()) return;
    static int popup_row = -1;
    popup_row = row;
    PopupListRequest r;
    r.count = int32_t(values.size());
    // InstrumentSetName takes a set's number as positive and an instrument's as negative, hence
    // the sign.
    r.text = [](int32_t i) { return InstrumentSetName(-popup_values()[size_t(i)]); };
    r.item_width = 16 * state().char_width;
    r.at = app::Mouse().lastMousePoint;
    SetPopupMenuHandlerSimple([](int32_t i, bool cancelled) {
        // Looked up again when the answer comes instead of keeping the pointer from the click. The
        // index is checked too before it is used on the list.
        uint8_t* cc = content_now();
        if (cancelled || !cc || i < 0 || i >= int32_t(popup_values().size())) return;
        SetWindowChooseInstrument(cc, popup_row, popup_values()[size_t(i)],
                                  app::Mouse().lastMouseKeys & gui::MK_CONTROL);
    });
    (void)c;
    RunListWindow(r);
}

// Handles a click on a cell by its index; 1 means it was taken. The scale cell and cells outside
// the table answer 0.
int32_t click_cell(int index, uint8_t* c) {
    WindowState& w = state();
    const int32_t set = SetWindowSubject(c);
    const bool shift = app::Mouse().lastMouseKeys & gui::MK_SHIFT;
    const bool twice = app::Mouse().clickKind == 2;
    if (index == kHeaderName) {
        // A double click renames a real set; set 0 has no name to edit.
        if (twice && set > 0) begin_edit(set, -1, false, true, InstrumentSetName(set), kSetNameChars);
        return 1;
    }
    if (index == kScaleCell) return 0;
    if (index == kBelowList) {
        if (twice) SetWindowClickBelowList(c);
        return 1;
    }
    const CellRef at = cell_ref(index);
    if (at.row < 0 || set == 0) return 0;
    const SetColumn col = SetColumns()[size_t(at.col)].column;
    switch (col) {
    case SetColumn::Instrument:
        SetWindowRowClick(c, at.row, shift);
        instrument_popup(c, at.row);
        return 1;
    case SetColumn::FullName:
    case SetColumn::ShortName: {
        // The row is selected before the entry field opens, so the edited row is the highlighted
        // one.
        SetWindowRowClick(c, at.row, shift);
        const std::vector<uint8_t> r = InstrumentSetRecord(set);
        const uint8_t* e = r.data() + iset::kHeader + size_t(at.row) * isetentry::kSize;
        const bool full = col == SetColumn::FullName;
        const char* text = reinterpret_cast<const char*>(e + (full ? isetentry::kFull : isetentry::kShort));
        const size_t size = full ? isetentry::kFullSize : isetentry::kShortSize;
        // The typing starts from the stored name, whereas the full-name cell shows what
        // SetEntryShownName gives. strnlen is needed because a name that fills its field may have
        // no terminator.
        begin_edit(set, at.row, full, false, std::string(text, strnlen(text, size)),
                   full ? kFullNameChars : kShortNameChars);
        return 1;
    }
    default:
        // A first click with the button still down becomes a drag that stretches the group. If the
        // button is already up, the click switches the single mark, and a double click applies it
        // to all rows.
        if (app::StillDown() && !twice) {
            HeldGroup h{c, at.row, app::Mouse().lastMousePoint.y, w.row_height, col};
            EditorWindow* ew = EditorWindowOfContent(c);
            if (ew && ew->record) app::TrackMouseWhileDown(ew->record, follow_group, &h);
        } else {
            SetWindowGroupClick(c, at.row, col, twice);
        }
        return 1;
    }
}

// The grid calls this for each cell: a and b are the cell's origin when drawing. Cells are
// recognised by their entry's index in the grid.
int32_t cell_handler(int32_t event, int32_t a, int32_t b, SpecEntry* e, uint8_t*) {
    const int index = state().grid.index_of(e);
    uint8_t* c = CurrentContent();
    if (index < 0 || !c) return 0;
    const int32_t set = SetWindowSubject(c);
    switch (event) {
    case kValueDraw: {
        if (!Port().drawing) return 0;
        const PortState& p = Port();
        if (index == kHeaderName) {
            app::EraseBox(a, b, p.cell_width, p.cell_height);
            app::FrameBox(a, b, p.cell_width, p.cell_height);
            app::DrawStringTransparent(a + 3, b + 1, InstrumentSetName(set));
        } else if (index == kScaleCell) {
            const std::vector<uint8_t> r = InstrumentSetRecord(set);
            // Set 0 is shown at 100 percent whatever its record holds.
            draw_text_cell(a, b, p.cell_width, std::to_string(set == 0 ? 100 : r[iset::kScale]), false);
        } else if (index == kBelowList) {
            app::EraseBox(a, b, p.cell_width, p.cell_height);
        } else {
            const CellRef at = cell_ref(index);
            int first = 0, end = 0;
            SetWindowSelection(c, &first, &end);
            const SetColumn col = SetColumns()[size_t(at.col)].column;
            // A mark can run over many rows, so single cells are only erased here and draw_groups
            // paints the marks afterwards.
            if (SetColumnGroup(col)) {
                app::EraseBox(a, b, p.cell_width, p.cell_height);
                return 0;
            }
            // The selection's end is exclusive: with first 2 and end 4, rows 2 and 3 are inverted.
            draw_text_cell(a, b, p.cell_width, SetCellText(set, at.row, col),
                           at.row >= first && at.row < end);
        }
        return 0;
    }
    case kValueClick:
        return click_cell(index, c);
    default:
        return 0;
    }
}

// ---- Messages and menus ----

void handle_messages(uint8_t* c) {
    // A zero code ends the list of delivered messages.
    for (const InternalMessage* m = DeliveredMessages(); m->code; ++m) {
        if (m->song != S()) continue;
        // The held flag is masked off, so held and direct messages compare alike.
        const uint16_t code = uint16_t(m->code & ~kMsgHeld);
        if (code == kMsgSetChanged) {
            // A linked window changes to the set named in the message, but only if another window
            // sent it and the set differs; its own messages just redraw it.
            if (linked(c) && m->target && m->target != c && m->subject > 0 &&
                m->subject != SetWindowSubject(c))
                ShowSetInWindow(c, m->subject);
            else
                redraw(c);
        } else if (code == kMsgRedraw) {
            redraw(c);
        } else if (code == kMsgSelection && linked(c) && IsScoreWindowContent(m->target)) {
            // A linked window follows the score window's set. Set 0 is followed too; a negative
            // answer is ignored.
            const int32_t shown = WindowInstrumentSet(m->target);
            if (shown != SetWindowSubject(c) && shown >= 0) ShowSetInWindow(c, shown);
        }
    }
    // A set that is gone shows set 0.
    const int32_t set = SetWindowSubject(c);
    if (set != 0 && !InstrumentSetAddr(set)) ShowSetInWindow(c, 0);
}

// One menu routine serves both questions and commands: no item is ever checked, the enabled
// question is passed on with its flag, and anything else carries out the item.
int16_t ask_or(int16_t a, int (*run)(uint8_t*, int, bool), int item) {
    if (a & app::kMenuAsksChecked) return 0;
    return int16_t(run(content_now(), item, (a & app::kMenuAsksEnabled) != 0));
}

// The item's number is part of the lambda's text, so nothing is captured and the lambda converts
// to the plain function pointer the menu holds.
#define SET_ITEM(T, N)                                                                                       \
    app::MenuItem {                                                                                          \
        app::kMenuCommand, [](int16_t a) -> int16_t { return ask_or(a, SetWindowSetMenu, N); }, nullptr, T,  \
            app::kMenuAsksEnabled                                                                            \
    }
#define EDIT_ITEM(T, N)                                                                                      \
    app::MenuItem {                                                                                          \
        app::kMenuCommand, [](int16_t a) -> int16_t { return ask_or(a, SetWindowEditMenu, N); }, nullptr, T, \
            app::kMenuAsksEnabled                                                                            \
    }

// The numbers are the commands SetWindowSetMenu passes on, not positions: separators have none,
// and moving a line must not change its number.
app::MenuItem g_set[] = {SET_ITEM(" Duplicate Set", 0),
                         SET_ITEM(" New Empty Set", 1),
                         SET_ITEM(" New Complete Set", 2),
                         SET_ITEM(" New Set of selected Insts.", 3),
                         {app::kMenuCommand, nullptr, nullptr, "-", 0},
                         SET_ITEM(" Add Instrument Entry", 4),
                         {app::kMenuCommand, nullptr, nullptr, "-", 0},
                         SET_ITEM(" Delete Set", 5),
                         {}};
// These numbers are the cases of SetWindowEditMenu.
app::MenuItem g_edit[] = {EDIT_ITEM(" Cut|^X|Cuts the selection and moves it on the Clipboard", 0),
                          EDIT_ITEM(" Copy|^C|Copies the selection to the Clipboard", 1),
                          EDIT_ITEM(" Paste|^V|Inserts the Clipboard contents at the insertion point", 2),
                          EDIT_ITEM(" Clear|BS|Deletes the selection", 3),
                          {}};
app::MenuItem g_bar[] = {
    {app::kMenuSubmenu, nullptr, g_set, " &Set", 0}, {app::kMenuSubmenu, nullptr, g_edit, " &Edit ", 0}, {}};
#undef SET_ITEM
#undef EDIT_ITEM

void attach_menus(uint8_t* c) {
    EditorWindow* w = EditorWindowOfContent(c);
    // Called on every pass through the window's handler, so menus already attached are left alone.
    if (w && w->record && !w->record->menus) w->record->menus = g_bar;
}

// Every track of every folder that plays `from` plays `to`, and every set follows.
void replace_instrument_in_song(int32_t from, int32_t to) {
    const int32_t end = int32_t(song::TableByteSize(song::kTableSequences));
    // Sequence numbers are multiples of 4 that run up to the table's size in bytes; 0 is no
    // sequence.
    for (int32_t n = 4; n < end; n += 4) {
        if (!song::SequencePointerOrNull(n) || !song::IsSequenceFolder(n)) continue;
        const int tracks = song::GetFolderTrackCount(n);
        // Tracks are counted from 1.
        for (int t = 1; t <= tracks; ++t) {
            const song::Addr r = song::FolderTrackRecordOf(n, t);
            // The track holds the object number in 16 bits, so the number sought is cut to the
            // same width.
            if (r && le16(S()->ptr(r + song::trk::kObject)) == uint16_t(from))
                put_le16(S()->ptr(r + song::trk::kObject), uint16_t(to));
        }
    }
    ReplaceSetInstrument(from, to);
}

} // namespace

// The order here fixes the column part of every cell index, and layout, drawing and clicks all
// read it. The number of columns has to equal kCols, or cells of neighbouring rows would overlap.
const std::vector<SetColumnInfo>& SetColumns() {
    static const std::vector<SetColumnInfo> cols = {{SetColumn::Instrument, "Instrument", 16},
                                                    {SetColumn::FullName, "Full Name", 32},
                                                    {SetColumn::ShortName, "Short Name", 9},
                                                    {SetColumn::JoinA, "", 2},
                                                    {SetColumn::JoinB, "", 2},
                                                    {SetColumn::Brace, "", 2},
                                                    {SetColumn::Bracket, "", 2}};
    return cols;
}

// The bit of an entry's group byte that a column stands for. 0 also tells callers that the column
// holds text and no marks.
uint8_t SetColumnGroup(SetColumn column) {
    switch (column) {
    case SetColumn::JoinA:
        return 0x08;
    case SetColumn::JoinB:
        return 0x10;
    case SetColumn::Brace:
        return 0x20;
    case SetColumn::Bracket:
        return 0x40;
    default:
        return 0;
    }
}

int32_t SetWindowSubject(const uint8_t* c) {
    const int32_t s = c ? ContentSubject(c) : 0;
    // A number whose set has been deleted reads as 0, so callers never work on a missing set.
    return s > 0 && InstrumentSetAddr(s) ? s : 0;
}

void ShowSetInWindow(uint8_t* c, int32_t set) {
    if (!c) return;
    if (set <= 0 || !InstrumentSetAddr(set)) {
        set = 0;
        EnsureDefaultInstrumentSet();
    }
    SetContentU16(c, content::kSubject, uint16_t(set));
    // The selected rows belonged to the previous set and mean nothing in this one.
    SelectSetWindowRows(c, 0, 0);
    redraw(c);
}

// Returns the selection as a half-open range. It is limited to the present entries on reading,
// because the set may have shrunk since the rows were stored: a stored 3 to 6 in a set of 4
// entries gives 3 to 4.
void SetWindowSelection(const uint8_t* c, int* first, int* end) {
    const int rows = rows_of(SetWindowSubject(c));
    int a = std::clamp<int>(le16(c + kSetSelStart), 0, rows),
        b = std::clamp<int>(le16(c + kSetSelEnd), 0, rows);
    if (b < a) std::swap(a, b);
    if (first) *first = a;
    if (end) *end = b;
}

void SelectSetWindowRows(uint8_t* c, int first, int end) {
    // Only negative values are corrected here; the upper limit is applied by SetWindowSelection.
    put_le16(c + kSetSelStart, uint16_t(std::max(first, 0)));
    put_le16(c + kSetSelEnd, uint16_t(std::max(end, 0)));
}

std::string SetCellText(int32_t set, int row, SetColumn column) {
    const std::vector<uint8_t> r = InstrumentSetRecord(set);
    if (set == 0 || row < 0 || row >= SetEntryCount(r)) return "";
    const uint8_t* e = r.data() + iset::kHeader + size_t(row) * isetentry::kSize;
    switch (column) {
    case SetColumn::Instrument: {
        const int32_t object = le16(e + isetentry::kInstrument);
        // Object 0 means no instrument was chosen, and the cell stays empty.
        return object ? InstrumentSetName(-object) : "";
    }
    case SetColumn::FullName:
        return SetEntryShownName(r, row);
    case SetColumn::ShortName: {
        const char* t = reinterpret_cast<const char*>(e + isetentry::kShort);
        return std::string(t, strnlen(t, isetentry::kShortSize));
    }
    default:
        return "";
    }
}

void SetWindowRowClick(uint8_t* c, int row, bool shift) {
    int first = 0, end = 0;
    SetWindowSelection(c, &first, &end);
    // Shift only ever widens: with rows 2 and 3 selected, a click on row 6 gives 2 to 7 and one on
    // row 0 gives 0 to 4. Without a selection it acts as a plain click.
    if (shift && end > first)
        SelectSetWindowRows(c, std::min(first, row), std::max(end, row + 1));
    else
        SelectSetWindowRows(c, row, row + 1);
    redraw(c);
}

void SetWindowGroupClick(uint8_t* c, int row, SetColumn column, bool twice) {
    const int32_t set = SetWindowSubject(c);
    const uint8_t kind = SetColumnGroup(column);
    if (!kind || set == 0) return;
    if (twice)
        SetGroupForAll(set, row, kind);
    else
        ToggleSetGroup(set, row, kind);
    redraw(c);
}

void SetWindowGroupDrag(uint8_t* c, int row, int to, SetColumn column) {
    const int32_t set = SetWindowSubject(c);
    if (const uint8_t kind = SetColumnGroup(column); kind && set != 0) DragSetGroup(set, row, to, kind);
    redraw(c);
}

void SetWindowClickBelowList(uint8_t* c) {
    const int32_t set = SetWindowSubject(c);
    if (set == 0) return;
    // Inserted behind the last entry, and the row that comes back is selected.
    const int row = InsertSetEntry(set, rows_of(set));
    SelectSetWindowRows(c, row, row + 1);
    redraw(c);
}

void SetWindowChooseInstrument(uint8_t* c, int row, int32_t instrument, bool ctrl) {
    const int32_t set = SetWindowSubject(c);
    const std::vector<uint8_t> r = InstrumentSetRecord(set);
    if (set == 0 || row < 0 || row >= SetEntryCount(r)) return;
    const int32_t old = SetEntryInstrument(r, row);
    if (old == instrument) return;
    // With Ctrl the old instrument is replaced in the song's tracks and in all sets, once the
    // alert is answered with 2. Any other answer changes nothing, this row included.
    if (ctrl && old > 0) {
        if (app::ShowAlert(1, kAlertSetInstrumentGlobally) == 2) replace_instrument_in_song(old, instrument);
        redraw(c);
        return;
    }
    const song::Addr a = InstrumentSetAddr(set);
    if (!a) return;
    // Written into the song's own record, as r is a copy and a change to it would be lost.
    put_le16(S()->ptr(a + iset::kHeader + uint32_t(row) * isetentry::kSize + isetentry::kInstrument),
             uint16_t(instrument));
    RefreshInstrumentSet(set);
    redraw(c);
}

int SetWindowSetMenu(uint8_t* c, int item, bool ask_enabled) {
    if (!c) return 0;
    const int32_t set = SetWindowSubject(c);
    // Duplicating is allowed even on set 0, adding an entry or deleting needs a real set, and the
    // items for new sets are always enabled.
    if (ask_enabled) return (item == 4 || item == 5 || item == 0) ? set != 0 || item == 0 : 1;
    int first = 0, end = 0;
    SetWindowSelection(c, &first, &end);
    const int32_t next = InstrumentSetMenuCommand(set, item, end);
    // An added entry leaves the window on its set and selects the row at the old selection's end:
    // after 2 to 4, row 4. The other commands show the set they answer with, or set 0 for none.
    if (item == 4) {
        SelectSetWindowRows(c, end, end + 1);
    } else {
        ShowSetInWindow(c, next > 0 ? next : 0);
    }
    // Posted after the switch, so the message names the set now shown.
    PostSongMsgValue(kMsgSetChanged, SetWindowSubject(c));
    redraw(c);
    return 1;
}

int SetWindowEditMenu(uint8_t* c, int item, bool ask_enabled) {
    if (!c) return 0;
    const int32_t set = SetWindowSubject(c);
    int first = 0, end = 0;
    SetWindowSelection(c, &first, &end);
    // Paste needs something on the clipboard but no selection; cut, copy and clear need at least
    // one selected row. Set 0 allows none of them.
    if (ask_enabled) return set != 0 && (item == 2 ? !SetEntriesClipboard().empty() : end > first);
    if (set == 0) return 0;
    switch (item) {
    case 0:
        CutSetEntries(set, first, end);
        // The selection shrinks to an empty one where the rows were, which is where a following
        // paste goes in.
        SelectSetWindowRows(c, first, first);
        break;
    case 1:
        CopySetEntries(set, first, end);
        break;
    case 2: {
        const int pasted = PasteSetEntries(set, first, end);
        // The count that comes back is used, so exactly the pasted rows end up selected.
        SelectSetWindowRows(c, first, first + pasted);
        break;
    }
    case 3:
        DeleteSetEntries(set, first, end);
        SelectSetWindowRows(c, first, first);
        break;
    default:
        return 0;
    }
    redraw(c);
    return 1;
}

// Only attaches the menus and takes delivered messages; drawing and clicks reach the cells through
// the object list set at installation.
int32_t InstrumentSetWindowHandler(uint8_t* c, int32_t, int32_t, int32_t, int32_t mode) {
    if (!c) return 0;
    attach_menus(c);
    if (mode == kProcDelivery) handle_messages(c);
    return 0;
}

void* OpenInstrumentSetWindow() {
    if (!S()) return nullptr;
    EnsureDefaultInstrumentSet();
    const ScoreWindowData* score = ScoreWindows().current;
    // Opens on the set of the current score window, or on set 0 without one.
    const int32_t set = score && score->instrument_set > 0 ? score->instrument_set : 0;
    app::WindowRecord* r = FindOpenWindowOfType(kSetWindowType, set, kFindFront | kFindOpen);
    // When no window could be found or opened, this is skipped and the function returns null.
    if (EditorWindow* w = r ? EditorWindowOfRecord(r) : nullptr) {
        ShowSetInWindow(w->content(), set);
        attach_menus(w->content());
    }
    PostSongMsgValue(kMsgSetChanged, set);
    return r;
}

void ResetInstrumentSetWindow() {
    ClearSetEntriesClipboard();
}

void InstallInstrumentSetWindow() {
    SetTemplateProcedure(kSetWindowTemplate, InstrumentSetWindowHandler);
    // The list points into the static window state, which lasts as long as the program.
    SetTemplateObjectList(kSetWindowTemplate, &state().grid.root);
    // Lets the set functions announce their changes without knowing about windows; the messages
    // come back through handle_messages.
    InstrumentSetCallbacks().post_message = [](int code, int32_t subject) {
        PostSongMsgValue(uint16_t(code), subject);
    };
    ScoreUpgradeHookTable().convert_instrument_sets = [] { UpgradeInstrumentSets(); };
    TextEvents().measure_instrument_names = MeasureInstrumentNames;
    SetCommandHandler(
        kCommandOpenSets,
        [](int) {
            OpenInstrumentSetWindow();
            return 1;
        },
        0);
}

} // namespace mizar::score
