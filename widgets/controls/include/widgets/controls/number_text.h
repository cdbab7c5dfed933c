#pragma once
// The toolkit's number texts: integers, and floats with a fixed count of decimals and thousands
// separators. Both are made in the "C" locale whatever the application has set.
#include <cstdint>
#include <string>

namespace mizar::widgets {

void IntToText(std::string& out, int32_t value);
// digits 0: the "%f" form; 1..9: that many decimals, the further ones dropped (not rounded again),
// ',' between groups of three integer digits. Counts above 9 are taken as 9, below 0 as 0.
void FloatToText(std::string& out, float value, int32_t digits);
// In place; null or empty is left alone.
void TextReverse(char* text);

} // namespace mizar::widgets
