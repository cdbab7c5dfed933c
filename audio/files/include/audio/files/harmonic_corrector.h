#pragma once
// The harmonic corrector: moves the spectral envelope (the formants) of transposed audio back by a
// factor, hop by hop, with a short-time Fourier transform of 4,096 frames and half overlap, so a
// voice transposed by resampling keeps its colour. One entry point with operation codes; the work
// area belongs to the caller (its size from operation -1). Any thread; one work area per stream.
#include <cstdint>

namespace mizar::audio::files {

struct HarmonicParams {
    float factor = 1.0f;        // envelope factor, 2^(-cents / 1200)
    int16_t windowMode = 3;     // 0..3: the spread of the envelope smoothing
    int16_t analysisWindow = 0; // 0: triangle up to factor 1.0, else two-cosine; 1: two-cosine always
};

constexpr int32_t kHarmonicWorkBytes = 494616;
constexpr int32_t kHarmonicLatency = 2048;

enum HarmonicOperation : int32_t {
    kHarmonicSize = -1,
    kHarmonicInit = 0,
    kHarmonicSetParams = 1,
    kHarmonicProcess = 2,
    kHarmonicResynthesise = 5,
};

constexpr int32_t kHarmonicBadBlock = -10001, kHarmonicUnknownOperation = -10002,
                  kHarmonicBlockNotPower = -10003, kHarmonicBadRate = -10004, kHarmonicBadWindowMode = -10010,
                  kHarmonicBadFactor = -10011, kHarmonicBadAnalysisWindow = -10012,
                  kHarmonicUnsupported = -10100;

// operation -1: the work area's size; 0: clears it, stores the parameters, answers the latency;
// 1: new parameters, the signal state kept; 2: processes `block` (16-bit frames) in place; 5: the
// same with the frame replaced by a pulse train shaped by the input's envelope.
int32_t HarmonicCorrector(int32_t operation, int32_t channel, int32_t sample_rate, int16_t* block,
                          int32_t block_length, const HarmonicParams* params, void* work_area);

// 2^(-cents / 1200), limited to 0.5..2.0.
double HarmonicShiftFactor(int32_t cents);

} // namespace mizar::audio::files
