// The event list window: rows of the subject sequence's events.
#include "editors/event_list_window.h"

#include "editors/editor_edit_menu.h"
#include "editors/editor_functions.h"
#include "editors/event_list_tools.h"
#include "editors/smpte_lock.h"
#include "score/window/tempo_operations_window.h"

#include "app/menu_items.h"
#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/deferred_calls.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/arrange_clicks.h"
#include "editors/arrange_edits.h"
#include "editors/audition.h"
#include "editors/copy_midi_events.h"
#include "editors/editor_clear.h"
#include "editors/editor_contents.h"
#include "editors/editor_link.h"
#include "editors/editor_midi_input.h"
#include "editors/event_edit.h"
#include "editors/matrix_window.h"
#include "editors/send_events.h"
#include "editors/tempo_edit.h"
#include "midiengine/transport.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/markers.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/catch_switch.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/default_setup.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/event_fields.h"
#include "viewengine/hit_test.h"
#include "viewengine/key_names.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/typed_entry.h"
#include "viewengine/undo.h"
#include "viewengine/value_editing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace mizar::editors {

namespace {

constexpr const char* kStartLine = " ------------- Start of List -------------";
constexpr const char* kEndLine = " ------------- End of List ---------------- ";
constexpr const char kNoteNames[] = " C-2C#-2 D-2D#-2 E-2 F-2F#-2 G-2G#-2 A-2A#-2 B-2";
constexpr int32_t kDefaultRowHeight = 16;
// The tools that play while held take no drag selection first.
constexpr int kListToolSolo = 12, kListToolMarker = 19;
constexpr int kMostRows = 1 << 24;

song::SongArena* S() {
    return song::CurrentSong();
}

constexpr uint16_t kTempoGraphicType = 28761;
constexpr uint16_t kEventListType = 8321, kTempoListType = 8331, kObjectListType = 151,
                   kSignatureListType = 34, kMarkerListType = 156;
// The templates of the four list types, in that order.
constexpr int kListTemplates[] = {1, 11, 23, 34};

// The table whose object the window lists, and the object.
uint32_t list_table(const uint8_t* c) {
    switch (view::ContentType(c)) {
    case kTempoListType:
        return song::kTableTempo;
    case kSignatureListType:
        return song::kTableSignatures;
    case kObjectListType:
        return song::kTableEnvironment;
    case kMarkerListType:
        return song::kTableGlobalTracks;
    default:
        return song::kTableSequences;
    }
}
int32_t list_object(const uint8_t* c) {
    const uint32_t table = list_table(c);
    if (table == song::kTableGlobalTracks) return song::kMarkerListObject;
    return table == song::kTableTempo || table == song::kTableSignatures ? 0 : view::ContentSubject(c);
}

song::Addr first_event(const uint8_t* c) {
    const int32_t n = list_object(c);
    const uint32_t table = list_table(c);
    if (!S()) return 0;
    if (table == song::kTableSequences) return n > 0 ? song::FirstEventOfSequence(n) : 0;
    if (table == song::kTableEnvironment) {
        song::Addr begin = 0, end = 0;
        return EnvObjectEventRange(n, &begin, &end) ? begin : 0;
    }
    if (n < 0 || song::ObjectSlotState(S(), table, n) > 1) return 0;
    return song::FirstEventAt(song::EventsOfObject(table, n));
}

// Where the walk must stop before the end unit: an object's units end at its cable list.
song::Addr list_limit(const uint8_t* c) {
    song::Addr begin = 0, end = 0;
    if (list_table(c) == song::kTableEnvironment && EnvObjectEventRange(list_object(c), &begin, &end))
        return end;
    return 0;
}

// Takes back what the last single click on a field of row `row` (of `field`, -1 any) changed, when
// it is the click before a double click; answers whether it did.
bool take_back_first_click(uint8_t* c, int row, int field);
void forget_first_click();

// Whether the filter hides an event's kind: a MIDI status by its nibble, the song's own kinds
// all by bit 15 (their bit numbers fall below the word, which is sign-extended).
bool filtered(const uint8_t* c, uint8_t status) {
    const uint16_t filter = view::ContentU16(c, evl::kFilter);
    if (status >= 0x80) return filter & (1u << ((status >> 4) - 8));
    return filter & 0x8000;
}
bool continuation_shown(const uint8_t* c) {
    return !(c[evl::kHideContinuation] & evl::kHide);
}

// Calls fn(row, event, unit) for each row of the list after the Start line: the event's first
// unit (unit == event) and, when shown, each continuation unit. fn returns false to stop.
template <class Fn> void for_each_row(const uint8_t* c, Fn&& fn) {
    song::Addr e = first_event(c);
    if (!e) return;
    const song::Addr limit = list_limit(c);
    int row = 1;
    for (int guard = 0; e && !song::EventListEndsAt(e) && guard < kMostRows; ++guard) {
        if (limit && e + 6 > limit) break;
        song::Addr next = song::NextEvent(e);
        if (next <= e) break;
        if (limit) next = std::min(next, limit);
        if (!filtered(c, song::UnitStatus(e))) {
            if (!fn(row++, e, e)) return;
            if (continuation_shown(c))
                for (song::Addr u = e + 6; u < next; u += 6)
                    if (!fn(row++, e, u)) return;
        }
        e = next;
    }
}

// A row's text as the event text layout gives it. A launch's stored name begins with a marker
// character: the row shows '*' there for a muted launch and a blank otherwise, in its own copy.
std::string row_text(const uint8_t* c, song::Addr e, song::Addr u) {
    std::string text = view::EventListLineText(u, e);
    const uint8_t status = song::UnitStatus(e);
    if (u != e || status != song::ev::kStatusLaunch || list_table(c) != song::kTableSequences) return text;
    song::SongArena* s = S();
    if (!s->contains(e + 13)) return text;
    const song::Addr h = song::SequenceByNumber(song::ReadI16(s, e + 12));
    if (!h) return text;
    const char* n = song::SequenceNameOf(h);
    const std::string name(n, strnlen(n, 32));
    if (const size_t at = name.empty() ? std::string::npos : text.find(name, 14); at != std::string::npos)
        text[at] = (song::UnitData2(e) & 1) ? '*' : ' ';
    return text;
}

// Draws a row's words at their character columns, as the list's clicks count them.
void draw_row(int32_t x, int32_t y, const std::string& text) {
    const int32_t w = view::CharacterWidth();
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        size_t end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        // Over the row's own background: a selected row stays filled between its words.
        app::DrawStringTransparent(x + int32_t(i) * w, y, std::string_view(text).substr(i, end - i));
        i = end;
    }
}

int32_t row_height(const uint8_t* c) {
    const int32_t h = view::ContentU16(c, evl::kRowHeight);
    return h > 0 ? h : kDefaultRowHeight;
}

gui::HWND window_of(const uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    return w && w->record ? w->record->window : nullptr;
}

// The presets of a type, once: the event list catches, the object list shows continuation rows,
// the tempo and object lists set the view flags that name their tables.
void apply_presets(uint8_t* c) {
    const uint16_t type = view::ContentType(c);
    if (type == kSignatureListType) view::SetContentU16(c, view::content::kSubject, 0);
    if (c[evl::kHideContinuation] & evl::kPresets) return;
    c[evl::kHideContinuation] = evl::kPresets | (type == kObjectListType ? 0 : evl::kHide);
    if (type == kEventListType) c[view::content::kLinks] |= link::kCatch | link::kContentCatch;
    if (type == kTempoListType) c[view::content::kSwitch + 5] |= 0x01;
    if (type == kObjectListType) c[view::content::kSwitch + 4] |= 0x10;
}

void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t ref) {
    app::SetForeColorRef(ref);
    app::FillBox(x, y, w, h);
}

// Where a list's positions stand in the song: its sequence's offset (for the root folder 0).
int32_t sequence_offset_of(int32_t n) {
    const song::Addr h = n > 0 ? song::SequenceByNumber(n) : 0;
    if (!h || !S()->contains(h + song::seq::kOffset + 3)) return 0;
    return int32_t(song::ReadU32(S(), h + song::seq::kOffset)) & ~255;
}

// The environment object of the track that plays sequence n in its folder (0 for none): its
// controller and mixer lines read as an audio channel's parameters where the object leads to one.
song::Addr track_object_of(int32_t n) {
    const song::Addr launch = n > 0 ? song::FindLaunchOfSequenceInParent(n) : 0;
    const int32_t folder = launch ? song::ParentFolderOf(n) : -1;
    if (folder < 0 || !S()->contains(launch + 16)) return 0;
    const int track = -int16_t(platform::le16(S()->ptr(launch + 14))); // launches name their track negated
    const song::Addr t = track > 0 ? song::FolderTrackRecordOf(folder, track) : 0;
    if (!t || !S()->contains(t + song::trk::kSize - 1)) return 0;
    const int32_t object = int32_t(platform::le16(S()->ptr(t) + song::trk::kObject));
    const song::Addr o = object > 0 ? song::EnvObjectByNumber(object) : 0;
    return o == song::NullObject(S()) ? 0 : o;
}

