#include "viewengine/preferences_window.h"

#include "app/documents.h"
#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/platform/preference_readers.h"
#include "app/platform/preferences_block.h"
#include "app/window_record.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "viewengine/draw/widget_draw.h"
#include "viewengine/cell_grid.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/spec_window.h"
#include "viewengine/widgets.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace mizar::view {

namespace {

constexpr uint32_t kPreferencesKey = 0x50524546;
constexpr int32_t kCellHeight = 16, kTextSize = 100, kRowStep = 18, kGroupStep = 12;
constexpr uint32_t kDoubleClick = 8837, kClockFormat = 8847, kLook = 8849, kSmpteDisplay = 347,
                   kTempoDisplay = 346, kUndoLimit = 43276, kBackgroundPattern = 43274,
                   kPlainBackground = 8204, kAutomationObject = 43186, kAutomationOther = 43187;
constexpr int kUndoLimitMax = 10000;

constexpr const char* kPageNames[kPreferencesPages] = {"Communication", "Global",         "Display",
                                                       "Score",         "Reset Messages", "Audio",
                                                       "Audio Driver",  "Audio Driver 2", "Surround"};
constexpr const char* kDoubleClicks[] = {"Double Click Sequence to open Score Edit in Arrange",
                                         "Double Click Sequence to open Event Edit in Arrange",
                                         "Double Click Sequence to open Matrix Edit in Arrange",
                                         "Double Click Sequence to open Hyper Edit in Arrange"};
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
constexpr const char* kLanguages[] = {"Default Language",
                                      "English",
                                      "Deutsch",
                                      "Japanese",
                                      "Fran\xC3\xA7"
                                      "ais",
                                      "Nederlands",
                                      "Espa\xC3\xB1ol",
                                      "Italiano",
                                      "(reserved)",
                                      "(reserved)"};
constexpr const char* kLooks[] = {"Version 5 Look", "Version 3.x Look"};

struct WindowState {
    int page = kPrefsGlobalPage;
};
WindowState& window_state() {
    static WindowState s;
    return s;
}

uint8_t* prefs() {
    return app::Preferences().bytes;
}
void set_pref(uint32_t at, uint8_t v) {
    if (prefs()[at] == v) return;
    prefs()[at] = v;
    app::MarkPreferencesChanged();
}

void redraw_open() {
    if (app::WindowRecord* r = SpecWindow().record; r && r->window)
        gui::InvalidateRect(r->window, nullptr, false);
}

enum class Kind : uint8_t { Box, Choice, Number };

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

template <uint32_t At, uint8_t Mask, bool Inverted> int bit() {
    const bool set = prefs()[At] & Mask;
    return Inverted ? !set : set;
}
template <uint32_t At, uint8_t Mask, bool Inverted> void set_bit(int on) {
    const bool set = Inverted ? !on : on;
    set_pref(At, set ? uint8_t(prefs()[At] | Mask) : uint8_t(prefs()[At] & ~Mask));
}
template <uint32_t At, uint8_t Mask> int field() {
    return prefs()[At] & Mask;
}
template <uint32_t At, uint8_t Mask> void set_field(int v) {
    set_pref(At, uint8_t((prefs()[At] & ~Mask) | (v & Mask)));
}
template <uint32_t At> int signed_byte() {
    return int8_t(prefs()[At]);
}
template <uint32_t At> void set_signed_byte(int v) {
    set_pref(At, uint8_t(int8_t(v)));
}

// A name list's entry for a value; a stored value out of the list shows "-".
template <const auto& List, int Minimum> std::string name_of(int v) {
    const int i = v - Minimum;
    return i >= 0 && i < int(std::size(List)) ? List[i] : "-";
}

int page_value() {
    return window_state().page;
}
void set_page(int p) {
    window_state().page = std::clamp(p, 0, kPreferencesPages - 1);
}
std::string page_text(int p) {
    return p >= 0 && p < kPreferencesPages ? kPageNames[p] : kPageNames[0];
}

int undo_limit() {
    return platform::le16(prefs() + kUndoLimit);
}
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
    PostMsg(1046);
    PostMsg(1047);
    PostMsg(564);
}
void language_changed(int language) {
    if (language == 4 || language == 10)
        app::ShowAlert(1, "[1][Please reboot ^P to activate new language.|The selected language requires a "
                          "specific 2 byte font.][OK]");
    else
        app::ShowAlert(1, "[1][Please reboot ^P|to activate new language.][OK]");
}
void redraw_arrange(int) {
    PostMsg(564);
}
void automation_changed(int) {
    PostMsg(72);
}

