/*
 * Shows and edits the preference block in a paged window. Fixed pages come from a table whose rows
 * join a place on the page with functions that read and write the block; audio pages are laid out
 * from lines the audio engine supplies. preferences_proc walks the current page's cells, and two
 * handlers answer the grids' draw, value and click events. A click goes to PreferencesCellClick,
 * which works out the next value, stores it, runs the setting's reaction and asks for a redraw.
 * Both sorts of cell share one numbering, the audio cells following the table.
 */
#include "viewengine/preferences_window.h"

#include "app/documents.h"
#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/platform/preference_readers.h"
#include "app/platform/preferences_block.h"
#include "app/platform/texts.h"
#include "app/window_record.h"
#include "audio/engine/audio_prefs.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "score/score_settings.h"
#include "viewengine/cell_grid.h"
#include "viewengine/draw/port_fills.h"
#include "viewengine/draw/widget_draw.h"
#include "viewengine/editor_windows.h"
#include "viewengine/hit_test.h"
#include "viewengine/messages.h"
#include "viewengine/screensets.h"
#include "viewengine/spec_window.h"
#include "viewengine/typed_entry.h"
#include "viewengine/value_popups.h"
#include "viewengine/widgets.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mizar::view {

namespace {

constexpr uint32_t kPreferencesKey = 0x50524546;
constexpr int32_t kCellHeight = 16, kTextSize = 100, kRowStep = 18, kGroupStep = 12;
// Byte offsets into the preference block. The undo limit takes two bytes, the named one and the
// next; the others are read here as single bytes.
constexpr uint32_t kDoubleClick = 8837, kClockFormat = 8847, kLook = 8849, kSmpteDisplay = 347,
                   kTempoDisplay = 346, kUndoLimit = 43276, kBackgroundPattern = 43274,
                   kPlainBackground = 8204, kAutomationObject = 43186, kAutomationOther = 43187;
constexpr int kUndoLimitMax = 10000;

// The page names are entries of the text list 'H' "bj", built once at the first use.
constexpr int16_t kPageEntries[kPreferencesPages + 1] = {0, 1, 2, 3, 4, 8, 9, 13, 11, -1};
constexpr const char* kDoubleClicks[] = {"Double Click Sequence to open Score Edit in Arrange",
                                         "Double Click Sequence to open Event Edit in Arrange",
                                         "Double Click Sequence to open Matrix Edit in Arrange",
                                         "Double Click Sequence to open Hyper Edit in Arrange"};
// The first entry belongs to the stored value -1, so the list runs from -1, off, to 6, the last
// 100 versions.
constexpr const char* kAutoBackups[] = {"Auto Backup off",
                                        "Auto Backup last song version",
                                        "Auto Backup last 3 song versions",
                                        "Auto Backup last 5 song versions",
                                        "Auto Backup last 10 song versions",
                                        "Auto Backup last 30 song versions",
                                        "Auto Backup last 50 song versions",
                                        "Auto Backup last 100 song versions"};
constexpr const char* kSmpteDisplays[] = {
    "Display SMPTE with Bits",           "Display SMPTE without Bits",
    "Display SMPTE with Quarter Frames", "SMPTE as Feet & Frames, 35mm film",
    "SMPTE as Feet & Frames, 16mm film", "Display SMPTE with milliseconds"};
constexpr const char* kTempoDisplays[] = {
    "Tempo as Beats Per Minute (BPM, Maelzel)", "Tempo as BPM without Decimals",
    "Tempo as Frames Per Click with Eighths", "Tempo as Frames Per Click with Decimals"};
constexpr const char* kClockFormats[] = {"Clock Format  1  1  1  1", "Clock Format  1. 1. 1. 1",
                                         "Clock Format  1  1  1  0", "Clock Format  1. 1. 1. 0",
                                         "Clock Format  1  1     1", "Clock Format  1. 1.    1",
                                         "Clock Format  1  1     0", "Clock Format  1. 1.    0"};
// Language numbers start at 1, which makes Japanese 4. The cell's range ends at 8, Italiano,
// before the reserved names.
constexpr const char* kLanguages[] = {"Default Language", "English",    "Deutsch",        "Japanese",
                                      "Fran\303\247ais",  "Nederlands", "Espa\xC3\xB1ol", "Italiano",
                                      "(reserved)",       "(reserved)"};
constexpr const char* kLooks[] = {"Version 5 Look", "Version 3.x Look"};
// The list holds a third version the range does not reach.
constexpr const char* kQmvVersions[] = {" QMV Version 1 (any PORTIX version)",
                                        " QMV Version 2 (Portix version 1.2.9 or later)",
                                        " QMV Version 3 (Portix version 1.3.0 or later)"};
constexpr const char* kResetPorts[] = {"Send globally to Port Zero", "Send individually to each Port"};
// Both bytes are used through masks. At 351 the port choice has bit 0, while two boxes on
// different pages have 0x04 and 0x08.
constexpr uint32_t kQmvVersion = 355, kResetPort = 351;

// What the window remembers while the program runs. None of it lies in the preference block, so
// turning to another page does not mark the preferences as changed.
struct WindowState {
    int page = kPrefsGlobalPage;
    bool rebuild_pages = true;
    std::string page_names;
    int32_t origin_x = 0, origin_y = 0; // where the last walk put the page's corner
};
WindowState& window_state() {
    static WindowState s;
    return s;
}

uint8_t* prefs() {
    return app::Preferences().bytes;
}
// The setters in this file write the block through here. An equal value returns early, so setting
// what is already stored does not cause a save.
void set_pref(uint32_t at, uint8_t v) {
    if (prefs()[at] == v) return;
    prefs()[at] = v;
    app::MarkPreferencesChanged();
}

// Asks for a repaint of the window's whole area; without an open window it does nothing.
void redraw_open() {
    if (app::WindowRecord* r = SpecWindow().record; r && r->window)
        gui::InvalidateRect(r->window, nullptr, false);
}

// Decides how a cell draws and what a click does. A Box toggles, a Choice opens a list or goes
// round its range, a Number steps and stops at its ends, and a ScorePage passes the click to the
// score editor's page.
enum class Kind : uint8_t { Box, Choice, Number, ScorePage };

// One row of the table. The accessors are plain function pointers, so a row needs no object of its
// own, and they exchange the value as the user sees it, not the raw byte. text turns a value into
// its name, and without it the number is printed. changed runs after a new value has been stored;
// minimum and maximum are both part of the range.
struct Cell {
    const char* name;
    Kind kind;
    int8_t page; // -1: every page
    int16_t x, y, width;
    int (*get)();
    void (*set)(int value);
    std::string (*text)(int value) = nullptr;
    int minimum = 0, maximum = 1;
    void (*changed)(int value) = nullptr;
    int step = 1;
};

// Inverted means that a stored 1 stands for off. bit<337, 0x01, true> gives 1 for a byte of 0x00,
// so a zeroed block shows that box ticked.
template <uint32_t At, uint8_t Mask, bool Inverted> int bit() {
    const bool set = prefs()[At] & Mask;
    return Inverted ? !set : set;
}
// The byte's other bits are kept because boxes share bytes, as several do at 339: with 0x20
// stored, turning 0x40 on gives 0x60.
template <uint32_t At, uint8_t Mask, bool Inverted> void set_bit(int on) {
    const bool set = Inverted ? !on : on;
    set_pref(At, set ? uint8_t(prefs()[At] | Mask) : uint8_t(prefs()[At] & ~Mask));
}
// The value is not shifted down, so a mask has to begin at bit 0.
template <uint32_t At, uint8_t Mask> int field() {
    return prefs()[At] & Mask;
}
// Bits of v outside the mask are dropped and cannot reach neighbouring settings. At 351, a byte of
// 0x0D with choice 0 of mask 0x01 becomes 0x0C.
template <uint32_t At, uint8_t Mask> void set_field(int v) {
    set_pref(At, uint8_t((prefs()[At] & ~Mask) | (v & Mask)));
}
// Serves ranges that go below zero: a stored 255 reads as -1, which is Auto Backup's off.
template <uint32_t At> int signed_byte() {
    return int8_t(prefs()[At]);
}
template <uint32_t At> void set_signed_byte(int v) {
    set_pref(At, uint8_t(int8_t(v)));
}

// A name list's entry for a value; a stored value out of the list shows "-".
template <const auto& List, int Minimum> std::string name_of(int v) {
    // For Auto Backup, with Minimum -1, the value 2 gives entry 3, the last 5 song versions.
    const int i = v - Minimum;
    return i >= 0 && i < int(std::size(List)) ? List[i] : "-";
}

int page_value() {
    return window_state().page;
}
// Clamped, so a page number from outside still lands on an existing page.
void set_page(int p) {
    window_state().page = std::clamp(p, 0, kPreferencesPages - 1);
}
// The list is built in page order, so the page number is its index, even where the text entry has
// another number: page 5 is named by entry 8. A number out of range falls back to the first page's
// name.
std::string page_text(int p) {
    WindowState& s = window_state();
    if (s.rebuild_pages) {
        s.rebuild_pages = false;
        s.page_names = app::BuildNameListFromTexts(app::MakeTextId('H', 'b', 'j'), kPageEntries);
    }
    return app::NameListEntry(s.page_names, p >= 0 && p < kPreferencesPages ? p : 0);
}

int undo_limit() {
    return platform::le16(prefs() + kUndoLimit);
}
// Kept as two bytes, low byte first: 300 is stored as 2C 01. 0 is a valid value and stands for no
// limit, as undo_text shows.
void set_undo_limit(int v) {
    uint8_t b[2];
    platform::put_le16(b, uint16_t(std::clamp(v, 0, kUndoLimitMax)));
    set_pref(kUndoLimit, b[0]);
    set_pref(kUndoLimit + 1, b[1]);
}
std::string undo_text(int v) {
    return v == 0 ? "No Limit" : std::to_string(v);
}

// Change routines.
void instrument_menu_changed(int) {
    environment::EnvObjects().refresh_request = true;
}
void backup_changed(int) {
    app::SetBackupCount(app::BackupCountSetting());
}
void position_display_changed(int) {
    PositionDisplayChanged();
}
// The new language has been stored by now, and the notice says when it takes effect. 4 is
// Japanese, which gets the text about the special font.
void language_changed(int language) {
    if (language == 4 || language == 10)
        app::ShowAlert(1, "[1][Please reboot ^P to activate new language.|The selected language requires a "
                          "specific 2 byte font.][OK]");
    else
        app::ShowAlert(1, "[1][Please reboot ^P|to activate new language.][OK]");
}
// Callbacks that other code may fill in through PreferencesWindowHooks. The change routines test a
// callback before they call it, so it may stay empty.
PreferencesHooks& hooks() {
    static PreferencesHooks h;
    return h;
}
void unified_engine_changed(int) {
    // fetch_or sets bit 0 and keeps requests that already wait in other bits.
    audio::AudioShared().reconfigure_request.fetch_or(1);
    if (hooks().unified_engine_changed) hooks().unified_engine_changed();
}
void qmv_changed(int) {
    if (hooks().apply_engine_timing) hooks().apply_engine_timing();
}
// The MIDI communication settings take effect by opening the ports again.
void ports_changed(int) {
    if (hooks().restart_midi_ports) hooks().restart_midi_ports();
}
// The ports are opened again at once, and the notice covers the part that needs a new start of the
// program.
void matesync_changed(int value) {
    ports_changed(value);
    app::ShowAlert(1, "[1][Changes take effect after|the next start of the program.][OK]");
}
void hide_inactive_changed(int) {
    RequestEngineSongSwitch();
}

void redraw_arrange(int) {
    PostMsg(564);
}
void automation_changed(int) {
    PostMsg(72);
}

constexpr int16_t kX = 8, kTop = 40;
// The y of a row: n rows of 18 below the top at 40, plus 12 for each group gap above it. row(14,
// 6) is 40 + 252 + 72 = 364.
constexpr int16_t row(int n, int groups) {
    return int16_t(kTop + n * kRowStep + groups * kGroupStep);
}
constexpr int16_t kFieldX = 330;

// The Communication page gives its places in pixels, not in rows: comm(50) is 93.
constexpr int16_t comm(int top) {
    return int16_t(kTop + 3 + top);
}
// Rows stand 20 apart from 38 on, so reset_row(1) is 58. The port choice and the box after it add
// another 14 to stand apart from the message boxes.
constexpr int16_t reset_row(int n) {
    return int16_t(kTop - 2 + n * (kCellHeight + 4));
}

// cell_handler calls get without testing it, so the score page's cell needs a routine although it
// has no value.
int no_value() {
    return 0;
}
// The score page's rows are the score editor's; this cell only takes the clicks on them.
constexpr int16_t kScorePageWidth = 480, kScorePageHeight = 400;

// A row's index is its cell number, in the grid as well as in the PreferencesCell functions, and
// index_of takes the first match by name, so names have to stay unique. Box and Number names are
// also drawn as labels, while a Choice shows its current text alone. The score cell has no set
// routine, so its clicks have to end in cell_handler.
const Cell kCells[] = {
    {"Page", Kind::Choice, -1, kX, 9, 300, page_value, set_page, page_text, 0, kPreferencesPages - 1},
    // Communication
    {"Use Unified Virtual and Classic MIDI Engine", Kind::Box, 0, kX, comm(50), 480, bit<336, 0x20, true>,
     set_bit<336, 0x20, true>, nullptr, 0, 1, unified_engine_changed},
    {"QMV", Kind::Box, 0, kX, comm(80), 180, bit<328, 0x08, false>, set_bit<328, 0x08, false>, nullptr, 0, 1,
     qmv_changed},
    {"MIDI Machine Control uses old Fostex Format instead of MMC", Kind::Box, 0, kX, comm(132), 480,
     bit<338, 0x01, true>, set_bit<338, 0x01, true>},
    {"External Stop ends Record Mode", Kind::Box, 0, kX, comm(147), 480, bit<339, 0x20, true>,
     set_bit<339, 0x20, true>},
    {"Always stop when opening song", Kind::Box, 0, kX, comm(162), 480, bit<339, 0x40, false>,
     set_bit<339, 0x40, false>},
    {"Use MATESYNC with PatchHaven or PatchRoamer if available", Kind::Box, 0, kX, comm(207), 480,
     bit<336, 0x08, true>, set_bit<336, 0x08, true>, nullptr, 0, 1, matesync_changed},
    {"Allow Song Position Pointer while playing", Kind::Box, 0, kX, comm(222), 480,
     bit<kResetPort, 0x08, false>, set_bit<kResetPort, 0x08, false>},
    {"QMV Version", Kind::Choice, 0, kX, comm(245), 300, field<kQmvVersion, 0x07>,
     set_field<kQmvVersion, 0x07>, name_of<kQmvVersions, 0>, 0, 1},
    // Reset Messages
    {"Control 123 (All Notes Off)", Kind::Box, 4, kX, reset_row(0), 300, bit<348, 0x01, false>,
     set_bit<348, 0x01, false>},
    {"Control 121 (Reset Controls)", Kind::Box, 4, kX, reset_row(1), 300, bit<348, 0x02, false>,
     set_bit<348, 0x02, false>},
    {"Control 64 off (Sustain)", Kind::Box, 4, kX, reset_row(2), 300, bit<348, 0x04, false>,
     set_bit<348, 0x04, false>},
    {"Control 4 (Foot Control) to zero", Kind::Box, 4, kX, reset_row(3), 300, bit<348, 0x08, false>,
     set_bit<348, 0x08, false>},
    {"Control 2 (Breath Control) to zero", Kind::Box, 4, kX, reset_row(4), 300, bit<348, 0x10, false>,
     set_bit<348, 0x10, false>},
    {"Control 1 (Modulation) to zero", Kind::Box, 4, kX, reset_row(5), 300, bit<348, 0x20, false>,
     set_bit<348, 0x20, false>},
    {"Channel Pressure to zero", Kind::Box, 4, kX, reset_row(6), 300, bit<348, 0x40, false>,
     set_bit<348, 0x40, false>},
    {"Pitch Bend to center position", Kind::Box, 4, kX, reset_row(7), 300, bit<348, 0x80, false>,
     set_bit<348, 0x80, false>},
    {"Reset Port", Kind::Choice, 4, kX, int16_t(reset_row(8) + 14), 300, field<kResetPort, 0x01>,
     set_field<kResetPort, 0x01>, name_of<kResetPorts, 0>, 0, 1},
    {"Send Used Instrument Settings On Reset", Kind::Box, 4, kX, int16_t(reset_row(9) + 14), 300,
     bit<kResetPort, 0x04, false>, set_bit<kResetPort, 0x04, false>},
    // Global
    {"Hide Windows of inactive songs", Kind::Box, 1, kX, row(0, 0), 480, bit<339, 0x80, false>,
     set_bit<339, 0x80, false>, nullptr, 0, 1, hide_inactive_changed},
    {"When Opening a song, ask to 'Close current Song(s)?'", Kind::Box, 1, kX, row(1, 0), 480,
     bit<337, 0x01, true>, set_bit<337, 0x01, true>},
    {"Empty Trash after Saving a Song", Kind::Box, 1, kX, row(2, 0), 480, bit<337, 0x08, true>,
     set_bit<337, 0x08, true>},
    {"'Export MIDI File...' saves single sequences as Format 0", Kind::Box, 1, kX, row(3, 0), 480,
     bit<325, 0x01, true>, set_bit<325, 0x01, true>},
    {"Add 'Last Edit Function' to sequence name", Kind::Box, 1, kX, row(4, 1), 480, bit<337, 0x40, true>,
     set_bit<337, 0x40, true>},
    {"Disable 'Swingloft' connection", Kind::Box, 1, kX, row(5, 1), 480, bit<339, 0x02, false>,
     set_bit<339, 0x02, false>},
    {"Disable Notification Sounds", Kind::Box, 1, kX, row(6, 1), 480, bit<13148, 0x02, false>,
     set_bit<13148, 0x02, false>},
    {"Enable Catch when sequencer starts", Kind::Box, 1, kX, row(7, 2), 480, bit<339, 0x10, true>,
     set_bit<339, 0x10, true>},
    {"Enable Catch when moving song position", Kind::Box, 1, kX, row(8, 2), 480, bit<325, 0x10, true>,
     set_bit<325, 0x10, true>},
    {"Allow Content Catch by Position if Catch and Link enabled", Kind::Box, 1, kX, row(9, 2), 480,
     bit<325, 0x20, true>, set_bit<325, 0x20, true>},
    {"Limit dragging to one direction in Matrix and Score", Kind::Box, 1, kX, row(10, 3), 480,
     bit<325, 0x80, false>, set_bit<325, 0x80, false>},
    {"Limit dragging to one direction in Arrange", Kind::Box, 1, kX, row(11, 3), 480, bit<325, 0x40, false>,
     set_bit<325, 0x40, false>},
    {"Double Click", Kind::Choice, 1, kX, row(12, 4), 320, field<kDoubleClick, 0x07>,
     set_field<kDoubleClick, 0x07>, name_of<kDoubleClicks, 0>, 0, 3},
    {"Auto Backup", Kind::Choice, 1, kX, row(13, 5), 320, signed_byte<app::prefbytes::kAutoBackup>,
     set_signed_byte<app::prefbytes::kAutoBackup>, name_of<kAutoBackups, -1>, -1, 6, backup_changed},
    {"Limit Multiple Undo Steps", Kind::Number, 1, kFieldX, row(14, 6), 80, undo_limit, set_undo_limit,
     undo_text, 0, kUndoLimitMax},
    // Display
    {"Wide Song Position Line", Kind::Box, 2, kX, row(0, 0), 480, bit<340, 0x01, true>,
     set_bit<340, 0x01, true>, nullptr, 0, 1, redraw_arrange},
    {"Display Middle C as C3 (Yamaha)", Kind::Box, 2, kX, row(1, 0), 480, bit<339, 0x08, true>,
     set_bit<339, 0x08, true>, nullptr, 0, 1, redraw_arrange},
    {"Allow 'All Objects' layer option in Environment", Kind::Box, 2, kX, row(2, 1), 480,
     bit<340, 0x10, false>, set_bit<340, 0x10, false>},
    {"Sort Instrument menu by Layers", Kind::Box, 2, kX, row(3, 1), 480, bit<337, 0x10, false>,
     set_bit<337, 0x10, false>, nullptr, 0, 1, instrument_menu_changed},
    {"Sort Instrument menu by Icons", Kind::Box, 2, kX, row(4, 1), 480, bit<337, 0x80, true>,
     set_bit<337, 0x80, true>, nullptr, 0, 1, instrument_menu_changed},
    {"Use hierarchical flip menus", Kind::Box, 2, kX, row(5, 1), 480, bit<13148, 0x01, true>,
     set_bit<13148, 0x01, true>},
    {"More colorful Arrange Objects", Kind::Box, 2, kX, row(6, 2), 480, bit<13148, 0x04, true>,
     set_bit<13148, 0x04, true>, nullptr, 0, 1, redraw_arrange},
    {"Muted Objects are textured", Kind::Box, 2, kX, row(7, 2), 480, bit<43278, 0x01, false>,
     set_bit<43278, 0x01, false>, nullptr, 0, 1, redraw_arrange},
    {"Display SMPTE Zeros as Spaces", Kind::Box, 2, kX, row(8, 2), 480, bit<340, 0x20, false>,
     set_bit<340, 0x20, false>, nullptr, 0, 1, position_display_changed},
    {"SMPTE Display", Kind::Choice, 2, kX, row(9, 3), 280, field<kSmpteDisplay, 0xFF>,
     set_field<kSmpteDisplay, 0xFF>, name_of<kSmpteDisplays, 0>, 0, 5, position_display_changed},
    {"Tempo Display", Kind::Choice, 2, kX, row(10, 3), 280, field<kTempoDisplay, 0xFF>,
     set_field<kTempoDisplay, 0xFF>, name_of<kTempoDisplays, 0>, 0, 3, position_display_changed},
    {"Clock Format", Kind::Choice, 2, kX, row(11, 3), 280, field<kClockFormat, 0xFF>,
     set_field<kClockFormat, 0xFF>, name_of<kClockFormats, 0>, 0, 7, redraw_arrange},
    {"Language", Kind::Choice, 2, kX, row(12, 3), 280, signed_byte<app::prefbytes::kLanguage>,
     set_signed_byte<app::prefbytes::kLanguage>, name_of<kLanguages, 1>, 1, 8, language_changed},
    {"Look", Kind::Choice, 2, kX, row(13, 3), 280, field<kLook, 0xFF>, set_field<kLook, 0xFF>,
     name_of<kLooks, 0>, 0, 1, redraw_arrange},
    {"Background Pattern In Arrange", Kind::Number, 2, kFieldX, row(14, 4), 60,
     field<kBackgroundPattern, 0xFF>, set_field<kBackgroundPattern, 0xFF>, nullptr, 0, 7, redraw_arrange},
    {"Plain Background In Arrange", Kind::Number, 2, kFieldX, row(15, 4), 60, field<kPlainBackground, 0xFF>,
     set_field<kPlainBackground, 0xFF>, nullptr, 0, 255, redraw_arrange},
    {"Automation Object Transparency In Arrange", Kind::Number, 2, kFieldX, row(16, 4), 60,
     field<kAutomationObject, 0xFF>, set_field<kAutomationObject, 0xFF>, nullptr, 0, 100, automation_changed},
    {"Automation Other Data Transparency In Arrange", Kind::Number, 2, kFieldX, row(17, 4), 60,
     field<kAutomationOther, 0xFF>, set_field<kAutomationOther, 0xFF>, nullptr, 0, 100, automation_changed},
    {"Score Page", Kind::ScorePage, kPrefsScorePage, kX, kTop, kScorePageWidth, no_value, nullptr},
};
constexpr int kCellCount = int(std::size(kCells));

int index_of(std::string_view name) {
    for (int i = 0; i < kCellCount; ++i)
        if (name == kCells[i].name) return i;
    return -1;
}
bool on_page(const Cell& c) {
    return c.page < 0 || c.page == window_state().page;
}
// Null for numbers outside the table, which includes the audio cells; audio_cell_of looks those
// up.
const Cell* cell_of(int i) {
    return i >= 0 && i < kCellCount ? &kCells[i] : nullptr;
}

using PrefsWindowState = CellGrid<kCellCount>;
// Declared ahead because the handler needs the grid to find an entry's index, while the grid is
// constructed with the handler.
PrefsWindowState& state();

int entry_index(const SpecEntry* e) {
    return state().index_of(e);
}

// The audio pages are the audio engine's lines over the block, laid out anew at each drawing.
constexpr int kAudioCellMax = 160;
constexpr int16_t kAudioFieldX = 270, kAudioFieldWidth = 200, kAudioLineWidth = 480;
// Holds its own copy of the engine's line, so it does not depend on the vector that
// build_audio_page works from. x and y count from the page's corner, field_x from the cell's left
// edge. unit_of is an index into the same array, -1 for a cell that is not a unit's text.
struct AudioCell {
    audio::PrefsLine line;
    int16_t x = 0, y = 0, width = 0;
    int16_t field_x = 0, field_width = kAudioFieldWidth; // a popup's or number's field in the cell
    bool used = false;
    int unit_of = -1; // a unit's text: the cell of its number
};
// A page taller than the window goes into two columns of compact lines.
constexpr int16_t kAudioBottom = 440, kCompactStep = 17, kColumnWidth = 242, kCompactFieldX = 140,
                  kCompactFieldWidth = 96;
// The surround page's grid: three columns 80 pixels apart, the speaker's name before its field.
constexpr int16_t kSurroundCellWidth = 76, kSurroundFieldX = 28;
// One table for drawing, hit tests and clicks. build_audio_page rewrites it in place, so a pointer
// to a cell keeps its meaning only until the next build.
struct AudioPageState {
    AudioCell cells[kAudioCellMax];
    int count = 0;
};
AudioPageState& audio_page() {
    static AudioPageState s;
    return s;
}
// A range test, so the audio, driver and surround pages have to be numbered in one unbroken run.
bool is_audio_page(int page) {
    return page >= kPrefsAudioPage && page <= kPrefsSurroundPage;
}
// A text's width in the page's font. Hit tests walk the page without a device to measure on, so
// they take the widths the last drawing measured, and the cells stand where they were drawn.
int32_t page_text_width(const std::string& text) {
    // Keyed by the text alone, so the caller has to set the page's font first, as build_audio_page
    // does. A text not yet measured is estimated as its bytes times char_width.
    static std::map<std::string, int32_t> measured;
    if (app::Gdi().device) return measured[text] = app::TextWidth(text);
    const auto at = measured.find(text);
    return at != measured.end() ? at->second : int32_t(text.size()) * app::Gdi().char_width;
}

// Works in stages: a place for each line, then the fields of a column, then the unit texts, which
// depend on the final fields. Each line adds one cell, so the cells follow the engine's order. On
// a page without audio lines the table is left empty.
void build_audio_page() {
    AudioPageState& a = audio_page();
    for (AudioCell& c : a.cells)
        c = AudioCell{};
    a.count = 0;
    const int page = window_state().page;
    if (!is_audio_page(page)) return;
    std::vector<audio::PrefsLine> lines;
    if (page == kPrefsAudioPage)
        lines = audio::AudioPrefsPage(kX, kTop);
    else if (page == kPrefsSurroundPage)
        lines = audio::SurroundPrefsPage(kX, kTop, 0);
    else
        lines = audio::AudioDriverPrefsPage(kX, kTop, page - kPrefsDriverPage);
    // The surround page keeps its grid of speakers.
    const bool compact =
        page != kPrefsSurroundPage && !lines.empty() && lines.back().y + kCellHeight > kAudioBottom;
    int16_t column = 0, y = kTop;
    // Compact lines that all fit one column take the whole line's width.
    int rows = 0;
    // Neighbouring lines with the same y count as one row, as a number and its unit do.
    for (size_t n = 0; n < lines.size(); ++n)
        if (n == 0 || lines[n].y != lines[n - 1].y) ++rows;
    // From 40 down to 440 a column holds 23 rows of 17 pixels: the 23rd ends at 430, and a 24th
    // would end at 447.
    const bool two_columns = compact && kTop + (rows - 1) * kCompactStep + kCellHeight > kAudioBottom;
    const int32_t previous_size = app::SetFontSize(kTextSize);
    // A page longer than the table shows its first lines.
    for (size_t n = 0; n < lines.size(); ++n) {
        const audio::PrefsLine& l = lines[n];
        if (a.count == kAudioCellMax) break;
        // A unit's text stands after the field of the number on its row.
        if (l.kind == audio::PrefsLineKind::Text && n > 0 && a.count > 0 && lines[n - 1].y == l.y &&
            (lines[n - 1].kind == audio::PrefsLineKind::Number ||
             lines[n - 1].kind == audio::PrefsLineKind::Popup)) {
            AudioCell& c = a.cells[a.count++];
            c.line = l;
            // count has already gone up for this cell, so count - 2 is the one before it, which
            // holds the number or popup.
            c.unit_of = a.count - 2;
            c.used = true;
            continue;
        }
        AudioCell& c = a.cells[a.count++];
        c.line = l;
        const bool small = l.kind == audio::PrefsLineKind::Text || l.kind == audio::PrefsLineKind::Frame;
        const int16_t indent = int16_t(std::clamp(l.x - kX, 0, 160));
        if (page == kPrefsSurroundPage && (l.family >= 0 || l.kind == audio::PrefsLineKind::Frame ||
                                           l.kind == audio::PrefsLineKind::Button)) {
            // A speaker's cell (or a preset button) takes its column of the grid only.
            c.x = int16_t(l.x);
            c.y = int16_t(l.y);
            c.width = kSurroundCellWidth;
            c.field_x = kSurroundFieldX;
            c.field_width = int16_t(kSurroundCellWidth - kSurroundFieldX - 2);
        } else if (!compact) {
            c.x = int16_t(l.x);
            c.y = int16_t(l.y);
            c.width = small ? int16_t(80) : int16_t(kAudioLineWidth - indent);
            // Taking the indent out again lines the fields up: with an indent of 30 the cell
            // starts at 38 and its field 240 further on, at 278, the same as without an indent.
            // Beyond an indent of 150 the label still gets 120 pixels.
            c.field_x = int16_t(std::max(kAudioFieldX - indent, 120));
        } else {
            // The break happens once, when the first column has no room for another cell of 16
            // pixels.
            if (y + kCellHeight > kAudioBottom && column == 0) {
                column = 1;
                y = kTop;
            }
            // Indents are cut to 16 here to save width. field_x takes the same amount off again,
            // so the fields of a column start level.
            c.x = int16_t(kX + column * kColumnWidth + std::min<int16_t>(indent, 16));
            c.y = y;
            y = int16_t(y + kCompactStep);
            c.width = two_columns ? int16_t(kColumnWidth - 6 - std::min<int16_t>(indent, 16))
                                  : int16_t(kAudioLineWidth - std::min<int16_t>(indent, 16));
            c.field_x = int16_t(kCompactFieldX - std::min<int16_t>(indent, 16));
            c.field_width = kCompactFieldWidth;
        }
        c.used = true;
    }
    // The fields of a column line up after its longest label (where the lines keep room for them),
    // and a popup's field shows its longest choice where the line has the room.
    auto field_cell = [](const AudioCell& c) {
        return c.line.kind == audio::PrefsLineKind::Popup || c.line.kind == audio::PrefsLineKind::Number;
    };
    // The surround page is left out because its grid already fixes the fields.
    for (int column_index = 0; column_index < 2 && page != kPrefsSurroundPage; ++column_index) {
        auto in_column = [&](const AudioCell& c) {
            return field_cell(c) && c.unit_of < 0 && (c.x >= kX + kColumnWidth) == (column_index == 1);
        };
        // The furthest right start that a label in this column asks for, counted from the page's
        // corner. A label 150 wide in a cell at 8 with field_x 140 asks for 8 + 156 = 164.
        int32_t left = 0;
        for (int k = 0; k < a.count; ++k) {
            const AudioCell& c = a.cells[k];
            if (in_column(c))
                left = std::max(left, c.x + std::max<int32_t>(c.field_x, page_text_width(c.line.text) + 6));
        }
        for (int k = 0; k < a.count; ++k) {
            AudioCell& c = a.cells[k];
            // A cell that would have less than 40 pixels left for its field keeps the place it
            // had.
            if (!in_column(c) || c.width - (left - c.x) < 40) continue;
            c.field_x = int16_t(left - c.x);
            c.field_width = int16_t(std::min<int32_t>(c.field_width, c.width - c.field_x));
            int32_t longest = 0;
            for (const std::string& item : c.line.items)
                longest = std::max(longest, page_text_width(item) + 8);
            // The field may grow up to the right edge of its cell but not beyond.
            if (longest > c.field_width)
                c.field_width = int16_t(std::min<int32_t>(longest, c.width - c.field_x));
        }
    }
    // A unit's text stands after the field of the number on its row.
    for (int k = 0; k < a.count; ++k) {
        AudioCell& c = a.cells[k];
        if (c.unit_of < 0) continue;
        const AudioCell& field = a.cells[c.unit_of];
        // This has to wait until the loop above has settled field_x and field_width. The unit then
        // stands 6 pixels after the field.
        c.x = int16_t(field.x + field.field_x + field.field_width + 6);
        c.y = field.y;
        c.width = int16_t(std::max<int32_t>(page_text_width(c.line.text) + 4, 24));
    }
    // The font size is shared drawing state, so the caller gets its own back. The early return
    // above comes before the change.
    app::SetFontSize(previous_size);
}
// Audio cells are numbered from the end of the table, so taking the table's size off gives the
// index on the page. The result points into the shared table and has to be copied before anything
// builds the page again.
const AudioCell* audio_cell_of(int cell) {
    const int i = cell - int(std::size(kCells));
    const AudioPageState& a = audio_page();
    return i >= 0 && i < a.count && is_audio_page(window_state().page) ? &a.cells[i] : nullptr;
}
int audio_value(const audio::PrefsLine& l) {
    return audio::PrefsLineValue(l, prefs());
}
// The text a line shows for its stored value. A popup's index counts from the line's minimum, and
// a value outside its items shows "-".
std::string audio_text(const audio::PrefsLine& l) {
    using K = audio::PrefsLineKind;
    if (l.kind == K::Switch) return audio::PrefsLineChecked(l, prefs()) ? "on" : "off";
    if (l.kind == K::Popup) {
        const int i = audio_value(l) - l.minimum;
        return i >= 0 && i < int(l.items.size()) ? l.items[size_t(i)] : "-";
    }
    if (l.kind == K::Number) return std::to_string(audio_value(l));
    if (l.kind == K::Text && l.offset != 0) {
        const char* text = reinterpret_cast<const char*>(prefs() + l.offset);
        // The stored text may fill its 8 bytes with no zero at the end, hence strnlen with a
        // limit.
        return std::string(text, strnlen(text, 8));
    }
    return l.text;
}
// Picks out the switches in the 4 bytes of enabled families, because audio_set answers them with
// AudioFamilyToggled instead of the general reaction.
bool is_family_switch(const audio::PrefsLine& l) {
    return l.kind == audio::PrefsLineKind::Switch && l.family >= 0 &&
           l.offset >= audio::prefs::kFamiliesEnabled && l.offset < audio::prefs::kFamiliesEnabled + 4;
}
// Stores a popup's or number's value as the line keeps it, then runs the line's reaction.
void audio_set(const audio::PrefsLine& l, int v) {
    using K = audio::PrefsLineKind;
    // Offset 0 means that the line has nothing stored in the block.
    if (l.offset == 0) return;
    if (l.kind == K::Switch) {
        const bool set = l.inverted ? !v : v;
        set_pref(l.offset, set ? uint8_t(prefs()[l.offset] | l.bit) : uint8_t(prefs()[l.offset] & ~l.bit));
        if (is_family_switch(l))
            audio::AudioFamilyToggled(l.family);
        else
            audio::AudioPrefsChanged(l.object, l.family);
        return;
    }
    v = std::clamp(v, l.minimum, l.maximum);
    // For a popup a bit of 2 is no mask but says that the value is stored doubled: 3 goes into the
    // block as 6. The reaction still gets the plain index, counted from the minimum.
    const bool doubled = l.kind == K::Popup && l.bit == 2;
    set_pref(l.offset, uint8_t(doubled ? v * 2 : v));
    audio::AudioPrefsChanged(l.object, l.family, v - l.minimum);
}
// A bounce extension is typed into an in-place field; its 8 bytes are kept zero-padded.
char g_extension_text[9];
// Also tells whether an entry is in progress; 0 means none.
uint32_t g_extension_offset = 0;
// Runs when the typing ends. The offset was noted when the field opened, so no cell is needed,
// which matters because the table may have been built again meanwhile. Clearing it makes a second
// call do nothing.
void extension_typed() {
    if (g_extension_offset == 0) return;
    const size_t n = strnlen(g_extension_text, 8);
    for (size_t i = 0; i < 8; ++i)
        set_pref(g_extension_offset + uint32_t(i), i < n ? uint8_t(g_extension_text[i]) : 0);
    g_extension_offset = 0;
    redraw_open();
}
// The text is copied into a buffer of 9 bytes, 8 characters and a zero, and edited there; the
// block changes when extension_typed runs. The rectangle adds the corner of the last walk, so the
// entry stands over the drawn field.
void open_extension_field(const AudioCell& c) {
    const char* text = reinterpret_cast<const char*>(prefs() + c.line.offset);
    std::snprintf(g_extension_text, sizeof g_extension_text, "%.*s", int(strnlen(text, 8)), text);
    g_extension_offset = c.line.offset;
    const WindowState& w = window_state();
    const int32_t rect[4] = {w.origin_x + c.x + c.field_x, w.origin_y + c.y, c.field_width, kCellHeight};
    SpecBeginTextEntry(g_extension_text, 8, rect);
    EntryField().end_routine = extension_typed;
}

// A popup's names below its field; the chosen index, -1 when none was chosen.
int choose_below(const std::vector<std::string>& items, int current, int32_t x, int32_t y) {
    const WindowState& w = window_state();
    return ChooseFromPopup(items, current, w.origin_x + x, w.origin_y + y + kCellHeight);
}

// Works out the new value by the line's kind and stores it with audio_set. The page is then laid
// out again, since the lines come from the engine and may differ after its reaction. Lines that
// hold no value return without a redraw.
void audio_click(const AudioCell& c, bool back) {
    using K = audio::PrefsLineKind;
    const audio::PrefsLine& l = c.line;
    if (l.kind == K::Popup && !back) {
        // The primary button opens the popup's list; the secondary one steps back through it.
        const int chosen = choose_below(l.items, audio_value(l) - l.minimum, c.x + c.field_x, c.y);
        if (chosen < 0) return;
        if (l.minimum + chosen != audio_value(l)) audio_set(l, l.minimum + chosen);
    } else if (l.kind == K::Switch) {
        audio_set(l, !audio::PrefsLineChecked(l, prefs()));
    } else if (l.kind == K::Popup || l.kind == K::Number) {
        // For a Number a bit of 2 means steps of two.
        const int step = l.kind == K::Number && l.bit == 2 ? 2 : 1;
        const int v = audio_value(l);
        int next;
        if (l.kind == K::Popup) {
            // Going back adds span - 1, which keeps the sum from turning negative: from the first
            // of four choices, (0 + 3) % 4 gives the last. A stored value out of range starts
            // again at the minimum.
            const int span = l.maximum - l.minimum + 1;
            next = v < l.minimum || v > l.maximum
                       ? l.minimum
                       : l.minimum + (v - l.minimum + (back ? span - 1 : 1)) % span;
        } else {
            next = std::clamp(v + (back ? -step : step), l.minimum, l.maximum);
        }
        if (next != v) audio_set(l, next);
    } else {
        return;
    }
    build_audio_page();
    redraw_open();
}

// x and y are the cell's corner in the window. The cell's size comes from Port(), while the
// field's place and width come from the layout. Erasing the whole cell first removes what a longer
// text left behind.
void draw_audio_cell(const AudioCell& c, int32_t x, int32_t y) {
    using K = audio::PrefsLineKind;
    const PortState& p = Port();
    app::EraseBox(x, y, p.cell_width, p.cell_height);
    const int32_t previous = app::SetFontSize(kTextSize);
    const audio::PrefsLine& l = c.line;
    switch (l.kind) {
    case K::Switch:
        app::FrameBox(x + 1, y + 2, 12, 12);
        if (audio::PrefsLineChecked(l, prefs())) {
            app::DrawLine(x + 3, y + 4, x + 10, y + 11);
            app::DrawLine(x + 10, y + 4, x + 3, y + 11);
        }
        app::DrawStringTransparent(x + 20, y + 1, l.text);
        break;
    case K::Popup:
    case K::Number: {
        app::DrawStringTransparent(x, y + 1, l.text);
        const int32_t fx = x + c.field_x;
        // Erased after the label is drawn, so a label that runs too long is cut off at the field.
        app::EraseBox(fx, y, c.field_width, p.cell_height);
        PortDrawSunkenFrame(fx, y, c.field_width, p.cell_height);
        app::DrawString(fx + 3, y + 1, audio_text(l));
        break;
    }
    case K::Button: {
        const int32_t w = std::min<int32_t>(160, p.cell_width);
        PortDrawRaisedFrame(x, y, w, p.cell_height);
        PortDrawTextRect(x + 2, y + 1, w - 4, p.cell_height - 2, 0, l.text, 0);
        break;
    }
    case K::Text:
        app::DrawStringTransparent(x, y + 1, l.text);
        if (l.offset != 0 && window_state().page == kPrefsSurroundPage) {
            // A bounce extension: the speaker's name, then its text of up to 8 characters.
            const int32_t fx = x + c.field_x;
            app::EraseBox(fx, y, c.field_width, p.cell_height);
            PortDrawSunkenFrame(fx, y, c.field_width, p.cell_height);
            app::DrawString(fx + 3, y + 1, audio_text(l));
        }
        break;
    case K::Frame:
        PortDrawSunkenFrame(x, y, p.cell_width, p.cell_height);
        app::DrawStringTransparent(x + 3, y + 1, l.text);
        break;
    default:
        app::DrawStringTransparent(x, y + 1, l.text);
        break;
    }
    app::SetFontSize(previous);
}

using AudioGrid = CellGrid<kAudioCellMax>;
AudioGrid& audio_grid();

int32_t audio_handler(int32_t event, int32_t a, int32_t b, SpecEntry* e, uint8_t*) {
    const int i = audio_grid().index_of(e);
    // The page may have fewer lines than at the last walk, so an entry's index is checked against
    // the current count.
    if (i < 0 || i >= audio_page().count) return 0;
    const AudioCell& c = audio_page().cells[i];
    switch (event) {
    case kValueDraw:
        if (Port().drawing) draw_audio_cell(c, a, b);
        return 0;
    case kValueGet:
        return c.line.kind == audio::PrefsLineKind::Switch ? audio::PrefsLineChecked(c.line, prefs())
                                                           : audio_value(c.line);
    case kValueMinimum:
        return c.line.minimum;
    case kValueMaximum:
        return c.line.maximum;
    case kValueClick:
        // Adding the table's size turns the grid's index into the common cell number. Bit 0x2 of
        // the mouse keys, the secondary button, asks for a step back.
        PreferencesCellClick(int(std::size(kCells)) + i, app::Mouse().lastMouseKeys & 0x2);
        return 1;
    default:
        return 0;
    }
}

// The grid is constructed with a root routine, but the audio cells are walked from
// preferences_proc, so there is nothing to do here.
void audio_proc(SpecEntry*, int32_t, int32_t, uint8_t*) {}

AudioGrid& audio_grid() {
    static AudioGrid g(audio_handler, audio_proc);
    return g;
}

} // namespace

