// The distortion and overdrive stages and the bitcrusher through their own interfaces: the
// shapers' values, the glides after Configure and after Reset, harmonics of a sine, the
// bitcrusher's forms, groups and curve, and the faults that were mended (corners at three
// quarters of the rate, endless wrap and fold loops on infinite input).
#include "kernel_harness.h"
#include "plugins/effectdsp/bitcrusher.h"
#include "plugins/effectdsp/distortion_stage.h"
#include "plugins/framework/dsp_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;

// Magnitude of harmonic h of a sine of `cycles` whole cycles over the signal (a plain DFT bin).
double Harmonic(const Signal& s, int32_t cycles, int32_t h) {
    double re = 0, im = 0;
    const double n = double(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const double a = 2.0 * M_PI * double(h) * double(cycles) * double(i) / n;
        re += s[i] * std::cos(a);
        im += s[i] * std::sin(a);
    }
    return 2.0 * std::sqrt(re * re + im * im) / n;
}

template <class Stage> std::unique_ptr<Stage> Ready(float drive, float tone, float output) {
    auto k = std::make_unique<Stage>();
    EXPECT_EQ(k->DistortionStageConfigure(1, 1), 0);
    EXPECT_EQ(k->DistortionStageSetParams(drive, tone, output, kRate), 0);
    k->DistortionStageReset();
    return k;
}

TEST(DistortionStage, QuadraticShaperValues) {
    // A wide-open tone filter still smears one sample into the next: feed each value alone.
    struct {
        float in, out;
    } cases[] = {{0.01f, 0.0201f}, {-0.5f, -0.75f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {3.0f, 1.0f}};
    for (auto c : cases) {
        auto k = Ready<DistortionStage>(0, 20000, 0);
        k->tone = k->channels[0].tone = 1.0f; // the filter passes its input: u = v
        const Signal out = RunMono(*k, Signal(64, c.in));
        EXPECT_NEAR(out[63], c.out, 2e-4f) << c.in;
    }
}

TEST(DistortionStage, FadesInAfterConfigureAndStartsProcessedAfterReset) {
    DistortionStage k;
    ASSERT_EQ(k.DistortionStageConfigure(1, 1), 0);
    k.DistortionStageSetParams(0, 20000, 0, kRate);
    const Signal in = Constant(8000, 0.01f);
    const Signal out = RunMono(k, in);
    EXPECT_NEAR(out[0], 0.01f, 1e-4f); // nearly dry
    EXPECT_NEAR(out[7999], 0.0201f, 5e-4f);
    k.DistortionStageReset();
    const Signal again = RunMono(k, Constant(4, 0.01f));
    EXPECT_GT(again[1], 0.015f); // processed at once
}

TEST(OverdriveStage, OddHarmonicsWhereTheDistortionStageShowsEvenOnes) {
    const int32_t n = 4410, cycles = 10; // 100 Hz
    const Signal in = Sine(n, 100.0f, kRate, 1.0f);
    auto od = Ready<OverdriveStage>(0, 20000, 0);
    od->tone = 1.0f;
    for (int32_t c = 0; c < 1; ++c)
        od->channels[size_t(c)].tone = 1.0f;
    const Signal o = RunMono(*od, in);
    EXPECT_NEAR(Peak(o), 1.0f, 1e-3f);
    EXPECT_GT(Harmonic(o, cycles, 3), 0.01);
    EXPECT_LT(Harmonic(o, cycles, 2), 1e-4);
    auto ds = Ready<DistortionStage>(0, 20000, 0);
    ds->tone = ds->channels[0].tone = 1.0f;
    const Signal d = RunMono(*ds, in);
    EXPECT_GT(Harmonic(d, cycles, 2), 0.02);
    // After a reset the first sample already uses the full targets.
    auto r = Ready<OverdriveStage>(20, 20000, -6);
    EXPECT_FLOAT_EQ(r->channels[0].drive, r->drive);
    EXPECT_FLOAT_EQ(r->channels[0].level, r->level);
    EXPECT_FLOAT_EQ(r->channels[0].wet, 1.0f);
}

// The per-sample form with every glide stepped, against which the stages' loop for settled glides
// (and its branch-free clamps) must agree bit for bit: through a glide after Configure, then settled,
// on loud noise that clips at random.
Signal GlidingReference(const DistortionStage& k, const Signal& in, bool overdrive) {
    constexpr float kStep = 0.001f, kGuard = 1.0e-10f;
    auto glide = [&](float& v, float target) { v += kStep * (target - v + kGuard); };
    float t = 0, c = 0, d = 0, l = 0, m = 0; // as Configure leaves a channel
    Signal out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        glide(d, k.drive);
        glide(c, k.tone);
        glide(l, k.level);
        const float x = in[i] + kGuard;
        float y = x * d, v;
        if (overdrive) {
            y = y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : y);
            v = (1.5f - 0.5f * y * y) * y;
        } else {
            if (y < -1.0f) y = -1.0f;
            v = y * y + 2.0f * y;
            v = v > 1.0f ? 1.0f : v;
        }
        const float t_new = v - (2.0f * c - 1.0f) * t;
        const float u = c * (t_new + t);
        t = t_new;
        out[i] = (1.0f - m) * x + m * l * u;
        glide(m, k.wet);
    }
    return out;
}

