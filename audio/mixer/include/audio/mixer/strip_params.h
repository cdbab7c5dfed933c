#pragma once
// Fader controller numbers 3..127 applied to a channel's configuration record, their automation
// names, and the small helpers control surfaces use with strip parameters.
#include <cstdint>
#include <string>

namespace mizar::audio::config {

// Stores a fader controller event in the record and answers the change flags it raises (0 for a
// number the channel does not have). `fine` is the event's 32-bit value for volume and sends.
uint32_t AudioFaderApplyToRecord(uint8_t* header, uint8_t* channel, int controller, int value,
                                 uint32_t fine = 0);
// The number a controller stands for on the channel: Input channels carry volume, pan, their
// sends and secondary level on 40..46, some Outputs their sends on 36..39.
int AudioFaderCanonical(const uint8_t* channel, int controller);
// The EQ band (0..3) and field (frequency, Q, gain, bypass) a controller moves: 16.., 20.., 48..,
// 52..; false for any other controller.
bool AudioEqFieldOf(int controller, int* band, int* field);
// The 14-character automation name of a controller on the channel, blanks when it has none.
std::string AudioStripAutomationName(uint8_t* header, uint8_t* channel, int controller);
int32_t AudioStripGroupSize(int group);
// Below 128 the pair (v << 24, 1 << 24); otherwise (0x7f000000, 0x7f000000 / v).
void Value7ToRatio(int32_t v, int32_t* numerator, int32_t* denominator);
// Whether a strip parameter number exists at all (132..255, 264, 267, 268 and above 480 do not).
bool AudioStripParamNumberKnown(int number);

} // namespace mizar::audio::config

namespace mizar::audio::config {
// The peak memory behind a meter number: the highest level is held `hold` ticks (3 for
// "Peak Level", 180 for "Peak Hold Level"), then falls 0x10000000 every 3 ticks, not below 0.
struct AudioPeakMemory {
    int32_t level = 0;
    uint32_t hold_end = 0, next_fall = 0;
    bool clipped = false; // latched once a level reached the clipping mark
};
constexpr int32_t kLevelClip = 0x7ff80000;
// Takes a level from the driver at a tick; answers the held level.
int32_t AudioPeakMemoryFeed(AudioPeakMemory& m, int32_t level, uint32_t tick, uint32_t hold);
} // namespace mizar::audio::config
