#pragma once
// PNG files made by the tests with libpng's own writer, in any depth and colour type, and libpng's
// simplified reader as the reference decoder.
#include <cstdint>
#include <vector>

namespace mizar::graphics::test {

struct PngSpec {
    uint32_t width = 1;
    uint32_t height = 1;
    int depth = 8;
    int colourType = 6;                     // PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    std::vector<std::vector<uint8_t>> rows; // packed as the file stores them (big-endian 16-bit samples)
    std::vector<uint8_t> palette;           // r, g, b per entry
    std::vector<uint8_t> paletteAlpha;      // tRNS of a palette image
    int transparentGrey = -1;               // tRNS of a grey image
    double gamma = 0.0;                     // a gAMA chunk when not 0
    bool interlace = false;
};

std::vector<uint8_t> MakePng(const PngSpec& spec);
// An 8-bit RGBA file from pixels held blue, green, red, alpha.
std::vector<uint8_t> MakeBgraPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& bgra);
// libpng's own decoding to 8-bit blue, green, red, alpha without colour management; empty when it
// refuses the data.
std::vector<uint8_t> ReferenceDecodeBgra(const std::vector<uint8_t>& png, uint32_t& width, uint32_t& height);

} // namespace mizar::graphics::test
