#include "score/score_print.h"

namespace mizar::score {

// No score window exists yet: nothing to print and no redraw to carry out.
void PrintScore(void*, void*) {}
void FlushScoreDeferredUpdate() {}

} // namespace mizar::score
