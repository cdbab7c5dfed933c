// Event-list lines: the position column, the song model's line text and the length column, the
// column heads, and the clicks on a line's value fields.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "song/event_texts.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/markers.h"
#include "song/model_state.h"
#include "viewengine/event_fields.h"
#include "viewengine/hit_test.h"
#include "viewengine/position_fields.h"
#include "viewengine/value_editing.h"
#include "viewengine/value_formats.h"

namespace mizar::view {

namespace {

// The line text pads to column 33, then adds a blank and 14 more characters, which makes 15 in
// all. typed_fields repeats 33 and 15 as literals, so a change here must be made there too or
// clicks miss the drawn column.
constexpr int kLengthColumn = 33, kLengthWidth = 15;

song::SongArena* S() {
    return song::CurrentSong();
}

// Widens only: a text longer than the width comes back uncut, so an overlong field pushes the
// later columns to the right.
std::string pad(std::string s, size_t width) {
    s.resize(std::max(s.size(), width), ' ');
    return s;
}

// Kind 0x90, and kind 0x70 with a first data byte of 64 to 66, need at least two units; with one
// unit the column stays blank.
bool has_length_column(song::Addr e) {
    const uint8_t st = song::UnitStatus(e), kind = st & 0xF0;
    if (kind == 0x90) return song::EventUnitCount(e) >= 2;
    if (st == song::kMarkerStatus || kind == song::ev::kStatusLaunch) return true;
    if (kind == 0x70) {
        const int d1 = song::UnitData1(e);
        return d1 >= 64 && d1 <= 66 && song::EventUnitCount(e) >= 2;
    }
    return false;
}

// A shown position as a time: the song's time there, or in a local list the span from its bar 1.
std::string shown_time(int32_t position) {
    const EventListView& v = EventListWindow();
    if (!v.local) return FormatTime(PositionToTime(position), Fields().time_mode);
    const int32_t origin = song::ev::kBar1 + v.song_offset;
    // Local positions arrive without the song offset, so it is added here to measure the span at
    // the real place in the song.
    const int32_t at = position + v.song_offset;
    // The span runs forward from the earlier point, so its length is never negative; the sign
    // returns as text. With origin 1000 and at 600 it covers 400 from 600 and shows with a leading
    // minus.
    const int64_t span_time = at < origin ? TimeSpanAt(at, origin - at) : TimeSpanAt(origin, at - origin);
    const std::string span = FormatTime(uint32_t(span_time), Fields().time_mode | 0x80);
    return at < origin ? "-" + span : span;
}

} // namespace

EventListView& EventListWindow() {
    static EventListView v;
    return v;
}

// The line's own unit sets the layout: a continuation unit has no position to show, so only its
// body is built, with the kind taken from the owning event.
std::string EventListLineText(song::Addr line, song::Addr event) {
    const EventListView& v = EventListWindow();
    song::EventLineOptions o;
    o.hex = v.hex;
    o.signature_list = v.signature_list;
    o.object = v.object;
    const uint32_t w = song::UnitWord(line);
    if (song::IsContinuationWord(w)) {
        const uint8_t kind = song::UnitStatus(event) & 0xF0;
        std::string body = song::EventLineBody(line, event, o);
        return kind == 0xF0 ? body : std::string(kPositionTextWidth, ' ') + body;
    }
    // The offset is left out for a local list because shown_time adds it itself; adding it here
    // too would count it twice.
    const int32_t position = song::WordPosition(w) + (v.local ? 0 : v.song_offset);
    std::string s = v.show_times ? shown_time(position) : FormatPositionText(position, uint8_t(w));
    s = pad(FixedBlanksToSpaces(s), kPositionTextWidth);
    s += song::EventLineBody(line, event, o);
    if (!v.signature_list && has_length_column(event)) {
        s = pad(s, kLengthColumn);
        const FieldState& f = Fields();
        const int32_t len = song::GetEventLength(event);
        std::string l;
        // Showing the end wins over showing the length, whether the list or the shared field state
        // asks for it; lengths_as_time then only picks the format. In the plain case the low eight
        // bits are dropped, so 768 is passed on as 3.
        if (v.lengths_as_end || f.lengths_as_position)
            l = f.lengths_as_time ? shown_time(position + len) : FormatPositionText(position + len);
        else if (f.lengths_as_time)
            l = FormatTime(TimeSpanAt(position, len), f.time_mode | 0x80);
        else
            l = FormatLengthBeats(len >> 8);
        s += " " + pad(FixedBlanksToSpaces(l), kLengthWidth - 1);
    }
    return s;
}

void DrawEventListLine(int32_t x, int32_t y, song::Addr line, song::Addr event) {
    std::string text = EventListLineText(line, event);
    // This x is a request for the text, not a place: the line goes to the shared buffer, cut to
    // fit with its ending zero, and nothing is drawn.
    if (x == kFormatToBuffer) {
        std::snprintf(Formats().buffer, sizeof Formats().buffer, "%s", text.c_str());
        return;
    }
    Formats().drawn = text;
    // The list font is proportional: each word starts at its character column, so the columns line
    // up as the clicks count them.
    const int32_t c = CharacterWidth();
    // The index counts blanks too. In "ab  cd" the second word has index 4, so with c at 8 it
    // starts 32 pixels right of x.
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        size_t end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        app::DrawString(x + int32_t(i) * c, y, std::string_view(text).substr(i, end - i));
        i = end;
    }
}

