#pragma once
// "Lock SMPTE Position" and "Unlock SMPTE Position": the selected events keep their time when the
// tempo changes. GUI thread only.
#include <cstdint>

namespace mizar::editors {

// Parameter 2 locks, 0 unlocks, on the selection of `sequence` (with what selected launches
// play); `marker_list` works on the global marker list instead. One undo step; false when nothing
// was done (a protected track).
bool SmpteLockCommand(int32_t sequence, int parameter, bool marker_list);
// The menu item and key command on the active editor's sequence (low byte 2 locks, 0 unlocks);
// with the ask bits it answers whether a sequence is shown.
int16_t SmpteLockMenuItem(int16_t a);

} // namespace mizar::editors
