#pragma once
// The host of control-surface modules, as far as start-up and shutdown go.

namespace mizar::hardware {

// Start-up of the control-surface layer: device records and the module folder scan.
void InitSurfaceSubsystem();
// Shuts the control surfaces down: the first thing of the engine shutdown.
void StopControlSurfaces();
bool SurfacesRunning();

} // namespace mizar::hardware
