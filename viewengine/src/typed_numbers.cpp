/*
 * Reads numbers, note names and simple arithmetic from typed text. ParseValueText scans one
 * expression and reports where it stopped; TypedNumber uses that to walk through the shared
 * TypedText, and TypedNumberFromOne adjusts the result for counting from one.
 */
#include "viewengine/typed_numbers.h"

#include <cctype>

namespace mizar::view {

namespace {
// Knows capitals only, as the parser upper-cases first; H and B are the same note.
int note_value(char c) {
    switch (c) {
    case 'C':
        return 0;
    case 'D':
        return 2;
    case 'E':
        return 4;
    case 'F':
        return 5;
    case 'G':
        return 7;
    case 'A':
        return 9;
    case 'H':
    case 'B':
        return 11;
    default:
        return -1;
    }
}
} // namespace

TypedTextState& TypedText() {
    static TypedTextState s;
    return s;
}

// Finished terms collect in result while term holds the one being read. "3+4-2" goes through
// result 3, then 7, and ends with term -2, giving 5.
int32_t ParseValueText(const char* text, int max_length, bool digits_only, int* stop) {
    enum class State { Empty, Number, Note, Multiply, Divide } state = State::Empty;
    int64_t result = 0, term = 0;
    int base = 10, sign = 1, i = 0;
    bool after_note_letter = false, read = false;
    State pending = State::Empty;
    for (; text && i < max_length && text[i]; ++i) {
        const char c = char(std::toupper(uint8_t(text[i])));
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        // Tested before note letters, so after a dollar sign A to F are digits: "$1F" is 31.
        if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit >= 0) {
            if (state == State::Note) {
                // An octave digit ends the note: octave d adds (d - 1) x 12.
                result = term + (digit - 1) * 12LL;
                term = 0;
                // The break skips the loop's own increment, so the digit is consumed here to keep
                // stop right.
                ++i;
                break;
            }
            // The sign goes into each digit: "-12" runs -1, then -10 - 2.
            term = term * base + sign * digit;
            if (state == State::Empty) state = State::Number;
            read = true;
            continue;
        }
        if (c == ' ' || uint8_t(text[i]) == 0xA0) continue;
        if (c == '\'' || c == '"') break;
        if (digits_only && read) break;
        // A B right after the letter is a flat, not a new note: "Bb" goes from 47 to 46.
        if (state == State::Note && after_note_letter && c == 'B') {
            --term;
            after_note_letter = false;
            continue;
        }
        if (state == State::Note && c == '#') {
            ++term;
            continue;
        }
        if (base == 10 && note_value(c) >= 0 && !digits_only) {
            state = State::Note;
            term = 36 + note_value(c);
            after_note_letter = true;
            read = true;
            continue;
        }
        if (c == '$') {
            base = 16;
            continue;
        }
        if (c == '-' && state == State::Note) {
            // "-2" after a note is the lowest octave; any other "-x" one octave up.
            const char next = (i + 1 < max_length) ? text[i + 1] : 0;
            // "C-2" gives 0 and "C-1" gives 12, in line with 24 for "C0".
            result = term - 36 + (next == '2' ? 0 : 12);
            term = 0;
            i += next ? 2 : 1;
            break;
        }
        if (c == '+' && !digits_only) {
            result += term, term = 0, sign = 1;
            continue;
        }
        if (c == '-') {
            result += term, term = 0, sign = -1;
            continue;
        }
        if (c == '*' && !digits_only) {
            result = term, term = 0, sign = 1, pending = State::Multiply;
            continue;
        }
        if (c == '/' && !digits_only) {
            result = term, term = 0, sign = 1, pending = State::Divide;
            continue;
        }
        // Unknown characters are skipped before a number and end it afterwards: "(12)" gives 12
        // with stop at 3.
        if (read) break;
    }
    if (stop) *stop = i;
    int64_t value;
    // Dividing by zero keeps the left side, so "8/0" is 8.
    if (pending == State::Multiply)
        value = result * term;
    else if (pending == State::Divide)
        value = term ? result / term : result;
    else
        value = result + term;
    if (state == State::Note && TypedText().octave_from_c_minus_1) value -= 12;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    return int32_t(value);
}

// Repeated calls read on from the last stop: "3.12" gives 3, then 12, then 0 once the text is used
// up.
int32_t TypedNumber() {
    TypedTextState& s = TypedText();
    if (s.position >= s.text.size()) return 0;
    int stop = 0;
    const int32_t v = ParseValueText(s.text.c_str() + s.position, 20, false, &stop);
    s.position += size_t(stop);
    return v;
}

int32_t TypedNumberFromOne() {
    const int32_t v = TypedNumber();
    // A typed 5 becomes 4; zero and negative numbers pass unchanged, so 0 and 1 both give 0.
    return v > 0 && !TypedText().zero_based ? v - 1 : v;
}

} // namespace mizar::view
