/*
 * Shows the settings of the current song as pages in one window and changes them on clicks and
 * keys. A single table holds the cells of all pages, and the page number, itself kept in the song,
 * decides which are walked and which react. Most values are bits in the song's header. Most
 * changes pass through set_cell(), which applies the rules that tie boxes together and tells other
 * windows about click flags. The score pages hand both drawing and clicks to the score code, and a
 * button opens the metronome window.
 */
#include "midiwindows/song_settings_window.h"

#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "editors/event_filter_buttons.h"
#include "environment/env_objects.h"
#include "midiengine/engine_lifecycle.h"
#include "midiwindows/metronome_window.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "score/score_settings.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "viewengine/cell_grid.h"
#include "viewengine/draw/widget_draw.h"
#include "viewengine/editor_windows.h"
#include "viewengine/hit_test.h"
#include "viewengine/key_names.h"
#include "viewengine/messages.h"
#include "viewengine/spec_window.h"
#include "viewengine/value_popups.h"
#include "viewengine/widgets.h"

#include <algorithm>
#include <array>

namespace mizar::midiwin {

using namespace view;
namespace ss = songsettings;
namespace cb = clickbytes;

namespace {

constexpr uint32_t kSongSettingsKey = 0x534F5353;
// The song's block must hold at least the click flags' copy before header() gives a pointer.
constexpr uint32_t kHeaderNeeded = cb::kClickFlagsCopy + 1;
constexpr uint32_t kChaseFilter = 343, kControllerMode = 364, kInputFilter = 302;
constexpr uint8_t kFilterControls = 0x08, kFilterNotes = 0x02;
constexpr int32_t kCellHeight = 16, kTextSize = 100, kRowStep = 18, kGroupStep = 12;
// The menu code for the metronome window; it lies beyond the page numbers, so it cannot be
// mistaken for one.
constexpr int kMetronomeCode = 63;
// Bits above the page number in a menu code: with one of them set the menu asks about its item
// instead of choosing it.
constexpr int16_t kAskEnabled = 0x100, kAskChecked = 0x200;

// The index is the page number stored in the song, so reordering the names would make saved songs
// open on another page.
constexpr const char* kPageNames[kSongSettingsPages] = {"Recording Options",
                                                        "MIDI Options",
                                                        "Chase Events",
                                                        "Score: Global Format",
                                                        "Score: Numbers && Names",
                                                        "Score: Guitar Tablature",
                                                        "Score: Clefs && Signatures",
                                                        "Score: Extended Layout Parameters",
                                                        "Score: Midi Meaning",
                                                        "Score: Colors"};
constexpr const char* kControllerModes[] = {
    "Software Instruments use MIDI Controller 65-127 for plugin parameters (Version 4.x behaviour)",
    "Software Instruments use MIDI Controller as standard MIDI controls"};

// Null without a song or with too short a block. Opening, drawing, keys and clicks each test this
// before going on.
uint8_t* header() {
    song::SongArena* s = song::CurrentSong();
    return s && s->block_size() >= kHeaderNeeded ? s->data() : nullptr;
}
int song_byte(uint32_t at) {
    const uint8_t* h = header();
    return h ? h[at] : 0;
}
// The change object spans the write. Without a header the value is dropped silently.
void set_song_byte(uint32_t at, uint8_t v) {
    if (uint8_t* h = header()) {
        song::SongChange change;
        h[at] = v;
    }
}

// The page the song keeps; a stored page out of the list shows the first.
int shown_page() {
    // A stored 12 shows page 0. The byte is unsigned, so only the upper end needs a test, and the
    // stored value is left alone.
    const int p = song_byte(ss::kPage);
    return p < kSongSettingsPages ? p : 0;
}

void redraw_open() {
    if (app::WindowRecord* r = SpecWindow().record; r && r->window)
        gui::InvalidateRect(r->window, nullptr, false);
}

// A Box toggles, a Choice opens a list, a Filter is an icon that flips, an Object picks an
// instrument, a Button opens the metronome window and a ScorePage passes its clicks to the score.
enum class Kind : uint8_t { Box, Choice, Button, Filter, Object, ScorePage };

// One cell of one page. Rules and key commands find cells by name, so a renamed cell must be
// renamed there too.
struct Cell {
    const char* name;
    Kind kind;
    int8_t page; // -1: every page
    int16_t x, y, width;
    int (*get)() = nullptr;
    // Null for cells that hold no value, such as the button and the score pages; set_cell() tests
    // for it.
    void (*set)(int value) = nullptr;
    std::string (*text)(int value) = nullptr;
    int minimum = 0, maximum = 1;
    // Affects the drawing only: a dimmed box can still be clicked and keeps its value.
    bool (*dimmed)() = nullptr;
};

// With a mask of several bits, such as 0x03 for the note filter, one set bit is enough to read as
// on.
template <uint32_t At, uint8_t Mask, bool Inverted> int bit() {
    const bool set = song_byte(At) & Mask;
    return Inverted ? !set : set;
}
// Sets or clears all bits of the mask together and keeps the others. For an inverted box, checking
// it clears the bits.
template <uint32_t At, uint8_t Mask, bool Inverted> void set_bit(int on) {
    const bool set = Inverted ? !on : on;
    const uint8_t b = uint8_t(song_byte(At));
    set_song_byte(At, set ? uint8_t(b | Mask) : uint8_t(b & ~Mask));
}

int page_value() {
    return shown_page();
}
// The page is part of the song, so turning a page is a song change as well.
void set_page(int p) {
    set_song_byte(ss::kPage, uint8_t(p));
}
std::string page_text(int p) {
    return p >= 0 && p < kSongSettingsPages ? kPageNames[p] : kPageNames[0];
}
int controller_mode() {
    return song_byte(kControllerMode) & 0x03;
}
// Only bits 0 and 1 are replaced; the upper six are written back unchanged.
void set_controller_mode(int v) {
    set_song_byte(kControllerMode, uint8_t((song_byte(kControllerMode) & ~0x03) | (v & 0x03)));
}
// Bits 0-1 may hold 2 or 3 in a damaged song: "-", never a name past the list.
std::string controller_text(int v) {
    return v >= 0 && v < int(std::size(kControllerModes)) ? kControllerModes[v] : "-";
}
int no_value() {
    return 0;
}

// The instrument without MIDI Thru: an environment object's number in song word 126, whose
// two low bits are not part of it.
constexpr uint32_t kNoThruInstrument = 126;
// Low byte first, with the two low bits dropped at the end: bytes 0x0B and 0x01 make 0x010B, which
// gives 0x0108.
int no_thru_instrument() {
    const uint8_t* h = header();
    return h ? (h[kNoThruInstrument] | h[kNoThruInstrument + 1] << 8) & ~3 : 0;
}
// Written as two separate bytes, low one first, each in its own song change.
void set_no_thru_instrument(int v) {
    set_song_byte(kNoThruInstrument, uint8_t(v));
    set_song_byte(kNoThruInstrument + 1, uint8_t(v >> 8));
}
// Three answers: 0 means no instrument, a number without an object in this song gives "-", and
// otherwise the object's name is shown.
std::string no_thru_text(int v) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr a = v > 0 && s ? environment::EnvObjectOfSong(s, v) : 0;
    if (!a) return v > 0 ? "-" : "No Instrument";
    return environment::EnvObjectDisplayName(s->ptr(a));
}

// The SysEx box has no effect while the input filter takes SysEx out.
bool sysex_dimmed() {
    return song_byte(kInputFilter) & 0x80;
}
// A filter bit that is set takes controllers out of chasing altogether, so the boxes for single
// controller ranges no longer matter.
bool controls_dimmed() {
    return song_byte(kChaseFilter) & kFilterControls;
}
bool notes_dimmed() {
    return song_byte(kChaseFilter) & kFilterNotes;
}
// Bit 0x10 is the inverted "Chase on Cycle Jump" box: while it is set there is no chasing on a
// jump, so choosing notes for it has no effect either.
bool cycle_notes_dimmed() {
    return (song_byte(ss::kChaseFlags) & 0x10) || notes_dimmed();
}

constexpr int16_t kX = 8, kTop = 40;
constexpr int16_t kScorePageWidth = 620, kScorePageHeight = 420;
constexpr int16_t kInputFilterY = 204, kChaseFilterY = 262, kFilterLabelStep = 16, kNoThruY = 268;
// draw_cell() works out the icon's number by reversing this sum, so both must change together.
constexpr int16_t filter_x(int i) {
    return int16_t(kX + 4 + i * editors::kEventFilterButtonSize);
}
// Every row adds 18 and every group gap before it 12: row(5, 3) is 40 + 90 + 36 = 166.
constexpr int16_t row(int n, int groups) {
    return int16_t(kTop + n * kRowStep + groups * kGroupStep);
}

// The order gives each cell its index, but nothing depends on a particular number because lookups
// go by name. Names must stay unique, since the search stops at the first match. Boxes whose last
// template argument is true show a bit that switches their function off.
const Cell kCells[] = {
    {"Page", Kind::Choice, -1, kX, 9, 300, page_value, set_page, page_text, 0, kSongSettingsPages - 1},
    // Recording Options
    {"Merge New Recording With Selected Sequences (r)", Kind::Box, 0, kX, row(0, 0), 500,
     bit<ss::kRecordFlags, ss::kMergeSelected, false>, set_bit<ss::kRecordFlags, ss::kMergeSelected, false>},
    {"Merge only New Sequences in Cycle Record (n)", Kind::Box, 0, kX, row(1, 0), 500,
     bit<ss::kRecordFlags, ss::kMergeNewOnly, false>, set_bit<ss::kRecordFlags, ss::kMergeNewOnly, false>},
    {"Auto Mute in Cycle Record (m)", Kind::Box, 0, kX, row(2, 0), 500,
     bit<ss::kRecordFlags, ss::kAutoMute, false>, set_bit<ss::kRecordFlags, ss::kAutoMute, false>},
    {"Auto Create Tracks in Cycle Record (c)", Kind::Box, 0, kX, row(3, 0), 500,
     bit<ss::kRecordFlags, ss::kNoAutoCreate, true>, set_bit<ss::kRecordFlags, ss::kNoAutoCreate, true>},
    {"Auto Demix by channel if Multitrack Recording", Kind::Box, 0, kX, row(4, 1), 500,
     bit<ss::kMidiFlags, 0x20, false>, set_bit<ss::kMidiFlags, 0x20, false>},
    {"Allow Tempo Change Recording", Kind::Box, 0, kX, row(5, 2), 500,
     bit<ss::kRecordFlags, ss::kTempoRecording, false>,
     set_bit<ss::kRecordFlags, ss::kTempoRecording, false>},
    {"MIDI Data Reduction", Kind::Box, 0, kX, row(6, 2), 500,
     bit<ss::kRecordFlags, ss::kNoDataReduction, true>,
     set_bit<ss::kRecordFlags, ss::kNoDataReduction, true>},
    {"Click while recording", Kind::Box, 0, kX, row(7, 3), 500,
     bit<cb::kClickFlags, cb::kNotWhileRecording, true>,
     set_bit<cb::kClickFlags, cb::kNotWhileRecording, true>},
    {"Click while playing", Kind::Box, 0, kX, row(8, 3), 500, bit<cb::kClickFlags, cb::kWhilePlaying, false>,
     set_bit<cb::kClickFlags, cb::kWhilePlaying, false>},
    {"Click only during Count-in (Record)", Kind::Box, 0, kX, row(9, 3), 500,
     bit<cb::kClickFlags, cb::kCountInOnly, false>, set_bit<cb::kClickFlags, cb::kCountInOnly, false>},
    {"Polyphonic Clicks", Kind::Box, 0, kX, row(10, 4), 500, bit<cb::kClickFlags, cb::kNotPolyphonic, true>,
     set_bit<cb::kClickFlags, cb::kNotPolyphonic, true>},
    {"MIDI Click", Kind::Box, 0, kX, row(11, 4), 500, bit<cb::kClickFlags, cb::kMidiClick, false>,
     set_bit<cb::kClickFlags, cb::kMidiClick, false>},
    {"Metronome Settings...", Kind::Button, 0, kX, row(12, 5), 200, no_value, nullptr},
    // MIDI Options
    {"Send Used Instr. MIDI Settings after loading", Kind::Box, 1, kX, row(0, 0), 500,
     bit<ss::kMidiFlags, 0x02, false>, set_bit<ss::kMidiFlags, 0x02, false>},
    {"Send All Fader Values after loading", Kind::Box, 1, kX, row(1, 0), 500,
     bit<ss::kMidiFlags, 0x04, false>, set_bit<ss::kMidiFlags, 0x04, false>},
    {"MIDI Remote (see key commands)", Kind::Box, 1, kX, row(2, 0), 500, bit<ss::kMidiFlags, 0x10, true>,
     set_bit<ss::kMidiFlags, 0x10, true>},
    {"Sysex with MIDI Thru function", Kind::Box, 1, kX, row(3, 1), 250, bit<ss::kSysexThru, 0x02, false>,
     set_bit<ss::kSysexThru, 0x02, false>, nullptr, 0, 1, sysex_dimmed},
    {"Scrubbing with Audio in Arrange", Kind::Box, 1, kX, row(4, 2), 500, bit<ss::kMidiFlags, 0x08, true>,
     set_bit<ss::kMidiFlags, 0x08, true>},
    {"Instrument without MIDI Thru function", Kind::Object, 1, kX, kNoThruY, 286, no_thru_instrument,
     set_no_thru_instrument, no_thru_text, 0, 0x7FFF},
    {"Controller Mode", Kind::Choice, 1, kX, row(5, 3), 480, controller_mode, set_controller_mode,
     controller_text, 0, 1},
    // Chase Events
    {"Chase Control  0-15", Kind::Box, 2, kX, row(0, 0), 500, bit<ss::kChaseFlags, 0x01, true>,
     set_bit<ss::kChaseFlags, 0x01, true>, nullptr, 0, 1, controls_dimmed},
    {"Chase Control 64-71", Kind::Box, 2, kX, row(1, 0), 500, bit<ss::kChaseFlags, 0x02, true>,
     set_bit<ss::kChaseFlags, 0x02, true>, nullptr, 0, 1, controls_dimmed},
    {"Chase all other Controls", Kind::Box, 2, kX, row(2, 0), 500, bit<ss::kChaseFlags, 0x04, true>,
     set_bit<ss::kChaseFlags, 0x04, true>, nullptr, 0, 1, controls_dimmed},
    {"Chase sustained Notes", Kind::Box, 2, kX, row(3, 0), 500, bit<ss::kChaseFlags, 0x40, true>,
     set_bit<ss::kChaseFlags, 0x40, true>, nullptr, 0, 1, notes_dimmed},
    {"Chase Notes in 'No Seq Trp' instruments", Kind::Box, 2, kX, row(4, 0), 500,
     bit<ss::kChaseFlags, 0x80, false>, set_bit<ss::kChaseFlags, 0x80, false>, nullptr, 0, 1, notes_dimmed},
    {"Chase sep. channels in 'All Cha' instruments", Kind::Box, 2, kX, row(5, 1), 500,
     bit<ss::kChaseFlags, 0x08, true>, set_bit<ss::kChaseFlags, 0x08, true>},
    {"Chase on Cycle Jump", Kind::Box, 2, kX, row(6, 1), 500, bit<ss::kChaseFlags, 0x10, true>,
     set_bit<ss::kChaseFlags, 0x10, true>},
    {"Chase Notes on Cycle Jump", Kind::Box, 2, kX, row(7, 1), 500, bit<ss::kChaseMore, 0x01, false>,
     set_bit<ss::kChaseMore, 0x01, false>, nullptr, 0, 1, cycle_notes_dimmed},
    {"Send full MIDI Reset before Chasing", Kind::Box, 2, kX, row(8, 1), 500,
     bit<ss::kChaseFlags, 0x20, false>, set_bit<ss::kChaseFlags, 0x20, false>},
    {"Chase Text Meta Events", Kind::Box, 2, kX, row(9, 2), 500, bit<ss::kChaseText, 0x80, true>,
     set_bit<ss::kChaseText, 0x80, true>},
    // The filters: a set bit filters that kind of event out.
    {"Input Filter Note", Kind::Filter, 1, filter_x(0), kInputFilterY, 28, bit<kInputFilter, 0x03, false>,
     set_bit<kInputFilter, 0x03, false>},
    {"Input Filter Prg", Kind::Filter, 1, filter_x(1), kInputFilterY, 28, bit<kInputFilter, 0x10, false>,
     set_bit<kInputFilter, 0x10, false>},
    {"Input Filter PB", Kind::Filter, 1, filter_x(2), kInputFilterY, 28, bit<kInputFilter, 0x40, false>,
     set_bit<kInputFilter, 0x40, false>},
    {"Input Filter Ctl", Kind::Filter, 1, filter_x(3), kInputFilterY, 28, bit<kInputFilter, 0x08, false>,
     set_bit<kInputFilter, 0x08, false>},
    {"Input Filter CP", Kind::Filter, 1, filter_x(4), kInputFilterY, 28, bit<kInputFilter, 0x20, false>,
     set_bit<kInputFilter, 0x20, false>},
    {"Input Filter PP", Kind::Filter, 1, filter_x(5), kInputFilterY, 28, bit<kInputFilter, 0x04, false>,
     set_bit<kInputFilter, 0x04, false>},
    {"Input Filter Sys", Kind::Filter, 1, filter_x(6), kInputFilterY, 28, bit<kInputFilter, 0x80, false>,
     set_bit<kInputFilter, 0x80, false>},
    {"Chase Filter Note", Kind::Filter, 2, filter_x(0), kChaseFilterY, 28, bit<kChaseFilter, 0x03, false>,
     set_bit<kChaseFilter, 0x03, false>},
    {"Chase Filter Prg", Kind::Filter, 2, filter_x(1), kChaseFilterY, 28, bit<kChaseFilter, 0x10, false>,
     set_bit<kChaseFilter, 0x10, false>},
    {"Chase Filter PB", Kind::Filter, 2, filter_x(2), kChaseFilterY, 28, bit<kChaseFilter, 0x40, false>,
     set_bit<kChaseFilter, 0x40, false>},
    {"Chase Filter Ctl", Kind::Filter, 2, filter_x(3), kChaseFilterY, 28, bit<kChaseFilter, 0x08, false>,
     set_bit<kChaseFilter, 0x08, false>},
    {"Chase Filter CP", Kind::Filter, 2, filter_x(4), kChaseFilterY, 28, bit<kChaseFilter, 0x20, false>,
     set_bit<kChaseFilter, 0x20, false>},
    {"Chase Filter PP", Kind::Filter, 2, filter_x(5), kChaseFilterY, 28, bit<kChaseFilter, 0x04, false>,
     set_bit<kChaseFilter, 0x04, false>},
    {"Chase Filter Sys", Kind::Filter, 2, filter_x(6), kChaseFilterY, 28, bit<kChaseFilter, 0x80, false>,
     set_bit<kChaseFilter, 0x80, false>},
    // The score pages (3 to 9) take the clicks on their rows; the score draws them.
    {"Score Page 3", Kind::ScorePage, 3, kX, kTop, kScorePageWidth, no_value},
    {"Score Page 4", Kind::ScorePage, 4, kX, kTop, kScorePageWidth, no_value},
    {"Score Page 5", Kind::ScorePage, 5, kX, kTop, kScorePageWidth, no_value},
    {"Score Page 6", Kind::ScorePage, 6, kX, kTop, kScorePageWidth, no_value},
    {"Score Page 7", Kind::ScorePage, 7, kX, kTop, kScorePageWidth, no_value},
    {"Score Page 8", Kind::ScorePage, 8, kX, kTop, kScorePageWidth, no_value},
    {"Score Page 9", Kind::ScorePage, 9, kX, kTop, kScorePageWidth, no_value},
};
constexpr int kCellCount = int(std::size(kCells));

int index_of(const char* name) {
    for (int i = 0; i < kCellCount; ++i)
        if (std::string_view(kCells[i].name) == name) return i;
    return -1;
}

// Page -1 marks the page field itself, which is there on each page and is what leads from one to
// another.
bool on_page(const Cell& c) {
    return c.page < 0 || c.page == shown_page();
}

const Cell* cell_of(int i) {
    return i >= 0 && i < kCellCount ? &kCells[i] : nullptr;
}

// Declared ahead because setting a cell applies rules, and the rules set further cells.
void apply_rules(int cell, int value);

// Sets a box as a click would, with the change routine's rules after it.
void set_cell(int cell, int value) {
    // The index is used unchecked, so it has to be valid: clicks are checked by cell_of()
    // beforehand, and the rules use names taken from the table.
    const Cell& c = kCells[cell];
    // Stopping at an equal value is what ends the recursion between the linked boxes. Cells
    // without a setter also leave here.
    if (!c.set || c.get() == value) return;
    c.set(value);
    apply_rules(cell, value);
}

// The cycle-record boxes keep each other consistent: (r) needs (n); (n) excludes (m) and needs
// (c). Click flags keep their copy and tell the windows showing them.
void apply_rules(int cell, int value) {
    // The indices are searched once and kept, as the table is constant.
    static const int r = index_of("Merge New Recording With Selected Sequences (r)"),
                     n = index_of("Merge only New Sequences in Cycle Record (n)"),
                     m = index_of("Auto Mute in Cycle Record (m)"),
                     c = index_of("Auto Create Tracks in Cycle Record (c)");
    // Switching (r) on switches (n) on, which clears (m) and sets (c). Switching (r) off clears
    // (n); that asks for (r) off again, which already holds, and the chain ends.
    if (cell == r) set_cell(n, value);
    // Losing (c) or gaining (m) contradicts (n), so (n) goes off and takes (r) with it.
    if ((cell == c && !value) || (cell == m && value)) set_cell(n, 0);
    if (cell == n) {
        if (value) {
            set_cell(m, 0);
            set_cell(c, 1);
        } else {
            // Without (n) the box that needs it cannot stay on. The other two keep their state.
            set_cell(r, 0);
        }
    }
    const Cell& e = kCells[cell];
    // A click flag is recognised by the address of its getter, as each template instance is a
    // function of its own. A new click box must be added to this list, or its change would not
    // reach the flags' copy and the other windows.
    if (e.get == bit<cb::kClickFlags, cb::kNotWhileRecording, true> ||
        e.get == bit<cb::kClickFlags, cb::kWhilePlaying, false> ||
        e.get == bit<cb::kClickFlags, cb::kCountInOnly, false> ||
        e.get == bit<cb::kClickFlags, cb::kNotPolyphonic, true> ||
        e.get == bit<cb::kClickFlags, cb::kMidiClick, false>)
        ClickSettingsChanged();
}

using SongSettingsState = CellGrid<kCellCount>;
// Declared ahead, since the handlers use the state and its constructor needs the handlers.
SongSettingsState& state();

int entry_index(const SpecEntry* e) {
    return state().index_of(e);
}

// Erases the cell, draws it by kind and restores the font size. The erasing matters because box
// names are drawn transparently and the window is invalidated without erasing.
void draw_cell(const Cell& c, int index, int32_t x, int32_t y) {
    const PortState& p = Port();
    app::EraseBox(x, y, p.cell_width, p.cell_height);
    const int32_t previous = app::SetFontSize(kTextSize);
    if (c.kind == Kind::Box) {
        app::FrameBox(x + 1, y + 2, 12, 12);
        if (c.get()) {
            app::DrawLine(x + 3, y + 4, x + 10, y + 11);
            app::DrawLine(x + 10, y + 4, x + 3, y + 11);
        }
        app::DrawStringTransparent(x + 20, y + 1, c.name);
        // A dimmed box is greyed by the chase filter: the pattern over it shows it has no effect.
        if (c.dimmed && c.dimmed())
            for (int32_t row = y; row < y + p.cell_height; row += 2)
                app::DrawDottedHLine(x, row, p.cell_width);
    } else if (c.kind == Kind::Filter) {
        // Recovers the icon's number from the cell's position, undoing filter_x(): the first
        // filter gives 0, the next 1, and so on up to 6.
        editors::DrawEventFilterIcon(x, y, (c.x - kX - 4) / editors::kEventFilterButtonSize, c.get());
    } else if (c.kind == Kind::Button) {
        PortDrawRaisedFrame(x, y, p.cell_width, p.cell_height);
        PortDrawTextRect(x + 2, y + 1, p.cell_width - 4, p.cell_height - 2, 0, c.name, 0);
    } else {
        PortDrawSunkenFrame(x, y, p.cell_width, p.cell_height);
        app::DrawString(x + 3, y + 1, SongSettingsCellText(index));
    }
    app::SetFontSize(previous);
}

// Answers draw, value, range and click events. Values are changed by clicks alone here; a set
// event falls to the default and gets 0.
int32_t cell_handler(int32_t event, int32_t a, int32_t b, SpecEntry* e, uint8_t*) {
    const int index = entry_index(e);
    const Cell* c = cell_of(index);
    if (!c) return 0;
    switch (event) {
    case kValueDraw:
        // Score pages draw nothing as cells; song_settings_proc() has the score draw the whole
        // page.
        if (Port().drawing && c->kind != Kind::ScorePage) draw_cell(*c, index, a, b);
        return 0;
    case kValueGet:
        return c->get();
    case kValueMinimum:
        return c->minimum;
    case kValueMaximum:
        return c->maximum;
    case kValueClick:
        if (c->kind == Kind::ScorePage) {
            // The row under the mouse, on the page drawn at the cell's corner; Shift steps down.
            const bool taken = score::ScoreSettingsPageClick(
                Port().object_x, Port().object_y, c->page, Hits().mouse_x, Hits().mouse_y,
                gui::GetAsyncKeyState(gui::VK_SHIFT) < 0 ? -1 : 1);
            // Redraws only when the score made use of the click, but the event counts as handled
            // either way.
            if (taken) redraw_open();
            return 1;
        }
        SongSettingsCellClick(index, app::Mouse().lastMouseKeys & 0x2);
        return 1;
    default:
        return 0;
    }
}

void song_settings_proc(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    if (!header()) return;
    if (Port().drawing) UpdateSystemColors();
    // One walk takes one cell height, so there are three: ordinary cells, the score page and the
    // filter icons. Each cell fits exactly one of the tests, so none is walked twice.
    state().walk(kCells, x, y, kCellHeight, [](const Cell& c) {
        return c.kind != Kind::Filter && c.kind != Kind::ScorePage && on_page(c);
    });
    state().walk(kCells, x, y, kScorePageHeight,
                 [](const Cell& c) { return c.kind == Kind::ScorePage && on_page(c); });
    state().walk(kCells, x, y, int16_t(editors::kEventFilterButtonSize),
                 [](const Cell& c) { return c.kind == Kind::Filter && on_page(c); });
    // The walks above also serve passes that do not draw; what follows is drawing alone.
    if (!Port().drawing) return;
    const int page = shown_page();
    const int32_t previous = app::SetFontSize(kTextSize);
    if (page == 1) {
        // Removes the two bits that are not part of the instrument's number. The test keeps later
        // drawings from writing, and so from changing the song, when they are clear already.
        if (song_byte(kNoThruInstrument) & 3)
            set_song_byte(kNoThruInstrument, uint8_t(song_byte(kNoThruInstrument) & ~3));
        app::DrawStringTransparent(x + kX, y + kInputFilterY - kFilterLabelStep, "Input Filter");
        app::DrawStringTransparent(x + kX, y + kNoThruY - kFilterLabelStep,
                                   "Instrument without MIDI Thru function");
    }
    if (page == 2) app::DrawStringTransparent(x + kX, y + kChaseFilterY - kFilterLabelStep, "Chase Filter");
    // The corner must match the position of the ScorePage cells, because clicks are measured from
    // the cell's corner.
    if (page >= 3) score::ScoreSettingsPage(x + kX, y + kTop, page);
    app::SetFontSize(previous);
}

SongSettingsState& state() {
    static SongSettingsState s(cell_handler, song_settings_proc);
    return s;
}

// The click flags change from the Metronome window and key commands too (1045).
int32_t song_settings_content(uint8_t* content, int32_t, int32_t, int32_t, int32_t mode) {
    return RedrawCellWindowOn(content, mode, {1045, 820});
}

} // namespace

