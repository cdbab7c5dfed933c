#pragma once
// The control surfaces' "Preferences" window: five pages ("Communication", "Global Settings",
// "Display Settings", "Colors", "Safety Messages") over the preferences block, edited in place;
// the page shown is block byte 176. GUI thread only.
#include <cstdint>

namespace mizar::view {
struct SpecEntry;
}

namespace mizar::hardware::surface {

constexpr int32_t kSurfacePrefsWidth = 384, kSurfacePrefsHeight = 400;
constexpr int kSurfacePrefsPage = 176, kSurfacePrefsLanguage = 326;

// Opens the window at `page` (0 the first; -1 the page stored in the block). Answers 0.
int32_t OpenSurfacePreferences(int32_t page);
// The panel (its root list) the window shows.
view::SpecEntry* SurfacePreferencesPanel();
// The value as tenths in 4 positions ("2.5" for 25), at (x, y).
void DrawTenthsValue(view::SpecEntry* entry, int32_t x, int32_t y, uint8_t* data);
// A row of the port list of the first page (the entry's minimum names the output port, -1 none);
// nothing on the other pages.
void DrawCommunicationList(view::SpecEntry* entry, int32_t x, int32_t y, uint8_t* data);
// The panel's change action for the value object at `data` (its new and old value).
void SurfacePreferenceChanged(const uint8_t* data, int32_t value, int32_t old);
// Kind 14 of the surface windows opens it.
void InstallSurfacePreferencesWindow();

} // namespace mizar::hardware::surface
