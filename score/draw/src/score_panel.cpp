// The score window's left column: tool buttons and the part box, their clicks and the item drag.
#include "score/draw/score_panel.h"

#include <algorithm>
#include <cstdio>

#include "app/cursors.h"
#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/platform/preferences_block.h"
#include "app/window_record.h"
#include "editors/arrange_edits.h"
#include "editors/help_tag.h"
#include "editors/tool_box.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "score/draw/score_floating_palettes.h"
#include "score/draw/score_tools.h"
#include "score/draw/score_view.h"
#include "score/draw/score_window_commands.h"
#include "score/layout/score_fonts.h"
#include "score/layout/staff_layout.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "score/window/score_edit.h"
#include "score/window/score_palettes.h"
#include "score/window/score_parameter_box.h"
#include "score/window/score_settings_pages.h"
#include "score/window/score_styles_window.h"
#include "score/window/staff_table.h"
#include "song/arena.h"
#include "song/event_texts.h"
#include "song/events.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_tools.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/popup_list.h"
#include "viewengine/position_fields.h"
#include "viewengine/typed_entry.h"

namespace mizar::score {

namespace {

// Lays out, paints and operates the column at the left of a score window, with the dividers and
// ruler row around it. LayoutScorePanel computes the rectangles anew for painting and for clicks,
// so that what is drawn and what is hit agree. ScorePanelClick tests the areas in a fixed order
// and passes the press on; held presses and drags run their own loops inside that call. Per-window
// state sits in ScoreView and in the content's margin, width and flag fields, which
// SetScorePanelGeometry and SyncScoreTopRow keep consistent. Values shown in the parameter box
// must be refreshed with UpdateParameterBox before they are read.
constexpr int32_t kButtonSize = 21;
constexpr int32_t kColumnGap = 4; // between the tool buttons and the part box
constexpr uint64_t kPartBoxHoldUs = 250000;
// StaffNameColumnClick posts this once per folder whose launch selection it changed, with the
// folder number as argument.
constexpr uint16_t kMsgLaunchSelection = 563;
constexpr uint32_t kPanelBackground = 0xD8D4D0, kButtonFace = 0xC8C4C0, kChosenFace = 0xFFFFFF,
                   kButtonFrame = 0x808080;

// One record serves all score windows. It is reset when a drag or placement begins, so its
// contents describe the latest attempt, including one that inserted nothing.
PaletteDragResult g_last_drag;

// Gives null when no editor window belongs to the content. The cast is there because the lookup
// takes a mutable pointer.
app::WindowRecord* panel_record(const uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(const_cast<uint8_t*>(c));
    return w ? w->record : nullptr;
}

void redraw_window(const uint8_t* c) {
    if (app::WindowRecord* r = panel_record(c); r && r->window)
        gui::InvalidateRect(r->window, nullptr, false);
}

// The tools without a picture of the editors' own: the layout, voice separation and graphic
// export tools.
void draw_tool(uint8_t tool, int32_t x, int32_t y) {
    // The offsets run from 0 to 12, as the caller insets the picture by 4 pixels on either side of
    // a 21 pixel button: 21 - 8 = 13.
    if (tool == scoretool::kCopyPointer) {
        app::DrawLine(x + 2, y + 2, x + 2, y + 11);
        app::DrawLine(x + 2, y + 11, x + 10, y + 11);
        app::DrawLine(x + 6, y + 2, x + 10, y + 6);
        return;
    }
    if (tool == scoretool::kGraphicExport) {
        // A dashed band with a corner mark: the area to copy.
        for (int32_t k = 1; k < 12; k += 3) {
            // With k at 1, 4, 7 and 10 the dashes start 3 pixels apart and the last one ends at x
            // + 12, where the right edge is drawn.
            app::DrawLine(x + k, y + 2, x + k + 2, y + 2);
            app::DrawLine(x + k, y + 10, x + k + 2, y + 10);
        }
        for (int32_t k = 2; k < 10; k += 3) {
            app::DrawLine(x + 1, y + k, x + 1, y + k + 2);
            app::DrawLine(x + 12, y + k, x + 12, y + k + 2);
        }
        app::DrawLine(x + 8, y + 6, x + 12, y + 10);
        return;
    }
    if (tool == scoretool::kVoiceSeparation) {
        app::DrawLine(x + 1, y + 9, x + 5, y + 5);
        app::DrawLine(x + 5, y + 5, x + 8, y + 8);
        app::DrawLine(x + 8, y + 8, x + 12, y + 3);
        return;
    }
    // A tool without a branch above takes its picture from the shared editor icons.
    editors::DrawToolIcon(tool, x, y);
}

// Carried by pointer through the mouse tracking and the drawing callback, so it must outlive both.
// Once set, moved stays set even if the pointer returns to the press point; shown says that the
// inverted image is on the screen, and tagged that a help tag still has to be ended.
struct ItemDrag {
    uint8_t* content = nullptr;
    int group = 0, index = 0; // the item whose image follows the pointer
    int32_t x0 = 0, y0 = 0;
    bool moved = false, shown = false, tagged = false;
    // at is the latest pointer position, shown_at the place where the image was last drawn. They
    // are kept apart because erasing has to repeat the old place.
    gui::Point at, shown_at;
};

constexpr int32_t kItemImageHeight = 28; // the cell the dragged item's image is centred in

// The item's glyph inverted where the pointer is: drawn twice the window is as it was.
void draw_item_image(void* context) {
    const auto* d = static_cast<const ItemDrag*>(context);
    ScoreView* v = ScoreViewOf(d->content);
    // Palette items are drawn at the palette's scale; scale 1 and the view's zoom are put back
    // below, or the staves would be drawn with the wrong size.
    PaletteFontScale(0);
    const int32_t w = PaletteCellWidth(d->group, d->index);
    ScoreGlyphState& glyphs = ScoreGlyphs();
    // The glyph mode is saved and restored, since the glyph state is shared. The pen mode is not
    // saved: it is simply set to 13 afterwards.
    const uint32_t mode = glyphs.mode;
    glyphs.mode = app::kRopInvertDest;
    app::SetPenMode(10);
    app::SetForeColorRef(0);
    // Centres the cell on the pointer: a 20 pixel wide item at (100, 60) starts at x 90 and y 46.
    DrawPaletteItem(d->shown_at.x - w / 2, d->shown_at.y - kItemImageHeight / 2, kItemImageHeight, d->group,
                    d->index);
    app::SetPenMode(13);
    glyphs.mode = mode;
    PaletteFontScale(1);
    if (v) ApplyScoreViewZoom(*v);
}

// A call flips the image at shown_at: the first makes it visible and the second removes it. Calls
// must therefore pair up at the same point. If there is no window record, or drawing into the
// window is refused, the image is drawn directly.
void toggle_item_image(ItemDrag& d) {
    app::WindowRecord* r = panel_record(d.content);
    if (!r || !view::DrawIntoWindowNow(r, draw_item_image, &d)) draw_item_image(&d);
}

// The image moved to p (drawn first when it is not shown yet).
void move_item_image(ItemDrag& d, gui::Point p) {
    // A pointer that has not moved needs no erase and redraw, which would only flicker.
    if (d.shown && d.shown_at.x == p.x && d.shown_at.y == p.y) return;
    // The old image has to go before shown_at changes, because afterwards its place is no longer
    // known.
    if (d.shown) toggle_item_image(d);
    d.shown_at = p;
    toggle_item_image(d);
    d.shown = true;
}

// The image and the help tag where the pointer is; the tag begins with the first move.
void follow_pointer(ItemDrag& d, gui::Point p) {
    if (!d.tagged) {
        editors::BeginHelpTagDrawing(0);
        d.tagged = true;
    }
    move_item_image(d, p);
    ShowPaletteItemTag(d.content, d.group, d.index, p.x, p.y);
    // Read after the tag has been drawn, so the record keeps the text that belongs to this pointer
    // position.
    g_last_drag.tag = editors::HelpTag().text;
}

// Removes what follow_pointer left on the screen. Call it once per drag: shown is not cleared, so
// a second call would flip the image back into view.
void end_follow(ItemDrag& d) {
    if (d.shown) toggle_item_image(d);
    if (d.tagged) editors::EndHelpTagDrawing();
    d.tagged = false;
}

// Called by the mouse tracking with each new point; returning true keeps the tracking going. Calls
// before the drag threshold are counted in steps as well.
bool item_drag_step(gui::Point p, void* context) {
    auto* d = static_cast<ItemDrag*>(context);
    d->at = p;
    ++g_last_drag.steps;
    // Reaching kPanelDragStart on either axis starts the drag. Below that the press still counts
    // as a click and no image appears.
    if (!d->moved && std::abs(p.x - d->x0) < kPanelDragStart && std::abs(p.y - d->y0) < kPanelDragStart)
        return true;
    d->moved = true;
    follow_pointer(*d, p);
    return true;
}

enum class PressEnd { Released, Moved, Held };

// What a press on the part box becomes: let go, moved away, or held in place for 250 ms.
PressEnd wait_for_hold(int32_t x, int32_t y) {
    const uint64_t start = platform::MicrosecondsNow();
    for (;;) {
        // Both sources must report the button up before the press counts as released. This test
        // precedes the movement test, so a quick flick that has already ended is a release and not
        // a move.
        if (!(app::PollMouseState() & app::kMouseLeft) && !app::StillDown()) return PressEnd::Released;
        const gui::Point p = app::Mouse().lastMousePoint;
        if (std::abs(p.x - x) >= kPanelDragStart || std::abs(p.y - y) >= kPanelDragStart)
            return PressEnd::Moved;
        if (platform::MicrosecondsNow() - start >= kPartBoxHoldUs) return PressEnd::Held;
        // Handling events here lets the window repaint the newly chosen item while the loop waits;
        // the short sleep keeps it from using the processor fully.
        gui::ProcessPendingEvents();
        platform::SleepMilliseconds(2);
    }
}

// The right and bottom edges are excluded, so neighbouring rows share no pixel: y 40 with height
// 14 covers 40 to 53, and 54 belongs to the next row. An empty rectangle contains nothing.
bool inside(const view::AreaRect& r, int32_t x, int32_t y) {
    return !r.empty() && x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// The pointer in the window's client coordinates.
gui::Point pointer_in(app::WindowRecord* r) {
    // Both r and its window must be non-null here; the caller checks them first.
    gui::Point p = gui::GetCursorPos();
    gui::ScreenToClient(r->window, &p);
    return p;
}

constexpr int32_t kQuantizeSteps = 35; // display quantize values offered
// The box's font sizes, largest first (line heights 14, 12 and 11 pixels).
constexpr int32_t kParameterFontSizes[] = {1, 0, 11};
constexpr uint32_t kHeaderFace = 0xFFFFFF, kFieldFace = 0xFFFFFF, kEditedFrame = 0x000000;
constexpr uint32_t kShiftKey = 0x0004, kControlKey = 0x0008; // of the mouse message's key flags

// A star stands for sequences that disagree. A style number that is not valid is shown as the
// number itself, and rows without a case of their own read as on or off.
std::string row_value_text(int row, int32_t value, bool differs) {
    if (differs) return "*";
    switch (row) {
    case seqparam::kStyle: {
        const uint8_t* style = IsScoreStyleValid(value) ? ScoreStylePtr(value) : nullptr;
        std::string name = style ? StyleName(style) : std::to_string(value);
        // Leading blanks would waste room in the narrow field; a name of blanks alone becomes
        // empty.
        name.erase(0, name.find_first_not_of(' '));
        return name;
    }
    case seqparam::kQuantize:
        return DisplayQuantizeName(value);
    case seqparam::kMaxDots:
        return std::to_string(value);
    default:
        return value ? "on" : "off";
    }
}

// The argument value says which parameter it is and v holds its setting. Pitches appear as note
// names and lyrics as on or off, the rest as plain numbers.
std::string event_value_text(int value, int32_t v, bool differs) {
    if (differs) return "*";
    switch (value) {
    case evparam::kPitch: {
        std::string name = song::NoteName(v);
        name.erase(0, name.find_first_not_of(' '));
        return name;
    }
    case evparam::kLyric:
        return v ? "on" : "off";
    default:
        return std::to_string(v);
    }
}

// One line of a list: its label cut to the label column, its value in the white field.
void draw_row(const view::AreaRect& r, int32_t value_x, const char* label, std::string value, bool edited) {
    app::SetForeColorRef(0);
    // The label starts 2 pixels in and ends 1 before the field: with r.x at 2 and value_x at 60 it
    // begins at 4 and gets 55 pixels, up to 59.
    app::DrawStringTransparent(r.x + 2, r.y, FitParameterLabel(label, value_x - r.x - 3));
    app::SetForeColorRef(kFieldFace);
    // One pixel less than the row's height leaves a line of background between the fields.
    app::FillBox(value_x, r.y, r.x + r.w - value_x, r.h - 1);
    app::SetForeColorRef(0);
    // The value keeps to its field.
    while (value.size() > 1 && app::TextWidth(value) > r.x + r.w - value_x - 3)
        value.pop_back();
    // The loop above cuts from the end but keeps one character, so even a tiny field shows the
    // start of its value.
    app::DrawStringTransparent(value_x + 2, r.y, value);
    if (edited) {
        app::SetForeColorRef(kEditedFrame);
        app::FrameBox(value_x, r.y, r.x + r.w - value_x, r.h - 1);
    }
}

// Cuts a long text to leave 2 pixels on either side, and unlike FitParameterLabel adds no dot to
// show the cut.
void draw_header(const view::AreaRect& r, const std::string& text) {
    app::SetForeColorRef(kHeaderFace);
    app::FillBox(r.x, r.y, r.w, r.h);
    app::SetForeColorRef(kButtonFrame);
    app::FrameBox(r.x, r.y, r.w, r.h);
    app::SetForeColorRef(0);
    std::string t = text;
    while (t.size() > 1 && app::TextWidth(t) > r.w - 4)
        t.pop_back();
    app::DrawStringTransparent(r.x + 2, r.y, t);
}

void draw_parameter_box(uint8_t* c, const ScorePanelLayout& l) {
    if (l.header.empty()) return;
    ScoreView& v = ScoreViewFor(c);
    const ScoreParameterBoxState& box = v.parameters;
    // The layout measured its label column in this font, so the rows must be drawn in it. The
    // former size is restored at the end for whatever is drawn next.
    const int32_t previous = app::SetFontSize(l.font);
    draw_header(l.header, SequenceParameterHeader(box));
    for (size_t k = 0; k < l.rows.size(); ++k) {
        const int row = int(k);
        // Bit number row of the mask tells whether the sequences differ there, so row 2 tests the
        // value 4. With a single sequence the mask is ignored.
        draw_row(l.rows[k], l.value_x, SequenceParameterName(row),
                 row_value_text(row, box.values[k], (box.differs & (1u << row)) != 0 && box.count > 1),
                 box.edited_row == row);
    }
    const ScoreEventParameters& ev = v.events;
    if (!l.event_header.empty()) {
        draw_header(l.event_header, EventParameterHeader(ev));
        const std::vector<int>& values = EventParameterRows(ev.kind);
        // A kind may have more parameters than the layout has rows, or fewer, so the loop stops at
        // the shorter of the two.
        for (size_t k = 0; k < values.size() && k < l.event_rows.size(); ++k) {
            // Rows are positions on the screen, whereas settings and differ bits are filed under
            // the parameter's own number. Only the edited row is compared by position.
            const int value = values[k];
            draw_row(l.event_rows[k], l.value_x, EventParameterName(value),
                     event_value_text(value, ev.values[size_t(value)],
                                      ev.count > 1 && (ev.differs & (1u << value)) != 0),
                     ev.edited_row == int(k));
        }
    }
    app::SetFontSize(previous);
    ++v.parameters.redraws;
}

// The widest label of both lists in the box's font.
int32_t widest_label() {
    // Measures in the font that is set at the moment, so the caller sets the size first. The event
    // kinds from kNone to kGlobalTexts are included, which keeps the value column still when the
    // selection changes to another kind.
    int32_t w = 0;
    for (int row = 0; row < seqparam::kRows; ++row)
        w = std::max(w, app::TextWidth(SequenceParameterName(row)));
    for (int kind = evparam::kNone; kind <= evparam::kGlobalTexts; ++kind)
        for (int value : EventParameterRows(kind))
            w = std::max(w, app::TextWidth(EventParameterName(value)));
    return w;
}

// The Style field's popup: the styles in sorted order after the entry that duplicates the current
// one. The choice goes to the selected sequences when the list closes.
struct StylePopup {
    // Non-null while a choice is awaited; the handler clears it before anything else.
    uint8_t* content = nullptr;
    std::vector<int32_t> values;
};
// The popup's callbacks capture nothing and find their data here. One instance exists, so opening
// a second list replaces the first one's content and values.
StylePopup& style_popup() {
    static StylePopup p;
    return p;
}

void open_style_popup(uint8_t* c, int32_t current) {
    StylePopup& p = style_popup();
    p.content = c;
    p.values = {kDuplicateStyleEntry};
    // Follows the sorted order until it gives no valid style; the guard ends the loop after 4096
    // entries should the order run in a circle.
    for (int32_t n = NextScoreStyleSorted(kFirstSortedStyle), guard = 0; IsScoreStyleValid(n) && guard < 4096;
         n = NextScoreStyleSorted(n), ++guard)
        p.values.push_back(n);
    view::PopupListRequest r;
    r.count = int32_t(p.values.size());
    // A style that is not in the list gives the index one past the end, which becomes 0 below.
    // With the duplicate entry followed by 5, 9 and 2, style 9 gives 2, while style 7 gives 4 and
    // so 0.
    r.current = int32_t(std::find(p.values.begin(), p.values.end(), current) - p.values.begin());
    if (r.current >= r.count) r.current = 0;
    r.text = [](int32_t i) {
        const std::vector<int32_t>& v = style_popup().values;
        return i >= 0 && size_t(i) < v.size() ? StyleFieldText(v[size_t(i)]) : std::string();
    };
    // The entry that duplicates is reckoned at 8 pixels a character, so 16 characters ask for 128
    // pixels if the style menu is not already wider.
    r.item_width =
        std::max<int32_t>(StyleMenuWidth(), int32_t(StyleFieldText(kDuplicateStyleEntry).size()) * 8);
    // The click's point in the window, on the screen.
    r.at = app::Mouse().lastMousePoint;
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record && w->record->window) {
        r.owner = w->record->window;
        gui::ClientToScreen(r.owner, &r.at);
    }
    // The handler must be in place before the list is run, since the choice arrives through it.
    view::SetPopupMenuHandlerSimple([](int32_t i, bool cancelled) {
        StylePopup& sp = style_popup();
        uint8_t* cc = sp.content;
        sp.content = nullptr;
        // By the time of the choice the window may be gone, so the content is checked again. The
        // index is checked against the stored values, and a cancelled list changes nothing.
        if (cancelled || !cc || !IsScoreWindowContent(cc) || i < 0 || size_t(i) >= sp.values.size()) return;
        ScoreView& v = ScoreViewFor(cc);
        // The selection may have changed while the list was open; the refresh makes the old style
        // below the one that holds now.
        UpdateParameterBox(cc);
        const int32_t chosen =
            ChooseStyleForField(v.parameters.values[seqparam::kStyle], sp.values[size_t(i)]);
        const std::vector<int32_t> seqs = ScoreSelectedSequences(cc);
        SequenceParameterChanged(v.parameters, seqs, seqparam::kStyle, chosen);
        if (!seqs.empty()) RebuildScoreDisplay(cc);
        redraw_window(cc);
    });
    view::RunListWindow(r);
}

} // namespace

// The position in this list ties a tool to its button in layout, drawing and clicks, so changing
// the order moves the buttons with their tools.
const std::vector<uint8_t>& ScorePanelTools() {
    static const std::vector<uint8_t> tools = {scoretool::kPointer,         scoretool::kInsert,
                                               scoretool::kEraser,          8,
                                               scoretool::kCopyPointer,     scoretool::kVelocity,
                                               scoretool::kVoiceSeparation, scoretool::kGraphicExport};
    return tools;
}

int32_t ScorePanelWidth(const uint8_t* c) {
    if (!c) return 0;
    const int32_t inset = view::ContentI16(c, view::content::kLeftMargin);
    if (inset < kScorePanelShown) return 0;
    // The body keeps some room whatever the inset says.
    const view::AreaRect area = view::SpecAreaBodyRect(c, 0, 0);
    // At least 40 pixels stay for the staves when the area has them: an inset of 136 in a 120
    // pixel area gives 80. The inner maximum keeps the upper limit from falling below 0, which
    // clamp does not allow.
    return std::clamp<int32_t>(inset, 0, std::max<int32_t>(area.w - 40, 0));
}

view::AreaRect ScorePanelRect(const uint8_t* c) {
    const view::AreaRect area = view::SpecAreaBodyRect(c, 0, 0);
    const int32_t w = ScorePanelWidth(c);
    if (w <= 0) return {};
    // Left of the list column too: the column does not scroll; it reaches up beside the top row.
    const int32_t list = view::SpecAreaListColumnWidth(c), row = view::SpecAreaRulerHeight(c);
    // The list column ends up between panel and staves: with area.x 100, a list of 40 and a panel
    // of 136, the panel spans 60 to 196, the list 196 to 236, and the body starts at 236.
    return view::AreaRect{area.x - list, area.y - row, w, area.h + row};
}

view::AreaRect ScoreBodyRect(const uint8_t* c) {
    view::AreaRect body = view::SpecAreaBodyRect(c, 0, 0);
    const int32_t w = ScorePanelWidth(c);
    body.x += w;
    body.w -= w;
    return body;
}

// Stacks the parts from the top downwards, with top as the running edge. A hidden column gives a
// layout whose lists are empty, so callers must test column before indexing the buttons. The call
// also updates the label measurements kept in the view.
ScorePanelLayout LayoutScorePanel(const uint8_t* c) {
    ScorePanelLayout l;
    l.column = ScorePanelRect(c);
    if (l.column.empty()) return l;
    const std::vector<uint8_t>& tools = ScorePanelTools();
    std::vector<int32_t> xy(tools.size() * 2);
    // Fills xy with one x and y pair per button and gives the lower edge of the grid, from which
    // the parameter box is placed.
    const int32_t bottom =
        DrawButtonGrid(l.column.x + 3, l.column.y + 3, l.column.w - 4, int(tools.size()), xy.data());
    for (size_t k = 0; k < tools.size(); ++k)
        l.tool_buttons.push_back({xy[2 * k], xy[2 * k + 1], kButtonSize, kButtonSize});
    int32_t top = bottom + kColumnGap;
    const int32_t w = l.column.w - 5;
    l.header = view::AreaRect{l.column.x + 2, top, w, kParameterRowHeight};
    top += kParameterRowHeight + 1;
    for (int row = 0; row < seqparam::kRows; ++row) {
        l.rows.push_back({l.column.x + 2, top, w, kParameterRowHeight});
        top += kParameterRowHeight;
    }
    top += kColumnGap;
    l.event_header = view::AreaRect{l.column.x + 2, top, w, kParameterRowHeight};
    top += kParameterRowHeight + 1;
    // The number of rows is fixed whatever event is selected, so the part box below does not jump
    // when the selection changes.
    for (int row = 0; row < kEventRowsShown; ++row) {
        l.event_rows.push_back({l.column.x + 2, top, w, kParameterRowHeight});
        top += kParameterRowHeight;
    }
    top += kColumnGap;
    // The labels take what the widest needs, as long as the values keep their least width; a
    // narrow column takes a smaller font before it cuts a label.
    // Texts are measured only where a device draws: a click uses what the last paint found.
    ScoreView& v = ScoreViewFor(const_cast<uint8_t*>(c));
    // Measuring is repeated only when the column's usable width differs from the one last
    // measured; otherwise the stored label width and font are used.
    if (app::Gdi().device && v.panel_label_column_of != w) {
        for (int32_t size : kParameterFontSizes) {
            const int32_t previous = app::SetFontSize(size);
            // The 5 pixels cover the margins of draw_row: a widest label of 50 gives a column of
            // 55, of which draw_row leaves 52 for the text.
            v.panel_labels = widest_label() + 5;
            app::SetFontSize(previous);
            v.panel_font = size;
            // The first size that leaves the values their least width is taken. If none does, the
            // last one tried remains, and the labels are cut.
            if (v.panel_labels <= w - kMinValueWidth) break;
        }
        v.panel_label_column_of = w;
    }
    l.font = v.panel_font;
    // In a column narrower than the least value width the label part shrinks to 0 instead of going
    // negative.
    l.value_x = l.column.x + 2 + std::clamp(v.panel_labels, 0, std::max(w - kMinValueWidth, 0));
    // The part box takes the height that remains, which in a low window can be zero or negative;
    // users of the layout must check it.
    l.part_box = view::AreaRect{l.column.x + 2, top, l.column.w - 5, l.column.y + l.column.h - top - 2};
    return l;
}

void DrawScorePanel(uint8_t* c) {
    const ScorePanelLayout l = LayoutScorePanel(c);
    if (l.column.empty()) return;
    // Clipping keeps long texts and the part box off the staves. It is set after the early return
    // above, so each path that sets it also reaches the reset at the end.
    view::PortClipToRect(l.column.x, l.column.y, l.column.w, l.column.h);
    app::SetForeColorRef(kPanelBackground);
    app::FillBox(l.column.x, l.column.y, l.column.w, l.column.h);
    const uint8_t current = c[view::kContentTool];
    const std::vector<uint8_t>& tools = ScorePanelTools();
    for (size_t k = 0; k < tools.size(); ++k) {
        const view::AreaRect& b = l.tool_buttons[k];
        app::SetForeColorRef(tools[k] == current ? kChosenFace : kButtonFace);
        app::FillBox(b.x, b.y, b.w, b.h);
        app::SetForeColorRef(kButtonFrame);
        app::FrameBox(b.x, b.y, b.w, b.h);
        app::SetForeColorRef(0);
        draw_tool(tools[k], b.x + 4, b.y + 4);
    }
    // Refreshed right before drawing, so the box shows the present selection without having to be
    // told of changes.
    UpdateParameterBox(c);
    draw_parameter_box(c, l);
    // The divider between the column and the staves.
    app::SetForeColorRef(kButtonFrame);
    app::DrawLine(l.column.x + l.column.w - 1, l.column.y, l.column.x + l.column.w - 1,
                  l.column.y + l.column.h);
    app::SetForeColorRef(0);
    if (!l.part_box.empty() && l.part_box.h > 8) {
        ScoreView& v = ScoreViewFor(c);
        ScorePartBox(c);
        DrawPartBox(v.part_box, l.part_box.x, l.part_box.y, l.part_box.w, l.part_box.h);
        ++v.part_box.redraws;
        // The part box draws at its own scale: the window's comes back for the staves.
        ApplyScoreViewZoom(v);
    }
    view::PortResetClip();
}

// Returns false only for a press that belongs to none of the areas; true means it is used up, even
// where nothing changed. Dividers are tested first because their reach overlaps the areas beside
// them.
bool ScorePanelClick(uint8_t* c, int32_t x, int32_t y, int clicks) {
    const ScorePanelLayout l = LayoutScorePanel(c);
    // The dividers: a drag moves them, a double click on the tool column's sets 136.
    if (const int dividers = ScorePanelDividersAt(c, x, y)) {
        ResizeScorePanels(c, x, y, clicks, dividers);
        return true;
    }
    // The unit mark in the rulers' corner switches their unit.
    if (inside(ScoreRulerCornerRect(c), x, y)) {
        ToggleRulerUnit();
        return true;
    }
    // Shift or Control adds the clicked name's sequences to the selection instead of replacing it.
    const bool modifier = (app::Mouse().lastMouseKeys & (kShiftKey | kControlKey)) != 0;
    // Zero is a hit too: the name was clicked, but its sequences were already selected as wanted.
    // Only -1 means that no name was there.
    if (StaffNameColumnClick(c, x, y, modifier) >= 0) {
        // The press is spent on the name: its release is no click of its own.
        while (app::StillDown()) {
            gui::ProcessPendingEvents();
            platform::SleepMilliseconds(2);
        }
        return true;
    }
    if (!inside(l.column, x, y)) return false;
    const std::vector<uint8_t>& tools = ScorePanelTools();
    for (size_t k = 0; k < tools.size(); ++k)
        if (inside(l.tool_buttons[k], x, y)) {
            c[view::kContentTool] = tools[k];
            redraw_window(c);
            return true;
        }
    const bool shift = (app::Mouse().lastMouseKeys & kShiftKey) != 0;
    if (inside(l.header, x, y)) {
        SequenceHeaderClick(c);
        return true;
    }
    if (inside(l.event_header, x, y)) {
        EventHeaderClick(c, shift);
        return true;
    }
    for (size_t k = 0; k < l.rows.size(); ++k)
        if (inside(l.rows[k], x, y)) {
            ScoreView& v = ScoreViewFor(c);
            // The values below are the starting points for stepping, so they have to match the
            // current selection before the next one is derived.
            UpdateParameterBox(c);
            const int row = int(k);
            SelectParameterRow(c, 0, row);
            // The label only chooses the row; the value steps (Shift: back), the style's opens its
            // list, a double click on the style opens the styles window.
            if (x < l.value_x) return true;
            if (row == seqparam::kStyle && clicks > 1) {
                FramedFieldDoubleClick(c);
                return true;
            }
            // With Shift held the list is skipped and the code below steps back to the style
            // before, as it does for the other rows.
            if (row == seqparam::kStyle && !shift) {
                open_style_popup(c, v.parameters.values[k]);
                return true;
            }
            const std::vector<int32_t> seqs = ScoreSelectedSequences(c);
            SequenceParameterChanged(v.parameters, seqs, row,
                                     NextSequenceParameterValue(row, v.parameters.values[k], shift));
            // With no sequence selected the staves are unaffected, so only the window is redrawn
            // and the display is not rebuilt.
            if (!seqs.empty()) RebuildScoreDisplay(c);
            redraw_window(c);
            return true;
        }
    for (size_t k = 0; k < l.event_rows.size(); ++k)
        if (inside(l.event_rows[k], x, y)) {
            ScoreView& v = ScoreViewFor(c);
            UpdateParameterBox(c);
            const std::vector<int>& values = EventParameterRows(v.events.kind);
            // Rows past the selected kind's parameters are blank, so a press there is used up
            // without effect.
            if (k >= values.size()) return true;
            SelectParameterRow(c, 1, int(k));
            if (x < l.value_x) return true;
            if (EventParameterChanged(v.events, ScoreWindowSequences(c), values[k], shift ? -1 : 1) > 0)
                RebuildScoreDisplay(c);
            redraw_window(c);
            return true;
        }
    // Background between the parts still belongs to the column, so the press does not go on to the
    // staves.
    if (!inside(l.part_box, x, y)) return true;
    ScoreView& v = ScoreViewFor(c);
    ScorePartBox(c);
    // Also selects within the box; a negative result means no group was hit. Clicking uses the
    // box's own scale, so the window's zoom is set again right after.
    const int group = PartBoxClick(v.part_box, l.part_box.x, l.part_box.y, l.part_box.w, l.part_box.h, x, y);
    ApplyScoreViewZoom(v);
    redraw_window(c);
    if (group < 0) return true;
    if (clicks > 1) {
        // A double click tears the group off as a floating palette beside the pointer.
        gui::Point screen{x, y};
        if (app::WindowRecord* r = panel_record(c); r && r->window) gui::ClientToScreen(r->window, &screen);
        OpenFloatingPalette(screen.x - floatpal::kMouseLeft, screen.y + floatpal::kMouseBelow, group, -1);
        return true;
    }
    // Held still: the group's items pop up and the one let go over is chosen. Held and moved:
    // the item follows the mouse and goes where it is let go.
    app::WindowRecord* r = panel_record(c);
    // If the button is already up this was a plain click, and the choice made above is its whole
    // effect.
    if (!r || !app::StillDown()) return true;
    if (wait_for_hold(x, y) == PressEnd::Held) {
        gui::Point screen{x, y};
        if (r->window) gui::ClientToScreen(r->window, &screen);
        const PartBoxPopupResult popup = RunPartBoxPopup(r, group, screen);
        if (popup.chosen >= 0) {
            SelectPaletteItem(v.part_box, group, popup.chosen);
            // With this preference set, choosing from the pop-up leads straight on to placing the
            // item, and the redraw first shows it as chosen.
            if (app::Preferences().bytes[scorepref::kFlags] & scorepref::kInsertAtOnce) {
                redraw_window(c);
                PlacePaletteItemAtOnce(c, group, popup.chosen);
            }
        } else if (popup.last >= 0 && inside(ScoreBodyRect(c), popup.released.x, popup.released.y)) {
            // Carried out of the pop-up onto the staves: the last item passed over goes there.
            SelectPaletteItem(v.part_box, group, popup.last);
            // Starts from an empty record, so that no step count or tag of an earlier drag
            // survives.
            g_last_drag = PaletteDragResult{};
            g_last_drag.group = group, g_last_drag.index = popup.last;
            g_last_drag.dragged = true;
            g_last_drag.x = popup.released.x, g_last_drag.y = popup.released.y;
            g_last_drag.tag = popup.tag;
            ApplyScoreViewZoom(v);
            g_last_drag.inserted =
                PaletteInsertItem(c, group, popup.last, popup.released.x, popup.released.y) == 1;
        }
        redraw_window(c);
        return true;
    }
    // A press that moved early and one that was let go both end the wait without a hold. Only the
    // one still down goes on as a drag.
    if (!app::StillDown()) return true;
    g_last_drag = PaletteDragResult{};
    g_last_drag.group = group;
    // The drag carries the item currently selected in the group, which the click above may just
    // have changed.
    g_last_drag.index = PaletteSelection(group);
    ItemDrag d;
    d.content = c;
    d.group = group, d.index = g_last_drag.index;
    d.x0 = x, d.y0 = y;
    d.at = {x, y};
    d.at = app::TrackMouseWhileDown(r, item_drag_step, &d);
    // The inverted image must be removed before the score changes beneath it; inverting over new
    // content would leave traces.
    end_follow(d);
    g_last_drag.dragged = d.moved;
    g_last_drag.x = d.at.x, g_last_drag.y = d.at.y;
    // A drop outside the staves, or a press that never passed the threshold, inserts nothing and
    // leaves inserted false.
    if (d.moved && inside(ScoreBodyRect(c), d.at.x, d.at.y))
        g_last_drag.inserted = PaletteInsertItem(c, group, g_last_drag.index, d.at.x, d.at.y) == 1;
    redraw_window(c);
    return true;
}

ScorePanelGeometry ScorePanelGeometryOf(const uint8_t* c) {
    ScorePanelGeometry g;
    g.tool_column = view::ContentI16(c, view::content::kLeftMargin);
    g.left_column = int16_t(view::SpecAreaListColumnWidth(c));
    if (const ScoreView* v = ScoreViewOf(c)) {
        g.top_row_shown = v->top_row_shown;
        // A hidden row counts as height 0 here, although the view still holds its last height.
        g.top_row = v->top_row_shown ? v->top_row : 0;
        g.remembered_row = v->remembered_row;
    }
    return g;
}

// Writes a geometry back as a whole: margin, row, column width and the flag that goes with the
// width. Start from ScorePanelGeometryOf and change the wanted fields, since the others are stored
// too.
void SetScorePanelGeometry(uint8_t* c, const ScorePanelGeometry& g) {
    ScoreView& v = ScoreViewFor(c);
    view::SetContentU16(c, view::content::kLeftMargin, uint16_t(g.tool_column));
    // Only a shown row with a real height replaces the stored one, so hiding the row does not lose
    // its size.
    if (g.top_row_shown && g.top_row > 0) v.top_row = g.top_row;
    v.top_row_shown = g.top_row_shown;
    v.remembered_row = g.remembered_row;
    const uint32_t flags = view::ContentFlags(c);
    // Compared before the new width is stored. A changed width means that the column now stands
    // for itself and must not close together with the row.
    if (g.left_column != view::SpecAreaListColumnWidth(c)) v.column_for_row = false;
    view::SetContentU16(c, view::content::kListColumnWidth, uint16_t(std::max<int16_t>(g.left_column, 0)));
    view::SetContentU32(c, view::content::kFlags,
                        g.left_column > 0 ? flags | view::area::kListColumn
                                          : flags & ~view::area::kListColumn);
    // Comes after the width and flag are stored, because it may widen the column and then sets the
    // ruler height from the view.
    SyncScoreTopRow(c);
    redraw_window(c);
}

// Derives the ruler height and, where needed, the list column from the view's row settings.
// Outside the page view the row counts as hidden, but the stored height and shown state remain for
// the return to it.
void SyncScoreTopRow(uint8_t* c) {
    ScoreView& v = ScoreViewFor(c);
    const bool row = IsPageView(c) && v.top_row_shown;
    const int16_t height = row ? std::clamp<int16_t>(v.top_row, kMinTopRow, kMaxTopRow) : 0;
    const uint32_t flags = view::ContentFlags(c);
    const int16_t column = int16_t(view::SpecAreaListColumnWidth(c));
    if (row && column < height) {
        // The corner needs a column at least as wide as the row is high.
        if (column == 0) v.column_for_row = true;
        // With a row of 30 and no column, a 30 wide column opens and is marked to close with the
        // row. A column of 20 is widened to 30 but not marked, so it stays open when the row goes.
        view::SetContentU16(c, view::content::kListColumnWidth, uint16_t(height));
        view::SetContentU32(c, view::content::kFlags, flags | view::area::kListColumn);
    } else if (!row && v.column_for_row) {
        view::SetContentU16(c, view::content::kListColumnWidth, 0);
        view::SetContentU32(c, view::content::kFlags, flags & ~view::area::kListColumn);
        v.column_for_row = false;
    }
    view::SetContentU16(c, view::content::kRulerHeight, uint16_t(height));
}

view::AreaRect ScoreTopRowRect(const uint8_t* c) {
    const int32_t row = view::SpecAreaRulerHeight(c);
    if (row <= 0 || !IsPageView(c)) return {};
    const view::AreaRect body = ScoreBodyRect(c);
    // The strip begins at the list column and not at the panel, so it covers the corner and the
    // staves' width.
    const int32_t left = body.x - view::SpecAreaListColumnWidth(c);
    return view::AreaRect{left, body.y - row, body.x + body.w - left, row};
}

view::AreaRect ScoreRulerCornerRect(const uint8_t* c) {
    view::AreaRect r = ScoreTopRowRect(c);
    if (r.empty()) return {};
    r.w = view::SpecAreaListColumnWidth(c);
    return r;
}

bool ToggleScoreTopRow(uint8_t* c) {
    if (!IsPageView(c)) return false;
    ScorePanelGeometry g = ScorePanelGeometryOf(c);
    if (g.top_row_shown) {
        // Remembered before the height is cleared, so that opening the row again has a height to
        // go by.
        g.remembered_row = g.top_row;
        g.top_row = 0;
        g.top_row_shown = false;
        SetScorePanelGeometry(c, g);
        return true;
    }
    // Has to be read before the geometry is set, as that call may open the column for the corner.
    const bool opened = view::SpecAreaListColumnWidth(c) == 0;
    ShowTopRow(g);
    // This call can itself change column_for_row, which is why the flag gets its final value
    // afterwards.
    SetScorePanelGeometry(c, g);
    // A column opened for the corner alone closes with the row.
    ScoreViewFor(c).column_for_row = opened;
    return true;
}

bool RulerUnitInch() {
    return ScoreUnitsInch();
}

void ToggleRulerUnit() {
    // The settings pages' distances and the preferences' box follow the same switch.
    ToggleScoreUnits();
    // The unit is shared by the whole program, so the rulers of all open score windows are redrawn
    // and not just those of the clicked one.
    for (const ScoreView& v : ScoreViews().views)
        redraw_window(v.content);
}

// A column of 20 gets "in." and one of 21 "inch"; "cm" is used at every width.
std::string RulerUnitText(bool inch, int32_t column_width) {
    constexpr int32_t kNarrowColumn = 21;
    return inch ? (column_width < kNarrowColumn ? "in." : "inch") : "cm";
}

// Returns a mask of divider bits, 0 for none. At a crossing the row's bit joins that of a vertical
// divider, and one drag then moves both.
int ScorePanelDividersAt(const uint8_t* c, int32_t x, int32_t y) {
    int hit = 0;
    const view::AreaRect panel = ScorePanelRect(c), body = ScoreBodyRect(c), row = ScoreTopRowRect(c);
    const int32_t top = row.empty() ? body.y : row.y, bottom = body.y + body.h;
    // The panel's divider is its last pixel column, hence the - 1; kDividerReach widens the target
    // to both sides.
    if (!panel.empty() && std::abs(x - (panel.x + panel.w - 1)) <= kDividerReach && y >= panel.y &&
        y < panel.y + panel.h)
        hit |= divider::kTool;
    const int32_t column = view::SpecAreaListColumnWidth(c);
    // Where the two vertical dividers lie close together the tool column's wins, so a drag cannot
    // move both at once.
    if (!(hit & divider::kTool) && column > 0 && std::abs(x - (body.x - 1)) <= kDividerReach && y >= top &&
        y < bottom)
        hit |= divider::kColumn;
    if (!row.empty() && y >= body.y - 1 - kRowReachAbove && y <= body.y - 1 + kRowReachBelow &&
        x >= row.x - kDividerReach && x < row.x + row.w)
        hit |= divider::kRow;
    return hit;
}

int ScorePanelCursorAt(const uint8_t* c, int32_t x, int32_t y) {
    const int hit = ScorePanelDividersAt(c, x, y);
    // The crossing is tested before the single dividers, since its mask contains their bits as
    // well.
    if ((hit & divider::kRow) && (hit & (divider::kColumn | divider::kTool))) return kCrossingCursor;
    if (hit & divider::kRow) return kRowDividerCursor;
    return hit ? kColumnDividerCursor : 0;
}

int ScorePanelCursor(uint8_t* c) {
    // Shared by the score windows, so that a window puts the arrow back only if it set the shape
    // itself. Without this, each window would undo the cursor of the others.
    static const uint8_t* g_shaped = nullptr; // the window whose divider set the pointer's shape
    app::WindowRecord* r = panel_record(c);
    if (!r || !r->window) return 0;
    gui::Point p = gui::GetCursorPos();
    if (!gui::ScreenToClient(r->window, &p)) return 0;
    const gui::Rect client = gui::GetClientRect(r->window);
    // The pointer may be over another window, in which case the coordinates lie outside the client
    // area and no divider counts.
    const bool inside_window = p.x >= 0 && p.y >= 0 && p.x < client.width() && p.y < client.height();
    const int shape = inside_window ? ScorePanelCursorAt(c, p.x, p.y) : 0;
    if (shape) {
        if (app::CurrentCursorShape() != uintptr_t(shape)) app::SetCursorShape(uintptr_t(shape));
        g_shaped = c;
    } else if (g_shaped == c) {
        app::SetArrowCursor();
        g_shaped = nullptr;
    }
    return shape;
}

namespace {
// Holds the geometry at the time of the press for the whole drag, together with the dividers that
// were hit.
struct DividerDrag {
    uint8_t* content;
    gui::Point from;
    ScorePanelGeometry start;
    int dividers;
    bool page_view;
    int steps = 0;
};
bool divider_step(gui::Point p, void* context) {
    auto* d = static_cast<DividerDrag*>(context);
    ScorePanelGeometry g = d->start;
    // Measured from the press and not from the last step, so limits met on the way do not add up.
    // Pressed at 200, pointer positions 190 and then 215 give -10 and +15.
    const int32_t dx = p.x - d->from.x, dy = p.y - d->from.y;
    if (d->dividers & divider::kTool) DragToolColumn(g, dx, gui::GetAsyncKeyState(gui::VK_SHIFT) < 0);
    if (d->dividers & divider::kColumn) DragLeftColumn(g, dx, d->page_view);
    if (d->dividers & divider::kRow) DragTopRow(g, dy, d->page_view);
    ++d->steps;
    const ScorePanelGeometry now = ScorePanelGeometryOf(d->content);
    // The window is changed and redrawn only when the step led to another geometry, for instance
    // not while a divider rests at its limit.
    if (now.tool_column != g.tool_column || now.left_column != g.left_column || now.top_row != g.top_row ||
        now.top_row_shown != g.top_row_shown)
        SetScorePanelGeometry(d->content, g);
    return true;
}
} // namespace

void ResizeScorePanels(uint8_t* c, int32_t x, int32_t y, int clicks, int dividers) {
    if (clicks > 1) {
        // A double click has an effect on the tool column's divider only; on the others it is used
        // up without a change.
        if (dividers & divider::kTool) {
            view::SetContentU16(c, view::content::kLeftMargin, uint16_t(kToolColumnDefault));
            redraw_window(c);
        }
        return;
    }
    ScorePanelGeometry start = ScorePanelGeometryOf(c);
    // A column below the least width is treated as having it, so the drag starts from a size that
    // can be shown.
    start.tool_column = std::max<int16_t>(start.tool_column, kMinPanelColumn);
    DividerDrag d{c, {x, y}, start, dividers, IsPageView(c)};
    if (app::WindowRecord* r = panel_record(c); r && app::StillDown())
        app::TrackMouseWhileDown(r, divider_step, &d);
}

// Gives the window's sequences whose launch event in the parent folder is selected, in staff
// order. A sequence shown on several staves appears once; without a song or view the result is
// empty.
std::vector<int32_t> ScoreSelectedSequences(const uint8_t* c) {
    std::vector<int32_t> out;
    song::SongArena* s = song::CurrentSong();
    const ScoreView* v = ScoreViewOf(c);
    if (!s || !v) return out;
    for (const ScoreViewStaff& staff : v->staves) {
        const int32_t n = staff.input.sequence;
        if (std::find(out.begin(), out.end(), n) != out.end()) continue;
        const int32_t folder = song::ParentFolderOf(n);
        if (folder <= 0) continue;
        // The bound is tested before the event is read, so a list without an end mark stops at the
        // arena's edge.
        for (song::Addr e = song::FirstEventOfSequence(folder); e && s->contains(e + 17);
             e = song::NextEvent(e)) {
            const uint32_t w = song::ReadU32(s, e);
            if (w >= song::ev::kEndThreshold) break;
            // The low byte identifies a launch and the 16-bit number at offset 12 names the
            // sequence it starts; both must fit, and the launch must be selected.
            if ((w & 0xFF) == song::ev::kStatusLaunch && song::ReadI16(s, e + 12) == n &&
                song::UnitSelected(e)) {
                out.push_back(n);
                break;
            }
        }
    }
    return out;
}

// Returns -1 when no name was hit, otherwise the number of launches whose selection changed, which
// may be 0.
int StaffNameColumnClick(uint8_t* c, int32_t x, int32_t y, bool keep) {
    ScoreView* v = ScoreViewOf(c);
    const ScoreWindowData* w = ScoreWindowDataOf(c);
    const int32_t column = view::SpecAreaListColumnWidth(c);
    const view::AreaRect body = ScoreBodyRect(c);
    if (!v || !w || column <= 0 || x < body.x - column || x >= body.x || y < body.y || y >= body.y + body.h)
        return -1;
    const ScoreNameBox* hit = nullptr;
    // The loop runs on after a hit, so where boxes overlap the later one in the list wins.
    for (const ScoreNameBox& b : v->name_boxes)
        if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) hit = &b;
    if (!hit) return -1;
    int32_t count = 0;
    const ScoreStaffRecord* table = StaffRecords(*w, &count);
    std::vector<int32_t> chosen, others;
    for (const ScoreViewStaff& s : v->staves) {
        if (!table || s.record < 0 || s.record >= count) continue;
        // A name stands for its instrument: the staves with the same instrument are chosen
        // together, the others gathered for deselection.
        std::vector<int32_t>& into = table[s.record].instrument == hit->instrument ? chosen : others;
        if (std::find(into.begin(), into.end(), s.input.sequence) == into.end())
            into.push_back(s.input.sequence);
    }
    int changed = 0;
    std::vector<int32_t> folders;
    // Toggles only a launch whose state differs from the wanted one, as toggling blindly would
    // reverse it. Each folder affected is noted once for the messages sent below.
    auto select = [&](int32_t n, bool on) {
        const song::Addr launch = song::FindLaunchOfSequenceInParent(n);
        if (!launch || song::UnitSelected(launch) == on) return;
        song::ToggleEventSelection(launch);
        ++changed;
        const int32_t folder = song::ParentFolderOf(n);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    };
    // A sequence may have staves of several instruments and so stand in both lists. Skipping it
    // here keeps it from being deselected and selected again, which would count as two changes.
    if (!keep)
        for (int32_t n : others)
            if (std::find(chosen.begin(), chosen.end(), n) == chosen.end()) select(n, false);
    for (int32_t n : chosen)
        select(n, true);
    // The arrange and the other editors show the launches' selection.
    for (int32_t folder : folders)
        view::PostMsgToWindow(kMsgLaunchSelection, nullptr, folder);
    UpdateParameterBox(c);
    redraw_window(c);
    return changed;
}

