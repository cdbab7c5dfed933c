// The matrix editor's tools, note bars and colour sets.
#include "editors/matrix_tools.h"

#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/main_loop_state.h"
#include "app/platform/preferences_block.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/arrange_clicks.h"
#include "editors/arrange_objects.h"
#include "editors/arrange_window.h"
#include "editors/audition.h"
#include "editors/cell_drawing.h"
#include "editors/editor_link.h"
#include "editors/event_edit.h"
#include "editors/event_list_window.h"
#include "editors/hyper_draw_edit.h"
#include "editors/matrix_window.h"
#include "editors/time_grid.h"
#include "midifunctions/quantize.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/plain_window.h"
#include "platform/gui/window.h"
#include "score/layout/xmap.h"
#include "song/event_texts.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"
#include "viewengine/value_editing.h"
#include "viewengine/value_formats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace mizar::editors {

namespace {

using song::Addr;
using ColorRecord = app::ColorRecord;

// MakeUndoStep gets this as its first argument. A result of 1 makes the edits here give up before
// they have changed the song.
constexpr int kUndoSequence = 2;
// One colour number for each band of 16 velocities, from 0-15 up to 112-127.
constexpr int kVelocityPalette[8] = {7, 10, 12, 14, 17, 21, 23, 1};
// Shortest time between two sounding previews while the velocity tool drags, so that a quick drag
// does not start a note at each pixel.
constexpr uint32_t kPreviewEveryMs = 500;

song::SongArena* S() {
    return song::CurrentSong();
}

// Tests the last byte of the span, so a unit that begins in the song but runs past its end is
// refused. Without a current song, or with address 0, the answer is false.
bool in_song(Addr a, uint32_t bytes) {
    return S() && a && S()->contains(a + bytes - 1);
}

bool is_note_on(Addr e) {
    return (song::UnitStatus(e) & 0xF0) == 0x90;
}

// The gate in front of the edits. The test for a current song comes first because the other calls
// look into it; numbers of 0 and below are refused as well.
bool editable(int32_t sequence) {
    return S() && sequence > 0 && song::SequenceSlotState(sequence) <= 1 && song::SequenceByNumber(sequence);
}

// Calls fn(event) for every first unit of the sequence's list; fn returns false to stop.
template <class Fn> void each_event(int32_t sequence, Fn&& fn) {
    if (!editable(sequence)) return;
    for (Addr e = song::FirstEventOfSequence(sequence); e && !song::EventListEndsAt(e);) {
        // The next address is taken before fn runs, so fn may change its event's bytes or mark it
        // deleted. It must not insert or remove units, since the address held here might then no
        // longer be the start of an event.
        const Addr next = song::NextEvent(e);
        if (!fn(e)) return;
        // An address that does not advance would keep the walk going for ever, so it ends here.
        if (next <= e) return;
        e = next;
    }
}

// The sequences a tool acts on: a folder's launched sequences, or the sequence itself.
std::vector<int32_t> sequences_of(int32_t sequence) {
    std::vector<int32_t> out;
    if (!editable(sequence)) return out;
    if (!song::IsSequenceFolder(sequence)) {
        out.push_back(sequence);
        return out;
    }
    each_event(sequence, [&](Addr e) {
        // The launched sequence's number lies in bytes 12 and 13, in the event's third unit, hence
        // the test for 14 bytes.
        if (song::UnitStatus(e) == song::ev::kStatusLaunch && in_song(e, 14)) {
            const int32_t n = song::ReadI16(S(), e + 12);
            // A folder inside the folder is left out, not opened. A sequence launched several
            // times is taken once; otherwise a relative edit such as a velocity step would reach
            // its notes once per launch.
            if (editable(n) && !song::IsSequenceFolder(n) &&
                std::find(out.begin(), out.end(), n) == out.end())
                out.push_back(n);
        }
        return true;
    });
    return out;
}

// A colour takes six bytes: red, green and blue, each 16 bits, low byte first. write_colour must
// keep the same layout.
void read_colour(const uint8_t* p, ColorRecord& c) {
    c.red = platform::le16(p);
    c.green = platform::le16(p + 2);
    c.blue = platform::le16(p + 4);
}
void write_colour(uint8_t* p, const ColorRecord& c) {
    platform::put_le16(p, c.red);
    platform::put_le16(p + 2, c.green);
    platform::put_le16(p + 4, c.blue);
}

void redraw_all_matrices() {
    // The colour sets live in the preferences and are shared by the matrix windows, so a change
    // has to repaint each of them and not just the one in front.
    for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
        if (r->window && r->content && IsMatrixContent(static_cast<uint8_t*>(r->content)))
            gui::InvalidateRect(r->window, nullptr, false);
}

void redraw(const uint8_t* c) {
    if (view::EditorWindow* w = view::EditorWindowOfContent(const_cast<uint8_t*>(c));
        w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
}

// A list image of the sequence: its events as unit runs, then the end unit.
struct ListImage {
    struct Event {
        // The event's first six-byte unit with any units that continue it, so length and other
        // data travel along when the event is sorted or copied.
        std::vector<uint8_t> units;
        // The first four bytes: the position in the upper bits, the status in the low byte.
        uint32_t word() const { return platform::le32(units.data()); }
    };
    std::vector<Event> events;
    std::array<uint8_t, 6> end{};
};

// On false the image may already hold some events and must not be written back. That happens for a
// sequence that cannot be edited, an address that does not advance, or an event or end unit
// outside the song.
bool read_list(int32_t sequence, ListImage& out) {
    if (!editable(sequence)) return false;
    Addr e = song::FirstEventOfSequence(sequence);
    for (; e && !song::EventListEndsAt(e);) {
        const Addr next = song::NextEvent(e);
        if (next <= e || !in_song(e, next - e)) return false;
        out.events.push_back({std::vector<uint8_t>(S()->ptr(e), S()->ptr(e) + (next - e))});
        e = next;
    }
    if (!e || !in_song(e, 6)) return false;
    std::memcpy(out.end.data(), S()->ptr(e), 6);
    return true;
}

// Puts a list image back in position order; events of one position keep their order, so a
// program change or controller stays ahead of the note it was put before.
bool write_list(int32_t sequence, ListImage& image) {
    std::stable_sort(image.events.begin(), image.events.end(),
                     [](const ListImage::Event& a, const ListImage::Event& b) {
                         // Just the positions are compared. Comparing whole words would let the
                         // status byte in the low bits decide between events of one position and
                         // undo their order.
                         return song::WordPosition(a.word()) < song::WordPosition(b.word());
                     });
    // The list is joined into one block, with the end unit last, and replaces the old one in a
    // single call. Event addresses taken before this must not be used afterwards.
    std::vector<uint8_t> units;
    for (const auto& ev : image.events)
        units.insert(units.end(), ev.units.begin(), ev.units.end());
    units.insert(units.end(), image.end.begin(), image.end.end());
    return song::ReplaceEventUnits(song::kTableSequences, sequence, units);
}

// Position and length share one scale, 256 to a tick. A note without a length, or with a negative
// one, ends where it starts.
int32_t note_end(Addr note) {
    return song::WordPosition(song::UnitWord(note)) + std::max(0, song::EventLengthIfAny(note));
}

} // namespace

// ---- Colour sets ------------------------------------------------------------------------------

MatrixColorSet DefaultMatrixColorSet(bool white) {
    MatrixColorSet s;
    if (white) {
        s.black_keys = {60928, 59904, 50944};
        s.white_keys = {64000, 64000, 56064};
        s.bar_lines = {0, 0, 0};
        s.beat_lines = {12288, 12288, 12288};
        s.division_lines = {24576, 24576, 24576};
        s.flags = 13;
    } else {
        s.black_keys = {15104, 16384, 17408};
        s.white_keys = {11008, 12288, 13312};
        s.bar_lines = {36864, 36864, 36864};
        s.beat_lines = {28672, 28672, 28672};
        s.division_lines = {20480, 20480, 20480};
        s.flags = 1;
    }
    return s;
}

MatrixColorSet MatrixColors(bool white) {
    uint8_t* p = app::Preferences().bytes + (white ? kMatrixWhiteSetOffset : kMatrixDarkSetOffset);
    // A set that was never filled, or was reset, gets the defaults at its first reading. This
    // getter can therefore write to the preferences.
    if (!(p[30] & kSetFilled)) {
        SetMatrixColors(white, DefaultMatrixColorSet(white));
        app::MarkPreferencesChanged();
    }
    MatrixColorSet s;
    // The order of this array is the storage order: colour i starts at byte 6 * i, so five colours
    // take bytes 0 to 29 and the flags follow at 30. The arrays in the other functions must list
    // the fields in the same order, as the setup window passes the bare index.
    ColorRecord* fields[5] = {&s.black_keys, &s.white_keys, &s.bar_lines, &s.beat_lines, &s.division_lines};
    for (int i = 0; i < 5; ++i)
        read_colour(p + 6 * i, *fields[i]);
    s.flags = p[30];
    return s;
}

// Writes the bytes and nothing more. Marking the preferences as changed and repainting is left to
// the caller, so that MatrixColors can fill in defaults without starting a repaint.
void SetMatrixColors(bool white, const MatrixColorSet& s) {
    uint8_t* p = app::Preferences().bytes + (white ? kMatrixWhiteSetOffset : kMatrixDarkSetOffset);
    const ColorRecord* fields[5] = {&s.black_keys, &s.white_keys, &s.bar_lines, &s.beat_lines,
                                    &s.division_lines};
    for (int i = 0; i < 5; ++i)
        write_colour(p + 6 * i, *fields[i]);
    // The filled bit is added whatever the caller passes; without it the next reading would put
    // the defaults over these colours.
    p[30] = uint8_t(s.flags | kSetFilled);
}

void ResetMatrixColors(bool white) {
    uint8_t* p = app::Preferences().bytes + (white ? kMatrixWhiteSetOffset : kMatrixDarkSetOffset);
    // The old colours stay in the block until the next MatrixColors call finds the bit cleared and
    // stores the defaults. The repaint below leads to such a call as soon as a matrix draws its
    // lines.
    p[30] &= uint8_t(~kSetFilled);
    app::MarkPreferencesChanged();
    redraw_all_matrices();
}

void SetMatrixDottedLines(bool white, uint8_t bit, bool dotted) {
    // Reading the whole set first matters for one not yet filled: its defaults are stored before
    // this one bit changes, so the other flags and the colours are valid when the set is written
    // back.
    MatrixColorSet set = MatrixColors(white);
    set.flags = uint8_t(dotted ? (set.flags | bit) : (set.flags & ~bit));
    SetMatrixColors(white, set);
    app::MarkPreferencesChanged();
    redraw_all_matrices();
}

void SetMatrixColor(bool white, int field, const ColorRecord& colour) {
    MatrixColorSet set = MatrixColors(white);
    ColorRecord* fields[5] = {&set.black_keys, &set.white_keys, &set.bar_lines, &set.beat_lines,
                              &set.division_lines};
    // A field outside 0 to 4 changes no colour and causes no repaint.
    if (field < 0 || field >= 5) return;
    *fields[field] = colour;
    SetMatrixColors(white, set);
    app::MarkPreferencesChanged();
    redraw_all_matrices();
}

namespace {

// Holds the one setup window and is empty until it is first built. It hands out a reference so
// that build_color_setup can replace the window and the button callbacks can find the current one.
std::unique_ptr<gui::PlainWindow>& color_setup_window() {
    static std::unique_ptr<gui::PlainWindow> w;
    return w;
}

void build_color_setup();

// One set's fields: a button per colour opens the colour dialog, the dotted switches, the reset.
void add_color_set(gui::PlainWindow& w, bool white) {
    static const char* const kNames[5] = {"Black Keys", "White Keys", "Bar Lines", "Beat Lines",
                                          "Division Lines"};
    w.AddLabel(white ? "\"White\" Background View" : "Dark Background View");
    for (int i = 0; i < 5; ++i) {
        // The callback needs the button's number, which AddButton returns only after it has been
        // given the callback. Both share this cell, and it is filled just after the call.
        auto id = std::make_shared<int>(-1);
        const int button = w.AddButton(kNames[i], [white, i, id] {
            const MatrixColorSet set = MatrixColors(white);
            const ColorRecord* fields[5] = {&set.black_keys, &set.white_keys, &set.bar_lines, &set.beat_lines,
                                            &set.division_lines};
            // The dialog works with 8 bits per channel, so the high byte of each 16-bit value is
            // passed: 60928 is 0xEE00 and gives 238.
            uint8_t rgb[3] = {uint8_t(fields[i]->red >> 8), uint8_t(fields[i]->green >> 8),
                              uint8_t(fields[i]->blue >> 8)};
            // A dialog closed without a choice leaves both the set and the swatch alone.
            if (!gui::PickColour(rgb, kNames[i])) return;
            // Multiplying by 257 repeats the byte in both halves, so 255 becomes the full 65535
            // and 238 becomes 61166 (0xEEEE), whose high byte is 238 again when the dialog next
            // opens.
            SetMatrixColor(
                white, i,
                ColorRecord{uint16_t(rgb[0] * 257), uint16_t(rgb[1] * 257), uint16_t(rgb[2] * 257)});
            // The swatch shows the chosen colour.
            if (auto& win = color_setup_window()) win->SetSwatch(*id, rgb[0], rgb[1], rgb[2]);
        });
        *id = button;
        const MatrixColorSet set = MatrixColors(white);
        const ColorRecord* fields[5] = {&set.black_keys, &set.white_keys, &set.bar_lines, &set.beat_lines,
                                        &set.division_lines};
        w.SetSwatch(button, uint8_t(fields[i]->red >> 8), uint8_t(fields[i]->green >> 8),
                    uint8_t(fields[i]->blue >> 8));
    }
    const uint8_t flags = MatrixColors(white).flags;
    const std::pair<const char*, uint8_t> dotted[3] = {{"Dotted Bar Lines", kSetDottedBars},
                                                       {"Dotted Beat Lines", kSetDottedBeats},
                                                       {"Dotted Division Lines", kSetDottedDivisions}};
    // The bit is copied into the callback under its own name because a structured binding cannot
    // be captured directly before C++20.
    for (const auto& [text, bit] : dotted)
        w.AddCheckBox(
            text, flags & bit, [white, bit = bit](bool on) { SetMatrixDottedLines(white, bit, on); }, true);
    w.AddButton("Reset", [white] {
        ResetMatrixColors(white);
        // The switches show the defaults again.
        build_color_setup();
    });
}

void build_color_setup() {
    auto& w = color_setup_window();
    if (w && w->IsOpen()) w->Close();
    w = std::make_unique<gui::PlainWindow>("Matrix Color Setup", 260, 420);
    add_color_set(*w, true);
    add_color_set(*w, false);
    w->Show();
}

} // namespace

// An open window is brought up again; a closed one is built anew, so its swatches and switches
// match the stored sets. The pointer returned is not the caller's to delete and ends with the next
// rebuild.
gui::PlainWindow* MatrixColorSetup() {
    auto& w = color_setup_window();
    if (w && w->IsOpen())
        w->Show();
    else
        build_color_setup();
    return w.get();
}

// Without content the dark set is used.
MatrixColorSet MatrixColorsOf(const uint8_t* c) {
    return MatrixColors(c && (c[mtx::kWindowFlags] & kMatrixWhiteBackground));
}

void MatrixLineColor(const uint8_t* c, GridLine kind) {
    const MatrixColorSet s = MatrixColorsOf(c);
    app::SetForeColorRGB(kind == GridLine::Bar    ? s.bar_lines
                         : kind == GridLine::Beat ? s.beat_lines
                                                  : s.division_lines);
}

void MatrixDrawLine(const uint8_t* c, GridLine kind, int32_t x, int32_t y, int32_t height) {
    const MatrixColorSet s = MatrixColorsOf(c);
    // The drawing colour stays set to the line's colour after the call; whatever is drawn next
    // must choose its own.
    MatrixLineColor(c, kind);
    const uint8_t dotted = kind == GridLine::Bar    ? kSetDottedBars
                           : kind == GridLine::Beat ? kSetDottedBeats
                                                    : kSetDottedDivisions;
    if (s.flags & dotted)
        app::DrawDottedVLine(x, y, height);
    else
        app::DrawVLine(x, y, height);
}

// ---- Notes ------------------------------------------------------------------------------------

int MatrixVelocityColourIndex(int velocity) {
    // The mask removes the mute bit first, so the division gives 0 to 7 and stays inside the
    // palette. Velocity 100, muted or not, gives 100 / 16 = 6 and so colour 23.
    return kVelocityPalette[std::clamp(velocity & 0x7F, 0, 127) / 16];
}

int32_t MatrixVelocityLineWidth(int32_t width, int32_t height, int velocity) {
    // Zero means that no line is drawn: the note is muted or too small to hold one.
    if ((velocity & 0x80) || height < 4 || width < 7) return 0;
    // The line starts four pixels inside the note and keeps four free at the other end. A note 40
    // wide gives 32 * 64 / 128 + 1 = 17 pixels at velocity 64 and 32 at 127. At the smallest
    // width, 7, the product rounds to 0 and one pixel is left.
    return (width - 8) * (velocity & 0x7F) / 128 + 1;
}

void MatrixDrawNote(const uint8_t* c, int32_t sequence, Addr note, int32_t x, int32_t y, int32_t width,
                    int32_t height) {
    if (!in_song(note, 6) || width <= 0 || height <= 0) return;
    // Byte 4 holds the velocity in its low seven bits and the mute state in the top bit, so muting
    // does not lose the velocity.
    const uint8_t velocity = S()->ptr(note)[4];
    const bool selected = song::UnitSelected(note), muted = velocity & 0x80;
    const bool white = c && (c[mtx::kWindowFlags] & kMatrixWhiteBackground);
    // Index 0 stands for no colour of its own and leads to the fixed blue below. Velocity colours
    // win over the sequence's colour, and the view flag switches the latter off.
    int index = 0;
    if (c && (c[mtx::kWindowFlags] & kMatrixVelocityColors)) {
        index = MatrixVelocityColourIndex(velocity);
    } else if (!(c && (c[mtx::kViewFlags] & kMatrixNoSequenceColors))) {
        const Addr h = song::SequenceByNumber(sequence);
        // The sequence's colour number is in the upper byte of its flags word, without that byte's
        // top bit.
        if (h && in_song(h + song::seq::kFlags, 2))
            index = (platform::le16(S()->ptr(h + song::seq::kFlags)) >> 8) & 0x7F;
    }
    ColorRecord fill = index > 0 ? ObjectPaletteColour(index) : ColorRecord{0x6000, 0xA000, 0xE000};
    // A selected note is shaded in opposite directions on the two backgrounds, so that it stands
    // out on either.
    if (selected) fill = ShadeColor(fill, white ? -45 : 35);
    const ColorRecord frame = white ? ColorRecord{0, 0, 0} : ShadeColor(fill, 45);
    // A muted note is not filled; it appears as a grey outline and gets no velocity line.
    if (!muted) {
        app::SetForeColorRGB(fill);
        app::FillBox(x, y, width, height);
    }
    app::SetForeColorRGB(muted ? ColorRecord{0x7000, 0x7000, 0x7000} : frame);
    app::FrameBox(x, y, width, height);
    // The second frame inside the first marks the selection. The size test keeps its width and
    // height at one pixel or more.
    if (selected && !muted && width > 2 && height > 2) app::FrameBox(x + 1, y + 1, width - 2, height - 2);
    if (const int32_t line = MatrixVelocityLineWidth(width, height, velocity)) {
        app::SetForeColorRGB(white ? ColorRecord{0, 0, 0} : ColorRecord{0xFFFF, 0xFFFF, 0xFFFF});
        app::DrawHLine(x + 4, y + height / 2, line);
    }
    app::SetForeColorRef(0x02000000u);
}

// Row 0 of the scrolled area is the highest pitch, 127. With rows of 8 pixels, a point 100 pixels
// down the area lies in row 12 and gives 115. Points beyond either end give 127 or 0, so a drag
// may leave the area.
int MatrixPitchAtPointer(const uint8_t* c, int32_t y) {
    const int32_t row = std::max(1, MatrixRowHeight(c));
    const int32_t in_area =
        y - MatrixNotesTop(c) - 1 + int32_t(view::ContentU32(c, view::content::kVPosition));
    return std::clamp(127 - in_area / row, 0, 127);
}

int32_t MatrixSnapPosition(const uint8_t* c, int32_t position) {
    const int16_t q = c ? view::ContentI16(c, mtx::kQuantize) : 0;
    int32_t grid = 240; // a sixteenth
    // The grid step is the record's cycle divided by its count: a cycle of 3840 with 16 steps
    // gives 240. A setting of 0 uses record -6, and a record that is missing, of another type or
    // without steps leaves the sixteenth.
    if (const midifunctions::QuantizeRecord* r = midifunctions::QuantizeValueRecord(q == 0 ? -6 : q);
        r && r->type == 0 && r->count() > 0 && r->cycle > 0)
        grid = std::max<int32_t>(1, r->cycle / std::max(1, r->count()));
    // At wide zooms a grid step narrower than four pixels snaps to the beat instead.
    if (c && grid / std::max(1, score::TicksPerPixelOf(c)) < 4) grid = std::max(grid, 960);
    // Counted from bar 1 in whole ticks; the fraction below a tick in the low eight bits falls
    // away.
    const int64_t ticks = int64_t(position - song::ev::kBar1) >> 8;
    // Rounds to the nearest grid line, with halves going up. On a grid of 240, tick 350 gives 470
    // / 240 = 1 and so 240, while tick 360 gives 2 and so 480.
    const int64_t snapped = (ticks + grid / 2) / grid * grid;
    // A place ahead of bar 1 snaps to bar 1. The result has a zero low byte relative to kBar1, so
    // drags compare and subtract whole ticks.
    return int32_t(std::max<int64_t>(0, snapped) << 8) + song::ev::kBar1;
}

std::string MatrixInfoText(const uint8_t* c, int32_t x, int32_t y) {
    const int32_t width = view::ContentU16(c, view::content::kWidth);
    // Outside the notes area, and in the last 16 pixels at the right, the text is empty.
    if (x < MatrixNotesLeft(c) || x >= width - 16 || y < MatrixNotesTop(c) ||
        y >= MatrixNotesTop(c) + MatrixVisibleNotesHeight(c))
        return {};
    const int pitch = MatrixPitchAtPointer(c, y);
    const int32_t position = MatrixSnapPosition(c, score::EditorXToClock(c, x));
    // Each part counts from 1. Tick 5000 gives bar 2, leaving 1160; that is beat 2, leaving 200;
    // that is sixteenth 1 and tick 201.
    const int32_t ticks = (position - song::ev::kBar1) >> 8;
    char text[48];
    // Bars of 3840 ticks, beats of 960, sixteenths of 240.
    std::snprintf(text, sizeof text, "%s  %d %d %d %d", song::NoteName(pitch).c_str(), ticks / 3840 + 1,
                  ticks % 3840 / 960 + 1, ticks % 960 / 240 + 1, ticks % 240 + 1);
    return text;
}

// ---- Edits ------------------------------------------------------------------------------------

int MatrixVelocityStep(int32_t sequence, Addr clicked, int start_velocity, int32_t dy, int32_t last_dy,
                       bool absolute) {
    // Stays the answer when the clicked event is not among the selected notes that are changed.
    int result = start_velocity;
    for (int32_t n : sequences_of(sequence)) {
        each_event(n, [&](Addr e) {
            if (!is_note_on(e) || !song::UnitSelected(e) || !in_song(e, 6)) return true;
            uint8_t& v = S()->ptr(e)[4];
            // A note-on with velocity 0 is left as it is, since in MIDI it ends a note instead of
            // starting one.
            if ((v & 0x7F) == 0) return true;
            const int old = v & 0x7F;
            // In relative mode each note gets just the movement since the last step, so the
            // differences between notes remain: when dy goes from 5 to 8, a note at 100 goes to
            // 103. In absolute mode the selected notes all take the starting velocity plus the
            // full movement.
            const int value = absolute ? start_velocity + dy : old + (dy - last_dy);
            // The mute bit is kept, and the lowest value is 1 because 0 would turn the note-on
            // into a note end.
            v = uint8_t((v & 0x80) | std::clamp(value, 1, 127));
            if (e == clicked) result = v & 0x7F;
            return true;
        });
    }
    return result;
}

void MatrixVelocityTool(uint8_t* c, int32_t sequence, Addr note, int32_t y0, int modifiers) {
    if (!editable(sequence) || !in_song(note, 6)) return;
    view::SetPendingUndoText("Velocity Change");
    // One undo step is made ahead of the loop and covers the whole drag.
    if (view::MakeUndoStep(kUndoSequence, sequence) == 1) return;
    const int32_t position = song::WordPosition(song::UnitWord(note));
    const int pitch = S()->ptr(note)[5] & 0x7F;
    const int start = S()->ptr(note)[4] & 0x7F;
    const bool absolute = (modifiers & (kModShiftKey | kModCtrlKey)) == (kModShiftKey | kModCtrlKey);
    // The clicked note is found again by its place after each change: edits may move the song.
    auto clicked = [&]() -> Addr {
        Addr found = 0;
        each_event(sequence, [&](Addr e) {
            if (is_note_on(e) && song::WordPosition(song::UnitWord(e)) == position &&
                (S()->ptr(e)[5] & 0x7F) == pitch)
                found = e;
            // The search ends at the first note with the remembered position and pitch. The
            // velocity is not compared, as the drag is changing it.
            return !found;
        });
        return found;
    };
    int32_t last_dy = 0;
    uint32_t last_preview = 0;
    app::CaptureMouse(app::CurrentWindowRecord());
    while (app::PollMouseState() & app::kMouseLeft) {
        // Upward movement counts as positive, one velocity step per pixel.
        const int32_t dy = y0 - app::Mouse().lastMousePoint.y;
        if (dy != last_dy) {
            MatrixVelocityStep(sequence, clicked(), start, dy, last_dy, absolute);
            last_dy = dy;
            view::PostMsgToWindowFlags(692, nullptr, sequence, 4, 0, 0);
            const uint32_t now = platform::TickCount();
            // The unsigned difference stays right when the tick counter wraps round to 0.
            if (now - last_preview >= kPreviewEveryMs) {
                if (const Addr e = clicked()) PreviewClickedEvent(e, sequence);
                last_preview = now;
            }
            redraw(c);
        }
        // The loop holds control until the button is released, so pending events must be handled
        // here for the repaint to appear during the drag.
        gui::ProcessPendingEvents();
    }
    app::ReleaseMouse(nullptr);
    // The final velocity is played whatever the time since the last preview. If the note cannot be
    // found again, nothing is played or tracked.
    if (const Addr e = clicked()) {
        PreviewClickedEvent(e, sequence);
        MatrixTrackNote(c, e);
    }
    view::PostMsgToWindow(564, nullptr, sequence);
}

int MatrixMuteNotes(int32_t sequence, Addr clicked) {
    if (!editable(sequence)) return 0;
    const std::vector<int32_t> targets = sequences_of(sequence);
    // One note decides the direction: the clicked one, or else the first selected note of the
    // targets. The selected notes all take the opposite of its state, so a mixed selection ends
    // uniform instead of each note flipping.
    Addr model = in_song(clicked, 6) ? clicked : 0;
    for (size_t i = 0; !model && i < targets.size(); ++i)
        each_event(targets[i], [&](Addr e) {
            if (is_note_on(e) && song::UnitSelected(e)) model = e;
            return !model;
        });
    if (!model) return 0;
    const bool mute = !(S()->ptr(model)[4] & 0x80);
    view::SetPendingUndoText("Mute Note");
    if (view::MakeUndoStep(kUndoSequence, sequence) == 1) return 0;
    // In a folder the notes belong to other sequences, which must join the undo step before their
    // bytes change.
    for (int32_t n : targets)
        if (n != sequence) view::AddSequenceToUndo(n);
    int changed = 0;
    for (int32_t n : targets)
        each_event(n, [&](Addr e) {
            if (!is_note_on(e) || !song::UnitSelected(e)) return true;
            uint8_t& v = S()->ptr(e)[4];
            const uint8_t now = mute ? uint8_t(v | 0x80) : uint8_t(v & 0x7F);
            // Counts the real changes; a note already in the wanted state does not add to the
            // result.
            if (now != v) ++changed;
            v = now;
            return true;
        });
    view::PostMsgToWindowFlags(564, nullptr, sequence, 41, 0, 0);
    return changed;
}

int MatrixGlueNotes(int32_t sequence) {
    if (!editable(sequence) || song::IsSequenceFolder(sequence)) return 0;
    view::SetPendingUndoText("Glue Notes");
    if (view::MakeUndoStep(kUndoSequence, sequence) == 1) return 0;
    // The addresses are collected first. Absorbed notes are marked deleted but keep their place,
    // so the addresses remain usable until the list is compacted after the loop.
    std::vector<Addr> notes;
    each_event(sequence, [&](Addr e) {
        if (is_note_on(e) && song::UnitSelected(e)) notes.push_back(e);
        return true;
    });
    int removed = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        const Addr first = notes[i];
        // This note was already absorbed by an earlier one of the same pitch.
        if (song::UnitStatus(first) == song::ev::kStatusDeleted) continue;
        if ((S()->ptr(first)[4] & 0x7F) == 0 || !song::HasEventLength(first)) continue;
        const int pitch = S()->ptr(first)[5] & 0x7F;
        Addr last = 0;
        for (size_t j = i + 1; j < notes.size(); ++j)
            if (song::UnitStatus(notes[j]) != song::ev::kStatusDeleted &&
                (S()->ptr(notes[j])[5] & 0x7F) == pitch)
                last = notes[j];
        if (!last) continue;
        // The first note is stretched over any gap. A note of 240 ticks at tick 0 and one of 240
        // at tick 720 become one note of 960.
        const int32_t end = std::max(note_end(first), note_end(last));
        song::SetEventLength(first, end - song::WordPosition(song::UnitWord(first)));
        for (size_t j = i + 1; j < notes.size(); ++j)
            if (song::UnitStatus(notes[j]) != song::ev::kStatusDeleted &&
                (S()->ptr(notes[j])[5] & 0x7F) == pitch) {
                song::MarkEventDeleted(notes[j]);
                ++removed;
            }
    }
    // Compaction closes the gaps and moves events, so it has to wait until the collected addresses
    // are no longer needed.
    if (removed) song::CompactEventList(song::kTableSequences, sequence, false);
    view::PostMsgToWindow(564, nullptr, sequence);
    return removed;
}

