#pragma once
// The sample-rate converter as a service: for the interchange library (through the host service
// table) and for the audio file writer. A service converter takes rates in Hz and picks the fixed
// kind of the pair when there is one, else the free pair; equal rates give a converter that
// copies. GUI thread (the free pair is one for the whole program).
#include <cstdint>
#include <vector>

#include "app/platform/file_layer.h"
#include "midifunctions/rate_converter.h"

namespace mizar::midifunctions {

// 8, 16, 24, 32 and 64 bits give format codes 1 to 5, anything else 0. The converter takes codes
// 2 (16-bit) and 4 (32-bit float); the others convert nothing.
int32_t SrcFormatCode(int32_t bits);

// Null when no converter could be made (a rate below 1 or out of range, another free pair in use,
// out of memory).
RateConverter* SrcCreate(int32_t source_rate, int32_t dest_rate);
// Samples one call may write for `samples` input samples (the count itself for equal rates).
int32_t SrcOutputSize(const RateConverter* converter, int32_t samples);
// Converts `count` samples of one channel; with several channels the data are interleaved and
// `input` and `output` point at the channel's first sample. Answers the samples written.
int32_t SrcConvert(RateConverter* converter, const void* input, int32_t count, void* output, int32_t channels,
                   int32_t bits);
void SrcFree(RateConverter* converter);

// A 16-bit file being written from blocks at the engine's rate: at the file's own rate through a
// converter per channel when the two differ.
struct ConvertedFileWriter {
    app::FileRef ref = 0;
    int64_t data_offset = 0; // bytes before the first sample
    int32_t file_rate = 44100, engine_rate = 44100;
    int32_t channels = 1;                              // 1, or 2 interleaved
    int64_t written = 0;                               // frames in the file so far
    RateConverter* converters[2] = {nullptr, nullptr}; // made on first use, freed after the last block
    std::vector<int16_t> work;
};
// Writes `frames` frames of `samples` (interleaved 16-bit); `last` frees the converters. Answers
// the frames written to the file; on a write error shows "Couldn't write new data", frees the
// converters and answers -1 with `written` left as it was.
int32_t WriteConvertedBlock(ConvertedFileWriter& file, const int16_t* samples, int32_t frames, bool last);

} // namespace mizar::midifunctions