// Numbers 1 to 3 are styles of one fill routine, 4 to 7 have routines of their own, and other
// numbers are drawn as style 0.
void DrawPrimitiveByKind(int kind, int32_t x, int32_t y, int32_t width, int32_t height) {
    switch (kind) {
    case 1:
    case 2:
    case 3:
        PortFillBackgroundStyle(kind, x, y, width, height);
        break;
    case 4:
        PortFillPattern1(x, y, width, height);
        break;
    case 5:
        PortFillPattern2(x, y, width, height);
        break;
    case 7:
        PortFillPattern3(x, y, width, height);
        break;
    case 6:
        PortFillAltBackground(x, y, width, height);
        break;
    default:
        PortFillBackgroundStyle(0, x, y, width, height);
        break;
    }
}

namespace {

// Number cells get their field drawn here but not their label, which preferences_proc puts to the
// left of the cell.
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
    } else if (c.get == field<kBackgroundPattern, 0xFF>) {
        // The pattern's sample stands for its number.
        PortDrawSunkenFrame(x, y, p.cell_width, p.cell_height);
        // The cell is recognised by its getter, not by its name or number, so moving or renaming
        // its row changes nothing here. The sample is 2 pixels smaller on each side to leave the
        // frame visible.
        DrawPrimitiveByKind(c.get(), x + 2, y + 2, p.cell_width - 4, p.cell_height - 4);
    } else {
        PortDrawSunkenFrame(x, y, p.cell_width, p.cell_height);
        app::DrawString(x + 3, y + 1, PreferencesCellText(index));
    }
    app::SetFontSize(previous);
}