Addr MatrixCreateNote(int32_t sequence, int32_t position, int pitch) {
    if (!editable(sequence)) return 0;
    const Addr made = EditCreateEvent(sequence, 9, position);
    if (!in_song(made, 6)) return 0;
    // The top bit of byte 5 marks the event as selected and the low seven bits are the pitch. The
    // click code relies on this mark to find the new note again.
    S()->ptr(made)[5] = uint8_t(0x80 | std::clamp(pitch, 0, 127));
    // Sequence length is measured from bar 1, so the offset is taken off before comparing. A note
    // reaching past the end lengthens the sequence; it is not shortened by a note inside.
    const int32_t end = note_end(made) - song::ev::kBar1;
    if (end > song::GetSequenceLength(sequence)) song::SetSequenceLength(sequence, end, 0);
    return made;
}

int MatrixMoveSelectedNotes(int32_t sequence, int32_t delta, int pitch_delta, bool copy) {
    ListImage image;
    // The move is worked out on a copy of the list. If nothing is selected or the undo step is
    // refused, the song has not been touched.
    if (!read_list(sequence, image)) return 0;
    std::vector<ListImage::Event> copies;
    int moved = 0;
    for (auto& ev : image.events) {
        if (!(ev.units[5] & song::ev::kSelected)) continue;
        ListImage::Event out = ev;
        const uint32_t w = out.word();
        // The delta is cut down to whole ticks so that it cannot disturb the status byte: 300
        // moves by 256, one tick. The sum is made in 64 bits so that a large delta reaches the
        // clamp without overflowing.
        const int64_t p = int64_t(w & 0x7fffff00u) + (int64_t(delta) & ~int64_t(255));
        const int32_t position =
            int32_t(std::clamp<int64_t>(p, song::ev::kMinPosition, song::ev::kMaxPosition));
        platform::put_le32(out.units.data(), uint32_t(position) | (w & 0xFF));
        // The mask lets through status 0x80 to 0x9F. Other events move in time alone, since their
        // byte 5 is not a pitch. Notes at the edge of the keyboard stop at 0 or 127.
        if ((out.units[0] & 0xE0) == 0x80) // notes and their pressure keep to the keyboard
            out.units[5] =
                uint8_t(song::ev::kSelected | std::clamp((out.units[5] & 0x7F) + pitch_delta, 0, 127));
        ++moved;
        if (copy) {
            // The original loses its selection and the copy keeps it, so a following drag moves
            // the copies.
            ev.units[5] &= 0x7F;
            copies.push_back(std::move(out));
        } else {
            ev = std::move(out);
        }
    }
    if (!moved) return 0;
    // The copies join after the loop, because adding to the vector while walking it would
    // invalidate the walk. Standing last, they come behind existing events of the same position
    // when write_list sorts.
    for (auto& c : copies)
        image.events.push_back(std::move(c));
    view::SetPendingUndoText(copy ? "Copy Events" : "Move Events");
    if (view::MakeUndoStep(kUndoSequence, sequence) == 1) return 0;
    if (!write_list(sequence, image)) return 0;
    view::PostMsgToWindow(564, nullptr, sequence);
    return moved;
}

