/*
 * Mixes up to three audio inputs and adds the sum to the output under a gain that ramps towards
 * one control value per control block. Unconnected inputs read the shared zero buffer, so the
 * loops need no null checks. The gain reached is kept between calls, so the next piece continues
 * the ramp.
 */
#include "plugins/instrumentdsp/vocoder/voice_mixer.h"

#include <algorithm>

namespace mizar::plugins {
namespace {

constexpr float kGuard = 1.0e-10f;

} // namespace

VocoderVoiceMixer::VocoderVoiceMixer(const DspAlgorithm* e)
    : DspObject(e), input1(DspZeroBuffer()), input2(DspZeroBuffer()), input0(DspZeroBuffer()),
      output(DspScratchBuffer()), gainInput(DspZeroBuffer()) {}

const float* VocoderVoiceMixer::SetInput(int32_t index, const float* buffer) {
    // The substitute is stored, but the caller gets its own pointer back, null included.
    const float* b = buffer ? buffer : DspZeroBuffer();
    if (index == 0)
        input0 = b;
    else if (index == 1)
        input1 = b;
    else if (index == 2)
        input2 = b;
    return buffer;
}

float* VocoderVoiceMixer::SetOutput(int32_t index, float* buffer) {
    if (index == 0) output = buffer;
    return buffer;
}

const float* VocoderVoiceMixer::SetControlInput(int32_t index, const float* buffer) {
    if (index == 0) gainInput = buffer ? buffer : DspZeroBuffer();
    return buffer;
}

void VocoderVoiceMixer::Process() noexcept {
    // With no real output the whole piece is skipped, and the gain stays where it was.
    if (!output || output == DspScratchBuffer()) return;
    const int32_t n = engine->pieceFrames;
    const int32_t m = engine->controlBlock > 0 ? engine->controlBlock : 1;
    const float perStep = 1.0f / float(m);
    const float a = balance, b = noiseLevel;
    float g = gain;
    for (int32_t s = 0, j = 0; s < n; s += m, ++j) {
        // The slope assumes a full block: from 0 to 1 with m = 32, a last block of 8 frames stops
        // at 0.25.
        const float step = (gainInput[j] - g) * perStep;
        const int32_t end = std::min(n, s + m);
        if (fmMode) {
            for (int32_t i = s; i < end; ++i) {
                g += step;
                // This mode ignores input2 and balance.
                output[i] += g * (input0[i] * b + input1[i] + kGuard);
            }
        } else {
            for (int32_t i = s; i < end; ++i) {
                g += step;
                output[i] += g * (input0[i] * b + input1[i] * (1.0f - a) + input2[i] * a + kGuard);
            }
        }
    }
    gain = g;
}

} // namespace mizar::plugins
