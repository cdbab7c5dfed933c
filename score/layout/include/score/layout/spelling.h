#pragma once
// Pitch spelling for the layout: the current clef (which pitch sits on the top line), the current
// key (how each pitch class is spelled, which steps are sharp or flat) with the bar's accidentals,
// key transposition, tablature strings and frets, and the small division tables of the layout.
// A spelled note is (diatonic number << 8) | accidental; diatonic numbers count staff steps from
// the C of octave -1 (0); accidentals 0 double flat .. 4 double sharp. GUI thread only.
#include <array>
#include <cstdint>

namespace mizar::score {

namespace acc {
constexpr int kDoubleFlat = 0, kFlat = 1, kNatural = 2, kSharp = 3, kDoubleSharp = 4;
}
namespace keybyte {
constexpr uint8_t kKeyMask = 0x0F, kMinor = 0x10, kNoDoubles = 0x20;
constexpr uint8_t kCMajor = 7;
} // namespace keybyte

constexpr int kTablatureClef = 28;
constexpr int32_t kNotPlayable = 0xFFFF;
constexpr int kTableNotBuilt = 512;

struct KeyState {
    int key = -1, previous = -1;
    std::array<uint8_t, 7> step_accidental{}; // the key's accidental per step
    std::array<int, 12> diatonic{};           // per pitch class, relative to its octave
    std::array<uint8_t, 12> accidental{};
    std::array<int, 12> spelled{};
    int built_for = kTableNotBuilt;
    std::array<uint8_t, 7> bar_accidental{};
    std::array<uint16_t, 7> bar_octaves{};
};

struct ClefState {
    int clef = 2, shift = 0;
    int tablature_preset = 0; // the preset a tablature clef (28 and up) names, within the presets
    int reference_step = 45, reference_pitch = 77;
};

struct LayoutTables {
    std::array<uint8_t, 128> div7{}, mod7{}, div12{}, mod12{};
    std::array<uint8_t, 129> alignment{};
};

struct SpellingState {
    KeyState key;
    ClefState clef;
    LayoutTables tables;
};
SpellingState& Spelling();
void ResetSpelling();

// The top line's step and note of clefs 0 to 28.
int ClefTopLineStep(int clef);
// The semitones a key signature adds to diatonic step `step` (0 C .. 6 B, or any step of a higher
// octave): +1 where it writes a sharp, -1 a flat, 0 none.
int KeySignatureSemitones(int key, int step);
int ClefTopLineNote(int clef);

void SetCurrentClef(int clef, int shift_index);
void SetCurrentKey(int key, int transposition, bool force_c);
int TransposeKey(int key, int semitones);
int SpellPitch(int key, int transposition, int pitch, int option);
int DiatonicAccidental(int key, int transposition, int diatonic, int accidental);
void ResetAccidentals();
int32_t TablatureFret(int pitch, int channel);
int GreatestCommonDivisor(int a, int b);
void BuildScoreLayoutTables();

// Key-context spelling of note names and chord symbols. `PitchFromLetter`: letter 0 (C) to 6 (B)
// and an accidental code give the pitch class in bits 8 and up and the spelling (the accidental)
// in bits 0-2. `SpellingForPitch`: the letter (bits 8-15) and accidental of a pitch class in the
// key. `SpellPitchInKey`: the spelled note of a MIDI note in the key less a transposition.
int PitchFromLetter(int context, int key, int letter, int accidental);
int SpellingForPitch(int context, int key, int pitch_class, int spelling);
int SpellPitchInKey(int context, int key_less_transposition, int key, int note, int spelling);

inline int SpelledDiatonic(int spelled) {
    return spelled >> 8;
}
inline int SpelledAccidental(int spelled) {
    return spelled & 0xFF;
}

} // namespace mizar::score
