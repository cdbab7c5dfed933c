#pragma once
// Rate change of float streams by three-point (quadratic Lagrange) interpolation, computed in
// double. The counting kernel advances the same state without sample data, so a caller can plan
// how many inputs a block needs. Real-time safe: no allocation, no locks, one pass.
#include <cstdint>

namespace mizar::audio {

// One per stream; zero-filled when the stream starts. A caller keeps a stream continuous by
// passing back the key the kernel left, and restarts it with any other key.
struct ResampleState {
    double history[2][3] = {}; // per channel: older p, current c, newer n
    double phase = 0.0;        // position between c and n, in units of the period
    double increment = 0.0;    // phase step per output now in effect
    uint32_t key = 0;          // running position of the stream, advanced by each call's outputs
    int32_t consumed = 0;      // inputs consumed by the last call (priming samples included)
    int32_t ramp = 0;          // outputs over which the increment still moves towards its target
};

// Writes up to out_count outputs; answers how many. in2 null: mono. in2 set, out2 null: the two
// inputs summed and halved into out. Both set: two channels in parallel. stride (> 0) applies to
// the inputs only.
int32_t ResampleInterpolationKernel(ResampleState* state, float* out, int32_t out_count, double period,
                                    const float* in, int32_t in_count, double target, uint32_t key,
                                    int32_t stride, float* out2, const float* in2);
// The number of outputs the same call of the interpolating kernel would write; advances phase,
// increment, key, ramp and the consumed count exactly as it would.
int32_t ResampleRampKernel(ResampleState* state, int32_t out_count, double period, int32_t in_count,
                           double target, uint32_t key, int32_t stride);

} // namespace mizar::audio
