#pragma once
// The stereo hall reverbs and the reflections of the realtime effects library: two recirculating
// rings with cross-coupled moving taps and a pre-delayed wet sum. One record serves both channels.
// Clear it and call RFXinitReverb; a processing call initialises again whenever its room size differs
// from the one the record was built for (rings restart silent, pre-delay lines keep their content).
//
// All six parameters are 0..1 and are clamped to that (NaN counts as 0): mix (dry/wet), room size
// (ring length 421..22421 samples), decay, density, damping (input low-pass) and pre-delay (1 to
// 22051 samples). A null input in the _ffn, _sfn and _fsn forms renders the tail without dry signal;
// the _ffr forms do nothing with a null buffer.
#include "plugins/effectdsp/rfx/library.h"

namespace mizar::plugins {

void RFXinitReverb(RFXreverbStruct* r) noexcept;

// 28 taps and 14 lattice pairs.
void RFXstereoHallReverbHq_ffn(float mix, float roomSize, float decay, float density, float damping,
                               float preDelay, const float* inL, const float* inR, float* outL, float* outR,
                               int32_t n, RFXreverbStruct* r) noexcept;
void RFXstereoHallReverbHq_sfn(float mix, float roomSize, float decay, float density, float damping,
                               float preDelay, const int16_t* inL, const int16_t* inR, float* outL,
                               float* outR, int32_t n, RFXreverbStruct* r) noexcept;
void RFXstereoHallReverbHq_fsn(float mix, float roomSize, float decay, float density, float damping,
                               float preDelay, const float* inL, const float* inR, int16_t* outL,
                               int16_t* outR, int32_t n, RFXreverbStruct* r) noexcept;
void RFXstereoHallReverbHq_ffr(float mix, float roomSize, float decay, float density, float damping,
                               float preDelay, float* bufL, float* bufR, int32_t n,
                               RFXreverbStruct* r) noexcept;
// 20 taps and 10 lattice pairs.
void RFXstereoHallReverbMq_ffn(float mix, float roomSize, float decay, float density, float damping,
                               float preDelay, const float* inL, const float* inR, float* outL, float* outR,
                               int32_t n, RFXreverbStruct* r) noexcept;
void RFXstereoHallReverbMq_sfn(float mix, float roomSize, float decay, float density, float damping,
                               float preDelay, const int16_t* inL, const int16_t* inR, float* outL,
                               float* outR, int32_t n, RFXreverbStruct* r) noexcept;
void RFXstereoHallReverbMq_fsn(float mix, float roomSize, float decay, float density, float damping,
                               float preDelay, const float* inL, const float* inR, int16_t* outL,
                               int16_t* outR, int32_t n, RFXreverbStruct* r) noexcept;
void RFXstereoHallReverbMq_ffr(float mix, float roomSize, float decay, float density, float damping,
                               float preDelay, float* bufL, float* bufR, int32_t n,
                               RFXreverbStruct* r) noexcept;
// 8 taps, 4 lattice pairs and a cross-channel output mix, with doubled wet gain.
void RFXstereoHallReverbLq_ffn(float mix, float roomSize, float decay, float density, float damping,
                               float preDelay, const float* inL, const float* inR, float* outL, float* outR,
                               int32_t n, RFXreverbStruct* r) noexcept;
void RFXstereoHallReverbLq_sfn(float mix, float roomSize, float decay, float density, float damping,
                               float preDelay, const int16_t* inL, const int16_t* inR, float* outL,
                               float* outR, int32_t n, RFXreverbStruct* r) noexcept;
void RFXstereoHallReverbLq_fsn(float mix, float roomSize, float decay, float density, float damping,
                               float preDelay, const float* inL, const float* inR, int16_t* outL,
                               int16_t* outR, int32_t n, RFXreverbStruct* r) noexcept;
void RFXstereoHallReverbLq_ffr(float mix, float roomSize, float decay, float density, float damping,
                               float preDelay, float* bufL, float* bufR, int32_t n,
                               RFXreverbStruct* r) noexcept;
// Early reflections: the first 12 taps and 6 lattice pairs.
void RFXreflections_ffn(float mix, float roomSize, float decay, float density, float damping, float preDelay,
                        const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                        RFXreverbStruct* r) noexcept;
void RFXreflections_sfn(float mix, float roomSize, float decay, float density, float damping, float preDelay,
                        const int16_t* inL, const int16_t* inR, float* outL, float* outR, int32_t n,
                        RFXreverbStruct* r) noexcept;
void RFXreflections_fsn(float mix, float roomSize, float decay, float density, float damping, float preDelay,
                        const float* inL, const float* inR, int16_t* outL, int16_t* outR, int32_t n,
                        RFXreverbStruct* r) noexcept;
void RFXreflections_ffr(float mix, float roomSize, float decay, float density, float damping, float preDelay,
                        float* bufL, float* bufR, int32_t n, RFXreverbStruct* r) noexcept;

} // namespace mizar::plugins
