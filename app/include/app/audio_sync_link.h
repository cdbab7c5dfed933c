#pragma once
// The audio/MIDI synchronisation check reads the MIDI engine: the engine song, whether it plays,
// its song clock (advanced, read and nudged), the clock's step, its sync source, and stops the
// transport. Drivers without a device clock of their own ("Null", "Wave File") are not followed. GUI thread
// (the audio idle).

namespace mizar::app {

void InstallAudioSyncLink();
// Whether every ASIO driver plays on a device's own clock (not "Null" nor "Wave File"): only
// such a clock is followed and calibrated against.
bool AudioDevicesHaveOwnClock();

} // namespace mizar::app
