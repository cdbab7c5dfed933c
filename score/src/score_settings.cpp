/*
 * Passes drawing and clicks of the score settings pages on to hooks in one shared record. Without
 * a drawing hook a short notice appears instead, and without a click hook the click is reported as
 * not handled.
 */
#include "score/score_settings.h"

#include "app/platform/gdi.h"

namespace mizar::score {

namespace {
constexpr const char* kNotYet = "The score editor's settings are not available yet.";
}

// Returned by reference, so hooks assigned through it take effect at the next call.
ScoreSettingsPageHooks& ScoreSettingsPageHooksOf() {
    static ScoreSettingsPageHooks h;
    return h;
}

void ScorePreferencesPage(int32_t x, int32_t y) {
    if (ScoreSettingsPageHooksOf().draw_preferences) {
        ScoreSettingsPageHooksOf().draw_preferences(x, y);
        return;
    }
    app::DrawStringTransparent(x, y + 8, kNotYet);
}

bool ScorePreferencesPageClick(int32_t x, int32_t y, int32_t mx, int32_t my, int step) {
    if (!ScoreSettingsPageHooksOf().click_preferences) return false;
    return ScoreSettingsPageHooksOf().click_preferences(x, y, mx, my, step);
}

void ScoreSettingsPage(int32_t x, int32_t y, int page) {
    // Only pages 3 to 9 belong here; ScoreSettingsPageClick must keep the same range.
    if (page < 3 || page > 9) return;
    if (ScoreSettingsPageHooksOf().draw) {
        ScoreSettingsPageHooksOf().draw(x, y, page);
        return;
    }
    app::DrawStringTransparent(x, y + 8, kNotYet);
}

bool ScoreSettingsPageClick(int32_t x, int32_t y, int page, int32_t mx, int32_t my, int step) {
    if (page < 3 || page > 9 || !ScoreSettingsPageHooksOf().click) return false;
    return ScoreSettingsPageHooksOf().click(x, y, page, mx, my, step);
}

} // namespace mizar::score