// The two lists have different sources: sequence parameters come from the selected sequences,
// event parameters from the sequences the window shows.
void UpdateParameterBox(uint8_t* c) {
    ScoreView& v = ScoreViewFor(c);
    CollectSequenceParameters(v.parameters, ScoreSelectedSequences(c));
    CollectEventParameters(v.events, ScoreWindowSequences(c));
}

int32_t NextSequenceParameterValue(int row, int32_t value, bool down) {
    switch (row) {
    case seqparam::kStyle: {
        if (down) {
            // The style before it in the sorted order (the last one before the first).
            int32_t previous = -1, last = -1;
            // Remembers the style passed last. In the order 4, 7, 2, stepping back from 7 finds 4;
            // from 4 nothing comes before, so previous stays -1 and the last one, 2, is returned.
            for (int32_t s = NextScoreStyleSorted(kFirstSortedStyle), guard = 0;
                 IsScoreStyleValid(s) && guard < 100000; s = NextScoreStyleSorted(s), ++guard) {
                if (s == value && last >= 0) previous = last;
                last = s;
            }
            return previous >= 0 ? previous : last;
        }
        const int32_t next = NextScoreStyleSorted(value);
        // After the last style there is no valid next one, and the step goes round to the first.
        return IsScoreStyleValid(next) ? next : NextScoreStyleSorted(kFirstSortedStyle);
    }
    case seqparam::kQuantize:
        // Going down adds 34 instead of subtracting 1, which keeps the remainder from turning
        // negative: 0 goes to 34, and going up 34 returns to 0.
        return (value + (down ? kQuantizeSteps - 1 : 1)) % kQuantizeSteps;
    case seqparam::kMaxDots:
        // Runs through 0 to 3 in the same way; down from 0 gives 3.
        return (value + (down ? 3 : 1)) % 4;
    default:
        return value ? 0 : 1;
    }
}