// Answers the grid's events for the cells of the table. A walk also serves hit tests, so drawing
// depends on Port().drawing. The score page's cell draws nothing here because preferences_proc
// draws that page as a whole.
int32_t cell_handler(int32_t event, int32_t a, int32_t b, SpecEntry* e, uint8_t*) {
    const int index = entry_index(e);
    const Cell* c = cell_of(index);
    if (!c) return 0;
    switch (event) {
    case kValueDraw:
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
            if (score::ScorePreferencesPageClick(Port().object_x, Port().object_y, Hits().mouse_x,
                                                 Hits().mouse_y,
                                                 gui::GetAsyncKeyState(gui::VK_SHIFT) < 0 ? -1 : 1))
                redraw_open();
            // Handled whether or not a row was hit. Going on to PreferencesCellClick would lead to
            // the set routine this cell does not have.
            return 1;
        }
        PreferencesCellClick(index, app::Mouse().lastMouseKeys & 0x2);
        return 1;
    default:
        return 0;
    }
}

// The root routine, run for drawing and for hit tests alike. It notes the page's corner for the
// popups and the extension field, then walks the cells of the current page. Whatever paints
// depends on Port().drawing.
void preferences_proc(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    if (Port().drawing) UpdateSystemColors();
    window_state().origin_x = x, window_state().origin_y = y;
    if (Port().drawing) {
        // The labels of the fields stand left of them.
        const int32_t previous = app::SetFontSize(kTextSize);
        // A Number's cell covers just its field at x 330, so its name is drawn here at the left
        // margin.
        for (const Cell& c : kCells)
            if (on_page(c) && c.kind == Kind::Number) app::DrawStringTransparent(x + kX, y + c.y + 1, c.name);
        app::SetFontSize(previous);
    }
    // A walk takes one height for its cells, so the score page's cell, 400 high, gets a walk of
    // its own after the rows of 16.
    state().walk(kCells, x, y, kCellHeight,
                 [](const Cell& c) { return on_page(c) && c.kind != Kind::ScorePage; });
    state().walk(kCells, x, y, kScorePageHeight,
                 [](const Cell& c) { return on_page(c) && c.kind == Kind::ScorePage; });
    const int page = window_state().page;
    if (page == kPrefsScorePage && Port().drawing) {
        const int32_t previous = app::SetFontSize(kTextSize);
        // Drawn at the same corner as the score page's cell, (8, 40), so that the row a click
        // finds is the row on the screen.
        score::ScorePreferencesPage(x + kX, y + kTop);
        app::SetFontSize(previous);
    }
    if (is_audio_page(page)) {
        // Built before the walk, for hit tests too, so the cells match the lines the engine gives
        // at this moment.
        build_audio_page();
        audio_grid().walk(audio_page().cells, x, y, kCellHeight, [](const AudioCell& c) { return c.used; });
    }
}

