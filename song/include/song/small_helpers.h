#pragma once
// Small routines beside the song model: bounded text copies for undo texts and event texts, and
// the classification of sample-rate pairs for the sample-rate converter.
#include <cstddef>

namespace mizar::song {

// Copies the characters of `src` before its terminator, at most `max`, into `dest`; writes no
// terminator and answers the place behind the last copied character.
char* CopyTextBounded(size_t max, char* dest, const char* src);
// Leading blanks and non-breaking spaces (160) are skipped (they count against `max`), the rest
// copied, and trailing ones dropped; answers the place behind the last kept character.
char* CopyTextTrimmed(size_t max, char* dest, const char* src);
// A double quote, the trimmed text (max - 2 characters) and a closing quote.
char* CopyTextQuoted(size_t max, char* dest, const char* src);

// The converter table's index for a conversion between two rates; false for a pair it does not
// convert, with `kind` left as it was. Doubling is 13, halving 6.
bool SampleRatePairKind(int first, int second, int* kind);

} // namespace mizar::song