// The event text layout's view of the window, taken before rows are made; the time and length
// options are given back after, so that they do not reach the other windows' fields.
class ViewTaken {
public:
    explicit ViewTaken(const uint8_t* c) : view_(view::EventListWindow()), fields_(view::Fields()) {
        view::EventListView& v = view::EventListWindow();
        const uint8_t flags = c[evl::kView];
        const bool sequence_list = view::ContentType(c) == kEventListType;
        v.hex = flags & evl::kViewSysExHex;
        // The signature list's kinds are its own: no launch there has a length to ask for.
        v.signature_list = view::ContentType(c) == kSignatureListType;
        v.table = list_table(c);
        v.list_object = list_object(c);
        v.show_times = sequence_list && (flags & evl::kViewSmpte);
        v.lengths_as_end = sequence_list && (flags & evl::kViewLengthAsPosition);
        v.local = sequence_list && (flags & evl::kViewLocal);
        v.song_offset = sequence_list && S() ? sequence_offset_of(list_object(c)) : 0;
        v.object =
            sequence_list && S() && v.table == song::kTableSequences ? track_object_of(list_object(c)) : 0;
        view::Fields().lengths_as_time = v.show_times;
    }
    ~ViewTaken() {
        // The table and object stay as before, for what reads them after a draw.
        view::EventListView& v = view::EventListWindow();
        v.show_times = view_.show_times;
        v.lengths_as_end = view_.lengths_as_end;
        v.local = view_.local;
        v.song_offset = view_.song_offset;
        view::Fields().lengths_as_time = fields_.lengths_as_time;
    }
    ViewTaken(const ViewTaken&) = delete;
    ViewTaken& operator=(const ViewTaken&) = delete;

private:
    view::EventListView view_;
    view::FieldState fields_;
};

// The list's text font, as the rows are drawn with it. Its metrics are taken afresh (another
// window may have drawn since with other ones), and the size in use before comes back after.
struct ListFont {
    explicit ListFont(const uint8_t* c) : previous_(app::Gdi().size_index) {
        const uint8_t size = c[evl::kTextSize];
        app::ForceFontSize(size == 0 ? 100 : size < 4 ? 9 + 2 * size : size + 12);
    }
    ~ListFont() {
        if (previous_ >= 0)
            app::ForceFontSize(previous_);
        else
            app::Gdi().size_index = previous_; // the next selection is forced again
    }
    ListFont(const ListFont&) = delete;
    ListFont& operator=(const ListFont&) = delete;

private:
    int32_t previous_;
};

// The event float's one line: the first selected event of its sequence.
song::Addr float_event(const uint8_t* c) {
    song::Addr found = 0;
    for_each_row(c, [&](int, song::Addr e, song::Addr u) {
        if (u == e && song::UnitSelected(e)) found = e;
        return found == 0;
    });
    return found;
}

// The row of the float's event, 0 when none is selected.
int float_row(const uint8_t* c) {
    int found = 0;
    for_each_row(c, [&](int row, song::Addr e, song::Addr u) {
        if (u == e && song::UnitSelected(e)) found = row;
        return found == 0;
    });
    return found;
}

void draw_float(uint8_t* c) {
    const int32_t width = view::ContentU16(c, view::content::kWidth),
                  height = view::ContentU16(c, view::content::kHeight);
    fill(0, 0, width, height, 0x02FFFFFF);
    app::SetForeColorRef(0x02000000u);
    // The list's font: the float's fields stand where its clicks look for them.
    ListFont font(c);
    ViewTaken taken(c);
    const song::Addr e = float_event(c);
    draw_row(4, 0, e ? row_text(c, e, e) : std::string(" (no event selected)"));
}

void draw(uint8_t* c) {
    apply_presets(c);
    app::SelectTextFont();
    if (IsEventFloat(c)) {
        draw_float(c);
        return;
    }
    ViewTaken taken(c);
    const int32_t width = view::ContentU16(c, view::content::kWidth),
                  height = view::ContentU16(c, view::content::kHeight);
    ListFont font(c);
    const int32_t line = app::Gdi().line_height;
    view::SetContentU16(c, evl::kRowHeight, uint16_t(line > 0 ? line : kDefaultRowHeight));
    const int32_t h = row_height(c);
    // The row count is kept until a change asks for it again.
    if (view::ContentU32(c, evl::kListHeight) == 0)
        view::SetContentU32(c, evl::kListHeight, uint32_t(EventListRowCount(c)) * uint32_t(h));
    const int32_t list = int32_t(view::ContentU32(c, evl::kListHeight));
    int32_t scroll = int32_t(view::ContentU32(c, view::content::kVPosition));
    if (scroll > list - 2 * h) scroll = std::max(0, list - 2 * h);
    view::SetContentU32(c, view::content::kVPosition, uint32_t(scroll));
    fill(0, 0, width, height, 0x02FFFFFF);
    app::SetForeColorRef(0x02000000u);
    const int32_t left = EventListPanelWidthOf(c);
    const int32_t first = scroll / h, last = (scroll + height) / h + 1;
    if (first == 0) app::DrawString(left + 4, -scroll, kStartLine);
    int end_row = 1;
    for_each_row(c, [&](int row, song::Addr e, song::Addr u) {
        end_row = row + 1;
        if (row < first) return true;
        if (row > last) return false;
        const int32_t y = row * h - scroll;
        if (song::UnitSelected(e)) {
            fill(left, y, width - left, h, 0x02F0D0A0);
            app::SetForeColorRef(0x02000000u);
        }
        draw_row(left + 4, y, row_text(c, e, u));
        return true;
    });
    if (end_row <= last) app::DrawString(left + 4, end_row * h - scroll, kEndLine);
    if (left > 0) DrawEventListPanel(c, height);
}

void attach_click(uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    if (!w || !w->record) return;
    if (!w->record->menus) {
        w->record->menus = EventListMenuBarOf(view::ContentType(c));
        app::WindowMenusChanged(w->record);
    }
    w->record->handlers[app::kClick] = [](intptr_t, intptr_t, intptr_t) -> int32_t {
        view::EditorWindow* ew = view::EditorWindowOfRecord(app::CurrentWindowRecord());
        if (!ew) return 0;
        uint8_t* content = ew->content();
        const gui::Point at = app::Mouse().lastMousePoint;
        const int32_t scroll = int32_t(view::ContentU32(content, view::content::kVPosition));
        const int modifiers = EffectiveModifiers(app::MainLoop().modifierState);
        const bool double_click = app::Mouse().clickKind == 2;
        // A click anywhere closes a field being typed into first, and what was typed is taken.
        view::SpecEndTextEntry();
        // Only the press just before a double click is taken back by it.
        if (!double_click) forget_first_click();
        // The float's one row edits as the list's rows do; the selection it shows is the editors'.
        if (IsEventFloat(content)) {
            EventListFieldClick(content, float_row(content), at.x, at.y, modifiers, double_click);
            return 0;
        }
        if (at.x < EventListPanelWidthOf(content)) {
            EventListPanelClick(content, at.x, at.y, modifiers, app::Mouse().clickKind == 2);
            return 0;
        }
        const int row = (at.y + scroll) / row_height(content);
        if (app::Mouse().clickKind == 2 && !(modifiers & kModShiftKey) &&
            EventListOpenRow(content, row, modifiers))
            return 0;
        ClearCatchOnListClick();
        if (row == 0 && EventListStartLineClick(content, modifiers, app::Mouse().clickKind == 2)) return 0;
        const int tool = content[evl::kTool];
        // The pointer on a value field edits it; elsewhere a drag over rows selects them first
        // (not for the solo and marker tools, which play while held), then the tool acts.
        if (tool == 0 && !(modifiers & kModAltKey) &&
            EventListFieldClick(content, row, at.x, at.y, modifiers, double_click))
            return 0;
        const bool swept = tool != kListToolSolo && tool != kListToolMarker &&
                           EventListSweepRows(content, row, modifiers & kModShiftKey);
        if (EventListToolClick(content, row, modifiers)) return 0;
        if (swept) return 0;
        EventListClickRow(content, row, modifiers & kModShiftKey);
        // The pointer with Alt: the similar events, with Alt and Ctrl the equal ones, join.
        if (row > 0 && content[evl::kTool] == 0 && (modifiers & kModAltKey) &&
            list_table(content) == song::kTableSequences)
            SelectSimilarEvents(view::ContentSubject(content), (modifiers & kModCtrlKey) ? 0 : 1);
        if (gui::HWND h = window_of(content)) gui::InvalidateRect(h, nullptr, false);
        return 0;
    };
}

void redraw(uint8_t* c) {
    if (gui::HWND h = window_of(c)) gui::InvalidateRect(h, nullptr, false);
}

// ---- Menus and key commands ---------------------------------------------------------------

constexpr int kAskEnabled = 0x100, kAskChecked = 0x200;

int16_t edit_item(int16_t a) {
    return int16_t(view::EditMenuCommand(a));
}

