// Score text entry over the in-place text field: what is typed goes back into the text event.
#include "score/window/text_entry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/messages.h"
#include "score/text/chord_symbols.h"
#include "score/text/text_events.h"
#include "score/text/text_menus.h"
#include "score/text/text_styles.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "viewengine/undo.h"

namespace mizar::score {

namespace {

constexpr int kUnit = 6;

const uint8_t* bytes_of(song::Addr e) {
    song::SongArena* s = song::CurrentSong();
    return s && e ? s->ptr(e) : nullptr;
}

// The n-th '|'- or '_'-separated part of a chord text, as MergeChordPart counts them.
std::string chord_part(const std::string& text, int part) {
    int at = 0;
    std::string out;
    for (char c : text) {
        if (c == '|' || c == '_') {
            if (at++ == part) return out;
            out.clear();
        } else {
            out += c;
        }
    }
    return at == part ? out : std::string();
}

ScoreTextFont font_for(const TextFontRef& ref, int32_t zoom) {
    const ResolvedTextFont f = ResolveTextFont(ref);
    ScoreTextFont font;
    font.family = f.family;
    font.points = std::max<int32_t>(1, int32_t((int64_t(f.points) * zoom + 512) / 1024));
    font.bold = f.face & tstyle::kBold;
    font.italic = f.face & tstyle::kItalic;
    return font;
}

// Leaving the text at its start, its end or upwards ends the entry; Tab moves on.
void entry_key(int reason) {
    if (reason == kLeaveTab) {
        EnterNextText(gui::GetAsyncKeyState(gui::VK_SHIFT) < 0);
    } else if (reason == kLeaveLeft || reason == kLeaveRight || reason == kLeaveUp) {
        EndTextField();
    }
}

// The song moves event lists as it grows (an undo step kept in it, another list's edit): the
// event is found again by its place in its own list, which nothing changes while the field is open.
void find_event_again(TextEntryState& t) {
    if (t.event_offset < 0) return;
    const song::Addr list = song::EventsOfObject(t.table, t.number);
    if (list) t.event = list + song::Addr(t.event_offset);
}

void take_out(TextEntryState& t) {
    if (!t.event) return;
    if (t.kind == textkind::kText || t.kind == textkind::kLyric) {
        WriteTextEvent(t.window_record, t.table, t.number, t.event, "", false, true);
    } else {
        song::MarkEventDeleted(t.event);
        song::CompactEventList(t.table, t.number, true);
    }
    t.event = 0;
}

bool typed_text(const TextEntryState& t) {
    return t.event && (t.kind == textkind::kText || t.kind == textkind::kLyric) &&
           song::EventUnitCount(t.event) >= TextHeadUnits(t.kind);
}

// The menus' choices into the event's head: alignment bits, the size change against the style's
// size, and the face as a whole (every bit masked, the chosen ones set).
void store_attributes(const TextEntryState& t) {
    if (!typed_text(t) || (t.alignment < 0 && t.size < 0 && t.face < 0)) return;
    uint8_t* e = song::CurrentSong()->ptr(t.event);
    if (t.alignment >= 0)
        e[texthead::kAnchors] = uint8_t((e[texthead::kAnchors] & ~textmenu::kAlignmentMask) | t.alignment);
    if (t.size > 0) {
        const uint8_t* style = TextStyleByNumber(platform::le16(e + texthead::kStyle) & 0x7FFC);
        const int base = style ? int16_t(platform::le16(style + tstyle::kPoints)) : 0;
        platform::put_le16(e + texthead::kSizeChange, uint16_t(int16_t(t.size - base)));
    }
    if (t.face >= 0) e[texthead::kFaceMask] = 0xFF, e[texthead::kFaceBits] = uint8_t(t.face);
}

// The step that undoes the write; true when the user kept the sequence from being changed.
bool undo_refused(const TextEntryState& t) {
    if (t.table != song::kTableSequences) return false;
    view::SetPendingUndoText(t.undo_text);
    return view::MakeUndoStep(view::kUndoSequence, t.number) == 1;
}

// Runs when the field ends, however it ended.
void field_ended() {
    TextEntryState& t = TextEntry();
    if (!t.editing) return;
    t.editing = false;
    find_event_again(t);
    if (t.cancelled) {
        if (t.inserted) take_out(t);
    } else if (t.create && !t.text[0]) {
        // Nothing typed for a new object: nothing to make.
    } else if (undo_refused(t)) {
        if (t.inserted) take_out(t);
    } else {
        store_attributes(t);
        // A whole chord symbol is typed as one name: its root and bass go into the head.
        if (t.kind == textkind::kChordText && t.chord_part < 0 && t.event &&
            !ParseChordSymbolInto(t.event, t.text, sizeof t.text, 0, 0) && t.inserted) {
            take_out(t);
            if (t.window && gui::IsWindow(t.window)) gui::InvalidateRect(t.window, nullptr, false);
            return;
        }
        t.event =
            WriteTextEvent(t.window_record, t.table, t.number, t.event, t.text, t.create, true, t.chord_part);
        ++t.commits;
    }
    if (t.window && gui::IsWindow(t.window)) gui::InvalidateRect(t.window, nullptr, false);
}

} // namespace

TextEntryState& TextEntry() {
    static TextEntryState t;
    return t;
}

void ResetTextEntry() {
    if (TextEntry().editing) CancelTextEdit();
    TextEntry() = TextEntryState{};
}

bool EditTextObject(gui::HWND window, uint8_t* window_record, uint32_t table, int32_t number,
                    song::Addr event, int32_t x, int32_t y, bool create, int chord_part_index) {
    if (TextEntry().editing) CommitTextEdit();
    std::string text;
    TextFontRef ref;
    if (ReadTextEvent(event, &text, &ref) < 0) return false;
    const uint8_t* e = bytes_of(event);
    const uint8_t kind = e[texthead::kKind] & 0x7F; // bit 7 is the selection
    if (kind == textkind::kTempo) return false;
    if (kind == textkind::kText && e[texthead::kSpecial] && app::ShowAlert(1, kSpecialTextQuestion) != 1)
        return false;
    TextEntryState& t = TextEntry();
    const auto keep_hook = t.next_place;
    const int32_t keep_zoom = t.zoom;
    const int keep_commits = t.commits;
    t = TextEntryState{};
    t.next_place = keep_hook, t.zoom = keep_zoom, t.commits = keep_commits;
    t.window = window, t.window_record = window_record;
    t.table = table, t.number = number, t.event = event, t.kind = kind;
    const song::Addr list = song::EventsOfObject(table, number);
    t.event_offset = list && event >= list ? int32_t(event - list) : -1;
    t.create = create;
    t.x = x, t.y = y;
    t.chord_part = kind == textkind::kChordText ? chord_part_index : -1;
    if (t.chord_part >= 0) text = chord_part(text, t.chord_part);
    std::snprintf(t.text, sizeof t.text, "%s", text.c_str());
    t.editing = true;
    if (!OpenTextField(window, x, y, t.text, sizeof t.text, font_for(ref, t.zoom), entry_key, field_ended)) {
        t.editing = false;
        return false;
    }
    return true;
}

bool TextEntryAttributes(int* alignment, int* size, int* face) {
    TextEntryState& t = TextEntry();
    if (!t.editing) return false;
    find_event_again(t);
    if (!typed_text(t)) return false;
    if (alignment) *alignment = t.alignment >= 0 ? t.alignment : TextAlignmentOf(t.event);
    if (size) *size = t.size > 0 ? t.size : TextSizeOf(t.event);
    if (face) *face = t.face >= 0 ? t.face : TextFaceOf(t.event);
    return true;
}

bool SetTextEntryAttributes(int alignment, int size, int face) {
    TextEntryState& t = TextEntry();
    int a = 0, points = 0, f = 0;
    if (!TextFieldIsOpen() || !TextEntryAttributes(&a, &points, &f)) return false;
    if (alignment >= 0) t.alignment = alignment, a = alignment;
    if (size > 0) t.size = size, points = size;
    if (face >= 0) t.face = face & 0xFF, f = face & 0xFF;
    ScoreTextFont& font = ScoreTextField().font;
    font.points = std::max<int32_t>(1, int32_t((int64_t(points) * t.zoom + 512) / 1024));
    font.bold = f & tstyle::kBold;
    font.italic = f & tstyle::kItalic;
    TextFieldFontChanged();
    return true;
}

void CommitTextEdit() {
    TextEntryState& t = TextEntry();
    if (!t.editing) return;
    if (TextFieldIsOpen())
        EndTextField(); // the field's end writes the text
    else
        field_ended();
}

void CancelTextEdit() {
    TextEntryState& t = TextEntry();
    if (!t.editing) return;
    t.cancelled = true;
    CommitTextEdit();
}

void EnterNextText(bool shift) {
    TextEntryState& t = TextEntry();
    if (!t.editing) return;
    const uint8_t kind = t.kind;
    find_event_again(t);
    const uint8_t* e = bytes_of(t.event);
    const int units = e ? song::EventUnitCount(t.event) : 0;
    const int head = TextHeadUnits(kind);
    if (!e || units < head || head <= 0) {
        CommitTextEdit();
        return;
    }
    // The next object takes this one's head: copied before the write may move or delete it.
    std::vector<uint8_t> model(e, e + size_t(head) * kUnit);
    const int32_t from = song::WordPosition(platform::le32(e));
    const TextEntryState was = t;
    CommitTextEdit();
    if (kind != textkind::kLyric && kind != textkind::kChordText) return;
    int32_t position = 0, x = 0, y = 0;
    if (!was.next_place || !was.next_place(was, from, shift, &position, &x, &y)) return;
    const song::Addr made =
        song::InsertEventSorted(was.table, was.number, position, model.data(), head, 2); // 2: all the units
    if (!made) return;
    if (!EditTextObject(was.window, was.window_record, was.table, was.number, made, x, y, false)) {
        TextEntryState gone = was;
        gone.event = made;
        take_out(gone);
        return;
    }
    TextEntry().inserted = true;
    TextEntry().undo_text = kind == textkind::kLyric ? kUndoInsertLyric : kUndoInsertChord;
}

} // namespace mizar::score
