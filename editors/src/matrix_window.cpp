// The matrix editor window: template, drawing, geometry, scrolling, keyboard and messages.
#include "editors/matrix_window.h"

#include "editors/copy_midi_events.h"
#include "editors/editor_edit_menu.h"
#include "editors/editor_functions.h"
#include "editors/smpte_lock.h"
#include "editors/song_position_line.h"
#include "editors/step_input_keyboard.h"

#include "app/menu_items.h"
#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "app/window_record.h"
#include "editors/arrange_clicks.h"
#include "editors/arrange_window.h"
#include "editors/audition.h"
#include "editors/cell_drawing.h"
#include "editors/editor_clear.h"
#include "editors/editor_link.h"
#include "editors/editor_ruler.h"
#include "editors/event_edit.h"
#include "editors/event_list_window.h"
#include "editors/hyper_draw_edit.h"
#include "editors/mapped_instrument_window.h"
#include "editors/matrix_tools.h"
#include "editors/send_events.h"
#include "editors/time_grid.h"
#include "editors/tool_box.h"
#include "environment/env_objects.h"
#include "midiengine/transport.h"
#include "midifunctions/quantize.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "score/layout/xmap.h"
#include "song/event_texts.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/catch_switch.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/default_setup.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace mizar::editors {

namespace {

using song::Addr;
using ColorRecord = app::ColorRecord;

// Row heights by vertical zoom index; out-of-range indices take the nearest end.
constexpr int32_t kRowHeights[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 24};
constexpr int kRowHeightCount = int(sizeof kRowHeights / sizeof kRowHeights[0]);
// Zoom index 6 picks a row height of 8 pixels, which is also the smallest row in which
// draw_keyboard writes a label.
constexpr uint8_t kTemplateVZoom = 6, kTemplateHZoom = 7;
// Both are values of the fourth byte of the hyper-draw record, where 0 hides the area and 133
// shows note velocities. MatrixHyperDrawShown relies on 133 being the highest kind.
constexpr uint8_t kHyperOff = 0, kHyperVelocity = 133;
// One of eight line colours by the controller's number.
constexpr uint32_t kHyperLineColours[8] = {0x2050C0, 0xC03030, 0x209040, 0xA06010,
                                           0x8030A0, 0x108090, 0x606000, 0xC02080};
// Bounds the walk over a folder in ForEachMatrixNote. It counts every event stepped over, not just
// the launches among them.
constexpr int kMostFolderSequences = 4096;
constexpr uint32_t kPanelBack = 0xD8D4D0, kRulerBack = 0xD0CCC8, kFrameLine = 0x606060;
// A separate constant from view::kMsgHeld. In deliver the unqualified name means this one, and the
// qualified one is cleared from the code first.
constexpr int kMsgHeld = 0x80;

song::SongArena* S() {
    return song::CurrentSong();
}

// True when a is not 0 and the last of the bytes from a on lies in the song. Pass the full size
// about to be read: a 16-bit field at offset 12 needs 14. Address 0 means "not found" for the
// lookups used here, so their result can be passed in without a check of its own.
bool in_song(Addr a, uint32_t bytes) {
    return S() && a && S()->contains(a + bytes - 1);
}

// The tests run from cheap to dear and stop at the first failure, so slot state and address are
// not looked up for zero or negative numbers or without a song. Code that takes a number from an
// event or a message calls this before using it.
bool sequence_ok(int32_t n) {
    return S() && n > 0 && song::SequenceSlotState(n) <= 1 && song::SequenceByNumber(n);
}

int32_t width_of(const uint8_t* c) {
    return view::ContentU16(c, view::content::kWidth);
}
int32_t height_of(const uint8_t* c) {
    return view::ContentU16(c, view::content::kHeight);
}
// The field is stored unsigned but returned signed, so that MatrixKeyY can subtract it and get
// negative rows above the visible part.
int32_t vscroll(const uint8_t* c) {
    return int32_t(view::ContentU32(c, view::content::kVPosition));
}

// Leaves the drawing colour at black, whatever it was before. A caller that wants another colour
// for lines or text has to set it after this call, not before.
void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t bgr) {
    app::SetForeColorRef(0x02000000u | bgr);
    app::FillBox(x, y, w, h);
    app::SetForeColorRef(0x02000000u);
}

