/*
 * Shows the click settings of the current song in a window and changes them on clicks. One table
 * describes the cells, and each reads and writes through its own functions, so a value comes
 * afresh from its home: the song's header, its click object or the preferences. Walking the table
 * draws the cells and routes events to a handler; a click works out the next value, stores it,
 * runs the cell's change routine and redraws. Changed click flags are also copied within the
 * header and announced by a message. The window needs the click object and closes itself without
 * it.
 */
#include "midiwindows/metronome_window.h"

#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/deferred_calls.h"
#include "app/platform/gdi.h"
#include "app/platform/preferences_block.h"
#include "app/window_record.h"
#include "audio/engine/audio_prefs.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/event_texts.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "viewengine/cell_grid.h"
#include "viewengine/check_cells.h"
#include "viewengine/draw/port_fills.h"
#include "viewengine/draw/widget_draw.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/spec_window.h"
#include "viewengine/value_formats.h"
#include "viewengine/widgets.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace mizar::midiwin {

using namespace view;
namespace cb = clickbytes;
namespace cp = clickprefs;

namespace {

constexpr uint32_t kMetronomeKey = 0x4D45544F;
constexpr uint16_t kMessageClickFlags = 1045;
// The song's block must reach past the click flags' copy before header() hands out a pointer at
// all.
constexpr uint32_t kHeaderNeeded = cb::kClickFlagsCopy + 1;
constexpr uint8_t kTypeMidiClick = 9;
// The click object's fields: the port, then per row its on switch (bit 7 set: off), channel,
// note and velocity. The bar row keeps its channel in the object's channel byte.
constexpr uint32_t kObjectPort = 143;
// The index is the row number CLICK_ROW passes: 0 bar, 1 beat, 2 division. Beat and division
// fields lie 20 bytes apart, while the bar's channel at 142 falls outside that pattern.
constexpr uint32_t kRowSwitch[3] = {161, 181, 201}, kRowChannel[3] = {142, 178, 198},
                   kRowNote[3] = {163, 183, 203}, kRowVelocity[3] = {162, 182, 202};
// One past the highest field, the division's note at 203. A field added further on must raise
// this, since click_object() checks the length against it.
constexpr uint32_t kObjectNeeded = 204;
constexpr uint32_t kRowEvent[3] = {cp::kBarEvent, cp::kBeatEvent, cp::kDivisionEvent};
// The range is -9 to 99 seconds, and one click moves the value by 0.1 second.
constexpr int32_t kPreRollMin = -90000, kPreRollMax = 990000,
                  kPreRollStep = 1000; // ten-thousandths of a second: a tenth
constexpr uint16_t kPreRollFormat = 222;
// Stands in for the instrument's own volume when no volume hook is set.
constexpr int kDefaultClickVolume = 90;
constexpr int32_t kCellHeight = 16, kTextSize = 100;

constexpr const char kOutputCells[] =
    " 1-2  3-4  5-6  7-8  9-1011-1213-1415-1617-1819-2021-2223-2425-2627-2829-3031-32?????";
// Indexed by the stored value plus one, because the first entry belongs to -1. Value 0 gives "No
// count-in", 1 gives "1 Bar count-in" and 7 gives "2/4 count-in".
constexpr const char* kCountIn[] = {"Wait for note",   "No count-in",     "1 Bar count-in",  "2 Bar count-in",
                                    "3 Bar count-in ", "4 Bar count-in ", "5 Bar count-in ", "6 Bar count-in",
                                    "2/4 count-in",    "3/4 count-in",    "4/4 count-in",    "5/4 count-in ",
                                    "6/4 count-in",    "7/4 count-in",    "8/4 count-in",    "9/4 count-in"};
// Sixteen values for the sixteen names above; the two must change together.
constexpr int kCountInMin = -1, kCountInMax = 14;

// Null when there is no song or its block is too short. Readers then answer 0 and writers do
// nothing.
uint8_t* header() {
    song::SongArena* s = song::CurrentSong();
    return s && s->block_size() >= kHeaderNeeded ? s->data() : nullptr;
}

// The click object of the current song, when it is one and holds every field the window edits:
// an old or damaged song's object is never read or written past its end.
uint8_t* click_object() {
    song::SongArena* s = song::CurrentSong();
    const song::Addr o = s ? environment::EnvObjectOfSong(s, environment::kObjMidiClick) : 0;
    // Both the arena and the object's own size must cover the fields: an address inside the arena
    // alone would let a short object's fields run into whatever follows it.
    if (!o || !s->contains(o + kObjectNeeded) || song::ObjectByteSize(s, o) < int32_t(kObjectNeeded))
        return nullptr;
    uint8_t* p = s->ptr(o);
    // The type is compared on the low five bits only, so the upper three may hold anything.
    return (p[environment::envobj::kType] & 31) == kTypeMidiClick ? p : nullptr;
}

// Raw preference bytes for reading. Writes go through set_pref_byte(), which also marks the
// preferences as changed.
uint8_t* prefs() {
    return app::Preferences().bytes;
}

int song_byte(uint32_t at) {
    const uint8_t* h = header();
    return h ? h[at] : 0;
}
// The SongChange object lives to the end of the inner block and so spans the write. An equal value
// is written too; callers that want to avoid that compare first.
void set_song_byte(uint32_t at, uint8_t v) {
    if (uint8_t* h = header()) {
        song::SongChange change;
        h[at] = v;
    }
}
// The object is looked up again on each call, so no pointer to it outlives a change of song.
int object_byte(uint32_t at) {
    const uint8_t* o = click_object();
    return o ? o[at] : 0;
}
void set_object_byte(uint32_t at, uint8_t v) {
    if (uint8_t* o = click_object()) {
        song::SongChange change;
        o[at] = v;
    }
}
// An equal value returns early, so the preferences are not marked as changed for nothing.
void set_pref_byte(uint32_t at, uint8_t v) {
    if (prefs()[at] == v) return;
    prefs()[at] = v;
    app::MarkPreferencesChanged();
}

// Marks the whole window for redrawing without erasing it first; draw_cell() erases each cell
// itself. With no open window nothing happens.
void redraw_open() {
    if (app::WindowRecord* r = SpecWindow().record; r && r->window)
        gui::InvalidateRect(r->window, nullptr, false);
}

// The kind picks both the drawing and the click: a Box toggles, a Number stops at the ends of its
// range and a Choice wraps round.
enum class Kind : uint8_t { Box, Number, Choice, Label };

// One row of the window's table. The position in the table is the cell's index everywhere, and the
// name is also the key MetronomeCellOf() searches for, so renaming a cell changes what callers
// must ask for.
struct Cell {
    const char* name; // the cell's label (drawn beside boxes) or its row and column
    Kind kind;
    int16_t x, y, width;
    // Both ends are included. For the Output cell the upper one is replaced at run time by
    // cell_maximum().
    int minimum, maximum;
    int (*get)();
    void (*set)(int value);
    std::string (*text)(int value) = nullptr; // null: the number
    void (*changed)() = nullptr;              // the change routine after a set
    // Null means the cell is shown at all times.
    bool (*shown)() = nullptr;
    int step = 1;
};

// Boxes over one bit of a song byte; `Inverted` shows checked while the bit is clear.
template <uint32_t At, uint8_t Mask, bool Inverted> int song_bit() {
    // The masked byte becomes a bool first, so the result is 0 or 1 whichever bit is asked for.
    // MetronomeCellClick() relies on this when it compares the toggled value with the old one.
    const bool set = song_byte(At) & Mask;
    return Inverted ? !set : set;
}
template <uint32_t At, uint8_t Mask, bool Inverted> void set_song_bit(int on) {
    // For an inverted box the checked state clears the bit: checking "Click while recording"
    // clears kNotWhileRecording. The other bits of the byte are kept.
    const bool set = Inverted ? !on : on;
    const uint8_t b = uint8_t(song_byte(At));
    set_song_byte(At, set ? uint8_t(b | Mask) : uint8_t(b & ~Mask));
}

// The switch bit means off, so the result is negated. Without a click object the byte reads 0 and
// the row therefore counts as on.
template <int Row> int row_on() {
    return !(object_byte(kRowSwitch[Row]) & 0x80);
}
// Only bit 7 changes; the low seven bits are written back as they were.
template <int Row> void set_row_on(int on) {
    const uint8_t b = uint8_t(object_byte(kRowSwitch[Row]));
    set_object_byte(kRowSwitch[Row], on ? uint8_t(b & 0x7F) : uint8_t(b | 0x80));
}
template <uint32_t At> int object_value() {
    return object_byte(At) & 0x7F;
}
// Channel, note and velocity are 7-bit fields: the top bit is kept.
template <uint32_t At> void set_object_value(int v) {
    set_object_byte(At, uint8_t((object_byte(At) & 0x80) | (v & 0x7F)));
}
// Channels are the low four bits; the bits above them are kept.
template <uint32_t At> int channel() {
    return object_byte(At) & 0x0F;
}
template <uint32_t At> void set_channel(int v) {
    // With 0x93 stored, choosing value 5 writes 0x95.
    set_object_byte(At, uint8_t((object_byte(At) & 0xF0) | (v & 0x0F)));
}
int port() {
    return object_byte(kObjectPort) & 0x7F;
}
// Bit 7 is carried over from the stored byte. Ports count from 0 here and from 1 in port_text().
void set_port(int v) {
    set_object_byte(kObjectPort, uint8_t((object_byte(kObjectPort) & 0x80) | (v & 0x7F)));
}

template <uint32_t At> int pref_value() {
    return prefs()[At] & 0x7F;
}
// Unlike the object's fields, a preference keeps nothing in its top bit: it is cleared on each
// write.
template <uint32_t At> void set_pref_value(int v) {
    set_pref_byte(At, uint8_t(v & 0x7F));
}
int software_click() {
    return prefs()[cp::kSwitch] & 0x01;
}
// The switch lives in two places. The preference is written first, then ClickInstrumentSwitched()
// brings the song's flag into line and tells the other windows.
void set_software_click(int on) {
    set_pref_byte(cp::kSwitch, uint8_t((prefs()[cp::kSwitch] & ~0x01) | (on ? 1 : 0)));
    ClickInstrumentSwitched(on);
}
int output_pair() {
    return prefs()[cp::kOutput];
}
void set_output_pair(int v) {
    set_pref_byte(cp::kOutput, uint8_t(v));
}

// The byte is signed: 0xFF reads as -1, "Wait for note", which an unsigned read would turn into
// 255.
int count_in() {
    return int8_t(song_byte(cb::kCountIn));
}
void set_count_in(int v) {
    set_song_byte(cb::kCountIn, uint8_t(int8_t(v)));
}
// Stored as four little-endian bytes in two's complement, so negative pre-rolls survive: -1000 is
// kept as 18 FC FF FF.
int32_t pre_roll() {
    const uint8_t* h = header();
    return h ? int32_t(platform::le32(h + cb::kPreRoll)) : 0;
}
void set_pre_roll(int v) {
    if (uint8_t* h = header()) {
        song::SongChange change;
        platform::put_le32(h + cb::kPreRoll, uint32_t(v));
    }
}
// Chooses between two cells that sit at the same height: the count-in while the flag is clear, the
// pre-roll in seconds while it is set.
bool seconds_on() {
    return song_byte(cb::kPreRollFlags) & cb::kPreRollInSeconds;
}

std::string channel_text(int v) {
    return std::to_string(v + 1);
}
std::string note_text(int v) {
    return song::NoteName(v);
}
// A stored value outside the list shows "-" and is never used as an index.
std::string count_in_text(int v) {
    // Value 3 takes entry 4, "3 Bar count-in "; 15 lies past the range and gives "-".
    return v >= kCountInMin && v <= kCountInMax ? kCountIn[v - kCountInMin] : "-";
}
std::string pre_roll_text(int v) {
    return FormattedText(v, kPreRollFormat);
}
std::string port_text(int v) {
    return std::to_string(v + 1);
}

constexpr int16_t kColBox = 80, kColCha = 104, kColNote = 144, kColVel = 190, kColClickNote = 250,
                  kColClickVel = 296, kColLevel = 250;
// The click rows stand at 50, 68 and 86 and the level rows at 116, 134 and 152. The line that
// swaps count-in and pre-roll is kPreRollTop + 22; metronome_proc() repeats that sum to find its
// label.
constexpr int16_t kRowTop = 50, kRowStep = 18, kLevelTop = 116, kBoxesTop = 182, kPreRollTop = 284;

// clang-format off
#define CLICK_ROW(R, LABEL, Y)                                                                               \
    {LABEL, Kind::Box, kColBox, Y, 16, 0, 1, row_on<R>, set_row_on<R>},                                      \
    {LABEL " Cha", Kind::Number, kColCha, Y, 36, 0, 15, channel<kRowChannel[R]>, set_channel<kRowChannel[R]>, \
     channel_text},                                                                                          \
    {LABEL " Note", Kind::Number, kColNote, Y, 42, 0, 127, object_value<kRowNote[R]>,                        \
     set_object_value<kRowNote[R]>, note_text},                                                              \
    {LABEL " Vel", Kind::Number, kColVel, Y, 36, 1, 127, object_value<kRowVelocity[R]>,                      \
     set_object_value<kRowVelocity[R]>},                                                                     \
    {LABEL " Click Note", Kind::Number, kColClickNote, Y, 42, 0, 127,                                        \
     pref_value<kRowEvent[R] + cp::kEventNote>, set_pref_value<kRowEvent[R] + cp::kEventNote>, note_text},   \
    {LABEL " Click Vel", Kind::Number, kColClickVel, Y, 36, 1, 127,                                          \
     pref_value<kRowEvent[R] + cp::kEventVelocity>, set_pref_value<kRowEvent[R] + cp::kEventVelocity>}
// clang-format on

const Cell kCells[] = {
    {"MIDI Output", Kind::Number, 90, 8, 60, 0, 127, port, set_port, port_text},
    {"Pochkobold", Kind::Box, 290, 8, 16, 0, 1, software_click, set_software_click},
    CLICK_ROW(0, "Bar", kRowTop),
    CLICK_ROW(1, "Beat", kRowTop + kRowStep),
    CLICK_ROW(2, "Division", kRowTop + 2 * kRowStep),
    {"Tonality", Kind::Number, kColLevel, kLevelTop, 60, 0, 127, pref_value<cp::kTonality>,
     set_pref_value<cp::kTonality>, nullptr, ApplyClickInstrumentSettings},
    {"Volume", Kind::Number, kColLevel, kLevelTop + kRowStep, 60, 0, 127, pref_value<cp::kVolume>,
     set_pref_value<cp::kVolume>, nullptr, ApplyClickInstrumentSettings},
    {"Output", Kind::Choice, kColLevel, kLevelTop + 2 * kRowStep, 60, 0, 15, output_pair, set_output_pair,
     ClickOutputText, ApplyClickInstrumentSettings},
    {"Click while recording", Kind::Box, 8, kBoxesTop, 320, 0, 1,
     song_bit<cb::kClickFlags, cb::kNotWhileRecording, true>,
     set_song_bit<cb::kClickFlags, cb::kNotWhileRecording, true>, nullptr, ClickSettingsChanged},
    {"Click while playing", Kind::Box, 8, kBoxesTop + kRowStep, 320, 0, 1,
     song_bit<cb::kClickFlags, cb::kWhilePlaying, false>,
     set_song_bit<cb::kClickFlags, cb::kWhilePlaying, false>, nullptr, ClickSettingsChanged},
    {"Click only during Count-in (Record)", Kind::Box, 8, kBoxesTop + 2 * kRowStep, 320, 0, 1,
     song_bit<cb::kClickFlags, cb::kCountInOnly, false>,
     set_song_bit<cb::kClickFlags, cb::kCountInOnly, false>, nullptr, ClickSettingsChanged},
    {"Polyphonic Clicks", Kind::Box, 8, kBoxesTop + 3 * kRowStep, 320, 0, 1,
     song_bit<cb::kClickFlags, cb::kNotPolyphonic, true>,
     set_song_bit<cb::kClickFlags, cb::kNotPolyphonic, true>, nullptr, ClickSettingsChanged},
    {"MIDI Click", Kind::Box, 8, kBoxesTop + 4 * kRowStep, 320, 0, 1,
     song_bit<cb::kClickFlags, cb::kMidiClick, false>, set_song_bit<cb::kClickFlags, cb::kMidiClick, false>,
     nullptr, ClickSettingsChanged},
    {"Record Pre-roll in Seconds", Kind::Box, 8, kPreRollTop, 320, 0, 1,
     song_bit<cb::kPreRollFlags, cb::kPreRollInSeconds, false>,
     set_song_bit<cb::kPreRollFlags, cb::kPreRollInSeconds, false>, nullptr, redraw_open},
    {"Count-in", Kind::Choice, 8, kPreRollTop + 22, 320, kCountInMin, kCountInMax, count_in, set_count_in,
     count_in_text, nullptr, [] { return !seconds_on(); }},
    {"Record Pre-roll [sec]", Kind::Number, 170, kPreRollTop + 22, 100, kPreRollMin, kPreRollMax, pre_roll,
     set_pre_roll, pre_roll_text, nullptr, seconds_on, kPreRollStep},
};
#undef CLICK_ROW
// Taken from the table, so the grid's size follows when cells are added.
constexpr int kCellCount = int(std::size(kCells));

// Fixed text, placed relative to the window's drawing origin like the cells.
struct Label {
    const char* text;
    int16_t x, y;
};
// Captions for cells that draw only their value, and for the narrow boxes. The last one belongs to
// the pre-roll cell and is skipped while that cell is hidden.
const Label kLabels[] = {
    {"MIDI Output", 8, 8},
    {"Pochkobold", 200, 8},
    {" Cha", kColCha, 32},
    {" Note", kColNote, 32},
    {" Vel", kColVel, 32},
    {" Note", kColClickNote, 32},
    {" Vel", kColClickVel, 32},
    {"Bar", 8, kRowTop},
    {"Beat", 8, kRowTop + kRowStep},
    {"Division", 8, kRowTop + 2 * kRowStep},
    {"Tonality", 160, kLevelTop},
    {"Volume", 160, kLevelTop + kRowStep},
    {"Output", 160, kLevelTop + 2 * kRowStep},
    {"Record Pre-roll [sec]", 8, kPreRollTop + 22},
};

// Turns an index from outside, including the -1 of a failed search, into null, so that callers
// have one test to make.
const Cell* cell_of(int i) {
    return i >= 0 && i < kCellCount ? &kCells[i] : nullptr;
}

struct MetronomeState : CellGrid<kCellCount> {
    using CellGrid::CellGrid;
    // Set while a deferred close is waiting, so that repeated passes over the window do not queue
    // more of them.
    bool close_posted = false;
};
// Declared ahead because the handlers below use the state, while its definition needs both
// handlers for the constructor.
MetronomeState& state();

int cell_index(const SpecEntry* e) {
    return state().index_of(e);
}

// The Output cell is recognised by its text function, since its top depends on the instrument:
// with four output pairs it is 3, not the 15 in the table.
int cell_maximum(const Cell& c) {
    return c.text == ClickOutputText ? ClickOutputMaximum() : c.maximum;
}

// The cell is erased first because its caption is drawn transparently and would otherwise pile up
// on the old one. The font size is put back for whoever draws next.
void draw_cell(const Cell& c, int index, int32_t x, int32_t y) {
    const PortState& p = Port();
    app::EraseBox(x, y, p.cell_width, p.cell_height);
    const int32_t previous = app::SetFontSize(kTextSize);
    if (c.kind == Kind::Box) {
        DrawCheckCell(x + 1, y + 2, kCheckCellPlain, c.get() != 0);
        // Boxes 16 wide have no room for a name; kLabels captions them instead.
        if (c.width > 16) app::DrawStringTransparent(x + 20, y + 1, c.name);
    } else {
        PortDrawSunkenFrame(x, y, p.cell_width, p.cell_height);
        app::DrawString(x + 3, y + 1, MetronomeCellText(index));
    }
    app::SetFontSize(previous);
}

// Finds the table cell behind an entry and serves its events. An entry that is not in the grid
// gets 0.
int32_t cell_handler(int32_t event, int32_t a, int32_t b, SpecEntry* e, uint8_t*) {
    const int index = cell_index(e);
    const Cell* c = cell_of(index);
    if (!c) return 0;
    switch (event) {
    case kValueDraw:
        if (Port().drawing) draw_cell(*c, index, a, b);
        return 0;
    case kValueGet:
        return c->get();
    case kValueSet:
        // The setters only mask their bits, so the range is kept here: a velocity of 0 becomes 1,
        // and 200 becomes 127 instead of wrapping to 72. This path does not ask for a redraw.
        c->set(std::clamp<int32_t>(a, c->minimum, cell_maximum(*c)));
        if (c->changed) c->changed();
        return 0;
    case kValueMinimum:
        return c->minimum;
    case kValueMaximum:
        return cell_maximum(*c);
    case kValueClick:
        // Bit 0x2 of the mouse keys makes the click step backwards.
        MetronomeCellClick(index, app::Mouse().lastMouseKeys & 0x2);
        return 1;
    default:
        return 0;
    }
}

// Runs some time after it was posted, so it checks that the open window still shows these specs;
// another window may have taken the place by then.
void close_now(intptr_t, intptr_t, intptr_t) {
    state().close_posted = false;
    if (app::WindowRecord* r = SpecWindow().record; r && SpecWindow().specs == &state().root)
        app::CloseWindowRecordNow(reinterpret_cast<intptr_t>(r), 0, 0);
}

// Serves drawing and other passes alike. The text is limited to drawing, but the cells are walked
// each time so that clicks can find them.
void metronome_proc(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    MetronomeState& s = state();
    if (Port().drawing) UpdateSystemColors();
    // A song that lost its click object leaves nothing to edit: the window closes itself.
    if (!click_object() || !header()) {
        // The close is put off because this procedure is still running for the window. The flag
        // takes the result of the post, so a post that returns false is tried again on the next
        // pass.
        if (!s.close_posted) s.close_posted = app::PostDeferredCall(close_now);
        return;
    }
    if (Port().drawing) {
        const int32_t previous = app::SetFontSize(kTextSize);
        for (const Label& l : kLabels) {
            // The caption of the pre-roll cell must vanish with it, or it would lie under the
            // count-in cell.
            if (l.y == kPreRollTop + 22 && !seconds_on()) continue;
            app::DrawStringTransparent(x + l.x, y + l.y + 1, l.text);
        }
        app::SetFontSize(previous);
    }
    s.walk(kCells, x, y, kCellHeight, [](const Cell& c) { return !c.shown || c.shown(); });
}

MetronomeState& state() {
    static MetronomeState s(cell_handler, metronome_proc);
    return s;
}

// Others change the click flags too (the Song Settings window, key commands): 1045 draws the
// window anew, as do the song's refreshes.
int32_t metronome_content(uint8_t* content, int32_t, int32_t, int32_t, int32_t mode) {
    return RedrawCellWindowOn(content, mode, {kMessageClickFlags, 820, 564});
}

// Makes the song's click object the way a new song has it.
bool create_click_object() {
    namespace env = environment;
    song::SongArena* s = song::CurrentSong();
    if (!s || !env::EnvCreateObject(env::kEnvTypeMidiClick, -1, env::kObjMidiClick, 0)) return false;
    // Looked up after the creation, since the address is needed to reach the new object's name.
    const song::Addr o = env::EnvObjectOfSong(s, env::kObjMidiClick);
    if (!o) return false;
    char* name = reinterpret_cast<char*>(s->ptr(o) + env::envobj::kName);
    // strncpy fills the rest of the 32 bytes with zeros, so nothing of an earlier name stays
    // behind the eleven characters.
    std::strncpy(name, " MIDI Click", 32);
    return true;
}

} // namespace

