#pragma once
// A parameter change of an audio object's channel (a plug-in parameter of one of its inserts)
// recorded as automation of the object. Until the track automation records audio objects itself,
// the recorder is a hook; without it the change only marks the object and the song. GUI thread.
#include <cstdint>

namespace mizar::environment {

// Automation modes of a change.
constexpr int kMixerTouchBegin = 257, kMixerChange = 0, kMixerTouchEnd = 256;
constexpr int kMixerKindValue = 2;             // the value is a 32-bit fraction (top byte the 7-bit value)
constexpr int kMixerInsertParameterBase = 81;  // parameter number = insert number + 81
constexpr uint8_t kObjectHasAutomation = 0x04; // in the object's flag byte 138

struct MixerParameterHooks {
    void (*record)(uint8_t* object, int number, int index, int32_t value, int kind, int mode) = nullptr;
    void (*mark_song_changed)() = nullptr;
};
MixerParameterHooks& MixerParameters();

// Records parameter `index` of parameter number `number` of the audio object with `value`, marks
// the object as having automation and the song changed. A null object does nothing.
void MixerSetParameter(uint8_t* object, int number, int index, int32_t value, int kind, int mode);

} // namespace mizar::environment