// Makes no undo step of its own: it runs many times during one drag, and drag_length has made the
// step beforehand.
int MatrixChangeSelectedLengths(int32_t sequence, int32_t delta) {
    if (!editable(sequence)) return 0;
    int changed = 0;
    each_event(sequence, [&](Addr e) {
        if (is_note_on(e) && song::UnitSelected(e) && song::HasEventLength(e)) {
            // 256 is one tick, the shortest length a note can be dragged to.
            const int32_t length = std::max<int32_t>(256, song::GetEventLength(e) + delta);
            changed += song::SetEventLength(e, length);
        }
        return true;
    });
    if (changed) view::PostMsgToWindowFlags(564, nullptr, sequence, 4, 0, 0);
    return changed;
}

// ---- Clicks -----------------------------------------------------------------------------------

Addr MatrixNoteAt(const uint8_t* c, int32_t x, int32_t y, int32_t* sequence_out) {
    // ForEachMatrixNote takes a plain function and a context pointer, so the callback cannot
    // capture and gets its inputs and results through this struct.
    struct Hit {
        const uint8_t* c;
        int32_t x, y, row_top, row_h;
        int pitch;
        Addr found = 0;
        int32_t sequence = 0;
    } hit{c, x, y, 0, MatrixRowHeight(c), MatrixPitchAtPointer(c, y)};
    // Outside the notes area sequence_out is left as the caller set it; a miss inside the area
    // sets it to 0.
    if (y < MatrixNotesTop(c) || x < MatrixNotesLeft(c)) return 0;
    ForEachMatrixNote(
        c,
        [](void* context, int32_t n, Addr e) {
            auto* h = static_cast<Hit*>(context);
            if ((S()->ptr(e)[5] & 0x7F) != h->pitch) return true;
            const int32_t x0 = score::EditorClockToX(h->c, song::WordPosition(song::UnitWord(e)));
            // A note counts as at least two pixels wide, so a very short one can still be hit.
            const int32_t x1 = std::max(x0 + 2, score::EditorClockToX(h->c, note_end(e)));
            if (h->x >= x0 && h->x < x1) {
                h->found = e; // the last drawn lies on top
                h->sequence = n;
            }
            // Once a note starts to the right of the pointer, later ones in time cannot lie under
            // it.
            return x0 <= h->x;
        },
        &hit);
    if (sequence_out) *sequence_out = hit.sequence;
    return hit.found;
}

