#pragma once
// SMPTE splitting: a time in eightieths of a frame ("bits") as hours, minutes, seconds, frames
// and bits at a frame-rate type (0 24 fps, 1 25, 2 30 drop, 3 30, 4 29.97 drop, 5 29.97).
#include <cstdint>

namespace mizar::midi {

struct SmpteTime {
    int32_t hours = 0, minutes = 0, seconds = 0, frames = 0, bits = 0;
};

// Nominal frames per second of a frame-rate type (30 for the 29.97 types).
int32_t SmpteFramesPerSecond(int type);
bool SmpteIsDropFrame(int type);
// `time` must not be negative. Drop-frame types skip frames 0 and 1 of every minute that is not
// a multiple of ten, as their time code does.
void PositionToSmpte(uint32_t time, int type, SmpteTime* out);
// The inverse: the time of a SMPTE reading.
int64_t SmpteToTime(const SmpteTime& t, int type);

} // namespace mizar::midi
