#pragma once
// A small sample-rate converter for one channel at a time: quadratic (three-point Lagrange)
// interpolation over phase tables fixed per conversion kind. It converts between 32, 44.1, 48,
// 88.2 and 96 kHz, halves or doubles the rate, or converts between one free pair of rates. State
// stays in the converter between blocks, so a stream converts block by block and gives the same
// samples whatever the split. Output i lies at input position i x F / T (T, F: target and source
// rate): the stream's first input is its centre sample, and an output is made as soon as its later
// neighbour arrives. A stream ends with one silent input sample, which brings out the outputs
// still waiting for theirs: n inputs and that sample give ceil(n x T / F) outputs.
// Create and delete on any thread (the shared tables are locked); one converter is used by one
// thread at a time, and converting neither allocates nor locks.
#include <cstdint>

namespace mizar::midifunctions {

// Rate table: 1 and 2 for halving and doubling, the others in units of 100 Hz; entries 7 and 8
// are the free pair's source and target.
constexpr int32_t kRateTableFixed[7] = {1, 2, 320, 441, 480, 882, 960};
constexpr int kRateFreeSourceIndex = 7, kRateFreeTargetIndex = 8;
constexpr int16_t kRateFreeKind = 14;
constexpr int kRateKindCount = 15;
// Free rates beyond this give status 4: the phase tables hold one entry per target step.
constexpr int32_t kRateFreeMaxRate = 768000;

enum RateStatus : int16_t {
    kRateReady = 0,
    kRateEqualRates = 2, // the free rates are equal: nothing to convert
    kRateFreePairInUse = 3,
    kRateUnknownKind = 4, // also kind 14 without a free pair, and free rates out of range
    kRateBadCall = 5,     // missing buffers, a converter not ready or an unknown sample format
    kRateNoMemory = 6,
};

// Sample formats of a block: 16-bit integers, or 32-bit floats in the 16-bit range.
constexpr int32_t kRateFormat16 = 2, kRateFormatFloat = 4;

struct RateKind {
    int8_t source_index, target_index;
    bool up;     // target above source
    bool below2; // the larger rate over the smaller is below 2
};
extern const RateKind kRateKinds[kRateKindCount];

struct RatePhaseTables;

struct RateConverter {
    int16_t source_index = 0, target_index = 0;
    int16_t status = kRateReady;
    int16_t kind = 0;
    uint8_t up = 0, below2 = 0;
    float previous[2] = {0, 0}; // the last two input samples: the earlier and centre neighbour
    int32_t phase = 0;          // 0..T-1: the next output within the period
    int32_t counter = 0;        // 0..F-1: input samples taken within the period
    uint8_t primed = 0;         // the stream's first sample has been taken as the centre
    const RatePhaseTables* tables = nullptr;
};

struct RateInputBlock {
    const void* samples = nullptr;
    int32_t stride = 1; // distance between two samples of the channel, in samples
    int32_t frames = 0;
    int32_t format = kRateFormat16;
};
struct RateOutputBlock {
    void* samples = nullptr; // in the input's format
    int32_t stride = 1;
    int32_t count = 0; // written by the conversion
};

// A converter of kinds 0-13 (status 4 for any other kind, 6 when its tables could not be made).
// Null only when the record itself could not be allocated.
RateConverter* RateConverterCreate(int kind);
// A converter of kind 14 for a free pair (rates in any unit). Status 2 for equal rates and 3 for
// a pair other than the one in use (both without tables), 4 for a rate below 1 or above the bound.
RateConverter* RateConverterCreateFree(int32_t source_rate, int32_t target_rate);
// n x T / F truncated, plus 16: what one call may write at most for n input frames. When the
// converter is not ready, its status in the upper 32 bits and 0 below.
int64_t RateConverterOutputLength(const RateConverter* converter, int32_t frames);
// Converts one block; 0, or 5 (nothing written). output.count receives the samples written.
// Format 4 runs RateConverterConvertFloat, 16-bit data the ratio class's integer version.
int32_t RateConverterConvert(RateConverter* converter, const RateInputBlock* input, RateOutputBlock* output);
int32_t RateConverterConvertFloat(RateConverter& converter, const RateInputBlock& input,
                                  RateOutputBlock& output);
int32_t RateConverterConvertRatioBelow2(RateConverter& converter, const RateInputBlock& input,
                                        RateOutputBlock& output);
int32_t RateConverterConvertRatioOther(RateConverter& converter, const RateInputBlock& input,
                                       RateOutputBlock& output);
// Releases the kind's tables (freed with their last user) and, for kind 14, the free pair.
void RateConverterDelete(RateConverter* converter);

// The rate-table value of an index (7 and 8: the free pair in use, 0 when none).
int32_t RateTableValue(int index);
// How many converters share the tables of a kind now (0 when none are built).
int RateTablesUsers(int kind);

} // namespace mizar::midifunctions