// Needs a song with a full header and otherwise shows an alert and returns null.
void* OpenSongSettings() {
    if (!header()) {
        app::ShowAlert(1, "[1][No Song Active|Please Open Song first][Exit]");
        return nullptr;
    }
    app::WindowRecord* r = OpenEditorWindow("Song Settings", &state().root, kSongSettingsKey, 90, 90,
                                            kSongSettingsWidth, kSongSettingsHeight, kSpecWindowWrap);
    // Gives the window the content procedure that redraws it on messages; this needs the window to
    // exist.
    if (EditorWindow* w = r ? EditorWindowOfRecord(r) : nullptr)
        SetContentU32(w->content(), content::kProcedure,
                      ContentRef(reinterpret_cast<const void*>(song_settings_content)));
    // Even when no record comes back the open window is redrawn, since MenuSongSettings() may have
    // just changed the page.
    if (!r) redraw_open();
    return r;
}

// Serves the menu's questions and its choices through one code: bits 0x300 tell which it is, and
// the low byte holds the page or the metronome code. Choices return 0.
int16_t MenuSongSettings(int16_t code) {
    // The item is enabled whenever a song is open.
    if ((code & 0x300) == kAskEnabled) return song::CurrentSong() != nullptr;
    // No item is ever checked, and without a song a choice does nothing.
    if ((code & 0x300) == kAskChecked || !song::CurrentSong()) return 0;
    const int page = code & 0xFF;
    if (page == kMetronomeCode) {
        OpenMetronomeSettings();
        return 0;
    }
    // The page is stored before the window opens, so the first drawing shows it. A number past the
    // list leaves the stored page as it was.
    if (page < kSongSettingsPages) set_page(page);
    OpenSongSettings();
    return 0;
}

