#pragma once
// Value texts modules use on their pages and displays: note names, MIDI controller names,
// fixed-point numbers, and a linear interpolation over a two-point table.
#include <cstdint>
#include <string>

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
// The number in digits + 1 positions, filled with zeros (slot 87). Not terminated; answers the end.
char* NumberZeroFilled(char* buffer, int32_t value, int32_t digits);

// Device value formats (codes 1024 and up) as text: 1030 and 1041 port names, 1031 and 1032 note
// names, 1040 a number in 3 positions, 1042 "All" for the special value (else 4 positions), other
// codes below 1088 "exprint", and from 1088 on the current device's module writes the text.
// `special` is the value object's special value. Answers the module's drawing flags.
constexpr int32_t kSurfaceFormatToBuffer = -32768;
uint32_t FormatSurfaceValue(int32_t value, int32_t code, std::string* text, int32_t special = -1);
// Port names: output port i + 1; input port i - 1, and "All" for 0. Empty beyond the ports.
std::string OutputPortNameAt(int32_t index);
std::string InputPortNameAt(int32_t index);

// Slot 185: the front window's status line; a device window's module expands its compact text
// with its word table and the parameter. Nothing while the status-output word is set.
void SetSurfaceStatusText(const char* text, int32_t parameter);
int32_t& SurfaceStatusOutputWord(); // data slot 226, the 80-byte status buffer behind it
const char* SurfaceStatusBuffer();
// The record a new device window opens with (data slot 264) back to its defaults.
constexpr int kWindowParameterBytes = 140;
uint8_t* SurfaceWindowParameters();
void ResetWindowParameters();
// The line of a connection drag from (0, 0) to (dx, dy) as one of eight directions: 0 up,
// 1 up-right, 2 right, 3 down-right, 4 down, 5 down-left, 6 left, 7 up-left.
int ConnectionDragDirection(int32_t dx, int32_t dy);

} // namespace mizar::hardware::surface
