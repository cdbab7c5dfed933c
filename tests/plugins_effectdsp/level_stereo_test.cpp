// The volume, direction mixer and stereo spread kernels: exact copying at unity, polarity modes,
// the glides, the mid/side formulas and the kept channel sum of the spread.
#include "kernel_harness.h"
#include "plugins/effectdsp/level_stereo.h"
#include "plugins/framework/dsp_path.h"

#include <cmath>
#include <iterator>
#include <gtest/gtest.h>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;
// The kernels add this to their inputs before the arithmetic, and the exact comparisons below must
// do the same. It is lost in rounding at 0.5 but changes samples below about 0.002.
constexpr float kGuard = 1.0e-10f;

TEST(Volume, UnityCopiesAndMinusSixMultiplies) {
    VolumeKernel k;
    ASSERT_EQ(k.VolumeKernelConfigure(2, 2), 0);
    EXPECT_EQ(k.VolumeKernelSetParams(0, 0), 0);
    k.VolumeKernelReset();
    const Signal l = Noise(2000, 1), r = Noise(2000, 2);
    auto out = RunKernel(k, {l, r});
    EXPECT_TRUE(SameSamples(out[0], l) && SameSamples(out[1], r));
    EXPECT_EQ(k.currentGain[0], 1.0f);

    k.VolumeKernelSetParams(-6, 0);
    // Reset moves the current gain onto the target at once. Without it the exact comparison from
    // sample 0 on would meet the glide that the last part of this test measures.
    k.VolumeKernelReset();
    EXPECT_NEAR(k.targetGain[0], 0.5011872f, 1e-7f);
    out = RunKernel(k, {l, r});
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_EQ(out[0][i], (l[i] + kGuard) * k.targetGain[0]) << i;

    // Back to 0 dB: a glide of 1000 samples' time constant, then exact copying once within 0.001.
    k.VolumeKernelSetParams(0, 0);
    // There is no Reset after the change to 0 dB, so the gain starts this run at 0.5012 and
    // glides.
    const Signal n = Noise(12000, 3);
    const Signal glided = RunMono(k, n, Blocks{{777}});
    // Walks back from the end to the last sample that differs from its input, which leaves the
    // index where exact copying began.
    size_t copied = n.size();
    while (copied > 0 && glided[copied - 1] == n[copied - 1])
        --copied;
    // The distance to unity falls as 0.4988 x exp(-n / 1000) and reaches 0.001 at n = 6212. Eight
    // blocks of 777 end at 6216, so the tolerance of 60 also admits a switch made at a block edge;
    // another block size may not.
    EXPECT_NEAR(double(copied), 1000 * std::log(0.4988 / 0.001), 60.0);
    EXPECT_GT(k.currentGain[0], 0.999f);
    EXPECT_LT(k.currentGain[0], 1.0f); // the gain is left where the copying began
}

TEST(Volume, PolarityModesAndClamps) {
    struct Case {
        int32_t mode;
        float left, right;
    };
    const Signal l = Constant(100, 0.5f), r = Constant(100, 0.25f);
    // Mode 1 inverts both channels, mode 2 the left one and mode 3 the right one. Unequal input
    // levels make swapped channels show up too.
    for (const Case& c : {Case{0, 1, 1}, Case{1, -1, -1}, Case{2, -1, 1}, Case{3, 1, -1}}) {
        VolumeKernel k;
        k.VolumeKernelConfigure(2, 2);
        EXPECT_EQ(k.VolumeKernelSetParams(0, c.mode), 0);
        k.VolumeKernelReset();
        const auto out = RunKernel(k, {l, r});
        EXPECT_FLOAT_EQ(out[0][50], 0.5f * c.left) << c.mode;
        EXPECT_FLOAT_EQ(out[1][50], 0.25f * c.right) << c.mode;
    }
    VolumeKernel k;
    // 30 dB is limited to 24 dB, a gain of 10^(24/20) = 15.849, and mode 5 becomes 3, which
    // inverts the right channel only.
    EXPECT_EQ(k.VolumeKernelSetParams(30, 5), kLevelClamped);
    EXPECT_NEAR(k.targetGain[0], 15.848932f, 1e-4f);
    EXPECT_LT(k.targetGain[1], 0.0f); // mode 3
    EXPECT_EQ(k.VolumeKernelSetParams(-200, 0), kLevelClamped);
    EXPECT_EQ(k.VolumeKernelSetParams(-96, -1), kLevelClamped);
}