// One shared set of hooks for the click instrument. Each may be empty and is tested before use;
// without them the volume is 90 and there is one output pair.
ClickInstrument& ClickInstrumentHooks() {
    static ClickInstrument c;
    return c;
}

// Prepares before opening: the click object first, then the preference for the volume, so that the
// first drawing already finds both. Returns null without a song.
void* OpenMetronomeSettings() {
    if (!song::CurrentSong()) return nullptr;
    if (!click_object()) {
        const song::Addr o = environment::EnvObjectOfSong(song::CurrentSong(), environment::kObjMidiClick);
        // A slot held by another kind of object is not ours to replace.
        if (o || !create_click_object() || !click_object())
            app::ShowAlert(1, "[1][Warning.|Could not create Metronome Object.][Cancel]");
    }
    const ClickInstrument& c = ClickInstrumentHooks();
    audio::AudioShared().driver_state = 1;
    // The instrument's present volume replaces the stored preference, so the cell shows what is in
    // force. The clamp keeps it within the seven bits that pref_value() reads.
    set_pref_byte(cp::kVolume, uint8_t(c.volume ? std::clamp(c.volume(), 0, 127) : kDefaultClickVolume));
    state().close_posted = false;
    app::WindowRecord* r =
        OpenEditorWindow("Metronome Settings", &state().root, kMetronomeKey, 100, 100, kMetronomeWidth,
                         kMetronomeHeight, kSpecWindowWrap | kSpecWindowCentred);
    // The content procedure is what makes the window redraw on messages, and it can be set only
    // once the window exists.
    if (EditorWindow* w = r ? EditorWindowOfRecord(r) : nullptr)
        SetContentU32(w->content(), content::kProcedure,
                      ContentRef(reinterpret_cast<const void*>(metronome_content)));
    return r;
}

