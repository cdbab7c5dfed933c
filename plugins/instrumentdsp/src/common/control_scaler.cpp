/*
 * Adds an offset to control-rate values and then multiplies them by a gain, for one lane or for a
 * group of lanes interleaved in the same buffers.
 */
#include "plugins/instrumentdsp/common/control_scaler.h"

namespace mizar::plugins {

ControlScaler::ControlScaler(const DspAlgorithm* e)
    : DspObject(e), output(DspScratchBuffer()), input(DspZeroBuffer()) {}

const float* ControlScaler::SetInput(int32_t index, const float* buffer) {
    return DspObjectSetInputFirst(input, index, buffer);
}

float* ControlScaler::SetOutput(int32_t index, float* buffer) {
    return DspObjectSetOutputFirst(output, index, buffer);
}

void ControlScaler::RenderLane(int32_t stride, int32_t lane) noexcept {
    const int32_t m = engine->controlBlock;
    // Rounds up so that a partial last block still gets its value: 70 frames with a control block
    // of 32 give 3.
    const int32_t values = (engine->pieceFrames + m - 1) / m;
    for (int32_t k = 0; k < values; ++k)
        output[k * stride + lane] = (input[k * stride + lane] + offset) * gain;
}

// Without a lane array the second argument is a lane index; with one it is a count, and this
// object renders lane 0 itself.
void ControlScaler::ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept {
    if (!lanes) return RenderLane(stride, lane_or_count);
    for (int32_t j = 1; j < lane_or_count; ++j)
        if (lanes[j]) lanes[j]->ProcessLanes(stride, j, nullptr);
    RenderLane(stride, 0);
}

} // namespace mizar::plugins