std::string FitParameterLabel(const std::string& label, int32_t width) {
    if (app::TextWidth(label) <= width) return label;
    std::string t = label;
    // Measured with the dot attached, so the finished label fits including its mark. One character
    // is kept even if that is too wide.
    while (t.size() > 1 && app::TextWidth(t + ".") > width)
        t.pop_back();
    // A cut can end in a blank or a dot; without this step "Max. " would become "Max. ." and not
    // "Max.".
    while (!t.empty() && (t.back() == ' ' || t.back() == '.'))
        t.pop_back();
    return t + ".";
}

// The effect depends on the selection: with nothing selected it selects all events, with Shift it
// extends to similar ones, and otherwise it clears the selection. Returns whether something
// changed.
bool EventHeaderClick(uint8_t* c, bool shift) {
    ScoreView& v = ScoreViewFor(c);
    const ScoreSequences seqs = ScoreWindowSequences(c);
    // The choice below rests on the count, so it is collected first.
    CollectEventParameters(v.events, seqs);
    int changed = 0;
    if (v.events.count == 0)
        changed = SelectAllScoreEvents(seqs, false);
    else if (shift)
        changed = SelectSimilar(seqs, 1);
    else
        for (int32_t n : seqs)
            if (song::SequencePointerOrNull(n))
                changed += song::DeselectAllEvents(song::FirstEventOfSequence(n));
    // The staves draw the selection again.
    if (changed > 0)
        for (int32_t n : seqs)
            PostScoreChange(n, INT32_MIN);
    UpdateParameterBox(c);
    redraw_window(c);
    return changed > 0;
}