// Clear and Select All of this window's sequence.
int16_t clear_item(int16_t a) {
    uint8_t* c = CommandEventListContent();
    if (a & kAskChecked) return 0;
    const int32_t n = c ? list_object(c) : 0;
    const uint32_t table = c ? list_table(c) : song::kTableSequences;
    if (a & kAskEnabled) return c && song::CountSelectedEvents(table, n) > 0;
    if (!c) return 0;
    if (table == song::kTableSequences) {
        // A folder's selected regions go into the trash, as Edit > Clear takes them.
        if (!ClearSelectionInFolderEditor(c)) EditDeleteEvents(n, 0);
        return 0;
    }
    // The global lists and an object's list: their own undo kinds.
    view::SetPendingUndoText("Delete");
    const int undo = table == song::kTableTempo         ? view::kUndoTempoEntry
                     : table == song::kTableSignatures  ? view::kUndoTempoLists
                     : table == song::kTableEnvironment ? view::kUndoEnvironmentObjects
                                                        : view::kUndoSequence;
    if (view::MakeUndoStep(undo, n) == 1) return 0;
    song::DeleteSelectedEvents(table, n, 1);
    view::SetContentU32(c, evl::kListHeight, 0);
    if (table == song::kTableTempo) RequestTempoListUpdate();
    view::PostMsgToWindow(564, nullptr, n);
    redraw(c);
    return 0;
}
int16_t select_all_item(int16_t a) {
    uint8_t* c = CommandEventListContent();
    if (a & 0x300) return (a & kAskEnabled) && c ? 1 : 0;
    if (!c) return 0;
    const int32_t n = view::ContentSubject(c);
    // Kinds the filter hides stay out of the selection.
    int changed = 0;
    for_each_row(c, [&](int, song::Addr e, song::Addr u) {
        if (u == e && !song::UnitSelected(e)) S()->ptr(e)[5] |= 0x80, ++changed;
        return true;
    });
    if (changed) view::PostMsgToWindow(563, nullptr, n);
    redraw(c);
    return 0;
}

int quantize_command(int a) {
    uint8_t* c = CommandEventListContent();
    // The quantize keys serve the matrix as well, when it is the window they were pressed in.
    uint8_t* m = CommandMatrixContent();
    if (m && (!c || view::CurrentContent() == m)) {
        if (a & 0x300) return (a & kAskEnabled) ? 1 : 0;
        return MatrixQuantize(m, a & 0xFF) ? 1 : 0;
    }
    if (a & 0x300) return (a & kAskEnabled) && c ? 1 : 0;
    if (!c) return 0;
    int16_t value = int16_t(view::ContentU16(c, evl::kQuantize));
    const int done = EditQuantize(view::ContentSubject(c), &value, a & 0xFF);
    view::SetContentU16(c, evl::kQuantize, uint16_t(value));
    redraw(c);
    return done == 0;
}
int16_t copy_events_item(int16_t a) {
    return int16_t(CopyMidiEventsCommand(a));
}
int16_t quantize_item(int16_t a) {
    return int16_t(quantize_command(a));
}

int16_t sysex_hex_item(int16_t a) {
    uint8_t* c = CommandEventListContent();
    if (!c) return 0;
    if (a & kAskChecked) return (c[evl::kView] & evl::kViewSysExHex) ? 1 : 0;
    if (a & kAskEnabled) return 1;
    c[evl::kView] ^= evl::kViewSysExHex;
    redraw(c);
    return 1;
}

// The View menu's switches of the event list; "  Parameters" is checked while the panel shows.
int16_t view_flag_item(int16_t a) {
    uint8_t* c = CommandEventListContent();
    const uint8_t flag = uint8_t(a & 0xFF);
    const bool sequence_list = c && view::ContentType(c) == kEventListType;
    if (a & kAskChecked) {
        const bool on = sequence_list && (c[evl::kView] & flag);
        return flag == evl::kViewHideParameters ? sequence_list && !on : on;
    }
    if (a & kAskEnabled) return sequence_list;
    if (!sequence_list) return 0;
    EventListToggleViewFlag(c, flag);
    return 1;
}
int view_flag_command(int a) {
    return view_flag_item(int16_t(a & 0x3FF));
}

struct SmpteViewOffsetHook {
    void* (*open)() = nullptr;
};
SmpteViewOffsetHook& smpte_view_offset() {
    static SmpteViewOffsetHook h;
    return h;
}
int16_t view_offset_item(int16_t a) {
    if (a & (kAskEnabled | kAskChecked)) return (a & kAskEnabled) && S() && smpte_view_offset().open;
    return smpte_view_offset().open && smpte_view_offset().open() ? 1 : 0;
}

void* (*g_beat_mapping_opener)() = nullptr;
int16_t beat_mapping_item(int16_t a) {
    if (a & (kAskEnabled | kAskChecked)) return (a & kAskEnabled) && S() && g_beat_mapping_opener;
    return g_beat_mapping_opener && g_beat_mapping_opener() ? 1 : 0;
}

int scroll_command(int a) {
    uint8_t* c = CommandEventListContent();
    if (a & 0x300) return (a & kAskEnabled) && c ? 1 : 0;
    return c && EventListScrollToSelection(c);
}
int16_t scroll_item(int16_t a) {
    return int16_t(scroll_command(a));
}

int step_command(int a) {
    uint8_t* c = CommandEventListContent();
    if (a & 0x300) return (a & kAskEnabled) && c ? 1 : 0;
    return c && EventListStepEvent(c, (a & 1) ? 1 : -1);
}

int select_similar_command(int a) {
    uint8_t* c = CommandEventListContent();
    if (a & 0x300) return (a & kAskEnabled) && c && list_table(c) == song::kTableSequences ? 1 : 0;
    if (!c || list_table(c) != song::kTableSequences) return 0;
    const int changed = SelectSimilarEvents(view::ContentSubject(c), a & 0xFF);
    redraw(c);
    return changed > 0;
}

using app::kMenuAsksChecked;
using app::kMenuAsksEnabled;
using app::kMenuCommand;
using app::kMenuSubmenu;
using app::MenuItem;
#include "app/menu_list_macros.h"

MenuItem g_edit[] = {
    ITEM(" Undo|^Z|Undoes the last action", edit_item, 0x0100),
    ITEM("&Redo|^Y", edit_item, 0x0106),
    ITEM("Undo History...", edit_item, 0x0107),
    ITEM("Delete Undo History", edit_item, 0x0108),
    SEP,
    ITEM(" Cut|^X|Cuts the selection and moves it on the Clipboard", EditorClipboardMenuItem,
         0 | kMenuAsksEnabled),
    ITEM(" Copy|^C|Copies the selection to the Clipboard", EditorClipboardMenuItem, 1 | kMenuAsksEnabled),
    ITEM(" Paste|^V|Inserts the Clipboard contents at the insertion point", EditorClipboardMenuItem,
         2 | kMenuAsksEnabled),
    ITEM(" Paste at original Position", EditorClipboardMenuItem, 3 | kMenuAsksEnabled),
    ITEM(" Paste Replace", EditorClipboardMenuItem, 4 | kMenuAsksEnabled),
    ITEM(" Clear|BS|Deletes the selection", clear_item, kMenuAsksEnabled),
    SEP,
    ITEM(" Select &All|^A|Selects all Objects or text", select_all_item, kMenuAsksEnabled),
    END};
MenuItem g_functions[] = {ITEM(" Set &Locators by Objects", EditorLocatorsMenuItem, kMenuAsksEnabled),
                          ITEM(" Quantize again", quantize_item, 0 | kMenuAsksEnabled),
                          ITEM(" De-Quantize", quantize_item, 3 | kMenuAsksEnabled),
                          SEP,
                          SUB(" Erase MIDI Events", kEditorEraseMenu),
                          SUB(" Note Events", kEditorNoteEventsMenu),
                          ITEM(" Copy MIDI Events...", copy_events_item, kMenuAsksEnabled),
                          SEP,
                          ITEM("Unlock SMPTE Position", SmpteLockMenuItem, 0 | kMenuAsksEnabled),
                          ITEM("Lock SMPTE Position", SmpteLockMenuItem, 2 | kMenuAsksEnabled),
                          END};
#define VIEW_FLAG(title, flag) ITEM(title, view_flag_item, (flag) | kMenuAsksChecked | kMenuAsksEnabled)
MenuItem g_view[] = {VIEW_FLAG("  Position && Length in &SMPTE units ", evl::kViewSmpte),
                     VIEW_FLAG("  Length as &absolute Position", evl::kViewLengthAsPosition),
                     VIEW_FLAG("  &Local Position", evl::kViewLocal),
                     VIEW_FLAG("  Parameters", evl::kViewHideParameters),
                     ITEM("  SysEx in He&x Format", sysex_hex_item, kMenuAsksChecked | kMenuAsksEnabled),
                     ITEM(" Scroll To Selection", scroll_item, kMenuAsksEnabled),
                     END};
MenuItem g_bar[] = {SUB(" &Edit ", g_edit), SUB(" F&unctions ", g_functions), SUB(" &View ", g_view), END};
// The tempo windows of the tempo list: the graphic editor (a hyper editor of the tempo) and the
// operations window; enabled while a song is open.
int16_t tempo_window_item(int16_t a) {
    if (a & (kMenuAsksEnabled | kMenuAsksChecked)) return (a & kMenuAsksEnabled) && S() ? 1 : 0;
    if (!S()) return 0;
    if ((a & 0xFF) == 1) return view::OpenWindowOfType(kTempoGraphicType, 0) != nullptr;
    return int16_t(score::OpenTempoOperations(0));
}