TEST(DirectionMixer, MidSideFormulas) {
    const Signal l = Noise(500, 4, 0.7f), r = Noise(500, 5, 0.4f);
    struct Case {
        float mode, direction, basis;
        bool sumAndDifference;
    };
    // The first case takes left as mid and right as side. The other two form sum and difference
    // first: basis 0 gives both outputs half the sum, and basis 1 gives the inputs back, since ((a
    // + b) + (a - b)) / 2 = a.
    for (const Case& c : {Case{1, 0, 1, false}, Case{0, 0, 0, true}, Case{0, 0, 1, true}}) {
        DirectionMixerKernel k;
        ASSERT_EQ(k.DirectionMixerKernelConfigure(2, 2), 0);
        EXPECT_EQ(k.DirectionMixerKernelSetParams(c.mode, c.direction, c.basis, kRate), 0);
        k.DirectionMixerKernelReset();
        const auto out = RunKernel(k, {l, r});
        for (size_t i = 0; i < l.size(); ++i) {
            const float a = l[i] + kGuard, b = r[i] + kGuard;
            const float mid = c.sumAndDifference ? a + b : a, side = c.sumAndDifference ? a - b : b;
            // At direction 0 the cosine is 1 and the sine 0. The idle terms are kept so that the
            // expression follows the kernel's formula operation by operation, as the bit-exact
            // comparison requires.
            const float sw = c.basis, x = side * 1.0f + mid * 0.0f;
            EXPECT_EQ(out[0][i], 0.5f * (mid + x * sw)) << i;
            EXPECT_EQ(out[1][i], 0.5f * (mid - x * sw)) << i;
            if (c.basis == 0) {
                EXPECT_EQ(out[0][i], 0.5f * (a + b));
            }
            if (c.basis == 1 && c.sumAndDifference) {
                // Near rather than equal, because forming the sum and the difference rounds
                // separately.
                EXPECT_NEAR(out[0][i], l[i], 1e-6f);
            }
        }
    }
    // A kernel direction of +90 degrees puts the sum on the left.
    DirectionMixerKernel k;
    k.DirectionMixerKernelConfigure(2, 2);
    k.DirectionMixerKernelSetParams(0, 90, 1, kRate);
    k.DirectionMixerKernelReset();
    const auto out = RunKernel(k, {l, r});
    // At 90 degrees the rotated side becomes the sum itself, so left gets (mid + mid) / 2 = l + r
    // and right gets (mid - mid) / 2. The cosine of a float angle is not exactly 0, hence the
    // tolerance.
    EXPECT_NEAR(out[0][100], l[100] + r[100], 1e-6f);
    EXPECT_NEAR(out[1][100], 0.0f, 1e-6f);
}

