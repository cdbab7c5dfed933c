#pragma once
// Value texts modules use on their pages and displays: note names, MIDI controller names,
// fixed-point numbers, and a linear interpolation over a two-point table.
#include <cstdint>

namespace mizar::hardware::surface {

// Two characters of the note's name and its octave (C3 = 60); with bit 0x100 the octave takes two
// positions (a blank or '-' and its digit), else one. Not terminated; answers the end.
char* SurfaceNoteName(char* buffer, int32_t note);
// The controller's number in 3 positions (blanks for 121 and above), a 0 byte, then its name,
// in the host's number buffer. Answers 0x1000000.
int32_t SurfaceControllerName(int32_t number);
const char* SurfaceNumberBuffer();
// value / 10^decimals in `width` positions (the point takes one when there is room, else the
// digit before it is drawn with the font's point form, code + 156). Not terminated; answers the end.
char* FixedPointText(char* buffer, int32_t value, int32_t width, int32_t decimals);
// table {x0, y0, x1, y1}: y at x on the line between the points, clamped to them.
int32_t InterpolateLinear(const int16_t* table, int32_t x);

} // namespace mizar::hardware::surface