#define ALTERNATIVE(title, n) ITEM(title, TempoAlternativeMenuItem, (n) | kMenuAsksChecked | kMenuAsksEnabled)
MenuItem g_alternatives[] = {ALTERNATIVE(" 1", 0), ALTERNATIVE(" 2", 1),
                             ALTERNATIVE(" 3", 2), ALTERNATIVE(" 4", 3),
                             ALTERNATIVE(" 5", 4), ALTERNATIVE(" 6", 5),
                             ALTERNATIVE(" 7", 6), ALTERNATIVE(" 8", 7),
                             ALTERNATIVE(" 9", 8), END};
MenuItem g_options[] = {ITEM(" Tempo Graphic Editor...", tempo_window_item, 1 | kMenuAsksEnabled),
                        ITEM(" Tempo Operations...", tempo_window_item, 2 | kMenuAsksEnabled),
                        SUB(" Tempo Alternatives", g_alternatives),
                        ITEM(" SMPTE View Offset...", view_offset_item, kMenuAsksEnabled),
                        ITEM(" Beat Mapping...", beat_mapping_item, kMenuAsksEnabled),
                        END};
MenuItem g_tempo_bar[] = {SUB(" &Edit ", g_edit), SUB(" &Options ", g_options), END};
MenuItem g_object_view[] = {
    ITEM("  SysEx in He&x Format", sysex_hex_item, kMenuAsksChecked | kMenuAsksEnabled),
    ITEM(" Scroll To Selection", scroll_item, kMenuAsksEnabled), END};
MenuItem g_object_bar[] = {SUB(" &Edit ", g_edit), SUB(" &View ", g_object_view), END};
MenuItem g_signature_bar[] = {SUB(" &Edit ", g_edit), END};

struct OwnCommand {
    int number;
    view::CommandHandler handler;
    uint16_t parameter;
};
constexpr OwnCommand kOwnCommands[] = {
    {300, step_command, 0},
    {301, step_command, 1},
    {364, scroll_command, 0},
    {110, quantize_command, 0},
    {377, quantize_command, 1},
    {378, quantize_command, 2},
    {381, quantize_command, 3},
    {345, select_similar_command, 0},
    {344, select_similar_command, 1},
    {363, select_similar_command, 2},
    {303, view_flag_command, evl::kViewLengthAsPosition | kAskEnabled},
    {314, view_flag_command, evl::kViewLocal | kAskEnabled},
    {475, [](int a) { return EventFloatCommand(a); }, 0x300},
    {684, [](int a) { return (a & 0x300) ? int(S() != nullptr) : int(OpenTempoAlternativeDialog()); },
     kAskEnabled},
};

} // namespace

uint8_t* CommandEventListContent() {
    auto is_list = [](uint8_t* c) { return c && IsEventListType(view::ContentType(c)); };
    if (uint8_t* c = view::CurrentContent(); is_list(c)) return c;
    if (view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
        w && is_list(w->content()))
        return w->content();
    return nullptr;
}

bool IsEventListType(uint16_t type) {
    return type == kEventListType || type == kTempoListType || type == kObjectListType ||
           type == kSignatureListType;
}

void* EventListMenuBarOf(uint16_t type) {
    switch (type) {
    case kTempoListType:
        return g_tempo_bar;
    case kObjectListType:
        return g_object_bar;
    case kSignatureListType:
        return g_signature_bar;
    default:
        return g_bar;
    }
}

void* EventListMenuBar() {
    return g_bar;
}

void InstallEventListCommands() {
    for (const OwnCommand& c : kOwnCommands)
        view::SetCommandHandler(c.number, c.handler, c.parameter);
    InstallEditorFunctionCommands();
}

int32_t EventListPanelWidthOf(const uint8_t* c) {
    if (!c || IsEventFloat(c)) return 0;
    const bool hidden = view::ContentType(c) == kEventListType && (c[evl::kView] & evl::kViewHideParameters);
    return hidden ? 0 : kEventListPanelWidth;
}

void EventListToggleViewFlag(uint8_t* c, uint8_t flag) {
    if (!c) return;
    c[evl::kView] ^= flag;
    view::SetContentU32(c, evl::kListHeight, 0);
    redraw(c);
}

bool IsEventFloat(const uint8_t* c) {
    return c && view::ContentType(c) == kEventListType &&
           (c[view::content::kOptions] & view::content::kOptFloatingVariant);
}

int EventFloatCommand(int a) {
    auto open_float = []() -> app::WindowRecord* {
        for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
            if (view::EditorWindow* w = view::EditorWindowOfRecord(r); w && IsEventFloat(w->content()))
                return r;
        return nullptr;
    };
    if (a & kAskChecked) return open_float() ? 1 : 0;
    if (a & kAskEnabled) return S() ? 1 : 0;
    if (!S()) return 0;
    if (app::WindowRecord* r = open_float()) {
        app::BringWindowToFront(r);
        return 1;
    }
    // The float shows the sequence of the editor it is opened from, else the current folder.
    view::EditorWindow* active = view::EditorWindowOfRecord(app::ActiveWindowRecord());
    int32_t n = active ? EditorFunctionSequence(active->content()) : 0;
    if (!n && active && (view::ContentType(active->content()) & view::content::kTypeSequence))
        n = view::ContentSubject(active->content());
    if (n <= 0 || song::SequenceSlotState(n) > 1)
        n = int16_t(song::HeaderU16(S(), song::hdr::kCurrentFolder));
    uint8_t* t = view::TemplateOfId(kListTemplates[0]);
    if (!t) return 0;
    const uint8_t options = t[view::content::kOptions];
    t[view::content::kOptions] = uint8_t(options | view::content::kOptFloatingVariant);
    app::WindowRecord* r = view::OpenWindowOfType(kEventListType, n);
    t[view::content::kOptions] = options;
    return r != nullptr;
}

void SetSmpteViewOffsetOpener(void* (*opener)()) {
    smpte_view_offset().open = opener;
}

void SetBeatMappingOpener(void* (*opener)()) {
    g_beat_mapping_opener = opener;
}

bool EventListStepEvent(uint8_t* c, int step) {
    if (!S()) return false;
    const int rows = EventListRowCount(c);
    if (rows <= 2) return false;
    const int32_t h = row_height(c);
    const int top = int(view::ContentU32(c, view::content::kVPosition)) / h;
    const int to = std::clamp(top + (step < 0 ? -1 : 1), 1, rows - 2);
    c[view::content::kLinks] &= uint8_t(~evl::kLinkCatch);
    if (to == top) return false;
    song::Addr hit = 0;
    for_each_row(c, [&](int r, song::Addr e, song::Addr) {
        if (r == to) hit = e;
        return r < to;
    });
    if (hit) {
        for_each_row(c, [&](int, song::Addr e, song::Addr u) {
            if (u == e) S()->ptr(e)[5] &= 0x7F;
            return true;
        });
        S()->ptr(hit)[5] |= 0x80;
        PreviewClickedEvent(hit, view::ContentSubject(c));
        view::PostMsgToWindow(563, nullptr, view::ContentSubject(c));
    }
    view::SetContentU32(c, view::content::kVPosition, uint32_t(to * h));
    redraw(c);
    return true;
}

std::string EventListNoteName(int key) {
    key = std::clamp(key, 0, 127);
    const std::string note(kNoteNames + 4 * (key % 12), 2);
    const int octave = key / 12 - 2;
    if (octave < 0) return note + "-" + char('0' - octave);
    return " " + note + char('0' + octave);
}

int EventListRowCount(const uint8_t* c) {
    int rows = 1;
    for_each_row(c, [&](int row, song::Addr, song::Addr) {
        rows = row + 1;
        return true;
    });
    return rows + 1;
}

std::string EventListRowText(const uint8_t* c, int row) {
    if (row == 0) return kStartLine;
    ViewTaken taken(c);
    std::string out;
    int end_row = 1;
    for_each_row(c, [&](int r, song::Addr e, song::Addr u) {
        end_row = r + 1;
        if (r != row) return true;
        out = row_text(c, e, u);
        return false;
    });
    if (out.empty() && row == end_row) return kEndLine;
    return out;
}

namespace {
// The subject a selection message names: the list's sequence, so that the float and the other
// editors of that sequence go with it; the global lists name none.
int32_t selection_subject(const uint8_t* c) {
    return list_table(c) == song::kTableSequences ? list_object(c) : 0;
}
} // namespace

