#pragma once
// The filter family of the realtime effects library. One record per channel; a record cleared to
// zero builds its tables on the first call. Every routine works in place too (out may equal in).
//
// The freq arguments are positions in the library's tables, not hertz: the table-driven effects
// translate their display into them. Arguments are clamped to the limits given below (NaN counts as
// the lower limit), so no value can index outside a table or divide by zero.
//
// Peak, sweep and pole filters glide their frequency (and gain) toward the arguments. Whether a block
// glides is decided at its start (a target more than 0.1 away), so block sizes only matter while a
// parameter moves; with settled parameters any split of the signal gives the same output.
#include "plugins/effectdsp/rfx/library.h"

namespace mizar::plugins {

// Builds the coefficient tables and resets the running values; sets the initialised flag.
void RFXinitFilter(RFXfiltStruct* r) noexcept;

// Peak or dip with resonance feedback. gain in dB (6 gives unity band gain), freq 0..60 (10 per
// resonator preset step), q >= 0.
void RFXsingleBandpassType1_ffn(float gain, float freq, float q, const float* in, float* out, int32_t n,
                                RFXfiltStruct* r) noexcept;
// Peak or dip swept between the lowest and highest preset; freq 0..10000 (above 9999 counts as 10000).
void RFXsingleBandpassType2_ffn(float gain, float freq, const float* in, float* out, int32_t n,
                                RFXfiltStruct* r) noexcept;
// Closed-form (low-quality) peak, low shelf and high shelf: freq 0..65, slope >= 0.
void RFXlqBandpass_ffn(float gain, float freq, float slope, const float* in, float* out, int32_t n,
                       RFXfiltStruct* r) noexcept;
void RFXlqLopassShelving_ffn(float gain, float freq, float slope, const float* in, float* out, int32_t n,
                             RFXfiltStruct* r) noexcept;
void RFXlqHipassShelving_ffn(float gain, float freq, float slope, const float* in, float* out, int32_t n,
                             RFXfiltStruct* r) noexcept;

// 1 to 4 cascaded one-pole low-pass stages, freq 0..100.
void RFXlopassShelving1pole_ffn(float freq, const float* in, float* out, int32_t n,
                                RFXfiltStruct* r) noexcept;
void RFXlopassShelving2pole_ffn(float freq, const float* in, float* out, int32_t n,
                                RFXfiltStruct* r) noexcept;
void RFXlopassShelving3pole_ffn(float freq, const float* in, float* out, int32_t n,
                                RFXfiltStruct* r) noexcept;
void RFXlopassShelving4pole_ffn(float freq, const float* in, float* out, int32_t n,
                                RFXfiltStruct* r) noexcept;
// The input minus 1 to 4 cascaded one-pole low-pass stages, freq 0..75 (higher counts as 75).
void RFXhipassShelving1pole_ffn(float freq, const float* in, float* out, int32_t n,
                                RFXfiltStruct* r) noexcept;
void RFXhipassShelving2pole_ffn(float freq, const float* in, float* out, int32_t n,
                                RFXfiltStruct* r) noexcept;
void RFXhipassShelving3pole_ffn(float freq, const float* in, float* out, int32_t n,
                                RFXfiltStruct* r) noexcept;
void RFXhipassShelving4pole_ffn(float freq, const float* in, float* out, int32_t n,
                                RFXfiltStruct* r) noexcept;
// Two channels of the pole filters above (1 to 4 poles, one record each) in one call: each channel
// gets exactly what its own call gives; settled one- and two-pole filters run both recursions side by
// side.
void RFXpoleFilterPair_ffn(int32_t poles, bool highPass, float freq, const float* inL, const float* inR,
                           float* outL, float* outR, int32_t n, RFXfiltStruct* l, RFXfiltStruct* r) noexcept;

} // namespace mizar::plugins
