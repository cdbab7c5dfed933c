#pragma once
// The score editor's pages in the Preferences and Song Settings windows. The score window layer
// installs the drawing and clicking of the Song Settings pages; until then they show one line
// saying so. GUI thread.
#include <cstdint>

namespace mizar::score {

// Draws the Score page of the Preferences window with its top-left corner at (x, y).
void ScorePreferencesPage(int32_t x, int32_t y);
// Draws Song Settings page `page` (3 to 9) at (x, y).
void ScoreSettingsPage(int32_t x, int32_t y, int page);
// A click at (mx, my) on Song Settings page `page` drawn at (x, y) (step -1 for the value's
// decrement); true when the page took it.
bool ScoreSettingsPageClick(int32_t x, int32_t y, int page, int32_t mx, int32_t my, int step);

// A click at (mx, my) on the Preferences window's Score page drawn at (x, y); true when a row
// took it.
bool ScorePreferencesPageClick(int32_t x, int32_t y, int32_t mx, int32_t my, int step);

struct ScoreSettingsPageHooks {
    void (*draw)(int32_t x, int32_t y, int page) = nullptr;
    bool (*click)(int32_t x, int32_t y, int page, int32_t mx, int32_t my, int step) = nullptr;
    void (*draw_preferences)(int32_t x, int32_t y) = nullptr;
    bool (*click_preferences)(int32_t x, int32_t y, int32_t mx, int32_t my, int step) = nullptr;
};
ScoreSettingsPageHooks& ScoreSettingsPageHooksOf();

} // namespace mizar::score
