/*
 * Implements the score styles window, which has a list mode showing all styles and a stave mode
 * showing the rows of one style as an editable table. The content bytes hold the subject and the
 * row selection, while a single WindowState holds layout, cells and the stave clipboard.
 * styles_proc measures and lays out the cells, then the grid sends their events to cell_handler,
 * which draws, reads, changes or clicks them. Edits go into the style's record in the song and end
 * in style_edited, which passes them on to the sequences. Messages and hooks keep linked windows
 * in step, and InstallScoreStylesWindow connects it all.
 */
#include "score/window/score_styles_window.h"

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
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "song/event_texts.h"
#include "song/events.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/services.h"
#include "viewengine/cell_grid.h"
#include "viewengine/clipboard.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/hit_test.h"
#include "viewengine/messages.h"
#include "viewengine/popup_list.h"

namespace mizar::score {

using namespace view;

namespace {

using platform::le16;
using platform::put_le16;

constexpr const char* kAlertInUse =
    "[1][Some of the selected Styles are still in use.|Can't delete them.][Cancel]";
constexpr int kRows = 64; // rows a window shows at once
constexpr int kCols = 20; // cells of one row (stave mode has at most 20 columns)
// The special cells sit behind the grid: 64 * 20 = 1280 grid cells take the indexes 0 to 1279, so
// the corner box is 1280, the header name 1281 and the append strip 1282. cell_ref gives no row
// for these, so they must be tested by index.
constexpr int kCorner = kRows * kCols, kHeaderName = kCorner + 1, kAppend = kCorner + 2;
constexpr int kCellCount = kCorner + 3;
constexpr int kStaveHeader = 34, kListHeader = 20, kStaveOrigin = 13;
constexpr int32_t kTextSize = 0; // the small text size of the list windows
constexpr int kCommandOpenStyles = 248;
constexpr uint16_t kMsgStyleChanged = 519, kMsgDrumGroup = 555, kMsgSelection = 563, kMsgTrack = 531,
                   kMsgInstrument = 562;
constexpr int kScoreTemplate = 8;

// Indexed by the clef value. Values from 28 up have no entry here and get their text from
// tab_name, so the array size and the test in StaveCellText must change together.
const char* const kClefNames[28] = {
    "Bass-8",    "Bass",      "Treble",    "Treble+8",  "Treble-8",  "Bariton",   "Tenor",
    "Alto",      "Mezzosop.", "Soprano",   "Drum.0",    "Drum.1",    "Drum.2",    "Drum.3",
    "Drum.4",    "Drum.5",    "Drum.6",    "Drum.7",    "Drum.8",    "no clef.0", "no clef.1",
    "no clef.2", "no clef.3", "no clef.4", "no clef.5", "no clef.6", "no clef.7", "no clef.8"};
const char* const kKeyNames[] = {"show", "hide"};
const char* const kRestNames[] = {"hide", "show", "slash"};
const char* const kStemNames[] = {"Auto", "Up", "Down", "Hide"};
const char* const kTieNames[] = {"Auto", "Up", "Down"};
const char* const kBeamNames[] = {"vocal", "horiz.", "slant"};
// The 18 stave colours.
constexpr uint8_t kColours[18][3] = {
    {0, 0, 0},      {200, 0, 0},    {0, 150, 0},     {0, 0, 200},    {200, 120, 0},   {150, 0, 150},
    {0, 150, 150},  {120, 80, 40},  {128, 128, 128}, {255, 90, 90},  {90, 200, 90},   {90, 90, 255},
    {255, 190, 60}, {220, 90, 220}, {60, 210, 210},  {180, 140, 90}, {190, 190, 190}, {255, 255, 255}};
// Indexed by the cell value; SymbolCellGlyph adds 512, so value 0 gives glyph 514.
constexpr int kSymbolGlyphs[15] = {2, 12, 4, 5, 6, 7, 8, 9, 11, 13, 10, 3, 14, 15, 19};

// Place of one cell relative to the window's origin. Both layouts first switch shown off for the
// whole array, because an earlier layout may have used more rows or the other mode.
struct CellSpot {
    int16_t x = 0, y = 0, width = 0;
    bool shown = false;
};

// One instance serves all styles windows. Geometry, cells and list_rows are rebuilt on each pass
// of styles_proc, so they describe the window laid out last. The clipboard is not tied to a pass:
// it stays until the next cut or copy of rows, or until ResetScoreStylesWindow.
struct WindowState {
    CellGrid<kCellCount> grid;
    CellSpot cells[kCellCount];
    std::vector<uint8_t> clipboard; // stave records
    int stave_end = 0, assign_start = 0;
    int row_height = 14, char_width = 7;
    int stave_header = kStaveHeader, list_header = kListHeader; // at least the least, for the font
    std::vector<int32_t> list_rows;                             // list mode: the style of each row
    int32_t drawn_style = -1;
    WindowState(SpecValueHandler h, SpecRoutine r) : grid(h, r) {}
};
// Declared ahead because the definition needs cell_handler and styles_proc, and these in turn call
// state().
WindowState& state();

song::SongArena* S() {
    return song::CurrentSong();
}

// The type is masked before the comparison, so bits outside the template number do not matter.
// Null gives false.
bool is_styles_content(const uint8_t* c) {
    return c && (ContentType(c) & content::kTypeIdMask) == kStylesWindowTemplate;
}

// The styles window being drawn or the active one (its menus run with no drawing current).
uint8_t* content_now() {
    if (uint8_t* c = CurrentContent(); is_styles_content(c)) return c;
    EditorWindow* w = EditorWindowOfRecord(app::CurrentWindowRecord());
    return w && is_styles_content(w->content()) ? w->content() : nullptr;
}

// Stave records lie back to back behind the style header, so row 2 starts at kHeader + 2 * kSize.
// Null means no such style or a row out of range, and the callers use it as their range check. The
// pointer leads into the song's own data, so take it again after space was inserted or deleted.
uint8_t* stave_ptr(int32_t style, int row) {
    uint8_t* p = ScoreStylePtr(style);
    if (!p || row < 0 || row >= StaveRecordsOf(p)) return nullptr;
    return p + sty::kHeader + size_t(row) * stv::kSize;
}

// Decides which set of columns a style has: a mapped style shows position and drum group where a
// normal one shows channel and split.
bool mapped(int32_t style) {
    const uint8_t* p = ScoreStylePtr(style);
    return p && p[sty::kKind] == sty::kMapped;
}

// Marks the window as needing paint; the painting itself happens later through styles_proc.
// Content without an open window is passed over, so callers need not check.
void redraw(uint8_t* content) {
    EditorWindow* w = content ? EditorWindowOfContent(content) : nullptr;
    if (w && w->record && w->record->window) gui::InvalidateRect(w->record->window, nullptr, false);
}

void redraw_all() {
    if (uint8_t* c = content_now()) redraw(c);
}

// A style edit: the derived fields again, then every sequence that uses the style.
void style_edited(int32_t style) {
    // The order matters: the sequences must receive the style with its derived fields already
    // renewed.
    NormalizeScoreStyle(style);
    ApplyScoreStyleToSequences(style);
}

// Strips the padding in front of the name. If the name were all blanks, the search gives npos and
// the erase leaves an empty string.
std::string note_name(int v) {
    std::string n = song::NoteName(v);
    n.erase(0, n.find_first_not_of(' '));
    return n;
}

// Turns the clef value into an index among the tablature presets. Inside the presets the name
// comes from the working settings; outside it is the index counted from 1, so index 20 would read
// "TAB 21" if there is no such preset.
std::string tab_name(int clef) {
    const int k = clef - stv::kTablatureClef;
    if (k >= 0 && k < int(tab::kCount))
        return "TAB " +
               std::string(SettingsText(WorkingScoreSettings(),
                                        ss::kTablaturePresets + size_t(k) * tab::kSize, tab::kNameSize));
    return "TAB " + std::to_string(k + 1);
}

// Where a column's value sits inside a stave record. A mask of 0 stands for the whole byte, word
// for a 16-bit little-endian value and is_signed for a byte read as -128 to 127. Reading and
// writing both go by this description, so they cannot disagree about the bits.
struct Field {
    size_t at;
    uint8_t mask, shift;
    bool is_signed, word;
};

// Stem, beam, tie and tuplet share one byte, two bits each. Transpose and Position use the same
// byte, and so do Channel and DrumGroup; StaveColumns offers one or the other depending on the
// style's kind. Callers test is_value_column first, because the default entry would point at the
// first byte of the record.
Field field_of(StyleColumn c) {
    switch (c) {
    case StyleColumn::Space:
        return {stv::kSpace1, 0, 0, false, true};
    case StyleColumn::Space2:
        return {stv::kSpace2, 0, 0, false, true};
    case StyleColumn::Size:
        return {stv::kSizeByte, 0x0F, 0, false, false};
    case StyleColumn::Clef:
        return {stv::kClef, 0, 0, false, false};
    case StyleColumn::Transpose:
    case StyleColumn::Position:
        return {stv::kTranspose, 0, 0, true, false};
    case StyleColumn::Key:
        return {stv::kKey, 0x03, 0, false, false};
    case StyleColumn::Rest:
        return {stv::kRest, 0x07, 0, false, false};
    case StyleColumn::Stem:
        return {stv::kModes, 0x03, 0, false, false};
    case StyleColumn::Beam:
        return {stv::kModes, 0x0C, 2, false, false};
    case StyleColumn::Tie:
        return {stv::kModes, 0x30, 4, false, false};
    case StyleColumn::Tuplet:
        return {stv::kModes, 0xC0, 6, false, false};
    case StyleColumn::Color:
        return {stv::kColor, 0, 0, false, false};
    case StyleColumn::Channel:
    case StyleColumn::DrumGroup:
        return {stv::kChannel, 0, 0, true, false};
    case StyleColumn::Split:
        return {stv::kSplit, 0, 0, false, false};
    default:
        return {0, 0, 0, false, false};
    }
}

// Relies on the order of StyleColumn: the number and group columns must stay before Space, and a
// new column without a value placed after it needs an exception here like Voice.
bool is_value_column(StyleColumn c) {
    return c >= StyleColumn::Space && c != StyleColumn::Voice;
}

bool is_group_column(StyleColumn c) {
    return c >= StyleColumn::Brace && c <= StyleColumn::JoinB;
}

// The same bit is used in the flags byte, where it joins a stave to the one above, and in the ends
// byte, where it marks the last row of a group. A result of 0 tells draw_groups that the column is
// no group column.
uint8_t group_mask(StyleColumn c) {
    switch (c) {
    case StyleColumn::Brace:
        return stv::kBrace;
    case StyleColumn::Bracket:
        return stv::kBracket;
    case StyleColumn::JoinA:
        return stv::kJoinA;
    case StyleColumn::JoinB:
        return stv::kJoinB;
    default:
        return 0;
    }
}

// Layout columns belong to a stave as a whole and voice columns to each voice in it;
// StaveCellShown uses the two to blank repeated cells. Both are range tests, so they too depend on
// the order of the enum.
bool layout_column(StyleColumn c) {
    return c >= StyleColumn::Space && c <= StyleColumn::Key;
}
bool voice_column(StyleColumn c) {
    return c >= StyleColumn::Rest && c <= StyleColumn::Color;
}

// Stave numbers (from 1) of rows that start a stave, voice numbers of rows that start a voice.
int stave_number(const uint8_t* style, int row, uint8_t bit) {
    // Row 0 counts even without the bit, since a style has to begin with a stave and a voice. With
    // the bit on rows 2 and 3, rows 0 to 3 are numbered 1, 1, 2, 3.
    int n = 0;
    for (int k = 0; k <= row && k < StaveRecordsOf(style); ++k) {
        const uint8_t f = style[sty::kHeader + size_t(k) * stv::kSize];
        if (k == 0 || (f & bit)) ++n;
    }
    return n;
}

// List mode has no stave rows and counts as 0, so selections clamped to this come out empty there.
int rows_of(const uint8_t* c) {
    const int32_t s = StylesWindowSubject(c);
    return s < 0 ? 0 : StaveRecordsOf(GetScoreStyle(s));
}

// The selection is the half-open range [first, end); equal values are an insertion point in front
// of that row. Both are kept as single bytes in the content, hence the cut to 127. The cut to the
// rows that really exist happens on reading, in StylesWindowSelection.
void set_selection(uint8_t* c, int first, int end) {
    c[kStylesSelStart] = uint8_t(std::clamp(first, 0, 127));
    c[kStylesSelEnd] = uint8_t(std::clamp(end, 0, 127));
}

} // namespace

// ---- Columns and cells ----

std::vector<StyleColumnInfo> StaveColumns(bool is_mapped) {
    // A column's place in this list is also its column in the cell grid, for lay_out_staves as
    // well as column_at. A normal style has 9 + 2 + 6 + 2 = 19 columns and a mapped one 18. More
    // than kCols would spill into the cells of the next row. Widths are in characters.
    std::vector<StyleColumnInfo> v = {
        {StyleColumn::Number, "", 3}, {StyleColumn::Brace, "", 2},    {StyleColumn::Bracket, "", 2},
        {StyleColumn::JoinA, "", 2},  {StyleColumn::JoinB, "", 2},    {StyleColumn::Space, "Space", 4},
        {StyleColumn::Space2, "", 4}, {StyleColumn::Size, "Size", 4}, {StyleColumn::Clef, "Clef", 10},
    };
    if (is_mapped)
        v.push_back({StyleColumn::Voice, "Voice", 6});
    else {
        v.push_back({StyleColumn::Transpose, "Trp", 4});
        v.push_back({StyleColumn::Key, "Key", 5});
    }
    for (StyleColumnInfo c : {StyleColumnInfo{StyleColumn::Rest, "Rest", 5},
                              {StyleColumn::Stem, "Stem", 5},
                              {StyleColumn::Tie, "Tie", 5},
                              {StyleColumn::Tuplet, "Tupl", 5},
                              {StyleColumn::Beam, "Beam", 5},
                              {StyleColumn::Color, "Color", 6}})
        v.push_back(c);
    if (is_mapped) {
        v.push_back({StyleColumn::Position, "Pos", 5});
        v.push_back({StyleColumn::DrumGroup, "Drum Group", 12});
    } else {
        v.push_back({StyleColumn::Channel, "Chan", 4});
        v.push_back({StyleColumn::Split, "Split", 5});
    }
    return v;
}

// Limits in the units of StaveCellValue, meaning after sign and shift are resolved. Columns not
// named here start at 0.
int32_t StaveCellMinimum(StyleColumn c) {
    switch (c) {
    case StyleColumn::Transpose:
        return -96;
    case StyleColumn::Position:
        return -18;
    case StyleColumn::Channel:
    case StyleColumn::DrumGroup:
        return -1;
    case StyleColumn::Split:
        return 1;
    default:
        return 0;
    }
}

// Each limit must fit its field and its name table: 15 fills the four bits of Size, 3 is the last
// entry of kStemNames and 17 the last of kColours. Raising one means checking both.
int32_t StaveCellMaximum(StyleColumn c) {
    switch (c) {
    case StyleColumn::Space:
    case StyleColumn::Space2:
        return 999;
    case StyleColumn::Size:
        return 15;
    case StyleColumn::Clef:
        return 43;
    case StyleColumn::Transpose:
        return 96;
    case StyleColumn::Position:
        return 18;
    case StyleColumn::Key:
        return 1;
    case StyleColumn::Rest:
    case StyleColumn::Tie:
    case StyleColumn::Beam:
        return 2;
    case StyleColumn::Stem:
    case StyleColumn::Tuplet:
        return 3;
    case StyleColumn::Color:
        return 17;
    case StyleColumn::Channel:
        return 15;
    case StyleColumn::Split:
        return 126;
    case StyleColumn::DrumGroup:
        return kDrumGroupCount - 1;
    default:
        return 0;
    }
}

// Gives 0 for a missing row or a column without a value, so a caller cannot tell that from a
// stored 0. With a modes byte of 0x24, Tie is (0x24 & 0x30) >> 4 = 2, "Down", and Beam is (0x24 &
// 0x0C) >> 2 = 1, "horiz.".
int32_t StaveCellValue(int32_t style, int row, StyleColumn c) {
    const uint8_t* r = stave_ptr(style, row);
    if (!r || !is_value_column(c)) return 0;
    const Field f = field_of(c);
    if (f.word) return le16(r + f.at);
    if (f.is_signed) return int8_t(r[f.at]);
    return f.mask ? (r[f.at] & f.mask) >> f.shift : r[f.at];
}

// Clamps instead of refusing, so a value out of range still changes the cell to the nearest limit.
// A masked field keeps its neighbours' bits in the byte. A negative value such as -1 is stored as
// 255 and comes back as -1 through the signed read. False means there was no such cell, not that
// the value was unchanged.
bool SetStaveCellValue(int32_t style, int row, StyleColumn c, int32_t value) {
    uint8_t* r = stave_ptr(style, row);
    if (!r || !is_value_column(c)) return false;
    value = std::clamp(value, StaveCellMinimum(c), StaveCellMaximum(c));
    const Field f = field_of(c);
    if (f.word)
        put_le16(r + f.at, uint16_t(value));
    else if (f.mask)
        r[f.at] = uint8_t((r[f.at] & ~f.mask) | ((value << f.shift) & f.mask));
    else
        r[f.at] = uint8_t(value);
    style_edited(style);
    return true;
}

// A stave setting appears on the first row of its stave and a voice setting on the first row of
// its voice; the rows below leave the cell blank. Row 0 counts as a start whatever its flags say.
bool StaveCellShown(int32_t style, int row, StyleColumn c) {
    const uint8_t* p = ScoreStylePtr(style);
    const uint8_t* r = stave_ptr(style, row);
    if (!p || !r) return false;
    const uint8_t f = r[stv::kFlags];
    if (layout_column(c)) return row == 0 || (f & stv::kNewStave);
    if (voice_column(c)) return row == 0 || (f & (stv::kNewStave | stv::kNewVoice));
    // With the channels 0, 1, 0 the cell appears on row 2 alone, because row 0 already has channel
    // 0.
    if (c == StyleColumn::Split) {
        // Only where an earlier row has the channel already.
        for (int k = 0; k < row; ++k)
            if (p[sty::kHeader + size_t(k) * stv::kSize + stv::kChannel] == r[stv::kChannel]) return true;
        return false;
    }
    return true;
}

// Number and voice are counted from the rows rather than stored, and rows that start nothing give
// an empty text. Rest, tie and beam have bits for more values than they have names, so a stored
// value above 2 shows "?" instead of reading past the table.
std::string StaveCellText(int32_t style, int row, StyleColumn c) {
    const uint8_t* p = ScoreStylePtr(style);
    const uint8_t* r = stave_ptr(style, row);
    if (!p || !r) return "";
    const int v = StaveCellValue(style, row, c);
    switch (c) {
    case StyleColumn::Number:
        return (row == 0 || (r[stv::kFlags] & stv::kNewStave))
                   ? std::to_string(stave_number(p, row, stv::kNewStave))
                   : "";
    case StyleColumn::Voice:
        return (row == 0 || (r[stv::kFlags] & stv::kNewVoice))
                   ? std::to_string(stave_number(p, row, stv::kNewVoice))
                   : "";
    case StyleColumn::Clef:
        return v < 28 ? kClefNames[v] : tab_name(v);
    case StyleColumn::Key:
        return kKeyNames[v & 1];
    case StyleColumn::Rest:
        return v <= 2 ? kRestNames[v] : "?";
    case StyleColumn::Stem:
    case StyleColumn::Tuplet:
        return kStemNames[v & 3];
    case StyleColumn::Tie:
        return v <= 2 ? kTieNames[v] : "?";
    case StyleColumn::Beam:
        return v <= 2 ? kBeamNames[v] : "?";
    case StyleColumn::Split:
        return note_name(v);
    case StyleColumn::Position:
        return PosCellText(v);
    case StyleColumn::DrumGroup:
        return DrumGroupCellText(v);
    // No text here, since draw_stave_cell paints the colour itself.
    case StyleColumn::Color:
        return "";
    default:
        return is_value_column(c) ? std::to_string(v) : "";
    }
}

// The sign is dropped on purpose: draw_stave_cell shows the direction as a small triangle beside
// the number.
std::string PosCellText(int value) {
    return FormatHalfSteps(std::abs(value));
}

// Accepts the values 0 to 14; others give -1, meaning no glyph.
int SymbolCellGlyph(int value) {
    return value >= 0 && value < 15 ? 512 + kSymbolGlyphs[value] : -1;
}

std::string DrumGroupCellText(int value) {
    return DrumGroupName(value);
}

// ---- Subject and selection ----

int32_t StylesWindowSubject(const uint8_t* c) {
    // A negative subject means list mode. A style number that is no longer valid, for instance
    // after the style was deleted, falls back to style 0, so callers get either list mode or a
    // style to work with.
    const int32_t s = ContentSubject(c);
    if (s < 0) return kStylesListMode;
    return IsScoreStyleValid(s) ? s : 0;
}

void SetStylesWindowSubject(uint8_t* c, int32_t style) {
    // Compared before the subject is overwritten, so the selection is lost when another style
    // comes up but survives when the same style is set again.
    if (StylesWindowSubject(c) != style) set_selection(c, 0, 0);
    SetContentU16(c, content::kSubject, uint16_t(int16_t(style)));
    redraw(c);
}

void StylesWindowSelection(const uint8_t* c, int* first, int* end) {
    // Another window may have cut rows: the bytes are clamped to what the style still has.
    const int rows = rows_of(c);
    // With two rows left, a stored 1 to 4 reads as 1 to 2, and 3 to 4 becomes an insertion point
    // at 2. If the end lies before the start, the selection collapses to the start.
    int a = std::min<int>(c[kStylesSelStart], rows), b = std::min<int>(c[kStylesSelEnd], rows);
    if (b < a) b = a;
    *first = a;
    *end = b;
}

// ---- Mouse ----

void StylesListClick(uint8_t* c, int row, bool shift, bool double_click) {
    // The row is looked up in list_rows from the last layout, and the bounds check covers a list
    // that has been cleared since. The selected mark lives in the style's own flags, not in the
    // window, so the batch operations and the clipboard copy find it there.
    WindowState& w = state();
    if (row < 0 || row >= int(w.list_rows.size())) return;
    const int32_t style = w.list_rows[size_t(row)];
    if (double_click) {
        SetStylesWindowSubject(c, style);
        return;
    }
    if (shift) {
        if (uint8_t* p = ScoreStylePtr(style)) p[sty::kFlags] ^= sty::kSelected;
    } else {
        // A plain click selects one style alone, so the old marks have to go before the new one is
        // set; shift leaves them and flips just this one.
        ScoreStyleBatchOp(batch::kDeselect);
        if (uint8_t* p = ScoreStylePtr(style)) p[sty::kFlags] |= sty::kSelected;
    }
    redraw(c);
}

void StaveRowClick(uint8_t* c, int boundary, int first_row) {
    // A negative first_row sets an insertion point at the boundary; otherwise that one row is
    // selected and the boundary has no effect. Everything is cut to the rows present, so the
    // boundary below the last row is valid.
    const int rows = rows_of(c);
    boundary = std::clamp(boundary, 0, rows);
    if (first_row < 0)
        set_selection(c, boundary, boundary);
    else
        set_selection(c, std::min(first_row, rows), std::min(first_row + 1, rows));
    redraw(c);
}

void StaveCornerClick(uint8_t* c) {
    // Acts as a toggle: when all rows are already selected it clears the selection to an insertion
    // point at row 0, otherwise it selects all.
    int a, b;
    StylesWindowSelection(c, &a, &b);
    const int rows = rows_of(c);
    if (a == 0 && b == rows)
        set_selection(c, 0, 0);
    else
        set_selection(c, 0, rows);
    redraw(c);
}

void StaveColumnBoundaries(int* stave_end, int* assign_start) {
    *stave_end = state().stave_end;
    *assign_start = state().assign_start;
}

void AppendStaveByColumn(uint8_t* c, int x) {
    // The horizontal position decides the kind of row, using the borders stored by lay_out_staves.
    // With 7 pixel characters the Space column starts at 13 + 11 * 7 = 90, so x = 50 appends a
    // stave. Further right it is a voice, and from the assign columns on a drum voice if the style
    // is mapped. The new row becomes the selection; a refused insertion changes nothing.
    const int32_t style = StylesWindowSubject(c);
    if (style < 0) return;
    const WindowState& w = state();
    int kind = kRowVoice;
    if (x < w.stave_end)
        kind = kRowStave;
    else if (x >= w.assign_start && mapped(style))
        kind = kRowDrumVoice;
    const int rows = rows_of(c);
    if (InsertScoreStave(style, rows, kind) == 0) return;
    set_selection(c, rows, rows + 1);
    redraw(c);
}

void GroupColumnToggle(int32_t style, int row, uint8_t mask) {
    // Works on rows that start a stave and ignores the others, because groups join whole staves.
    uint8_t* r = stave_ptr(style, row);
    if (!r || !(row == 0 || (r[stv::kFlags] & stv::kNewStave))) return;
    r[stv::kFlags] ^= mask;
    style_edited(style);
}

void GroupColumnDrag(int32_t style, int from, int to, uint8_t mask) {
    // Moves one end of a group, or makes a new one, between the clicked row and the row under the
    // mouse. The bit sits on the staves below the first, so a group over rows 0 to 2 has it on 1
    // and 2. Clicking row 2 and dragging to 3 finds top 0 and bottom 2, holds 0, and sets the bit
    // on rows 1 to 3. Dragging to 0 instead clears both and the group is gone.
    uint8_t* p = ScoreStylePtr(style);
    if (!p) return;
    const int rows = StaveRecordsOf(p);
    if (rows == 0) return;
    from = std::clamp(from, 0, rows - 1);
    to = std::clamp(to, 0, rows - 1);
    auto rec = [&](int k) { return p + sty::kHeader + size_t(k) * stv::kSize; };
    auto starts = [&](int k) { return k == 0 || (rec(k)[stv::kFlags] & stv::kNewStave); };
    // The group around the clicked row: up to its first stave, down while the staves carry the bit.
    int top = from, bottom = from;
    while (top > 0 && (!starts(top) || (rec(top)[stv::kFlags] & mask)))
        --top;
    for (int k = from + 1; k < rows; ++k) {
        if (!starts(k)) continue;
        if (!(rec(k)[stv::kFlags] & mask)) break;
        bottom = k;
    }
    int fixed;
    if (bottom > top)
        fixed = (from - top) <= (bottom - from) ? bottom : top; // the nearer end moves
    else
        fixed = from; // a new group at the clicked row
    const int a = std::min(fixed, to), b = std::max(fixed, to);
    // Rows in the new range gain the bit, and rows that belonged to the old range but not the new
    // one lose it, which is how a group shrinks.
    for (int k = 0; k < rows; ++k) {
        uint8_t* r = rec(k);
        if (k > a && k <= b)
            r[stv::kFlags] |= mask;
        else if (k >= top && k <= bottom)
            r[stv::kFlags] &= uint8_t(~mask);
        r[stv::kEnds] &= uint8_t(~mask);
    }
    // The head must not carry the bit, or the group would join to the stave above it as well. The
    // end mark is set just when the group spans more than one row.
    rec(a)[stv::kFlags] &= uint8_t(~mask);
    if (b > a) rec(b)[stv::kEnds] |= mask;
    style_edited(style);
}

void VoiceColumnToggle(int32_t style, int row) {
    // Row 0 cannot be changed, since it starts the first voice anyway. Taking the voice start away
    // also removes the stave start, because a stave cannot begin in the middle of a voice; adding
    // a voice start leaves the stave bit alone.
    uint8_t* r = stave_ptr(style, row);
    if (!r || row == 0) return;
    r[stv::kFlags] ^= stv::kNewVoice;
    if (!(r[stv::kFlags] & stv::kNewVoice)) r[stv::kFlags] &= uint8_t(~stv::kNewStave);
    style_edited(style);
}

// ---- Menus ----

const std::vector<uint8_t>& StaveClipboard() {
    return state().clipboard;
}

int32_t NewScoreStyleFromMenu(uint8_t* c, int kind) {
    int32_t made = 0;
    // Kind 0 duplicates the shown style, or style 0 in list mode; kinds 1 and 2 make a style with
    // one or two staves and kind 3 a mapped one. The result is 0 when nothing was made, and then
    // the window keeps its subject.
    if (kind == 0) {
        const int32_t shown = c ? StylesWindowSubject(c) : 0;
        made = CreateScoreStyle(std::max(shown, 0), 1);
    } else {
        made = NewScoreStyle("*New Style", kind == 2 ? 2 : 1);
        if (made > 0 && kind == 3) {
            // A mapped style starts as a plain single stave whose first record is rewritten: clef
            // 11 is "Drum.1", channel 0 reads as drum group 0, and modes 4 gives Beam = (4 & 0x0C)
            // >> 2 = 1, "horiz.". The kind has to be set before normalizing, so that the style is
            // treated as mapped.
            uint8_t* p = ScoreStylePtr(made);
            p[sty::kKind] = sty::kMapped;
            p[sty::kHeader + stv::kClef] = 11;
            p[sty::kHeader + stv::kChannel] = 0;
            p[sty::kHeader + stv::kModes] = 4;
            SetStyleName(p, "*Mapped Style");
            NormalizeScoreStyle(made);
        }
        if (made < 0) made = 0;
    }
    if (made > 0 && c) SetStylesWindowSubject(c, made);
    return made;
}

int StylesNewMenu(uint8_t* c, int item, bool ask) {
    // Called in two ways: with ask set it reports whether the item is enabled, otherwise it
    // carries the item out. Without content the style counts as list mode, which turns away the
    // row items before c is used.
    const int32_t style = c ? StylesWindowSubject(c) : kStylesListMode;
    if (ask) {
        if (item == 6) return style >= 0 && mapped(style);
        if (item >= 4 && item <= 5) return style >= 0;
        if (item == 7) return style > 0;
        return 1;
    }
    if (item <= 3) return NewScoreStyleFromMenu(c, item) > 0;
    if (item <= 6) {
        if (style < 0) return 0;
        if (item == 6 && !mapped(style)) return 0;
        int a, b;
        StylesWindowSelection(c, &a, &b);
        const int kind = item == 4 ? kRowVoice : item == 5 ? kRowStave : kRowDrumVoice;
        // A new row goes behind the selection, or at the insertion point.
        const int row = b;
        // With rows 1 and 2 selected, b is 3: the new row becomes row 3 and is then the selection,
        // so repeated inserts follow one another downwards.
        if (!InsertScoreStave(style, row, kind)) return 0;
        set_selection(c, row, row + 1);
        redraw(c);
        return 1;
    }
    if (item == 7 && style >= 0) return DeleteScoreStyle(style);
    return 0;
}

namespace {

bool selected_in_use() {
    // The in-use marks are a snapshot, so they are renewed before being read. Style numbers are
    // byte offsets into the table, four apart; a table of 12 bytes has the styles 4 and 8 checked
    // here, with style 0 left out.
    MarkUsedScoreStyles();
    for (int32_t n = 4; n < int32_t(song::TableByteSize(song::kTableScoreStyles)); n += 4)
        if (const uint8_t* p = ScoreStylePtr(n);
            p && (p[sty::kFlags] & sty::kSelected) && (p[sty::kFlags] & sty::kInUse))
            return true;
    return false;
}

int list_edit(uint8_t* c, int item) {
    // The item numbers are those of g_edit. Cut and clear are refused as a whole if one selected
    // style is in use, and cut deletes only after the copy succeeded, so a failed copy loses
    // nothing.
    switch (item) {
    case 0: // Cut
    case 3: // Clear
        if (selected_in_use()) {
            app::ShowAlert(1, kAlertInUse);
            return 0;
        }
        if (item == 0 && ClipboardCopy(kClipScoreStyles, -1) != 0) return 0;
        ScoreStyleBatchOp(batch::kDelete | batch::kSkipUnselected);
        break;
    case 1:
        ClipboardCopy(kClipScoreStyles, -1);
        break;
    case 2:
        ClipboardPaste(kClipScoreStyles, -1, -1, 0);
        break;
    case 4:
        ScoreStyleBatchOp(batch::kSelect);
        break;
    case 5:
        ScoreStyleBatchOp(batch::kToggle);
        break;
    case 6:
    case 7:
        // Starts from an empty selection and fresh marks, then selects with a filter: item 6 skips
        // the unused styles and so picks the used ones, item 7 the reverse.
        ScoreStyleBatchOp(batch::kDeselect);
        MarkUsedScoreStyles();
        ScoreStyleBatchOp(batch::kSelect | (item == 6 ? batch::kSkipUnused : batch::kSkipUsed));
        break;
    default:
        return 0;
    }
    redraw(c);
    return 1;
}

// Removes rows [a, b) of a style under the song lock; false when the song refused.
bool remove_rows(int32_t style, int a, int b) {
    if (b <= a) return true;
    {
        // The inner block limits the lock to the deletion, and a refusal returns before the header
        // is touched, so sizes and count still match the data.
        song::SongChange lock;
        const song::Addr at = ScoreStyleAddr(style) + uint32_t(sty::kHeader + stv::kSize * size_t(a));
        if (song::Failed(song::SongDeleteSpace(at, int32_t(stv::kSize) * (b - a)))) return false;
    }
    // The pointer is taken after the deletion, not before. Size, area and count must all shrink
    // with the rows. The count occupies the low six bits and the upper two are kept: a count byte
    // of 0x83 less two rows becomes 0x81.
    uint8_t* p = ScoreStylePtr(style);
    const int n = b - a;
    put_le16(p + sty::kSize, uint16_t(le16(p + sty::kSize) - stv::kSize * n));
    put_le16(p + sty::kArea, uint16_t(le16(p + sty::kArea) - stv::kSize * n));
    p[sty::kCount] = uint8_t((p[sty::kCount] & 0xC0) | ((StaveCount(p) - n) & 0x3F));
    return true;
}

int stave_edit(uint8_t* c, int item) {
    const int32_t style = StylesWindowSubject(c);
    // Uses the clipboard in WindowState, which holds raw stave records, and not the one for whole
    // styles that list_edit uses. Cut, copy and clear share a path: clear skips the copying, copy
    // stops after it.
    WindowState& w = state();
    int a, b;
    StylesWindowSelection(c, &a, &b);
    const int rows = rows_of(c);
    switch (item) {
    case 0:
    case 1:
    case 3: {
        if (item != 3) {
            const uint8_t* p = GetScoreStyle(style);
            w.clipboard.assign(p + sty::kHeader + size_t(a) * stv::kSize,
                               p + sty::kHeader + size_t(b) * stv::kSize);
        }
        if (item == 1) return 1;
        if (!remove_rows(style, a, b)) return 0;
        style_edited(style);
        // The removed rows leave an insertion point where they were, so an immediate paste puts
        // them back in place.
        set_selection(c, a, a);
        redraw(c);
        return 1;
    }
    case 2: {
        const int count = int(w.clipboard.size() / stv::kSize);
        // Tested before anything is changed, and counted after the selection is replaced: rows
        // present less rows selected plus rows pasted.
        if (StaveCount(GetScoreStyle(style)) - (b - a) + count > sty::kMaxStaves) return 0;
        // Pasting replaces the selection, so space is adjusted by the difference alone. With row 1
        // selected and three records on the clipboard, grow is 2: two records are inserted at row
        // 1, three are copied over rows 1 to 3, and the selection becomes 1 to 4.
        const int grow = count - (b - a);
        if (grow > 0) {
            song::SongChange lock;
            const song::Addr at = ScoreStyleAddr(style) + uint32_t(sty::kHeader + stv::kSize * size_t(a));
            if (song::Failed(song::SongInsertSpace(at, int32_t(stv::kSize) * grow))) return 0;
        } else if (grow < 0 && !remove_rows(style, a, a - grow)) {
            return 0;
        }
        uint8_t* p = ScoreStylePtr(style);
        // Only growth is entered here, because remove_rows has already corrected the header when
        // the style shrank.
        if (grow > 0) {
            put_le16(p + sty::kSize, uint16_t(le16(p + sty::kSize) + stv::kSize * grow));
            put_le16(p + sty::kArea, uint16_t(le16(p + sty::kArea) + stv::kSize * grow));
            p[sty::kCount] = uint8_t((p[sty::kCount] & 0xC0) | ((StaveCount(p) + grow) & 0x3F));
        }
        std::memcpy(p + sty::kHeader + size_t(a) * stv::kSize, w.clipboard.data(), w.clipboard.size());
        style_edited(style);
        set_selection(c, a, a + count);
        redraw(c);
        return 1;
    }
    case 4:
        set_selection(c, 0, rows);
        redraw(c);
        return 1;
    default:
        return 0;
    }
    style_edited(style);
    redraw(c);
    return 1;
}

} // namespace

int StylesEditMenu(uint8_t* c, int item, bool ask) {
    // The subject decides which editor gets the item. In list mode everything is enabled; in stave
    // mode cut, copy and clear need selected rows, paste needs a filled clipboard, and the last
    // three items are list mode's alone.
    if (!c) return 0;
    const bool list = StylesWindowSubject(c) < 0;
    if (ask) {
        if (list) return 1;
        int a, b;
        StylesWindowSelection(c, &a, &b);
        if (item == 2) return !state().clipboard.empty();
        if (item == 0 || item == 1 || item == 3) return b > a;
        return item == 4;
    }
    return list ? list_edit(c, item) : stave_edit(c, item);
}

int CopySelectedScoreStyles(song::SongArena* source, uint32_t source_table, uint32_t dest_table) {
    // Copies the selected styles into slots of the same number and returns how many succeeded.
    // Slot 0 is not visited, and slots with a state above 1 are skipped before their object is
    // looked up.
    if (!source || !S()) return 0;
    int copied = 0;
    const int32_t end =
        int32_t(song::TableEnd(source, source_table) - song::TableStart(source, source_table));
    for (int32_t n = 4; n < end; n += 4) {
        if (song::ObjectSlotState(source, source_table, n) > 1) continue;
        const uint8_t* p = source->ptr(song::SongTableLookupInSong(source, source_table, n));
        // Only the selected: the in-use marks of the last check would take every used style along.
        if (!(p[sty::kFlags] & sty::kSelected)) continue;
        if (song::CopyObjectBetweenSongs(source, source_table, n, dest_table, n, 0) >= 0) ++copied;
    }
    return copied;
}

std::string StyleFieldText(int32_t style) {
    // The flag is read after the name was fetched, because it refers to the last name; swapping
    // the two would test an earlier style. Mapped styles get a "#" in front.
    std::string name = ScoreStyleNameText(style);
    return ScoreStyles().last_name_mapped ? "#" + name : name;
}

int32_t ChooseStyleForField(int32_t current, int32_t chosen) {
    // An ordinary choice is returned as it is. The duplicate entry copies the current style, but
    // style 0 and list mode are kept without a copy, and a failed copy also leaves the current
    // style in place.
    if (chosen != kDuplicateStyleEntry) return chosen;
    if (current <= 0) return current;
    const int32_t copy = CreateScoreStyle(current, 1);
    return copy > 0 ? copy : current;
}

// ---- Drawing and the cells ----

namespace {

struct CellRef {
    int row = -1, col = -1;
};

CellRef cell_ref(int index) {
    // The reverse of row * kCols + column: index 45 is row 2, column 5. The corner, header and
    // append cells give row -1, which callers test before using the row.
    if (index < 0 || index >= kCorner) return {};
    return {index / kCols, index % kCols};
}

void draw_text_cell(int32_t x, int32_t y, int width, const std::string& text, bool inverted) {
    const WindowState& w = state();
    app::EraseBox(x, y, width, w.row_height);
    app::DrawStringTransparent(x + 2, y + 1, text);
    // Inverting comes last, so that text and background are both turned round.
    if (inverted) app::InvertBox(x, y, width, w.row_height);
}

void draw_colour(int32_t x, int32_t y, int width, int v) {
    const WindowState& w = state();
    app::EraseBox(x, y, width, w.row_height);
    const uint8_t* c = kColours[std::clamp(v, 0, 17)];
    // Widens each 8-bit part to 16 bits: 255 * 257 = 65535 and 200 * 257 = 51400, so full
    // intensity stays full.
    app::ColorRecord rec{uint16_t(c[0] * 257), uint16_t(c[1] * 257), uint16_t(c[2] * 257)};
    app::SetForeColorRGB(rec);
    app::FillBox(x + 3, y + 2, width - 6, w.row_height - 4);
    // Back to black for the frame, which also keeps the cell's colour from reaching later drawing.
    app::SetForeColorRef(0);
    app::FrameBox(x + 3, y + 2, width - 6, w.row_height - 4);
}

void draw_triangle(int32_t x, int32_t y, bool up) {
    // Four lines with half-widths 0 to 3, so 1 to 7 pixels wide; counting the rows from the other
    // end turns the point downwards.
    for (int i = 0; i < 4; ++i) {
        const int yy = up ? y + i : y + 3 - i;
        app::DrawLine(x + 3 - i, yy, x + 3 + i, yy);
    }
}

void draw_stave_cell(int32_t style, int row, StyleColumn col, int32_t x, int32_t y, int width) {
    const WindowState& w = state();
    // Group cells are just wiped here. Their lines cross several rows and are drawn by draw_groups
    // after all cells.
    if (is_group_column(col)) {
        app::EraseBox(x, y, width, w.row_height);
        return;
    }
    if (!StaveCellShown(style, row, col)) {
        app::EraseBox(x, y, width, w.row_height);
        return;
    }
    if (col == StyleColumn::Color) {
        draw_colour(x, y, width, StaveCellValue(style, row, col));
        return;
    }
    if (col == StyleColumn::Split) {
        // Between the row and the one above it.
        draw_text_cell(x, y - w.row_height / 2, width, StaveCellText(style, row, col), false);
        return;
    }
    bool inverted = false;
    if (col == StyleColumn::Number) {
        if (const uint8_t* c = content_now()) {
            int a, b;
            StylesWindowSelection(c, &a, &b);
            inverted = row >= a && row < b;
        }
    }
    draw_text_cell(x, y, width, StaveCellText(style, row, col), inverted);
    if (col == StyleColumn::Position) {
        const int v = StaveCellValue(style, row, col);
        if (v != 0) draw_triangle(x + width - 9, y + w.row_height / 2 - 2, v > 0);
    }
}

// The brace, bracket and bar-line joins, each run from the stave above it to its last stave.
void draw_groups(int32_t style, const std::vector<StyleColumnInfo>& cols, int32_t x0, int32_t y0) {
    // Runs after the grid walk, or the wiping of the single cells would remove the lines. x0 has
    // to be the left edge of the first column, because the position is summed up from the same
    // widths as in lay_out_staves.
    const WindowState& w = state();
    const uint8_t* p = ScoreStylePtr(style);
    if (!p) return;
    const int rows = std::min(StaveRecordsOf(p), kRows);
    int cx = x0;
    for (const StyleColumnInfo& ci : cols) {
        const int width = ci.chars * w.char_width;
        const uint8_t m = group_mask(ci.column);
        if (m) {
            int k = 0;
            while (k < rows) {
                auto rec = [&](int r) { return p + sty::kHeader + size_t(r) * stv::kSize; };
                if (!(k > 0 && (rec(k)[stv::kFlags] & stv::kNewStave) && (rec(k)[stv::kFlags] & m))) {
                    ++k;
                    continue;
                }
                // The bit is on the lower stave, so the line begins at the start of the stave
                // before it. With staves on rows 0, 1 and 2, the bit on 1 and 2 and rows 14 high,
                // first is 0 and last is 2, and the line runs from y0 + 2 to y0 + 40.
                int first = k - 1;
                while (first > 0 && !(rec(first)[stv::kFlags] & stv::kNewStave))
                    --first;
                int last = k;
                for (int j = k + 1; j < rows; ++j) {
                    if (!(rec(j)[stv::kFlags] & stv::kNewStave)) continue;
                    if (!(rec(j)[stv::kFlags] & m)) break;
                    last = j;
                }
                const int top = y0 + first * w.row_height + 2, bottom = y0 + (last + 1) * w.row_height - 2;
                if (m == stv::kJoinA || m == stv::kJoinB) {
                    app::FillBox(cx + (m == stv::kJoinA ? 2 : 5), top, 2, bottom - top);
                } else if (m == stv::kBrace) {
                    const int mid = (top + bottom) / 2, bx = cx + 6;
                    app::DrawLine(bx + 3, top, bx, top + 3);
                    app::FillBox(bx, top + 3, 2, mid - top - 5);
                    app::DrawLine(bx, mid - 2, bx - 3, mid);
                    app::DrawLine(bx - 3, mid, bx, mid + 2);
                    app::FillBox(bx, mid + 2, 2, bottom - mid - 5);
                    app::DrawLine(bx, bottom - 3, bx + 3, bottom);
                } else {
                    app::FillBox(cx + 4, top, 3, bottom - top);
                    app::DrawLine(cx + 4, top, cx + 11, top - 2);
                    app::DrawLine(cx + 4, bottom, cx + 11, bottom + 2);
                }
                // Continues behind the group, so its remaining staves do not start a second line
                // over the first.
                k = last + 1;
            }
        }
        cx += width;
    }
}

void lay_out_list() {
    WindowState& w = state();
    w.list_rows.clear();
    // The row limit serves two ends: it keeps the cells inside the array and stops the walk if the
    // sorted chain should not end. Styles beyond the first 64 get no row.
    for (int32_t n = NextScoreStyleSorted(kFirstSortedStyle), guard = 0; n >= 0 && guard < kRows;
         n = NextScoreStyleSorted(n), ++guard)
        w.list_rows.push_back(n);
    for (CellSpot& c : w.cells)
        c.shown = false;
    const int name_w = 24 * w.char_width, type_w = 6 * w.char_width;
    for (size_t r = 0; r < w.list_rows.size(); ++r) {
        CellSpot& a = w.cells[r * kCols];
        a = {0, int16_t(w.list_header + int(r) * w.row_height), int16_t(name_w), true};
        CellSpot& b = w.cells[r * kCols + 1];
        b = {int16_t(name_w), int16_t(w.list_header + int(r) * w.row_height), int16_t(type_w), true};
    }
}

void lay_out_staves(int32_t style) {
    WindowState& w = state();
    // Places the rows' cells at row * kCols + column and notes the column borders that
    // AppendStaveByColumn needs. At most 63 rows are shown. The append strip follows directly
    // below the last one over the full width.
    for (CellSpot& s : w.cells)
        s.shown = false;
    const std::vector<StyleColumnInfo> cols = StaveColumns(mapped(style));
    const int rows = std::min(StaveRecordsOf(GetScoreStyle(style)), kRows - 1);
    int cx = kStaveOrigin;
    for (size_t k = 0; k < cols.size(); ++k) {
        const int width = cols[k].chars * w.char_width;
        if (cols[k].column == StyleColumn::Space) w.stave_end = cx;
        if (cols[k].column == StyleColumn::Channel || cols[k].column == StyleColumn::Position)
            w.assign_start = cx;
        for (int r = 0; r < rows; ++r)
            w.cells[size_t(r) * kCols + k] = {int16_t(cx), int16_t(w.stave_header + r * w.row_height),
                                              int16_t(width), true};
        cx += width;
    }
    w.cells[kCorner] = {0, int16_t(w.stave_header - w.row_height - 1),
                        int16_t(kStaveOrigin + 3 * w.char_width), true};
    w.cells[kHeaderName] = {int16_t(kStaveOrigin), 1, int16_t(24 * w.char_width), true};
    w.cells[kAppend] = {0, int16_t(w.stave_header + rows * w.row_height), int16_t(cx), true};
}

void draw_headers(uint8_t* c, int32_t x, int32_t y) {
    const WindowState& w = state();
    // Repeats the column walk of lay_out_staves with the same list and widths, so the headings
    // stand over their cells; a change to one needs the same change in the other.
    const int32_t style = StylesWindowSubject(c);
    if (style < 0) {
        app::EraseBox(x, y, 30 * w.char_width + 4, w.list_header);
        app::DrawStringTransparent(x + 2, y + 1, "Score Style");
        app::DrawStringTransparent(x + 24 * w.char_width + 2, y + 1, "Type");
        app::DrawLine(x, y + w.list_header - 1, x + 30 * w.char_width, y + w.list_header - 1);
        return;
    }
    const std::vector<StyleColumnInfo> cols = StaveColumns(mapped(style));
    int cx = x + kStaveOrigin;
    int voice_x = 0, assign_x = 0, right = 0;
    for (const StyleColumnInfo& ci : cols) {
        if (ci.column == StyleColumn::Rest) voice_x = cx;
        if (ci.column == StyleColumn::Channel || ci.column == StyleColumn::Position) assign_x = cx;
        if (*ci.header) app::DrawStringTransparent(cx + 2, y + w.stave_header - w.row_height - 1, ci.header);
        cx += ci.chars * w.char_width;
    }
    right = cx;
    const int top = y + w.stave_header - 2 * w.row_height - 1;
    app::DrawStringTransparent(x + kStaveOrigin + 26 * w.char_width, top, "Stave");
    app::DrawStringTransparent(voice_x + 2, top, "Voice");
    app::DrawStringTransparent(assign_x + 2, top, "Assign");
    app::DrawLine(x, y + w.stave_header - 1, right, y + w.stave_header - 1);
    app::DrawLine(x + kStaveOrigin + 5 * w.char_width, top + w.row_height - 2, voice_x - 4,
                  top + w.row_height - 2);
}

void styles_proc(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    WindowState& w = state();
    uint8_t* c = CurrentContent();
    // Leaves before the font is switched, so the early return has nothing to restore.
    if (!c || !S()) return;
    const int32_t previous = app::SetFontSize(kTextSize);
    // The small font must be set before this, because row height and character width are measured
    // from it and all positions follow from them. The minimum values keep the cells usable with a
    // tiny font.
    w.row_height = std::max<int>(14, app::Gdi().line_height + 2);
    w.char_width = std::max<int>(6, app::Gdi().char_width);
    w.stave_header = std::max(kStaveHeader, 3 * w.row_height + 2);
    w.list_header = std::max(kListHeader, w.row_height + 3);
    const int32_t style = StylesWindowSubject(c);
    w.drawn_style = style;
    if (style < 0)
        lay_out_list();
    else
        lay_out_staves(style);
    // The layout is also rebuilt on passes that do not draw, so hit tests find current cells. When
    // drawing, the order is background, headings, cells, groups, each over the one before.
    if (Port().drawing) {
        app::EraseBox(x, y, 2000, 2000);
        draw_headers(c, x, y);
    }
    w.grid.walk(w.cells, x, y, int16_t(w.row_height), [](const CellSpot& s) { return s.shown; });
    if (Port().drawing && style >= 0)
        draw_groups(style, StaveColumns(mapped(style)), x + kStaveOrigin, y + w.stave_header);
    app::SetFontSize(previous);
}

int cell_index(const SpecEntry* e) {
    return state().grid.index_of(e);
}

// Translates a cell column back through the same list that laid it out. An index outside falls to
// Number, which is not a value column, so nothing gets edited by it.
StyleColumn column_at(int32_t style, int col) {
    const std::vector<StyleColumnInfo> cols = StaveColumns(mapped(style));
    return col >= 0 && col < int(cols.size()) ? cols[size_t(col)].column : StyleColumn::Number;
}

// What follow_group needs during a drag. It lives on click_cell's stack, which is enough as it is
// handed over for the duration of the tracking call.
struct HeldGroup {
    int32_t style;
    int from, origin_y, row_height;
    uint8_t mask;
};

bool follow_group(gui::Point at, void* context) {
    HeldGroup* h = static_cast<HeldGroup*>(context);
    // The division cuts towards zero, so less than a full row either way stays on the starting
    // row: with rows of 14, moving 31 down gives from + 2 and moving 10 up gives from. Rows
    // outside the style are clamped in GroupColumnDrag.
    const int to = h->from + (at.y - h->origin_y) / std::max(1, h->row_height);
    GroupColumnDrag(h->style, h->from, to, h->mask);
    redraw_all();
    return true;
}

int32_t click_cell(int index, uint8_t* c) {
    // Returns 1 when the click is dealt with and 0 to leave it to the view engine. The special
    // cells are tested first, because cell_ref has no row for them.
    WindowState& w = state();
    const int32_t style = StylesWindowSubject(c);
    const bool shift = app::Mouse().lastMouseKeys & gui::MK_SHIFT;
    const bool twice = app::Mouse().clickKind == 2;
    if (index == kCorner) {
        StaveCornerClick(c);
        return 1;
    }
    if (index == kHeaderName) {
        // The style popup: the styles in sorted order and the duplicate entry.
        std::vector<int32_t> values = {kDuplicateStyleEntry};
        for (int32_t n = NextScoreStyleSorted(kFirstSortedStyle), g = 0; n >= 0 && g < 4096;
             n = NextScoreStyleSorted(n), ++g)
            values.push_back(n);
        // Static so that the two callbacks, which capture nothing, can read the list even after
        // this function has returned. Entry 0 is the duplicate entry, so index i of the popup is
        // shown[i] in both.
        static std::vector<int32_t> shown;
        shown = values;
        PopupListRequest r;
        r.count = int32_t(values.size());
        r.first_value = 0;
        r.text = [](int32_t i) { return StyleFieldText(shown[size_t(i)]); };
        r.item_width = StyleMenuWidth();
        // The click's point in the window, on the screen.
        r.at = app::Mouse().lastMousePoint;
        if (EditorWindow* ew = EditorWindowOfContent(c); ew && ew->record && ew->record->window) {
            r.owner = ew->record->window;
            gui::ClientToScreen(r.owner, &r.at);
        }
        SetPopupMenuHandlerSimple([](int32_t i, bool cancelled) {
            // The content is looked up again when the choice arrives instead of being remembered
            // from the click, and the choice is dropped if there is no styles window by then.
            uint8_t* cc = content_now();
            if (cancelled || !cc || i < 0 || i >= int32_t(shown.size())) return;
            const int32_t chosen = ChooseStyleForField(StylesWindowSubject(cc), shown[size_t(i)]);
            SetStylesWindowSubject(cc, chosen);
        });
        RunListWindow(r);
        return 1;
    }
    if (index == kAppend) {
        // Takes the cell's own position out again, so the x passed on is in the same coordinates
        // as the stored column borders.
        AppendStaveByColumn(c, Hits().mouse_x - (Port().object_x - w.cells[kAppend].x));
        return 1;
    }
    const CellRef at = cell_ref(index);
    if (at.row < 0) return 0;
    if (style < 0) {
        StylesListClick(c, at.row, shift, twice);
        return 1;
    }
    const StyleColumn col = column_at(style, at.col);
    if (col == StyleColumn::Number) {
        // The nearest boundary between rows; within a quarter row of it, an insertion point.
        const int dy = Hits().mouse_y - Port().object_y;
        // With rows of 14 a quarter is 3: 0 to 3 is the boundary above, 11 and more the boundary
        // below, and 4 to 10 selects the row itself.
        const int q = w.row_height / 4;
        if (dy <= q)
            StaveRowClick(c, at.row, -1);
        else if (dy >= w.row_height - q)
            StaveRowClick(c, at.row + 1, -1);
        else
            StaveRowClick(c, at.row, at.row);
        return 1;
    }
    if (col == StyleColumn::Voice) {
        VoiceColumnToggle(style, at.row);
        redraw(c);
        return 1;
    }
    if (is_group_column(col)) {
        // With the button still held the group follows the mouse; after a short click the bit is
        // simply flipped.
        if (app::StillDown()) {
            HeldGroup h{style, at.row, app::Mouse().lastMousePoint.y, w.row_height, group_mask(col)};
            EditorWindow* ew = EditorWindowOfContent(c);
            if (ew && ew->record) app::TrackMouseWhileDown(ew->record, follow_group, &h);
        } else {
            GroupColumnToggle(style, at.row, group_mask(col));
        }
        redraw(c);
        return 1;
    }
    return 0; // value cells: the view engine drags or types the value
}

int32_t cell_handler(int32_t event, int32_t a, int32_t b, SpecEntry* e, uint8_t*) {
    // Handles the events of all cells. The meaning of a and b depends on the event: the drawing
    // position for kValueDraw, the new value in a for kValueSet, mode and amount for
    // kValueChangeBy. Entries that are not in the grid are ignored.
    const int index = cell_index(e);
    uint8_t* c = CurrentContent();
    if (index < 0 || !c) return 0;
    const int32_t style = StylesWindowSubject(c);
    const CellRef at = cell_ref(index);
    const StyleColumn col = style >= 0 && at.row >= 0 ? column_at(style, at.col) : StyleColumn::Number;
    switch (event) {
    case kValueDraw: {
        if (!Port().drawing) return 0;
        const PortState& p = Port();
        if (index == kCorner) {
            app::EraseBox(a, b, p.cell_width, p.cell_height);
            app::FrameBox(a + 2, b + 2, p.cell_width - 4, p.cell_height - 4);
        } else if (index == kHeaderName) {
            app::EraseBox(a, b, p.cell_width, p.cell_height);
            app::FrameBox(a, b, p.cell_width, p.cell_height);
            app::DrawStringTransparent(a + 3, b + 1, StyleFieldText(style));
        } else if (index == kAppend) {
            app::EraseBox(a, b, p.cell_width, p.cell_height);
        } else if (style < 0) {
            const WindowState& w = state();
            // A cell may outlast its row, as ResetScoreStylesWindow clears the list without a new
            // layout.
            if (at.row >= int(w.list_rows.size())) return 0;
            const uint8_t* s = GetScoreStyle(w.list_rows[size_t(at.row)]);
            const bool sel = s[sty::kFlags] & sty::kSelected;
            draw_text_cell(a, b, p.cell_width,
                           at.col == 0 ? StyleName(s) : (s[sty::kKind] == sty::kMapped ? "mapped" : "normal"),
                           sel);
        } else {
            draw_stave_cell(style, at.row, col, a, b, p.cell_width);
        }
        return 0;
    }
    case kValueGet:
        return style >= 0 && at.row >= 0 ? StaveCellValue(style, at.row, col) : 0;
    case kValueSet:
        if (style >= 0 && at.row >= 0 && is_value_column(col)) {
            SetStaveCellValue(style, at.row, col, a);
            redraw(c);
        }
        return 0;
    case kValueChangeBy: {
        // Mode 0 sets the value, the others step it (clicks, drags and typed entry come here).
        if (style < 0 || at.row < 0 || !is_value_column(col)) return 0;
        const int32_t now = StaveCellValue(style, at.row, col);
        // Clamped before the comparison, so a step at the limit counts as no change and does not
        // renew the sequences. Size 14 stepped by 5 becomes 15 and returns 1; the next step finds
        // 15 again and returns 0.
        const int32_t next = std::clamp(a == 0 ? b : now + b, StaveCellMinimum(col), StaveCellMaximum(col));
        if (next == now) return 0;
        SetStaveCellValue(style, at.row, col, next);
        redraw(c);
        return 1;
    }
    case kValueStep:
        return 1;
    case kValueTypable:
        return style >= 0 && at.row >= 0 && is_value_column(col);
    case kValueMinimum:
        return style >= 0 && at.row >= 0 ? StaveCellMinimum(col) : 0;
    case kValueMaximum:
        return style >= 0 && at.row >= 0 ? StaveCellMaximum(col) : 0;
    case kValueClick:
        return click_cell(index, c);
    default:
        return 0;
    }
}

// ---- The window's menus ----

int16_t ask_or(int16_t a, int (*run)(uint8_t*, int, bool), int item) {
    // One entry point serves three uses of a menu function. No item carries a check mark, so that
    // question gets 0; the other two differ in the ask argument.
    if (a & app::kMenuAsksChecked) return 0;
    return int16_t(run(content_now(), item, (a & app::kMenuAsksEnabled) != 0));
}

// A macro, because each menu entry needs its own function with the item number built in; a lambda
// capturing the number could not become a plain function pointer.
#define NEW_ITEM(T, N)                                                                                       \
    app::MenuItem {                                                                                          \
        app::kMenuCommand, [](int16_t a) -> int16_t { return ask_or(a, StylesNewMenu, N); }, nullptr, T,     \
            app::kMenuAsksEnabled                                                                            \
    }
#define EDIT_ITEM(T, N)                                                                                      \
    app::MenuItem {                                                                                          \
        app::kMenuCommand, [](int16_t a) -> int16_t { return ask_or(a, StylesEditMenu, N); }, nullptr, T,    \
            app::kMenuAsksEnabled                                                                            \
    }

// The numbers, not the positions, reach StylesNewMenu, so entries can be moved but must keep their
// number.
app::MenuItem g_new[] = {NEW_ITEM(" Duplicate Style", 0),
                         NEW_ITEM(" Single Stave Style", 1),
                         NEW_ITEM(" Dual Stave Style", 2),
                         NEW_ITEM(" Mapped Style", 3),
                         {app::kMenuCommand, nullptr, nullptr, "-", 0},
                         NEW_ITEM(" Insert Voice", 4),
                         NEW_ITEM(" Insert Stave", 5),
                         NEW_ITEM(" Insert Drum Group", 6),
                         {app::kMenuCommand, nullptr, nullptr, "-", 0},
                         NEW_ITEM(" Delete Style", 7),
                         {}};
// Items 0 to 4 exist in both list_edit and stave_edit and must mean the same in each; 5 to 7 are
// handled by list_edit alone.
app::MenuItem g_edit[] = {EDIT_ITEM(" Cut|^X|Cuts the selection and moves it on the Clipboard", 0),
                          EDIT_ITEM(" Copy|^C|Copies the selection to the Clipboard", 1),
                          EDIT_ITEM(" Paste|^V|Inserts the Clipboard contents at the insertion point", 2),
                          EDIT_ITEM(" Clear|BS|Deletes the selection", 3),
                          {app::kMenuCommand, nullptr, nullptr, "-", 0},
                          EDIT_ITEM(" Select &All|^A|Selects all Objects or text", 4),
                          EDIT_ITEM(" Toggle Selection", 5),
                          EDIT_ITEM(" Select Used", 6),
                          EDIT_ITEM(" Select Unused", 7),
                          {}};
app::MenuItem g_bar[] = {
    {app::kMenuSubmenu, nullptr, g_new, " &New", 0}, {app::kMenuSubmenu, nullptr, g_edit, " &Edit ", 0}, {}};
#undef NEW_ITEM
#undef EDIT_ITEM

void attach_menus(uint8_t* c) {
    EditorWindow* w = EditorWindowOfContent(c);
    // Leaves a menu that is already there, so this may be called as often as needed.
    if (w && w->record && !w->record->menus) w->record->menus = g_bar;
}

bool linked(const uint8_t* c) {
    return c[content::kLinks] & kStylesLinked;
}

int16_t instrument_style(int32_t object) {
    const song::Addr o = song::EnvObjectByNumber(object);
    // The style number is the 16-bit word at offset 92, so the object must have at least 94 bytes.
    // Without a usable object the answer is style 0.
    if (!o || !S() || o == song::NullObject(S()) || song::ObjectByteSize(S(), o) < 94) return 0;
    return int16_t(le16(S()->ptr(o) + 92));
}

int32_t style_of_sequence(int32_t n) {
    // Sequence numbers are multiples of four, so others are refused along with unused slots; -1
    // then fails the caller's validity test. A sequence with an empty score area has no style of
    // its own yet and takes that of its track's instrument.
    if (!S() || n < 0 || (n & 3) || song::SequenceSlotState(n) > 1) return -1;
    const uint8_t* h = S()->ptr(song::SequenceByNumber(n));
    if (le16(h + seqscore::kAreaSize) == 0) return instrument_style(le16(h + seqscore::kTrackObject));
    return le16(h + seqscore::kStyle);
}

void handle_messages(uint8_t* c) {
    // Runs through the delivered messages up to the one with code 0, skipping those for other
    // songs. The held bit is removed first, so that a held message is recognised like any other.
    const int32_t shown = StylesWindowSubject(c);
    for (const InternalMessage* m = DeliveredMessages(); m->code; ++m) {
        if (m->song != S()) continue;
        const uint16_t code = uint16_t(m->code & ~kMsgHeld);
        switch (code) {
        case kMsgStyleChanged:
            // A linked window follows a style change aimed at another window. Other changes merely
            // repaint, and only where it shows: the same style, a negative subject, or list mode.
            if (linked(c) && m->target && m->target != c) {
                if (IsScoreStyleValid(m->subject)) SetStylesWindowSubject(c, m->subject);
            } else if (m->target == c || !m->target) {
                if (m->subject == shown || m->subject < 0 || shown < 0) redraw(c);
            }
            break;
        case kMsgTrack:
        case kMsgInstrument:
            if (linked(c) && song::Services().current_instrument_number) {
                const int16_t s = instrument_style(song::Services().current_instrument_number());
                if (IsScoreStyleValid(s)) SetStylesWindowSubject(c, s);
            }
            break;
        case kMsgDrumGroup:
            redraw(c);
            break;
        case kMsgSelection:
        case 73:
            // Messages this window sent itself are ignored, or its own action would change the
            // subject under the user.
            if (linked(c) && m->target != c) {
                const int32_t s = style_of_sequence(m->subject);
                if (IsScoreStyleValid(s)) SetStylesWindowSubject(c, s);
            }
            break;
        default:
            break;
        }
    }
}

void install_hooks() {
    ScoreStyleHooks& h = ScoreStyles().hooks;
    h.post_style_changed = [](int32_t style, int32_t value) {
        // The current content goes along as the target, which lets handle_messages tell the window
        // that caused the change from the linked ones that should follow it.
        PostMsgToWindowValue(kMsgStyleChanged, CurrentContent(), style, value);
    };
    h.post_message = [](int code, int32_t subject) { PostSongMsgValue(uint16_t(code), subject); };
    h.active_window_kind = [] {
        const uint8_t* c = CurrentContent();
        if (!c) return 0;
        const int id = ContentType(c) & content::kTypeIdMask;
        return id == kScoreTemplate ? 1 : id == kStylesWindowTemplate ? 2 : 0;
    };
    h.styles_window_shows_style = [] {
        const uint8_t* c = content_now();
        return c && StylesWindowSubject(c) >= 0;
    };
    h.styles_window_reset_selection = [] {
        // 0x7F lies beyond the last row, so StylesWindowSelection cuts both ends to the row count:
        // with three rows this becomes an insertion point at 3, behind the last one.
        if (uint8_t* c = content_now()) c[kStylesSelStart] = c[kStylesSelEnd] = 0x7F;
    };
    h.styles_window_show = [](int32_t style) {
        if (uint8_t* c = content_now()) SetStylesWindowSubject(c, style);
    };
    // Measured where a drawing is under way; a click that opens the popup has no font at hand,
    // and a plain character estimate keeps its names whole.
    h.text_width = [](const char* t) {
        return app::Gdi().device ? int(app::TextWidth(t)) : int(std::strlen(t)) * 8;
    };
}

WindowState& state() {
    // Built on the first call, with the two handlers the grid needs, and kept until the program
    // ends. The address of the grid's root given out by InstallScoreStylesWindow therefore stays
    // valid.
    static WindowState s(cell_handler, styles_proc);
    return s;
}

} // namespace

int32_t ScoreStylesWindowHandler(uint8_t* c, int32_t, int32_t, int32_t, int32_t mode) {
    if (!c) return 0;
    // Done on every call rather than once, since the window record may not be there yet on an
    // earlier one.
    attach_menus(c);
    if (mode == kProcDelivery) handle_messages(c);
    return 0;
}

void* OpenScoreStylesWindow(int32_t style) {
    if (!S()) return nullptr;
    // The standard styles are created before the window is looked up, so there is something to
    // show even in a song without styles. The subject is set afterwards because the window found
    // may be showing another style. Without a song the result is null.
    CreateDefaultScoreStyles();
    app::WindowRecord* r = FindOpenWindowOfType(kStylesWindowType, style, kFindFront | kFindOpen);
    if (EditorWindow* w = r ? EditorWindowOfRecord(r) : nullptr) {
        SetStylesWindowSubject(w->content(), style);
        attach_menus(w->content());
    }
    return r;
}

void ResetScoreStylesWindow() {
    // Drops what refers to the styles of the song so far: the copied stave records and the style
    // numbers of the list rows.
    state().clipboard.clear();
    state().list_rows.clear();
}

void InstallScoreStylesWindow() {
    SetTemplateProcedure(kStylesWindowTemplate, ScoreStylesWindowHandler);
    SetTemplateObjectList(kStylesWindowTemplate, &state().grid.root);
    install_hooks();
    Clipboard().copy_score_styles = CopySelectedScoreStyles;
    MessageQueue().services.score_after_dispatch = [] {
        // Pending style changes are collected and applied once the messages have been dispatched,
        // if the lowest bit asks for it.
        if (ScoreStyles().pending_updates & 1) ApplyPendingStyleChanges();
    };
    SetCommandHandler(
        kCommandOpenStyles,
        [](int) {
            OpenScoreStylesWindow(0);
            return 1;
        },
        0);
}

} // namespace mizar::score