void DrawFieldsWithWidths(int32_t x, int32_t y, int32_t char_width, const std::string& head, bool fill) {
    // Each field: '@', its width byte (the advance before its text; 64 counts as one), its text.
    size_t i = 0;
    while (i + 1 < head.size() && head[i] == '@') {
        const uint8_t width = uint8_t(head[i + 1]);
        if (width == 0xFF) break;
        // The advances add up from field to field, whatever the length of the texts. With
        // char_width 8 and widths 5 and 10, the texts start 40 and 120 pixels from the first x.
        x += (width == 64 ? 1 : width) * char_width;
        // The search starts after the width byte, since a width of 64 is the code of '@' and would
        // be taken for the next field's marker.
        size_t next = head.find('@', i + 2);
        if (next == std::string::npos) next = head.size();
        const std::string part = head.substr(i + 2, next - i - 2);
        if (!part.empty()) {
            if (fill)
                app::DrawStringTransparent(x, y, part);
            else
                app::DrawString(x, y, part);
        }
        i = next;
    }
}

// ---- Clicks ---------------------------------------------------------------------------------

namespace {

// The fields of one line, in walk order: the first that takes the click ends the walk.
struct LineField {
    Field field;
    int column, width;
    bool answers; // a click here answers 1
};

// A result of 0 does not prove that nothing was edited: a field whose answers flag is false gives
// 0 even when it took the click.
int32_t run_fields(const std::vector<LineField>& fields, song::Addr line, int32_t x, int32_t y) {
    song::SongArena* s = S();
    if (!s) return 0;
    const int32_t c = CharacterWidth(), mx = Hits().mouse_x - x;
    for (const LineField& f : fields) {
        // The right edge is excluded, so adjoining fields never both match. With c at 8, column 22
        // and width 2 cover pixels 176 to 191.
        if (mx < f.column * c || mx >= (f.column + f.width) * c) continue;
        SpecEntry leaf = FieldEntry(f.field, 0, f.width);
        const int32_t height = std::max<int32_t>(app::Gdi().line_height, 10);
        CurrentFieldClick().char_width = c;
        // The field's rectangle is given relative to the line, so the port's object origin is
        // moved there for the call. Port and char_width are put back before the result is looked
        // at, so both outcomes leave them restored.
        const PortState saved = Port();
        Port().object_x = int16_t(x), Port().object_y = int16_t(y);
        int32_t took = SpecClickValueAtDefault(f.column * c, 0, f.width * c, height, &leaf, s->ptr(line));
        Port() = saved;
        CurrentFieldClick().char_width = 0;
        if (took) return f.answers ? 1 : 0;
    }
    return 0;
}

} // namespace

void EventListLineClick(song::Addr line, bool in_value_columns) {
    song::SongArena* s = S();
    EventListView& v = EventListWindow();
    if (!s || !line || v.list_object < 0) return;
    song::Addr event = line;
    // Steps back one six-byte unit at a time to the event's first unit, so a click on a
    // continuation line acts on the whole event. The base test ends the walk at the start of the
    // arena.
    while (song::IsContinuationWord(song::UnitWord(event)) && event > s->base)
        event -= 6;
    v.clicked = event;
    const bool shift = app::MainLoop().modifierState & app::kModShift;
    song::Addr list = song::EventsOfObject(v.table, v.list_object);
    // The event is the sole selection when it is selected and the selected byte total equals its
    // own size.
    const bool only_this =
        song::UnitSelected(event) &&
        song::SelectedEventBytes(list) == song::EventUnitCount(event) * int32_t(song::ev::kUnit);
    // A click on a value of the only selected event leaves the selection as it is; any other click
    // goes through SelectEvent, with Shift changing its last two arguments.
    if (!(in_value_columns && only_this))
        song::SelectEvent(v.table, v.list_object, event, shift ? 4 : 0, !shift);
    // Read back after the selection call, because an event that ends up unselected must not be
    // previewed.
    v.clicked_selected = song::UnitSelected(event);
    if (v.clicked_selected && v.list_kind != 12 && v.preview) v.preview(event);
    if (auto post = song::Services().post_message) post(563, v.list_object, event);
}