constexpr int16_t kX = 8, kTop = 40;
constexpr int16_t row(int n, int groups) {
    return int16_t(kTop + n * kRowStep + groups * kGroupStep);
}
constexpr int16_t kFieldX = 330;

const Cell kCells[] = {
    {"Page", Kind::Choice, -1, kX, 9, 300, page_value, set_page, page_text, 0, kPreferencesPages - 1},
    // Global
    {"Hide Windows of inactive songs", Kind::Box, 1, kX, row(0, 0), 480, bit<339, 0x80, false>,
     set_bit<339, 0x80, false>},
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
const Cell* cell_of(int i) {
    return i >= 0 && i < kCellCount ? &kCells[i] : nullptr;
}

using PrefsWindowState = CellGrid<kCellCount>;
PrefsWindowState& state();

int entry_index(const SpecEntry* e) {
    return state().index_of(e);
}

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
    } else {
        PortDrawSunkenFrame(x, y, p.cell_width, p.cell_height);
        app::DrawString(x + 3, y + 1, PreferencesCellText(index));
    }
    app::SetFontSize(previous);
}

int32_t cell_handler(int32_t event, int32_t a, int32_t b, SpecEntry* e, uint8_t*) {
    const int index = entry_index(e);
    const Cell* c = cell_of(index);
    if (!c) return 0;
    switch (event) {
    case kValueDraw:
        if (Port().drawing) draw_cell(*c, index, a, b);
        return 0;
    case kValueGet:
        return c->get();
    case kValueMinimum:
        return c->minimum;
    case kValueMaximum:
        return c->maximum;
    case kValueClick:
        PreferencesCellClick(index, app::Mouse().lastMouseKeys & 0x2);
        return 1;
    default:
        return 0;
    }
}

void preferences_proc(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    if (Port().drawing) {
        // The labels of the fields stand left of them.
        const int32_t previous = app::SetFontSize(kTextSize);
        for (const Cell& c : kCells)
            if (on_page(c) && c.kind == Kind::Number) app::DrawStringTransparent(x + kX, y + c.y + 1, c.name);
        app::SetFontSize(previous);
    }
    state().walk(kCells, x, y, kCellHeight, [](const Cell& c) { return on_page(c); });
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
    if (!r) redraw_open();
    return r;
}

void OpenPreferencesAtPage(int page) {
    WindowState& s = window_state();
    if (!(page == kPrefsDriverPage && s.page == kPrefsDriver2Page)) set_page(page);
    OpenPreferencesWindow();
}

int PreferencesPage() {
    return window_state().page;
}

int PreferencesCellOf(const std::string& name) {
    const int i = index_of(name);
    return i >= 0 && on_page(kCells[i]) ? i : -1;
}

std::string PreferencesCellText(int cell) {
    const Cell* c = cell_of(cell);
    if (!c) return "";
    const int v = c->get();
    if (c->kind == Kind::Box) return v ? "on" : "off";
    return c->text ? c->text(v) : std::to_string(v);
}

void PreferencesCellSet(int cell, int value) {
    const Cell* c = cell_of(cell);
    if (!c || !on_page(*c)) return;
    const int v = std::clamp(value, c->minimum, c->maximum);
    if (v == c->get()) return;
    c->set(v);
    if (c->changed) c->changed(v);
    redraw_open();
}

void PreferencesCellClick(int cell, bool back) {
    const Cell* c = cell_of(cell);
    if (!c || !on_page(*c)) return;
    const int v = c->get();
    int next;
    if (c->kind == Kind::Box) {
        next = !v;
    } else if (c->kind == Kind::Choice) {
        // Choices go round; a stored value out of the list starts again at the first.
        const int span = c->maximum - c->minimum + 1;
        next = v < c->minimum || v > c->maximum
                   ? c->minimum
                   : c->minimum + (v - c->minimum + (back ? span - 1 : 1)) % span;
    } else {
        next = std::clamp(v + (back ? -c->step : c->step), c->minimum, c->maximum);
    }
    PreferencesCellSet(cell, next);
}

} // namespace mizar::view
