#pragma once
// The output gain stage's inner loops, in a scalar and an SSE2 four-lane form.
#include <cstdint>

namespace mizar::plugins {

bool GainUsesVectorForm();
// samples[i] *= (start + step * (i + 1)): the gain steps before each sample, reaching the target
// on the last one.
void GainRamp(float* samples, int32_t frames, float start, float step, bool vector) noexcept;
void GainScale(float* samples, int32_t frames, float gain, bool vector) noexcept;
void GainClear(float* samples, int32_t frames) noexcept;

} // namespace mizar::plugins
