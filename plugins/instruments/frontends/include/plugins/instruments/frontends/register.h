#pragma once
// Installs the constructors of the built instrument front-ends in the plug-in library, so that
// CreateBuiltinPlugin makes them by id. Call at start, before the audio engine runs.
namespace mizar::plugins::instruments {

void RegisterInstrumentFrontEnds();

} // namespace mizar::plugins::instruments