// Asks for a repaint of the whole window instead of drawing at once, so several calls in a row do
// no harm. A content without an open window is passed over silently.
void invalidate(const uint8_t* c) {
    if (view::EditorWindow* w = view::EditorWindowOfContent(const_cast<uint8_t*>(c));
        w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
}

// Key 0 is a C, so the remainder counts semitones above C: key 61 gives 1, C sharp, and is black.
// The key must not be negative, since the remainder would then be negative too.
bool black_key(int key) {
    const int k = key % 12;
    return k == 1 || k == 3 || k == 6 || k == 8 || k == 10;
}

// A negative length counts as 0, so the end does not come before the start.
int32_t note_end(Addr note) {
    return song::WordPosition(song::UnitWord(note)) + std::max(0, song::EventLengthIfAny(note));
}

// A note-on with a velocity, not the note a recording still holds (its length unit not yet set).
bool note_units_drawn(const uint8_t* u, size_t bytes) {
    // In an event, byte 0 holds the status, byte 4 the velocity and byte 5 the pitch. The top bits
    // of bytes 4 and 5 carry flags, hence the 0x7F masks here and in the other readers.
    if ((u[0] & 0xF0) != 0x90 || (u[4] & 0x7F) == 0) return false;
    // A note of one 6-byte unit has no length to test and is drawn as it is. The length is in the
    // second unit, so reading it takes 12 bytes.
    if (bytes < 12) return true;
    const uint32_t length = platform::le32(u + 6);
    return length != song::ev::kNotePlaceholder && (length >> 24) != 0xFE;
}

// The song position of the shown sequence's own bar 1 (its offset in the song).
int32_t sequence_offset(int32_t n) {
    const Addr h = sequence_ok(n) ? song::SequenceByNumber(n) : 0;
    if (!h || !in_song(h + song::seq::kOffset, 4)) return 0;
    // The low 8 bits are the fraction of a tick and are cleared, which also rounds negative
    // offsets down: 0x1234 becomes 0x1200 and -1 becomes -256.
    return int32_t(song::ReadU32(S(), h + song::seq::kOffset)) & ~255;
}

std::string sequence_title(int32_t n) {
    const Addr h = sequence_ok(n) ? song::SequenceByNumber(n) : 0;
    if (!h) return {};
    const char* name = song::SequenceNameOf(h);
    // The length is limited to the name field because a name that fills it has no terminating
    // zero.
    std::string t(name, strnlen(name, song::seq::kNameSize));
    if (!t.empty() && t[0] == ' ') t.erase(0, 1);
    return t;
}

// The object the shown sequence plays through: its launch's track object in the parent folder.
int32_t instrument_of(int32_t n) {
    const Addr launch = sequence_ok(n) ? song::FindLaunchOfSequenceInParent(n) : 0;
    // A launch of 0 fails this test as well, so a sequence without a launch gives -1. Callers test
    // for a number of at least 0 before they look the object up or send to it.
    if (!in_song(launch, 18)) return -1;
    // The mask drops the top bit and the two lowest bits of the stored word; what remains is the
    // object number.
    return platform::le16(S()->ptr(launch + 16)) & 0x7ffc;
}

// ---- Drawing ----------------------------------------------------------------------------------

struct NotePass {
    const uint8_t* c;
    int32_t left, right, top, bottom;
    int32_t left_position, right_position; // the clip's edges as positions
    int32_t row;
    int drawn = 0;
};

void draw_notes(const uint8_t* c, int32_t left, int32_t right, int32_t top, int32_t bottom) {
    // The edges are turned into positions once and widened by one tick (256) on each side.
    // Rounding between pixels and clocks then can't drop a note at the edge, and the exact test in
    // pixels follows in the visitor.
    NotePass pass{c,
                  left,
                  right,
                  top,
                  bottom,
                  score::EditorXToClock(c, left) - 256,
                  score::EditorXToClock(c, right) + 256,
                  MatrixRowHeight(c)};
    // The visitor is a plain function pointer, so the lambda captures nothing and gets its state
    // through the context. Returning false ends the current sequence; in a folder the walk goes on
    // with the next one.
    ForEachMatrixNote(
        c,
        [](void* context, int32_t n, Addr e) {
            auto* p = static_cast<NotePass*>(context);
            // Positions first: most notes of a long sequence lie outside, and need no x.
            const int32_t start = song::WordPosition(song::UnitWord(e));
            if (start > p->right_position) return false; // the rest of this sequence lies further right
            // The walk must go on here, because a later note may still reach into the clip. Events
            // are ordered by start, which says nothing about where they end.
            if (note_end(e) < p->left_position) return true;
            const int32_t y = MatrixKeyY(p->c, S()->ptr(e)[5] & 0x7F);
            if (y + p->row <= p->top || y >= p->bottom) return true;
            const int32_t x0 = score::EditorClockToX(p->c, start);
            // Even a very short note gets a width of 2 pixels, so that it stays visible at wide
            // zooms.
            const int32_t x1 = std::max(x0 + 2, score::EditorClockToX(p->c, note_end(e)));
            if (x1 < p->left || x0 >= p->right) return true;
            // The note is one pixel lower than its row, which leaves a gap between neighbouring
            // pitches. With the smallest row of 2 pixels one pixel remains.
            MatrixDrawNote(p->c, n, e, x0, y, x1 - x0, std::max(1, p->row - 1));
            ++p->drawn;
            return true;
        },
        &pass);
}

void draw_rows(const uint8_t* c, int32_t left, int32_t right, int32_t top, int32_t bottom) {
    const MatrixColorSet set = MatrixColorsOf(c);
    const int32_t row = MatrixRowHeight(c);
    for (int key = 127; key >= 0; --key) {
        const int32_t y = MatrixKeyY(c, key);
        // Keys run from 127 downwards and y grows with each, so the first row below the clip ends
        // the loop, while rows above it are just skipped.
        if (y >= bottom) break;
        if (y + row <= top) continue;
        app::SetForeColorRGB(black_key(key) ? set.black_keys : set.white_keys);
        app::FillBox(left, y, right - left, row);
        // A line between B and C shows the octaves.
        if (key % 12 == 0) {
            MatrixLineColor(c, GridLine::Division);
            app::DrawHLine(left, y + row - 1, right - left);
        }
    }
    app::SetForeColorRef(0x02000000u);
}

void draw_keyboard(const uint8_t* c, int32_t x, int32_t width, int32_t top, int32_t bottom) {
    const int32_t row = MatrixRowHeight(c);
    // Taken from the window's subject. For a folder that is the folder's own launch, not that of a
    // sequence inside it.
    const int32_t object = instrument_of(view::ContentSubject(c));
    const Addr o = object >= 0 ? song::EnvObjectByNumber(object) : 0;
    // An object whose type byte is 5 gets its key labels from MappedCellText. Without an object o
    // is 0, in_song fails and the keys are labelled as plain notes.
    const bool mapped =
        in_song(o, environment::envobj::kType + 1) && S()->ptr(o)[environment::envobj::kType] == 5;
    fill(x, top, width, bottom - top, 0xF8F8F8);
    app::SetFontSize(0);
    for (int key = 127; key >= 0; --key) {
        const int32_t y = MatrixKeyY(c, key);
        if (y >= bottom) break;
        if (y + row <= top) continue;
        if (black_key(key)) {
            // A black key covers three fifths of the width from the left, so a keyboard 50 pixels
            // wide gets black keys of 30.
            fill(x, y, width * 3 / 5, row, 0x202020);
        } else if (key % 12 == 0 || key % 12 == 5) {
            app::SetForeColorRef(0x02000000u | 0xA0A0A0);
            // The line runs along the lower edge of C and of F, the two places where white keys
            // touch without a black one between them.
            app::DrawHLine(x, y + row - 1, width);
        }
        // With a mapped instrument each row has a label of its own; otherwise the C of each octave
        // is enough. Rows under 8 pixels stay empty, as the text would not be readable.
        if (row >= 8 && (mapped || key % 12 == 0)) {
            std::string label = mapped ? MappedCellText(object, key, -1) : song::NoteName(key);
            while (!label.empty() && label.front() == ' ')
                label.erase(0, 1);
            // The clip is the part of the row inside the drawn area, so text taller than its row
            // doesn't spill into the neighbours.
            view::PortClipToRect(x, std::max(y, top), width - 1,
                                 std::min(y + row, bottom) - std::max(y, top));
            app::SetForeColorRef(0x02000000u);
            // Aligns the label to the right by an estimated text width of 6 pixels per character,
            // or 3 for mapped names. A two-character note name starts at x + width - 16. Text is
            // taken as 12 pixels high, so in a row of 8 it starts 2 pixels above the row.
            app::DrawStringTransparent(x + width - 4 - 6 * int32_t(label.size()) / (mapped ? 2 : 1),
                                       y + (row - 12) / 2, label);
            view::PortResetClip();
        }
    }
    app::SetForeColorRef(0x02000000u | kFrameLine);
    app::DrawVLine(x + width - 1, top, bottom - top);
    app::SetForeColorRef(0x02000000u);
}

// The toolbox buttons of the panel, in rows of two.
constexpr uint8_t kPanelTools[] = {kToolPointer, kToolPencil, kToolEraser,   kToolScissors, kToolGlue,
                                   kToolMute,    kToolLength, kToolVelocity, kToolQuantize, kToolRubberBand};
// panel_click finds the tool buttons with the same two constants. The other panel fields have
// their heights written as plain numbers in both functions, so moving one means changing both.
constexpr int32_t kToolTop = 132, kToolHeight = 15;

void draw_panel(const uint8_t* c, int32_t width, int32_t top, int32_t bottom) {
    // The panel has width 0 while the parameters are hidden.
    if (width <= 0) return;
    fill(0, top, width, bottom - top, kPanelBack);
    app::SetFontSize(0);
    const int32_t n = view::ContentSubject(c);
    view::PortClipToRect(0, top, width - 1, bottom - top);
    app::DrawStringTransparent(4, top + 4, sequence_title(n));
    // The tracked note: the copy the last click left.
    if (c[mtx::kTrackedNote]) {
        char line[40];
        std::snprintf(line, sizeof line, "%s  Vel %d",
                      song::NoteName(c[mtx::kTrackedNote + 5] & 0x7F).c_str(),
                      c[mtx::kTrackedNote + 4] & 0x7F);
        app::DrawStringTransparent(4, top + 22, line);
    }
    const uint8_t links = WindowLinks(c);
    const char* names[4] = {"Catch", "Link", "In", "Out"};
    const uint8_t bits[4] = {link::kCatch, link::kLink, link::kMidiIn, link::kMidiOut};
    for (int i = 0; i < 4; ++i) {
        // Two columns and two rows: in a panel 100 pixels wide the right column starts at 50 and
        // each button is 44 wide. Index 3, "Out", is in the right column at top + 59. panel_click
        // computes the same index back from the mouse position.
        const int32_t bx = 4 + (i % 2) * ((width - 8) / 2), by = top + 42 + (i / 2) * 17;
        const int32_t bw = (width - 8) / 2 - 2;
        fill(bx, by, bw, 15, (links & bits[i]) ? 0x60C060 : 0xC8C4C0);
        app::FrameBox(bx, by, bw, 15);
        app::DrawStringTransparent(bx + 3, by + 1, names[i]);
    }
    const int16_t q = view::ContentI16(c, mtx::kQuantize);
    // A stored 0 stands for value -6, here as well as in panel_click and MatrixQuantize.
    app::DrawStringTransparent(4, top + 80, "Q " + midifunctions::QuantizeFieldText(q == 0 ? -6 : q));
    const uint8_t hyper = c[mtx::kHyperDraw + 3];
    // Kinds without a name of their own are controller numbers, so kind 7 reads "HD CC 7".
    std::string hd = hyper == kHyperOff        ? "HD off"
                     : hyper == kHyperVelocity ? "HD Velocity"
                     : hyper == 129            ? "HD C-Press"
                     : hyper == 130            ? "HD Bender"
                     : hyper == 131            ? "HD Program"
                                               : "HD CC " + std::to_string(hyper & 0x7F);
    app::DrawStringTransparent(4, top + 98, hd);
    app::DrawStringTransparent(4, top + 114, "Div " + MatrixStepDivisionText());
    for (size_t i = 0; i < sizeof kPanelTools; ++i) {
        // The same grid as the link buttons, with rows 17 pixels apart. Tool 5 is in the right
        // column of the third row, at top + 166.
        const int32_t bx = 4 + int32_t(i % 2) * ((width - 8) / 2),
                      by = top + kToolTop + int32_t(i / 2) * (kToolHeight + 2);
        const int32_t bw = (width - 8) / 2 - 2;
        fill(bx, by, bw, kToolHeight, c[mtx::kTool] == kPanelTools[i] ? 0xFFFFFF : 0xC8C4C0);
        app::FrameBox(bx, by, bw, kToolHeight);
        // A name would not fit the half-width button: the tool's picture, centred.
        DrawToolIcon(kPanelTools[i], bx + (bw - kToolIconSize) / 2, by + (kToolHeight - kToolIconSize) / 2);
    }
    view::PortResetClip();
    app::SetForeColorRef(0x02000000u | kFrameLine);
    app::DrawVLine(width - 1, top, bottom - top);
    app::SetForeColorRef(0x02000000u);
}

// A controller's line: through its nodes and the generated events between them (so curves show
// as played), flat after the last node; a 4 by 4 handle at each node, filled when selected.
void draw_hyper_line(uint8_t* c, int32_t n, const AutomationLane& lane, int32_t left, int32_t right,
                     int32_t top, int32_t height) {
    const AutomationLaneArea area = MatrixHyperArea(c, top, height);
    // Program changes (0xC0) and controller 64, the sustain pedal, jump from value to value. A
    // slope between their events would show values that are not played.
    const bool steps =
        (lane.status & 0xF0) == 0xC0 || ((lane.status & 0xF0) == 0xB0 && (lane.number & 0x7F) == 64);
    // The number modulo 8 picks the colour: 7 takes the last entry, and 10 takes the third, the
    // same as 2.
    const uint32_t colour = 0x02000000u | kHyperLineColours[(lane.number & 0x7F) % 8];
    struct Point {
        int32_t x, y;
        bool node, selected;
        int32_t position;
    };
    std::vector<Point> points;
    // Gathers the lane's events from the start of the sequence, including those left of the clip,
    // because the last of these sets the height at which the line enters. The first event at or
    // beyond the right edge is kept too, so that the line runs on to the edge.
    for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if (!in_song(e, 6)) break;
        const uint8_t* u = S()->ptr(e);
        if (!AutomationLaneEvent(lane, u)) continue;
        const int32_t at = song::WordPosition(song::UnitWord(e)), x = score::EditorClockToX(c, at);
        // A clear top bit in byte 4 marks a node; a set one marks a generated event, which shapes
        // the line but gets no handle.
        points.push_back(
            {x, AutomationLaneYOfValue(area, u[4] & 0x7F), !(u[4] & 0x80), song::UnitSelected(e), at});
        if (x >= right) break;
    }
    if (points.empty()) return;
    app::SetForeColorRef(colour);
    app::SetPenColorRef(colour);
    for (size_t i = 1; i < points.size(); ++i) {
        const Point &a = points[i - 1], &b = points[i];
        if (b.x < left) continue;
        // Two nodes far apart with nothing generated between play as a step, and show as one.
        const bool step = steps || (a.node && b.node && b.position - a.position > 240 * 256 && a.x != b.x &&
                                    std::abs(a.y - b.y) > 1);
        if (step) {
            // A step holds the old value up to the next point and then goes straight up or down to
            // the new one.
            app::DrawHLine(std::max(a.x, left), a.y, b.x - std::max(a.x, left) + 1);
            app::DrawLine(b.x, a.y, b.x, b.y);
        } else {
            app::DrawLine(std::max(a.x, left), a.x < left ? b.y : a.y, b.x, b.y);
        }
    }
    const Point& last = points.back();
    // Runs only when no event was found at or beyond the right edge; the last value then holds to
    // the end of the area.
    if (last.x < right) app::DrawHLine(std::max(last.x, left), last.y, right - std::max(last.x, left));
    app::SetPenColorRef(0x02000000u);
    // The handles come after the lines so that they lie on top. The margin of 2 pixels keeps those
    // whose centre is just outside the area but whose half still shows.
    for (const Point& p : points) {
        if (!p.node || p.x < left - 2 || p.x >= right + 2) continue;
        app::SetForeColorRef(0x02000000u);
        app::FrameBox(p.x - 2, p.y - 2, 4, 4);
        if (p.selected) app::FillBox(p.x - 1, p.y - 1, 2, 2);
    }
}