namespace {

void select_note(int32_t sequence, Addr note, int modifiers, int mode) {
    if (!note) return;
    // A plain click on a note that is already selected leaves the selection alone, so that a whole
    // group can be dragged by one of its notes.
    if (modifiers & kModShiftKey) {
        song::ToggleEventSelection(note);
    } else if (!song::UnitSelected(note)) {
        song::SelectEvent(song::kTableSequences, sequence, note, mode & ~4, true);
    }
    view::PostMsgToWindow(563, nullptr, sequence);
}

// The drag of the selection: the pointer's movement snapped to the grid and whole rows; the
// notes move when the button comes up (Ctrl: copies).
void drag_notes(uint8_t* c, int32_t sequence, Addr note, int32_t x0, int32_t y0) {
    const int32_t start = song::WordPosition(song::UnitWord(note));
    const int row = std::max(1, MatrixRowHeight(c));
    int32_t delta = 0;
    int pitch_delta = 0;
    app::CaptureMouse(app::CurrentWindowRecord());
    while (app::PollMouseState() & app::kMouseLeft) {
        const gui::Point p = app::Mouse().lastMousePoint;
        // The pointer's movement is added to the place of the note's start, so the note does not
        // jump to the pointer when it is gripped in the middle.
        const int32_t at = score::EditorXToClock(c, score::EditorClockToX(c, start) + p.x - x0);
        // The difference of two snapped places keeps the note's own distance from the grid. With a
        // grid of 240, a note at tick 250 dragged to 490 gives 480 - 240 = 240 and lands on 490.
        delta = MatrixSnapPosition(c, at) - MatrixSnapPosition(c, start);
        // Upward movement raises the pitch, and part of a row counts for nothing: 20 pixels up
        // with rows of 8 gives 2.
        pitch_delta = -(p.y - y0) / row;
        gui::ProcessPendingEvents();
    }
    app::ReleaseMouse(nullptr);
    if (!delta && !pitch_delta) return;
    // Word and pitch are read ahead of the move, as the list is replaced there and the note's
    // address no longer serves.
    const uint32_t word = song::UnitWord(note);
    const int pitch = S()->ptr(note)[5] & 0x7F;
    // Ctrl is read when the button comes up, so the choice between moving and copying can be made
    // during the drag.
    if (MatrixMoveSelectedNotes(sequence, delta, pitch_delta, app::MainLoop().modifierState & kModCtrlKey) <=
        0)
        return;
    // The note box shows the dragged note at its new place (the window reads it there again).
    uint8_t* tracked = c + mtx::kTrackedNote;
    if (tracked[0] && platform::le32(tracked) == word && (tracked[5] & 0x7F) == pitch) {
        platform::put_le32(tracked, uint32_t(start + delta) | (word & 0xFF));
        tracked[5] = uint8_t((tracked[5] & 0x80) | std::clamp(pitch + pitch_delta, 0, 127));
    }
}

void drag_length(uint8_t* c, int32_t sequence, Addr note, int32_t x0) {
    const int32_t end = note_end(note);
    view::SetPendingUndoText("Length Change");
    if (view::MakeUndoStep(kUndoSequence, sequence) == 1) return;
    int32_t applied = 0;
    app::CaptureMouse(app::CurrentWindowRecord());
    while (app::PollMouseState() & app::kMouseLeft) {
        const gui::Point p = app::Mouse().lastMousePoint;
        const int32_t at =
            MatrixSnapPosition(c, score::EditorXToClock(c, score::EditorClockToX(c, end) + p.x - x0));
        // Measured against the clicked note's original end, so that this end follows the grid. The
        // other selected notes change by the same amount.
        const int32_t delta = at - end;
        if (delta != applied) {
            // The lengths already contain the earlier steps, so only the rest is added. When delta
            // goes from 240 to 480 ticks, the second call adds 240.
            MatrixChangeSelectedLengths(sequence, delta - applied);
            applied = delta;
            redraw(c);
        }
        gui::ProcessPendingEvents();
    }
    app::ReleaseMouse(nullptr);
}

void rubber_band(uint8_t* c, int32_t x0, int32_t y0, bool add) {
    // A click without movement leaves both corners at this point, and the band then takes just the
    // notes under it.
    gui::Point p{x0, y0};
    app::CaptureMouse(app::CurrentWindowRecord());
    while (app::PollMouseState() & app::kMouseLeft) {
        p = app::Mouse().lastMousePoint;
        gui::ProcessPendingEvents();
    }
    app::ReleaseMouse(nullptr);
    struct Band {
        const uint8_t* c;
        int32_t left, right;
        int low, high;
        // The larger y gives the lower pitch, so the bottom corner supplies low and the top corner
        // high, whichever way the band was drawn.
        int selected = 0;
    } band{c, std::min(x0, p.x), std::max(x0, p.x), MatrixPitchAtPointer(c, std::max(y0, p.y)),
           MatrixPitchAtPointer(c, std::min(y0, p.y))};
    // The old selection is dropped after the button comes up and before the band's notes are
    // marked, in each sequence the window shows.
    if (!add)
        for (int32_t n : sequences_of(view::ContentSubject(c)))
            song::DeselectSequenceEvents(n, false);
    ForEachMatrixNote(
        c,
        [](void* context, int32_t, Addr e) {
            auto* b = static_cast<Band*>(context);
            const int pitch = S()->ptr(e)[5] & 0x7F;
            const int32_t x0 = score::EditorClockToX(b->c, song::WordPosition(song::UnitWord(e)));
            const int32_t x1 = score::EditorClockToX(b->c, note_end(e));
            // Touching is enough: a note is taken when any part of its bar reaches into the band,
            // not just when it lies inside.
            if (pitch >= b->low && pitch <= b->high && x1 >= b->left && x0 <= b->right) {
                S()->ptr(e)[5] |= song::ev::kSelected;
                ++b->selected;
            }
            return x0 <= b->right;
        },
        &band);
    view::PostMsgToWindow(563, nullptr, view::ContentSubject(c));
}

} // namespace