TEST(DirectionMixer, GlidesForTwoHundredMillisecondsThenUsesTheTargets) {
    DirectionMixerKernel k;
    k.DirectionMixerKernelConfigure(2, 2);
    // Reset comes before the parameters here, the reverse of the test above, so that the new
    // direction is reached by a glide. Its 8820 samples are 0.2 s at 44100 Hz.
    k.DirectionMixerKernelReset();
    EXPECT_EQ(k.DirectionMixerKernelSetParams(0, 45, 1, kRate), 0);
    ASSERT_EQ(k.glideCounter, 8820);
    const Signal l = Noise(12000, 6), r = Noise(12000, 7);
    const auto out = RunKernel(k, {l, r}, Blocks{{1000}});
    const float s = std::sin(45 * 0.0174532924f), c = std::cos(45 * 0.0174532924f);
    // The output with the target sine and cosine, written in the kernel's order of operations so
    // that it can be compared bit for bit once the glide counter has run out.
    auto exact = [&](size_t i) {
        const float a = l[i] + kGuard, b = r[i] + kGuard;
        const float x = (a - b) * c + (a + b) * s;
        return 0.5f * ((a + b) * 1.0f + x * 1.0f);
    };
    EXPECT_NE(out[0][10], exact(10));
    EXPECT_NE(out[0][5000], exact(5000));
    for (size_t i = 8820; i < l.size(); ++i)
        ASSERT_EQ(out[0][i], exact(i)) << i;
    // The output switches to the targets while the smoothed state stays where it stopped, so the
    // state is only close to the sine.
    EXPECT_NEAR(k.glideState[0], s, 1e-4f); // a float one-pole stops within a few steps of its target

    // One code is returned even when several values are out of range: the basis goes before the
    // direction, and the direction before the mode of 2, which is still out of range in the last
    // call.
    EXPECT_EQ(k.DirectionMixerKernelSetParams(2, 200, 3, 5000), DirectionMixerKernel::kBasisClamped);
    EXPECT_EQ(k.DirectionMixerKernelSetParams(2, 200, 1, kRate), DirectionMixerKernel::kDirectionClamped);
    EXPECT_EQ(k.DirectionMixerKernelSetParams(2, 20, 1, kRate), kLevelClamped);

    DirectionMixerKernel mono;
    // A refused channel layout must still leave a processor that can be called and returns 0.
    EXPECT_EQ(mono.DirectionMixerKernelConfigure(1, 1), kKernelInputsRefused);
    float samples[4] = {1, 2, 3, 4}, written[4] = {};
    ChannelBufferRecord in[2], o[2];
    in[0].samples = samples;
    in[0].frames = 4;
    o[0].samples = written;
    EXPECT_EQ(mono.ProcessorProcess(in, o), 0);
}

TEST(StereoSpread, KeepsTheChannelSum) {
    const Signal n = Noise(20000, 9), m = Noise(20000, 10, 0.3f);
    struct Case {
        float lower, upper, order, li, ui;
    };
    for (const Case& c : {Case{200, 2000, 8, 100, 100}, Case{20, 20000, 12, -100, 100}, Case{1000, 1000, 2.5f, 50, -30}}) {
        StereoSpreadKernel k;
        ASSERT_EQ(k.StereoSpreadKernelConfigure(2, 2), 0);
        k.StereoSpreadKernelSetParams(c.lower, c.upper, c.order, c.li, c.ui, kRate);
        // The second run follows without a Reset, so its sum has to hold even with filter states
        // left over from other input.
        const auto same = RunKernel(k, {n, n});
        const auto other = RunKernel(k, {n, m});
        // Equal inputs must come out different. Without this check a kernel that merely copied
        // would pass the sum tests below.
        EXPECT_FALSE(SameSamples(same[0], same[1]));
        for (size_t i = 0; i < n.size(); i += 7) {
            ASSERT_NEAR(same[0][i] + same[1][i], 2 * n[i], 2e-6f) << i;
            ASSERT_NEAR(other[0][i] + other[1][i], n[i] + m[i], 2e-6f) << i;
        }
    }
}

