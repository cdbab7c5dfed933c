#pragma once
// Solo and mute: which channels of a family lie on the signal path of a soloed channel and which
// are muted by solo, worked out from the routing in the family's configuration block. The result
// lives in the channel records (solo byte 88, mute byte 90); the engine push turns it into levels.
#include <cstdint>

namespace mizar::audio::config {

// Solo byte bits.
constexpr uint8_t kSoloUser = 1, kSoloSafe = 2, kSoloPath = 4, kSoloSendOnly = 8;
// Mute byte bits.
constexpr uint8_t kMuteUser = 1, kMuteBySolo = 2;
constexpr int kSoloDepthLimit = 255;
constexpr uint16_t kMsgMixerChanged = 1034;

struct AudioSoloState {
    uint32_t active = 0; // one bit per family while solo muting is in force
    // Told that the mixer changed (the window layer installs its message post).
    void (*mixer_changed)() = nullptr;
    int deepest = 0; // the deepest marking recursion of the last recompute
};
AudioSoloState& AudioSolo();

// Recomputes the family's solo state. With reset and a channel, that channel keeps its solo bit and
// all others lose theirs (solo-safe stays); with reset and no channel every channel keeps its bits.
void AudioSoloRecompute(uint8_t* header, uint8_t* channel, bool reset);

} // namespace mizar::audio::config

namespace mizar::audio::config {
// Recounts which channels of the block audio objects show, marks the objects whose channel use or
// solo state changed, then recomputes solo when any is soloed; the channels whose use changed.
int AudioConfigRecountUse(uint8_t* header);
} // namespace mizar::audio::config
