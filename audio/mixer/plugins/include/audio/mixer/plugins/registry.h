#pragma once
// Installs this subsystem's groups in the engine's plug-in registry: the helpers (indexes 0 to 3),
// the table-driven effects and the built-in library. The sampler's index 4 stays empty until the
// sampler installs its own. Program start, before the engine starts.
namespace mizar::audio::hosting {

void PlugRegistryInstall();

} // namespace mizar::audio::hosting