bool EventListClickRow(uint8_t* c, int row, bool shift) {
    song::SongArena* s = S();
    if (!s) return false;
    auto deselect = [&] {
        for_each_row(c, [&](int, song::Addr e, song::Addr u) {
            if (u == e && s->contains(e + 5)) s->ptr(e)[5] &= 0x7F;
            return true;
        });
    };
    if (row == 0) {
        if (!shift) deselect();
        view::PostMsgToWindow(563, nullptr, selection_subject(c));
        return true;
    }
    song::Addr hit = 0;
    for_each_row(c, [&](int r, song::Addr e, song::Addr) {
        if (r == row) hit = e;
        return r < row;
    });
    if (!hit || !s->contains(hit + 5)) return false;
    const bool was = song::UnitSelected(hit);
    if (!shift) deselect();
    uint8_t* p = s->ptr(hit);
    p[5] = shift && was ? uint8_t(p[5] & 0x7F) : uint8_t(p[5] | 0x80);
    // A clicked note sounds while the button is held.
    PreviewClickedEvent(hit, view::ContentSubject(c), true);
    view::PostMsgToWindow(563, nullptr, selection_subject(c));
    return true;
}

namespace {

constexpr int kFieldPosition = 1, kFieldValue = 4, kFieldData1 = 5, kFieldPitch = 65;
constexpr uint8_t kVkTab = 0x09;
constexpr int kToolEraser = 3, kToolText = 8, kToolSolo = 12, kToolPencil = 14, kToolMute = 17,
              kToolMarker = 19;
constexpr uint32_t kRightButtonKey = 0x0002; // MK_RBUTTON of the mouse message

bool first_note_selected(int32_t n) {
    for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (song::UnitSelected(e)) return (song::UnitStatus(e) & 0xF0) == 0x90;
    return false;
}

// Brings a row into view: a visible row leaves the list alone, another one comes to half the
// height less two rows from the top.
bool scroll_to_row(uint8_t* c, int row) {
    const int32_t h = row_height(c), height = view::ContentU16(c, view::content::kHeight);
    const int32_t scroll = int32_t(view::ContentU32(c, view::content::kVPosition));
    const int32_t top = row * h;
    if (top >= scroll && top + h <= scroll + height) return false;
    const int32_t at = std::max<int32_t>(0, (height / 2 / h - 2) * h);
    view::SetContentU32(c, view::content::kVPosition, uint32_t(std::max<int32_t>(0, top - at)));
    redraw(c);
    return true;
}

void show_sequence(uint8_t* c, int32_t n) {
    view::SetContentU16(c, view::content::kSubject, uint16_t(n));
    view::SetContentU32(c, view::content::kVPosition, 0);
    view::SetContentU32(c, evl::kListHeight, 0);
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record)
        view::SetWindowTitleText(w->record, view::WindowTitleOfContent(c));
    redraw(c);
}

// The reactions of the list to the delivered messages that link, catch or scroll it; the others
// are the sequence editors' plain redraw.
void deliver_links(uint8_t* c) {
    for (const view::InternalMessage* m = view::DeliveredMessages(); m->code; ++m) {
        if (m->song != S()) continue;
        const int16_t subject = view::ContentSubject(c);
        const uint16_t code = m->code & uint16_t(~view::kMsgHeld);
        const bool from_other = m->target && m->target != c;
        const bool about_subject = m->subject <= 0 || m->subject == subject;
        if (code == 73 || code == 563) {
            const int32_t n = GetLinkedContentSequence(c, m);
            if (n > 0 && song::SequenceSlotState(n) <= 1 && song::SequenceByNumber(n)) {
                show_sequence(c, n);
                if (WindowLinks(c) & link::kCatch)
                    EventListCatch(c);
                else if (code == 563)
                    EventListScrollToSelection(c);
                continue;
            }
            if (m->subject == subject && from_other) {
                SetWindowCatch(c, false);
                EventListScrollToSelection(c);
            }
        } else if (code == 72 && list_table(c) == song::kTableSequences && subject > 0 &&
                   (m->subject <= 0 || m->subject == subject) && song::SequenceSlotState(subject) > 1) {
            // The sequence is gone: the list closes once the delivery is over.
            view::EditorWindow* w = view::EditorWindowOfContent(c);
            if (w && w->record)
                app::PostDeferredCall(app::CloseWindowRecordNow, reinterpret_cast<intptr_t>(w->record));
            return;
        } else if (code == 518 && (WindowLinks(c) & link::kLink)) {
            const int32_t n = int32_t(m->value1);
            if (n > 0 && n != subject && song::SequenceSlotState(n) <= 1 && song::SequenceByNumber(n) &&
                !song::IsSequenceFolder(n))
                show_sequence(c, n);
        } else if (code == 1046 && about_subject && (WindowLinks(c) & link::kCatch) &&
                   list_table(c) != song::kTableEnvironment) {
            // With Link or content catch the list goes on to the sequence that plays now.
            if (WindowLinks(c) & (link::kLink | link::kContentCatch))
                if (const int32_t n = FollowPlayingSequence(c, false); n > 0) show_sequence(c, n);
            EventListCatch(c);
        }
    }
}

// The float goes with the sequence whose selection or events changed last, and shows it again.
void deliver_float(uint8_t* c) {
    bool changed = false;
    for (const view::InternalMessage* m = view::DeliveredMessages(); m->code; ++m) {
        if (m->song != S()) continue;
        const uint16_t code = m->code & uint16_t(~view::kMsgHeld);
        if (code != 563 && code != 564 && code != 566 && code != 569 && code != 72) continue;
        changed = true;
        const int32_t n = m->subject;
        if (n > 0 && n != view::ContentSubject(c) && song::SequenceSlotState(n) <= 1 &&
            song::SequenceByNumber(n)) {
            view::SetContentU16(c, view::content::kSubject, uint16_t(n));
            view::SetContentU32(c, evl::kListHeight, 0);
            // Its title names the sequence it shows now.
            if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record)
                view::SetWindowTitleText(w->record, view::WindowTitleOfContent(c));
        }
    }
    if (changed) redraw(c);
}

} // namespace

void DrawMarkerListRows(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!S()) return;
    // The marker list window's list mode: the marker events as the list's rows.
    uint8_t c[view::kContentSize] = {};
    view::SetContentU16(c, view::content::kType, kMarkerListType);
    c[evl::kHideContinuation] = evl::kPresets | evl::kHide;
    ViewTaken taken(c);
    const int32_t h = std::max<int32_t>(kDefaultRowHeight - 3, app::Gdi().line_height);
    app::SetForeColorRef(0x02000000u);
    app::DrawString(x + 4, y, kStartLine);
    int end_row = 1;
    for_each_row(c, [&](int row, song::Addr e, song::Addr u) {
        end_row = row + 1;
        if ((row + 1) * h > height) return false;
        if (song::UnitSelected(e)) {
            fill(x, y + row * h, width, h, 0x02F0D0A0);
            app::SetForeColorRef(0x02000000u);
        }
        draw_row(x + 4, y + row * h, row_text(c, e, u));
        return true;
    });
    if ((end_row + 1) * h <= height) app::DrawString(x + 4, y + end_row * h, kEndLine);
}

int EventListMarkerRowCount() {
    uint8_t c[view::kContentSize] = {};
    view::SetContentU16(c, view::content::kType, kMarkerListType);
    c[evl::kHideContinuation] = evl::kPresets | evl::kHide;
    return EventListRowCount(c);
}

int32_t EventListSongPositionInSequence(int32_t n) {
    if (!S()) return 0;
    const int32_t position = int32_t(song::HeaderU32(S(), song::hdr::kSongPosition));
    const song::Addr h = n > 0 ? song::SequenceByNumber(n) : 0;
    if (!h || !S()->contains(h + song::seq::kOffset + 3)) return position;
    const int32_t offset = int32_t(song::ReadU32(S(), h + song::seq::kOffset)) & ~255;
    // A folder's launches stand shifted by bar 1 less the song start.
    const int32_t shift = song::IsSequenceFolder(n)
                              ? song::ev::kBar1 - int32_t(song::HeaderU32(S(), song::hdr::kSongStart))
                              : 0;
    return position - offset - shift;
}

bool EventListNudge(uint8_t* c, char key, bool shift) {
    if (!c || (key != '+' && key != '-') || list_table(c) != song::kTableSequences) return false;
    // While the right button is down the keys do nothing.
    if (app::Mouse().lastMouseKeys & kRightButtonKey) return true;
    const int32_t n = view::ContentSubject(c);
    int field = EventEdits().last_field > 0 ? EventEdits().last_field : kFieldValue;
    // The position steps by the format (in ticks, as the value change counts them), the others by
    // one; Shift: an octave on a pitch, else ten.
    int32_t step = field == kFieldPosition ? view::DivisionLengthOfCode(view::Fields().division_code) : 1;
    if (shift) step *= (field == kFieldPitch || field == kFieldData1) && first_note_selected(n) ? 12 : 10;
    if (field == kFieldPitch) field = kFieldData1;
    EditChangeSelection(n, field, key == '+' ? step : -step);
    EventEdits().last_field = field == kFieldData1 && first_note_selected(n) ? kFieldPitch : field;
    view::SetContentU32(c, evl::kListHeight, 0);
    redraw(c);
    return true;
}

