/*
 * Shows the current song's text styles as a grid, one row per style and one column per property,
 * and lets the user edit them. On each pass styles_proc measures the font, has lay_out rebuild the
 * row list and cell positions, and walks the grid; cell_handler then answers draw, value and click
 * events by turning a cell index back into a style through that row list. Size and face edits
 * write to the style record and post kMsgTextStylesChanged, on which TextStylesWindowHandler
 * redraws. Layout and the text being typed live in one static WindowState, and
 * InstallTextStylesWindow connects the procedures to the window's template.
 */
#include "score/window/text_styles_window.h"

#include <algorithm>
#include <cstring>

#include "app/menu_items.h"
#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "platform/core/byteorder.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "score/text/text_events.h"
#include "score/text/text_styles.h"
#include "song/model_state.h"
#include "viewengine/cell_grid.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/hit_test.h"
#include "viewengine/messages.h"
#include "viewengine/typed_entry.h"

namespace mizar::score {

using namespace view;

namespace {

using platform::le16;
using platform::put_le16;

// Styles beyond this many rows get no cells.
constexpr int kRows = 96;
constexpr int kCols = 9;
// Cells are numbered row by row from 0 to 863; index 864 is the single strip below the last row,
// where a double click makes a new style.
constexpr int kBelow = kRows * kCols, kCellCount = kBelow + 1;
constexpr int kHeaderHeight = 34, kLeft = 8;
constexpr int32_t kTextSize = 0;
constexpr const char* kBracketNote = "(Fonts in Brackets are not available now.)";

// A cell's place relative to the origin passed to styles_proc. Only cells marked `shown` pass the
// filter given to the grid walk.
struct CellSpot {
    int16_t x = 0, y = 0, width = 0;
    bool shown = false;
};

int32_t cell_handler(int32_t event, int32_t a, int32_t b, SpecEntry* e, uint8_t*);
void styles_proc(SpecEntry*, int32_t x, int32_t y, uint8_t*);

// The sizes here are starting values that styles_proc replaces. `edit` is the buffer handed to the
// typed entry, so it has to outlive begin_edit; being part of the static state, it does.
struct WindowState {
    CellGrid<kCellCount> grid{cell_handler, styles_proc};
    CellSpot cells[kCellCount];
    int row_height = 14, char_width = 7, header = kHeaderHeight;
    std::vector<int32_t> rows;
    char edit[32] = {};
    int32_t edit_style = -1;
    bool edit_sample = false;
};
WindowState& state() {
    static WindowState s;
    return s;
}

song::SongArena* S() {
    return song::CurrentSong();
}

void redraw(uint8_t* content) {
    EditorWindow* w = content ? EditorWindowOfContent(content) : nullptr;
    // No background erase is asked for, as styles_proc clears its own area when drawing.
    if (w && w->record && w->record->window) gui::InvalidateRect(w->record->window, nullptr, false);
}

bool is_styles_content(const uint8_t* c) {
    return c && (ContentType(c) & content::kTypeIdMask) == kTextStylesTemplate;
}

// Tries the current content, then that of the current window. Null means neither is a text style
// list, and the menu items are then disabled.
uint8_t* content_now() {
    if (uint8_t* c = CurrentContent(); is_styles_content(c)) return c;
    EditorWindow* w = EditorWindowOfRecord(app::CurrentWindowRecord());
    return w && is_styles_content(w->content()) ? w->content() : nullptr;
}

// The widths are brought up to date before the message is posted, so whoever acts on it finds them
// current.
void changed(int32_t style) {
    UpdateTextWidths(style, true);
    PostSongMsgValue(kMsgTextStylesChanged, style);
}

void lay_out(const uint8_t* c) {
    WindowState& w = state();
    w.rows = TextStyleRows(c);
    // All cells are hidden first, so rows left over from a longer list do not stay in the walk.
    for (CellSpot& s : w.cells)
        s.shown = false;
    const int rows = std::min<int>(int(w.rows.size()), kRows);
    int cx = kLeft;
    const auto& cols = TextStyleColumns();
    for (size_t k = 0; k < cols.size(); ++k) {
        const int width = cols[k].chars * w.char_width;
        // With 7-pixel characters the 24-character name column is 168 wide, so the sample column
        // starts at 8 + 168 = 176. Row 2, with 14-pixel rows under a header of 34, starts at 62.
        for (int r = 0; r < rows; ++r)
            w.cells[size_t(r) * kCols + k] = {int16_t(cx), int16_t(w.header + r * w.row_height),
                                              int16_t(width), true};
        cx += width;
    }
    // The strip follows the last row directly and spans all the columns.
    w.cells[kBelow] = {int16_t(kLeft), int16_t(w.header + rows * w.row_height), int16_t(cx - kLeft), true};
}

// Steps across the columns with the same widths as lay_out, so that headings stand over their
// cells; the two have to change together.
void draw_headers(int32_t x, int32_t y) {
    const WindowState& w = state();
    app::DrawStringTransparent(x + kLeft, y + 2, kBracketNote);
    int cx = x + kLeft;
    for (const TextStyleColumnInfo& ci : TextStyleColumns()) {
        app::DrawStringTransparent(cx + 2, y + w.header - w.row_height - 1, ci.header);
        cx += ci.chars * w.char_width;
    }
    app::DrawLine(x, y + w.header - 1, cx, y + w.header - 1);
}

void styles_proc(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    WindowState& w = state();
    uint8_t* c = CurrentContent();
    if (!c || !S()) return;
    const int32_t previous = app::SetFontSize(kTextSize);
    w.row_height = std::max<int>(14, app::Gdi().line_height + 2);
    w.char_width = std::max<int>(6, app::Gdi().char_width);
    // Leaves room for the bracket note and the column headings: rows of 14 keep the header at 34,
    // rows of 18 raise it to 42.
    w.header = std::max(kHeaderHeight, 2 * w.row_height + 6);
    // Layout is done even on a pass that does not draw, because the walk below uses the positions.
    lay_out(c);
    if (Port().drawing) {
        app::EraseBox(x, y, 2000, 2000);
        draw_headers(x, y);
    }
    w.grid.walk(w.cells, x, y, int16_t(w.row_height), [](const CellSpot& s) { return s.shown; });
    app::SetFontSize(previous);
}

// Runs when the typed entry ends. The style is looked up again rather than kept as a pointer, and
// if it no longer exists the text is dropped. Trailing blanks are removed first.
void end_edit() {
    WindowState& w = state();
    uint8_t* r = TextStylePtr(w.edit_style);
    if (!r) return;
    std::string text = w.edit;
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (w.edit_sample) {
        // The whole field is cleared first, so a shorter sample leaves no tail of the old one, and
        // copying at most kSampleSize - 1 bytes keeps it terminated.
        std::memset(r + tstyle::kSample, 0, tstyle::kSampleSize);
        std::memcpy(r + tstyle::kSample, text.data(), std::min(text.size(), tstyle::kSampleSize - 1));
        PostSongMsgValue(kMsgTextStylesChanged, w.edit_style);
    } else {
        RenameTextStyle(w.edit_style, text);
    }
}

// Copies the name or sample into the shared edit buffer and starts typing there; the record itself
// changes only in end_edit.
void begin_edit(int32_t style, bool sample) {
    WindowState& w = state();
    const uint8_t* r = TextStylePtr(style);
    if (!r) return;
    std::memset(w.edit, 0, sizeof w.edit);
    const size_t at = sample ? tstyle::kSample : tstyle::kName;
    // One byte less than the field, for the terminator. As `edit` has 32 bytes, neither field size
    // may exceed 32.
    const size_t size = sample ? tstyle::kSampleSize - 1 : tstyle::kNameSize - 1;
    std::memcpy(w.edit, r + at, strnlen(reinterpret_cast<const char*>(r + at), size));
    w.edit_style = style, w.edit_sample = sample;
    SpecBeginTextEntry(w.edit, int32_t(size), nullptr);
    EntryField().end_routine = end_edit;
}

// Answers 1 when the click was used and 0 when it was not.
int32_t click_cell(int index, uint8_t* c) {
    WindowState& w = state();
    const bool twice = app::Mouse().clickKind == 2;
    if (index == kBelow) {
        if (twice && NewTextStyle() >= 0) redraw(c);
        return 1;
    }
    // Index 20 is row 2, column 2, the font cell of the third style listed.
    const int row = index / kCols, col = index % kCols;
    if (row >= int(w.rows.size())) return 0;
    const int32_t style = w.rows[size_t(row)];
    const TextStyleColumn column = TextStyleColumns()[size_t(col)].column;
    switch (column) {
    case TextStyleColumn::Name:
        if (twice) TextStyleNameDoubleClick(c, style);
        return 1;
    case TextStyleColumn::Sample:
        if (twice) begin_edit(style, true);
        return 1;
    // Clicks do nothing here; the size is changed through the value events in cell_handler.
    case TextStyleColumn::Font:
    case TextStyleColumn::Size:
        return 0;
    // The remaining columns are the face boxes, where a single click is enough.
    default:
        TextStyleToggleFace(style, column);
        redraw(c);
        return 1;
    }
}

int32_t cell_handler(int32_t event, int32_t a, int32_t b, SpecEntry* e, uint8_t*) {
    WindowState& w = state();
    const int index = w.grid.index_of(e);
    uint8_t* c = CurrentContent();
    // An entry that is not one of the grid's cells has a negative index.
    if (index < 0 || !c) return 0;
    const int row = index / kCols, col = index % kCols;
    // The index test is needed besides the row test: index 864 works out as row 96, which would
    // pass as a real row in a list of more than 96 styles.
    const bool cell = index < kBelow && row < int(w.rows.size());
    // Name is only a filler for the strip below the rows, so tests on the column go together with
    // `cell`.
    const TextStyleColumn column = cell ? TextStyleColumns()[size_t(col)].column : TextStyleColumn::Name;
    switch (event) {
    case kValueDraw: {
        if (!Port().drawing) return 0;
        const PortState& p = Port();
        // Erased before the `cell` test, so the strip below the rows is cleared as well.
        app::EraseBox(a, b, p.cell_width, p.cell_height);
        if (!cell) return 0;
        const int32_t style = w.rows[size_t(row)];
        if (const uint8_t face = TextStyleColumnFace(column)) {
            // In a row 14 high the frame is 10 square and the fill 6 square, which leaves 2 pixels
            // clear on each side.
            app::FrameBox(a + 4, b + 2, p.cell_height - 4, p.cell_height - 4);
            const uint8_t* r = TextStyleByNumber(style);
            if (r && (r[tstyle::kFace] & face))
                app::FillBox(a + 6, b + 4, p.cell_height - 8, p.cell_height - 8);
            return 0;
        }
        app::DrawStringTransparent(a + 2, b + 1, TextStyleCellText(style, column));
        return 0;
    }
    case kValueGet:
        if (cell && column == TextStyleColumn::Size)
            return int16_t(le16(TextStyleByNumber(w.rows[size_t(row)]) + tstyle::kPoints));
        return 0;
    case kValueChangeBy: {
        if (!cell || column != TextStyleColumn::Size) return 0;
        uint8_t* r = TextStylePtr(w.rows[size_t(row)]);
        if (!r) return 0;
        const int32_t now = int16_t(le16(r + tstyle::kPoints));
        // When `a` is 0, `b` is the new size itself; otherwise it is a step from the present one.
        // From 12, a step of -20 stops at 1.
        const int32_t next = std::clamp(a == 0 ? b : now + b, 1, 127);
        // An unchanged size posts no message and causes no redraw.
        if (next == now) return 0;
        put_le16(r + tstyle::kPoints, uint16_t(next));
        changed(w.rows[size_t(row)]);
        redraw(c);
        return 1;
    }
    case kValueStep:
        return 1;
    case kValueTypable:
        return cell && column == TextStyleColumn::Size;
    // These two limits match the clamp in kValueChangeBy and need to stay in step with it.
    case kValueMinimum:
        return 1;
    case kValueMaximum:
        return 127;
    case kValueClick:
        return click_cell(index, c);
    default:
        return 0;
    }
}

// One entry point for the three uses of a menu item: asking for its check mark, asking whether it
// is enabled, and carrying it out. The questions come first, so that asking never runs the
// command.
int16_t menu_item(int16_t a, int item) {
    if (a & app::kMenuAsksChecked) return int16_t(TextStylesMenu(content_now(), item, true));
    if (a & app::kMenuAsksEnabled) return content_now() != nullptr;
    return int16_t(TextStylesMenu(content_now(), item));
}

// The numbers passed to menu_item are the cases of TextStylesMenu. Only the reference item asks
// for a check mark, as it alone switches a setting. An empty item ends the list.
app::MenuItem g_new[] = {{app::kMenuCommand, [](int16_t a) -> int16_t { return menu_item(a, 0); }, nullptr,
                          " New Text Style", app::kMenuAsksEnabled},
                         {app::kMenuCommand, nullptr, nullptr, "-", 0},
                         {app::kMenuCommand, [](int16_t a) -> int16_t { return menu_item(a, 1); }, nullptr,
                          " Show Font References", app::kMenuAsksEnabled | app::kMenuAsksChecked},
                         {app::kMenuCommand, [](int16_t a) -> int16_t { return menu_item(a, 2); }, nullptr,
                          " Delete Unused References", app::kMenuAsksEnabled},
                         {}};
app::MenuItem g_bar[] = {{app::kMenuSubmenu, nullptr, g_new, " &New", 0}, {}};

void attach_menus(uint8_t* c) {
    EditorWindow* w = EditorWindowOfContent(c);
    // A record that already has menus keeps them, so this can run on every handler call.
    if (w && w->record && !w->record->menus) w->record->menus = g_bar;
}

// Within a group by name, without case.
void sort_by_name(std::vector<int32_t>& v) {
    // The sort is stable, so names that differ only in case stay in table order. The cast to
    // uint8_t matters because tolower is undefined for negative char values.
    std::stable_sort(v.begin(), v.end(), [](int32_t a, int32_t b) {
        std::string x = TextStyleName(a), y = TextStyleName(b);
        for (char& ch : x)
            ch = char(std::tolower(uint8_t(ch)));
        for (char& ch : y)
            ch = char(std::tolower(uint8_t(ch)));
        return x < y;
    });
}

} // namespace

// The order here gives a cell's column number its meaning, and there have to be exactly kCols
// entries, since lay_out writes each row in steps of kCols. Widths are in characters, 79 in all.
const std::vector<TextStyleColumnInfo>& TextStyleColumns() {
    static const std::vector<TextStyleColumnInfo> cols = {
        {TextStyleColumn::Name, "Text Style", 24}, {TextStyleColumn::Sample, "Sample", 14},
        {TextStyleColumn::Font, " Font", 20},      {TextStyleColumn::Size, " Size", 6},
        {TextStyleColumn::Bold, "B", 3},           {TextStyleColumn::Underline, "U", 3},
        {TextStyleColumn::Italic, "I", 3},         {TextStyleColumn::Boxed, "[]", 3},
        {TextStyleColumn::Circled, "()", 3}};
    return cols;
}

// Answers 0 for a column that is not a face box, which callers use as the test for one.
uint8_t TextStyleColumnFace(TextStyleColumn column) {
    switch (column) {
    case TextStyleColumn::Bold:
        return tstyle::kBold;
    case TextStyleColumn::Underline:
        return tstyle::kUnderline;
    case TextStyleColumn::Italic:
        return tstyle::kItalic;
    case TextStyleColumn::Boxed:
        return tstyle::kBoxed;
    case TextStyleColumn::Circled:
        return tstyle::kCircled;
    default:
        return 0;
    }
}

// System styles come first in table order, then the others by name, then font references by name
// if the window shows them. Null content leaves the references out.
std::vector<int32_t> TextStyleRows(const uint8_t* c) {
    std::vector<int32_t> system, others, references;
    const int32_t end = S() ? int32_t(song::TableByteSize(kTableTextStyles)) : 0;
    // A style's number is its byte offset in a table of 4-byte entries, so a 12-byte table holds
    // styles 0, 4 and 8.
    for (int32_t n = 0; n < end; n += 4) {
        const uint8_t* r = TextStylePtr(n);
        // Numbers without a record are skipped, so a row's position cannot be worked out from the
        // style number.
        if (!r) continue;
        // The system flag is tested first and wins if both flags are set.
        const uint16_t flags = le16(r + tstyle::kFlags);
        (flags & tstyle::kSystem          ? system
         : flags & tstyle::kFontReference ? references
                                          : others)
            .push_back(n);
    }
    sort_by_name(others);
    sort_by_name(references);
    std::vector<int32_t> rows = system;
    rows.insert(rows.end(), others.begin(), others.end());
    if (c && (c[kTextStylesFlags] & kShowFontReferences))
        rows.insert(rows.end(), references.begin(), references.end());
    return rows;
}

std::string TextStyleCellText(int32_t style, TextStyleColumn column) {
    const uint8_t* r = TextStyleByNumber(style);
    if (!r) return "";
    // Bounded by the field size, so a field filled to its last byte needs no terminator.
    auto text = [&](size_t at, size_t size) {
        return std::string(reinterpret_cast<const char*>(r + at),
                           strnlen(reinterpret_cast<const char*>(r + at), size));
    };
    switch (column) {
    case TextStyleColumn::Name:
        return text(tstyle::kName, tstyle::kNameSize);
    case TextStyleColumn::Sample:
        return text(tstyle::kSample, tstyle::kSampleSize);
    case TextStyleColumn::Font: {
        const std::string font = text(tstyle::kFont, tstyle::kFontSize);
        // Brackets mark a font that FindFont does not know, as the note in the header explains.
        return FindFont(font) < 0 ? "(" + font + ")" : font;
    }
    case TextStyleColumn::Size:
        return std::to_string(int16_t(le16(r + tstyle::kPoints)));
    default:
        return "";
    }
}

// Only ordinary styles can be renamed; system styles and font references bring up an alert and
// answer 0.
int TextStyleNameDoubleClick(uint8_t* c, int32_t style) {
    const uint8_t* r = TextStylePtr(style);
    if (!r) return 0;
    const uint16_t flags = le16(r + tstyle::kFlags);
    if (flags & tstyle::kSystem) {
        app::ShowAlert(1, kAlertSystemStyleName);
        return 0;
    }
    if (flags & tstyle::kFontReference) {
        app::ShowAlert(1, kAlertReferenceName);
        return 0;
    }
    (void)c;
    begin_edit(style, false);
    return 1;
}

void TextStyleToggleFace(int32_t style, TextStyleColumn column) {
    uint8_t* r = TextStylePtr(style);
    const uint8_t face = TextStyleColumnFace(column);
    if (!r || !face) return;
    // Flips just this face bit, so a second click restores it and the other faces are untouched.
    r[tstyle::kFace] ^= face;
    changed(style);
}

int TextStylesMenu(uint8_t* c, int item, bool ask_checked) {
    if (!c) return 0;
    // Only item 1 can be checked; answering this changes nothing.
    if (ask_checked) return item == 1 && (c[kTextStylesFlags] & kShowFontReferences);
    switch (item) {
    case 0:
        NewTextStyle();
        break;
    case 1:
        // The flag is kept in the window's content, and TextStyleRows reads it at the next layout.
        c[kTextStylesFlags] ^= kShowFontReferences;
        break;
    case 2:
        DeleteUnusedFontReferences(true);
        break;
    default:
        return 0;
    }
    redraw(c);
    return 1;
}

// Redraws when a delivered message reports changed text styles in the current song. The held bit
// is masked off before comparing, so held messages count too, and a zero code ends the list.
int32_t TextStylesWindowHandler(uint8_t* c, int32_t, int32_t, int32_t, int32_t mode) {
    if (!c) return 0;
    attach_menus(c);
    if (mode == kProcDelivery)
        for (const InternalMessage* m = DeliveredMessages(); m->code; ++m)
            if (m->song == S() && uint16_t(m->code & ~kMsgHeld) == kMsgTextStylesChanged) redraw(c);
    return 0;
}

// Needs a current song. The default styles are created before the window is looked up, so they are
// there for its first layout.
void* OpenTextStylesWindow() {
    if (!S()) return nullptr;
    CreateDefaultTextStyles();
    app::WindowRecord* r = FindOpenWindowOfType(kTextStylesWindowType, 0, kFindFront | kFindOpen);
    if (EditorWindow* w = r ? EditorWindowOfRecord(r) : nullptr) attach_menus(w->content());
    return r;
}

// The template is given the grid root inside the static state, which lasts as long as the program.
// The two callbacks let the text style code post song messages and the text events code measure
// text.
void InstallTextStylesWindow() {
    SetTemplateProcedure(kTextStylesTemplate, TextStylesWindowHandler);
    SetTemplateObjectList(kTextStylesTemplate, &state().grid.root);
    TextStyleCallbacks().post = [](int code, int32_t subject) { PostSongMsgValue(uint16_t(code), subject); };
    TextEvents().measure = MeasureScoreText;
}

int32_t MeasureScoreText(const std::string& text, const TextFontRef& font) {
    const ResolvedTextFont f = ResolveTextFont(font);
    gui::TextStyle style;
    style.pixel_height = f.points;
    style.bold = f.face & tstyle::kBold;
    style.italic = f.face & tstyle::kItalic;
    // Borrows the characters of `f.family`, so `f` has to live until the measuring call returns.
    style.family = f.family.c_str();
    return gui::MeasureText(text, style);
}

} // namespace mizar::score