// The vector form (eight frames at a time, where the processor has AVX2) against the frame loop,
// sample for sample: few and many bands, uneven blocks, strides and in-place records.
TEST(StereoSpread, VectorFormGivesTheLoopsSamples) {
    const Signal l = Noise(6000, 11), r = Noise(6000, 12, 0.4f);
    struct Case {
        float lower, upper, order, li, ui;
    };
    // With groups of eight, 37 and 13 leave five frames over, 1 and 3 never fill a group, 8 fills
    // exactly one and 0 must change nothing. The second split adds a stride of 2, the third runs
    // in place.
    const Blocks splits[] = {Blocks{}, Blocks{{37, 1, 200, 8, 0, 3}, 2}, Blocks{{128, 13}, 1}};
    for (const Case& c : {Case{200, 2000, 8, 100, 100}, Case{20, 20000, 12, -100, 100},
                          Case{1000, 1000, 2.5f, 50, -30}, Case{300, 5000, 9, 80, 20}})
        for (size_t b = 0; b < std::size(splits); ++b) {
            std::vector<Signal> out[2];
            for (int32_t form = 0; form < 2; ++form) {
                // The path is forced before the kernel exists, so configuring, setting and
                // processing all see the same choice.
                DspPathForceForTesting(form == 0 ? kDspPathGeneric : kDspPathPentium4);
                StereoSpreadKernel k;
                ASSERT_EQ(k.StereoSpreadKernelConfigure(2, 2), 0);
                k.StereoSpreadKernelSetParams(c.lower, c.upper, c.order, c.li, c.ui, kRate);
                out[form] = RunKernel(k, {l, r}, splits[b], {}, b == 2);
                // Runs on with the channels swapped and no Reset, so states that differ after the
                // first run would show in the second.
                const auto more = RunKernel(k, {r, l}, splits[b], {}, b == 2);
                out[form].insert(out[form].end(), more.begin(), more.end());
            }
            // The forced path is global and would otherwise carry over into later tests.
            DspPathRestoreForTesting();
            for (size_t i = 0; i < out[0].size(); ++i)
                EXPECT_TRUE(SameSamples(out[0][i], out[1][i]))
                    << c.order << " split " << b << " record " << i;
        }
}

TEST(StereoSpread, OrderingIntensitiesAndResult) {
    StereoSpreadKernel k;
    k.StereoSpreadKernelConfigure(2, 2);
    // Equal limits leave no range, so the lower one drops to 950. Limits in the wrong order are
    // exchanged. Neither counts as clamping, while an order of 13 does.
    EXPECT_EQ(k.StereoSpreadKernelSetParams(1000, 1000, 8, 100, 100, kRate), 0);
    EXPECT_EQ(k.lowerHz, 950.0f);
    EXPECT_EQ(k.StereoSpreadKernelSetParams(5000, 500, 8, 100, 100, kRate), 0);
    EXPECT_EQ(k.lowerHz, 500.0f);
    EXPECT_EQ(k.upperHz, 5000.0f);
    // Bands count from 0, so order 8 ends at band 7.
    EXPECT_EQ(k.lastBand, 7);
    EXPECT_EQ(k.StereoSpreadKernelResult(), 22050);
    EXPECT_EQ(k.StereoSpreadKernelSetParams(5000, 500, 13, 100, 100, kRate), kKernelClamped);

    // Intensities 0: the guarded inputs pass.
    k.StereoSpreadKernelSetParams(200, 2000, 8, 0, 0, kRate);
    const Signal l = Noise(3000, 1), r = Noise(3000, 2);
    const auto out = RunKernel(k, {l, r});
    // Exact equality shows that at intensity 0 the bands add nothing at all, not just very little.
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_EQ(out[0][i], l[i] + kGuard);
        ASSERT_EQ(out[1][i], r[i] + kGuard);
    }
    // Bands past half the rate stay stable at 11 kHz.
    k.StereoSpreadKernelSetParams(20, 20000, 12, 100, 100, 11000);
    const auto low = RunKernel(k, {Noise(22000, 3), Noise(22000, 4)});
    EXPECT_TRUE(AllFinite(low[0]) && AllFinite(low[1]));
    // The peak limit catches a filter that is growing but not yet infinite after two seconds.
    EXPECT_LT(Peak(low[0]), 20.0f);
}

} // namespace