PrefsWindowState& state() {
    static PrefsWindowState s(cell_handler, preferences_proc);
    return s;
}

} // namespace

void* OpenPreferencesWindow() {
    app::WindowRecord* r =
        OpenEditorWindow("Preferences", &state().root, kPreferencesKey, 30, 30, kPreferencesWidth,
                         kPreferencesHeight, kSpecWindowWrap | kSpecWindowCentred);
    // Without a new record, a window that is already open is redrawn, so that it shows the page
    // now chosen.
    if (!r) redraw_open();
    audio::AudioShared().driver_state = 1;
    return r;
}

void OpenPreferencesAtPage(int page) {
    WindowState& s = window_state();
    // A request for the driver page leaves the second driver page in place when that one is
    // showing.
    if (!(page == kPrefsDriverPage && s.page == kPrefsDriver2Page)) set_page(page);
    OpenPreferencesWindow();
}

int PreferencesPage() {
    return window_state().page;
}

// Finds a cell of the page now shown by its name, or an audio line by its text; a name from
// another page gives -1. The number of an audio cell holds while the page and its lines stay the
// same, since it is a position in the current layout.
int PreferencesCellOf(const std::string& name) {
    const int i = index_of(name);
    if (i >= 0 && on_page(kCells[i])) return i;
    if (!is_audio_page(window_state().page)) return -1;
    build_audio_page();
    const AudioPageState& a = audio_page();
    for (int k = 0; k < a.count; ++k)
        if (a.cells[k].line.text == name) return kCellCount + k;
    return -1;
}

