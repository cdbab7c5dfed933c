#include "score/window/clef_selector.h"

#include <algorithm>

#include "app/platform/gdi.h"
#include "score/layout/score_fonts.h"
#include "score/layout/signs.h"
#include "score/settings/score_styles.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/services.h"

namespace mizar::score {

namespace {
constexpr int32_t kStaffTop = 25, kClefs = 10;
// The staff's line gap: the current staff space, as far as five lines fit the window.
int32_t line_gap() {
    return std::clamp<int32_t>(ScoreMetrics().staff_space, 4, 12);
}
} // namespace

int ClefAtPointer(int32_t x, int32_t left) {
    return std::clamp((x - left) / kClefSelectorStep, 0, kClefs - 1);
}

void DrawClefSelector(int32_t x, int32_t y, int current) {
    app::EraseBox(x, y, kClefSelectorWidth, kClefSelectorHeight);
    const int32_t gap = line_gap();
    for (int i = 0; i < 5; ++i)
        app::DrawHLine(x + 2, y + kStaffTop + i * gap, kClefSelectorWidth - 4);
    const int32_t top = y + kStaffTop;
    for (int c = 0; c < kClefs; ++c)
        DrawClefGlyph(x + 4 + c * kClefSelectorStep, top, gap, c);
    if (current >= 0 && current < kClefs)
        app::InvertBox(x + 2 + current * kClefSelectorStep, y + 2, kClefSelectorStep - 2,
                       kClefSelectorHeight - 4);
}

int ApplyClefChoice(const ClefTarget& t, int clef) {
    clef = std::clamp(clef, 0, kClefs - 1);
    if (t.style >= 0) {
        uint8_t* p = ScoreStylePtr(t.style);
        if (!p || t.stave < 0 || t.stave >= StaveRecordsOf(p)) return 0;
        {
            song::SongChange lock;
            p[sty::kHeader + size_t(t.stave) * stv::kSize + stv::kClef] = uint8_t(clef);
        }
        return 1;
    }
    song::SongArena* s = song::CurrentSong();
    if (!s || !t.event || !s->contains(t.event + 5)) return 0;
    {
        song::SongChange lock;
        uint8_t* e = s->ptr(t.event);
        e[4] = uint8_t((e[4] & 0x80) | clef);
    }
    if (auto post = song::SongModel().services.post_message) post(kClefChanged, 0, 0);
    return 1;
}

void ClefSelectorOrigin(int32_t click_x, int32_t click_y, int32_t* x, int32_t* y) {
    *x = click_x - 12;
    *y = click_y + 12;
}

} // namespace mizar::score
