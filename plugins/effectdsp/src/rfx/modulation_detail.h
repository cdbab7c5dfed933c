#pragma once
// The chorus and flanger forms beside which their four-sample form is tested.
#include "plugins/effectdsp/rfx/modulation.h"

#include <cstdint>

namespace mizar::plugins::rfx_detail {

enum class ModDelay { kChorus, kChorusNoIntp, kFlanger, kFlangerNoIntp };

// The mono modulated delays sample by sample; `in` may be `out` (the in-place form).
void ModDelayScalar(ModDelay kind, float mix, float offset, float width, float rate, float feedback,
                    const float* in, float* out, int32_t n, RFXdelayFxModStruct* r) noexcept;
void ModDelayScalar(ModDelay kind, float mix, float offset, float width, float rate, float feedback,
                    const int16_t* in, float* out, int32_t n, RFXdelayFxModStruct* r) noexcept;
void ModDelayScalar(ModDelay kind, float mix, float offset, float width, float rate, float feedback,
                    const float* in, int16_t* out, int32_t n, RFXdelayFxModStruct* r) noexcept;

// The stereo chorus sample by sample.
void StereoChorusScalar(bool interp, float mix, float offset, float width, float rate, float feedback,
                        const float* in, float* outL, float* outR, int32_t n,
                        RFXdelayFxModStruct* r) noexcept;
void StereoChorusScalar(bool interp, float mix, float offset, float width, float rate, float feedback,
                        const int16_t* in, float* outL, float* outR, int32_t n,
                        RFXdelayFxModStruct* r) noexcept;
void StereoChorusScalar(bool interp, float mix, float offset, float width, float rate, float feedback,
                        const float* in, int16_t* outL, int16_t* outR, int32_t n,
                        RFXdelayFxModStruct* r) noexcept;

// Samples the modulated delays ran in their four-sample form on the calling thread since it
// started (none where the machine lacks AVX2).
uint64_t ModDelayWideSamples() noexcept;

} // namespace mizar::plugins::rfx_detail
