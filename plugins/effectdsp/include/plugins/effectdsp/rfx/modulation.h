#pragma once
// Chorus, flanger and delay of the realtime effects library. One record per processed channel (the
// stereo chorus makes both outputs from one). Clear the record, then RFXinitDelayFxMod or
// RFXinitDelay; a record that was only cleared initialises itself on the first call (chorus and
// flanger then run a sine LFO).
//
// Arguments are clamped to their limits: mix 0..1, offset 0..L-2 samples, width 0..L samples,
// rate 0..44100 Hz (exclusive), feedback -0.99..0.99, delay 0..50998 samples, with L = 4000 for the
// choruses and 2000 for the flangers. NaN counts as the lower limit.
#include "plugins/effectdsp/rfx/library.h"

namespace mizar::plugins {

// A periodic shape: phase in radians -> value, -1..1 (values outside are limited to that).
using RFXwaveform = double (*)(double);

// Fills the LFO tables from the waveform (a null waveform gives a sine) and sets counter and phase to
// 0; the delay lines are left as they are.
void RFXinitDelayFxMod(RFXdelayFxModStruct* r, RFXwaveform waveform) noexcept;
// Sets the LFO phase from a song position (samples) at the rate of the last processing call, and
// silences the delay lines. With no usable stored rate (0, before any call) the phase is kept.
void RFXresetFxMod(int32_t position, RFXdelayFxModStruct* r) noexcept;
// Clears the delay line and its write index; sets the initialised flag.
void RFXinitDelay(RFXdelayStruct* r) noexcept;

// Mono chorus and flanger: (mix, offset, width, rate, feedback, buffers, n, record).
void RFXchorus_ffn(float mix, float offset, float width, float rate, float feedback, const float* in,
                   float* out, int32_t n, RFXdelayFxModStruct* r) noexcept;
void RFXchorus_ffr(float mix, float offset, float width, float rate, float feedback, float* buf, int32_t n,
                   RFXdelayFxModStruct* r) noexcept;
void RFXchorus_sfn(float mix, float offset, float width, float rate, float feedback, const int16_t* in,
                   float* out, int32_t n, RFXdelayFxModStruct* r) noexcept;
void RFXchorus_fsn(float mix, float offset, float width, float rate, float feedback, const float* in,
                   int16_t* out, int32_t n, RFXdelayFxModStruct* r) noexcept;

void RFXchorusNoIntp_ffn(float mix, float offset, float width, float rate, float feedback, const float* in,
                         float* out, int32_t n, RFXdelayFxModStruct* r) noexcept;
void RFXchorusNoIntp_ffr(float mix, float offset, float width, float rate, float feedback, float* buf,
                         int32_t n, RFXdelayFxModStruct* r) noexcept;
void RFXchorusNoIntp_sfn(float mix, float offset, float width, float rate, float feedback, const int16_t* in,
                         float* out, int32_t n, RFXdelayFxModStruct* r) noexcept;
void RFXchorusNoIntp_fsn(float mix, float offset, float width, float rate, float feedback, const float* in,
                         int16_t* out, int32_t n, RFXdelayFxModStruct* r) noexcept;

void RFXflanger_ffn(float mix, float offset, float width, float rate, float feedback, const float* in,
                    float* out, int32_t n, RFXdelayFxModStruct* r) noexcept;
void RFXflanger_ffr(float mix, float offset, float width, float rate, float feedback, float* buf, int32_t n,
                    RFXdelayFxModStruct* r) noexcept;
void RFXflanger_sfn(float mix, float offset, float width, float rate, float feedback, const int16_t* in,
                    float* out, int32_t n, RFXdelayFxModStruct* r) noexcept;
void RFXflanger_fsn(float mix, float offset, float width, float rate, float feedback, const float* in,
                    int16_t* out, int32_t n, RFXdelayFxModStruct* r) noexcept;

void RFXflangerNoIntp_ffn(float mix, float offset, float width, float rate, float feedback, const float* in,
                          float* out, int32_t n, RFXdelayFxModStruct* r) noexcept;
void RFXflangerNoIntp_ffr(float mix, float offset, float width, float rate, float feedback, float* buf,
                          int32_t n, RFXdelayFxModStruct* r) noexcept;
void RFXflangerNoIntp_sfn(float mix, float offset, float width, float rate, float feedback, const int16_t* in,
                          float* out, int32_t n, RFXdelayFxModStruct* r) noexcept;
void RFXflangerNoIntp_fsn(float mix, float offset, float width, float rate, float feedback, const float* in,
                          int16_t* out, int32_t n, RFXdelayFxModStruct* r) noexcept;

// Mono in, stereo out chorus: two taps swept in opposite directions; the right one feeds back.
void RFXstereoChorus_ffn(float mix, float offset, float width, float rate, float feedback, const float* in,
                         float* outL, float* outR, int32_t n, RFXdelayFxModStruct* r) noexcept;
void RFXstereoChorus_sfn(float mix, float offset, float width, float rate, float feedback, const int16_t* in,
                         float* outL, float* outR, int32_t n, RFXdelayFxModStruct* r) noexcept;
void RFXstereoChorus_fsn(float mix, float offset, float width, float rate, float feedback, const float* in,
                         int16_t* outL, int16_t* outR, int32_t n, RFXdelayFxModStruct* r) noexcept;

void RFXstereoChorusNoIntp_ffn(float mix, float offset, float width, float rate, float feedback,
                               const float* in, float* outL, float* outR, int32_t n,
                               RFXdelayFxModStruct* r) noexcept;
void RFXstereoChorusNoIntp_sfn(float mix, float offset, float width, float rate, float feedback,
                               const int16_t* in, float* outL, float* outR, int32_t n,
                               RFXdelayFxModStruct* r) noexcept;
void RFXstereoChorusNoIntp_fsn(float mix, float offset, float width, float rate, float feedback,
                               const float* in, int16_t* outL, int16_t* outR, int32_t n,
                               RFXdelayFxModStruct* r) noexcept;

// Feedback delay of trunc(delay) + 2 samples. A null input (not in _ffr) lets the line ring out.
void RFXdelay_ffn(float mix, float delay, float feedback, const float* in, float* out, int32_t n,
                  RFXdelayStruct* r) noexcept;
void RFXdelay_ffr(float mix, float delay, float feedback, float* buf, int32_t n, RFXdelayStruct* r) noexcept;
void RFXdelay_sfn(float mix, float delay, float feedback, const int16_t* in, float* out, int32_t n,
                  RFXdelayStruct* r) noexcept;
void RFXdelay_fsn(float mix, float delay, float feedback, const float* in, int16_t* out, int32_t n,
                  RFXdelayStruct* r) noexcept;

} // namespace mizar::plugins
