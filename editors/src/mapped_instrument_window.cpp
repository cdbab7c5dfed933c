/*
 * Shows one environment object as a table of 128 note rows and edits the entries held in its bytes
 * in the song. Drawing and clicks come in through mapped_proc and cell_handler, which turn a cell
 * index into a row and column for the functions that write the song and ask for a redraw. The
 * window's single state keeps the object's number, which mapped() turns into a checked pointer.
 * Code that waits on the mouse or an alert must call mapped() again before touching an entry.
 * Dropping a launch fills Touch Tracks entries, in a new object when an environment is given.
 */
#include "editors/mapped_instrument_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/deferred_calls.h"
#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "editors/environment_window.h"
#include "editors/send_events.h"
#include "environment/env_objects.h"
#include "midiengine/midi_input.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/cell_grid.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/spec_window.h"
#include "viewengine/typed_entry.h"
#include "viewengine/value_editing.h"
#include "viewengine/value_formats.h"

namespace mizar::editors {

using namespace view;
namespace env = environment;
namespace eo = environment::envobj;

namespace {

constexpr uint32_t kMappedKey = 0x4D415050;
constexpr int32_t kFullSize = 4306, kOldSize = 4178;
constexpr int32_t kTextSize = 100, kSendZone = 48;
constexpr uint16_t kMsgRedraw = 555, kMsgRedrawToo = 567;
// A Touch Tracks entry holds a launch event from byte 6 on, so the sequence at 18 is that launch's
// own +12. A Mapped Instr. entry keeps its ten name bytes at 10 to 19, over the same place. Which
// reading is right depends on the object's type, so test touch() before using either.
constexpr uint32_t kTouchSequence = 18, kTouchDelay = 16, kLaunchAt = 6, kNameAt = 10, kNameBytes = 10;
constexpr uint16_t kTouchIcon = 324;
constexpr int kRows = 128, kMaxColumns = 8, kCellsPerRow = 2 + kMaxColumns;

// A byte of 0 or more is an offset into the entry, while the negative ones need a case of their
// own in raw_value and value_text. Byte 4 holds the flags and must not be given to a column, or a
// drag would overwrite them.
struct Column {
    const char* title;
    int chars;
    int byte; // entry byte; -1 the sequence, -2 the 16-bit delay, -3 the mark
};
// The Touch Tracks and Mapped Instr. columns, then the fixed left column.
constexpr Column kTouchColumns[] = {{"Group", 5, 5},    {"Sequence/Folder", 12, -1}, {"Trp", 3, 0},
                                    {"Velocity", 7, 1}, {"Trigger", 10, 2},          {" Start", 10, 3},
                                    {" Delay", 6, -2}};
constexpr Column kMappedColumns[] = {{"", 2, -3},        {" Output Note", 13, 0}, {" Velocity", 8, 1},
                                     {" Cha", 3, 2},     {" Cable", 4, 3},        {" Head", 4, 6},
                                     {" Rel.Pos", 5, 7}, {" Group", 6, 5}};
constexpr Column kLeftColumns[] = {{"", 5, 0}, {" Input Name", 11, 0}};

// The entry byte is the index into these lists, so value_range has to end at the last index: 2 for
// velocity, 5 for triggers, 3 for starts. value_text shows a stored byte past the end as a plain
// number.
constexpr const char* kVelocityModes[] = {"Off", "Half", "Full"};
constexpr const char* kTriggers[] = {"Multi", "Single", "Gate", "Gate Loop", "Toggle", "Toggle Loop"};
constexpr const char* kStarts[] = {"Free", "1/16", "1/4", "Bar"};

// There is one such state, so one object at a time can be shown; opening another retargets it. The
// cells are laid out row by row from note 127 down, as row_of_cell reads them back.
struct MappedState : CellGrid<kRows * kCellsPerRow> {
    using CellGrid::CellGrid;
    int32_t object = -1;
    int top_row = 127;
    bool close_posted = false;
    char name_buffer[kNameBytes + 2] = {};
    int editing_row = -1;
};
MappedState& state();

song::SongArena* S() {
    return song::CurrentSong();
}

// Gives the object's bytes, or null for a missing song, a negative number, another type or a size
// that fits neither layout. With the cable words a full object may have 4306, 4310 and so on up to
// 4370 bytes. The pointer goes into the song's arena, so it should not be kept across anything
// that can move the song.
uint8_t* mapped(int32_t n) {
    song::SongArena* s = S();
    const song::Addr a = s && n >= 0 ? env::EnvObjectOfSong(s, n) : 0;
    uint8_t* p = a ? s->ptr(a) : nullptr;
    if (!p) return nullptr;
    const int type = p[eo::kType];
    const int size = platform::le16(p);
    if (type != env::kEnvTypeMappedInstrument && type != env::kEnvTypeTouchTracks) return nullptr;
    // Either layout, with the object's cable words after it.
    const bool full = size >= kFullSize && (size - kFullSize) % 4 == 0 && size - kFullSize <= 64;
    const bool old = size >= kOldSize && size < kFullSize && (size - kOldSize) % 4 == 0;
    if (!full && !old) return nullptr;
    return p;
}

bool touch(const uint8_t* p) {
    return p[eo::kType] == env::kEnvTypeTouchTracks;
}

// Clamps instead of failing, so a row of -1 or 128 reaches entry 0 or 127. Callers that write test
// the row first, or the wrong note would be changed.
uint8_t* entry(uint8_t* p, int row) {
    return p + kMappedEntries + kMappedEntryBytes * uint32_t(std::clamp(row, 0, 127));
}

const Column* columns(const uint8_t* p, int* count) {
    if (touch(p)) {
        *count = int(std::size(kTouchColumns));
        return kTouchColumns;
    }
    *count = int(std::size(kMappedColumns));
    return kMappedColumns;
}

// Measured at the table's own font size, which is put back at once because the caller may be in
// the middle of drawing at another. The floor of 13 keeps the divisions by this height away from
// zero.
int32_t row_height() {
    const int32_t previous = app::SetFontSize(kTextSize);
    const int32_t h = std::max<int32_t>(13, app::Gdi().line_height);
    app::SetFontSize(previous);
    return h;
}
int32_t char_width() {
    const int32_t previous = app::SetFontSize(kTextSize);
    const int32_t w = std::max<int32_t>(5, app::TextWidth("0"));
    app::SetFontSize(previous);
    return w;
}
int32_t header_height() {
    return row_height() + 6;
}

// Column -2 and -1 are the left column's; x and width of a column in the window.
void column_span(const uint8_t* p, int column, int32_t* x, int32_t* width) {
    // Widths are added up from the first left column, so a column's place depends on all those
    // before it. With six-pixel characters the first is 5 * 6 + 6 = 36 wide at x 4, and the name
    // column starts at 40.
    const int32_t cw = char_width();
    int32_t at = 4;
    for (int c = -2; c <= column; ++c) {
        int n = 0;
        const Column* cols = columns(p, &n);
        const int chars = c < 0 ? kLeftColumns[c + 2].chars : c < n ? cols[c].chars : 0;
        const char* title = c < 0 ? kLeftColumns[c + 2].title : c < n ? cols[c].title : "";
        // A title wider than its characters widens the column.
        const int32_t previous = app::SetFontSize(kTextSize);
        const int32_t w = std::max<int32_t>(chars * cw + 6, app::TextWidth(title) + 8);
        app::SetFontSize(previous);
        if (c == column) {
            *x = at;
            *width = w;
            return;
        }
        at += w + (c == -1 ? 8 : 0); // the fixed column stands apart
    }
}

// Counts whole rows below the header, and at least one in a tiny window. A client height of 279
// with 13-pixel rows and a header of 19 gives 260 / 13 = 20. Without this window on screen the
// default height is used.
int visible_rows() {
    app::WindowRecord* r = SpecWindow().record;
    int32_t height = kMappedWindowHeight;
    if (r && SpecWindow().specs == &state().root && r->window) {
        const gui::Rect c = gui::GetClientRect(r->window);
        height = c.bottom - c.top;
    }
    return std::max(1, int((height - header_height()) / row_height()));
}

void clamp_top() {
    // The lower limit lets note 0 come to rest on the last whole row: with 20 rows visible the top
    // stays at 19 or above. The inner min keeps the limits in order, as std::clamp needs, when
    // more than 128 rows would fit.
    state().top_row = std::clamp(state().top_row, std::min(127, visible_rows() - 1), 127);
}

void redraw() {
    if (app::WindowRecord* r = SpecWindow().record; r && SpecWindow().specs == &state().root && r->window)
        gui::InvalidateRect(r->window, nullptr, false);
}

std::string trimmed(std::string t) {
    t.resize(std::min(t.find('\0'), t.size()));
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

std::string number(int v) {
    return std::to_string(v);
}

// The value a column holds for the row, for comparing with the row above.
int32_t raw_value(uint8_t* p, int row, const Column& c) {
    uint8_t* e = entry(p, row);
    switch (c.byte) {
    case -1:
        return (e[4] & kMappedAssigned) ? platform::le16s(e + kTouchSequence) : 0;
    case -2:
        return platform::le16s(e + kTouchDelay);
    case -3:
        return e[4] & kMappedSelected;
    default:
        return e[c.byte];
    }
}

std::string value_text(uint8_t* p, int row, const Column& c) {
    const uint8_t* e = entry(p, row);
    if (touch(p)) {
        switch (c.byte) {
        case -1:
            return MappedSequenceNameField(state().object, row);
        case -2:
            return number(platform::le16s(e + kTouchDelay));
        case 0:
            return number(int8_t(e[0]));
        case 1:
            return e[1] < std::size(kVelocityModes) ? kVelocityModes[e[1]] : number(e[1]);
        case 2:
            return e[2] < std::size(kTriggers) ? kTriggers[e[2]] : number(e[2]);
        case 3:
            return e[3] < std::size(kStarts) ? kStarts[e[3]] : number(e[3]);
        default:
            return number(int8_t(e[c.byte]));
        }
    }
    switch (c.byte) {
    case -3:
        return (e[4] & kMappedSelected) ? "*" : "";
    case 0:
        return NoteNameCell(e[0] & 0x7F, false);
    case 1: {
        const int v = int8_t(e[1]);
        return v > 0 ? "+" + number(v) : number(v);
    }
    case 2:
        return int8_t(e[2]) < 0 ? "Ins" : number(e[2] + 1);
    case 3:
        return number(e[3]);
    default:
        return number(e[c.byte]);
    }
}

// Limits of a column's values for the vertical drag.
void value_range(const uint8_t* p, const Column& c, int32_t* low, int32_t* high) {
    *low = 0, *high = 127;
    if (touch(p)) {
        switch (c.byte) {
        case 0:
            *low = -96, *high = 96;
            break;
        case 1:
            *high = 2;
            break;
        case 2:
            *high = 5;
            break;
        case 3:
            *high = 3;
            break;
        case -2:
            *low = -960, *high = 960;
            break;
        default:
            break;
        }
        return;
    }
    switch (c.byte) {
    case 1:
        *low = -99, *high = 99;
        break;
    case 2:
        *low = -1, *high = 15;
        break;
    case 3:
        *high = 127;
        break;
    default:
        break;
    }
}

// Stores the low byte, or 16 bits for the delay, so -5 becomes 251 and reads back through int8_t.
// The sequence and mark columns are left alone. Nothing is clamped here; value_range is applied by
// drag_value.
void write_value(uint8_t* p, int row, const Column& c, int32_t v) {
    uint8_t* e = entry(p, row);
    if (c.byte == -2)
        platform::put_le16(e + kTouchDelay, uint16_t(int16_t(v)));
    else if (c.byte >= 0)
        e[c.byte] = uint8_t(v);
}

// --- Drawing and clicks ------------------------------------------------------------------------

int row_of_cell(int index) {
    // Index 675 gives row 127 - 67 = 60 and, in column_of_cell, column 5 - 2 = 3. mapped_proc
    // builds the index the other way round, so the three must change together.
    return 127 - index / kCellsPerRow;
}
int column_of_cell(int index) {
    return index % kCellsPerRow - 2;
}

void draw_cell(int index, int32_t x, int32_t y) {
    uint8_t* p = mapped(state().object);
    if (!p) return;
    const int row = row_of_cell(index), column = column_of_cell(index);
    int32_t cx = 0, w = 0;
    column_span(p, column, &cx, &w);
    const int32_t h = row_height();
    const int32_t previous = app::SetFontSize(kTextSize);
    app::EraseBox(x, y, w, h);
    bool same = false;
    const std::string text = MappedCellText(state().object, row, column, &same);
    if (same) {
        // Same as above: an empty cell with a short bar.
        app::DrawVLine(x + w / 2, y + 2, h - 4);
    } else {
        std::string shown = text;
        while (!shown.empty() && app::TextWidth(shown) > w - 4)
            shown.pop_back();
        app::DrawString(x + 2, y, shown);
    }
    if (entry(p, row)[4] & kMappedSelected) app::InvertBox(x, y, w, h);
    app::SetFontSize(previous);
}

void name_edit_done() {
    MappedState& s = state();
    uint8_t* p = mapped(s.object);
    if (!p || s.editing_row < 0) return;
    song::SongChange change;
    uint8_t* e = entry(p, s.editing_row);
    // Eleven bytes are cleared and at most ten copied, so a shorter name leaves nothing of the old
    // one and the byte after the field stays zero.
    std::memset(e + kNameAt, 0, kNameBytes + 1);
    std::memcpy(e + kNameAt, s.name_buffer, std::min(std::strlen(s.name_buffer), size_t(kNameBytes)));
    s.editing_row = -1;
    redraw();
}

// Copies the name into the state's buffer, which must outlive this call because name_edit_done
// reads it when the entry ends. The row is remembered there too, as the end routine gets no
// arguments.
void open_name_edit(int row, int32_t x, int32_t y) {
    MappedState& s = state();
    uint8_t* p = mapped(s.object);
    if (!p || !EditorWindowOfContent(CurrentContent())) return;
    s.editing_row = row;
    const std::string name =
        trimmed(std::string(reinterpret_cast<const char*>(entry(p, row) + kNameAt), kNameBytes));
    std::snprintf(s.name_buffer, sizeof s.name_buffer, "%s", name.c_str());
    int32_t cx = 0, w = 0;
    column_span(p, -1, &cx, &w);
    const int32_t rect[4] = {x, y, w, row_height()};
    SpecBeginTextEntry(s.name_buffer, kNameBytes, rect);
    EntryField().end_routine = name_edit_done;
}

// A vertical drag changes the value, one step per two pixels; a click alone changes nothing.
void drag_value(uint8_t* p, int row, int column) {
    int n = 0;
    const Column& c = columns(p, &n)[column];
    int32_t low = 0, high = 0;
    value_range(p, c, &low, &high);
    const int32_t start = raw_value(p, row, c);
    // A stored -2 comes back as 254; read as such, the first step would jump to the upper limit.
    // The 16-bit delay is signed already.
    const int32_t signed_start = (c.byte >= 0 && low < 0) ? int8_t(start) : start;
    const int32_t y0 = app::Mouse().lastMousePoint.y;
    int32_t last = signed_start;
    while (app::PollMouseState() & app::kMouseLeft) {
        // Measured from where the button went down, not from the last step, so a drag back to the
        // start restores the value. From 10, moving up 8 pixels gives 14.
        const int32_t v =
            std::clamp(signed_start + (y0 - int32_t(app::Mouse().lastMousePoint.y)) / 2, low, high);
        if (v != last) {
            last = v;
            MappedValueChanged(state().object, row, column, v);
            redraw();
        }
        RunUpdatesFor(10);
    }
}

void cell_clicked(int index) {
    const int32_t object = state().object;
    uint8_t* p = mapped(object);
    if (!p) return;
    const int row = row_of_cell(index), column = column_of_cell(index);
    const uint32_t keys = app::Mouse().lastMouseKeys;
    const uint32_t modifiers =
        ((keys & 0x04) ? kModifierAddToSelection : 0) | ((keys & 0x08) ? kModifierReinitialise : 0);
    const bool double_click = app::Mouse().clickKind == 2;
    if (column < 0) {
        int32_t left = 0, w = 0;
        column_span(p, -2, &left, &w);
        const int32_t dx = int32_t(app::Mouse().lastMousePoint.x) - left;
        MappedNameColumnClicked(object, row, dx, modifiers);
        // The call above can run a whole drag with updates in it, so the old pointer may no longer
        // lead to the object.
        p = mapped(object);
        if (p && !touch(p) && dx >= kSendZone && !(entry(p, row)[4] & kMappedAssigned)) {
            int32_t x = 0, w = 0;
            column_span(p, -1, &x, &w);
            open_name_edit(row, x, header_height() + (state().top_row - row) * row_height());
        }
        return;
    }
    int n = 0;
    const Column* cols = columns(p, &n);
    if (column >= n) return;
    if (cols[column].byte == -1) {
        MappedSequenceClicked(object, row, double_click);
        return;
    }
    drag_value(p, row, column);
}

int32_t cell_handler(int32_t event, int32_t a, int32_t b, SpecEntry* e, uint8_t*) {
    MappedState& s = state();
    if (e < s.entries.data() || e >= s.entries.data() + s.entries.size()) return 0;
    const int index = int(e - s.entries.data());
    switch (event) {
    case kValueDraw:
        if (Port().drawing) draw_cell(index, a, b);
        return 0;
    case kValueClick:
        cell_clicked(index);
        return 1;
    default:
        return 0;
    }
}

void close_now(intptr_t, intptr_t, intptr_t) {
    state().close_posted = false;
    if (app::WindowRecord* r = SpecWindow().record; r && SpecWindow().specs == &state().root)
        app::CloseWindowRecordNow(reinterpret_cast<intptr_t>(r), 0, 0);
}

void draw_header(const uint8_t* p, int32_t x, int32_t y) {
    const int32_t previous = app::SetFontSize(kTextSize);
    const int32_t h = header_height();
    app::EraseBox(x, y, kMappedWindowWidth * 2, h);
    int n = 0;
    const Column* cols = columns(p, &n);
    for (int c = -2; c < n; ++c) {
        int32_t cx = 0, w = 0;
        column_span(p, c, &cx, &w);
        const char* title = c < 0 ? kLeftColumns[c + 2].title : cols[c].title;
        app::DrawStringTransparent(x + cx + 2, y + 2, title);
        app::DrawVLine(x + cx + w, y, h);
    }
    app::DrawLine(x, y + h - 1, x + kMappedWindowWidth * 2, y + h - 1);
    app::SetFontSize(previous);
}

void mapped_proc(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    MappedState& s = state();
    uint8_t* p = mapped(s.object);
    // Another object in the slot, or one of another type or size: the window closes itself.
    if (!p) {
        // Closing is put off because this runs inside the window's own walk. The flag stops a
        // second post, and if posting fails it stays false and the next pass tries again.
        if (!s.close_posted) s.close_posted = app::PostDeferredCall(close_now);
        return;
    }
    clamp_top();
    if (Port().drawing) {
        UpdateSystemColors();
        draw_header(p, x, y);
    }
    int n = 0;
    columns(p, &n);
    PortState& port = Port();
    // The cell size belongs to the shared port; the loop changes it for each cell and it must be
    // put back for whatever is drawn next.
    const int16_t cw = port.cell_width, ch = port.cell_height;
    const int32_t h = row_height(), top = y + header_height();
    const int shown = visible_rows() + 1;
    for (int k = 0; k < shown; ++k) {
        const int row = s.top_row - k;
        if (row < 0) break;
        for (int c = -2; c < n; ++c) {
            int32_t cx = 0, w = 0;
            column_span(p, c, &cx, &w);
            const int index = (127 - row) * kCellsPerRow + c + 2;
            port.cell_width = int16_t(w);
            port.cell_height = int16_t(h);
            if (Walk().no_culling || SpecRectVisible(x + cx, top + k * h, w, h))
                Walk().leaf(&s.entries[size_t(index)], x + cx, top + k * h, nullptr);
        }
    }
    port.cell_width = cw;
    port.cell_height = ch;
}

MappedState& state() {
    static MappedState s(cell_handler, mapped_proc);
    return s;
}

int32_t mapped_content(uint8_t* content, int32_t, int32_t, int32_t, int32_t mode) {
    // Notes arriving from the input are followed while the window is open.
    if (mode == kProcDelivery && mapped(state().object)) {
        uint8_t u[6];
        // The loop empties the monitor, skipping all but note ons: the channel bits are masked
        // off, and a velocity of 0 counts as a release in MIDI.
        while (midi::InputMonitorTake(1, u))
            if ((u[0] & 0xF0) == 0x90 && !(u[3] & 0x80) && (u[4] & 0x7F)) MappedFollowNote(u[5] & 0x7F);
    }
    return RedrawCellWindowOn(content, mode, {kMsgRedraw, kMsgRedrawToo});
}

std::string title_of(const uint8_t* p) {
    std::string name =
        p ? trimmed(std::string(reinterpret_cast<const char*>(p + eo::kName), 32)) : std::string();
    if (!name.empty() && name[0] == ' ') name.erase(0, 1);
    return name.empty() ? "Mapped Instrument" : name;
}

} // namespace

// Returns null without touching the state if the object does not qualify. The state is set before
// the window opens, because its first draw reads the object from there, and the title is static so
// its characters outlive the call.
app::WindowRecord* OpenMappedInstrumentWindow(int32_t x, int32_t y, int32_t object) {
    uint8_t* p = mapped(object);
    if (!p) return nullptr;
    MappedState& s = state();
    s.object = object;
    s.top_row = 127;
    s.close_posted = false;
    static std::string title;
    title = title_of(p);
    app::WindowRecord* r = OpenEditorWindow(title.c_str(), &s.root, kMappedKey, x, y, kMappedWindowWidth,
                                            kMappedWindowHeight, kSpecWindowOwnPlace);
    if (EditorWindow* w = r ? EditorWindowOfRecord(r) : nullptr)
        SetContentU32(w->content(), content::kProcedure,
                      ContentRef(reinterpret_cast<const void*>(mapped_content)));
    return r;
}

int32_t MappedInstrumentWindowObject() {
    return SpecWindow().record && SpecWindow().specs == &state().root ? state().object : -1;
}

app::WindowRecord* MappedInstrumentWindowRecord() {
    return SpecWindow().specs == &state().root ? SpecWindow().record : nullptr;
}

int MappedTopRow() {
    return state().top_row;
}

void MappedScrollToRow(int row) {
    // Puts the row about mid-window: with 20 rows, 60 gives a top of 70 and shows 70 to 51, while
    // 2 gives 12, which clamp_top raises to 19.
    state().top_row = std::clamp(row, 0, 127) + visible_rows() / 2;
    clamp_top();
    redraw();
}

int MappedRowOfY(int32_t y) {
    // Rows above the top count as scrolled off, so a y over the header can give a row above the
    // top one, which lets a drag scroll upward. With 13-pixel rows, a header of 19 and top 127, y
    // 32 gives 126.
    const int32_t offset = (127 - state().top_row) * row_height();
    return std::clamp(127 - int((y + offset - header_height()) / row_height()), 0, 127);
}

int MappedRowOfEntry(uint32_t entry_offset) {
    return std::clamp(int((entry_offset - kMappedEntries) / kMappedEntryBytes), 0, 127);
}

int MappedColumnCount(int32_t object) {
    const uint8_t* p = mapped(object);
    int n = 0;
    if (p) columns(p, &n);
    return n;
}

std::string MappedNoteNameField(int32_t object, int row) {
    uint8_t* p = mapped(object);
    if (!p) return {};
    if (touch(p) && (entry(p, row)[4] & kMappedAssigned)) return {};
    return NoteNameCell(std::clamp(row, 0, 127), false);
}

std::string MappedSequenceNameField(int32_t object, int row) {
    uint8_t* p = mapped(object);
    if (!p) return {};
    const uint8_t* e = entry(p, row);
    const int16_t n = platform::le16s(e + kTouchSequence);
    const song::Addr seq = n > 0 && (e[4] & kMappedAssigned) ? song::SequenceByNumber(n) : 0;
    song::SongArena* s = S();
    if (!seq || !s->contains(seq + song::seq::kName + song::seq::kNameSize)) return " (unassigned)";
    std::string name(reinterpret_cast<const char*>(s->ptr(seq + song::seq::kName)), song::seq::kNameSize);
    name = trimmed(name);
    if (name.empty()) return " (unnamed)";
    name[0] = ' ';
    return name;
}

std::string MappedCellText(int32_t object, int row, int column, bool* same_as_above) {
    if (same_as_above) *same_as_above = false;
    uint8_t* p = mapped(object);
    if (!p || row < 0 || row > 127) return {};
    if (column == -2) return MappedNoteNameField(object, row);
    if (column == -1)
        return touch(p)
                   ? std::string()
                   : trimmed(std::string(reinterpret_cast<const char*>(entry(p, row) + kNameAt), kNameBytes));
    int n = 0;
    const Column* cols = columns(p, &n);
    if (column < 0 || column >= n) return {};
    // The top drawn row keeps its text, or the reader would see a bar with nothing above it to
    // refer to. The test of row < 127 also keeps row + 1 inside the table.
    const Column& c = cols[column];
    // Touch Tracks rows repeat their settings: equal values under the first drawn row are a bar.
    if (same_as_above && touch(p) && row < 127 && row < state().top_row &&
        (entry(p, row)[4] & kMappedAssigned) && raw_value(p, row, c) == raw_value(p, row + 1, c))
        *same_as_above = true;
    return value_text(p, row, c);
}

// Without the add modifier the other rows lose their mark, but the clicked row is flipped, not
// set. With 60 and 62 marked, a plain click on 62 leaves none.
void MappedToggleRow(int32_t object, int row, uint32_t modifiers) {
    uint8_t* p = mapped(object);
    if (!p || row < 0 || row > 127) return;
    song::SongChange change;
    if (!(modifiers & kModifierAddToSelection))
        for (int r = 0; r < kRows; ++r)
            if (r != row) entry(p, r)[4] &= uint8_t(~kMappedSelected);
    entry(p, row)[4] ^= kMappedSelected;
    redraw();
}

void MappedSendRowNote(int32_t object, int row) {
    if (!mapped(object) || row < 0 || row > 127) return;
    SendEventThroughObject(object, 0, 0, nullptr, 0x90, row, 80, 0);
}

void MappedNameColumnClicked(int32_t object, int row, int32_t dx, uint32_t modifiers) {
    uint8_t* p = mapped(object);
    if (!p || row < 0 || row > 127) return;
    if (dx >= kSendZone) {
        MappedToggleRow(object, row, modifiers);
        return;
    }
    MappedSendRowNote(object, row);
    MappedToggleRow(object, row, modifiers);
    if (!WaitMouseHold()) return;
    // Held: a drag selecting every row from the start row to the one under the mouse.
    const int start = row;
    int current = row;
    while (app::PollMouseState() & app::kMouseLeft) {
        const int under = MappedRowOfY(int32_t(app::Mouse().lastMousePoint.y));
        if (under != current) {
            current = under;
            // Scrolls just far enough to show the row: with top 70 and 20 rows, row 50 lies one
            // below 51 and brings the top to 69.
            if (under > state().top_row) state().top_row = under;
            if (under < state().top_row - visible_rows() + 1) state().top_row = under + visible_rows() - 1;
            MappedSendRowNote(object, current);
            p = mapped(object);
            if (!p) return;
            song::SongChange change;
            for (int r = 0; r < kRows; ++r) {
                // All 128 marks are rewritten each time, so drawing back from 57 to 58 unmarks 57
                // again, and marks from before the drag are lost even with the add modifier.
                const bool in = r >= std::min(start, current) && r <= std::max(start, current);
                uint8_t& flags = entry(p, r)[4];
                flags = uint8_t(in ? flags | kMappedSelected : flags & ~kMappedSelected);
            }
            if (modifiers & kModifierReinitialise) {
                // Only the current row: the other selected rows keep their settings.
                uint8_t saved[kRows];
                for (int r = 0; r < kRows; ++r) {
                    saved[r] = entry(p, r)[4];
                    if (r != current) entry(p, r)[4] &= uint8_t(~kMappedSelected);
                }
                for (int what : {0, 2, 3, 4, 5, 6})
                    env::MappedInstrInit(p, what);
                for (int r = 0; r < kRows; ++r)
                    entry(p, r)[4] = saved[r];
            }
            redraw();
        }
        RunUpdatesFor(10);
    }
}

void MappedValueChanged(int32_t object, int row, int column, int32_t value) {
    uint8_t* p = mapped(object);
    int n = 0;
    if (!p || row < 0 || row > 127) return;
    const Column* cols = columns(p, &n);
    if (column < 0 || column >= n || cols[column].byte == -1 || cols[column].byte == -3) return;
    song::SongChange change;
    // Read before the write. The value goes as it stands, not as an offset, to the other marked
    // rows in the same assigned state: with 60 and 61 assigned, 62 not, and all marked, a change
    // on 60 reaches 61 but not 62. An unmarked row changes alone.
    const uint8_t flags = entry(p, row)[4];
    write_value(p, row, cols[column], value);
    if (flags & kMappedSelected)
        for (int r = 0; r < kRows; ++r) {
            const uint8_t f = entry(p, r)[4];
            if (r != row && (f & kMappedSelected) && (f & kMappedAssigned) == (flags & kMappedAssigned))
                write_value(p, r, cols[column], value);
        }
    redraw();
}

void MappedInitCommand(int32_t object, int item) {
    uint8_t* p = mapped(object);
    if (!p || item < 0 || item > 6) return;
    {
        song::SongChange change;
        env::MappedInstrInit(p, item);
    }
    PostSongMsg(kMsgRedraw);
    redraw();
}

int MappedSequenceClicked(int32_t object, int row, bool double_click) {
    uint8_t* p = mapped(object);
    if (!p || !touch(p) || !double_click || row < 0 || row > 127) return 0;
    if (app::ShowAlert(
            1, "[1][Please drag any arrange|object to assign it to any|note pitch. Or choose 'Delete'|"
               "to delete the entry.][Cancel|Delete]") != 2)
        return 0;
    p = mapped(object);
    if (!p) return 0;
    {
        song::SongChange change;
        uint8_t* e = entry(p, row);
        platform::put_le16(e + kTouchSequence, 0);
        e[4] &= uint8_t(~kMappedAssigned);
    }
    redraw();
    return 1;
}

// Assigns the launch at launch_event to rows of a Touch Tracks object and returns the object's
// number, or -1 if the drop is refused. A given environment means a new object with notes spread
// from row 60 over all 128 rows; otherwise object and row name the target and its marked rows are
// filled.
int32_t MappedDropObject(uint8_t* environment, int32_t object, int row, uint32_t launch_event, int32_t x,
                         int32_t y) {
    song::SongArena* s = S();
    if (!s || !launch_event || !s->contains(launch_event + 24)) return -1;
    const uint8_t status = uint8_t(song::ReadU32(s, launch_event) & 0xFF);
    if (status != song::ev::kStatusLaunch) return -1;
    const int32_t sequence = platform::le16(s->ptr(launch_event + 12));
    const int track = -platform::le16s(s->ptr(launch_event + 14));
    const int32_t from_object = platform::le16(s->ptr(launch_event + 16));
    // The launch's own values, kept before the song may move under a new object.
    uint8_t launch[24];
    std::memcpy(launch, s->ptr(launch_event), sizeof launch);
    const bool created = environment != nullptr;
    if (created) {
        object = EnvCreateObjectOfType(environment, env::kEnvTypeTouchTracks);
        if (object < 0) return -1;
        row = 60;
        PostSongMsg(514);
    }
    uint8_t* p = mapped(object);
    if (!p || !touch(p) || row < 0 || row > 127) return -1;
    song::SongChange change;
    if (created) {
        // The new object takes the sequence's name and the Touch Tracks icon, at the drop.
        const song::Addr seq = song::SequenceByNumber(sequence);
        char name[32] = {};
        if (seq && s->contains(seq + song::seq::kName + 31))
            std::memcpy(name, s->ptr(seq + song::seq::kName), 31);
        std::memcpy(p + eo::kName, name, 32);
        platform::put_le16(p + env::envobj::kIcon, kTouchIcon);
        if (x >= 0 && y >= 0) {
            platform::put_le16(p + eo::kX, uint16_t(x));
            platform::put_le16(p + eo::kY, uint16_t(y));
        }
    }
    // A drop on a marked row goes to all marked rows; one on an unmarked row first makes it the
    // sole marked one.
    uint8_t* start = entry(p, row);
    if (!(start[4] & kMappedSelected))
        for (int r = 0; r < kRows; ++r)
            entry(p, r)[4] &= uint8_t(~kMappedSelected);
    start[4] |= kMappedSelected;
    // Defaults by index into the lists above: Full velocity, Gate and Free. A target row already
    // assigned hands its own three settings to every row filled.
    uint8_t values[3] = {2, 2, 0};
    if (start[4] & kMappedAssigned) std::memcpy(values, start + 1, 3);
    const song::Addr base = env::EnvObjectOfSong(s, object) + kMappedEntries;
    // Says whether the row was filled, so the transposition counts filled rows, not semitones:
    // with 60, 62 and 64 marked and a drop on 60 they get 0, 1 and 2. Marked rows below count down
    // from -1. FillLaunchEvent takes an arena address, not the pointer, and the six copied bytes
    // come after it so that it cannot overwrite them.
    auto assign = [&](int r, int transpose) {
        uint8_t* e = entry(p, r);
        if (!created && !(e[4] & kMappedSelected)) return false;
        std::memcpy(e + 1, values, 3);
        e[4] |= kMappedAssigned;
        e[0] = uint8_t(int8_t(transpose));
        const song::Addr at = base + kMappedEntryBytes * uint32_t(r) + kLaunchAt;
        song::FillLaunchEvent(0, at, track, sequence, from_object);
        // The dropped launch's own flags and loop word go with it.
        std::memcpy(e + kLaunchAt + 4, launch + 4, 6);
        platform::put_le16(e + kTouchDelay, 0);
        return true;
    };
    int step = 0;
    for (int r = row; r <= 127; ++r)
        if (assign(r, step)) ++step;
    // In a new object this runs from -1 at row 59 to -60 at row 0, and the loop above reaches 67,
    // so all fit the signed byte.
    step = -1;
    for (int r = row - 1; r >= 0; --r)
        if (assign(r, step)) --step;
    env::EnvObjects().current_instrument = int16_t(object);
    if (created) {
        OpenMappedInstrumentWindow(platform::le16s(p + eo::kX) + 40, platform::le16s(p + eo::kY) + 40,
                                   object);
    } else {
        PostSongMsg(kMsgRedraw);
        redraw();
    }
    return object;
}

void MappedFollowNote(int note) {
    const int32_t object = MappedInstrumentWindowObject();
    if (object < 0 || note < 0 || note > 127) return;
    MappedScrollToRow(note);
    // With no modifier this marks the played row alone; the same note played again takes the mark
    // off.
    MappedToggleRow(object, note, 0);
}

} // namespace mizar::editors
