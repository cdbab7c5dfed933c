#pragma once
// Reducing samples to a shorter word length with dither: blocks through two noise generators kept
// for the program's lifetime (0 for the left samples of stereo, 1 for the right and for mono), and
// whole audio files rewritten in place. GUI thread only (the generators are not shared safely).
#include <cstdint>

#include "app/platform/file_layer.h"
#include "audio/files/dither_noise.h"

namespace mizar::audio::mixer {

// Converts frames x channels samples between depths (8, 16, 20, 24, 32 integer, -32 float);
// channels 1 or 2 (interleaved). A dither mode below 1 converts directly and leaves the generators
// alone. With `restart` the generators in use take the target, mode and rate and start over.
// Destination and source may be the same buffer when the destination is not wider. Answers 0.
int32_t DitherConvert(void* destination, int32_t destination_bits, const void* source, int32_t source_bits,
                      int32_t frames, int32_t sample_rate, int32_t channels, int32_t dither_mode,
                      bool restart);

// Rewrites a WAVE or AIFF file of integer samples at `new_bits` with dither, keeping its name. The
// new contents go to a file created exclusively in the same folder, reach the disk and are renamed
// over the source, whose stale overview companion is then deleted: on any failure the source is
// untouched and the partial file removed (the error reported). 0, or the file layer's code; 1 when
// there was nothing to do (no info, no frames, a depth that cannot be converted).
int32_t DitherAudioFile(const app::FileSpec& spec, int32_t new_bits, int32_t dither_mode);
// The name the bounce knows it by.
inline int32_t AudioFileDitherToBits(const app::FileSpec& spec, int32_t new_bits, int32_t dither_mode) {
    return DitherAudioFile(spec, new_bits, dither_mode);
}

// The two generators; null before the first dithered conversion.
files::DitherNoise* DitherGenerator(int index);
// Drops the generators so the next conversion makes them anew (tests start from a fresh state).
void DitherStateReset();
// The seed source of newly made generators: the millisecond tick count unless tests set another.
void SetDitherSeedSource(uint32_t (*source)());

} // namespace mizar::audio::mixer
