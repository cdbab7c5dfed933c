#pragma once
// The audio side's view of the MIDI transport and the song header: whether the song plays and
// records audio, cycle and its locators, the autopunch range, sync, the engine tick, and the
// stop of an audio recording through the transport. GUI thread, except what the engine tick
// reads of itself.

namespace mizar::app {

void InstallAudioTransportLink();

} // namespace mizar::app
