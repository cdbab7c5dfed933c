#pragma once
// The waveform area of an audio region where the arrange and the hyper draw show it. GUI thread.
#include <cstdint>

namespace mizar::audio::files {

// Draws the region's waveform area into the box in the drawing layer's current colours: the
// background erased and the zero line across the middle. (Overviews are drawn over it once the
// region's file has one.)
void WaveformDrawRegion(const uint8_t* region, int32_t x, int32_t y, int32_t width, int32_t height);

} // namespace mizar::audio::files