TEST(DistortionStage, SettledLoopMatchesThePerSampleGlideBitForBit) {
    const Signal in = Noise(60000, 9, 0.8f);
    for (bool overdrive : {false, true}) {
        std::unique_ptr<DistortionStage> k;
        if (overdrive)
            k = std::make_unique<OverdriveStage>();
        else
            k = std::make_unique<DistortionStage>();
        ASSERT_EQ(k->DistortionStageConfigure(1, 1), 0);
        ASSERT_EQ(k->DistortionStageSetParams(20, 4000, -6, kRate), 0);
        const Signal want = GlidingReference(*k, in, overdrive);
        const Signal got = RunMono(*k, in, Blocks{{512, 37, 1}});
        EXPECT_TRUE(SameSamples(got, want)) << overdrive;
        // The glide has come to rest (a step no longer moves it), so the settled loop ran.
        const float d = k->channels[0].drive;
        EXPECT_EQ(d + 0.001f * (k->drive - d + 1.0e-10f), d);
    }
}

TEST(DistortionStage, ToneCornersStayBelowTheNyquistFrequency) {
    // At 11 kHz the widest tone, 20 kHz, sits past three quarters of the rate, where the cotangent
    // form divided by zero: the corner is held at 0.45 of the rate.
    for (float rate : {11000.0f, 26666.67f, 44100.0f}) {
        const float c = DistortionToneCoefficient(20000.0f, rate);
        EXPECT_TRUE(std::isfinite(c)) << rate;
        EXPECT_GT(c, 0.0f);
        EXPECT_LT(c, 1.0f);
    }
    auto k = Ready<DistortionStage>(40, 20000, 0);
    ASSERT_EQ(k->DistortionStageSetParams(40, 20000, 0, 11000.0f), 0);
    EXPECT_TRUE(AllFinite(RunMono(*k, Noise(4096, 5))));
}

TEST(Bitcrusher, DefaultsAndForms) {
    BitcrusherKernel k;
    ASSERT_EQ(k.BitcrusherKernelConfigure(1, 1), 0);
    EXPECT_EQ(k.form, 3);
    EXPECT_NEAR(k.driveGain, 1.9952623f, 1e-6f);
    EXPECT_FLOAT_EQ(k.gridScale, 2048.0f);
    EXPECT_NEAR(RunMono(k, Constant(1, 0.25f))[0], 0.4990234f, 1e-6f);

    struct {
        float mode, bits, down;
        int32_t form;
    } forms[] = {{1, 24, 1, 0}, {2.7f, 24, 1, 1}, {3, 24, 1, 2}, {1, 23, 1, 3}, {2, 24, 4, 4}, {3, 8, 2, 5}};
    for (auto f : forms) {
        EXPECT_EQ(k.BitcrusherKernelSetParams(0, 0, f.mode, f.bits, f.down), 0);
        EXPECT_EQ(k.form, f.form) << f.mode << " " << f.bits << " " << f.down;
    }
    EXPECT_EQ(k.BitcrusherKernelSetParams(200, -60, 0, 30, 0), kKernelClamped);
}

TEST(Bitcrusher, WrapAndFoldReachTheirRemaindersAtOnce) {
    struct {
        float x, wrap, fold;
    } cases[] = {{0.7f, 0.2f, 0.3f},
                 {-0.7f, -0.2f, -0.3f},
                 {1.2f, 0.2f, 0.2f},
                 {0.4f, 0.4f, 0.4f},
                 {1.0f, 0.5f, 0.0f}};
    for (auto c : cases) {
        EXPECT_NEAR(BitcrusherWrap(c.x, 0.5f), c.wrap, 1e-6f) << c.x;
        EXPECT_NEAR(BitcrusherFold(c.x, 0.5f), c.fold, 1e-6f) << c.x;
    }
    // Inputs the repeated subtraction would never finish: infinite, not a number, huge.
    for (float x : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(BitcrusherWrap(x, 0.0032f), 0.0f);
        EXPECT_EQ(BitcrusherFold(x, 0.0032f), 0.0f);
    }
    const float w = BitcrusherWrap(1e30f, 0.0032f);
    EXPECT_GT(w, 0.0f);
    EXPECT_LE(w, 0.0032f);
    // Through the kernel at drive 0 dB and L = 0.5.
    BitcrusherKernel k;
    ASSERT_EQ(k.BitcrusherKernelConfigure(1, 1), 0);
    k.BitcrusherKernelSetParams(0, -6.0206f, 2, 24, 1);
    const Signal out = RunMono(k, Signal{0.7f, -0.7f, 1.2f});
    EXPECT_NEAR(out[0], 0.2f, 1e-4f);
    EXPECT_NEAR(out[1], -0.2f, 1e-4f);
    EXPECT_NEAR(out[2], 0.2f, 1e-4f);
}