// The values of the record's kind in the hyper-draw area: a bar per event from the bottom.
void draw_hyper_area(uint8_t* c, int32_t left, int32_t right, int32_t top, int32_t height) {
    fill(left, top, right - left, height, 0xE8ECF0);
    app::SetForeColorRef(0x02000000u | kFrameLine);
    app::DrawHLine(left, top, right - left);
    const uint8_t kind = c[mtx::kHyperDraw + 3];
    const uint8_t channel = c[mtx::kHyperDraw + 2];
    struct Pass {
        const uint8_t* c;
        int32_t left, right, top, height;
        // The bars start 2 pixels below the top of the area, so a bar of full height doesn't cover
        // the frame line.
        uint8_t kind, channel;
    } p{c, left, right, top + 2, height - 3, kind, channel};
    const int32_t n = view::ContentSubject(c);
    // Returns whether the walk should go on: true for an event left of the area, false for one at
    // or beyond its right edge, since later events lie further right still.
    auto bar = [&](Addr e, int value) {
        const int32_t x = score::EditorClockToX(c, song::WordPosition(song::UnitWord(e)));
        if (x < left || x >= right) return x < right;
        // Scales 0 to 127 to the height of the area: in 100 pixels a value of 64 gives 6400 / 127
        // = 50. A value of 0 keeps a bar of one pixel, so the event remains visible.
        const int32_t h = std::max(1, value * p.height / 127);
        app::SetForeColorRef(0x02000000u | (song::UnitSelected(e) ? 0x2040C0 : 0x505050));
        app::FillBox(x, p.top + p.height - h, 2, h);
        return true;
    };
    // Velocity is the one kind that also works for a folder, because ForEachMatrixNote goes
    // through its sequences. The other two branches read the events of a single sequence and leave
    // a folder's area empty.
    if (kind == kHyperVelocity) {
        ForEachMatrixNote(
            c,
            [](void* context, int32_t, Addr e) {
                // The visitor can't capture, so the bar closure itself travels as the context and
                // its answer is passed on to the walk.
                auto* f = static_cast<decltype(bar)*>(context);
                return (*f)(e, S()->ptr(e)[4] & 0x7F);
            },
            &bar);
    } else if (const AutomationLane lane = HyperDrawLaneOfRecord(c + mtx::kHyperDraw);
               lane.status && sequence_ok(n) && !song::IsSequenceFolder(n)) {
        draw_hyper_line(c, n, lane, left, right, top, height);
        // The band may be dragged in either direction, so its left edge is the smaller x and its
        // width the absolute difference.
        if (const HyperDrawBand& band = HyperDrawRubberBand(); band.active) {
            app::SetForeColorRef(0x02000000u | 0x2040C0);
            app::FrameBox(std::min(band.x0, band.x1), top + 1, std::abs(band.x1 - band.x0) + 1, height - 2);
        }
    } else if (sequence_ok(n) && !song::IsSequenceFolder(n)) {
        for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
            // A value of -1 stands for an event of another kind or one that can't be read; it is
            // skipped without ending the walk.
            const int value = in_song(e, 6) ? HyperKindValue(S()->ptr(e), kind, channel) : -1;
            if (value >= 0 && !bar(e, value)) break;
        }
    }
    app::SetForeColorRef(0x02000000u);
}

// The song position's x in the note area, -1 outside it.
int32_t position_line_x(const uint8_t* c) {
    if (!S()) return -1;
    // The song position counts from the start of the song, while the notes count from the start of
    // their sequence. Subtracting the offset brings the two together.
    const int32_t position =
        int32_t(song::HeaderU32(S(), song::hdr::kSongPosition)) - sequence_offset(view::ContentSubject(c));
    const int32_t x = score::EditorClockToX(c, position);
    return x < MatrixNotesLeft(c) || x >= width_of(c) ? -1 : x;
}

// Used for painting the line and for moving it between paints; both have to work on the same
// rectangle or the line would leave traces.
PositionLineArea position_line_area(const uint8_t* c) {
    PositionLineArea a;
    a.left = MatrixNotesLeft(c);
    a.right = width_of(c);
    a.top = MatrixNotesTop(c);
    a.height = MatrixVisibleNotesHeight(c);
    return a;
}

// Serves both drawing and clicks, so a click lands on the time that the ruler shows.
RulerPass ruler_pass(uint8_t* c) {
    const int32_t subject = view::ContentSubject(c);
    RulerPass ruler;
    ruler.content = c;
    ruler.offset = sequence_offset(subject);
    // A folder passes as 0, which leaves the ruler without a sequence of its own.
    ruler.sequence = sequence_ok(subject) && !song::IsSequenceFolder(subject) ? subject : 0;
    ruler.smpte = c[mtx::kViewFlags] & kMatrixSmpteRuler;
    return ruler;
}