// Runs the tool for one click. A hit note is selected and tracked first, because most tools then
// act on the selection. Without a note the click can start a rubber band, create a note or lead to
// the parent folder.
void MatrixClickTools(uint8_t* c, int32_t sequence, Addr note, int32_t x, int32_t y, int modifiers,
                      int clicks) {
    const uint8_t tool = c[mtx::kTool];
    if (tool == kToolRubberBand) {
        rubber_band(c, x, y, modifiers & kModShiftKey);
        return;
    }
    // From here each way out has to call RestoreWindowCatch before it returns; the rubber band
    // tool above leaves before the state is saved.
    SaveWindowCatch();
    ClearCurrentWindowCatch();
    if (note) {
        // Remembered for the pencil: in a folder's window a click on empty space does not tell
        // which sequence a new note belongs to.
        view::SetContentU16(c, mtx::kLastSequence, uint16_t(sequence));
        select_note(sequence, note, modifiers, tool == kToolMute ? 13 : 15);
        MatrixTrackNote(c, note);
        switch (tool) {
        case kToolPointer:
            // In a folder's window a double click turns the same editor to the note's sequence;
            // otherwise it opens a further window on that sequence.
            if (clicks >= 2 && !(modifiers & kModShiftKey)) {
                if (song::IsSequenceFolder(view::ContentSubject(c)))
                    SwitchEditorSequence(c, sequence, true);
                else
                    view::OpenWindowOfType(8321, sequence);
                break;
            }
            [[fallthrough]];
        case kToolPencil:
            if (tool == kToolPencil) {
                // The pencil picks up the clicked note's velocity, without its mute bit, and its
                // length unit into the edit templates.
                EventEditState& st = FilledEventEdits();
                st.templates[8][4] = uint8_t(S()->ptr(note)[4] & 0x7F);
                if (song::HasEventLength(note)) std::memcpy(st.templates[9].data(), S()->ptr(note + 6), 6);
                if (clicks >= 2) {
                    EditDeleteEvents(sequence, note);
                    break;
                }
            }
            // A short click ends here, having only selected the note; the button must be held for
            // a drag.
            if (!view::WaitMouseHold()) break;
            {
                const int32_t x0 = score::EditorClockToX(c, song::WordPosition(song::UnitWord(note)));
                const int32_t x1 = score::EditorClockToX(c, note_end(note));
                // The grip for the length is the right third of the note, at most 20 pixels: 10 on
                // a note 30 wide, 20 on one 90 wide. Ctrl alone turns the grip off, so a copy can
                // be dragged from there too.
                const int32_t third = std::min<int32_t>(20, (x1 - x0) / 3);
                if (x >= x1 - third && modifiers != kModCtrlKey)
                    drag_length(c, sequence, note, x);
                else
                    drag_notes(c, sequence, note, x, y);
            }
            break;
        case kToolScissors: {
            // Divides the clicked note at the snapped position.
            const int32_t at = MatrixSnapPosition(c, score::EditorXToClock(c, x));
            const int32_t start = song::WordPosition(song::UnitWord(note));
            const int32_t end = note_end(note);
            // The cut must fall strictly inside, so neither part is empty. A note without a length
            // ends at its start and does not pass, so the second unit copied below is there.
            if (at > start && at < end) {
                view::SetPendingUndoText("Divide");
                if (view::MakeUndoStep(kUndoSequence, sequence) == 1) break;
                // Both units are copied before the note is shortened, so the second part inherits
                // pitch, velocity and the rest.
                std::vector<uint8_t> model(S()->ptr(note), S()->ptr(note) + 12);
                song::SetEventLength(note, at - start);
                platform::put_le32(model.data(), uint32_t(at) | model[0]);
                // The second unit stores the length negated in its upper bits, and its low byte is
                // kept.
                platform::put_le32(model.data() + 6, uint32_t(-(end - at)) | (model[6] & 0xFF));
                // The new part comes without the selection bit.
                model[5] &= 0x7F;
                song::InsertEventSorted(song::kTableSequences, sequence, at, model.data(), 2, 0);
                view::PostMsgToWindow(564, nullptr, sequence);
            }
            break;
        }
        case kToolGlue:
            MatrixGlueNotes(sequence);
            break;
        case kToolEraser:
            EditDeleteEvents(sequence, note);
            break;
        case kToolMute:
            MatrixMuteNotes(sequence, note);
            break;
        case kToolLength:
            drag_length(c, sequence, note, x);
            break;
        case kToolVelocity:
            MatrixVelocityTool(c, sequence, note, y, modifiers);
            break;
        case kToolQuantize: {
            int16_t q = view::ContentI16(c, mtx::kQuantize);
            // A setting of 0 means record -6, as in MatrixSnapPosition, so the tool quantizes to
            // the grid that clicks snap to by default.
            if (q == 0) q = -6;
            EditQuantize(sequence, &q, 0);
            break;
        }
        default:
            break;
        }
        RestoreWindowCatch();
        redraw(c);
        return;
    }
    // Empty space.
    const int32_t subject = view::ContentSubject(c);
    if (tool == kToolPointer && (modifiers & kModAltKey)) {
        RestoreWindowCatch();
        rubber_band(c, x, y, modifiers & kModShiftKey);
        return;
    }
    // The pencil clears the selection whatever keys are held, so that the new note can be found
    // again below as the selected one. Other tools keep the selection when a modifier is down.
    if (tool == kToolPencil || modifiers == 0) {
        for (int32_t n : sequences_of(subject))
            song::DeselectSequenceEvents(n, false);
        view::PostMsgToWindow(563, nullptr, subject);
    }
    if (tool == kToolPencil) {
        // In a folder the new note goes to the sequence of the last clicked note; if there is none
        // that can be edited, the alert asks for one.
        const int32_t target =
            song::IsSequenceFolder(subject) ? view::ContentI16(c, mtx::kLastSequence) : subject;
        if (!editable(target) || song::IsSequenceFolder(target)) {
            app::ShowAlert(
                2, "[2][No sequence specified.|Please select any note to specify a sequence][Cancel]");
        } else {
            const int32_t position = MatrixSnapPosition(c, score::EditorXToClock(c, x));
            if (const Addr made = MatrixCreateNote(target, position, MatrixPitchAtPointer(c, y))) {
                MatrixTrackNote(c, made);
                PreviewClickedEvent(made, target);
                // Holding the button after the click lets the same gesture drag the new note's
                // length.
                if (view::WaitMouseHold()) {
                    // Found again: the preview may not move it, but the insertion did.
                    Addr again = 0;
                    each_event(target, [&](Addr e) {
                        if (song::UnitSelected(e)) again = e;
                        return !again;
                    });
                    if (again) drag_length(c, target, again, x);
                }
            }
        }
        RestoreWindowCatch();
        redraw(c);
        return;
    }
    RestoreWindowCatch();
    // A double click on empty space goes up to the folder that contains the sequence, and does
    // nothing when there is none.
    if (clicks >= 2) {
        const int32_t parent = song::ParentFolderOf(subject);
        if (parent > 0) SwitchEditorSequence(c, parent, true);
        return;
    }
    if (tool == kToolPointer || tool == kToolRubberBand) rubber_band(c, x, y, modifiers & kModShiftKey);
    redraw(c);
}

