/*
 * Copies bounded text in plain, trimmed and quoted form, each building on the one before, and
 * sorts pairs of sample rates into numbered kinds. The copies return the end of what they wrote
 * and add no terminating zero, so calls can be chained.
 */
#include "song/small_helpers.h"

namespace mizar::song {

namespace {
bool is_blank(char c) {
    return c == ' ' || static_cast<unsigned char>(c) == 160;
}
} // namespace

char* CopyTextBounded(size_t max, char* dest, const char* src) {
    for (size_t i = 0; i < max && src[i]; ++i)
        *dest++ = src[i];
    return dest;
}

// Leading blanks count against max: with max 5, two blanks and "abcdef", three letters are copied.
char* CopyTextTrimmed(size_t max, char* dest, const char* src) {
    size_t skipped = 0;
    while (skipped < max && is_blank(src[skipped]))
        ++skipped;
    char* end = CopyTextBounded(max - skipped, dest, src + skipped);
    while (end > dest && is_blank(end[-1]))
        --end;
    return end;
}

char* CopyTextQuoted(size_t max, char* dest, const char* src) {
    *dest++ = '"';
    // The two quotes come out of max, so max 10 leaves 8 source characters.
    char* end = CopyTextTrimmed(max >= 2 ? max - 2 : 0, dest, src);
    *end++ = '"';
    return end;
}

bool SampleRatePairKind(int first, int second, int* kind) {
    // Doubled and halved rates are caught before the table: 44100 to 88200 is 13, 96000 to 48000
    // is 6.
    if (first > 0 && second == 2 * first) return *kind = 13, true;
    if (second > 0 && first == 2 * second) return *kind = 6, true;
    struct Pair {
        int first, second, index;
    };
    static constexpr Pair kPairs[] = {{44100, 32000, 0},  {48000, 44100, 1},  {48000, 32000, 2},
                                      {88200, 48000, 3},  {96000, 88200, 4},  {96000, 44100, 5},
                                      {32000, 44100, 7},  {32000, 48000, 8},  {44100, 48000, 9},
                                      {44100, 96000, 10}, {48000, 88200, 11}, {88200, 96000, 12}};
    for (const Pair& p : kPairs)
        if (p.first == first && p.second == second) return *kind = p.index, true;
    // Equal or unlisted rates leave *kind untouched.
    return false;
}

} // namespace mizar::song