PreferencesHooks& PreferencesWindowHooks() {
    return hooks();
}

// The place counts from the page's corner, and the field's x from the cell. For a table cell or a
// number past the page's lines the result is false and place is left untouched.
bool PreferencesAudioCellPlace(int cell, PreferencesCellPlace& place) {
    const AudioCell* a = audio_cell_of(cell);
    if (!a) return false;
    place = PreferencesCellPlace{a->x, a->y, a->field_x, a->field_width};
    return true;
}

// An unknown number gives an empty text. A table cell can be read while another page is showing;
// an audio cell cannot.
std::string PreferencesCellText(int cell) {
    if (const AudioCell* a = audio_cell_of(cell)) return audio_text(a->line);
    const Cell* c = cell_of(cell);
    if (!c) return "";
    const int v = c->get();
    if (c->kind == Kind::Box) return v ? "on" : "off";
    return c->text ? c->text(v) : std::to_string(v);
}

void PreferencesCellSet(int cell, int value) {
    if (const AudioCell* a = audio_cell_of(cell)) {
        // Copied because the pointer leads into the table that build_audio_page overwrites, while
        // audio_set still uses the line after the value has been stored.
        const audio::PrefsLine line = a->line;
        audio_set(line, value);
        build_audio_page();
        redraw_open();
        return;
    }
    const Cell* c = cell_of(cell);
    if (!c || !on_page(*c)) return;
    const int v = std::clamp(value, c->minimum, c->maximum);
    // An equal value ends here, so a notice or a restart of the MIDI ports does not come without a
    // real change.
    if (v == c->get()) return;
    // Stored before the reaction runs, so that whatever changed calls finds the new value in the
    // block.
    c->set(v);
    if (c->changed) c->changed(v);
    redraw_open();
}

