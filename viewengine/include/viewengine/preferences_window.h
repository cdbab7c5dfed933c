#pragma once
// The Preferences window: a page popup over the program's preferences pages and, on the
// Global and Display pages, one cell per preference bit or choice of the preferences block.
// The pages of other subsystems (communication, score, reset messages, audio) show nothing
// here yet. GUI thread.
#include <cstdint>
#include <string>

namespace mizar::view {

constexpr int kPreferencesWidth = 500, kPreferencesHeight = 468;
constexpr int kPreferencesPages = 9;
enum PreferencesPageNumber : int {
    kPrefsGlobalPage = 1,
    kPrefsDisplayPage = 2,
    kPrefsDriverPage = 6,
    kPrefsDriver2Page = 7
};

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
// Typed choice as a popup would set it (clamped to the cell's range), with the change routine.
void PreferencesCellSet(int cell, int value);

} // namespace mizar::view
