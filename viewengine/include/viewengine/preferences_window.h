#pragma once
// The Preferences window: a page popup over the program's nine preferences pages, each one cell
// per preference bit or choice of the preferences block. The audio pages show the audio
// engine's lines; the score page belongs to the score editor. GUI thread.
#include <cstdint>
#include <string>

namespace mizar::view {

constexpr int kPreferencesWidth = 500, kPreferencesHeight = 468;
constexpr int kPreferencesPages = 9;
enum PreferencesPageNumber : int {
    kPrefsCommunicationPage = 0,
    kPrefsGlobalPage = 1,
    kPrefsDisplayPage = 2,
    kPrefsScorePage = 3,
    kPrefsResetPage = 4,
    kPrefsAudioPage = 5,
    kPrefsDriverPage = 6,
    kPrefsDriver2Page = 7,
    kPrefsSurroundPage = 8
};

// What the communication and global settings ask of the engines; null entries do nothing.
struct PreferencesHooks {
    void (*restart_midi_ports)() = nullptr; // close the MIDI engine, wait, open the ports again
    void (*apply_engine_timing)() = nullptr;
    void (*unified_engine_changed)() = nullptr; // the audio engine's reconfiguration request
};
PreferencesHooks& PreferencesWindowHooks();

// Fills a cell with a sample of a background kind: 1-3 background styles 1-3, 4, 5 and 7
// patterns 1-3, 6 the alternative background, others background style 0.
void DrawPrimitiveByKind(int kind, int32_t x, int32_t y, int32_t width, int32_t height);

// Opens the window at the current page.
void* OpenPreferencesWindow();
// Sets the page and opens the window; page 6 asked while 7 shows keeps 7 (the two driver pages
// answer one request). Installed as the shell's preferences opener.
void OpenPreferencesAtPage(int page);
int PreferencesPage();
// The shown page's cells by their labels ("Page" is the page popup); -1 for a name it has not.
int PreferencesCellOf(const std::string& name);
std::string PreferencesCellText(int cell);
void PreferencesCellClick(int cell, bool back);
// Where an audio page's cell stands in the window: its row's left and top and, for a popup or a
// number, its field's left (from the row's) and width. False for other cells.
struct PreferencesCellPlace {
    int x = 0, y = 0, field_x = 0, field_width = 0;
};
bool PreferencesAudioCellPlace(int cell, PreferencesCellPlace& place);
// Typed choice as a popup would set it (clamped to the cell's range), with the change routine.
void PreferencesCellSet(int cell, int value);

} // namespace mizar::view