void draw_window(uint8_t* c) {
    const int32_t w = width_of(c), h = height_of(c);
    const int32_t top = MatrixNotesTop(c), left = MatrixNotesLeft(c);
    const int32_t panel = view::ContentI16(c, mtx::kPanelWidth);
    const int32_t keyboard = view::ContentI16(c, mtx::kKeyboardWidth);
    // The first call with the hyper-draw area open may also store that area's height, so this must
    // come before anything that is placed by it.
    const int32_t notes_bottom = top + MatrixVisibleNotesHeight(c);
    app::SetFontSize(0);
    // The ruler: bars (or SMPTE time), locators, markers and the sequence's limits.
    fill(0, 0, w, top, kRulerBack);
    RulerPass ruler = ruler_pass(c);
    view::PortClipToRect(left, 0, w - left, top);
    RulerDraw(ruler, left, 0, w - left, top);
    view::PortResetClip();
    app::SetForeColorRef(0x02000000u | kFrameLine);
    app::DrawHLine(0, top - 1, w);
    // The note area: rows, grid, notes.
    view::PortClipToRect(left, top, w - left, notes_bottom - top);
    // Rows, grid and notes are painted in this order because each covers part of the one before;
    // the position line follows on top of them.
    draw_rows(c, left, w, top, notes_bottom);
    EditorRulerRecord record;
    // The grid gets the window's own quantize value, so different matrix windows can show
    // different grids.
    record.quantize = view::ContentI16(c, mtx::kQuantize);
    TimeGridPass grid;
    grid.content = c;
    grid.offset = ruler.offset;
    grid.style = GridStyle::Matrix;
    grid.record = &record;
    DrawTimeGrid(grid, left, top, w - left, notes_bottom - top);
    draw_notes(c, left, w, top, notes_bottom);
    view::PortResetClip();
    PaintSongPositionLine(c, position_line_area(c), position_line_x(c));
    // The keyboard and the panel.
    view::PortClipToRect(panel, top, keyboard, notes_bottom - top);
    draw_keyboard(c, panel, keyboard, top, notes_bottom);
    view::PortResetClip();
    if (MatrixHyperDrawShown(c)) {
        view::PortClipToRect(panel, notes_bottom, w - panel, h - notes_bottom);
        fill(panel, notes_bottom, keyboard, h - notes_bottom, kPanelBack);
        draw_hyper_area(c, left, w, notes_bottom, h - notes_bottom);
        view::PortResetClip();
    }
    // The panel comes last and spans the whole height, covering the left end of the ruler strip,
    // which was filled from x 0.
    draw_panel(c, panel, 0, h);
    // The scroll ranges: 128 rows high, the sequence's length (and a bar more) wide.
    const int32_t content_h = 128 * MatrixRowHeight(c);
    // The range is what can't be seen at once: with rows of 8 pixels the content is 1024 high, and
    // if 400 of them are visible 624 remain. It is set at each paint, so it follows zoom, window
    // size and the hyper-draw area.
    view::SetContentU32(c, view::content::kVRange,
                        uint32_t(std::max(0, content_h - MatrixVisibleNotesHeight(c))));
    const int32_t n = view::ContentSubject(c);
    // Short, empty or lost sequences count as eight bars, so that there is room to scroll and to
    // draw beyond the end.
    const int32_t length = sequence_ok(n) ? std::max(song::GetSequenceLength(n), 983040 * 8) : 983040 * 8;
    // Position units divided by 256 give ticks, and ticks divided by ticks per pixel give pixels.
    // The minimum is (7864320 + 983040) / 256 = 34560 ticks, or 1440 pixels at 24 ticks per pixel.
    const int32_t extent = (length + 983040) / 256 / std::max(1, score::TicksPerPixelOf(c));
    view::SetContentU32(c, view::content::kHRange, uint32_t(std::max(0, extent - (w - left))));
}

// ---- Clicks -----------------------------------------------------------------------------------

} // namespace

int MatrixStepDivision() {
    // While the step input window is open its value counts; otherwise the one stored in the song
    // does. The clamp keeps a stored byte out of range from indexing past the names, and without a
    // song the answer is 7, "1/16".
    if (StepInputWindowOpen()) return StepKeyboard().value_index;
    return S() ? std::clamp<int>(S()->data()[kSongStepValueByte], 0, kStepNoteValueCount - 1) : 7;
}

std::string MatrixStepDivisionText() {
    // The order is that of the note value index. A list shorter than kStepNoteValueCount would
    // leave null pointers at its end, from which no string may be built.
    static const char* const kNames[kStepNoteValueCount] = {"1/1",  "1/2",  "1/3",  "1/4",  "1/6",
                                                            "1/8",  "1/12", "1/16", "1/24", "1/32",
                                                            "1/48", "1/64", "1/96", "1/192"};
    return kNames[MatrixStepDivision()];
}

void MatrixStepDivisionClick(int, bool back) {
    const int n = kStepNoteValueCount;
    // Going back adds n - 1 instead of subtracting 1, so the sum stays positive and index 0 wraps
    // round to n - 1.
    StepSetNoteValue((MatrixStepDivision() + (back ? n - 1 : 1)) % n);
}

namespace {

// Here y counts from the top of the window, which fits because draw_window draws the panel with a
// top of 0. Clicks between the fields change nothing.
void panel_click(uint8_t* c, int32_t x, int32_t y, int clicks) {
    const int32_t width = view::ContentI16(c, mtx::kPanelWidth);
    if (y >= 42 && y < 42 + 34) {
        // Row times two plus column: y 60 in the right half gives 18 / 17 = 1, so index 3, the
        // "Out" button.
        const int i = (y - 42) / 17 * 2 + (x >= width / 2 ? 1 : 0);
        switch (i) {
        case 0:
            CatchButtonClicked(c, false);
            break;
        case 1:
            LinkButtonClicked(c, clicks >= 2);
            break;
        case 2:
            MidiInButtonClicked(c, clicks >= 2);
            break;
        default:
            MidiOutButtonClicked(c);
            break;
        }
    } else if (y >= kToolTop) {
        // The 2 pixels under a button count as part of it. At y 170 in the left half, 38 / 17 = 2
        // gives index 4, the glue tool; below the last row the index is too large and is ignored.
        const size_t i = size_t((y - kToolTop) / (kToolHeight + 2) * 2 + (x >= width / 2 ? 1 : 0));
        if (i < sizeof kPanelTools) c[mtx::kTool] = kPanelTools[i];
    } else if (y >= 112 && y < 130) {
        MatrixStepDivisionClick(clicks, false);
    } else if (y >= 78 && y < 94) {
        // Steps through the quantize values: the list's built-in ones.
        int16_t q = view::ContentI16(c, mtx::kQuantize);
        if (q == 0) q = -6;
        // Each click goes one value down, from -6 to -7 and so on. At the last built-in value it
        // goes back to 0, which is read as -6 again.
        q = int16_t(q <= midifunctions::kQuantizeLastBuiltIn ? 0 : q - 1);
        view::SetContentU16(c, mtx::kQuantize, uint16_t(q));
    }
    invalidate(c);
}

// The areas are tested from the outside in: panel, ruler, hyper-draw area, keyboard, notes. Each
// test relies on the ones before it, so that x < left, for instance, means the keyboard and no
// longer the panel.
void click(uint8_t* c, int32_t x, int32_t y) {
    const int modifiers = EffectiveModifiers(app::MainLoop().modifierState);
    const int clicks = std::max<int>(1, app::Mouse().clickKind);
    const int32_t panel = view::ContentI16(c, mtx::kPanelWidth);
    const int32_t top = MatrixNotesTop(c), left = MatrixNotesLeft(c);
    if (x < panel) {
        panel_click(c, x, y, clicks);
        return;
    }
    if (y < top) {
        // A click on the ruler strip above the keyboard counts as one at the left edge of the
        // notes, because x is raised to left.
        RulerClick(c, ruler_pass(c), std::max(x, left), y, 0, top, modifiers);
        invalidate(c);
        return;
    }
    if (const int32_t area = top + MatrixVisibleNotesHeight(c); y >= area) {
        // Clicks beside the area, below the keyboard, are swallowed here so that they don't play a
        // key.
        if (x >= left && MatrixHyperDrawShown(c))
            MatrixHyperAreaClick(c, x, y, area, height_of(c) - area, modifiers);
        return;
    }
    if (x < left) {
        MatrixKeyboardClick(c, y, modifiers & kModShiftKey);
        return;
    }
    int32_t sequence = 0;
    // A note that was hit names its own sequence, which matters in a folder. On empty ground the
    // tool works on the sequence given by MatrixEditSequence.
    const Addr note = MatrixNoteAt(c, x, y, &sequence);
    if (!note) sequence = MatrixEditSequence(c);
    MatrixClickTools(c, sequence, note, x, y, modifiers, clicks);
    invalidate(c);
}

void attach_window_parts(uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    if (!w || !w->record) return;
    // Runs at each paint, but the menu bar is attached just once, while the record has none yet.
    if (!w->record->menus) {
        w->record->menus = MatrixMenuBar();
        app::WindowMenusChanged(w->record);
    }
    // The handler captures nothing and finds its window through the current record when it runs.
    // It makes the content the current one before the click is handled, so that commands run from
    // it find this window.
    w->record->handlers[app::kClick] = [](intptr_t, intptr_t, intptr_t) -> int32_t {
        view::EditorWindow* ew = view::EditorWindowOfRecord(app::CurrentWindowRecord());
        if (!ew) return 0;
        view::SetCurrentContent(ew->content());
        const gui::Point at = app::Mouse().lastMousePoint;
        // Mode 1 tells MatrixWindowHandler that this is a click and not a paint.
        MatrixWindowHandler(ew->content(), at.x, at.y, 0, 1);
        return 0;
    };
}

// ---- Messages ---------------------------------------------------------------------------------

void retitle(uint8_t* c) {
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record)
        view::SetWindowTitleText(w->record, view::WindowTitleOfContent(c));
}