// To be called after the flags have been written: it brings their copy into line. The inner block
// ends the song change before the message goes out.
void ClickSettingsChanged() {
    uint8_t* h = header();
    if (!h) return;
    {
        song::SongChange change;
        h[cb::kClickFlagsCopy] = h[cb::kClickFlags];
    }
    PostSongMsg(kMessageClickFlags);
}

void ClickInstrumentSwitched(int value) {
    uint8_t* h = header();
    if (!h) return;
    const bool on = value != 0;
    // When the flag already agrees there is no song change, no message and no redraw.
    if (on == bool(h[cb::kClickFlags] & cb::kSoftwareClick)) return;
    // The audio side sounds the click by this flag alone, so switching the instrument off must
    // clear it as well, or the click could never be silenced from here.
    {
        song::SongChange change;
        h[cb::kClickFlags] = on ? uint8_t(h[cb::kClickFlags] | cb::kSoftwareClick)
                                : uint8_t(h[cb::kClickFlags] & ~cb::kSoftwareClick);
        h[cb::kClickFlagsCopy] = h[cb::kClickFlags];
    }
    PostSongMsg(kMessageClickFlags);
    redraw_open();
}

// Pushes the three stored levels to the instrument, skipping each empty hook. A stored output may
// exceed the pairs available now: 5 with two pairs is passed as 1, while the preference keeps 5.
void ApplyClickInstrumentSettings() {
    const ClickInstrument& c = ClickInstrumentHooks();
    const uint8_t* p = prefs();
    if (c.set_tonality) c.set_tonality(p[cp::kTonality] & 0x7F);
    if (c.set_volume) c.set_volume(p[cp::kVolume] & 0x7F);
    if (c.set_output) c.set_output(std::min<int>(p[cp::kOutput], ClickOutputMaximum()));
}

