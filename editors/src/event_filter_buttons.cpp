/*
 * Draws the row of event kind buttons and finds the button under a horizontal position; both use
 * the same button size, so drawing and hit testing agree.
 */
#include "editors/event_filter_buttons.h"

#include "app/platform/gdi.h"

namespace mizar::editors {

namespace {
constexpr const char* kLabels[kEventFilterButtons] = {"Note", "Prg", "PB", "Ctl", "CP", "PP", "Sys"};
constexpr int32_t kSmallText = 100;
} // namespace

void DrawEventFilterIcon(int32_t x, int32_t y, int index, bool filtered) {
    if (index < 0 || index >= kEventFilterButtons) return;
    constexpr int32_t s = kEventFilterButtonSize;
    app::EraseBox(x, y, s, s);
    app::FrameBox(x, y, s, s);
    const int32_t previous = app::SetFontSize(kSmallText);
    const int32_t w = app::TextWidth(kLabels[index]);
    app::DrawStringTransparent(x + (s - w) / 2, y + s / 2 - 6, kLabels[index]);
    app::SetFontSize(previous);
    // A filtered kind shows inverted, as a pressed switch.
    if (filtered) app::InvertBox(x + 1, y + 1, s - 2, s - 2);
}

// Without a filter no button is inverted. The result is the x just right of the last button.
int32_t EventFilterButtons(int32_t x, int32_t y, const uint8_t* filter) {
    for (int i = 0; i < kEventFilterButtons; ++i) {
        DrawEventFilterIcon(x, y, i, filter && (*filter & kEventFilterMasks[i]));
        x += kEventFilterButtonSize;
    }
    return x;
}

int EventFilterButtonAt(int32_t x) {
    // Division rounds toward zero, so without this test an x slightly left of the row would hit
    // button 0.
    if (x < 0) return -1;
    const int i = int(x / kEventFilterButtonSize);
    return i < kEventFilterButtons ? i : -1;
}

} // namespace mizar::editors