void follow(uint8_t* c, int32_t n) {
    // The subject has to be stored first, because the title and the search for a note to scroll to
    // both read it from the content.
    view::SetContentU16(c, view::content::kSubject, uint16_t(n));
    retitle(c);
    MatrixScrollToSelection(c);
    invalidate(c);
}

void catch_song_position(uint8_t* c) {
    if (!S()) return;
    const int32_t position =
        int32_t(song::HeaderU32(S(), song::hdr::kSongPosition)) - sequence_offset(view::ContentSubject(c));
    const int32_t x = score::EditorClockToX(c, position);
    const int32_t left = MatrixNotesLeft(c), w = width_of(c);
    // Nothing scrolls while the line is in view and more than 24 pixels from the right edge. This
    // makes the image turn over page by page instead of creeping along with the song.
    if (x >= left && x < w - 24) return;
    const int32_t scroll = int32_t(view::ContentU32(c, view::content::kHPosition)) + (x - left) - 24;
    view::SetContentU32(c, view::content::kHPosition, uint32_t(std::max(0, scroll)));
    invalidate(c);
}

// After an edit or an undo the tracked note's copy is read again from the note at its place.
void refresh_tracked_note(uint8_t* c) {
    if (!c[mtx::kTrackedNote]) return;
    // The note is recognised by its first word, which holds the position, together with its pitch.
    // The address is not used, since an edit may have moved the event.
    struct Find {
        uint32_t word;
        uint8_t pitch;
        Addr found = 0;
    } f{platform::le32(c + mtx::kTrackedNote), uint8_t(c[mtx::kTrackedNote + 5] & 0x7F)};
    ForEachMatrixNote(
        c,
        [](void* context, int32_t, Addr e) {
            auto* f = static_cast<Find*>(context);
            const uint32_t w = song::UnitWord(e);
            if (w == f->word && (S()->ptr(e)[5] & 0x7F) == f->pitch) f->found = e;
            // Goes on until the note is found or the walk has passed its position; later events
            // can't match any more.
            return !f->found && song::WordPosition(w) <= song::WordPosition(f->word);
        },
        &f);
    if (!f.found) {
        // Moved by a drag, the note is not at its place any more: a note selected alone is it.
        struct Selected {
            Addr only = 0;
            int count = 0;
        } one;
        ForEachMatrixNote(
            c,
            [](void* context, int32_t, Addr e) {
                auto* o = static_cast<Selected*>(context);
                if (song::UnitSelected(e)) o->only = e, ++o->count;
                // Two selected notes are enough to know that none is selected alone, so the walk
                // of a sequence stops there.
                return o->count < 2;
            },
            &one);
        if (one.count == 1) f.found = one.only;
    }
    // Twelve bytes are a note's two units, the second with its length. If no note was found the
    // copy is cleared, and its zero first byte tells draw_panel to show nothing.
    if (f.found && in_song(f.found, 12))
        std::memcpy(c + mtx::kTrackedNote, S()->ptr(f.found), 12);
    else
        std::memset(c + mtx::kTrackedNote, 0, 12);
}

void deliver(uint8_t* c) {
    const int32_t subject = view::ContentSubject(c);
    bool redraw = false;
    // Works through the list up to the entry with code 0. Most changes merely set redraw, so a
    // batch of messages leads to one refresh at the end.
    for (const view::InternalMessage* m = view::DeliveredMessages(); m->code; ++m) {
        if (m->song != S()) continue;
        uint16_t code = uint16_t(m->code & ~view::kMsgHeld);
        // A subject of 0 or less is addressed to every window.
        const bool own = m->subject <= 0 || m->subject == subject;
        // A code with bit 0x80 that no row names is tried without it.
        if ((code & kMsgHeld) && code != 0x80) code = uint16_t(code & ~kMsgHeld);
        switch (code) {
        case 72:
            // When the shown sequence is gone the window moves up to its parent folder, if that
            // exists, instead of showing nothing.
            if (!sequence_ok(subject)) {
                const int32_t parent = song::ParentFolderOf(subject);
                if (parent > 0 && sequence_ok(parent)) {
                    view::SetContentU16(c, view::content::kSubject, uint16_t(parent));
                    retitle(c);
                }
            }
            redraw = true;
            break;
        case 73:
        case 563:
        case 569: {
            const int32_t n = GetLinkedContentSequence(c, m);
            // Moves on just to another existing sequence that is no folder. In other cases the
            // message may still mean changed contents, and a folder window repaints even for
            // another subject because it shows the notes of its children.
            if (n > 0 && n != subject && sequence_ok(n) && !song::IsSequenceFolder(n)) {
                follow(c, n);
                // Comes after follow, which has scrolled to the selection; with Catch on, the song
                // position has the last word.
                if (WindowLinks(c) & link::kCatch) catch_song_position(c);
            } else if (own || song::IsSequenceFolder(subject)) {
                redraw = true;
            }
            break;
        }
        case 518:
            // Followed with Link on, and under the same conditions as above: another existing
            // sequence that is no folder.
            if ((WindowLinks(c) & link::kLink) && m->value1 > 0 && m->value1 != subject &&
                sequence_ok(int32_t(m->value1)) && !song::IsSequenceFolder(int32_t(m->value1)))
                follow(c, int32_t(m->value1));
            break;
        case 517:
        case 526:
        case 560:
        case 564:
        case 566:
        case 1026:
        case 1034:
        case 1035:
        case 1045:
        case 1047:
            // Of this group just 564 is limited to the window's own subject; the others repaint
            // whatever subject they name.
            if (own || code != 564) redraw = true;
            break;
        case 567:
            retitle(c);
            break;
        case 1027:
        case 1053:
        case 1032:
        case 1048:
        case 1049:
            redraw = true;
            break;
        case 1046:
            // Scrolling comes first, so that the line's new x is computed from the final scroll
            // position. No redraw is asked for, as a full repaint at each step of the song would
            // be costly.
            if (WindowLinks(c) & link::kCatch) catch_song_position(c);
            // The line moves in the shown image; a catch that scrolled repaints it anyway.
            MoveSongPositionLine(c, position_line_area(c), position_line_x(c));
            break;
        default:
            break;
        }
    }
    if (redraw) {
        // The copy has to be current before the repaint, because the panel shows its pitch and
        // velocity.
        refresh_tracked_note(c);
        invalidate(c);
    }
}

// ---- Menus ------------------------------------------------------------------------------------

constexpr int kAskEnabled = 0x100, kAskChecked = 0x200;

int16_t edit_item(int16_t a) {
    return int16_t(view::EditMenuCommand(a));
}

int16_t clear_item(int16_t a) {
    uint8_t* c = CommandMatrixContent();
    // Clear is a plain command without a check mark. The item callbacks here share one protocol:
    // with an ask bit set they report a state and change nothing, without one they carry out the
    // command.
    if (a & kAskChecked) return 0;
    // On a folder the window shows the notes of its sequences: Clear takes theirs, not its regions.
    if (c && song::IsSequenceFolder(view::ContentSubject(c))) {
        if (a & kAskEnabled) return 1;
        ClearSelectionInFolderEditor(c);
        return 0;
    }
    const int32_t n = c ? MatrixEditSequence(c) : 0;
    // Enabled when the sequence that would be edited has at least one selected event, of whatever
    // kind.
    if (a & kAskEnabled)
        return c && sequence_ok(n) && song::CountSelectedEvents(song::kTableSequences, n) > 0;
    if (c) EditDeleteEvents(n, 0);
    return 0;
}

int16_t select_all_item(int16_t a) {
    uint8_t* c = CommandMatrixContent();
    // 0x300 covers both ask bits. "Checked" is answered with 0, "enabled" with whether a matrix
    // window is there.
    if (a & 0x300) return (a & kAskEnabled) && c ? 1 : 0;
    if (c) MatrixSelectAllNotes(c);
    return 0;
}

