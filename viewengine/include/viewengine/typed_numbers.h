#pragma once
// Reading numbers out of typed text: decimal and "$" hexadecimal digits, "+", "-", "*" and "/",
// and note names ("C#3"); the typed-text position advances as numbers are taken. GUI thread.
#include <cstdint>
#include <string>

namespace mizar::view {

struct TypedTextState {
    std::string text;        // the typed value text
    size_t position = 0;     // where the next number starts
    bool zero_based = false; // typed numbers count from 0
    bool octave_from_c_minus_1 = false;
};
TypedTextState& TypedText();

// Parses at most `max_length` characters; with `digits_only` anything but digits after a digit
// ends the number. `stop` receives the characters read.
int32_t ParseValueText(const char* text, int max_length, bool digits_only, int* stop = nullptr);
// The next number of the typed text; the second counts from one unless typed numbers are zero-based.
int32_t TypedNumber();
int32_t TypedNumberFromOne();

} // namespace mizar::view
