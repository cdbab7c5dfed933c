#pragma once
// What the drawing layer's source files share: the state, the colour slots and patterns, and the
// small clipped fill and line helpers.
#include "app/platform/gdi.h"

namespace mizar::app::detail {

constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;
constexpr uint8_t kGrey[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
// The brush where the source is black, the destination kept where it is white.
constexpr uint32_t kRopMaskedPattern = 0xB8074A;
constexpr uint32_t kRopPatCopy = 0xF00021;

GdiState& gdi_state();
uint32_t slot_colour(int n);
const uint8_t* pattern_of(int p);
// A colour reference as the device shows it: palette-relative references take the nearest
// colour of the program palette on devices of 8 bits per pixel or fewer.
uint32_t device_colour(uint32_t reference);

GdiRect rect_of(int32_t x, int32_t y, int32_t w, int32_t h);
void fill(const GdiRect& r, uint32_t colour);
void frame_inside(const GdiRect& r, uint32_t colour);
GdiRect grown(int32_t x, int32_t y, int32_t w, int32_t h, int32_t by);
GdiRect clipped(GdiRect r);
uint32_t pen_colour();
void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, GdiPenRop rop);

} // namespace mizar::app::detail
