#pragma once
// Step input from the keyboard window (type 36): notes entered one at a time at the song
// position into the sequence the linked editor shows, each moving the position on by the step
// (dotted groups, triplets, chords), from the on-screen piano, the " Keyboard Input " key
// commands or notes played while the window is open. GUI thread only.
#include <cstdint>

#include "song/arena.h"

namespace mizar::editors {

constexpr uint16_t kStepInputWindowType = 36;
constexpr int kStepInputTemplateId = 36;
constexpr int kStepRest = 12;
constexpr uint16_t kStepInputMessage = 1056;
constexpr uint32_t kSongStepValueByte = 622; // the note value index while no keyboard window is open

// Ticks at 960 per quarter: whole, half, half triplet, quarter, ... 1/64 triplet, 1/192.
constexpr int kStepNoteValueCount = 14;
int32_t StepNoteValueTicks(int index); // an index outside takes the nearest end
constexpr int kStepButtonValues[8] = {0, 1, 3, 5, 7, 9, 11, 13};
constexpr int kStepVelocities[8] = {16, 32, 48, 64, 80, 96, 112, 127};

struct StepKeyboardState {
    uint8_t reference = 64;     // the last entered note
    uint8_t chord_start = 255;  // the first note of the current chord; 255 none
    uint8_t value_index = 7;    // into the note-value table
    uint8_t length_factor = 99; // percent of the step a note lasts
    uint8_t velocity = 80;
    int accidental = 0; // +1 sharp, -1 flat for the next note
    int dotted = 0;     // notes left of a dotted group (2, 1, 0)
    int triplet = 0;    // notes left of a triplet (3, 2, 1, 0)
    bool chord = false, chord_started = false;
    bool quantize_starts = false;
    int channel = 0;             // of entered notes; negative: erase on every channel
    int32_t after_chord = 0;     // in the sequence: where the chord's notes end
    int32_t last_entry = -1;     // song position of the last entry
    int32_t target_override = 0; // tests: the sequence entered into (0: the linked editor's)
    int entered = 0;             // notes entered, for tests
};
StepKeyboardState& StepKeyboard();
void ResetStepKeyboard();

// The step in position units: the note value, x 1.5 for the first of a dotted group and x 0.5
// for its second, x 2/3 in a triplet.
int32_t StepLength();
// The note a pitch class (0..11) gives against the reference note and accidental: from five
// semitones below to six above the reference, kept in 0..127 by whole octaves.
int StepNoteOfPitchClass(int reference, int accidental, int pitch_class);
// The sequence entered into: the active editor's, else the frontmost editor window's that shows
// a sequence (a folder only in a score window, through the part chosen there); 0 when none.
int32_t StepTargetSequence(const uint8_t* content = nullptr);
// The part a score window on a folder enters into (set by the score window).
void SetStepScorePart(int32_t (*part)(const uint8_t* content));

// Enters a pitch class (0..11) or a rest (12). Answers whether anything was entered.
bool StepInsertNote(int pitch_class);
// A note-on from the piano or from MIDI: the note itself is entered.
bool StepPlayedNote(uint8_t status, int note);
// 0 erase the last entry, 1 step backwards, 2 step forward.
bool StepEditCommand(int command);
void StepSetChannel(int channel);
void StepToggleChord();
void StepToggleTriplets();
void StepToggleDotted();
void StepSetNoteValue(int index);
void StepSetOctave(int octave);     // reference = 12 x octave + 29
void StepShiftReference(int delta); // kept in 0..127
// The " Keyboard Input " commands by number (900 to 965); false for other numbers.
bool StepKeyboardCommand(int number);

// The on-screen piano: seven octaves of 84 pixels from note 36; white keys 44 high, black 29.
constexpr int32_t kPianoOctaveWidth = 84, kPianoWhiteHeight = 44, kPianoBlackHeight = 29;
constexpr int kPianoFirstNote = 36, kPianoOctaves = 7;
// The note under (x, y) from the piano's top left and the velocity by the height inside the key
// (at least 1, so the key's top edge is no note-off); -1 outside.
int StepPianoKeyAt(int32_t x, int32_t y, int* velocity);

void BuildStepInputWindowDesc();
void InstallStepInputWindow();
int32_t StepInputWindowHandler(uint8_t* content, int32_t x, int32_t y, int32_t unused, int32_t mode);
bool StepInputWindowOpen();
// The window's layout in window coordinates: the piano's top left.
int32_t StepPianoLeft();
int32_t StepPianoTop();
// A click in the window at (x, y): the buttons, the channel field or the piano (held).
void StepInputWindowClick(uint8_t* content, int32_t x, int32_t y, bool second_button);

} // namespace mizar::editors