// Turns a typed letter into a click on its box, with all the rules that follow. Works on the
// recording page only and tells lower case from upper case: 'm' toggles Auto Mute, 'M' is not
// handled.
int32_t SongSettingsKeys(char typed) {
    // SongSettingsKeyHook() compares with the same number, so the two must stay equal.
    constexpr int32_t kNotHandled = 0xFFFE;
    if (!header() || shown_page() != 0) return kNotHandled;
    const char* name = nullptr;
    switch (typed) {
    case 'c':
        name = "Auto Create Tracks in Cycle Record (c)";
        break;
    case 'e':
        name = "Click while recording";
        break;
    case 'm':
        name = "Auto Mute in Cycle Record (m)";
        break;
    case 'n':
        name = "Merge only New Sequences in Cycle Record (n)";
        break;
    case 'p':
        name = "Click while playing";
        break;
    case 'r':
        name = "Merge New Recording With Selected Sequences (r)";
        break;
    default:
        return kNotHandled;
    }
    // The names above are spelled as in the table. A spelling that is not found would give -1, and
    // the click would be ignored.
    SongSettingsCellClick(index_of(name), false);
    return 0;
}

// Takes a key only while this window is open, shows these specs and is the active one. Keys with
// Ctrl or Alt are left for other handlers, as is each letter that SongSettingsKeys() does not
// know.
bool SongSettingsKeyHook(const uint8_t*) {
    const SpecWindowState& w = SpecWindow();
    if (!w.record || w.specs != &state().root || app::ActiveWindowRecord() != w.record) return false;
    const KeyState& k = LastKey();
    if (k.mods & (kModCtrl | kModAlt)) return false;
    return SongSettingsKeys(char(k.character)) != 0xFFFE;
}

