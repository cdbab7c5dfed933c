/*
 * Builds the program's fixed palette on first use and matches colours against it. Two generators
 * fill adjoining parts of one array; PaletteIndexOf searches it linearly, and device_colour uses
 * that search for palette-relative references on devices of low depth.
 */
#include "gdi_internal.h"

#include <cmath>

namespace mizar::app {

namespace {

// 5 * 5 * 5 cube colours plus 20 greys make 145; 12 hues * 7 shades plus 2 greys make 86. The
// generators write without checking bounds, so their loops and these counts must change together.
constexpr int kFirstTable = 145, kSecondTable = 86;
static_assert(kFirstTable + kSecondTable == kProgramPaletteSize);

// Red sits in the low byte: (0x40, 0x80, 0xC0) becomes 0xC08040.
uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return r | g << 8 | b << 16;
}

// The first table: a colour cube of five levels a component, then the greys between its levels.
void first_table(uint32_t* out) {
    constexpr uint32_t kLevels[5] = {0x00, 0x40, 0x80, 0xC0, 0xFF};
    int n = 0;
    // Blue runs fastest, so levels 1, 2 and 3 of red, green and blue land at 1 * 25 + 2 * 5 + 3 =
    // 38.
    for (uint32_t r : kLevels)
        for (uint32_t g : kLevels)
            for (uint32_t b : kLevels)
                out[n++] = rgb(r, g, b);
    // The cube's own greys (0x00, 0x40, 0x80, 0xC0, 0xFF) are left out to avoid duplicates.
    constexpr uint32_t kGreys[20] = {0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x48, 0x50, 0x58,
                                     0x60, 0x68, 0x70, 0x78, 0x90, 0xA0, 0xB0, 0xD0, 0xE0, 0xF0};
    for (uint32_t v : kGreys)
        out[n++] = rgb(v, v, v);
}

// The second table: twelve hues 30 degrees apart in seven tints and shades, and two greys of
// the desktop's controls.
void second_table(uint32_t* out) {
    constexpr double kShades[7][2] = {{0.25, 1.0}, {0.5, 1.0}, {0.75, 1.0}, {1.0, 0.9},
                                      {1.0, 0.7},  {1.0, 0.5}, {1.0, 0.3}}; // saturation, value
    int n = 0;
    for (int hue = 0; hue < 12; ++hue)
        for (const auto& sv : kShades) {
            const double h = hue / 2.0; // sextant of the colour wheel
            const int sextant = int(h);
            const double f = h - sextant, s = sv[0], v = sv[1];
            // p is the lowest component, q falls and t rises across the sextant. Hue 3 with
            // saturation 1 and value 0.5 has sextant 1 and f = 0.5, so red is 0.25, green 0.5 and
            // blue 0, stored as 64, 128 and 0.
            const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
            // These starting values are the answer for sextant 0, which the switch leaves to its
            // default.
            double r = v, g = t, b = p;
            switch (sextant) {
            case 1:
                r = q, g = v, b = p;
                break;
            case 2:
                r = p, g = v, b = t;
                break;
            case 3:
                r = p, g = q, b = v;
                break;
            case 4:
                r = t, g = p, b = v;
                break;
            case 5:
                r = v, g = p, b = q;
                break;
            default:
                break;
            }
            auto c = [](double x) { return uint32_t(std::lround(x * 255.0)); };
            out[n++] = rgb(c(r), c(g), c(b));
        }
    out[n++] = rgb(0xA0, 0xA0, 0xA4);
    out[n++] = rgb(0xFF, 0xFB, 0xF0);
}

} // namespace

const std::array<uint32_t, kProgramPaletteSize>& ProgramPalette() {
    // A local static is initialised once, even with several threads calling, so the returned
    // reference stays valid.
    static const std::array<uint32_t, kProgramPaletteSize> palette = [] {
        std::array<uint32_t, kProgramPaletteSize> p{};
        first_table(p.data());
        second_table(p.data() + kFirstTable);
        return p;
    }();
    return palette;
}

int PaletteIndexOf(uint32_t colour) {
    const auto& p = ProgramPalette();
    int best = 0;
    int64_t best_distance = INT64_MAX;
    for (int i = 0; i < kProgramPaletteSize; ++i) {
        const int64_t dr = int64_t(p[size_t(i)] & 0xFF) - int64_t(colour & 0xFF);
        const int64_t dg = int64_t(p[size_t(i)] >> 8 & 0xFF) - int64_t(colour >> 8 & 0xFF);
        const int64_t db = int64_t(p[size_t(i)] >> 16 & 0xFF) - int64_t(colour >> 16 & 0xFF);
        const int64_t d = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index among equally near entries.
        if (d < best_distance) best = i, best_distance = d;
    }
    return best;
}

// Only records the selection; a null device leaves the flag as it was.
void SelectProgramPalette(GdiDevice* device) {
    // Devices of more than 8 bits per pixel show every colour; the palette only matters below.
    if (device) detail::gdi_state().palette_selected = true;
}

uint32_t detail::device_colour(uint32_t reference) {
    const GdiState& g = gdi_state();
    const uint32_t colour = reference & 0xFFFFFF;
    // The top byte never reaches the result: on an 8-bit device 0x02414141 becomes the entry
    // 0x404040, on a deeper one plain 0x414141.
    if ((reference >> 24) == 0x02 && g.device && g.device->BitsPerPixel() <= 8)
        return ProgramPalette()[size_t(PaletteIndexOf(colour))];
    return colour;
}

} // namespace mizar::app
