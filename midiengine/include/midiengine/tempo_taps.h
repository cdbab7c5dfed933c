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

// The interpreter's tempo: set on the song (unless flag 0x100); with a low byte in `flags` while
// the song records, a tempo event at the song position also waits for the GUI thread to record it.
// Engine thread.
constexpr int kInterpreterRecord = 0x01, kInterpreterNoSet = 0x100;
void TempoInterpreterSetTempo(int32_t tempo, int flags);
// GUI thread, from the engine-notice pass: the waiting tempo events go into the tempo list as the
// take's tempo recording (one undo step a take), while the song still records.
void TempoRecordingStep();
// Tempo events refused because the queue to the GUI thread was full.
uint32_t TempoRecordingsDropped();

} // namespace mizar::midi
