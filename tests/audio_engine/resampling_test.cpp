/*
 * Checks the interpolating resampler and its counting twin, which advances the same state without
 * touching samples. A state carries history, phase, increment, ramp and key from call to call:
 * passing back the stored key continues the stream, while a different key starts afresh. The tests
 * cover priming, interpolation weights, increment ramps, and the stereo, mono and strided forms.
 */
#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/resampling.h"

namespace mizar::audio {
namespace {

// Starts at 1, so that a real sample cannot be mistaken for a cleared zero.
std::vector<float> Ramp(int n) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = float(i + 1);
    return v;
}

TEST(Resampling, UnityPeriodDelaysByTheTwoPrimingInputsAndContinues) {
    ResampleState s;
    const auto in = Ramp(20);
    std::vector<float> out(32, -1.0f);
    // There is room for 32 outputs, but two of the 10 inputs go into priming, which leaves 8. All
    // 10 still count as consumed, so the next call passes input from 10 onwards.
    ASSERT_EQ(
        ResampleInterpolationKernel(&s, out.data(), 32, 1.0, in.data(), 10, 1.0, 1, 1, nullptr, nullptr), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[size_t(i)], in[size_t(i)]);
    EXPECT_EQ(s.consumed, 10);
    // The advanced key continues the stream: the next outputs are inputs 8, 9, ...
    ASSERT_EQ(ResampleInterpolationKernel(&s, out.data(), 4, 1.0, in.data() + 10, 10, 1.0, s.key, 1, nullptr,
                                          nullptr),
              4);
    EXPECT_EQ(out[0], in[8]);
    EXPECT_EQ(out[1], in[9]);
    EXPECT_EQ(out[2], in[10]);
}

TEST(Resampling, OneInputGivesNothing) {
    ResampleState s;
    const float in[1] = {1.0f};
    float out[4] = {};
    // Priming takes two inputs, so one cannot produce an output.
    EXPECT_EQ(ResampleInterpolationKernel(&s, out, 4, 1.0, in, 1, 1.0, 7, 1, nullptr, nullptr), 0);
}

TEST(Resampling, HalfIncrementInterpolatesWithTheQuadraticWeights) {
    ResampleState s;
    const float in[6] = {0.0f, 1.0f, 3.0f, 7.0f, 2.0f, 5.0f};
    float out[16] = {};
    const int32_t n = ResampleInterpolationKernel(&s, out, 8, 1.0, in, 6, 0.5, 1, 1, nullptr, nullptr);
    // An increment of 0.5 gives two outputs per input, and the 4 inputs left after priming make 8.
    ASSERT_EQ(n, 8);
    // Whole steps reproduce c; halfway points weigh p, c, n by -0.125, 0.75, 0.375.
    EXPECT_FLOAT_EQ(out[0], in[0]);
    EXPECT_FLOAT_EQ(out[1], -0.125f * 0.0f + 0.75f * in[0] + 0.375f * in[1]); // p is the cleared history
    EXPECT_FLOAT_EQ(out[2], in[1]);
    // With the inputs above this is 0.75 x 1 + 0.375 x 3 = 1.875.
    EXPECT_FLOAT_EQ(out[3], -0.125f * in[0] + 0.75f * in[1] + 0.375f * in[2]);
    EXPECT_FLOAT_EQ(out[5], -0.125f * in[1] + 0.75f * in[2] + 0.375f * in[3]);
}

TEST(Resampling, RampMovesTheIncrementAndStopsAtItsEnd) {
    ResampleState s;
    std::vector<float> in(1000, 0.5f);
    std::vector<float> out(200);
    // Going from 1.0 to 2.0 over 100 outputs adds 0.01 each, so 50 outputs end at 1.5.
    s.increment = 1.0;
    s.ramp = 100;
    // Prime with a first call of the same key so the ramp starts from the stored increment.
    s.key = 5;
    EXPECT_EQ(
        ResampleInterpolationKernel(&s, out.data(), 50, 1.0, in.data(), 1000, 2.0, 5, 1, nullptr, nullptr),
        50);
    EXPECT_NEAR(s.increment, 1.5, 1e-12);
    // Room for 200 is offered, but the call returns at the end of the ramp, after its remaining 50
    // outputs.
    EXPECT_EQ(ResampleInterpolationKernel(&s, out.data(), 200, 1.0, in.data(), 1000, 2.0, s.key, 1, nullptr,
                                          nullptr),
              50);
    EXPECT_EQ(s.ramp, 0);
}

TEST(Resampling, CountingKernelAgreesWithTheInterpolatingKernel) {
    struct Case {
        double period, target;
        int32_t in_count, out_count;
    } cases[] = {{1.0, 1.0, 100, 200},
                 {1.0, 0.5, 40, 200},
                 {1.0, 1.0884, 300, 256},
                 {2.0, 3.1, 90, 64},
                 {1.0, 0.9, 1, 8}};
    std::vector<float> in(400, 0.25f), in2(400, -0.25f), out(400), out2(400);
    for (const Case& c : cases) {
        // Both states start out the same, so any difference afterwards comes from the kernels.
        ResampleState a, b;
        const int32_t made = ResampleInterpolationKernel(&a, out.data(), c.out_count, c.period, in.data(),
                                                         c.in_count, c.target, 3, 1, out2.data(), in2.data());
        // The last case has a single input, where both must answer 0.
        EXPECT_EQ(ResampleRampKernel(&b, c.out_count, c.period, c.in_count, c.target, 3, 1), made)
            << c.target;
        EXPECT_EQ(a.consumed, b.consumed);
        // Compared exactly: even a rounding difference in how the two kernels step the phase would
        // fail.
        EXPECT_EQ(a.phase, b.phase);
        EXPECT_EQ(a.key, b.key);
    }
}

TEST(Resampling, StereoFormsAndStride) {
    const float interleaved[8] = {1, 10, 2, 20, 3, 30, 4, 40};
    float l[4] = {}, r[4] = {};
    ResampleState s;
    // A stride of 2 picks every other float, and the right input starts one float later. Four
    // frames less two for priming give 2 outputs.
    ASSERT_EQ(ResampleInterpolationKernel(&s, l, 4, 1.0, interleaved, 4, 1.0, 1, 2, r, interleaved + 1), 2);
    EXPECT_EQ(l[0], 1.0f);
    EXPECT_EQ(r[0], 10.0f);
    EXPECT_EQ(l[1], 2.0f);
    EXPECT_EQ(r[1], 20.0f);
    ResampleState m;
    float mono[4] = {};
    // A second input without a second output selects the mono form, which halves the sum of both
    // sides.
    ASSERT_EQ(
        ResampleInterpolationKernel(&m, mono, 4, 1.0, interleaved, 4, 1.0, 1, 2, nullptr, interleaved + 1),
        2);
    EXPECT_EQ(mono[0], 5.5f); // (1 + 10) x 0.5
}

} // namespace
} // namespace mizar::audio
