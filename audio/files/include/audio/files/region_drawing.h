#pragma once
// The waveform area of an audio region where the arrange and the hyper draw show it. GUI thread.
#include <cstdint>

namespace mizar::audio::files {

// Draws the region's waveform area into the box in the drawing layer's current colours: the
// background erased, the zero line across the middle, and over it the file's overview (when it
// has one) from the region's start to its end, one vertical line a column.
void WaveformDrawRegion(const uint8_t* region, int32_t x, int32_t y, int32_t width, int32_t height);

} // namespace mizar::audio::files
