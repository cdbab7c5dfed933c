/*
 * Shows a Fader of the text style as a grid with one named cell per value, the current value
 * inverted, and lets the user pick or rename values. The window procedure chooses the page and
 * places the cells, and the cell handler draws them and passes clicks on to the public functions.
 * All of them share one state, which holds the object's number and not its address. Each step
 * therefore looks the fader up again, and when that lookup fails the window closes itself.
 */
#include "editors/text_fader_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/mouse_input.h"
#include "app/platform/deferred_calls.h"
#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "editors/environment_window.h"
#include "environment/env_faders.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "viewengine/cell_grid.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/spec_window.h"
#include "viewengine/typed_entry.h"

namespace mizar::editors {

using namespace view;
namespace env = environment;
namespace eo = environment::envobj;
namespace fd = environment::fader;

namespace {

constexpr uint32_t kTextFaderKey = 0x54464452;
constexpr uint32_t kNameAt = 101, kNameBytes = 31;
constexpr uint16_t kMsgRedraw = 522, kMsgNameEdited = 523;
constexpr int32_t kTextSize = 100, kPerColumn = 16, kColumns = 4, kGridX = 8, kGridWidth = 484;
constexpr int kMaxCells = 256, kCellName = 0, kFirstValue = 1;

// Returns null without a song, for a negative number, for any object that is not a text style
// Fader, and for a record shorter than its fixed part. The pointer goes into the song's bytes, so
// take it again after anything that may resize the object.
uint8_t* fader(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr a = s && n >= 0 ? env::EnvObjectOfSong(s, n) : 0;
    uint8_t* p = a ? s->ptr(a) : nullptr;
    return p && p[eo::kType] == env::kEnvTypeFader && p[fd::kStyle] == fd::kStyleText &&
                   platform::le16(p) >= fd::kFixedPart
               ? p
               : nullptr;
}

// The height depends on the font, so the grid's size is selected for measuring and the caller's
// size put back.
int32_t row_height() {
    const int32_t previous = app::SetFontSize(kTextSize);
    const int32_t h = std::max<int32_t>(13, app::Gdi().line_height);
    app::SetFontSize(previous);
    return h;
}
// Leaves room for the name line and the value line: with rows of 13 pixels the grid starts at 2 *
// 17 + 8 = 42.
int32_t grid_top() {
    return 2 * (row_height() + 4) + 8;
}

struct TextFaderState : CellGrid<kFirstValue + kMaxCells> {
    using CellGrid::CellGrid;
    int32_t object = -1;
    // Keeps repeated passes of the window procedure from queueing more than one close.
    bool close_posted = false;
    char edit_buffer[fd::kNameBytes + 1] = {};
    int editing = -1; // the cell being renamed, or -1
    int first_shown = 0;
};
// Declared ahead because the state is built from the handler and the procedure, which themselves
// use it.
TextFaderState& state();

int minimum(const uint8_t* p) {
    return p[fd::kMinimum];
}
int current(const uint8_t* p) {
    return platform::le16(p + fd::kValue);
}

// Spots are relative to the window's origin, and cells fill a column downwards before the next
// begins. On the first page with 13 pixel rows, value index 18 is column 1, row 2: x = 12 + 119 =
// 131 and y = 42 + 15 + 26 = 83. It relies on first_shown being set for the current page.
void cell_spot(int cell, int32_t* x, int32_t* y, int32_t* w) {
    const int32_t r = row_height();
    if (cell == kCellName) {
        *x = 160, *y = 6, *w = 250;
        return;
    }
    const int i = cell - kFirstValue - state().first_shown;
    const int32_t width = (kGridWidth - 8) / kColumns;
    *x = kGridX + 4 + width * (i / kPerColumn);
    *y = grid_top() + r + 2 + r * (i % kPerColumn);
    *w = width - 2;
}

// The shared window may be showing another editor, so it is invalidated only while it holds this
// state's entries.
void redraw() {
    if (app::WindowRecord* r = SpecWindow().record; r && SpecWindow().specs == &state().root && r->window)
        gui::InvalidateRect(r->window, nullptr, false);
}

void draw_cell(int cell, int32_t x, int32_t y) {
    uint8_t* p = fader(state().object);
    if (!p) return;
    int32_t cx = 0, cy = 0, w = 0;
    // Only the width is used from here; the place to draw at comes from the caller.
    cell_spot(cell, &cx, &cy, &w);
    const int32_t h = row_height();
    const int32_t previous = app::SetFontSize(kTextSize);
    app::EraseBox(x, y, w, h);
    if (cell == kCellName) {
        app::FrameBox(x, y, w, h);
        // A name that fills all its bytes has no terminator, hence the bounded length.
        const char* name = reinterpret_cast<const char*>(p + kNameAt);
        app::DrawString(x + 3, y, std::string(name, strnlen(name, kNameBytes)));
    } else {
        const int index = cell - kFirstValue;
        std::string text = TextFaderCellText(state().object, index);
        while (!text.empty() && app::TextWidth(text) > w - 2)
            text.pop_back();
        app::DrawString(x + 1, y, text);
        // Cells count from the fader's minimum: with a minimum of 10, index 3 is value 13.
        if (index + minimum(p) == current(p)) app::InvertBox(x, y, w, h);
    }
    app::SetFontSize(previous);
}

// Runs when the text entry ends and passes the edited buffer to TextFaderRename, which checks the
// index again.
void rename_done() {
    TextFaderState& s = state();
    const int index = s.editing;
    s.editing = -1;
    if (index >= 0) TextFaderRename(s.object, index, s.edit_buffer);
    redraw();
}

void open_rename(int index) {
    TextFaderState& s = state();
    if (!fader(s.object) || !EditorWindowOfContent(CurrentContent())) return;
    int32_t x = 0, y = 0, w = 0;
    cell_spot(kFirstValue + index, &x, &y, &w);
    std::string name = TextFaderCellText(s.object, index);
    // The buffer is part of the lasting state because the entry goes on after this function
    // returns and rename_done reads the text from it.
    std::snprintf(s.edit_buffer, sizeof s.edit_buffer, "%s", name.c_str());
    s.editing = index;
    const int32_t rect[4] = {x, y, w, row_height()};
    SpecBeginTextEntry(s.edit_buffer, int32_t(fd::kNameBytes), rect);
    EntryField().end_routine = rename_done;
}

// Entries that are not this grid's are ignored. A click on the name cell is taken but changes
// nothing.
int32_t cell_handler(int32_t event, int32_t a, int32_t b, SpecEntry* e, uint8_t*) {
    const int cell = state().index_of(e);
    if (cell < 0) return 0;
    switch (event) {
    case kValueDraw:
        if (Port().drawing) draw_cell(cell, a, b);
        return 0;
    case kValueClick:
        if (cell >= kFirstValue)
            TextFaderCellClicked(state().object, cell - kFirstValue, app::Mouse().clickKind == 2);
        return 1;
    default:
        return 0;
    }
}

// The window may have closed or changed hands between the posting and this call, so it is checked
// again before closing.
void close_now(intptr_t, intptr_t, intptr_t) {
    state().close_posted = false;
    if (app::WindowRecord* r = SpecWindow().record; r && SpecWindow().specs == &state().root)
        app::CloseWindowRecordNow(reinterpret_cast<intptr_t>(r), 0, 0);
}

void fader_proc(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    TextFaderState& s = state();
    uint8_t* p = fader(s.object);
    // A Fader of another style, or another object: the window closes itself.
    if (!p) {
        // The close is deferred because the window's entries are still being walked here. The flag
        // takes the result of the posting, so a failed one is tried again on the next pass.
        if (!s.close_posted) s.close_posted = app::PostDeferredCall(close_now);
        return;
    }
    const int count = TextFaderNameCount(s.object);
    // The page of names that holds the current value.
    const int page = kPerColumn * kColumns;
    // With a minimum of 0, a value of 70 and 100 names, 70 / 64 * 64 starts the page at 64. The
    // clamp keeps a value outside the range on an existing page, and an empty range at 0.
    s.first_shown =
        std::clamp((current(p) - minimum(p)) / page * page, 0, std::max(0, count - 1) / page * page);
    const int32_t r = row_height();
    if (Port().drawing) {
        UpdateSystemColors();
        const int32_t previous = app::SetFontSize(kTextSize);
        app::DrawStringTransparent(x + 8, y + 6, " Name of Text 'Fader' ");
        char line[64];
        std::snprintf(line, sizeof line, " Value %d   Range %d to %d ", current(p), minimum(p),
                      minimum(p) + std::max(0, count - 1));
        app::DrawStringTransparent(x + 8, y + 6 + r + 4, line);
        const int32_t top = grid_top();
        // The frame holds the rows in use: a short range keeps a short grid.
        const int rows = std::clamp(count, 1, kPerColumn);
        app::FrameBox(x + kGridX, y + top + r / 2, kGridWidth, r * rows + r / 2 + 6);
        app::DrawString(x + kGridX + 8, y + top, " Value Names of Text 'Fader' ");
        app::SetFontSize(previous);
    }
    PortState& port = Port();
    // Each leaf sets the port's cell size to its own, so the caller's size is saved here and put
    // back at the end.
    const int16_t cw = port.cell_width, ch = port.cell_height;
    auto leaf = [&](int cell) {
        int32_t cx = 0, cy = 0, w = 0;
        cell_spot(cell, &cx, &cy, &w);
        port.cell_width = int16_t(w);
        port.cell_height = int16_t(r);
        // Cells outside the visible part are skipped unless the walk asks for all of them.
        if (Walk().no_culling || SpecRectVisible(x + cx, y + cy, w, r))
            Walk().leaf(&s.entries[size_t(cell)], x + cx, y + cy, nullptr);
    };
    leaf(kCellName);
    for (int i = s.first_shown; i < std::min(count, s.first_shown + page); ++i)
        leaf(kFirstValue + i);
    port.cell_width = cw;
    port.cell_height = ch;
}

TextFaderState& state() {
    static TextFaderState s(cell_handler, fader_proc);
    return s;
}

// The rename's own message is in the list, so a name changed through TextFaderRename also reaches
// this window's redraw.
int32_t fader_content(uint8_t* content, int32_t, int32_t, int32_t, int32_t mode) {
    return RedrawCellWindowOn(content, mode, {kMsgRedraw, kMsgNameEdited, 531, 562});
}

} // namespace

// Returns null unless the object is a text style Fader. There is one state for all objects, so
// opening another fader turns it over to that one and drops a rename in progress. The state is
// filled before the window opens because the procedure reads the object from it.
app::WindowRecord* OpenTextFaderWindow(int32_t object) {
    uint8_t* p = fader(object);
    if (!p) return nullptr;
    TextFaderState& s = state();
    s.object = object;
    s.close_posted = false;
    s.editing = -1;
    static std::string title;
    const char* name = reinterpret_cast<const char*>(p + eo::kName);
    title = std::string(name, strnlen(name, 32));
    // Just one leading blank is dropped; a name with nothing left gets the default title.
    if (!title.empty() && title[0] == ' ') title.erase(0, 1);
    if (title.empty()) title = "Text Fader";
    const int32_t x = platform::le16s(p + eo::kX), y = platform::le16s(p + eo::kY);
    app::WindowRecord* r =
        OpenEditorWindow(title.c_str(), &s.root, kTextFaderKey, x, y, kTextFaderWindowWidth,
                         kTextFaderWindowHeight, kSpecWindowOwnPlace);
    if (EditorWindow* w = r ? EditorWindowOfRecord(r) : nullptr)
        SetContentU32(w->content(), content::kProcedure,
                      ContentRef(reinterpret_cast<const void*>(fader_content)));
    return r;
}

// Gives -1 whenever the shared window is closed or holds another editor's entries.
int32_t TextFaderWindowObject() {
    return SpecWindow().record && SpecWindow().specs == &state().root ? state().object : -1;
}

// Both ends of the range count, so 0 to 127 gives 128 names, and a maximum below the minimum gives
// 0. The upper limit matches the number of value entries in the grid; more would index past them.
int TextFaderNameCount(int32_t object) {
    uint8_t* p = fader(object);
    if (!p) return 0;
    const int hi = env::EnvFaderMaximum(p), lo = minimum(p);
    return std::clamp(hi - lo + 1, 0, kMaxCells);
}

std::string TextFaderCellText(int32_t object, int index) {
    const uint8_t* p = fader(object);
    if (!p || index < 0 || index >= TextFaderNameCount(object)) return {};
    std::string text = env::EnvFormatObjectValue(p, index + minimum(p));
    // Cut to the size of a name slot, so the text also fits the edit buffer with its terminator.
    if (text.size() > fd::kNameBytes) text.resize(fd::kNameBytes);
    return text;
}

// The value is selected before a rename begins, so a double click acts on the cell that is now
// current. Clicking the current value makes no song change.
void TextFaderCellClicked(int32_t object, int index, bool double_click) {
    uint8_t* p = fader(object);
    if (!p || index < 0 || index >= TextFaderNameCount(object)) return;
    const int v = index + minimum(p);
    if (v != current(p)) {
        {
            // The inner block ends the change before the window is redrawn.
            song::SongChange change;
            EnvSetFaderValue(object, v, true);
        }
        redraw();
    }
    if (double_click) open_rename(index);
}

void TextFaderRename(int32_t object, int index, const std::string& name) {
    uint8_t* p = fader(object);
    if (!p || index < 0 || index >= TextFaderNameCount(object)) return;
    // The name slots follow the fader's range: a block made too small earlier is grown first.
    const uint32_t at = fd::kFixedPart + fd::kNameBytes * uint32_t(index);
    // A slot must end before the cable data: index 3 begins 93 bytes after the fixed part and
    // needs 31 more.
    if (at + fd::kNameBytes > uint32_t(int16_t(platform::le16(p + eo::kCableOffset)))) {
        if (env::EnvFaderFitExtraBlock(object) < 0) return;
        p = fader(object);
        // Fitting the block may move the object, so the pointer is taken again and the room
        // checked once more before anything is written.
        if (!p || at + fd::kNameBytes > uint32_t(int16_t(platform::le16(p + eo::kCableOffset)))) return;
    }
    song::SongChange change;
    // The whole slot is cleared first, so a shorter name leaves no tail of the old one. A name of
    // 31 bytes or more fills the slot without a terminator.
    std::memset(p + at, 0, fd::kNameBytes);
    std::memcpy(p + at, name.data(), std::min(name.size(), size_t(fd::kNameBytes)));
    PostSongMsg(kMsgNameEdited);
}

// Codes 28 to 31 step the value by -16, 16, -1 and 1, where 16 is one column of the grid. Other
// keys, or an object that is no text Fader, return 0xFFFE.
int32_t TextFaderKey(int32_t object, int key_code) {
    static constexpr int kSteps[4] = {-16, 16, -1, 1};
    uint8_t* p = fader(object);
    if (!p || key_code < 28 || key_code > 31) return 0xFFFE;
    const int v = current(p) + kSteps[key_code - 28];
    // A step that would leave the range is dropped, not shortened: from 10 in a range of 0 to 20,
    // a step of 16 leaves 10. The key still counts as handled.
    if (v >= minimum(p) && v <= minimum(p) + TextFaderNameCount(object) - 1) {
        {
            song::SongChange change;
            EnvSetFaderValue(object, v, true);
        }
        redraw();
    }
    return 0;
}

} // namespace mizar::editors
