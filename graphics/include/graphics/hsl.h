#pragma once
// Integer HSL: hue 0..359 degrees, saturation and lightness 0..255. The truncations are part of
// the results (a round trip may lose a step). Only the colour bytes are read or written.
#include "graphics/values.h"

namespace mizar::graphics {

void RgbToHsl(const Color* pixel, int32_t* hue, int32_t* saturation, int32_t* lightness);
void HslToRgb(int32_t hue, int32_t saturation, int32_t lightness, Color* pixel);
int32_t HslHueToChannel(int32_t m1, int32_t m2, int32_t hue);

} // namespace mizar::graphics
