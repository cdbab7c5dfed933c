#pragma once
// Note names in the five note-name systems (English, two German forms, H for B natural only,
// solmisation) and chord symbols: a typed symbol such as F#m7/C# becomes a root byte, a bass byte
// and an extension text of an upper and a lower part. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "song/arena.h"

namespace mizar::score {

namespace notenames {
constexpr int kEnglish = 0, kGermanB = 1, kHOnly = 2, kSolmisation = 3, kGermanSuffixes = 4;
}
// The system in the score settings' note-name byte (its low three bits), and setting it.
int NoteNameSystem();
void SetNoteNameSystem(int system);
// Called when typing 'H' in the English system switched it to German (displays refresh).
struct NoteNameHooks {
    void (*system_changed)() = nullptr;
};
NoteNameHooks& NoteNames();

int NoteLetterIndex(const char* text);
int AccidentalOf(const char* text, const char** end);
// The pitch class (bits 8 and up) and spelling (bits 0-2) of a typed note name, -1 for none.
int ParseNoteName(int context, int key, const char* text, const char** end);
// The name of a pitch class in its spelling, with or without the accidental as text.
std::string SpellNote(int context, int key, int pitch_class, int spelling, bool with_accidental);
// The last '/' or '_' that starts a bass note among the last four characters, or npos.
size_t FindBassSeparator(const std::string& text);

// A parsed chord symbol: the note bytes (bit 7 present, bits 4-6 spelling, bits 0-3 pitch class).
struct ChordSymbol {
    uint8_t root = 0, bass = 0;
    bool bass_under = false; // typed with '_'
    std::string text;        // the stored extension: spaces, upper part, '|', lower part
};
ChordSymbol ParseChordSymbol(int context, int key, const std::string& typed);
// The same on an event of kind 58/59: bytes 8, 9 and bit 6 of byte 15 set, the text rewritten in
// place within `size` bytes (the stored form may be longer than the typed one). 0 for no root.
int ParseChordSymbolInto(song::Addr event, char* text, size_t size, int context, int key);

} // namespace mizar::score