namespace {

// The tempo list's tools on a row: the eraser deletes the tempo change with the selection, the
// pencil copies the selection to the song position (the first there, the others at their
// distances), solo plays from the change while held. Each edit is one undo step of the list.
bool tempo_tool_click(uint8_t* c, int row, int modifiers) {
    const int tool = c[evl::kTool];
    if (tool != kToolEraser && tool != kToolPencil && tool != kToolSolo) return false;
    song::Addr hit = 0;
    if (!EventListRowAt(c, row, &hit, nullptr)) return false;
    if (!(modifiers & kModShiftKey) && !song::UnitSelected(hit)) EventListClickRow(c, row, false);
    if (tool == kToolSolo) {
        EventListSoloTool(c, hit);
    } else if (tool == kToolEraser) {
        view::SetPendingUndoText("Delete");
        if (view::MakeUndoStep(8, 0) == 1) return true;
        song::DeleteSelectedEvents(song::kTableTempo, 0, 1);
    } else {
        std::vector<std::pair<int32_t, int32_t>> copies; // position, tempo
        for_each_row(c, [&](int, song::Addr e, song::Addr u) {
            if (u == e && song::UnitSelected(e) && song::UnitStatus(e) == 0x60 && S()->contains(e + 17))
                copies.emplace_back(song::WordPosition(song::UnitWord(e)),
                                    int32_t(song::UnitWord(e + 12) & 0x7fffffffu));
            return true;
        });
        if (copies.empty()) return true;
        view::SetPendingUndoText("Duplicate");
        if (view::MakeUndoStep(8, 0) == 1) return true;
        const int32_t at = std::max(int32_t(song::HeaderU32(S(), song::hdr::kSongPosition)), song::ev::kBar1);
        const int64_t delta = int64_t(at & 0x7fffff00) - copies.front().first;
        for (const auto& [position, tempo] : copies)
            song::InsertTempoEvent(
                0,
                int32_t(std::clamp<int64_t>(position + delta, song::ev::kBar1, song::ev::kMaxPosition)) &
                    0x7fffff00,
                0, tempo, 2, 1);
    }
    if (tool != kToolSolo) {
        RequestTempoListUpdate();
        view::PostMsgToWindow(564, nullptr, 0);
    }
    view::SetContentU32(c, evl::kListHeight, 0);
    redraw(c);
    return true;
}

} // namespace

bool EventListToolClick(uint8_t* c, int row, int modifiers) {
    if (S() && list_table(c) == song::kTableTempo) return tempo_tool_click(c, row, modifiers);
    if (!S() || list_table(c) != song::kTableSequences) return false;
    const int tool = c[evl::kTool];
    if (tool != kToolEraser && tool != kToolPencil && tool != kToolMute && tool != kToolText &&
        tool != kToolSolo && tool != kToolMarker)
        return false;
    song::Addr hit = 0;
    for_each_row(c, [&](int r, song::Addr e, song::Addr) {
        if (r == row) hit = e;
        return r < row;
    });
    if (!hit) return false;
    const int32_t n = view::ContentSubject(c);
    // The clicked event joins the selection the tool works on.
    if (!(modifiers & kModShiftKey) && !song::UnitSelected(hit)) EventListClickRow(c, row, false);
    switch (tool) {
    case kToolEraser:
        EditDeleteEvents(n, hit);
        break;
    case kToolPencil:
        EditDuplicate(n, std::max(EventListSongPositionInSequence(n), song::ev::kBar1));
        break;
    case kToolMute:
        MuteObjectTool(hit, n, true);
        break;
    case kToolSolo:
        EventListSoloTool(c, hit);
        break;
    case kToolMarker:
        EventListMarkerTool(c, hit, modifiers);
        break;
    default:
        // Renaming in place is for launches; everything else is told so.
        if (song::UnitStatus(hit) != song::ev::kStatusLaunch) app::ShowAlert(1, kAlertOnlySequences);
        break;
    }
    view::SetContentU32(c, evl::kListHeight, 0);
    redraw(c);
    return true;
}

bool EventListOpenRow(uint8_t* c, int row, int modifiers) {
    song::Addr hit = 0;
    for_each_row(c, [&](int r, song::Addr e, song::Addr) {
        if (r == row) hit = e;
        return r < row;
    });
    if (!hit || song::UnitStatus(hit) != song::ev::kStatusLaunch) return false;
    // The double click's first press stepped the field it hit: opening must not move the launch.
    if (take_back_first_click(c, row, -1)) EventListRowAt(c, row, &hit, nullptr);
    if (!hit || song::UnitStatus(hit) != song::ev::kStatusLaunch) return false;
    const int32_t n = song::ReadI16(S(), hit + 12);
    // A folder opens in the list itself; a sequence as the arrange opens it.
    if (n > 0 && song::IsSequenceFolder(n) && !(modifiers & kModCtrlKey)) {
        show_sequence(c, n);
        return true;
    }
    return OpenArrangeObject(c, hit, modifiers) == 1;
}

bool EventListHidesStatus(const uint8_t* c, uint8_t status) {
    return c && view::ContentType(c) == kEventListType && filtered(c, status);
}

bool EventListShowParentFolder(uint8_t* c) {
    const int32_t n = view::ContentSubject(c);
    if (!S() || list_table(c) != song::kTableSequences || n <= 0) return false;
    const int32_t parent = song::ParentFolderOf(n);
    if (parent <= 0 || parent == n || song::SequenceSlotState(parent) > 1 || !song::SequenceByNumber(parent))
        return false;
    show_sequence(c, parent);
    view::PostMsgToWindowValue(518, c, parent, parent);
    return true;
}

bool EventListStartLineClick(uint8_t* c, int modifiers, bool double_click) {
    if (!S() || list_table(c) != song::kTableSequences) return false;
    EventListClickRow(c, 0, modifiers & kModShiftKey);
    if (double_click) {
        EventListShowParentFolder(c);
        app::DiscardMouseEvents();
    } else if (c[evl::kTool] == 0) {
        EventListSweepRows(c, 0, modifiers & kModShiftKey);
    } else if (c[evl::kTool] == kToolPencil) {
        // The pencil on the Start line: a note at bar 1.
        if (EditCreateEvent(view::ContentSubject(c), 9, song::ev::kBar1)) {
            view::SetContentU32(c, evl::kListHeight, 0);
            EventListScrollToSelection(c);
        }
    }
    redraw(c);
    return true;
}

bool EventListScrollToSelection(uint8_t* c) {
    int found = -1;
    for_each_row(c, [&](int row, song::Addr e, song::Addr u) {
        if (u == e && song::UnitSelected(e)) found = row;
        return found < 0;
    });
    return found >= 0 && scroll_to_row(c, found);
}

bool EventListCatch(uint8_t* c) {
    const int16_t n = view::ContentSubject(c);
    if (!S() || list_table(c) == song::kTableEnvironment) return false;
    // The global lists are in song time, a sequence in its own.
    const bool global = list_table(c) != song::kTableSequences;
    if (!global && n <= 0) return false;
    // A window showing the sequence being recorded into is left to the recording.
    const song::Addr recording = song::RecordSequence(S());
    if (!global && recording && recording == song::SequenceByNumber(n) && midi::TransportPlaying())
        return false;
    const int32_t target =
        global ? int32_t(song::HeaderU32(S(), song::hdr::kSongPosition)) : EventListSongPositionInSequence(n);
    int found = -1, last = 0;
    for_each_row(c, [&](int row, song::Addr e, song::Addr u) {
        if (u != e) return true;
        last = row;
        if (int32_t(song::UnitWord(e) & 0x7fffff00u) >= target) found = row;
        return found < 0;
    });
    return scroll_to_row(c, found >= 0 ? found : last + 1);
}

bool EventListRowAt(const uint8_t* c, int row, song::Addr* event, song::Addr* unit) {
    song::Addr e = 0, u = 0;
    if (c && S() && row > 0)
        for_each_row(c, [&](int r, song::Addr re, song::Addr ru) {
            if (r == row) e = re, u = ru;
            return r < row;
        });
    if (event) *event = e;
    if (unit) *unit = u;
    return e != 0;
}