namespace {
// The text entry goes on after SequenceHeaderClick has returned, so its buffer cannot be a local
// of that function.
char g_seq_rename[editors::kObjectNameField];
int32_t g_seq_rename_folder = -1;
// Runs without arguments when the entry ends, taking name and folder from the variables above. The
// rename goes to the folder's selected objects. Setting the folder to -1 makes a repeated call do
// nothing.
void end_sequence_rename() {
    if (g_seq_rename_folder > 0) editors::RenameSelectedObjects(g_seq_rename_folder, g_seq_rename);
    g_seq_rename_folder = -1;
}
} // namespace

bool SequenceHeaderClick(uint8_t* c) {
    ScoreView& v = ScoreViewFor(c);
    UpdateParameterBox(c);
    // Renaming needs exactly one selected sequence, because a single name is put up for editing.
    if (v.parameters.count != 1 || v.parameters.single <= 0) return false;
    const int32_t n = v.parameters.single;
    std::string name = song::SequenceNameOf(song::SequencePointerOrNull(n));
    // Removes one leading blank or star, no more: "*Bass" becomes "Bass", while a second blank
    // would remain.
    if (!name.empty() && (name[0] == ' ' || name[0] == '*')) name.erase(0, 1);
    std::snprintf(g_seq_rename, sizeof g_seq_rename, "%s", name.c_str());
    g_seq_rename_folder = song::ParentFolderOf(n);
    const ScorePanelLayout l = LayoutScorePanel(c);
    const int32_t rect[4] = {l.header.x, l.header.y, l.header.w, l.header.h + 2};
    // The length leaves one byte of the buffer for the terminating zero.
    view::SpecBeginTextEntry(g_seq_rename, int32_t(editors::kObjectNameField - 1), rect);
    view::EntryField().end_routine = end_sequence_rename;
    return true;
}

