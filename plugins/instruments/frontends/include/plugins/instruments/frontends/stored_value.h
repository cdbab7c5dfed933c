#pragma once
// A value read back from a settings chunk onto its parameter. Chunks store values, not steps, and
// a step's value may be rounded for display (two digits on a logarithmic range): the plain value
// to step conversion can then land one step short of the step that wrote it. The step whose own
// value lies nearest to the stored one is taken instead.
#include "plugins/framework/parameter.h"

namespace mizar::plugins::instruments {

// False (nothing changed) for a value that is no number or that a switch has no entry for.
bool InstrumentSetStoredValue(PluginParameter& p, float value, int source);

} // namespace mizar::plugins::instruments