// ---- The hyper-draw area ---------------------------------------------------------------------

int HyperKindValue(const uint8_t* u, uint8_t kind, uint8_t channel_byte) {
    const uint8_t status = u[0];
    if (status < 0x80) return -1;
    // Bit 0x10 of the channel byte turns on the channel filter and the low four bits name the
    // channel: 0x12 admits status bytes ending in 2. Without the bit each channel matches.
    if ((channel_byte & 0x10) && (status & 0x0F) != (channel_byte & 0x0F)) return -1;
    switch (status & 0xF0) {
    case 0xB0:
        // Kinds 1 to 128 are controllers. The mask turns 128 into controller 0, as kind 0 stands
        // for none.
        return kind >= 1 && kind <= 128 && (u[5] & 0x7F) == (kind & 0x7F) ? u[4] & 0x7F : -1;
    // The single data byte of pressure and program change is the value byte, as pitch bend's MSB.
    case 0xD0:
        return kind == 129 ? u[4] & 0x7F : -1;
    case 0xE0:
        return kind == 130 ? u[4] & 0x7F : -1;
    case 0xC0:
        return kind == 131 ? u[4] & 0x7F : -1;
    default:
        return -1;
    }
}

int MatrixHyperValueAtY(int32_t y, int32_t top, int32_t height) {
    // The usable height leaves out three pixels. With a height of 67, inner is 64: the point two
    // pixels below top gives 127, 34 below gives 63, and 66 below gives 0. The lower limit of 1
    // avoids a division by zero in a tiny area.
    const int32_t inner = std::max(1, height - 3), bottom = top + 2 + inner;
    return std::clamp(int((bottom - y) * 127 / inner), 0, 127);
}

