#pragma once
// Sample depths and the two buffer helpers that move samples between depths and between the
// file byte order and the program's order. Depths: 8, 16, 24 and 32 are signed little-endian
// integers of 1 to 4 bytes; -32 is a 4-byte float on the scale of a 32-bit integer (full scale
// is 2^31, not 1.0). Counts are single samples of all channels together, never frames.
#include <cstdint>

namespace mizar::audio::files {

constexpr int16_t kFloatBits = -32;

// Bytes of one sample: (bits + 7) / 8, 4 for float; 0 for depths of no sample.
int32_t AudioSampleBytes(int32_t bits);
// n samples at a depth in bytes.
int32_t AudioFrameBytes(int32_t n, int32_t bits);
// Samples in a byte count (0 for a depth of no sample).
int32_t AudioBytesToSamples(int32_t bytes, int32_t bits);
bool AudioBitsSupported(int32_t bits);
// The largest sample as a left-aligned 32-bit number.
uint32_t AudioFullScale(int32_t bits);
// The capability bit of a byte depth: bit 16 for 8 bits up to bit 19 for 32.
uint32_t AudioDepthMask(int32_t bits);
// The depth to use for a wanted depth given capability bits (bit 20: float).
int32_t AudioChooseDepth(uint32_t capabilities, int32_t wanted);

// Converts count samples between depths; destination and source may be the same buffer
// (widening runs backwards for that). A 32-bit source with significant bits s > 0 holds
// right-justified s-bit samples and is left-justified in place first. Float to integer
// truncates toward zero and saturates. Answers 1 when the depths are equal.
int SampleBufferConvertBits(void* destination, void* source, int32_t count, int32_t to_bits,
                            int32_t from_bits, int32_t significant_bits);
// Turns count samples between little-endian signed and file order (big-endian; unsigned for
// 8 bits) in place; its own inverse. Answers 1.
int SampleBufferSwapBytes(void* buffer, int32_t count, int32_t bits);

} // namespace mizar::audio::files
