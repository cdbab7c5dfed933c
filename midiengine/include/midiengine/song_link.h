#pragma once
// The entries of the MIDI engine that the song model calls through its services: the kick after
// the last release of the SongLock, and single events sent through an object under the lock.
namespace mizar::midi {

// Installs them (OpenMidiPorts does it too; a second call changes nothing).
void InstallMidiEngineSongServices();

} // namespace mizar::midi