// Bit 7 of u[5] marks a counted unit, whose count is in the low three bits; with the bit clear the
// unit is uncounted. The left half steps down, from uncounted to 5 and on to 0, and the right half
// steps up the same way. Beyond those ends a unit is removed or added. The result is 1 for a
// change and 0 when the song refuses it.
int32_t SysExLineLengthClick(song::Addr unit, bool right_half) {
    song::SongArena* s = S();
    if (!s) return 0;
    uint8_t* u = s->ptr(unit);
    const bool counted = u[5] & 0x80;
    if (!right_half) {
        if (counted && (u[5] & 7) > 0) {
            u[5] = uint8_t(0x80 | ((u[5] & 7) - 1));
        } else if (counted) {
            // An empty unit goes; the unit before it becomes the last.
            if (!song::IsContinuationWord(song::UnitWord(unit - 6))) return 0;
            // The end mark is read before the deletion because it goes away with the unit; it is
            // then set on the unit before.
            const bool last = u[4] & 0x80;
            if (song::SongDeleteSpace(unit, 6) != 0) return 0;
            if (last) s->ptr(unit - 6)[4] |= 0x80;
            if (auto post = song::Services().post_message) post(72, song::SongModel().current_sequence, 0);
        } else {
            u[5] = 0x85;
        }
        return 1;
    }
    if (counted && (u[5] & 7) < 5) {
        u[5] = uint8_t(0x80 | ((u[5] & 7) + 1));
    } else if (counted) {
        u[5] = 0;
    } else {
        const bool last = u[4] & 0x80;
        const uint32_t moved = song::SongModel().window_delta_total;
        if (song::SongInsertSpace(unit + 6, 6) != 0) return 0;
        unit += song::SongModel().window_delta_total - moved; // the song may have moved its window
        uint8_t* a = s->ptr(unit);
        // The new unit starts as a copy of this one. The end mark then moves to it if it was set
        // here, and its count becomes 1.
        std::copy(a, a + 6, a + 6);
        a[4] &= 0x7F;
        a[6 + 4] = uint8_t((a[6 + 4] & 0x7F) | (last ? 0x80 : 0));
        a[6 + 5] = 0x81;
        if (auto post = song::Services().post_message) post(73, song::SongModel().current_sequence, 0);
    }
    return 1;
}

int32_t SignatureListLineClick(song::Addr event, int32_t x, int32_t y) {
    const uint8_t kind = song::UnitStatus(event) & 0xF0;
    const int32_t c = CharacterWidth(), mx = Hits().mouse_x;
    if (kind == 0x10) return mx > x + 2 * c ? 0 : 1;
    if (kind == 0x20) {
        if (mx >= x + 5 * c && mx < x + 14 * c) {
            song::SongArena* s = S();
            uint8_t* u = s->ptr(event);
            // Only the direction of the step counts here, so a larger factor still moves the key
            // by one.
            const int32_t step = ClickStepFactor() > 0 ? 1 : -1;
            if (mx < x + 8 * c) {
                // The key stops at its limits and does not wrap: 14 stepped up stays 14. The upper
                // half of the byte is kept, since the other field flips bit 4 there.
                int key = std::clamp((u[5] & 15) + step, 0, 14);
                u[5] = uint8_t((u[5] & 0xF0) | key);
            } else {
                u[5] ^= 0x10;
            }
            song::SelectEvent(song::kTableSignatures, 0, event, 0, false);
            if (auto post = song::Services().post_message) post(564, 0, event);
            return 1;
        }
    }
    (void)y;
    return 1;
}