int16_t quantize_item(int16_t a) {
    uint8_t* c = CommandMatrixContent();
    if (a & 0x300) return (a & kAskEnabled) && c ? 1 : 0;
    // The low byte is the mode: the menu uses 0 to quantize again and 3 to take the quantizing
    // back.
    if (c) MatrixQuantize(c, a & 0xFF);
    return 0;
}

int16_t view_flag_item(int16_t a) {
    uint8_t* c = CommandMatrixContent();
    // The low byte is the flag's bit in kViewFlags, so one function serves all items of that byte.
    // An item for a bit in kWindowFlags needs window_flag_item instead.
    const uint8_t flag = uint8_t(a & 0xFF);
    if (a & kAskChecked) return c && (c[mtx::kViewFlags] & flag) ? 1 : 0;
    if (a & kAskEnabled) {
        if (!c) return 0;
        // Only a folder has sequences to choose from.
        if (flag == kMatrixSelectedSequencesOnly) return song::IsSequenceFolder(view::ContentSubject(c));
        return 1;
    }
    if (c) MatrixToggleViewFlag(c, flag);
    return 0;
}

// "  Sequence Colors" shows checked while its off bit is clear.
int16_t sequence_colors_item(int16_t a) {
    uint8_t* c = CommandMatrixContent();
    if (a & kAskChecked) return c && !(c[mtx::kViewFlags] & kMatrixNoSequenceColors) ? 1 : 0;
    if (a & kAskEnabled) return c ? 1 : 0;
    if (c) MatrixToggleViewFlag(c, kMatrixNoSequenceColors);
    return 0;
}

int16_t window_flag_item(int16_t a) {
    uint8_t* c = CommandMatrixContent();
    const uint8_t flag = uint8_t(a & 0xFF);
    if (a & kAskChecked) return c && (c[mtx::kWindowFlags] & flag) ? 1 : 0;
    if (a & kAskEnabled) return c ? 1 : 0;
    if (c) {
        // These flags affect the look of the notes and nothing in the layout, so flipping the bit
        // and repainting is enough.
        c[mtx::kWindowFlags] ^= flag;
        invalidate(c);
    }
    return 0;
}

int16_t scroll_item(int16_t a) {
    uint8_t* c = CommandMatrixContent();
    if (a & 0x300) return (a & kAskEnabled) && c ? 1 : 0;
    return c && MatrixScrollToSelection(c);
}

int16_t copy_events_item(int16_t a) {
    return int16_t(CopyMidiEventsCommand(a));
}

int16_t event_float_item(int16_t a) {
    return int16_t(EventFloatCommand(a));
}

int16_t color_setup_item(int16_t a) {
    // The colour setup needs no matrix content, so the item is enabled without one.
    if (a & 0x300) return (a & kAskEnabled) ? 1 : 0;
    MatrixColorSetup();
    return 1;
}

int16_t hyper_item(int16_t a) {
    uint8_t* c = CommandMatrixContent();
    const uint8_t kind = uint8_t(a & 0xFF);
    if (a & kAskChecked) return c && c[mtx::kHyperDraw + 3] == kind ? 1 : 0;
    if (a & kAskEnabled) return c ? 1 : 0;
    if (!c) return 0;
    // Has to be read before the new kind is stored, or the area would seem to have been open
    // already.
    const bool was_shown = MatrixHyperDrawShown(c);
    c[mtx::kHyperDraw + 3] = kind;
    // Shown again, the area takes half of the note area.
    if (!was_shown) view::SetContentU16(c, mtx::kHyperHeight, 0);
    invalidate(c);
    return 0;
}

using app::kMenuAsksChecked;
using app::kMenuAsksEnabled;
using app::kMenuCommand;
using app::kMenuSubmenu;
using app::MenuItem;
#include "app/menu_list_macros.h"
// Combines both questions for items with a check mark. The text has no parentheses, so join it to
// an argument with | and no other operator.
#define CHECK kMenuAsksChecked | kMenuAsksEnabled

MenuItem g_edit[] = {
    ITEM(" Undo|^Z|Undoes the last action", edit_item, 0x0100),
    ITEM("&Redo|^Y", edit_item, 0x0106),
    ITEM("Undo History...", edit_item, 0x0107),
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
MenuItem g_functions[] = {
    ITEM(" Set &Locators by Objects", EditorLocatorsMenuItem, kMenuAsksEnabled),
    ITEM(" Quantize again", quantize_item, 0 | kMenuAsksEnabled),
    ITEM(" De-Quantize", quantize_item, 3 | kMenuAsksEnabled),
    SUB(" Erase MIDI Events", kEditorEraseMenu),
    SUB(" Note Events", kEditorNoteEventsMenu),
    ITEM(" Copy MIDI Events...", copy_events_item, kMenuAsksEnabled),
    SEP,
    ITEM("Unlock SMPTE Position", SmpteLockMenuItem, 0 | kMenuAsksEnabled),
    ITEM("Lock SMPTE Position", SmpteLockMenuItem, 2 | kMenuAsksEnabled),
    SEP,
    ITEM("  Include non-note MIDI Events", view_flag_item, kMatrixIncludeNonNotes | CHECK),
    END};
// The argument is the kind stored in the record. Values below 128 are MIDI controller numbers,
// such as 7 for volume; 129 and up are the kinds that are no controllers.
MenuItem g_hyper[] = {ITEM(" off", hyper_item, kHyperOff | CHECK),
                      SEP,
                      ITEM(" Volume", hyper_item, 7 | CHECK),
                      ITEM(" Pan", hyper_item, 10 | CHECK),
                      ITEM(" Modulation", hyper_item, 1 | CHECK),
                      ITEM(" Expression", hyper_item, 11 | CHECK),
                      ITEM("Sustain Pedal", hyper_item, 64 | CHECK),
                      SEP,
                      ITEM(" Channel Pressure", hyper_item, 129 | CHECK),
                      ITEM(" Pitch Bend", hyper_item, 130 | CHECK),
                      ITEM(" Program Change", hyper_item, 131 | CHECK),
                      ITEM(" Note Velocity", hyper_item, kHyperVelocity | CHECK),
                      END};
MenuItem g_view[] = {
    ITEM("  Scroll in Play", view_flag_item, kMatrixScrollInPlay | CHECK),
    ITEM("  SMPTE Time Ruler", view_flag_item, kMatrixSmpteRuler | CHECK),
    ITEM("  Parameters", view_flag_item, kMatrixHideParameters | CHECK),
    ITEM("  White Background", window_flag_item, kMatrixWhiteBackground | CHECK),
    ITEM("  Sequence Colors", sequence_colors_item, CHECK),
    ITEM("  Velocity Colors", window_flag_item, kMatrixVelocityColors | CHECK),
    ITEM("  Show Selected Sequences Only", view_flag_item, kMatrixSelectedSequencesOnly | CHECK),
    SEP,
    ITEM(" Scroll To Selection", scroll_item, kMenuAsksEnabled),
    ITEM(" Event Float...", event_float_item, kMenuAsksEnabled),
    ITEM("Matrix Color Setup...", color_setup_item, kMenuAsksEnabled),
    SEP,
    SUB("Hyper Draw", g_hyper),
    END};
// The menu tables are shared by all matrix windows. What differs between windows, such as check
// marks, is therefore not kept in them but asked for through the callbacks.
MenuItem g_bar[] = {SUB(" &Edit ", g_edit), SUB(" F&unctions ", g_functions), SUB(" &View ", g_view), END};

// " Scroll To Selection" serves the matrix, the event lists and the arrange.
int scroll_command(int a) {
    // Falls back to the active window when no content is current, as when the command comes from a
    // menu or a key.
    uint8_t* c = view::CurrentContent();
    if (!c) {
        if (view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord())) c = w->content();
    }
    if (a & 0x300) return (a & kAskEnabled) && c ? 1 : 0;
    if (!c) return 0;
    // Catch goes off first, since MatrixScrollToSelection doesn't move sideways during playback
    // with Catch on, and the next song position would scroll the view away again.
    if (midi::TransportPlaying()) SetWindowCatch(c, false);
    if (IsMatrixContent(c)) return MatrixScrollToSelection(c);
    if (uint8_t* list = CommandEventListContent()) return EventListScrollToSelection(list);
    if (IsArrangeContent(c)) {
        const int32_t folder = ArrangeFolder(c);
        const Addr launch = song::FindFirstSelectedLaunch(song::FirstEventOfSequence(folder));
        // The launch's track number is the 16-bit value at offset 14, hence the check for 16
        // bytes. It is handed over negated.
        if (in_song(launch, 16)) ScrollToTrack(c, -song::ReadI16(S(), launch + 14));
        return launch != 0;
    }
    return 0;
}

} // namespace

