#pragma once
// The pending update of the audio configuration: a process-wide level, 0 when none is pending.
// Drivers that learn something about their hardware (the VS family, on recognising its recorder)
// raise it to 1 when it is 0; the configuration's update pass lowers it. GUI thread.
#include <cstdint>

namespace mizar::audio {

uint16_t& AudioConfigUpdateLevel();
// Asks for an update unless one is pending.
inline void RequestAudioConfigUpdate() {
    if (AudioConfigUpdateLevel() == 0) AudioConfigUpdateLevel() = 1;
}

} // namespace mizar::audio