// Value 2 takes the five characters from position 10, " 5-6 ". Anything outside 0 to 15 takes the
// seventeenth cell.
std::string ClickOutputText(int value) {
    const int cell = value >= 0 && value <= 15 ? value : 16;
    return std::string(kOutputCells + cell * 5, 5);
}

// The highest index, not the count: one pair gives 0. A count of 0 would give -1 and is raised to
// 0; more than sixteen pairs are cut to 15, the last cell with a name.
int ClickOutputMaximum() {
    const ClickInstrument& c = ClickInstrumentHooks();
    const int pairs = c.output_pairs ? c.output_pairs() : 1;
    return std::clamp(pairs - 1, 0, 15);
}

// The name must match exactly, as in "Bar Vel"; without a match the result is -1, which the other
// cell functions accept.
int MetronomeCellOf(const std::string& name) {
    for (int i = 0; i < kCellCount; ++i)
        if (name == kCells[i].name) return i;
    return -1;
}

bool MetronomeCellShown(int cell) {
    const Cell* c = cell_of(cell);
    return c && (!c->shown || c->shown());
}

std::string MetronomeCellText(int cell) {
    const Cell* c = cell_of(cell);
    if (!c) return "";
    const int v = c->get();
    if (c->kind == Kind::Box) return v ? "on" : "off";
    return c->text ? c->text(v) : std::to_string(v);
}

