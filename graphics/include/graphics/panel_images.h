#pragma once
// What the panel toolkit asks of images beyond drawing: the cached image of a name, the rectangle
// of a tile, hue-turned copies under a derived name, and whole rows and columns read into a buffer.
#include "graphics/image.h"

namespace mizar::graphics {

// The live image registered under the name, counted into `out`; nothing is loaded or made.
bool GImageFindCached(const char* name, RefPtr<GImage>& out);
// (tile width + 1) x column + 1, (tile height + 1) x row + 1, one tile in size; false and an empty
// rectangle for an untiled image or a column or row outside the grid (no clamping).
bool GImageTileRect(const GImage& image, int32_t column, int32_t row, IntRect& out);
// A copy named "<name>_<suffix>" with every colour's hue turned by `degrees` (saturation and
// lightness kept), from the cache when a copy of that name lives; a null suffix gives the image.
RefPtr<GImage> GImageHueShifted(const RefPtr<GImage>& image, int32_t degrees, const char* suffix);

// count pixels from (x, y) along a row or a column into the buffer, the start clamped into the
// image and the run cut at its edge; false without pixels or buffer or with the fixed coordinate
// outside. The 8-bit readers refuse four-byte images; the others copy whole pixels with mask 15
// or one byte per pixel for a one-channel mask.
bool GImageReadRow8(const GImage& image, int32_t x, int32_t y, uint8_t* buffer, int32_t count);
bool GImageReadColumn8(const GImage& image, int32_t x, int32_t y, uint8_t* buffer, int32_t count);
bool GImageReadRow(const GImage& image, int32_t x, int32_t y, uint8_t* buffer, int32_t count, uint32_t mask);
bool GImageReadColumn(const GImage& image, int32_t x, int32_t y, uint8_t* buffer, int32_t count,
                      uint32_t mask);

} // namespace mizar::graphics
