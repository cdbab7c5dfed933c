#include "audio/files/region_drawing.h"

#include "app/platform/gdi.h"

namespace mizar::audio::files {

void WaveformDrawRegion(const uint8_t* region, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!region || width <= 0 || height <= 0) return;
    app::EraseBox(x, y, width, height);
    app::PenFollowsTextColor();
    app::DrawHLine(x, y + height / 2, width);
}

} // namespace mizar::audio::files
