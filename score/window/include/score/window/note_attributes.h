#pragma once
// The "Note Attributes" window: one note's notation overrides (enharmonic shift, accidental type
// and position, head, tie and stem direction, syncopation, interpretation, horizontal position
// and size) edited in a working record and written back on OK into the note's attribute units
// 0x81, 0x82 and 0x83 in one undo step; units left without payload are removed. Modal, GUI
// thread only.
#include <cstdint>
#include <string>

#include "song/arena.h"

namespace mizar::score {

// The working record, as the window shows it (defaults completed: head 2 is the normal head,
// enharmonic 3 no shift).
struct NoteAttributes {
    int16_t horizontal = 0;         // -800..800
    int8_t size = 0;                // -16..16
    uint8_t head = 2;               // unit 0x82 byte 2: bits 0-4 head shape, bits 5-6 tie direction
    uint8_t accidental = 3;         // unit 0x82 byte 0: bits 0-2 enharmonic shift (bits 3-5 in `type`)
    uint8_t interpretation = 0;     // unit 0x81 byte 4: bits 0-1 syncopation, bits 4-5 interpretation
    uint8_t stem = 0;               // unit 0x81 byte 2: bits 0-1 stem direction
    int accidental_type = 0;        // 0 auto, 1 force, 2 hide, 3 guide
    int8_t accidental_position = 0; // -100..100
};

namespace noteattr {
constexpr uint8_t kHeadMask = 0x1F, kTieMask = 0x60, kTieShift = 5;
constexpr uint8_t kShiftMask = 0x07, kTypeMask = 0x38;
constexpr uint8_t kStemMask = 0x03, kSyncopationMask = 0x03, kInterpretationMask = 0x30;
constexpr uint8_t kNormalHead = 2, kHiddenHead = 3, kNoShift = 3;
constexpr int kTypeCount = 4;
// The accidental type's bits in the accidental byte, by type index.
constexpr uint8_t kTypeBits[kTypeCount] = {0x00, 0x10, 0x20, 0x08};
// Control numbers of the window.
constexpr int kShift = 201, kType = 202, kPosition = 203, kHead = 204, kTie = 205, kStem = 206,
              kSyncopation = 207, kInterpretation = 208, kHorizontal = 209, kSize = 210, kReset = 211;
} // namespace noteattr
constexpr const char* kUndoNoteAttributes = "Note Attributes";

// Reads the note's units into a working record and completes its defaults.
NoteAttributes ReadNoteAttributes(song::Addr note);
// "Reset": head 2, enharmonic 3, everything else 0 and "auto".
void ResetNoteAttributes(NoteAttributes& a);
// The head choice's text: blank for the normal head, "Hide" for 3, else the glyph number's
// name ("Head n"); the window draws the glyph beside it.
std::string HeadChoiceText(int head);
void DrawHeadChoice(int32_t x, int32_t y, int head);

// The note's unit of a kind: mode 2 finds it or inserts a zeroed one behind the note's first
// continuation unit (behind the second when that is a placement unit 0x80); mode 1 removes it
// when its payload (bytes 0, 1, 2, 4, 5) is zero; mode 0 removes it. Answers the unit (0 when
// removed or missing); `note` follows the event when the song's memory moves.
song::Addr FindOrCreateAttributeUnit(song::Addr& note, song::Addr known, uint8_t kind, int mode);

// "OK": the record written into the note of `sequence` in one undo step "Note Attributes",
// units without payload removed, message 564 posted. 1 when written, 0 when the undo step was
// refused or the note is gone. `note` follows the event when the song's memory moves.
int ApplyNoteAttributes(int32_t sequence, song::Addr& note, const NoteAttributes& a);

// Opens the window for the note at the screen point; answers 1 after OK, 0 after Cancel.
int OpenNoteAttributes(int32_t sequence, song::Addr& note, int32_t screen_x, int32_t screen_y);

} // namespace mizar::score