// List 0 is the sequence parameters; another value means the event parameters. The row only gets
// its frame here, its value stays.
void SelectParameterRow(uint8_t* c, int list, int row) {
    ScoreView& v = ScoreViewFor(c);
    if (list == 0)
        v.parameters.edited_row = row;
    else
        v.events.edited_row = row;
    redraw_window(c);
}

void FramedFieldDoubleClick(uint8_t* c) {
    ScoreView& v = ScoreViewFor(c);
    UpdateParameterBox(c);
    OpenScoreStylesWindow(v.parameters.values[seqparam::kStyle]);
    view::PostMsgToWindow(seqparam::kMsgStyleChanged, nullptr, -1);
}

// The item follows the pointer with no button held, until a press or Escape. The function does not
// return before that, and handles the window's events itself in the meantime. It gives true only
// if the item was inserted.
bool PlacePaletteItemAtOnce(uint8_t* c, int group, int index) {
    app::WindowRecord* r = panel_record(c);
    g_last_drag = PaletteDragResult{};
    g_last_drag.group = group, g_last_drag.index = index;
    g_last_drag.at_once = true;
    if (!r || !r->window || !PaletteItem(group, index)) return false;
    ItemDrag d;
    d.content = c;
    d.group = group, d.index = index;
    // Until the next press: the left button places it, the right one or Escape gives it up.
    bool placed = false;
    for (;;) {
        // Events handled in the loop can close the window, so it is checked before the pointer is
        // converted to its coordinates.
        if (!gui::IsWindow(r->window)) return false;
        const gui::Point p = pointer_in(r);
        // Keys go before the mouse is peeked, which drops them.
        bool escape = app::IsEscapeKeyDown() < 0;
        for (gui::Msg key; gui::PeekMessage(&key, nullptr, gui::WM_KEYDOWN, gui::WM_KEYDOWN, true);)
            escape = escape || key.wparam == gui::VK_ESCAPE;
        const int peeked = app::PeekMouseEvent();
        // When both buttons are reported the right one wins and the item is given up.
        const bool right = peeked > 0 && (peeked & app::kMouseRight);
        const bool left = !right && ((peeked > 0 && (peeked & app::kMouseLeft)) || app::StillDown());
        if (left || right || escape) {
            placed = left;
            d.at = p;
            break;
        }
        // Called from the first pass on without a drag threshold, so the image is there as soon as
        // the item is chosen.
        follow_pointer(d, p);
        ++g_last_drag.steps;
        gui::ProcessPendingEvents();
        platform::SleepMilliseconds(2);
    }
    end_follow(d);
    // The press that placed it is no click of its own.
    while (app::StillDown() && gui::IsWindow(r->window)) {
        gui::ProcessPendingEvents();
        platform::SleepMilliseconds(2);
    }
    // Drops mouse events still waiting, so that the placing press does not reach the window as
    // another click.
    app::DiscardMouseEvents();
    g_last_drag.x = d.at.x, g_last_drag.y = d.at.y;
    if (!placed || !inside(ScoreBodyRect(c), d.at.x, d.at.y)) {
        redraw_window(c);
        return false;
    }
    if (ScoreView* v = ScoreViewOf(c)) ApplyScoreViewZoom(*v);
    g_last_drag.inserted = PaletteInsertItem(c, group, index, d.at.x, d.at.y) == 1;
    redraw_window(c);
    return g_last_drag.inserted;
}

