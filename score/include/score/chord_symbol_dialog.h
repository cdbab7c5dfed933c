#pragma once
// The Edit Chord Symbol dialog: the root and bass note names and the upper and lower text of a
// chord symbol event (kind 59). OK writes them back and redraws the staff. Modal, GUI thread only.
#include <cstdint>
#include <string>

#include "song/arena.h"

namespace mizar::score {

namespace chorddialog {
constexpr int kRoot = 101, kBass = 102, kUpper = 103, kLower = 104;
constexpr int kNameChars = 8, kTextChars = 32;
constexpr const char* kUpperPrompt = "Upper Text";
constexpr const char* kLowerPrompt = "Lower Text";
} // namespace chorddialog

// What the dialog edits and what OK stores: the note bytes (bit 7 present) and the two parts.
struct ChordSymbolFields {
    uint8_t root = 0, bass = 0;
    std::string upper, lower;
};
// The fields of a chord event as the dialog fills them in (the prompts for empty parts).
ChordSymbolFields ReadChordSymbolFields(song::Addr event);
// The stored extension text of two parts: "upper|lower", or the upper part alone.
std::string JoinChordParts(const std::string& upper, const std::string& lower);

// Opens the dialog on a chord symbol event of `sequence` shown in `window`; note names are read
// and written in the key context (`context`, `key`). Answers 1 after OK, 0 when cancelled or
// when the event is no chord symbol.
int OpenChordSymbolDialog(uint8_t* window, int32_t sequence, song::Addr event, int context, int key);

} // namespace mizar::score