int32_t MetronomeCellValue(int cell) {
    const Cell* c = cell_of(cell);
    return c ? c->get() : 0;
}

// Steps a cell once, forwards or back. Hidden cells are refused, as the count-in and the pre-roll
// share a place and only one of them may react.
void MetronomeCellClick(int cell, bool back) {
    const Cell* c = cell_of(cell);
    if (!c || !c->set || (c->shown && !c->shown())) return;
    const int v = c->get(), top = cell_maximum(*c);
    int next;
    if (c->kind == Kind::Box) {
        next = !v;
    } else if (c->kind == Kind::Choice) {
        // Choices go round; a stored value outside the range starts again at the first.
        const int span = top - c->minimum + 1;
        const int from = std::clamp(v, c->minimum, top);
        // For the count-in the span is 16: forwards from 14 gives -1 + (15 + 1) % 16 = -1, and
        // back from -1 gives -1 + 15 = 14. Stepping back adds span - 1, so the remainder never
        // turns negative.
        next = v < c->minimum || v > top ? c->minimum
                                         : c->minimum + (from - c->minimum + (back ? span - 1 : 1)) % span;
    } else {
        // Numbers stop at their ends: a pre-roll of 990000 stays there, and one of 0 steps back to
        // -1000.
        next = std::clamp(v + (back ? -c->step : c->step), c->minimum, top);
    }
    // At the end of a range nothing has changed, so the song is not touched and no change routine
    // runs.
    if (next == v) return;
    c->set(next);
    if (c->changed) c->changed();
    redraw_open();
}

int MetronomeCellCount() {
    return kCellCount;
}

} // namespace mizar::midiwin