// ---- Public -----------------------------------------------------------------------------------

void BuildMatrixWindowDesc() {
    uint8_t* t = view::TemplateOfId(kMatrixTemplateId);
    if (!t) return;
    view::SetContentU16(t, view::content::kType, kMatrixWindowType);
    // The template holds the starting state of a matrix window. Zoom index 6 gives it rows of 8
    // pixels.
    t[mtx::kHZoom] = kTemplateHZoom;
    t[mtx::kVZoom] = kTemplateVZoom;
    t[mtx::kWindowFlags] = kMatrixWhiteBackground;
    t[mtx::kTool] = kToolPointer;
    t[mtx::kAltTool] = kToolPencil;
    // Clicked and drawn notes sound; the window follows the song position and the arrange.
    t[view::content::kLinks] = link::kCatch | link::kContentCatch | link::kMidiOut;
    view::SetContentU16(t, mtx::kPanelWidth, kMatrixPanelWidth);
    view::SetContentU16(t, mtx::kKeyboardWidth, kMatrixKeyboardWidth);
    view::SetContentU16(t, mtx::kHeaderHeight, kMatrixRulerHeight);
    view::SetContentU32(t, view::content::kProcedure,
                        view::ContentRef(reinterpret_cast<const void*>(&MatrixWindowHandler)));
}

void InstallMatrixWindow() {
    // The template is filled before the procedure, the Catch switch, the command and the opener
    // are registered, so they refer to a complete description.
    BuildMatrixWindowDesc();
    view::SetTemplateProcedure(kMatrixTemplateId, MatrixWindowHandler);
    view::SetCatchSwitch(kMatrixWindowType, [](uint8_t* c) { SetWindowCatch(c, true); });
    view::SetCommandHandler(364, scroll_command, 0);
    // Opened from the arrange, the matrix shows the selected object's sequence.
    view::SetWindowTypeOpener(kMatrixTemplateId, [](int type) {
        // The usual subject is the fallback. It is replaced when an arrange window is active and
        // its first selected launch names an existing sequence.
        int32_t subject = view::WindowTypeSubject(type);
        if (view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
            w && IsArrangeContent(w->content()) && S()) {
            const Addr launch =
                song::FindFirstSelectedLaunch(song::FirstEventOfSequence(ArrangeFolder(w->content())));
            // The sequence number lies at offset 12 of a launch. Other events may hold something
            // else there, so the status is checked before it is read.
            if (in_song(launch, 14) && song::UnitStatus(launch) == song::ev::kStatusLaunch) {
                const int32_t n = song::ReadI16(S(), launch + 12);
                if (sequence_ok(n)) subject = n;
            }
        }
        return view::OpenWindowOfType(kMatrixWindowType, subject) != nullptr;
    });
}

int32_t MatrixWindowHandler(uint8_t* c, int32_t x, int32_t y, int32_t, int32_t mode) {
    if (!c || !S()) return 0;
    // Messages are handled before the width checks and the drawing, as they merely change state
    // and ask for a repaint.
    if (mode == view::kProcDelivery) {
        deliver(c);
        return 0;
    }
    if (mode == view::kProcWindowRect || mode == view::kProcCloseNotice || mode == view::kProcEndNotice)
        return 0;
    // An old layout or a damaged screenset may hold no widths: the template's come back.
    if (view::ContentU16(c, mtx::kHeaderHeight) == 0)
        view::SetContentU16(c, mtx::kHeaderHeight, kMatrixRulerHeight);
    // The panel width is not restored in the same way, because 0 is a valid value there: it means
    // the parameters are hidden.
    if (view::ContentI16(c, mtx::kKeyboardWidth) <= 0)
        view::SetContentU16(c, mtx::kKeyboardWidth, kMatrixKeyboardWidth);
    if (mode == 1) {
        click(c, x, y);
        return 0;
    }
    // From here on the call is a paint, whatever other mode was passed.
    attach_window_parts(c);
    // A new window shows its notes: the first paint scrolls to the selection or the first note.
    if (!c[mtx::kScrolledOnce]) {
        // The mark is set before scrolling because scrolling asks for another paint, which would
        // otherwise scroll once more and undo what the user has moved since.
        c[mtx::kScrolledOnce] = 1;
        MatrixScrollToSelection(c);
    }
    draw_window(c);
    return 0;
}

bool IsMatrixContent(const uint8_t* c) {
    return c && view::ContentType(c) == kMatrixWindowType;
}

bool MatrixQuantize(uint8_t* c, int mode) {
    if (!IsMatrixContent(c)) return false;
    int16_t q = view::ContentI16(c, mtx::kQuantize);
    if (q == 0) q = -6;
    // EditQuantize gets the value by pointer and may change it. A result of 0 counts as success.
    // For a folder, the sequence is the one MatrixEditSequence names.
    const int done = EditQuantize(MatrixEditSequence(c), &q, mode);
    // A step to the next or previous value stays the window's value.
    if (mode == 1 || mode == 2) view::SetContentU16(c, mtx::kQuantize, uint16_t(q));
    invalidate(c);
    return done == 0;
}

// The menu items ask for their window here at each call. The null result is what greys them out
// when no matrix is in front.
uint8_t* CommandMatrixContent() {
    uint8_t* c = view::CurrentContent();
    if (IsMatrixContent(c)) return c;
    if (view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
        w && IsMatrixContent(w->content()))
        return w->content();
    return nullptr;
}

int32_t MatrixRowHeight(const uint8_t* c) {
    // Without a content the template's zoom applies, giving 8 pixels. The clamp also covers
    // damaged zoom bytes: 200 gives the largest row, 24.
    return kRowHeights[std::clamp<int>(c ? c[mtx::kVZoom] : kTemplateVZoom, 0, kRowHeightCount - 1)];
}

int32_t MatrixNotesTop(const uint8_t* c) {
    return view::ContentU16(c, mtx::kHeaderHeight);
}

int32_t MatrixNotesLeft(const uint8_t* c) {
    // Derived from the two widths at each call, so hiding the panel moves the keyboard and the
    // notes left without further work.
    return view::ContentI16(c, mtx::kPanelWidth) + view::ContentI16(c, mtx::kKeyboardWidth);
}

bool MatrixHyperDrawShown(const uint8_t* c) {
    const uint8_t kind = c[mtx::kHyperDraw + 3];
    // 132 asks for a choice and is never kept; anything past 133 is no kind at all.
    return kind != kHyperOff && kind != 132 && kind <= kHyperVelocity;
}

int32_t MatrixHyperDrawHeight(uint8_t* c) {
    // A hidden area has height 0 and keeps its stored value.
    if (!MatrixHyperDrawShown(c)) return 0;
    const int32_t area = std::max(0, height_of(c) - MatrixNotesTop(c));
    int32_t h = view::ContentI16(c, mtx::kHyperHeight);
    // No height yet: the area takes half, so a window 600 high with a ruler of 40 gives 280. If
    // the window itself has no height yet, the stored value stays 0 and the choice is made again
    // later.
    if (h <= 0) {
        h = area / 2;
        view::SetContentU16(c, mtx::kHyperHeight, uint16_t(h));
    }
    // The limit applies to the result but is not stored, so an area squeezed by a small window
    // gets its old height back when the window grows.
    return std::min(h, area);
}

int32_t MatrixVisibleNotesHeight(const uint8_t* c) {
    const int32_t area = std::max(0, height_of(c) - MatrixNotesTop(c));
    // The const is cast away because the height of the hyper-draw area may be chosen and stored at
    // this first request.
    return std::max(0, area - MatrixHyperDrawHeight(const_cast<uint8_t*>(c)));
}

int32_t MatrixKeyY(const uint8_t* c, int key) {
    // Gives the top edge of a key's row in window pixels, with key 127 at the top. With rows of 8,
    // key 60 lies 67 * 8 = 536 pixels below the top of the notes, less the scroll.
    return MatrixNotesTop(c) + (127 - key) * MatrixRowHeight(c) - vscroll(c);
}

int32_t MatrixEditSequence(const uint8_t* c) {
    const int32_t n = view::ContentSubject(c);
    if (sequence_ok(n) && song::IsSequenceFolder(n)) {
        const int32_t last = view::ContentI16(c, mtx::kLastSequence);
        // For a folder, this is the last sequence worked on, if it still exists. Otherwise the
        // folder's own number comes back, so a caller that must not touch the folder's regions has
        // to test for it.
        return sequence_ok(last) ? last : n;
    }
    return n;
}