namespace {

constexpr int kFieldChannel = 0, kFieldLength = 6, kFieldOther = 7, kFieldSignature = 104;

// Where a row's text starts: right of the panel (the float has none).
int32_t row_left(const uint8_t* c) {
    return EventListPanelWidthOf(c) + 4;
}

// The value field under character column `column` of a row, as the event text layout places its
// fields: -1 outside any; kFieldOther for the fields that change the clicked event alone (the
// units after an event, a tempo's tempo and time, the bend value).
int row_field(const uint8_t* c, song::Addr e, song::Addr u, int column) {
    auto in = [column](int from, int width) { return column >= from && column < from + width; };
    const uint8_t status = song::UnitStatus(e), kind = status & 0xF0;
    if (u != e) return column >= 10 ? kFieldOther : -1;
    if (in(0, 14)) return kFieldPosition;
    if (view::ContentType(c) == kSignatureListType) return column >= 22 ? kFieldSignature : -1;
    if (status == song::kMarkerStatus || kind == song::ev::kStatusLaunch)
        return in(33, 15) ? kFieldLength : -1;
    if (status == 0x60 && song::UnitData1(e) == 127) return in(22, 9) || in(34, 14) ? kFieldOther : -1;
    if (kind != 0xF0 && in(22, 2)) return kFieldChannel;
    if (kind == 0xC0) return in(27, 15) ? kFieldValue : -1;
    if (kind != 0xF0 && kind != 0xD0 && in(25, 4)) return kFieldData1;
    if (in(29, 4)) return kFieldValue;
    if (kind == 0xE0 && in(41, 6)) return kFieldOther;
    const bool lengthy =
        kind == 0x90 || (kind == 0x70 && song::UnitData1(e) >= 64 && song::UnitData1(e) <= 66);
    return lengthy && in(33, 15) ? kFieldLength : -1;
}

// What a value click changed: the clicked event's bytes before it, to spread the change over the
// selection of a sequence list when the click ends.
struct RowEdit {
    song::Addr event = 0;
    int field = -1;
    uint32_t table = 0;
    int32_t object = 0;
};

int32_t event_bytes(song::Addr e) {
    const song::Addr next = song::NextEvent(e);
    return next > e && S()->contains(next - 1) ? int32_t(next - e) : 6;
}

// The amount the click changed `field` of the event by, in the units the value change counts.
int32_t change_amount(int field, const uint8_t* was, song::Addr e) {
    const uint8_t* now = S()->ptr(e);
    switch (field) {
    case kFieldChannel:
        return (now[0] & 0x0F) - (was[0] & 0x0F);
    case kFieldPosition:
        return int32_t((int64_t(platform::le32(now) & 0x7fffff00u) - (platform::le32(was) & 0x7fffff00u)) >>
                       8);
    case kFieldValue:
        return (now[4] & 0x7F) - (was[4] & 0x7F);
    case kFieldData1:
    case kFieldPitch:
        return (now[5] & 0x7F) - (was[5] & 0x7F);
    default:
        return 0;
    }
}

int undo_type_of(const RowEdit& r) {
    if (r.table == song::kTableTempo) return view::kUndoTempoEntry;
    if (r.table == song::kTableSignatures) return view::kUndoTempoLists;
    // An object's events are the environment's: a sequence's step would not hold them.
    if (r.table == song::kTableEnvironment) return view::kUndoEnvironmentObjects;
    if (r.field == kFieldLength && song::UnitStatus(r.event) == song::ev::kStatusLaunch) return 4;
    return 2;
}

// After a click changed the event: the whole selection of a sequence list takes the change, the
// kind's template the value, and the windows hear of it.
void after_row_change(const RowEdit& r, const std::vector<uint8_t>& before, int32_t length_before) {
    const bool spread = r.table == song::kTableSequences && r.field != kFieldOther &&
                        song::CountSelectedEvents(r.table, r.object) > 1;
    if (spread) {
        int32_t amount = r.field == kFieldLength
                             ? int32_t((int64_t(song::GetEventLength(r.event)) - length_before) >> 8)
                             : change_amount(r.field, before.data(), r.event);
        // The clicked event goes back and changes with the rest.
        std::copy(before.begin(), before.end(), S()->ptr(r.event));
        if (amount) song::ChangeEventValues(r.table, r.object, amount, r.field == kFieldPitch ? 5 : r.field);
    }
    if (r.table == song::kTableSequences && song::UnitStatus(r.event) >= 0x80) {
        // The kind's template repeats the value edited last.
        EventEditState& st = FilledEventEdits();
        const size_t slot = size_t(song::UnitStatus(r.event) >> 4);
        st.templates[slot][4] = S()->ptr(r.event)[4] & 0x7F;
        if (slot == 8 && song::HasEventLength(r.event))
            std::copy(S()->ptr(r.event + 6), S()->ptr(r.event + 6) + 6, st.templates[9].begin());
        if (r.field != kFieldPosition) AuditionRemember(r.event, r.object, r.field == kFieldLength);
    }
    // Moved events take their places again.
    if (r.table == song::kTableSequences && r.field == kFieldPosition) song::ValidateSequence(r.object);
    if (r.table == song::kTableTempo) RequestTempoListUpdate();
    const int kind = r.table == song::kTableTempo                       ? 7
                     : r.table == song::kTableEnvironment               ? 6
                     : r.field == kFieldPosition                        ? 1
                     : r.field == kFieldValue                           ? 4
                     : r.field == kFieldData1 || r.field == kFieldPitch ? 3
                                                                        : 0;
    view::PostMsgToWindowValue(692, nullptr, r.table == song::kTableSequences ? r.object : 0, kind);
}

} // namespace

bool EventListSweepRows(uint8_t* c, int from_row, bool shift) {
    if (!c || !S()) return false;
    const int32_t h = row_height(c);
    const int rows = EventListRowCount(c);
    if (rows <= 2) return false;
    // With Shift the rows swept join what was selected before.
    std::vector<song::Addr> kept;
    if (shift)
        for_each_row(c, [&](int, song::Addr e, song::Addr u) {
            if (u == e && song::UnitSelected(e)) kept.push_back(e);
            return true;
        });
    const int first = std::clamp(from_row, 1, rows - 2);
    bool swept = false;
    int last = -1;
    uint32_t next_scroll = 0;
    bool scrolled = false;
    for (int guard = 0; guard < (1 << 20); ++guard) {
        int32_t x = 0, y = 0;
        if (!(view::ReadTrackedMouse(&x, &y) & 1)) break;
        // Beyond the top or bottom edge the list scrolls a row every 40 ms.
        const int32_t height = view::ContentU16(c, view::content::kHeight);
        int32_t scroll = int32_t(view::ContentU32(c, view::content::kVPosition));
        const uint32_t now = platform::TickCount();
        if ((y < 0 || y >= height) && (!scrolled || int32_t(now - next_scroll) >= 0)) {
            scrolled = true;
            scroll = std::clamp<int32_t>(scroll + (y < 0 ? -h : h), 0, std::max(0, rows * h - height));
            view::SetContentU32(c, view::content::kVPosition, uint32_t(scroll));
            next_scroll = now + 40;
        }
        const int at = (std::clamp<int32_t>(y, 0, std::max(0, height - 1)) + scroll) / h;
        const int row = std::clamp(at, 1, rows - 2);
        if ((!swept && at == from_row) || (swept && row == last)) {
            view::RunUpdateCycle();
            continue;
        }
        last = row;
        swept = true;
        const int low = std::min(first, row), high = std::max(first, row);
        for_each_row(c, [&](int r, song::Addr e, song::Addr u) {
            if (u != e) return true;
            const bool in = r >= low && r <= high;
            const bool keep = std::find(kept.begin(), kept.end(), e) != kept.end();
            uint8_t& b = S()->ptr(e)[5];
            b = (in || keep) ? uint8_t(b | 0x80) : uint8_t(b & 0x7F);
            return true;
        });
        redraw(c);
        view::RunUpdateCycle();
    }
    if (swept) {
        view::PostMsgToWindow(563, nullptr, list_table(c) == song::kTableSequences ? list_object(c) : 0);
        view::RunUpdateCycle();
    }
    return swept;
}

int32_t EventListColumnX(const uint8_t* c, int column) {
    if (!c) return 0;
    ListFont font(c);
    return row_left(c) + column * view::CharacterWidth();
}

int EventListFieldAt(const uint8_t* c, int row, int32_t x) {
    song::Addr e = 0, u = 0;
    if (!EventListRowAt(c, row, &e, &u)) return -1;
    ListFont font(c);
    const int32_t dx = x - row_left(c), w = std::max<int32_t>(1, view::CharacterWidth());
    return dx < 0 ? -1 : row_field(c, e, u, int(dx / w));
}