namespace {

// The typed value fields of a line: each with the unit whose bytes it edits (a tempo's tempo and
// time live in its continuation units). SysEx data bytes and the signature list's fields step only.
std::vector<std::pair<LineField, song::Addr>> typed_fields(song::Addr line) {
    std::vector<std::pair<LineField, song::Addr>> out;
    song::SongArena* s = S();
    if (!s || !line) return out;
    const EventListView& v = EventListWindow();
    const uint32_t w = song::UnitWord(line);
    if (song::IsContinuationWord(w)) {
        song::Addr event = line;
        while (song::IsContinuationWord(song::UnitWord(event)) && event > s->base)
            event -= 6;
        if ((song::UnitStatus(event) & 0xF0) == 0x90) out.push_back({{Field::Velocity, 29, 4, false}, line});
        return out;
    }
    const uint8_t status = uint8_t(w), kind = status & 0xF0;
    out.push_back({{v.show_times ? Field::EventTime : Field::EventPosition, 0, 14, true}, line});
    if (v.signature_list) return out;
    if (status == 0x12 || kind == song::ev::kStatusLaunch) {
        out.push_back({{Field::EventLength, 33, 15, true}, line});
    } else if (status == 0x60 && song::UnitData1(line) == 127) {
        // For an event at address 600 the tempo field edits the unit at 612 and the time field the
        // one at 606, though both are clicked on the first line.
        out.push_back({{Field::Tempo, 22, 9, true}, line + 12});
        out.push_back({{Field::TimeAbsolute, 34, 14, true}, line + 6});
    } else {
        if (kind != 0xF0) out.push_back({{Field::Channel, 22, 2, true}, line});
        if (kind == 0xC0) {
            out.push_back({{Field::Velocity, 27, 15, true}, line});
            return out;
        }
        if (kind != 0xF0 && kind != 0xD0) out.push_back({{Field::DataByte, 25, 4, true}, line});
        out.push_back({{Field::Velocity, 29, 4, true}, line});
        if (kind == 0xE0) out.push_back({{Field::BendValue, 41, 6, false}, line});
        if (kind == 0x90 || (kind == 0x70 && song::UnitData1(line) >= 64 && song::UnitData1(line) <= 66))
            out.push_back({{Field::EventLength, 33, 15, true}, line});
    }
    return out;
}

} // namespace

// Finds the field without changing anything. The unit handed back is the one to edit, which may
// lie after the clicked line's unit; out may be null for a plain test.
bool EventListTypedField(song::Addr line, int32_t x_offset, TypedLineField* out) {
    const int32_t c = CharacterWidth();
    for (const auto& [f, unit] : typed_fields(line)) {
        if (x_offset < f.column * c || x_offset >= (f.column + f.width) * c) continue;
        if (out) *out = TypedLineField{f.field, unit, f.column, f.width};
        return true;
    }
    return false;
}

int32_t EventListValueClick(song::Addr line, int32_t x, int32_t y) {
    song::SongArena* s = S();
    if (!s || !line) return 0;
    const EventListView& v = EventListWindow();
    const int32_t c = CharacterWidth();
    const uint32_t w = song::UnitWord(line);
    if (song::IsContinuationWord(w)) {
        song::Addr event = line;
        while (song::IsContinuationWord(song::UnitWord(event)) && event > s->base)
            event -= 6;
        const uint8_t kind = song::UnitStatus(event) & 0xF0;
        if (kind == song::ev::kStatusLaunch) return 0;
        if (kind == 0x90) return run_fields({{Field::Velocity, 29, 4, false}}, line, x, y) ? 0 : 0;
        // SysEx data lines: the length field on the last line, then the bytes.
        song::Addr next = line + 6;
        // The list end is tested before the next unit's word is read, so the look ahead stops
        // there.
        const bool last = (s->ptr(line)[4] & 0x80) || song::EventListEndsAt(next) ||
                          !song::IsContinuationWord(song::UnitWord(next));
        const int32_t mx = Hits().mouse_x - x;
        // The length field is nine characters wide and splits in the middle: with c at 8 it covers
        // 304 to 375, and the right half starts at 340.
        if (last && mx >= 38 * c && mx < 47 * c) return SysExLineLengthClick(line, mx >= 38 * c + 9 * c / 2);
        const int count = song::SysExUnitBytes(s->ptr(line));
        for (int i = 0; i < count; ++i) {
            // Each byte has a cell of four characters from column 10 on, so byte 3 answers in
            // columns 22 to 25.
            if (mx < (10 + 4 * i) * c || mx >= (14 + 4 * i) * c) continue;
            uint8_t& b = s->ptr(line)[i];
            const int32_t step = ClickStepFactor();
            const int value = std::clamp((b & 0x7F) + step, 0, 127);
            // Bit 7 is kept because in bytes 4 and 5 of a unit it holds the end mark and the
            // counted flag, not data.
            b = uint8_t((b & 0x80) | value);
            return 1;
        }
        return 0;
    }
    if (v.signature_list) {
        if (run_fields({{v.show_times ? Field::EventTime : Field::EventPosition, 0, 14, true}}, line, x, y))
            return 1;
        // The signature columns count from column 22 of the line, so the key field at 5 to 7 lies
        // in line columns 27 to 29.
        SignatureListLineClick(line, x + 22 * c, y);
        return 0;
    }
    // Each field walks with the unit it edits; the first that takes the click ends the walk.
    const int32_t mx = Hits().mouse_x - x;
    for (const auto& [f, unit] : typed_fields(line))
        if (mx >= f.column * c && mx < (f.column + f.width) * c) return run_fields({f}, unit, x, y);
    return 0;
}

} // namespace mizar::view
