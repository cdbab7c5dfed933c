// The event list window: rows of the subject sequence's events.
#include "editors/event_list_window.h"

#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "app/window_record.h"
#include "editors/arrange_clicks.h"
#include "editors/editor_contents.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/event_fields.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mizar::editors {

namespace {

constexpr int kEventListTemplate = 1;
constexpr const char* kStartLine = " ------------- Start of List -------------";
constexpr const char* kEndLine = " ------------- End of List ---------------- ";
constexpr const char kNoteNames[] = " C-2C#-2 D-2D#-2 E-2 F-2F#-2 G-2G#-2 A-2A#-2 B-2";
constexpr int32_t kDefaultRowHeight = 16;
constexpr int kMostRows = 1 << 24;

song::SongArena* S() {
    return song::CurrentSong();
}

song::Addr first_event(const uint8_t* c) {
    const int16_t subject = view::ContentSubject(c);
    if (!S() || subject <= 0) return 0;
    return song::FirstEventOfSequence(subject);
}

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
    int row = 1;
    for (int guard = 0; e && !song::EventListEndsAt(e) && guard < kMostRows; ++guard) {
        const song::Addr next = song::NextEvent(e);
        if (next <= e) break;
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
std::string row_text(song::Addr e, song::Addr u) {
    std::string text = view::EventListLineText(u, e);
    const uint8_t status = song::UnitStatus(e);
    if (u != e || status != song::ev::kStatusLaunch) return text;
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
        app::DrawString(x + int32_t(i) * w, y, std::string_view(text).substr(i, end - i));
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

void apply_presets(uint8_t* c) {
    if (c[evl::kHideContinuation] & evl::kPresets) return;
    c[evl::kHideContinuation] = evl::kPresets | evl::kHide;
}

void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t ref) {
    app::SetForeColorRef(ref);
    app::FillBox(x, y, w, h);
}

void draw(uint8_t* c) {
    apply_presets(c);
    const int32_t width = view::ContentU16(c, view::content::kWidth),
                  height = view::ContentU16(c, view::content::kHeight);
    app::SelectTextFont();
    const uint8_t size = c[evl::kTextSize];
    app::SetFontSize(size == 0 ? 100 : size < 4 ? 9 + 2 * size : size + 12);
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
    const int32_t first = scroll / h, last = (scroll + height) / h + 1;
    if (first == 0) app::DrawString(4, -scroll, kStartLine);
    int end_row = 1;
    for_each_row(c, [&](int row, song::Addr e, song::Addr u) {
        end_row = row + 1;
        if (row < first) return true;
        if (row > last) return false;
        const int32_t y = row * h - scroll;
        if (song::UnitSelected(e)) {
            fill(0, y, width, h, 0x02F0D0A0);
            app::SetForeColorRef(0x02000000u);
        }
        draw_row(4, y, row_text(e, u));
        return true;
    });
    if (end_row <= last) app::DrawString(4, end_row * h - scroll, kEndLine);
    app::RestoreFontSize();
}

void attach_click(uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    if (!w || !w->record) return;
    w->record->handlers[app::kClick] = [](intptr_t, intptr_t, intptr_t) -> int32_t {
        view::EditorWindow* ew = view::EditorWindowOfRecord(app::CurrentWindowRecord());
        if (!ew) return 0;
        uint8_t* content = ew->content();
        const gui::Point at = app::Mouse().lastMousePoint;
        const int32_t scroll = int32_t(view::ContentU32(content, view::content::kVPosition));
        const bool shift = EffectiveModifiers(app::MainLoop().modifierState) & kModShiftKey;
        EventListClickRow(content, (at.y + scroll) / row_height(content), shift);
        if (gui::HWND h = window_of(content)) gui::InvalidateRect(h, nullptr, false);
        return 0;
    };
}

} // namespace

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
    std::string out;
    int end_row = 1;
    for_each_row(c, [&](int r, song::Addr e, song::Addr u) {
        end_row = r + 1;
        if (r != row) return true;
        out = row_text(e, u);
        return false;
    });
    if (out.empty() && row == end_row) return kEndLine;
    return out;
}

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
        view::PostMsg(563);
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
    view::PostMsg(563);
    return true;
}

bool EventListScrollToSelection(uint8_t* c) {
    int found = -1;
    for_each_row(c, [&](int row, song::Addr e, song::Addr u) {
        if (u == e && song::UnitSelected(e)) found = row;
        return found < 0;
    });
    if (found < 0) return false;
    const int32_t h = row_height(c), height = view::ContentU16(c, view::content::kHeight);
    const int32_t scroll = int32_t(view::ContentU32(c, view::content::kVPosition));
    const int32_t top = found * h;
    if (top >= scroll && top + h <= scroll + height) return false;
    const int32_t at = std::max<int32_t>(0, (height / 2 / h - 2) * h);
    view::SetContentU32(c, view::content::kVPosition, uint32_t(std::max<int32_t>(0, top - at)));
    if (gui::HWND w = window_of(c)) gui::InvalidateRect(w, nullptr, false);
    return true;
}

int32_t EventListWindowContent(uint8_t* c, int32_t x, int32_t y, int32_t unused, int32_t mode) {
    if (!c) return 0;
    if (mode == view::kProcDelivery) {
        // A change of the events counts the rows again.
        const int32_t before = ContentRedrawCount(c);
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
    view::SetTemplateProcedure(kEventListTemplate, EventListWindowContent);
}

} // namespace mizar::editors
