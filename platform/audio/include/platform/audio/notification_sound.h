#pragma once
// Short notification sounds, played without waiting on the first audio device that opens. A new
// sound ends the one still playing. GUI thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/audio/audio_device.h"

namespace mizar::platform {

// Plays the WAVE image; false when it is damaged or no device would open.
bool PlayNotificationSound(const uint8_t* wave, size_t size);
// Plays a WAVE file the same way (the file selector's preview); false when it does not read.
bool PlaySoundFile(const std::string& path);
// Plays decoded frames the same way; false without frames or when no device would open.
bool PlaySoundData(WaveData data);
bool SoundPlaying();
// Ends the sound that plays (at exit).
void StopNotificationSound();
// Tests: sounds go to the sink instead of a device (null restores the devices).
void SetNotificationSoundSink(std::function<void(const WaveData&)> sink);

} // namespace mizar::platform
