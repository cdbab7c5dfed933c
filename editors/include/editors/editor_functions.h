#pragma once
// The Functions menus that the matrix and the event list share: the locators set by the selected
// events, the " Erase MIDI Events" and " Note Events" submenus, and the note key commands. They
// act on the sequence the active editor shows. GUI thread only.
#include "app/menu_items.h"

#include <cstdint>

namespace mizar::editors {

// The sequence an editor's functions work on: the matrix's edit sequence, the event list's
// subject; 0 for other windows or no valid sequence.
int32_t EditorFunctionSequence(const uint8_t* content);

// The locators span the selected events of sequence n, in song positions: a note or a launch to
// its end. `rounded`: out to whole bars; else the range is at least 61,440 units. False when
// nothing is selected.
bool SetLocatorsByEvents(int32_t n, bool rounded);
// In the matrix showing a folder: the selected notes of every shown sequence count.
bool SetLocatorsByMatrixNotes(const uint8_t* matrix, bool rounded);

// Deletes the events of sequence n that start inside the locators (with `outside`, before the
// left or at or after the right one); with cycle and drop on, the drop locators count. One undo
// step "Erase MIDI Events"; the number erased, -1 when refused. A folder erases as the arrange's
// entry does (in what its selected objects play).
int EraseEventsOfSequenceByLocators(int32_t n, bool outside);
// The doubled channel messages of sequence n (of a folder: in what its selected objects play), in
// one undo step; the number erased, -1 refused.
int EraseDuplicatesOfSequence(int32_t n);

// The note functions, by their codes.
enum class NoteFunction : uint8_t {
    OverlapCorrection,         // a selected note ends at the next later note's start
    ForceLegato,               // a selected note lasts up to the next later note
    SelectTopLine,             // of each chord of the selection, the highest note stays selected
    SelectBottomLine,          // ... the lowest
    LinesToChannels,           // a chord's notes get channels 1, 2, ... from the top
    SustainPedalToNoteLength,  // held notes last to the pedal's release; the pedal goes
    OverlapCorrectionSelected, // as 0, against the selected notes only
    ForceLegatoSelected,       // as 1, up to the next selected note
    OverlapCorrectionRepeated, // as 0, against the next note of the same pitch
};
// Runs a note function on sequence n (those that change events under one undo step named for
// it). Answers the notes changed or selected, -1 when nothing could be done.
int RunNoteFunction(int32_t n, NoteFunction function);

// The submenus, for the editors' Functions menus.
extern app::MenuItem kEditorEraseMenu[];
extern app::MenuItem kEditorNoteEventsMenu[];
// Menu handler of " Set &Locators by Objects" (the item's parameter 1: rounded).
int16_t EditorLocatorsMenuItem(int16_t argument);

// Key commands 311, 312, 320 to 325 and 382 (the note functions), 100 and 123 (the locators by the
// arrange's objects or the front editor's selected events, 123 rounded to bars).
void InstallEditorFunctionCommands();

} // namespace mizar::editors
