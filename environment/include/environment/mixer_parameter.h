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
    // A strip value sent out as an event of the object (by its number): its status byte (with the
    // MIDI channel), the parameter number and the value, or a touch (flags bit 8, the state in the
    // low byte).
    void (*send_now)(int32_t object, int status, int parameter, int value, int flags) = nullptr;
};
MixerParameterHooks& MixerParameters();

// Records parameter `index` of parameter number `number` of the audio object with `value`, marks
// the object as having automation and the song changed. A null object does nothing.
void MixerSetParameter(uint8_t* object, int number, int index, int32_t value, int kind, int mode);
// A channel-strip value of audio object number `object` sent to the mixer and the automation at
// once; marks the song changed. A negative number does nothing.
constexpr int kMixerTouchFlag = 0x100;
// With kMixerTouchFlag | 1: the value is the control's value as the hand takes it (the value before
// the move), which track automation keeps up to where the touch began.
constexpr int kMixerTouchValueFlag = 0x200;
void MixerSetParameterNow(int32_t object, int status, int parameter, int value, int flags);

} // namespace mizar::environment