// A cell on another page counts as not found, so the answer depends on the page being shown.
int SongSettingsCellOf(const std::string& name) {
    const int i = index_of(name.c_str());
    return i >= 0 && on_page(kCells[i]) ? i : -1;
}

// Text by kind: a button gives its name, boxes and filters "on" or "off", and the rest their own
// text or, without one, the number.
std::string SongSettingsCellText(int cell) {
    const Cell* c = cell_of(cell);
    if (!c) return "";
    if (c->kind == Kind::Button) return c->name;
    const int v = c->get();
    if (c->kind == Kind::Box || c->kind == Kind::Filter) return v ? "on" : "off";
    return c->text ? c->text(v) : std::to_string(v);
}

// Performs a click as the mouse or a key would. Cells of other pages are refused, so a caller must
// turn to the right page first.
void SongSettingsCellClick(int cell, bool back) {
    const Cell* c = cell_of(cell);
    if (!c || !on_page(*c) || !header()) return;
    if (c->kind == Kind::Button) {
        OpenMetronomeSettings();
        return;
    }
    const int v = c->get();
    int next;
    // The primary button opens a popup's list below its field; the secondary one steps back.
    const int32_t list_x = Port().object_x, list_y = Port().object_y + kCellHeight;
    // The list runs from the minimum upwards, so its position and the value differ by the minimum.
    // For the same reason the minimum is added to the answer.
    if (c->kind == Kind::Choice && !back && c->text) {
        std::vector<std::string> items;
        for (int k = c->minimum; k <= c->maximum; ++k)
            items.push_back(c->text(k));
        const int chosen = ChooseFromPopup(items, v - c->minimum, list_x, list_y);
        // A negative answer means that nothing was picked, and the value stays.
        if (chosen < 0) return;
        next = c->minimum + chosen;
    } else if (c->kind == Kind::Object && !back) {
        // No instrument, then this song's instruments in their sorted order.
        environment::EnvObjects().refresh_request = true;
        environment::EnvRefreshAfterChange();
        // Zero comes first and stands for no instrument; its text is "No Instrument".
        std::vector<int32_t> numbers{0};
        // Ends at the first number that is not positive, at a repeated one or at 4096 entries, so
        // even a list that leads back into itself cannot keep the loop running.
        for (int32_t n = environment::EnvSortedInstrumentNext(0);
             n > 0 && numbers.size() < 4096 && std::find(numbers.begin(), numbers.end(), n) == numbers.end();
             n = environment::EnvSortedInstrumentNext(n))
            numbers.push_back(n);
        std::vector<std::string> items;
        for (int32_t n : numbers)
            items.push_back(c->text(n));
        // An instrument that is no longer in the list gives -1, and no entry is marked as current.
        const auto at = std::find(numbers.begin(), numbers.end(), v);
        const int chosen =
            ChooseFromPopup(items, at == numbers.end() ? -1 : int(at - numbers.begin()), list_x, list_y);
        if (chosen < 0 || chosen >= int(numbers.size())) return;
        // Written directly rather than through set_cell(), so choosing the same instrument again
        // writes it once more. The current track's instrument is then selected anew and the window
        // redrawn.
        c->set(numbers[size_t(chosen)]);
        midi::SelectCurrentTrackInstrument();
        redraw_open();
        return;
    } else if (c->kind == Kind::Box) {
        next = !v;
    } else if (c->kind == Kind::Object) {
        // The sorted instruments of this song in turn, then none again; the list is built anew,
        // as the last one built may be another song's.
        environment::EnvObjects().refresh_request = true;
        environment::EnvRefreshAfterChange();
        const int32_t n = environment::EnvSortedInstrumentNext(v);
        // Past the last instrument the choice returns to 0, none; the next step then starts at the
        // first, because 0 asks for the start of the list.
        next = n == environment::kSortedListEnd || n < 0 ? 0 : n;
        c->set(next);
        midi::SelectCurrentTrackInstrument();
        redraw_open();
        return;
    } else {
        const int span = c->maximum - c->minimum + 1;
        // Stepping back adds span - 1, so the remainder stays positive: from page 0 it gives (0 +
        // 9) % 10 = 9. A filter has a span of 2 and flips with either button. A stored value out
        // of range starts again at the minimum.
        next = v < c->minimum || v > c->maximum
                   ? c->minimum
                   : c->minimum + (v - c->minimum + (back ? span - 1 : 1)) % span;
    }
    // Going through set_cell() makes the linked boxes follow and the click flags reach the other
    // windows.
    set_cell(cell, next);
    redraw_open();
}

} // namespace mizar::midiwin