int MatrixDrawVelocities(const uint8_t* c, int32_t x0, int v0, int32_t x1, int v1) {
    // A drag to the left is turned round, so that the walk below can go from left to right.
    if (x1 < x0) std::swap(x0, x1), std::swap(v0, v1);
    struct Line {
        const uint8_t* c;
        int32_t x0, x1;
        int v0, v1, changed = 0;
    } line{c, x0, x1, v0, v1};
    ForEachMatrixNote(
        c,
        [](void* context, int32_t, Addr e) {
            auto* l = static_cast<Line*>(context);
            const int32_t x = score::EditorClockToX(l->c, song::WordPosition(song::UnitWord(e)));
            // Notes right of the line end the walk, while those left of it are passed over.
            if (x > l->x1) return false;
            if (x < l->x0) return true;
            // A straight line between the two points: from 40 at x 100 to 90 at x 200, a note at x
            // 150 gets 65. When both points share one x the newer value counts, which also avoids
            // dividing by zero.
            const int v = l->x1 == l->x0 ? l->v1 : l->v0 + (l->v1 - l->v0) * (x - l->x0) / (l->x1 - l->x0);
            uint8_t& velocity = S()->ptr(e)[4];
            // Notes on the line change whether selected or not. Their mute bit stays and the
            // velocity does not fall below 1.
            const uint8_t now = uint8_t((velocity & 0x80) | std::clamp(v, 1, 127));
            if (now != velocity) ++l->changed;
            velocity = now;
            return true;
        },
        &line);
    return line.changed;
}

