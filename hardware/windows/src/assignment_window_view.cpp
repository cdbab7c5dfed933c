// The controller assignment window on screen: the tree of zones, modes and assignments with its
// three columns, the parameter box beside it and the group settings panel below the box; clicks,
// keys and the window's menus.
#include "hardware/windows/assignment_window_view.h"

#include <algorithm>
#include <cstring>

#include "app/menu_items.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "editors/cell_drawing.h"
#include "hardware/surface/assignment_list.h"
#include "hardware/surface/transfer.h"
#include "hardware/windows/group_settings_panel.h"
#include "viewengine/editor_windows.h"
#include "viewengine/spec.h"
#include "viewengine/typed_entry.h"

namespace mizar::hardware::surface {

namespace {
// Rectangles are kept in the order they were painted, and the searches below take the first that
// fits. Where two overlap, the more specific one must therefore be pushed first.
std::vector<AssignmentWindowHit> g_hits;
// Written by each paint of the list and read by the key handling; the 10 stands in until the first
// paint.
int32_t g_rows_visible = 10;

// At least 16 pixels, more when the font needs it: a line height of 18 gives rows of 20.
int32_t row_height() {
    return std::max<int32_t>(16, app::Gdi().line_height + 2);
}
// Cuts characters off the end and measures again until the text fits. The empty test ends the loop
// even when the width is zero or negative, which can happen in a narrow column.
std::string fit(std::string text, int32_t width) {
    while (!text.empty() && app::TextWidth(text) > width)
        text.pop_back();
    return text;
}
// The in-place entry of a Message, Touched, Controller name or Short name field.
char g_entry[1000];
// The end routine of the entry takes no arguments, so the field being edited and the kind of store
// it needs are kept here from opening to closing.
uint8_t g_entry_tag = 0;
bool g_entry_message = false;
// Runs when the entry opened by BeginAssignmentFieldEntry ends. The text is stored before the
// rebuild, so the rebuilt list can already show it.
void entry_done() {
    if (g_entry_message)
        EditMessageField(g_entry_tag, g_entry);
    else
        EditTextField(g_entry_tag, g_entry);
    RebuildAssignmentWindow();
}

// Group settings fields as the panel draws them: where each went, by its cell of the table.
editors::CellValueRoutine g_group_field_next = nullptr;
// Takes the place of the cell value routine while DrawAssignmentBox draws the settings panel: it
// notes where a field went, then hands the drawing on to the routine it displaced.
void note_group_field(view::SpecEntry* spec, int32_t x, int32_t y, uint8_t* data) {
    const auto* table = reinterpret_cast<const uint8_t*>(GroupSettingsRow(0));
    const auto* end = table + sizeof(int32_t) * kGroupSettings * kSurfaceGroups;
    // Fields whose data lies outside the group table are drawn but not noted, since an index
    // worked out from them would be meaningless. The end address itself is already outside.
    if (data && data >= table && data < end) {
        const view::PortState& p = view::Port();
        // The size comes from the port's cell as it is at this moment. The index counts 32-bit
        // cells from the start of the table: data 12 bytes in is cell 3.
        g_hits.push_back({x, y, p.cell_width, p.cell_height, kAssignmentGroupFieldHit,
                          int32_t((data - table) / ptrdiff_t(sizeof(int32_t)))});
    }
    if (g_group_field_next) g_group_field_next(spec, x, y, data);
}

// The keyboard's Shift extends the selection from the anchor and Ctrl toggles rows: the list's
// modifier bits (0x01 extend, 0x04 toggle while the button is down).
uint16_t list_modifiers(uint16_t keys) {
    // Shift and Ctrl together give 0x05; other modifier keys are dropped.
    return uint16_t(((keys & app::kModShift) ? 0x01 : 0) | ((keys & app::kModCtrl) ? 0x04 : 0));
}
} // namespace

const std::vector<AssignmentWindowHit>& AssignmentWindowHits() {
    return g_hits;
}

int32_t DrawAssignmentList(int32_t x, int32_t y, int32_t height) {
    const int32_t rh = row_height();
    // The columns keep their widths unless the font needs more for the titles.
    const int32_t base = x + 4 + 2 * rh;
    // Should the title measure 120 pixels, the column takes 126 and the next one starts at least
    // 129 after the base.
    const int32_t name_w = std::max<int32_t>(93, app::TextWidth("Controller name") + 6);
    const int32_t flash_x = base + std::max<int32_t>(kAssignmentFlashColumn, name_w + 3);
    // The distance between the second and third column stays fixed, so a wider first column moves
    // both to the right.
    const int32_t message_x = flash_x + (kAssignmentMessageColumn - kAssignmentFlashColumn);
    // 157 pixels for the message text, the same limit its drawing is cut to below, and 8 of
    // margin.
    const int32_t list_w = message_x + 157 - x + 8;
    app::DrawString(base + kAssignmentNameColumn, y, "Controller name");
    app::DrawString(flash_x, y, "Parameter");
    app::DrawString(message_x, y, "Message");
    y += rh + 2;
    app::DrawHLine(x, y - 2, list_w);
    const std::vector<int32_t> rows = VisibleAssignmentRows();
    // Two row heights are set aside before dividing: 200 pixels with rows of 16 give (200 - 32) /
    // 16 = 10. The minimum of 1 keeps a very low window from yielding zero or a negative count.
    g_rows_visible = std::max<int32_t>((height - 2 * rh) / rh, 1);
    AssignmentRowsVisible() = g_rows_visible;
    // The scroll position is a list row, not a place in `rows`, and may name a row that is not
    // visible. With visible rows 0, 3, 7 and scroll row 4, drawing starts at 7. The loop stops on
    // the last entry, so a scroll row past the end still shows one row; with no rows it does not
    // run.
    size_t start = 0;
    while (start + 1 < rows.size() && rows[start] < AssignmentScrollRow())
        ++start;
    for (size_t i = start; i < rows.size() && int32_t(i - start) < g_rows_visible; ++i) {
        const int32_t k = rows[i];
        const AssignmentRowText t = DrawAssignmentRow(k);
        const bool sel = AssignmentSelected(k);
        const int32_t tx = x + 4 + t.indent * rh;
        if (t.header) {
            // The triangle opens and closes the header.
            const bool open = AssignmentHeaderOpen(k);
            const int32_t cx = tx + 2, cy = y + rh / 2;
            // Five lines of 9, 7, 5, 3 and 1 pixels make the triangle: stacked downwards it points
            // down (open), side by side it points right (closed).
            for (int32_t d = 0; d < 5; ++d) {
                if (open)
                    app::DrawHLine(cx + d, cy - 2 + d, 9 - 2 * d);
                else
                    app::DrawVLine(cx + d, cy - 4 + d, 9 - 2 * d);
            }
            // Pushed before the rectangle of the whole row, which covers it too; in the other
            // order a click on the triangle would count as a click on the row.
            g_hits.push_back({tx, y, 14, rh, kAssignmentTriangleHit, k});
        }
        // A selected row is shown inverted, its texts in the highlight's text colour.
        app::PushTextColor();
        if (sel) {
            // The box is inverted before the text is drawn; done afterwards, it would invert the
            // white text as well.
            app::InvertBox(x, y, list_w, rh);
            app::SetForeColorRef(0xFFFFFF);
        }
        if (t.header) {
            app::DrawStringTransparent(tx + 16, y + 1, fit(t.name, list_w - (tx + 16 - x)));
        } else {
            app::DrawStringTransparent(tx, y + 1, fit(t.name, flash_x - tx - 3));
            app::DrawStringTransparent(flash_x, y + 1, fit(t.flash, 245));
            app::DrawStringTransparent(message_x, y + 1, fit(t.message, 157));
        }
        app::PopTextColor();
        // The hit carries the list row `k`, not the position on screen, so it stays right when the
        // list is scrolled or headers are closed.
        g_hits.push_back({x, y, list_w, rh, kAssignmentRowHit, k});
        y += rh;
    }
    return x + list_w;
}

// Draws from the selection: the first selected record supplies the values and the device whose
// group is shown. Without a selection the labels and frames remain, with empty values.
int32_t DrawAssignmentBox(int32_t x, int32_t y) {
    const int32_t rh = row_height();
    const AssignmentSummary s = AssignmentSelectionSummary();
    const std::vector<int> rows = VisibleAssignmentBoxRows();
    Handle first = s.count ? AssignmentAt(s.first) : nullptr;
    app::DrawString(x, y, s.count > 1 ? std::to_string(s.count) + " Assignments" : "Assignment");
    y += rh + 2;
    int32_t label_w = 0;
    // The widest label is measured first so that the value boxes line up in one column.
    for (int r : rows)
        label_w = std::max(label_w, app::TextWidth(AssignmentBoxRows()[r].label));
    const int32_t fx = x + label_w + 8;
    for (int r : rows) {
        const AssignmentBoxRow& row = AssignmentBoxRows()[r];
        app::DrawString(x, y, row.label);
        // A row is mixed when more than one record is selected and the summary's difference bits
        // meet the row's mask; the first record's value would then be misleading.
        const bool mixed = s.count > 1 && (s.differ & row.mask);
        std::string value = first ? AssignmentBoxValueText(r, first) : std::string();
        if (mixed) value = "(mixed)";
        app::FrameBox(fx, y - 1, 170, rh);
        app::PushTextColor();
        if (mixed) app::SetForeColorRef(0x808080);
        app::DrawStringTransparent(fx + 4, y, fit(value, 164));
        app::PopTextColor();
        g_hits.push_back({fx, y - 1, 170, rh, kAssignmentBoxHit, r});
        y += rh;
    }
    y += rh / 2;
    // The group settings of the first selected record's device; its fields are noted as they go
    // by, so that an element dragged over them finds them.
    editors::CellGlobals& cells = editors::Cells();
    const editors::CellValueRoutine kept = cells.value_routine;
    // The routine to hand on to is chosen in this order: the one already installed, the walk's
    // leaf routine, the engine's own drawing. It is settled before the replacement goes in, since
    // `kept` may be null.
    g_group_field_next = kept ? kept : view::Walk().leaf ? view::Walk().leaf : view::SpecDrawObject;
    cells.value_routine = &note_group_field;
    // The panel is as wide as the box: its value fields end where the box's fields end.
    view::PortState& port = view::Port();
    const int16_t kept_width = port.cell_width;
    // With labels 100 pixels wide the fields start at x + 108, and the cell becomes 108 + 170 =
    // 278 wide.
    port.cell_width = int16_t(fx + 170 - x);
    const int32_t below = DrawSurfaceGroupPanel(x, y, first ? AssignmentDevice(first->data) : nullptr);
    // Cell width and value routine are shared with other drawing. Left changed, later cells would
    // come out at this width and be noted as hits of this window.
    port.cell_width = kept_width;
    cells.value_routine = kept;
    return below;
}

// Searches the rectangles of the last paint; right and bottom edges are outside. On a miss `rect`
// is left untouched.
const uint8_t* AssignmentWindowGroupFieldAt(int32_t x, int32_t y, int32_t* rect) {
    for (const AssignmentWindowHit& h : g_hits) {
        if (h.what != kAssignmentGroupFieldHit || x < h.x || x >= h.x + h.w || y < h.y || y >= h.y + h.h)
            continue;
        if (rect) rect[0] = h.x, rect[1] = h.y, rect[2] = h.w, rect[3] = h.h;
        // Reverses the division in note_group_field: the cell index leads back to the cell's
        // address inside the table.
        return reinterpret_cast<const uint8_t*>(GroupSettingsRow(0) + h.index);
    }
    return nullptr;
}

// The hits are emptied first and then filled by the list and the box. Without that, rectangles of
// earlier paints would pile up and be found before the current ones.
void DrawAssignmentWindow(SurfaceWindow& w, int32_t x, int32_t y, int32_t width) {
    g_hits.clear();
    app::EraseBox(x, y, std::max(width + 8, int32_t(2000)), std::max(w.height, 2000));
    const int32_t right = DrawAssignmentList(x + 2, y + 4, w.height - 30);
    app::DrawVLine(right + 2, y, std::max(w.height, 2000));
    // With the box narrower than 12 it is not drawn and leaves no hits, so neither its rows nor
    // the group fields can be clicked or dropped on.
    if (w.tmpl.box_width >= 12) DrawAssignmentBox(right + 10, y + 4);
    if (LearnHintShown()) {
        std::string hint = LearnHintText();
        int32_t line = 0;
        // Each '|' starts a new line: "a|b" draws two. The last piece has no bar, so the end of
        // the text serves as one, and `at` then passes the size and ends the loop.
        for (size_t at = 0; at <= hint.size();) {
            size_t bar = hint.find('|', at);
            if (bar == std::string::npos) bar = hint.size();
            app::DrawString(x + 40, y + w.height - 110 + line * row_height(), hint.substr(at, bar - at));
            ++line;
            at = bar + 1;
        }
    }
}

// `row` must be a valid index of the box rows, as it is used before any test. The row must also
// have been drawn by the last paint, because the entry is placed on its rectangle; otherwise the
// answer is false.
bool BeginAssignmentFieldEntry(app::WindowRecord* record, int row) {
    const AssignmentSummary s = AssignmentSelectionSummary();
    const AssignmentBoxRow& r = AssignmentBoxRows()[row];
    if (!s.count || (r.format != kBoxMessage && r.format != kBoxText)) return false;
    for (const AssignmentWindowHit& h : g_hits) {
        if (h.what != kAssignmentBoxHit || h.index != row) continue;
        // When the selected records differ the entry starts empty instead of offering the first
        // record's text.
        const std::string now =
            (s.differ & r.mask) ? std::string() : AssignmentBoxValueText(row, AssignmentAt(s.first));
        // At most 999 bytes are copied, which leaves room for the terminating zero.
        const size_t n = std::min(now.size(), sizeof g_entry - 1);
        std::memcpy(g_entry, now.data(), n);
        g_entry[n] = '\0';
        g_entry_tag = uint8_t(r.field);
        g_entry_message = r.format == kBoxMessage;
        // Makes the content of the record's window current before the entry is opened; without a
        // record the current content stays as it is.
        if (record)
            if (view::EditorWindow* ew = view::EditorWindowOfRecord(record))
                view::SetCurrentContent(ew->content());
        const int32_t rect[4] = {h.x, h.y, 320, h.h};
        view::SpecBeginTextEntry(g_entry, 999, rect);
        view::EntryField().end_routine = &entry_done;
        return view::EntryField().open;
    }
    return false;
}

// True means the click landed on a part handled here, not that something changed.
bool ClickAssignmentWindow(int32_t mx, int32_t my, uint16_t modifiers, bool double_click,
                           app::WindowRecord* record) {
    for (const AssignmentWindowHit& h : g_hits) {
        if (mx < h.x || mx >= h.x + h.w || my < h.y || my >= h.y + h.h) continue;
        if (h.what == kAssignmentTriangleHit) {
            ToggleAssignmentHeader(h.index);
            return true;
        }
        if (h.what == kAssignmentRowHit) {
            ClickAssignmentRow(h.index, list_modifiers(modifiers), true, double_click);
            return true;
        }
        if (h.what == kAssignmentBoxHit) {
            // A click on a list or check-box row steps its value; text rows are typed into.
            const AssignmentSummary s = AssignmentSelectionSummary();
            // With nothing selected the click is used up here, before a first record is asked for.
            if (!s.count) return true;
            const AssignmentBoxRow& row = AssignmentBoxRows()[h.index];
            Handle first = AssignmentAt(s.first);
            const int32_t v = AssignmentBoxValue(h.index, first);
            if (row.format == kBoxMessage || row.format == kBoxText) {
                BeginAssignmentFieldEntry(record, h.index);
                return true;
            }
            if (row.format == kBoxCheck) AssignmentBoxChanged(v ? 0 : 1, h.index);
            // Steps upwards and wraps: in a range of 0 to 3, a 3 becomes 0. The step starts from
            // the first selected record's value, also when the others differ.
            if (row.format == kBoxList) AssignmentBoxChanged(v + 1 > row.max ? row.min : v + 1, h.index);
            return true;
        }
    }
    // A group settings field matches none of the cases above, so a click on one ends here too and
    // is left to the caller.
    return false;
}

bool AssignmentWindowKey(intptr_t key, uint16_t modifiers) {
    return AssignmentListKey(int32_t(key), list_modifiers(modifiers), g_rows_visible);
}

namespace {
// The menu asks with 0x100 whether an item is enabled and with 0x200 whether it is checked.
bool asks_enabled(int16_t a) {
    // Both bits are compared, so a word with 0x100 and 0x200 set together does not count as this
    // question.
    return (a & 0x300) == app::kMenuAsksEnabled;
}
bool asks_checked(int16_t a) {
    return (a & 0x300) == app::kMenuAsksChecked;
}
// The handlers below act on the current surface window's kind, so with another window in front
// they answer 0 and do nothing.
bool assignments_in_front() {
    SurfaceWindow* w = CurrentSurfaceWindow();
    return w && w->kind == kAssignmentWindow;
}
// The pattern of the handlers below: the two questions are answered without side effects, and the
// command runs only when neither was asked. Moving the action above the tests would run it
// whenever the menu asks for its state.
int16_t asg_cut(int16_t a) {
    if (!assignments_in_front()) return 0;
    if (asks_checked(a)) return 0;
    if (asks_enabled(a)) return SelectedAssignmentCount() > 0 ? 1 : 0;
    // Clearing depends on the copy: a negative answer from it leaves the selection where it is.
    if (CopyAssignments() >= 0) ClearSelectedAssignmentsCommand();
    return 1;
}
int16_t asg_copy(int16_t a) {
    if (!assignments_in_front()) return 0;
    if (asks_checked(a)) return 0;
    if (asks_enabled(a)) return SelectedAssignmentCount() > 0 ? 1 : 0;
    CopyAssignments();
    return 1;
}
int16_t asg_paste(int16_t a) {
    if (!assignments_in_front()) return 0;
    if (asks_checked(a)) return 0;
    // Available only while the surface clipboard holds assignments; other kinds of content leave
    // the item disabled.
    if (asks_enabled(a)) return SurfaceClipboard().kind == kClipKindAssignments ? 1 : 0;
    const int32_t at = FirstSelectedAssignment();
    // A position at or past the end goes on as -1: with 5 assignments, 5 becomes -1 while 4 stays
    // 4.
    PasteAssignments(at >= AssignmentListCount() ? -1 : at);
    return 1;
}
int16_t asg_clear(int16_t a) {
    if (!assignments_in_front()) return 0;
    if (asks_checked(a)) return 0;
    if (asks_enabled(a)) return SelectedAssignmentCount() > 0 ? 1 : 0;
    ClearSelectedAssignmentsCommand();
    return 1;
}
int16_t asg_select_all(int16_t a) {
    if (!assignments_in_front()) return 0;
    if (asks_checked(a)) return 0;
    if (asks_enabled(a)) return AssignmentListCount() > 0 ? 1 : 0;
    SelectAllAssignments();
    return 1;
}
int16_t asg_toggle(int16_t a) {
    if (!assignments_in_front()) return 0;
    if (asks_checked(a)) return 0;
    if (asks_enabled(a)) return AssignmentListCount() > 0 ? 1 : 0;
    ToggleAllAssignments();
    return 1;
}
int16_t asg_new(int16_t a) {
    if (!assignments_in_front()) return 0;
    if (asks_checked(a)) return 0;
    if (asks_enabled(a)) return 1;
    NewAssignment(nullptr, "Current parameter");
    return 1;
}
int16_t asg_rebuild(int16_t a) {
    if (!assignments_in_front()) return 0;
    if (asks_checked(a)) return 0;
    if (asks_enabled(a)) return 1;
    RebuildDefaultAssignments();
    return 1;
}
int16_t asg_learn(int16_t a) {
    if (!assignments_in_front()) return 0;
    // The learn state is not kept here; the question is put to its handler, and any non-zero
    // answer becomes 1.
    if (asks_checked(a)) return int16_t(LearnMenuHandler(0x200) ? 1 : 0);
    if (asks_enabled(a)) return 1;
    LearnMenuHandler(0);
    return 1;
}
// Fetches the window itself because the toggle works on that window. The answer to the command is
// the toggle's own result, not a fixed 1.
int16_t asg_parameters(int16_t a) {
    SurfaceWindow* w = CurrentSurfaceWindow();
    if (!w || w->kind != kAssignmentWindow) return 0;
    if (asks_checked(a)) return int16_t(ToggleSurfaceParameterBox(*w, 0x200));
    if (asks_enabled(a)) return 1;
    return int16_t(ToggleSurfaceParameterBox(*w, 0));
}
int16_t asg_undo(int16_t a) {
    if (!assignments_in_front()) return 0;
    if (asks_checked(a)) return 0;
    if (asks_enabled(a)) return SurfaceUndoDepth() > 0 ? 1 : 0;
    UndoSurfaceStep();
    return 1;
}
} // namespace
} // namespace mizar::hardware::surface
#include "app/menu_list_macros.h"
namespace mizar::hardware::surface {
namespace {
// Item texts have up to three parts between bars: the name, the key and the help line. An empty
// middle part, as in the learn item further down, means no key.
app::MenuItem g_asg_edit[] = {
    ITEM(" &Undo|^Z|Undoes the last change of the assignments", asg_undo, app::kMenuAsksEnabled),
    SEP,
    ITEM(" Cu&t|^X|Cuts the selection and moves it to the Clipboard", asg_cut, app::kMenuAsksEnabled),
    ITEM(" &Copy|^C|Copies the selection to the Clipboard", asg_copy, app::kMenuAsksEnabled),
    ITEM(" &Paste|^V|Places the Clipboard contents at the insertion point", asg_paste, app::kMenuAsksEnabled),
    ITEM(" C&lear|DEL|Deletes the selection", asg_clear, app::kMenuAsksEnabled),
    SEP,
    ITEM(" Select &All|^A|Selects all Entries or text", asg_select_all, app::kMenuAsksEnabled),
    ITEM(" &Toggle Sel.|sT|Selects unselected, deselects selected", asg_toggle, app::kMenuAsksEnabled),
    END};
app::MenuItem g_asg_new[] = {
    ITEM(" &Empty Controller Assignment|^I|Inserts a new Controller Assignment above the first selected "
         "Controller Assignment",
         asg_new, app::kMenuAsksEnabled),
    END};
app::MenuItem g_asg_assignment[] = {SUB(" &New ", g_asg_new), SEP,
                                    ITEM(" Rebuid defaults", asg_rebuild, app::kMenuAsksEnabled),
                                    ITEM(" &Learn Message||Enables or disables Learn mode", asg_learn,
                                         app::kMenuAsksEnabled | app::kMenuAsksChecked),
                                    END};
app::MenuItem g_asg_view[] = {
    ITEM(" &Parameters", asg_parameters, app::kMenuAsksEnabled | app::kMenuAsksChecked | 0x200), END};
// Refers to the arrays above, which therefore have to be defined before it.
app::MenuItem g_asg_bar[] = {SUB(" &Edit ", g_asg_edit), SUB(" &Assignment ", g_asg_assignment),
                             SUB(" &View ", g_asg_view), END};
} // namespace

// Hands out the one static table, so the caller must not free it, and a change made to it shows in
// later calls.
app::MenuItem* AssignmentWindowMenus() {
    return g_asg_bar;
}

} // namespace mizar::hardware::surface
