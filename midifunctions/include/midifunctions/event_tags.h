#pragma once
// Event-level services on tagged extension units: SMPTE lock (tag 190: a locked event keeps its
// time when the tempo changes), note originals (tag 191: a note's velocity and length before
// quantize changed them) and the removal of redundant events. GUI thread only.
#include <cstdint>

namespace mizar::midifunctions {

// EventTagPass flags.
constexpr uint32_t kTagPassSelected = 0x01; // only the selected events
constexpr uint32_t kTagPassSmpte = 0x02;    // tag 190 on every kind with fixed units (else 191 on notes)
constexpr uint32_t kTagPassDescend = 0x04;  // into the sequences of sequence launches
constexpr uint32_t kTagPassGlobal = 0x08;   // a global track list (no folder offset)

// Note originals: mode 0 restores and removes (skipped when the same object was the last one so
// handled), 1 restores and keeps (adding units where missing), below 0 removes without restoring.
// SMPTE lock: below 0 unlocks; 0 re-syncs and removes; above 0 re-syncs and keeps (3 stores the
// current times first); 1 also locks events without units. Returns the events met with units, or
// -1 when the arena ran out of room (the list is left sorted).
int EventTagPass(int32_t object, int mode, uint32_t flags);
int RestoreNoteOriginals(int32_t sequence, int keep);
int SmpteLockSelection(int32_t sequence, int mode);
// Deletes events that follow too closely on an equal one; true when any went.
bool RemoveRedundantEvents(int32_t sequence);

// Sequence flag word bits.
constexpr uint8_t kHasSmpteLocks = 0x08;

struct EventTagState {
    int32_t last_restored = -1; // the skip cache of mode-0 note originals
};
EventTagState& EventTags();

} // namespace mizar::midifunctions