int MatrixDrawControllerLine(int32_t sequence, uint8_t kind, uint8_t channel_byte, int32_t from, int v0,
                             int32_t to, int v1, int32_t step) {
    if (!editable(sequence) || song::IsSequenceFolder(sequence) || kind == 0 || kind == 132 || kind > 131)
        return 0;
    if (to < from) std::swap(from, to), std::swap(v0, v1);
    // At least one tick, so that the loop below advances and two events do not land on the same
    // tick by rounding.
    step = std::max<int32_t>(step, 256);
    each_event(sequence, [&](Addr e) {
        const int32_t p = song::WordPosition(song::UnitWord(e));
        if (p > to) return false;
        // Events of the same kind and channel between the two ends make way for the line; others
        // stay. They are marked during the walk and removed afterwards, so that the walk keeps
        // valid addresses.
        if (p >= from && in_song(e, 6) && HyperKindValue(S()->ptr(e), kind, channel_byte) >= 0)
            song::MarkEventDeleted(e);
        return true;
    });
    song::CompactEventList(song::kTableSequences, sequence, false);
    uint8_t model[6] = {};
    const uint8_t channel = (channel_byte & 0x10) ? (channel_byte & 0x0F) : 0;
    int made = 0;
    for (int32_t p = from;; p += step) {
        // The last event falls exactly on the end, even when the step does not fit: 0 to 150 with
        // a step of 60 gives 0, 60, 120 and 150.
        if (p > to) p = to;
        // Both ends on one position give a single event with the last value. The product is made
        // in 64 bits, because a value difference times a long stretch can exceed 32.
        const int v = to == from ? v1 : v0 + int(int64_t(v1 - v0) * (p - from) / (to - from));
        const int value = std::clamp(v, 0, 127);
        uint8_t status = 0xB0, d1 = uint8_t(kind & 0x7F), d2 = uint8_t(value);
        // These three kinds carry their value in byte 4 and leave byte 5 zero, matching what
        // HyperKindValue reads.
        if (kind == 129) status = 0xD0, d1 = 0, d2 = uint8_t(value);
        if (kind == 130) status = 0xE0, d1 = 0, d2 = uint8_t(value);
        if (kind == 131) status = 0xC0, d1 = 0, d2 = uint8_t(value);
        platform::put_le32(model, uint32_t(p & 0x7fffff00) | status | channel);
        model[4] = d2;
        model[5] = d1;
        if (song::InsertEventSorted(song::kTableSequences, sequence, p & 0x7fffff00, model, 1, 0)) ++made;
        if (p == to) break;
    }
    // The inserted events come selected; a drawn line leaves the selection as it was.
    each_event(sequence, [&](Addr e) {
        const int32_t p = song::WordPosition(song::UnitWord(e));
        if (p > to) return false;
        // Insertion dropped the low byte of the position, so the start is masked too; otherwise
        // the first event could lie just ahead of it and stay selected.
        if (p >= (from & 0x7fffff00) && in_song(e, 6) && HyperKindValue(S()->ptr(e), kind, channel_byte) >= 0)
            S()->ptr(e)[5] &= 0x7F;
        return true;
    });
    return made;
}

AutomationLaneArea MatrixHyperArea(uint8_t* c, int32_t top, int32_t height) {
    AutomationLaneArea area;
    area.content = c;
    area.top = top;
    area.height = height;
    area.editor_clock = true;
    return area;
}

void MatrixHyperAreaClick(uint8_t* c, int32_t x, int32_t y, int32_t top, int32_t height, int modifiers) {
    const uint8_t kind = c[mtx::kHyperDraw + 3], channel = c[mtx::kHyperDraw + 2];
    const int32_t sequence = MatrixEditSequence(c);
    if (!editable(sequence)) return;
    // This way out comes before the undo step below, which serves the other kinds and folders.
    if (const AutomationLane lane = HyperDrawLaneOfRecord(c + mtx::kHyperDraw);
        lane.status && !song::IsSequenceFolder(sequence)) {
        // Controllers are edited as a line through nodes.
        HyperDrawEdit(c, sequence, lane, MatrixHyperArea(c, top, height), x, y, modifiers, c[mtx::kTool]);
        redraw(c);
        return;
    }
    view::SetPendingUndoText("Hyper Draw");
    if (view::MakeUndoStep(kUndoSequence, sequence) == 1) return;
    // In a folder the velocity line reaches notes of several sequences, so each joins the undo
    // step before the first change.
    for (int32_t n : sequences_of(sequence))
        if (n != sequence) view::AddSequenceToUndo(n);
    int32_t last_x = x;
    int last_v = MatrixHyperValueAtY(y, top, height);
    // A velocity is set on the press itself, so a click without movement works too.
    if (kind == 133) MatrixDrawVelocities(c, x, last_v, x, last_v);
    gui::Point p{x, y};
    app::CaptureMouse(app::CurrentWindowRecord());
    while (app::PollMouseState() & app::kMouseLeft) {
        p = app::Mouse().lastMousePoint;
        if (kind == 133 && (p.x != last_x || MatrixHyperValueAtY(p.y, top, height) != last_v)) {
            const int v = MatrixHyperValueAtY(p.y, top, height);
            // The line runs from the last point handled to the present one, so a fast movement
            // does not skip the notes between.
            MatrixDrawVelocities(c, last_x, last_v, p.x, v);
            last_x = p.x;
            last_v = v;
            redraw(c);
        }
        gui::ProcessPendingEvents();
    }
    app::ReleaseMouse(nullptr);
    // The remaining kinds are drawn once, on release, as a straight line from the press to the
    // release point with an event each 60 ticks. For a folder the call changes nothing.
    if (kind != 133) {
        const int32_t from = MatrixSnapPosition(c, score::EditorXToClock(c, x));
        const int32_t to = MatrixSnapPosition(c, score::EditorXToClock(c, p.x));
        MatrixDrawControllerLine(sequence, kind, channel, from, MatrixHyperValueAtY(y, top, height), to,
                                 MatrixHyperValueAtY(p.y, top, height), 60 << 8);
    }
    view::PostMsgToWindow(564, nullptr, sequence);
    redraw(c);
}

// ---- Window forms -----------------------------------------------------------------------------

void SwitchEditorSequence(uint8_t* c, int32_t sequence, bool reopen) {
    if (!c || !editable(sequence)) return;
    const int32_t shown = view::ContentSubject(c);
    const bool folder_now = editable(shown) && song::IsSequenceFolder(shown);
    const bool folder_new = song::IsSequenceFolder(sequence);
    // A window of another type that already shows this sequence needs no work. A matrix window
    // goes on even then, so its scroll position and title are renewed.
    if (view::ContentType(c) != kMatrixWindowType && folder_now == folder_new && shown == sequence) return;
    view::SetContentU16(c, view::content::kSubject, uint16_t(sequence));
    // With reopen the view goes back to the start, and for a single sequence it is then scrolled
    // to the notes. Otherwise the horizontal position is kept.
    if (reopen) {
        view::SetContentU32(c, view::content::kHPosition, 0);
        if (!folder_new) {
            // The notes come into view at the first note.
            MatrixScrollToSelection(c);
        }
    }
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record)
        view::SetWindowTitleText(w->record, view::WindowTitleOfContent(c));
    redraw(c);
}

// Called once per sequence with the same count, which adds up across the calls. The wanted
// sequence is noted as met even when nothing in it is selected.
void CountSelectedInFolder(SelectedInFolder& count, int32_t sequence) {
    if (sequence == count.wanted) count.met_wanted = true;
    const int n = song::CountSelectedEvents(song::kTableSequences, sequence);
    if (n <= 0) return;
    count.events += n;
    // Sequences without selected events have left above, so first is the first one met that has
    // some.
    if (!count.sequences++) count.first = sequence;
}

} // namespace mizar::editors
