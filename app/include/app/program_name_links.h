#pragma once
// Links the program and bank names of the MIDI functions to what they call above their layer:
// port names and bank messages of the MIDI engine, the system clipboard and the windows.
namespace mizar::app {

void InstallProgramNameLinks();

} // namespace mizar::app
