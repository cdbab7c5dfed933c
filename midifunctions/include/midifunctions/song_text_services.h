#pragma once
// The names and marker services this subsystem offers the song model: the General MIDI program
// names of the event list, and markers carried through Standard MIDI Files (import and export).
#include <string>

namespace mizar::midifunctions {

// The General MIDI name of program 0..127 in a 14-character field (" Grand Piano  ").
std::string GmProgramName(int program);

// Installs the program names into the event texts and the marker services of the MIDI file
// import and export.
void InstallSongTextServices();

} // namespace mizar::midifunctions
