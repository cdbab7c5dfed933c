#pragma once
// Fader values: the range with its two-byte maximum, the value texts by unit, the names of a
// text-style fader and the extra block behind a fader's fixed part that its style carries.
// Byte images of the current song's environment. GUI thread.
#include <cstdint>
#include <string>

namespace mizar::environment {

namespace fader {
constexpr uint32_t kOut = 142, kOut1 = 147, kIn = 148, kIn1 = 153, kStyle = 154, kFilter = 155, kHigh = 157,
                   kMinimum = 158, kMaximum = 159, kUnit = 162, kBits = 163, kValue = 166, kLastValue = 168,
                   kSecondValue = 174;
constexpr uint32_t kFixedPart = 170, kNameBytes = 24, kVectorBytes = 12;
constexpr int kStyleText = 9, kStyleVector = 18, kFilter14Bit = 6;
constexpr int32_t kMostObjectBytes = 32000;
} // namespace fader

// The maximum: byte 159, or byte 157 x 256 + byte 159 for a SysEx output or the "14Bit" filter;
// otherwise byte 157 is cleared.
int32_t EnvFaderMaximum(uint8_t* object);
// The value's text by the fader's unit (byte 162): "Num" right-aligned in 3 digits (4 or 5 for a
// wide range), "Pan" from the range's middle, " ms  " as v x 10 / 48, " bpm" as v + 50; the other
// units show the number with the unit's name.
std::string EnvFaderValueText(uint8_t* object, int32_t v);
// The name of value v of a text-style fader: "---" below the minimum, "+++" above the maximum (a
// maximum of 1 counts v as 1), the stored name when there is one, else the number. Names are read
// within their 24 bytes.
std::string EnvFormatObjectValue(const uint8_t* object, int32_t v);
// The bytes the fader's style carries behind its fixed part: a name per value of the range for
// the text style (none for an empty range), 12 for the vector style, else none.
int32_t EnvFaderExtraBytes(const uint8_t* object);
// Brings fader n's extra block to the size its style and range ask for: grown with zeros or
// shrunk at its end, the total size and the cable offset moving with it (its cables too). Answers
// 0, 1 when nothing needed to change, -1 when the growth would pass 32,000 bytes or the song has
// no room (nothing changed then).
int EnvFaderFitExtraBlock(int32_t n);

} // namespace mizar::environment
