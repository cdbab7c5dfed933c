#pragma once
// Routines that move one channel's block between driver or file samples and engine floats
// (full scale +-1.0). A routine is chosen once at set-up by a selector and then called once per
// block and channel from the real-time path: no allocation, no locks, no per-sample switch.
//
// Integers are read exactly (sample in the top bits of a 32-bit word, times 2^-31) and written by
// truncation with one saturating rule: |f| >= 1.0, infinities and NaNs give the full-scale word
// 0x7fffff00; the word is then shifted right arithmetically to the width.
#include <cstdint>

namespace mizar::audio {

// Format codes: -8 double, -4 float, 1..4 integer bytes per sample. The byte-order flag beside
// it: 0 little-endian (for 1-byte samples: unsigned offset-binary), nonzero big-endian (signed).
constexpr int32_t kFormatDouble = -8;
constexpr int32_t kFormatFloat = -4;

// Reader: driver or file samples to floats. `dst2` non-null asks for the two-channel form where
// the routine has it (the source is then interleaved stereo). May convert in place (dst == src).
using SampleReader = void (*)(float* dst, const void* src, int32_t count, float* dst2);
// Writer: floats to driver or file samples; `src2` non-null asks for the two-channel form.
// Runs forward, so it may store into the buffer that holds its source floats.
using SampleWriter = void (*)(void* dst, const float* src, int32_t count, const float* src2);
// Clears `byte_count` bytes of one channel's buffer.
using SampleClear = void (*)(void* dst, int32_t byte_count);

// The writer's 32-bit intermediate value of a float, computed from its bit pattern only.
int32_t FloatToSampleWord(float f);

SampleReader SampleInputConverter(int32_t format, int32_t big_endian);
SampleWriter SampleOutputConverter(int32_t format, int32_t big_endian);
// True when the routine is the empty one (unknown format): it leaves the destination untouched.
bool IsEmptyConverter(SampleReader r);
bool IsEmptyConverter(SampleWriter w);

// Zeroes `byte_count` bytes: whole 32-bit words first, then the remaining 0 to 3 bytes.
void ClearBuffer(void* dst, int32_t byte_count);

// ASIO sample types (the published numbering) to a reader (input nonzero) or a writer, with the
// sample width in bytes written through `width` (0 for an unknown type).
struct SampleConverterPair {
    SampleReader reader = nullptr;
    SampleWriter writer = nullptr;
};
SampleConverterPair AsioSampleConverter(int32_t asio_type, int32_t input, int32_t* width);

// The PCI card's buffers interleave 16-bit samples of 2 or 4 channels; interleave 1 is a plain
// buffer of `bytes` per sample in the machine's order.
SampleReader PciCardInputConverter(int32_t bytes, int32_t interleave);
SampleWriter PciCardOutputConverter(int32_t bytes, int32_t interleave);
SampleClear PciCardClearRoutine(int32_t bytes, int32_t interleave);
// The 16-bit interleave-4 reader one sample late: sample 0 of each block is the last sample of the
// block before. One kept value for the whole program, so only one channel may use it.
SampleReader PciCardDelayedReader();
void PciCardDelayedReaderReset();

// One channel of an interleaved buffer of a sample kind: 1 8-bit signed, 2 16-bit, 3 24-bit, 4
// 32-bit (all little-endian), 5 float, 6 double. `stride` counts samples of the kind's width.
void StridedSampleReader(float* dst, const void* src, int32_t count, int32_t stride, int32_t kind,
                         float full_scale);
void StridedSampleWriter(void* dst, const float* src, int32_t count, int32_t stride, int32_t kind,
                         float full_scale);
void StridedSampleClear(void* dst, int32_t count, int32_t stride, int32_t kind);
// The shift the strided integer kinds derive from a full-scale value (127 -> 24, 32767 -> 16).
int32_t StridedShiftForFullScale(float full_scale);

} // namespace mizar::audio