TEST(Bitcrusher, ResolutionAndGroups) {
    BitcrusherKernel k;
    ASSERT_EQ(k.BitcrusherKernelConfigure(1, 1), 0);
    k.BitcrusherKernelSetParams(0, 0, 1, 1, 1);
    for (float v : RunMono(k, Sine(2000, 220, kRate, 0.9f)))
        EXPECT_TRUE(v == -1.0f || v == 0.0f || v == 1.0f) << v;

    k.BitcrusherKernelSetParams(0, 0, 1, 24, 4);
    const Signal in = Noise(64, 9, 0.5f);
    const Signal out = RunMono(k, in, Blocks{{1, 2, 5}});
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(out[size_t(i)], 0.0f);
    for (int32_t i = 3; i < 64; ++i) {
        if (i % 4 != 3) {
            EXPECT_EQ(out[size_t(i)], out[size_t(i - 1)]) << i;
        } else {
            const double avg =
                (in[size_t(i)] + in[size_t(i - 1)] + in[size_t(i - 2)] + in[size_t(i - 3)]) / 4.0;
            EXPECT_NEAR(out[size_t(i)], avg, 1e-6) << i;
        }
    }
}

// The four-lane form against the scalar one, bit for bit: every shaper with and without the second
// stage, levels that put samples beyond four levels (the remainder), infinities and NaNs among
// them, odd block sizes, stereo and in place.
TEST(Bitcrusher, VectorFormGivesTheScalarSamples) {
    Signal l = Noise(3001, 41, 1.0f), r = Sweep(3001, 50, 15000, kRate, 0.9f);
    l[17] = std::numeric_limits<float>::infinity();
    l[18] = -std::numeric_limits<float>::infinity();
    l[400] = std::numeric_limits<float>::quiet_NaN();
    l[401] = 0.0f;
    l[402] = -0.0f;
    r[5] = 1e30f;
    struct {
        float drive, clip, mode, bits, down;
    } settings[] = {{0, 0, 1, 24, 1},  {12, -6, 1, 8, 4},   {30, -20, 2, 24, 1}, {18, -12, 2, 5, 3},
                    {12, -6, 3, 8, 4}, {40, -30, 3, 24, 1}, {6, -3, 3, 12, 7},   {0, -50, 2, 1, 100}};
    for (const auto& s : settings)
        for (bool in_place : {false, true}) {
            std::vector<Signal> outs[2];
            for (int32_t at = 0; at < 2; ++at) {
                DspPathForceForTesting(at == 0 ? kDspPathGeneric : kDspPathPentium4);
                BitcrusherKernel k;
                ASSERT_EQ(k.BitcrusherKernelConfigure(2, 2), 0);
                k.BitcrusherKernelSetParams(s.drive, s.clip, s.mode, s.bits, s.down);
                outs[at] = RunKernel(k, {l, r}, Blocks{{5, 512, 1, 3, 130}}, {}, in_place);
                DspPathRestoreForTesting();
            }
            for (size_t c = 0; c < 2; ++c)
                EXPECT_TRUE(SameSamples(outs[0][c], outs[1][c])) << s.mode << " " << s.down << " " << c;
        }
}

TEST(Bitcrusher, CurveOfOneSineCycle) {
    BitcrusherKernel plain;
    std::vector<int32_t> buf(141, 7);
    ASSERT_EQ(plain.BitcrusherKernelCurve(buf.data(), 141), 0);
    for (int32_t i : {0, 1, 2, 138, 139, 140})
        EXPECT_EQ(buf[size_t(i)], 0);
    for (int32_t i = 0; i < 135; ++i)
        EXPECT_EQ(buf[size_t(3 + i)], int32_t(0.5 - 55.0 * std::sin(2.0 * M_PI * i / 134.0))) << i;

    // A set makes the curve show the settings; the audio path's state is not touched.
    BitcrusherKernel k;
    ASSERT_EQ(k.BitcrusherKernelConfigure(1, 1), 0);
    k.BitcrusherKernelSetParams(0, 0, 1, 1, 1);
    RunMono(k, Constant(3, 0.3f));
    const auto before = k.channels[0];
    ASSERT_EQ(k.BitcrusherKernelCurve(buf.data(), 141), 0);
    for (int32_t i = 3; i < 138; ++i)
        EXPECT_TRUE(buf[size_t(i)] == -54 || buf[size_t(i)] == 0 || buf[size_t(i)] == 55) << buf[size_t(i)];
    EXPECT_EQ(k.channels[0].sum, before.sum);
    EXPECT_EQ(k.channels[0].count, before.count);
    // Kernels come and go; the shared table stays whole for the others.
    {
        BitcrusherKernel other;
        ASSERT_EQ(other.BitcrusherKernelCurve(buf.data(), 141), 0);
    }
    ASSERT_EQ(plain.BitcrusherKernelCurve(buf.data(), 141), 0);
    EXPECT_EQ(buf[3 + 33], int32_t(0.5 - 55.0 * std::sin(2.0 * M_PI * 33 / 134.0)));
}

} // namespace
