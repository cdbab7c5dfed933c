#pragma once
// The score editor's pages in the Preferences and Song Settings windows. Until the score editor
// is built they show one line saying so. GUI thread.
#include <cstdint>

namespace mizar::score {

// Draws the Score page of the Preferences window with its top-left corner at (x, y).
void ScorePreferencesPage(int32_t x, int32_t y);
// Draws Song Settings page `page` (3 to 9) at (x, y).
void ScoreSettingsPage(int32_t x, int32_t y, int page);

} // namespace mizar::score