void PreferencesCellClick(int cell, bool back) {
    if (const AudioCell* a = audio_cell_of(cell)) {
        // A Text line with an offset is a bounce extension, which is typed instead of stepped.
        if (a->line.kind == audio::PrefsLineKind::Text && a->line.offset != 0) {
            open_extension_field(*a);
            return;
        }
        // Copied because the table can be built again before audio_click is done with the line,
        // for instance if the page is redrawn while a list is open.
        const AudioCell cell = *a;
        audio_click(cell, back);
        return;
    }
    const Cell* c = cell_of(cell);
    if (!c || !on_page(*c)) return;
    const int v = c->get();
    int next;
    if (c->kind == Kind::Box) {
        next = !v;
    } else if (c->kind == Kind::Choice && !back && c->text) {
        // The primary button opens the popup's list; the secondary one steps back through it.
        std::vector<std::string> items;
        for (int k = c->minimum; k <= c->maximum; ++k)
            items.push_back(c->text(k));
        // The list counts from 0 and the value from minimum. For Auto Backup, item 0 is -1, and
        // choosing item 3 gives 2.
        const int chosen = choose_below(items, v - c->minimum, c->x, c->y);
        if (chosen < 0) return;
        next = c->minimum + chosen;
    } else if (c->kind == Kind::Choice) {
        // Choices go round; a stored value out of the list starts again at the first.
        const int span = c->maximum - c->minimum + 1;
        // Auto Backup has a span of 8, so a step back from -1 gives -1 + (0 + 7) % 8 = 6, the last
        // choice.
        next = v < c->minimum || v > c->maximum
                   ? c->minimum
                   : c->minimum + (v - c->minimum + (back ? span - 1 : 1)) % span;
    } else {
        // Numbers do not go round. A step back from an undo limit of 0 stays at 0, and
        // PreferencesCellSet then finds nothing to change.
        next = std::clamp(v + (back ? -c->step : c->step), c->minimum, c->maximum);
    }
    PreferencesCellSet(cell, next);
}

} // namespace mizar::view
