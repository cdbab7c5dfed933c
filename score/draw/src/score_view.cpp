// The score window's linear view over the staff table, the staves' display lists and the x map.
#include "score/draw/score_view.h"

#include <algorithm>

#include "app/menu_items.h"
#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "score/chord_symbol_dialog.h"
#include "score/draw/display_drawing.h"
#include "score/draw/score_caches.h"
#include "score/draw/score_menus.h"
#include "score/draw/score_panel.h"
#include "score/draw/score_staff_drag.h"
#include "score/draw/score_symbols.h"
#include "score/draw/score_tools.h"
#include "score/draw/score_window_commands.h"
#include "score/layout/score_fonts.h"
#include "score/layout/signatures.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "score/text/text_events.h"
#include "score/text/text_menus.h"
#include "score/text_size_dialog.h"
#include "score/window/score_settings_pages.h"
#include "score/window/staff_table.h"
#include "score/window/text_entry.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/content_zoom.h"
#include "viewengine/default_setup.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_tools.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/scroll_areas.h"
#include "viewengine/spec.h"
#include "viewengine/undo.h"

namespace mizar::score {

namespace {

constexpr int kCommandOpenScore = 488;
constexpr size_t kInterpretationWord = 92; // sequence header word of the display quantize
constexpr int32_t kStaffMargin = 8;        // pixels left of the staves
constexpr int32_t kMapLeft = kScoreMapLeft;
constexpr int32_t kTopMargin = 8;  // pixels above the score
constexpr int kZoomButtonStep = 4; // zoom indices a Zoom In or Out moves
constexpr uint16_t kScoreWindowType = 0x7048;

int32_t factor_of(const ScoreView& v) {
    return std::max<int32_t>(ZoomFactorAt(v.zoom_index), 1);
}

// Sets the zoom and the font size the window draws at.
void apply_zoom(const ScoreView& v) {
    SetScoreZoomFactor(factor_of(v));
    PositionMap().scale = ScoreScale{factor_of(v), 10};
    SetScoreFontSize(kDefaultScoreFontSize);
}

ScoreView& view_for(uint8_t* content) {
    if (ScoreView* v = ScoreViewOf(content)) return *v;
    ScoreViews().views.push_back(ScoreView{});
    ScoreView& v = ScoreViews().views.back();
    v.content = content;
    return v;
}

void extend_staff(void* user, int32_t map_position) {
    ExtendScoreViewStaff(user, map_position);
}

int32_t body_width(const uint8_t* c) {
    return ScoreBodyRect(c).w;
}

int32_t hscroll(const uint8_t* c) {
    return int32_t(view::ContentU32(c, view::content::kHPosition));
}
int32_t vscroll(const uint8_t* c) {
    return int32_t(view::ContentU32(c, view::content::kVPosition));
}

// Marks the window for a new paint.
void invalidate(uint8_t* c) {
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
}

// ---- Menus ------------------------------------------------------------------------------------

uint8_t* active_score_content() {
    view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
    return w && IsScoreWindowContent(w->content()) ? w->content() : nullptr;
}

// The score zoom moved by `step` indices: laid out again at the new scale.
bool zoom_content(uint8_t* c, int step) {
    ScoreView& v = view_for(c);
    const int z = std::clamp(v.zoom_index + step, kFirstScoreZoom, kLastScoreZoom);
    if (z == v.zoom_index) return false;
    v.zoom_index = z;
    RebuildScoreDisplay(c);
    invalidate(c);
    return true;
}

int16_t zoom_by(int16_t a, int step) {
    uint8_t* c = active_score_content();
    if (a & app::kMenuAsksEnabled) return c != nullptr;
    if (!c) return 0;
    zoom_content(c, step);
    return 1;
}

// The view engine's zoom of the window: the score zooms both ways at once, so the wheel and
// either pair of zoom buttons step the score zoom. The horizontal step is shown as the middle one
// so that either button moves it; the vertical step is the zoom index, up to the score's limit.
constexpr int kMiddleHorizontalStep = view::kHorizontalZoomSteps / 2;

bool engine_zoom_get(const uint8_t* c, int8_t* h_step, int8_t* v_step) {
    if (!IsScoreWindowContent(c)) return false;
    const ScoreView* v = ScoreViewOf(c);
    const int z = v ? v->zoom_index : kDefaultScoreZoomIndex;
    *h_step = int8_t(kMiddleHorizontalStep);
    *v_step = int8_t(std::min(z, view::MaxVerticalZoomStep(kScoreWindowType)));
    return true;
}

void engine_zoom_set(uint8_t* c, int8_t h_step, int8_t v_step) {
    const ScoreView& v = view_for(c);
    if (h_step != kMiddleHorizontalStep) {
        // A smaller horizontal step zooms in.
        zoom_content(c, h_step < kMiddleHorizontalStep ? kZoomButtonStep : -kZoomButtonStep);
    } else {
        zoom_content(c, v_step - std::min(v.zoom_index, view::MaxVerticalZoomStep(kScoreWindowType)));
    }
}

void engine_zoom_wheel(uint8_t* c, int32_t delta) {
    if (delta != 0) zoom_content(c, delta > 0 ? kZoomButtonStep : -kZoomButtonStep);
}

const view::ContentZoomAccess kEngineZoom{engine_zoom_get, engine_zoom_set, engine_zoom_wheel};

app::MenuItem g_view_items[] = {
    {app::kMenuCommand, [](int16_t a) -> int16_t { return zoom_by(a, kZoomButtonStep); }, nullptr, " Zoom In",
     app::kMenuAsksEnabled},
    {app::kMenuCommand, [](int16_t a) -> int16_t { return zoom_by(a, -kZoomButtonStep); }, nullptr,
     " Zoom Out", app::kMenuAsksEnabled},
    {app::kMenuSubmenu, nullptr, g_score_view_command_items, " &Display", 0},
    {app::kMenuCommand,
     [](int16_t a) -> int16_t {
         uint8_t* c = active_score_content();
         // Offered in the page view, where the page view has installed its dialog.
         const bool ok = c && IsPageView(c) && ScoreViews().goto_page;
         if (a & app::kMenuAsksEnabled) return ok;
         if (ok) ScoreViews().goto_page(c);
         return 1;
     },
     nullptr, " Goto Page...", app::kMenuAsksEnabled},
    {}};
// ---- Text menus: the open text field, else the selected texts and lyrics of the window ------

constexpr int16_t kAskEnabled = 0x100, kAskChecked = 0x200;
constexpr uint16_t kAsksBoth = app::kMenuAsksEnabled | app::kMenuAsksChecked;

std::vector<int32_t> shown_sequences(const uint8_t* c) {
    std::vector<int32_t> out;
    if (const ScoreView* v = ScoreViewOf(c))
        for (const ScoreViewStaff& s : v->staves)
            if (std::find(out.begin(), out.end(), s.input.sequence) == out.end())
                out.push_back(s.input.sequence);
    return out;
}

bool field_on(const uint8_t* c) {
    return TextFieldIsOpen() && TextEntry().editing && TextEntry().window_record == c;
}

enum TextMenu : int { kAlignmentMenu, kSizeMenu, kFaceMenu };

// The menus' values now: the field's when one is open on the window, else the selection's.
TextAttributes current_attributes(const uint8_t* c) {
    TextAttributes a;
    if (field_on(c)) {
        if (TextEntryAttributes(&a.alignment, &a.size, &a.face)) a.count = 1;
        return a;
    }
    return SelectedTextAttributes(shown_sequences(c));
}

// The sequences a text menu's undo step takes in.
std::vector<int32_t> g_undo_sequences;

int text_menu_undo(const char* text) {
    int answer = -1;
    for (size_t k = 0; k < g_undo_sequences.size(); ++k) {
        if (k == 0) {
            view::SetPendingUndoText(text);
            answer = view::MakeUndoStep(view::kUndoSequence, g_undo_sequences[0]);
            if (answer == 1) return 1;
        } else {
            view::AddSequenceToUndo(g_undo_sequences[k]);
        }
    }
    return answer;
}

void post_text_message(int code, uint8_t*, int32_t sequence, song::Addr) {
    view::PostMsgToWindow(uint16_t(code), nullptr, sequence);
}

int16_t text_menu(int16_t a, TextMenu menu) {
    uint8_t* c = active_score_content();
    const int item = a & 0xFF;
    if (a & (kAskEnabled | kAskChecked)) {
        if (!c) return 0;
        const TextAttributes now = current_attributes(c);
        if (a & kAskEnabled) return now.count > 0;
        switch (menu) {
        case kAlignmentMenu:
            return CheckedAlignmentItem(now) == item;
        case kSizeMenu:
            return CheckedSizeItem(now) == item;
        default:
            return FaceItemChecked(now, item);
        }
    }
    if (!c) return 0;
    const TextAttributes now = current_attributes(c);
    int size = item < textmenu::kSizes ? textmenu::kSizeValues[item] : 0;
    if (menu == kSizeMenu && item >= textmenu::kSizes) {
        size = OpenTextSizeDialog(now.size > 0 ? now.size : 0);
        if (size <= 0) return 1;
    }
    if (field_on(c)) {
        if (menu == kAlignmentMenu) SetTextEntryAttributes(item, -1, -1);
        if (menu == kSizeMenu) SetTextEntryAttributes(-1, size, -1);
        if (menu == kFaceMenu) {
            const uint8_t bit = textmenu::kFaceItemBits[item];
            const int face = now.face < 0 ? 0 : now.face;
            SetTextEntryAttributes(-1, -1, bit ? face ^ bit : 0);
        }
        return 1;
    }
    const std::vector<int32_t> seqs = shown_sequences(c);
    g_undo_sequences = seqs;
    if (menu == kAlignmentMenu) ApplyTextAlignment(seqs, item);
    if (menu == kSizeMenu) ApplyTextSize(seqs, size);
    if (menu == kFaceMenu) ApplyTextFace(seqs, item);
    app::MarkDocumentChanged();
    return 1;
}

#define MIZAR_TEXT_ITEM(menu, title, n)                                                                      \
    {                                                                                                        \
        app::kMenuCommand, [](int16_t a) -> int16_t { return text_menu(a, menu); }, nullptr, title,          \
            uint16_t(kAsksBoth | (n))                                                                        \
    }
app::MenuItem g_text_items[] = {MIZAR_TEXT_ITEM(kAlignmentMenu, textmenu::kAlignmentItems[0], 0),
                                MIZAR_TEXT_ITEM(kAlignmentMenu, textmenu::kAlignmentItems[1], 1),
                                MIZAR_TEXT_ITEM(kAlignmentMenu, textmenu::kAlignmentItems[2], 2),
                                MIZAR_TEXT_ITEM(kAlignmentMenu, textmenu::kAlignmentItems[3], 3),
                                MIZAR_TEXT_ITEM(kAlignmentMenu, textmenu::kAlignmentItems[4], 4),
                                MIZAR_TEXT_ITEM(kAlignmentMenu, textmenu::kAlignmentItems[5], 5),
                                {app::kMenuCommand, nullptr, nullptr, "-", 0},
                                MIZAR_TEXT_ITEM(kSizeMenu, textmenu::kSizeItems[0], 0),
                                MIZAR_TEXT_ITEM(kSizeMenu, textmenu::kSizeItems[1], 1),
                                MIZAR_TEXT_ITEM(kSizeMenu, textmenu::kSizeItems[2], 2),
                                MIZAR_TEXT_ITEM(kSizeMenu, textmenu::kSizeItems[3], 3),
                                MIZAR_TEXT_ITEM(kSizeMenu, textmenu::kSizeItems[4], 4),
                                MIZAR_TEXT_ITEM(kSizeMenu, textmenu::kSizeItems[5], 5),
                                MIZAR_TEXT_ITEM(kSizeMenu, textmenu::kSizeItems[6], 6),
                                {app::kMenuCommand, nullptr, nullptr, "-", 0},
                                MIZAR_TEXT_ITEM(kFaceMenu, textmenu::kFaceItems[0], 0),
                                MIZAR_TEXT_ITEM(kFaceMenu, textmenu::kFaceItems[1], 1),
                                MIZAR_TEXT_ITEM(kFaceMenu, textmenu::kFaceItems[2], 2),
                                MIZAR_TEXT_ITEM(kFaceMenu, textmenu::kFaceItems[3], 3),
                                MIZAR_TEXT_ITEM(kFaceMenu, textmenu::kFaceItems[4], 4),
                                MIZAR_TEXT_ITEM(kFaceMenu, textmenu::kFaceItems[5], 5),
                                MIZAR_TEXT_ITEM(kFaceMenu, textmenu::kFaceItems[6], 6),
                                {}};
#undef MIZAR_TEXT_ITEM

app::MenuItem g_bar[] = {{app::kMenuSubmenu, nullptr, g_view_items, " &View", 0},
                         {app::kMenuSubmenu, nullptr, g_score_function_items, " &Functions", 0},
                         {app::kMenuSubmenu, nullptr, g_score_attribute_items, " &Attributes", 0},
                         {app::kMenuSubmenu, nullptr, g_text_items, " &Text", 0},
                         {}};

app::WindowHandler g_base_click = nullptr;

// Texts take their clicks first; the rest goes to the editor's own handler.
int32_t score_click(intptr_t kind, intptr_t a, intptr_t b) {
    view::EditorWindow* w = view::EditorWindowOfRecord(app::CurrentWindowRecord());
    if (w && IsScoreWindowContent(w->content())) {
        const gui::Point at = app::Mouse().lastMousePoint;
        const bool shift = gui::GetAsyncKeyState(gui::VK_SHIFT) < 0;
        if (ScorePanelClick(w->content(), at.x, at.y, std::max(int(kind), 1))) return 0;
        if (ScoreTextClick(w->content(), at.x, at.y, std::max(int(kind), 1), shift)) return 0;
        if (ScoreClickDispatch(w->content(), at.x, at.y, std::max(int(kind), 1),
                               w->content()[view::kContentTool]))
            return 0;
    }
    return g_base_click ? g_base_click(kind, a, b) : 0;
}

app::WindowHandler g_base_idle = nullptr;

// The pointer's shape over the column's divider follows it while the window idles.
int32_t score_idle(intptr_t a, intptr_t b, intptr_t c) {
    view::EditorWindow* w = view::EditorWindowOfRecord(app::CurrentWindowRecord());
    if (w && IsScoreWindowContent(w->content())) ScorePanelCursor(w->content());
    return g_base_idle ? g_base_idle(a, b, c) : 0;
}

void attach_menus(uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    if (!w || !w->record) return;
    if (w->record->handlers[app::kClick] != score_click) {
        g_base_click = w->record->handlers[app::kClick];
        w->record->handlers[app::kClick] = score_click;
    }
    if (w->record->handlers[app::kIdle] != score_idle) {
        g_base_idle = w->record->handlers[app::kIdle];
        w->record->handlers[app::kIdle] = score_idle;
    }
    if (w->record->menus) return;
    w->record->menus = g_bar;
    app::WindowMenusChanged(w->record);
}

// ---- Painting ----------------------------------------------------------------------------------

// Where a staff stands in the window's body: its top line, the map's left edge and scroll.
StaffPlacement placement_of(const uint8_t* c, const ScoreView& v, const ScoreViewStaff& s,
                            const view::AreaRect& body) {
    StaffPlacement at;
    at.top = body.y + kTopMargin + int32_t((int64_t(s.top + v.headroom) * factor_of(v)) >> 10) - vscroll(c);
    at.lines = s.lines;
    at.clef = s.input.clef;
    at.left = body.x + kMapLeft;
    at.scroll = hscroll(c);
    at.factor = factor_of(v);
    at.shift = 10;
    at.clip_left = body.x, at.clip_right = body.x + body.w;
    at.sequence = s.input.sequence;
    at.offset = s.input.offset;
    return at;
}

// The instrument names column left of the body: each staff's instrument at the staff's middle.
void draw_name_column(uint8_t* c, ScoreView& v, const view::AreaRect& body) {
    v.names_drawn = 0;
    v.name_boxes.clear();
    const int32_t column = view::SpecAreaListColumnWidth(c);
    const ScoreWindowData* w = ScoreWindowDataOf(c);
    if (column <= 0 || !w) return;
    const view::AreaRect names{body.x - column, body.y, column, body.h};
    view::PortClipToRect(names.x, names.y, names.w, names.h);
    app::SetForeColorRef(0xFFFFFF);
    app::FillBox(names.x, names.y, names.w, names.h);
    app::SetForeColorRef(0);
    int32_t count = 0;
    const ScoreStaffRecord* table = StaffRecords(*w, &count);
    const int32_t space = std::max<int32_t>(ScoreMetrics().staff_space, 2);
    int32_t above = -1; // a piano's second staff shows no name of its own
    for (const ScoreViewStaff& s : v.staves) {
        if (!table || s.record < 0 || s.record >= count || !ScoreViews().staff_name) continue;
        if (table[s.record].instrument == above) continue;
        above = table[s.record].instrument;
        std::string name = ScoreViews().staff_name(table[s.record].instrument);
        name.erase(0, name.find_first_not_of(' ')); // names keep a leading blank the column needs not
        if (name.empty()) continue;
        const StaffPlacement at = placement_of(c, v, s, body);
        const int32_t middle = at.top + (std::max(s.lines, 1) - 1) * space / 2;
        if (middle < body.y || middle > body.y + body.h) continue;
        app::DrawString(names.x + 4, middle - 6, name);
        v.name_boxes.push_back(ScoreNameBox{names.x, middle - 7, names.x + names.w, middle + 8,
                                            table[s.record].instrument, name});
        ++v.names_drawn;
    }
    view::PortResetClip();
}

// The left column stays where it is while the staves scroll; the scroll moved its pixels with
// the body's, so after a scroll the whole window is drawn again.
// The page view's top row too: its corner stays and its rulers follow the sheets.
void paint_panel(uint8_t* c, ScoreView& v) {
    const bool panel = ScorePanelWidth(c) > 0;
    if (!panel && ScoreTopRowRect(c).empty()) return;
    const int32_t h = hscroll(c), vs = vscroll(c);
    if (v.panel_drawn && (h != v.panel_h || vs != v.panel_v)) invalidate(c);
    v.panel_h = h, v.panel_v = vs;
    v.panel_drawn = true;
    if (panel) DrawScorePanel(c);
}

void paint(uint8_t* c) {
    ScoreView& v = view_for(c);
    ++v.paints;
    if (!v.panel_set) {
        // A new window shows its left column.
        v.panel_set = true;
        if (view::ContentI16(c, view::content::kLeftMargin) == 0)
            view::SetContentU16(c, view::content::kLeftMargin, uint16_t(kScoreLeftMargin));
    }
    ScoreUpdate(c, true);
    SyncScoreTopRow(c);
    if (IsPageView(c) && ScoreViews().page_paint) {
        ScoreViews().page_paint(c);
        paint_panel(c, v);
        return;
    }
    const view::AreaRect body = ScoreBodyRect(c);
    if (body.empty()) return;
    view::PortClipToRect(body.x, body.y, body.w, body.h);
    app::SetForeColorRef(0xFFFFFF);
    app::FillBox(body.x, body.y, body.w, body.h);
    app::SetForeColorRef(0);
    if (PrepareScoreLayout(c) < 0) {
        view::PortResetClip();
        return;
    }
    DrawScoreStaves(c);
    ScoreScrollAfterLayout(c);
    v.nothing_shown = v.staves.empty();
    if (v.nothing_shown) app::DrawString(body.x + kStaffMargin, body.y + 2 * kTopMargin, kNothingToDisplay);
    ScoreWindowData* w = ScoreWindowDataOf(c);
    const int32_t space = std::max<int32_t>(ScoreMetrics().staff_space, 2);
    ResetBeamState();
    ScoreDrawing().colour_view = ColourView(c);
    ScoreDrawing().hits.clear();
    ScoreDrawing().own_clefs.clear();
    ScoreDrawing().glyphs.clear();
    ScoreDrawing().texts.clear();
    v.texts.clear();
    int32_t previous_sequence = -1;
    for (ScoreViewStaff& s : v.staves) {
        const StaffPlacement at = placement_of(c, v, s, body);
        // A sequence's texts go with its first staff (a split staff draws them once).
        const bool texts = s.input.sequence != previous_sequence;
        previous_sequence = s.input.sequence;
        if (at.top + 12 * space < body.y || at.top - 12 * space > body.y + body.h) continue;
        DrawStaffLines(at, body.x + kStaffMargin, body.w - kStaffMargin);
        if (!w) continue;
        DrawDisplayList(s.list, w->xmap, at);
        if (texts) DrawStaffTexts(w->xmap, at, s.input.first, s.input.last, factor_of(v), &v.texts);
    }
    v.hits = ScoreDrawing().hits;
    v.own_clefs = ScoreDrawing().own_clefs;
    view::PortResetClip();
    draw_name_column(c, v, body);
    paint_panel(c, v);
}

} // namespace

namespace {

// The next beat of the sequence's bars after `from` (sequence positions).
int32_t next_beat_after(int32_t sequence, int32_t from) {
    SignatureInfo sig;
    ComputeBarPositionAt(from, sequence, &sig);
    const int32_t bar = sig.bar_length > 0 ? sig.bar_length : kWholeNote;
    const int32_t beat = std::clamp(sig.beat_length > 0 ? sig.beat_length : kQuarterNote, 1, bar);
    const int64_t origin = sig.relative_position;
    const int64_t bar_start = origin + ((int64_t(from) - origin) / bar - (from < origin ? 1 : 0)) * bar;
    int64_t next = bar_start + ((int64_t(from) - bar_start) / beat + 1) * beat;
    next = std::min<int64_t>(next, bar_start + bar);
    return int32_t(std::clamp<int64_t>(next, INT32_MIN, INT32_MAX));
}

} // namespace

bool ScoreNextTextPlace(const TextEntryState& entry, int32_t from, bool shift, int32_t* position, int32_t* x,
                        int32_t* y) {
    ScoreView* v = ScoreViewOf(entry.window_record);
    ScoreWindowData* w = v ? ScoreWindowDataOf(entry.window_record) : nullptr;
    if (!w || !position || !x || !y) return false;
    const view::AreaRect body = ScoreBodyRect(entry.window_record);
    const bool lyric = entry.kind == textkind::kLyric;
    bool have_first = false;
    int32_t first_top = 0;
    // The entry's staff first, then the later staves of the same sequence (a split staff).
    for (const ScoreViewStaff& s : v->staves) {
        if (s.input.sequence != entry.number) continue;
        const StaffPlacement at = placement_of(entry.window_record, *v, s, body);
        if (!have_first) first_top = at.top, have_first = true;
        for (size_t r = 0; r < s.list.end; r = NextRecord(s.list, r)) {
            const uint8_t type = RecordType(s.list, r);
            const int32_t map = RecordPosition(s.list, r);
            if (map - s.input.offset <= from || !(type == dobj::kChord || (!lyric && type == dobj::kRest)))
                continue;
            if (lyric && type == dobj::kChord && !shift) {
                // A lyric goes under a note that starts there, not under one tied on from before.
                const uint8_t* rec = s.list.bytes.data() + r;
                const size_t size = RecordSize(s.list, r);
                bool fresh = false;
                for (size_t k = 0; k < rec[dobj::kNoteCount] && !fresh; ++k) {
                    const size_t note = dobj::kNotes + k * dobj::kNoteSize;
                    if (note + dobj::kNoteSize > size) break;
                    fresh = !(rec[note + dobj::kNoteTie] & dobj::kTiedFrom);
                }
                if (!fresh) continue;
            }
            *position = map - s.input.offset;
            // With Shift a chord may also go on the bar's next beat before that object.
            if (!lyric && shift) {
                const int32_t beat = next_beat_after(entry.number, from);
                if (beat > from && beat < *position) *position = beat;
            }
            *x = MapPositionToPixel(w->xmap, at, *position + s.input.offset);
            // The same head keeps the text's distance from its staff.
            *y = entry.y + (at.top - first_top);
            return true;
        }
    }
    return false;
}

bool ScoreTextClick(uint8_t* c, int32_t x, int32_t y, int clicks, bool chord) {
    ScoreView* v = ScoreViewOf(c);
    ScoreWindowData* w = v ? ScoreWindowDataOf(c) : nullptr;
    view::EditorWindow* ew = view::EditorWindowOfContent(c);
    if (!w || !ew || !ew->record || !ew->record->window) return false;
    const gui::HWND window = ew->record->window;
    // Fonts at the window's zoom (the entry counts 1024 for 100 %).
    TextEntry().zoom = int32_t(int64_t(factor_of(*v)) * 1024 / 100);
    if (const ScoreTextHit* hit = ScoreTextAt(v->texts, x, y)) {
        // Chord symbols are typed in their own dialog; tempo marks are not texts to type.
        if (hit->kind == textkind::kTempo) return false;
        // The text typed so far is stored first; then the clicked one is found again, wherever
        // that store (or anything since the paint) moved it.
        const ScoreTextHit h = *hit;
        if (TextEntry().editing) CommitTextEdit();
        const song::Addr e = FindScoreText(h.sequence, h.position, h.kind, h.nth);
        if (!e) return true;
        if (h.kind != textkind::kChordText) {
            EditTextObject(window, c, song::kTableSequences, h.sequence, e, h.x, h.y, false);
            return true;
        }
        // A chord's root is edited in its dialog, each text part in the field where it stands.
        if (x < h.root_right) {
            if (TextEntry().editing) CommitTextEdit();
            OpenChordSymbolDialog(c, h.sequence, e, 0, 0);
            invalidate(c);
            return true;
        }
        const int part = y < h.split_y ? 0 : 1;
        EditTextObject(window, c, song::kTableSequences, h.sequence, e, h.root_right,
                       part == 0 ? h.split_y : h.y, false, part);
        return true;
    }
    // The text tool places with one click what the pointer places with two.
    const bool text_tool = c[view::kContentTool] == scoretool::kText;
    if (clicks < 2 && !text_tool) return false;
    // A double click on a note or symbol is the object's own (a note opens its attributes).
    if (!text_tool && ScoreHitAt(c, x, y)) return false;
    // The staff nearest to the click, and on it the nearest note (or rest, for a text).
    const view::AreaRect body = ScoreBodyRect(c);
    const ScoreViewStaff* staff = nullptr;
    StaffPlacement at;
    int32_t best = INT32_MAX;
    for (const ScoreViewStaff& s : v->staves) {
        const StaffPlacement p = placement_of(c, *v, s, body);
        const int32_t bottom = StaffBottomLine(p);
        const int32_t d = y < p.top ? p.top - y : y > bottom ? y - bottom : 0;
        if (d < best) best = d, staff = &s, at = p;
    }
    if (!staff) return false;
    const bool lyric = y > StaffBottomLine(at);
    int32_t position = 0, note_x = 0;
    best = INT32_MAX;
    for (size_t r = 0; r < staff->list.end; r = NextRecord(staff->list, r)) {
        const uint8_t type = RecordType(staff->list, r);
        if (type != dobj::kChord && (lyric || type != dobj::kRest)) continue;
        const int32_t map = RecordPosition(staff->list, r);
        const int32_t px = MapPositionToPixel(w->xmap, at, map);
        if (std::abs(px - x) < best)
            best = std::abs(px - x), position = map - staff->input.offset, note_x = px;
    }
    if (best == INT32_MAX) return false;
    const uint8_t kind = lyric ? textkind::kLyric : chord ? textkind::kChordText : textkind::kText;
    int16_t offset = lyric ? kNewLyricOffset : kNewTextOffset;
    const int32_t per = TextOffsetPixels(1024, at.factor); // pixels of 1024 sixteenths
    if (!lyric && per > 0)
        offset = int16_t(std::clamp<int64_t>(int64_t(StaffBottomLine(at) - y) * 1024 / per, -32000, 32000));
    std::vector<uint8_t> head = NewTextHead(kind, position, offset);
    int32_t origin_y = StaffBottomLine(at) - TextOffsetPixels(offset, at.factor);
    if (lyric) {
        // A click a line or more below the first verse's line starts a further verse there.
        gui::Rect line_box;
        const ScoreTextFont font = ScoreTextFontAt(TextFontRef{}, factor_of(*v));
        ScoreTextBounds(0, 0, "Xg", &font, -1, &line_box);
        const int32_t h = std::max<int32_t>(line_box.bottom - line_box.top, 1);
        const int verse = int(std::clamp<int64_t>((int64_t(y) - origin_y + h / 2) / h, 0, 127));
        head[texthead::kLine] = uint8_t(verse);
        origin_y += verse * h;
    }
    const int units = TextHeadUnits(kind);
    const song::Addr made = song::InsertEventSorted(song::kTableSequences, staff->input.sequence, position,
                                                    head.data(), units, 2); // 2: all the units
    if (!made) return true;
    if (!EditTextObject(window, c, song::kTableSequences, staff->input.sequence, made, note_x, origin_y,
                        false)) {
        song::MarkEventDeleted(made);
        song::CompactEventList(song::kTableSequences, staff->input.sequence, true);
        return true;
    }
    TextEntry().inserted = true;
    TextEntry().undo_text = lyric ? kUndoInsertLyric : chord ? kUndoInsertChord : kUndoTextInput;
    app::MarkDocumentChanged();
    return true;
}

StaffPlacement ScoreStaffPlacement(const uint8_t* c, const ScoreViewStaff& s) {
    const ScoreView* v = ScoreViewOf(c);
    if (!v) return StaffPlacement{};
    return placement_of(c, *v, s, ScoreBodyRect(c));
}

int32_t ScoreViewFactor(const ScoreView& v) {
    return factor_of(v);
}

void ApplyScoreViewZoom(const ScoreView& v) {
    apply_zoom(v);
}

void ExtendScoreViewStaff(void* user, int32_t map_position) {
    auto* s = static_cast<ScoreViewStaff*>(user);
    const int32_t end = map_position - s->input.offset;
    // On from the last resume point: what is laid out stays as it is.
    RelayoutStaffFrom(s->list, s->input, kNoPosition, end, 0);
    ++s->layouts;
}

ScoreViewState& ScoreViews() {
    static ScoreViewState s;
    return s;
}

void ResetScoreViews() {
    ScoreViewState& s = ScoreViews();
    s.views.clear();
}

ScoreView& ScoreViewFor(uint8_t* content) {
    return view_for(content);
}

ScoreView* ScoreViewOf(const uint8_t* content) {
    for (ScoreView& v : ScoreViews().views)
        if (v.content == content) return &v;
    return nullptr;
}

int PrepareScoreLayout(uint8_t* content) {
    if (!song::CurrentSong() || !IsScoreWindowContent(content)) return -1;
    if (ActivateScoreWindow(content, false) < 0) return -1;
    ScoreWindowData* w = ScoreWindowDataOf(content);
    if (!w || !w->staff_table) return -1;
    ScoreWindows().current = w;
    ScoreView& v = view_for(content);
    apply_zoom(v);
    if (w->staff_count < 0 || (w->update_flags & scoreupdate::kRebuildPending)) {
        BuildScoreStaffTable(content);
        v.valid = false;
    }
    if (v.valid) return int(v.staves.size());
    v.staves.clear();
    int32_t count = 0;
    const ScoreStaffRecord* table = StaffRecords(*w, &count);
    w->xmap.folder_offset = w->origin - kBar1Position;
    for (int32_t k = 0; k < count && table; ++k) {
        const ScoreStaffRecord r = table[k];
        if (r.staff_index == kFolderPlaceholder) continue;
        if (SelectScoreStaff(k, false) < 0) continue;
        const CurrentStaff& cs = CurrentScoreStaff();
        ScoreViewStaff s;
        s.input.sequence = r.sequence;
        s.input.stave = cs.stave;
        s.input.clef = r.clef;
        s.input.offset = r.first - kBar1Position;
        s.input.first = kBar1Position;
        s.input.last = kBar1Position + std::max(r.end - r.first, kStaffRounding);
        s.input.unit = std::max<int32_t>(ScoreMetrics().unit, 1);
        const song::Addr h = song::SequencePointerOrNull(r.sequence);
        // The word as the parameter box shows it: 0 is the default grid with every switch off.
        if (h) s.input.interpretation = uint16_t(song::ReadI16(song::CurrentSong(), h + kInterpretationWord));
        s.input.default_division = SongDefaultDivision();
        s.top = r.top;
        s.lines = cs.lines;
        s.record = k;
        // A sequence split over several staves shows its symbols on its first one.
        s.input.symbols = std::none_of(v.staves.begin(), v.staves.end(), [&](const ScoreViewStaff& o) {
            return o.input.sequence == s.input.sequence;
        });
        s.input.staff = r.staff_index;
        // The previous staff of the sequence is no longer its last.
        for (ScoreViewStaff& o : v.staves)
            if (o.input.sequence == s.input.sequence) o.input.last_staff = false;
        v.staves.push_back(std::move(s));
    }
    v.valid = true;
    ++v.builds;
    return int(v.staves.size());
}

int32_t ScoreViewPositionX(const uint8_t* c, int32_t position) {
    const ScoreView* v = ScoreViewOf(c);
    const ScoreWindowData* w = ScoreWindowDataOf(c);
    if (!v || !w) return 0;
    const view::AreaRect body = ScoreBodyRect(c);
    StaffPlacement at;
    at.left = body.x + kMapLeft;
    at.scroll = hscroll(c);
    at.factor = factor_of(*v);
    at.shift = 10;
    return MapPositionToPixel(w->xmap, at, position);
}

void RebuildScoreDisplay(uint8_t* content) {
    ScoreView* v = ScoreViewOf(content);
    if (v) {
        v->valid = false;
        v->staves.clear();
    }
    if (ScoreWindowData* w = ScoreWindowDataOf(content)) w->update_flags |= scoreupdate::kRebuildPending;
}

void DrawScoreStaves(uint8_t* content) {
    ScoreView* v = ScoreViewOf(content);
    ScoreWindowData* w = ScoreWindowDataOf(content);
    if (!v || !w) return;
    apply_zoom(*v);
    ScoreXMap& map = w->xmap;
    if (v->staves.empty()) {
        map.Reset(map.folder_offset);
        v->extent = kWholeExtent;
        return;
    }
    const int32_t factor = factor_of(*v);
    const int32_t x_limit =
        int32_t((int64_t(body_width(content) + hscroll(content) + kMergeMargin) << 10) / factor);
    std::vector<MergeStaff> merge;
    for (ScoreViewStaff& s : v->staves) {
        if (!s.laid_out) {
            LayoutStaffRange(s.list, s.input, kNoPosition, kInitialLayoutLimit);
            s.laid_out = true;
            ++s.layouts;
        }
        MergeStaff m;
        m.list = &s.list;
        m.extend = extend_staff;
        m.user = &s;
        merge.push_back(m);
    }
    const ScoreSettings& st = WorkingScoreSettings();
    v->last_merge = MergeStaffLists(merge, map, x_limit, int8_t(st[ss::kProportionalSpacing]),
                                    int8_t(st[ss::kConstantSpacing]));
    v->extent = v->last_merge.extent;
    // The scroll range: the laid-out part's pixels stretched over the sequence's length.
    const XMapPoint& last = map.points.size() >= 2 ? map.points[map.points.size() - 2] : map.points.back();
    const int32_t D = std::max(last.clock - map.folder_offset - kBar1Position, kMinClock);
    const int64_t length = std::max<int64_t>(w->end - w->origin, kMinClock);
    const int64_t pixels = (int64_t(last.x) * factor) >> 10;
    v->scroll_max = int32_t(std::min<int64_t>(pixels * length / D + 100, 1 << 30));
    uint8_t* c = content;
    const int32_t space = std::max<int32_t>(ScoreMetrics().staff_space, 2);
    int32_t bottom = 0;
    for (const ScoreViewStaff& s : v->staves)
        bottom =
            std::max(bottom, kTopMargin + int32_t((int64_t(s.top + v->headroom) * factor) >> 10) + 8 * space);
    view::SetContentU32(c, view::content::kFlags, view::ContentFlags(c) | view::area::kOwnExtent);
    view::SetContentU32(c, view::area::kExtentWidth, uint32_t(v->scroll_max + kMapLeft + ScorePanelWidth(c)));
    view::SetContentU32(c, view::area::kExtentHeight, uint32_t(bottom));
    // A window made taller (or staves removed) leaves no position beyond the last staff: the
    // staves above would stay out of sight with nothing left to scroll.
    const int32_t v_range = std::max(0, bottom - ScoreBodyRect(c).h);
    if (vscroll(c) > v_range) view::SetContentU32(c, view::content::kVPosition, uint32_t(v_range));
}

int32_t ScoreWindowHandler(uint8_t* c, int32_t, int32_t, int32_t, int32_t mode) {
    if (!c) return 0;
    if (mode == view::kProcDelivery) {
        ScoreWindowMessages(c);
        return 0;
    }
    if (mode == view::kProcWindowRect || mode == view::kProcCloseNotice) return 0;
    if (mode == view::kProcEndNotice) {
        if (ScoreViews().page_closed) ScoreViews().page_closed(c);
        ForgetObjectDragFeedback(c);
        ReleaseScoreWindowData(c);
        auto& views = ScoreViews().views;
        views.erase(
            std::remove_if(views.begin(), views.end(), [&](const ScoreView& v) { return v.content == c; }),
            views.end());
        return 0;
    }
    if (mode != 0) return 0;
    attach_menus(c);
    paint(c);
    return 0;
}

namespace {

// Edit > Clear and its key in a score window take the selected notes and symbols out of the
// staves' sequences. The window's subject is often their folder: the plain clear would remove the
// folder's selected regions instead.
bool (*g_score_clear_next)(uint8_t*) = nullptr;

bool score_window_clear(uint8_t* content) {
    if (IsScoreWindowContent(content)) {
        RunScoreCommand(content, scorecmd::kClear);
        return true;
    }
    return g_score_clear_next && g_score_clear_next(content);
}

} // namespace

void InstallScoreWindow() {
    view::SetTemplateProcedure(kScoreWindowTemplate, ScoreWindowHandler);
    if (view::DefaultSetupHooks().clear != score_window_clear) {
        g_score_clear_next = view::DefaultSetupHooks().clear;
        view::DefaultSetupHooks().clear = score_window_clear;
    }
    InstallScoreWindowCommands();
    InstallScoreSymbolDrawing();
    InstallScoreCaches();
    InstallStaffDragUndo();
    InstallScoreSettingsPages();
    TextEntry().next_place = ScoreNextTextPlace;
    // The texts' writes and menus tell the windows and make their undo steps.
    if (!TextEvents().post) TextEvents().post = post_text_message;
    if (!TextMenus().make_undo) TextMenus().make_undo = text_menu_undo;
    view::SetContentZoomAccess(kScoreWindowTemplate, &kEngineZoom);
    view::SetCommandHandler(
        kCommandOpenScore, [](int) { return view::OpenWindowByType(kScoreWindowTemplate) ? 1 : 0; }, 0);
}

} // namespace mizar::score
