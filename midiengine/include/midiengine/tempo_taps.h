#pragma once
// The tempo interpreter's taps: note-ons arriving while the song follows manual sync, and the
// "Tap Tempo" key. Both run on the engine's thread, where the interpreter changes the tempo.
#include <cstdint>

namespace mizar::midi {

// Gives the interpreter the engine's clock, position and tempo (once; later calls do nothing).
void InstallTempoInterpreterHost();
// One input unit from the drain: a note-on taps when the song's sync source is manual.
void TempoTapFromInput(const uint8_t* unit);
// The "Tap Tempo" key: from internal sync it switches the song to manual; under manual it taps.
void TempoInterpreterKey();

} // namespace mizar::midi