namespace {

// A value being typed into a row's field: what the commit needs to find the row again.
struct RowTyping {
    uint8_t* content = nullptr;
    int row = 0;
    RowEdit edit;
    int key = 0;
    view::Field field = view::Field::Count;
    uint32_t unit_offset = 0; // of the field's unit from the event
    char text[40] = {};
};
RowTyping& row_typing() {
    static RowTyping t;
    return t;
}

// The end of typing into a row: Return (or a click elsewhere) sets the typed value as one undo
// step, spread over the selection as a click's change is; Escape leaves the event alone.
void commit_row_typing() {
    RowTyping t = row_typing();
    row_typing() = RowTyping{};
    uint8_t* c = t.content;
    if (view::EntryField().cancelled || !c || !S() || !view::EditorWindowOfContent(c)) return;
    song::Addr e = 0, u = 0;
    if (!EventListRowAt(c, t.row, &e, &u) || e != t.edit.event) return;
    RowEdit r = t.edit;
    if (EditValueChange(t.key, undo_type_of(r), r.object) == 1) return;
    if (!EventListRowAt(c, t.row, &e, &u)) return;
    r.event = e;
    const std::vector<uint8_t> before(S()->ptr(e), S()->ptr(e) + event_bytes(e));
    const int32_t length_before = song::HasEventLength(e) ? song::GetEventLength(e) : 0;
    {
        ViewTaken taken(c);
        view::FieldTypeText(t.field, t.text, S()->ptr(e + t.unit_offset));
    }
    if (!std::equal(before.begin(), before.end(), S()->ptr(e))) after_row_change(r, before, length_before);
    view::SetContentU32(c, evl::kListHeight, 0);
    redraw(c);
}

// The list's bytes before the last single click on a field: the first click of a double click
// steps the value, and the double click takes that step back before typing opens.
struct LastFieldClick {
    uint8_t* content = nullptr;
    int row = -1, field = -1;
    uint32_t table = 0;
    int32_t object = 0; // the list shown (the song may have moved its bytes since)
    std::vector<uint8_t> bytes;
    uint32_t time = 0;
};
// The window system hands a double click's second press over as a press of its own before the
// double click: presses this close on one field keep the bytes from before the first.
constexpr uint32_t kDoubleClickMs = 600;
LastFieldClick& last_field_click() {
    static LastFieldClick l;
    return l;
}

// The bytes of the list's events, from its first event to its end unit.
std::pair<song::Addr, song::Addr> list_span(const uint8_t* c) {
    const song::Addr begin = first_event(c), limit = list_limit(c);
    song::Addr e = begin;
    for (int guard = 0;
         e && S()->contains(e) && !song::EventListEndsAt(e) && (!limit || e < limit) && guard < (1 << 24);
         ++guard) {
        const song::Addr next = song::NextEvent(e);
        if (next <= e) break;
        e = next;
    }
    return {begin, e};
}

void forget_first_click() {
    if (platform::TickCount() - last_field_click().time >= kDoubleClickMs)
        last_field_click() = LastFieldClick{};
}

bool take_back_first_click(uint8_t* c, int row, int field) {
    LastFieldClick& l = last_field_click();
    const auto [begin, end] = list_span(c);
    const bool back = l.content == c && l.row == row && (field < 0 || l.field == field) && begin &&
                      l.table == list_table(c) && l.object == list_object(c) &&
                      size_t(end - begin) == l.bytes.size() && S()->contains(end - 1) &&
                      !std::equal(l.bytes.begin(), l.bytes.end(), S()->ptr(begin));
    if (back) {
        std::copy(l.bytes.begin(), l.bytes.end(), S()->ptr(begin));
        view::PostMsgToWindowValue(692, nullptr, list_table(c) == song::kTableSequences ? list_object(c) : 0,
                                   0);
    }
    l = LastFieldClick{};
    return back;
}

bool typeable_at(const uint8_t* c, int32_t x, song::Addr u) {
    ListFont font(c);
    ViewTaken taken(c);
    return view::EventListTypedField(u, x - row_left(c), nullptr);
}

// A double click on a field opens typing over it with the value's text.
bool open_row_typing(uint8_t* c, int row, int32_t x, int32_t top, const RowEdit& r, int key, song::Addr u) {
    view::TypedLineField f;
    ListFont font(c);
    ViewTaken taken(c);
    if (!view::EventListTypedField(u, x - row_left(c), &f)) return false;
    RowTyping& t = row_typing();
    t = RowTyping{c, row, r, key, f.field, uint32_t(f.unit - r.event), {}};
    // The shown text with plain blanks (the fixed blanks of the layout are no characters to type).
    std::string text = view::FieldValueText(f.field, S()->ptr(f.unit));
    std::replace(text.begin(), text.end(), char(0xA0), ' ');
    size_t lead = 0;
    while (lead < text.size() && text[lead] == ' ')
        ++lead;
    std::snprintf(t.text, sizeof t.text, "%s", text.c_str() + lead);
    const int32_t cw = std::max<int32_t>(1, view::CharacterWidth());
    // The field's own font is taller than a small list font's rows: it stands centred on the row.
    const int32_t h = row_height(c), field_height = std::max<int32_t>(h, 18);
    const int32_t rectangle[4] = {row_left(c) + f.column * cw, top - (field_height - h) / 2, f.width * cw,
                                  field_height};
    view::SetCurrentContent(c);
    const int16_t clip = view::Port().clip_right;
    view::Port().clip_right = int16_t(view::ContentU16(c, view::content::kWidth));
    view::SpecBeginTextEntry(t.text, int32_t(sizeof t.text) - 1, rectangle);
    view::Port().clip_right = clip;
    view::EntryField().end_routine = commit_row_typing;
    return view::EntryField().open;
}

} // namespace

bool EventListFieldClick(uint8_t* c, int row, int32_t x, int32_t y, int modifiers, bool double_click) {
    song::Addr e = 0, u = 0;
    if (!S() || !EventListRowAt(c, row, &e, &u)) return false;
    int field = EventListFieldAt(c, row, x);
    if (field < 0) return false;
    const uint32_t table = list_table(c);
    const int32_t object = list_object(c);
    // A click on the values of a selected event edits the selection; another event is selected
    // first (alone, or with Shift beside the others).
    if (!song::UnitSelected(e)) {
        const bool shift = modifiers & kModShiftKey;
        for_each_row(c, [&](int, song::Addr re, song::Addr ru) {
            if (ru == re && !shift) S()->ptr(re)[5] &= 0x7F;
            return true;
        });
        S()->ptr(e)[5] |= 0x80;
        view::PostMsgToWindow(563, nullptr, table == song::kTableSequences ? object : 0);
    }
    if (field == kFieldData1 && (song::UnitStatus(e) & 0xF0) == 0x90) field = kFieldPitch;
    // The undo step opens (or goes on) before the click: storing one may move the song's bytes,
    // so the row's event is found again after it. The global lists keep their field runs apart.
    RowEdit r{e, field, table, object};
    const int key = table == song::kTableSequences ? field : field | int(table << 8);
    const int32_t h = IsEventFloat(c) ? 0 : row_height(c);
    const int32_t top =
        IsEventFloat(c) ? 0 : row * h - int32_t(view::ContentU32(c, view::content::kVPosition));
    // A double click types the value instead of stepping it (not with Alt, which scrubs).
    // Fields that take no typing (SysEx data bytes, the signature list's) step on a double
    // click as on any other.
    if (double_click && !(modifiers & kModAltKey) && typeable_at(c, x, u)) {
        take_back_first_click(c, row, field);
        if (EventListRowAt(c, row, &e, &u)) r.event = e;
        if (e && open_row_typing(c, row, x, top, r, key, u)) {
            view::SetContentU32(c, evl::kListHeight, 0);
            redraw(c);
            return true;
        }
    }
    if (EditValueChange(key, undo_type_of(r), object) == 1) return true;
    if (!EventListRowAt(c, row, &e, &u)) return true;
    r.event = e;
    {
        LastFieldClick& l = last_field_click();
        const auto [begin, end] = list_span(c);
        const uint32_t now = platform::TickCount();
        const bool again = l.content == c && l.row == row && l.field == field && l.table == table &&
                           l.object == object && now - l.time < kDoubleClickMs;
        if (!again) {
            l = LastFieldClick{c, row, field, table, object, {}, now};
            if (begin && end > begin && S()->contains(end - 1))
                l.bytes.assign(S()->ptr(begin), S()->ptr(end));
        }
    }
    const std::vector<uint8_t> before(S()->ptr(e), S()->ptr(e) + event_bytes(e));
    const int32_t length_before = song::HasEventLength(e) ? song::GetEventLength(e) : 0;
    {
        ViewTaken taken(c);
        ListFont font(c);
        view::EventListWindow().clicked = e;
        view::Hits().mouse_x = x, view::Hits().mouse_y = y;
        view::Hits().no_reuse = true;
        view::EventListValueClick(u, row_left(c), top);
    }
    const bool changed = !std::equal(before.begin(), before.end(), S()->ptr(e));
    if (changed) after_row_change(r, before, length_before);
    view::SetContentU32(c, evl::kListHeight, 0);
    redraw(c);
    return true;
}

int32_t EventListWindowContent(uint8_t* c, int32_t x, int32_t y, int32_t unused, int32_t mode) {
    if (!c) return 0;
    apply_presets(c);
    if (mode == view::kProcDelivery && IsEventFloat(c)) {
        deliver_float(c);
        return 0;
    }
    if (mode == view::kProcDelivery) {
        // A change of the events counts the rows again.
        const int32_t before = ContentRedrawCount(c);
        deliver_links(c);
        SequenceEditorContent(c, x, y, unused, mode);
        if (ContentRedrawCount(c) != before) view::SetContentU32(c, evl::kListHeight, 0);
        return 0;
    }
    if (mode == 0 && S()) {
        draw(c);
        attach_click(c);
    }
    return 0;
}

void InstallEventListWindow() {
    for (int id : kListTemplates)
        view::SetTemplateProcedure(id, EventListWindowContent);
    view::KeyDispatch().sequence_editor_letters = [](const uint8_t* content) {
        const view::KeyState& k = view::LastKey();
        if (k.mods & (view::kModShift | view::kModCtrl | view::kModAlt)) return false;
        const char key = k.character ? char(k.character) : k.vk == kVkTab ? '\t' : '\0';
        return StepInputKey(const_cast<uint8_t*>(content), key);
    };
    view::KeyDispatch().event_window_nudge = [](const uint8_t* content) {
        return EventListNudge(const_cast<uint8_t*>(content), char(view::LastKey().character),
                              view::LastKey().mods & view::kModShift);
    };
    for (uint16_t type : {kEventListType, kTempoListType, kSignatureListType})
        view::SetCatchSwitch(type, [](uint8_t* c) { SetWindowCatch(c, true); });
    InstallAudition();
    InstallEditorLink();
    InstallEventListCommands();
}

} // namespace mizar::editors