// The order matters for group 1, where the item's kind is looked at before the general answer.
// PaletteTagValue compares with "Insert" itself, so rewording that text would take the position
// out of the tag.
std::string PaletteTagOperation(int group, int index) {
    const PaletteEntry* item = PaletteItem(group, index);
    if (group == 1 && item && item->kind == 99) return "Insert Tuplet";
    if (group == 7 || group == 17) return "Attach Symbol";
    if (group == 6) return "Change Head";
    return "Insert";
}

std::string PaletteTagValue(const uint8_t* c, int group, int index, int32_t x, int32_t y) {
    // Items that go onto a note name no place of their own.
    if (PaletteTagOperation(group, index) != "Insert" || !inside(ScoreBodyRect(c), x, y)) return {};
    // A point in the body need not lead to a valid place; the tag then shows the operation without
    // a position.
    const PaletteDrop d = PalettePlaceAt(c, x, y);
    if (!d.valid) return {};
    std::string t = view::FormatPositionText(d.position + d.offset);
    t.erase(0, t.find_first_not_of(' '));
    return t;
}

void ShowPaletteItemTag(const uint8_t* c, int group, int index, int32_t x, int32_t y) {
    gui::Point screen{x, y};
    if (app::WindowRecord* r = panel_record(c); r && r->window) gui::ClientToScreen(r->window, &screen);
    // The place in the score is worked out from the window point, while the tag is drawn at the
    // screen point, so both pairs are needed.
    editors::DrawHelpTagText(PaletteTagOperation(group, index), PaletteTagValue(c, group, index, x, y),
                             screen.x, screen.y);
}

// Gives the shared record itself, so a caller that wants to keep a result must copy it before the
// next drag.
const PaletteDragResult& LastPaletteDrag() {
    return g_last_drag;
}

} // namespace mizar::score
