#pragma once
// The event editors' shared edit commands: creating an event from its kind's template (each kind
// repeating the value last edited), and value changes of the selection in one undo step per run
// of changes to the same field. Current song, GUI thread.
#include <array>
#include <cstdint>

#include "song/arena.h"

namespace mizar::editors {

// Sixteen templates, one per status nibble (a note's length unit in slot 9), and the unit that
// follows the SysEx template.
struct EventEditState {
    std::array<std::array<uint8_t, 6>, 17> templates{};
    bool filled = false;
    int last_field = -1;
    int32_t last_object = -1;
    int last_answer = 0;
    // The undo history's change count after the step was taken: an undo, a redo or another
    // command's step in between opens a new one.
    uint32_t last_history = 0;
};
EventEditState& EventEdits();
// The same with the templates filled in on first use (the tools that change them read them).
EventEditState& FilledEventEdits();
void ResetEventEdits();

// Opens (or, for the same field and object as the last change with no undo step taken, undone or
// redone since, reuses) the undo step of a value change: 0 go ahead, 1 cancelled.
int EditValueChange(int field, int undo_type, int32_t object);
// Changes field `field` of the selected events of sequence n by `amount` (field codes: 1
// position, 4 value, 5 first data byte, 6 length; 5 on a note is its pitch), then the kind's
// template takes the first changed event's value. Events changed, -1 when cancelled or none.
int EditChangeSelection(int32_t sequence, int field, int32_t amount);
// Inserts a copy of the template of status nibble `nibble` (8 and 9: a note with its length) at
// `position` of sequence n, selected alone, in one undo step ("Create Event"). Folders refuse
// with their alert. The new event, 0 when none.
song::Addr EditCreateEvent(int32_t sequence, int nibble, int32_t position);

// The selection functions on the selected events of sequence n: kind 0 selects the equal events
// (same kind and number; outside notes the same value too), 1 the similar ones (same kind, a
// controller or poly pressure of the same number), 2 the channel events on the same channels.
// Events newly selected; message 563 when any.
int SelectSimilarEvents(int32_t sequence, int kind);

// Quantize of a window's sequence with its quantize value `*value` (a code of the quantize value
// list): mode 0 applies it, 1 and 2 step to the next or previous value first (a template code
// without a sequence wraps to -6), 3 applies 0 once and keeps *value. One undo step
// ("Quantize"). 0 done, 1 cancelled or nothing to quantize.
int EditQuantize(int32_t sequence, int16_t* value, int mode);
// Whether the quantize value list holds code `value`.
bool QuantizeValueExists(int32_t value);
// Deletes `event` (0: none) together with the selection of sequence n in one undo step ("Delete").
// Events deleted, -1 when cancelled or none.
int EditDeleteEvents(int32_t sequence, song::Addr event);
// " Duplicate": copies of the selected events at `position` of sequence n (the earliest at the
// position, the others keeping their distances), selected in place of the originals; with no
// selection the note template at bar 1. One undo step. Events made, -1 when cancelled or none.
int EditDuplicate(int32_t sequence, int32_t position);

} // namespace mizar::editors
