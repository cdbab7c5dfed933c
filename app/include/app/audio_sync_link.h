#pragma once
// The audio/MIDI synchronisation check reads the MIDI engine: the engine song, whether it plays,
// its song clock (advanced, read and nudged), the clock's step, its sync source, and stops the
// transport. Drivers without a device clock of their own ("Null", "Wave File") are not followed. GUI thread
// (the audio idle).

namespace mizar::app {

void InstallAudioSyncLink();

} // namespace mizar::app