bool MatrixNoteDrawn(Addr e) {
    if (!in_song(e, 6)) return false;
    const Addr next = song::NextEvent(e);
    // The distance to the next event is this one's size. An event without a successor behind it
    // counts as not drawn.
    return next > e && in_song(e, next - e) && note_units_drawn(S()->ptr(e), size_t(next - e));
}

void ForEachMatrixNote(const uint8_t* c, MatrixNoteVisitor visit, void* context) {
    const int32_t n = view::ContentSubject(c);
    if (!sequence_ok(n)) return;
    // One pass over the units in place: the limit is read once, not per event.
    const Addr limit = song::EventWalkLimit();
    // Visits the drawn notes of one sequence in order. The pointers into the song stay in use
    // across the visits, so a visitor may change bytes in place, as selecting does, but must not
    // insert, delete or move events.
    auto walk = [&](int32_t seq) {
        const Addr first = song::FirstEventOfSequence(seq);
        // A unit has 6 bytes; without room for one below the limit there is nothing to read.
        if (!first || first + 6 > limit) return;
        const uint8_t* base = S()->ptr(first);
        const uint8_t* end = base + (limit - first);
        for (const uint8_t* u = base; u + 6 <= end;) {
            const uint32_t w = platform::le32(u);
            if (song::IsEndWord(w) || song::IsContinuationWord(w)) {
                // An end word finishes the sequence.
                if (!song::IsContinuationWord(w)) return;
                u += 6; // a stray continuation unit: passed over as NextEvent does
                continue;
            }
            const uint8_t* next = u + 6;
            // Takes in the continuation units that belong to the event, so a note with its length
            // comes out as 12 bytes.
            while (next + 6 <= end && song::IsContinuationWord(platform::le32(next)))
                next += 6;
            // The visitor gets the address, not the pointer. Its false leaves just this lambda,
            // which is why a folder carries on with its next sequence.
            if (note_units_drawn(u, size_t(next - u)) && !visit(context, seq, first + Addr(u - base))) return;
            u = next;
        }
    };
    if (!song::IsSequenceFolder(n)) {
        walk(n);
        return;
    }
    // A folder: its launched sequences one after another (selected ones only when asked).
    const bool selected_only = c[mtx::kViewFlags] & kMatrixSelectedSequencesOnly;
    int seen = 0;
    for (Addr e = song::FirstEventOfSequence(n);
         e && !song::EventListEndsAt(e) && seen < kMostFolderSequences; e = song::NextEvent(e), ++seen) {
        if (song::UnitStatus(e) != song::ev::kStatusLaunch || !in_song(e, 14)) continue;
        // The choice depends on the selection of the launch in the folder, not on selected notes.
        if (selected_only && !song::UnitSelected(e)) continue;
        const int32_t child = song::ReadI16(S(), e + 12);
        // Folders inside the folder are skipped, not entered. A sequence launched twice is walked
        // twice, so its notes are visited again.
        if (sequence_ok(child) && !song::IsSequenceFolder(child)) walk(child);
    }
}

void MatrixSelectAllNotes(uint8_t* c) {
    ForEachMatrixNote(
        c,
        [](void*, int32_t, Addr e) {
            // The selection bit shares byte 5 with the pitch, so it is added with | and leaves the
            // pitch untouched.
            S()->ptr(e)[5] |= song::ev::kSelected;
            return true;
        },
        nullptr);
    // Tells other windows on this sequence that its events have changed; deliver handles the same
    // code.
    view::PostMsgToWindow(563, nullptr, view::ContentSubject(c));
    invalidate(c);
}

bool MatrixScrollToKey(uint8_t* c, int key) {
    const int32_t row = MatrixRowHeight(c);
    const int32_t y = (127 - std::clamp(key, 0, 127)) * row;
    const int32_t visible = MatrixVisibleNotesHeight(c);
    const int32_t scroll = vscroll(c);
    // A row that is fully visible stays where it is, so stepping through nearby notes doesn't make
    // the view jump.
    if (y >= scroll && y + row <= scroll + visible) return false;
    // Centres the row. With rows of 8, 400 visible pixels and key 60 at 536, the scroll becomes
    // 536 - 196 = 340. Near the top the result is held at 0.
    const int32_t to = std::max(0, y - (visible - row) / 2);
    view::SetContentU32(c, view::content::kVPosition, uint32_t(to));
    invalidate(c);
    return to != scroll;
}

bool MatrixScrollToSelection(uint8_t* c) {
    struct Found {
        Addr first = 0, selected = 0;
    } f;
    ForEachMatrixNote(
        c,
        [](void* context, int32_t, Addr e) {
            auto* f = static_cast<Found*>(context);
            // The first note visited is the fallback for when nothing is selected.
            if (!f->first) f->first = e;
            if (song::UnitSelected(e)) {
                f->selected = e;
                return false;
            }
            return true;
        },
        &f);
    const Addr note = f.selected ? f.selected : f.first;
    // Without any note the view stays as it is and no repaint is asked for.
    if (!note) return false;
    bool moved = false;
    // Horizontally unless the song plays with Catch on.
    if (!(midi::TransportPlaying() && (WindowLinks(c) & link::kCatch))) {
        const int32_t x = score::EditorClockToX(c, song::WordPosition(song::UnitWord(note)));
        const int32_t left = MatrixNotesLeft(c), w = width_of(c);
        if (x < left || x > w - 24) {
            // Puts the note's start 8 pixels right of the keyboard, or as near to it as a scroll
            // of at least 0 allows.
            const int32_t scroll = int32_t(view::ContentU32(c, view::content::kHPosition)) + (x - left) - 8;
            view::SetContentU32(c, view::content::kHPosition, uint32_t(std::max(0, scroll)));
            moved = true;
        }
    }
    moved |= MatrixScrollToKey(c, S()->ptr(note)[5] & 0x7F);
    // Repaints even when nothing moved.
    invalidate(c);
    return moved;
}

void MatrixKeyboardClick(uint8_t* c, int32_t y, bool select) {
    const int32_t n = MatrixEditSequence(c);
    int shown = -1;
    const int32_t object = instrument_of(n);
    // A note of velocity 80 through the track's object; it ends by its own length.
    auto sound = [&](int key) {
        // The length is 240 ticks in position units. Without an object for the track the click
        // stays silent.
        if (object >= 0) SendEventThroughObject(object, -1, 0, nullptr, 0x90, key, 80, 240 << 8);
    };
    auto at = [&](int32_t py) { return MatrixPitchAtPointer(c, py); };
    shown = at(y);
    sound(shown);
    if (select && sequence_ok(n)) {
        // Adds the notes of the pressed key to the selection without clearing what was selected
        // before. The keys reached by dragging afterwards sound but select nothing.
        for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
            if ((song::UnitStatus(e) & 0xF0) == 0x90 && (S()->ptr(e)[5] & 0x7F) == shown)
                S()->ptr(e)[5] |= song::ev::kSelected;
        view::PostMsgToWindow(563, nullptr, n);
    }
    // The capture keeps the mouse with this window while the button is down, even outside it, and
    // must be released after the loop.
    app::CaptureMouse(app::CurrentWindowRecord());
    while (app::PollMouseState() & app::kMouseLeft) {
        const int key = at(app::Mouse().lastMousePoint.y);
        // A key sounds when the pointer first reaches it, not again at each poll while it stays
        // there.
        if (key != shown) {
            shown = key;
            sound(key);
        }
        // The loop holds up the normal flow of the program, so pending events are handled here;
        // otherwise nothing would be repainted during the drag.
        gui::ProcessPendingEvents();
    }
    app::ReleaseMouse(nullptr);
    invalidate(c);
}

void MatrixTrackNote(uint8_t* c, Addr note) {
    if (!c) return;
    // An address of 0, or one without room for two units, means no note and clears the display.
    if (!in_song(note, 12)) {
        std::memset(c + mtx::kTrackedNote, 0, 12);
        return;
    }
    // Keeps a copy and not the address, because later edits may move the event.
    // refresh_tracked_note finds it again by position and pitch.
    std::memcpy(c + mtx::kTrackedNote, S()->ptr(note), 12);
    invalidate(c);
}

void MatrixToggleViewFlag(uint8_t* c, uint8_t flag) {
    c[mtx::kViewFlags] ^= flag;
    // This flag also changes the layout: the panel width goes to 0 or back to its standard value,
    // and everything to the right of it follows through MatrixNotesLeft.
    if (flag == kMatrixHideParameters)
        view::SetContentU16(c, mtx::kPanelWidth, (c[mtx::kViewFlags] & flag) ? 0 : kMatrixPanelWidth);
    invalidate(c);
}

void* MatrixMenuBar() {
    // The table is static and belongs to this module, so the caller must not free it.
    return g_bar;
}

} // namespace mizar::editors
