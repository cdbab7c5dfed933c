#include "score/score_settings.h"

#include "app/platform/gdi.h"

namespace mizar::score {

namespace {
constexpr const char* kNotYet = "The score editor's settings are not available yet.";
}

void ScorePreferencesPage(int32_t x, int32_t y) {
    app::DrawStringTransparent(x + 8, y + 8, kNotYet);
}

void ScoreSettingsPage(int32_t x, int32_t y, int page) {
    if (page < 3 || page > 9) return;
    app::DrawStringTransparent(x, y + 8, kNotYet);
}

} // namespace mizar::score
