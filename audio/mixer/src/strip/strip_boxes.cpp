/*
 * Draws the small value boxes and volume faders of a mixer strip. ValueBoxDraw paints on each
 * call, whereas VolumeFaderDraw keeps the last value drawn per object in the shared StripBoxes
 * state and skips a repeat.
 */
#include "audio/mixer/strip_boxes.h"

#include <algorithm>

#include "app/platform/gdi.h"
#include "audio/mixer/strip_texts.h"

namespace mizar::audio::mixer {

namespace {

constexpr uint32_t kInk = 0x100, kPaper = 0, kSlot = 0x900; // black, white, grey
constexpr int kSmallBoxHeight = 12;

int PlainWidth(const std::string& text, intptr_t) {
    return app::TextWidth(text);
}

} // namespace

StripBoxState& StripBoxes() {
    static StripBoxState state;
    return state;
}

void ValueBoxDraw(int x, int y, int width, int height, const std::string& text, uint32_t fill_code) {
    if (width <= 0 || height <= 0) return;
    app::PushTextColor();
    app::SetTextColorIndexed(fill_code);
    app::FillBox(x, y, width, height);
    app::SetTextColorIndexed(kInk);
    app::FrameBox(x, y, width, height);
    const bool small = width < kValueBoxNarrow || height < kSmallBoxHeight;
    // A narrow box stays blank. One that is wide enough but low shows its text unless that is "0".
    if (width >= kValueBoxNarrow && !(small && text == "0")) {
        const std::string fitted = FitText(text, width, PlainWidth);
        const int line = app::Gdi().line_height > 0 ? app::Gdi().line_height : 10;
        app::DrawStringTransparent(x + (width - app::TextWidth(fitted)) / 2, y + (height - line) / 2, fitted);
    }
    app::PopTextColor();
}

int VolumeFaderCapTop(int y, int height, int value) {
    value = std::clamp(value, 0, 127);
    const int cap = std::max(1, height / 16);
    // The cap travels height minus cap. With y 0 and height 160 the cap is 10, so value 0 gives
    // 150, 64 gives 75 and 127 gives 0.
    return y + height - cap - value * (height - cap) / 127;
}

bool VolumeFaderDraw(int32_t object, int x, int y, int width, int height, int value) {
    // The first call for an object finds no entry and paints. Afterwards only a changed value
    // does: a new position or size alone returns false until the entry is removed.
    auto [it, fresh] = StripBoxes().fader_drawn.try_emplace(object, value);
    if (!fresh && it->second == value) return false;
    it->second = value;
    app::PushTextColor();
    app::SetTextColorIndexed(kPaper);
    app::FillBox(x, y, width, height);
    app::SetTextColorIndexed(kSlot);
    app::FillBox(x + width / 2 - 1, y, 2, height);
    app::SetTextColorIndexed(kInk);
    // The cap's height here must match the one VolumeFaderCapTop subtracts, or the cap would
    // overrun the bottom at value 0.
    app::FillBox(x + 1, VolumeFaderCapTop(y, height, value), std::max(1, width - 2),
                 std::max(1, height / 16));
    app::PopTextColor();
    return true;
}

} // namespace mizar::audio::mixer
