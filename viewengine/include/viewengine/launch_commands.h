#pragma once
// The menu forms of the neighbour operations on the current editor window's sequence, each under
// its undo step. GUI thread only.
#include <cstdint>

namespace mizar::view {

// Select overlaps (1, no undo step), legato (2), close up (3), merge (4) and legato of the
// overlapping ones (others); the window hears of the change. The operation's answer.
int AdjustAdjacentCommand(int mode);
// Fills the gaps between the selected launches of the window's folder within the locators.
void FillGapsCommand();

} // namespace mizar::view
