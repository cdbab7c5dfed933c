#pragma once
// Printing the score and its deferred redraw.

namespace mizar::score {

// The score-printing routine kept in the application hooks: page -1 lays out, then one call per
// page; no code calls it through the hook.
void PrintScore(void* dc, void* page);
// Carries out a score redraw that was deferred; called from the editor idle handler.
void FlushScoreDeferredUpdate();

} // namespace mizar::score
