/*
 * Converts colours between red, green and blue bytes and integer hue, saturation and lightness,
 * with hue in degrees from 0 to 359 and the other two from 0 to 255. Division truncates, so a
 * round trip can lose a step: red 255 gives lightness 127 and comes back as 254.
 */
#include "graphics/hsl.h"

#include <algorithm>

namespace mizar::graphics {

void RgbToHsl(const Color* pixel, int32_t* hue, int32_t* saturation, int32_t* lightness) {
    const int32_t r = pixel->red, g = pixel->green, b = pixel->blue;
    const int32_t max = std::max({r, g, b}), min = std::min({r, g, b});
    const int32_t sum = max + min, delta = max - min;
    *lightness = sum >> 1;
    // Grey leaves here because delta is a divisor below.
    if (delta == 0) {
        *saturation = 0;
        *hue = 0;
        return;
    }
    *saturation = *lightness <= 127 ? delta * 255 / sum : delta * 255 / (510 - sum);
    const int32_t tr = (max - r) * 360 / delta;
    const int32_t tg = (max - g) * 360 / delta;
    const int32_t tb = (max - b) * 360 / delta;
    int32_t h;
    if (r == max)
        h = tb - tg;
    else if (g == max)
        h = tr - tb + 720;
    else
        h = tg - tr + 1440;
    // Each 360 units are 60 degrees: pure green gives 360 - 360 + 720 = 720, hence 120.
    h = h * 60 / 360;
    if (h < 0)
        h += 360;
    else if (h >= 360)
        h -= 360;
    *hue = h;
}

// At most one turn is corrected, so h must lie within -360 to 719.
int32_t HslHueToChannel(int32_t m1, int32_t m2, int32_t h) {
    if (h >= 360)
        h -= 360;
    else if (h < 0)
        h += 360;
    if (h < 60) return m1 + (m2 - m1) * h / 60;
    if (h < 180) return m2;
    if (h < 240) return m1 + (m2 - m1) * (240 - h) / 60;
    return m1;
}

// The alpha byte is left untouched.
void HslToRgb(int32_t h, int32_t s, int32_t l, Color* pixel) {
    const int32_t m2 = l <= 127 ? l * (255 + s) / 255 : l + s - l * s / 255;
    const int32_t m1 = 2 * l - m2;
    if (s == 0) {
        pixel->blue = pixel->green = pixel->red = uint8_t(l);
        return;
    }
    pixel->red = uint8_t(HslHueToChannel(m1, m2, h + 120));
    pixel->green = uint8_t(HslHueToChannel(m1, m2, h));
    pixel->blue = uint8_t(HslHueToChannel(m1, m2, h - 120));
}

} // namespace mizar::graphics
