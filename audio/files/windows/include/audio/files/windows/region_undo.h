#pragma once
// The undo step of region edits in the audio window and of Strip Silence: the pool's entries
// that are selected, or hold a selected region, go into a step of the audio files alone.
// GUI thread only.
#include <cstdint>

namespace mizar::audio::files {

// Marked entries are purged first; without an entry to keep nothing is made. With `undo_text`
// the step gets that text. The number of files recorded (0: no step), or -1 when the user
// cancelled the edit.
int32_t AudioRegionUndoStep(const char* undo_text);

} // namespace mizar::audio::files
