#pragma once
// The REX loop library, loaded when a loop is first imported.

namespace mizar::sampler {

// Unloads the REX loop library when it was loaded.
void ShutdownRexSupport();
bool RexSupportLoaded();

} // namespace mizar::sampler
