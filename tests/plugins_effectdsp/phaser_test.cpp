// The phaser through its own interface: bypass, mix signs, stereo offset, a held sweep and the
// limited corners.
#include "kernel_harness.h"
#include "plugins/effectdsp/phaser.h"
#include "plugins/framework/dsp_path.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;

struct Params {
    float speed1 = 0.5f, speed2 = 0.2f, balance = 30, color = 50, lo = 200, hi = 4000, order = 6, env = 0,
          stereo = 0, mix = 70, direct = 0, warmth = 0, fb = 0, lp = 8000, hp = 100;
};

int32_t Set(PhaserKernel& k, const Params& p, float rate = kRate) {
    return k.PhaserKernelSetParams(p.speed1, p.speed2, p.balance, p.color, p.lo, p.hi, p.order, p.env,
                                   p.stereo, p.mix, p.direct, p.warmth, p.fb, p.lp, p.hp, rate);
}

TEST(Phaser, ZeroMixWithDecayedWetPassesTheBlock) {
    PhaserKernel k;
    ASSERT_EQ(k.PhaserKernelConfigure(1, 1), 0);
    Params p;
    p.mix = 0;
    EXPECT_EQ(Set(k, p), 0);
    k.PhaserKernelReset();
    const Signal in = Noise(4096, 3);
    EXPECT_TRUE(SameSamples(RunMono(k, in), in));
}

TEST(Phaser, MixSignFollowsTheOrder) {
    PhaserKernel k;
    ASSERT_EQ(k.PhaserKernelConfigure(1, 1), 0);
    Params p;
    p.order = 5;
    p.mix = 50;
    Set(k, p);
    EXPECT_FLOAT_EQ(k.wetTarget, -0.5f);
    EXPECT_FLOAT_EQ(k.dryTarget, 0.5f);
    p.order = 6;
    Set(k, p);
    EXPECT_FLOAT_EQ(k.wetTarget, 0.5f);
    p.order = 13;
    EXPECT_EQ(Set(k, p), kKernelClamped);
    EXPECT_EQ(k.stages, 12);
}

TEST(Phaser, StereoPhaseStartsChannelOneHalfACycleAhead) {
    PhaserKernel k;
    ASSERT_EQ(k.PhaserKernelConfigure(2, 2), 0);
    Params p;
    p.stereo = 180;
    Set(k, p);
    EXPECT_FLOAT_EQ(k.stereoOffset, 255.0f);
    k.PhaserKernelReset();
    // Channel 0 at phase 0 and channel 1 at 255 give positions 0 and 255 (limited to 254).
    p.speed1 = p.speed2 = 0;
    p.mix = 100;
    Set(k, p);
    const Signal imp = Impulse(64);
    const auto out = RunKernel(k, {imp, imp});
    // Coefficients at the two ends of the sweep give different impulse responses.
    EXPECT_FALSE(SameSamples(out[0], out[1]));
    PhaserKernel a;
    ASSERT_EQ(a.PhaserKernelConfigure(2, 2), 0);
    p.stereo = 0;
    Set(a, p);
    a.PhaserKernelReset();
    const auto same = RunKernel(a, {imp, imp});
    EXPECT_TRUE(SameSamples(same[0], same[1]));
}

TEST(Phaser, ZeroSpeedsWithoutEnvelopeHoldTheSweep) {
    PhaserKernel k;
    ASSERT_EQ(k.PhaserKernelConfigure(1, 1), 0);
    Params p;
    Set(k, p);
    k.PhaserKernelReset();
    RunMono(k, Noise(3000, 5));
    const float l1 = k.channels[0].lfo1, l2 = k.channels[0].lfo2;
    EXPECT_NE(l1, 0.0f);
    p.speed1 = p.speed2 = 0;
    Set(k, p);
    RunMono(k, Noise(3000, 6));
    EXPECT_EQ(k.channels[0].lfo1, l1);
    EXPECT_EQ(k.channels[0].lfo2, l2);
}

TEST(Phaser, CornersAreLimited) {
    PhaserKernel k;
    ASSERT_EQ(k.PhaserKernelConfigure(1, 1), 0);
    Params p;
    p.hp = 2000;
    Set(k, p, 22050);
    const double t = std::tan(3.14159265359 * 0.04535 * 22050 / 22050);
    EXPECT_NEAR(k.highPassCoefficient, t / (1 + t), 1e-6);
    // A ceiling above half the rate and a low-pass at it keep every coefficient in range.
    p.hi = 20000;
    p.lp = 11025;
    p.fb = 1;
    Set(k, p, 22050);
    for (int32_t i = 0; i < PhaserKernel::kTableSize; ++i)
        EXPECT_TRUE(k.sweepTable[size_t(i)] > 0.0f && k.sweepTable[size_t(i)] <= 1.0f) << i;
    EXPECT_TRUE(std::isfinite(k.lowPassCoefficient) && k.lowPassCoefficient < 1.0f);
    k.PhaserKernelReset();
    EXPECT_TRUE(AllFinite(RunMono(k, Noise(20000, 2))));
}

TEST(Phaser, ProcessingBeforeTheFirstSetDoesNothing) {
    PhaserKernel k;
    ASSERT_EQ(k.PhaserKernelConfigure(1, 1), 0);
    Signal in = Noise(64, 1), out(64, 7.0f);
    ChannelBufferRecord r{}, o{};
    r.samples = in.data();
    r.frames = 64;
    o = r;
    o.samples = out.data();
    EXPECT_EQ(k.ProcessorProcess(&r, &o), 0);
    EXPECT_EQ(out[0], 7.0f);
}

} // namespace

// The vector path's SSE2 form runs the channel loop's operations: the same samples. Its AVX2 and
// FMA form (where the processor has it) is the same filter with a shorter chain, rounded
// differently: within a few units in the last place of the signal.
TEST(Phaser, StereoVectorFormsMatchTheChannelLoop) {
    // The bench's settings (warm, filtered feedback), an envelope with 12 stages, and a mix that
    // fades to zero so one channel starts passing its input part-way.
    Params warm;
    warm.warmth = 1;
    warm.fb = 1;
    warm.stereo = 90;
    Params enveloped;
    enveloped.order = 12;
    enveloped.env = 60;
    enveloped.direct = -30;
    enveloped.stereo = 200;
    enveloped.color = 90;
    // Warmth without the feedback filter and a falling envelope that drives the sweep below its
    // range; the feedback filter alone with four stages and the widest stereo phase.
    Params warmOnly = warm;
    warmOnly.fb = 0;
    warmOnly.env = -80;
    warmOnly.direct = 40;
    warmOnly.speed1 = 9;
    Params filterOnly;
    filterOnly.order = 4;
    filterOnly.fb = 1;
    filterOnly.stereo = 360;
    filterOnly.color = 100;
    // The last part is so quiet that the denormal guards change the filter's steps.
    std::vector<Signal> in = {Noise(20000, 3, 0.8f), Sine(20000, 220.0f, kRate, 0.5f)};
    for (Signal& s : in)
        for (size_t i = 14000; i < s.size(); ++i)
            s[i] *= 1e-6f;
    // Rounding differences of a few units in the last place, which strong feedback magnifies.
    const struct {
        const Params& p;
        float tolerance;
    } cases[] = {{warm, 4e-6f}, {enveloped, 3e-5f}, {warmOnly, 4e-6f}, {filterOnly, 2e-5f}};
    for (const auto& [p, tolerance] : cases) {
        std::vector<Signal> outs[3];
        for (int32_t form = 0; form < 3; ++form) {
            DspPathForceForTesting(form == 0 ? kDspPathGeneric : kDspPathPentium4);
            PhaserKernel k;
            ASSERT_EQ(k.PhaserKernelConfigure(2, 2), 0);
            k.affineForm = uint8_t(form == 2);
            Set(k, p);
            k.PhaserKernelReset();
            outs[form] = RunKernel(k, in, Blocks{{512, 33, 1}});
            Params silent = p;
            silent.mix = 0;
            Set(k, silent);
            const std::vector<Signal> tail = RunKernel(k, in, Blocks{{256}});
            for (size_t c = 0; c < 2; ++c)
                outs[form][c].insert(outs[form][c].end(), tail[c].begin(), tail[c].end());
            DspPathRestoreForTesting();
        }
        for (size_t c = 0; c < 2; ++c) {
            EXPECT_TRUE(SameSamples(outs[0][c], outs[1][c])) << p.order << " stages, channel " << c;
            float worst = 0.0f;
            size_t worstAt = 0;
            for (size_t i = 0; i < outs[0][c].size(); ++i) {
                const float d = std::fabs(outs[0][c][i] - outs[2][c][i]);
                if (!(d <= worst)) worst = d, worstAt = i;
            }
            EXPECT_LT(worst, tolerance) << p.order << " stages, channel " << c << " at " << worstAt;
        }
    }
}

// The AVX2 and FMA form runs its frames in chunks, with the sweep four frames at a time and one
// body compiled for each stage count: at every count its samples do not depend on how the host
// splits the blocks, on the records' strides or on running in place, and its AVX-512 register form
// gives the same samples as its AVX2 one. Odd counts end their pairs of stages on a single one.
TEST(Phaser, AffineFormGivesTheSameSamplesHoweverItRuns) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no FMA here";
    std::vector<Signal> in = {Noise(6000, 5, 0.9f), Sine(6000, 330.0f, kRate, 0.6f)};
    struct Run {
        Blocks blocks;
        bool inPlace, moreRegisters;
    };
    const Run runs[] = {{Blocks{{4096}}, false, true},
                        {Blocks{{512, 33, 1, 0, 77}}, false, true},
                        {Blocks{{256, 19}, 3}, true, true},
                        {Blocks{{512, 33, 1, 0, 77}}, false, false}};
    for (int32_t order = 4; order <= 12; ++order) {
        Params p;
        p.order = float(order);
        p.warmth = float(order & 1);
        p.fb = float(order % 3 != 0);
        p.env = order > 8 ? 40.0f : 0.0f;
        p.direct = -20;
        p.stereo = 90;
        p.color = 80;
        std::vector<Signal> outs[std::size(runs) + 1];
        for (size_t r = 0; r <= std::size(runs); ++r) {
            // The last run is the channel loop, the reference for the rounding.
            DspPathForceForTesting(r < std::size(runs) ? kDspPathPentium4 : kDspPathGeneric);
            PhaserKernel k;
            ASSERT_EQ(k.PhaserKernelConfigure(2, 2), 0);
            Set(k, p);
            k.PhaserKernelReset();
            if (r < std::size(runs)) k.moreRegistersAllowed = runs[r].moreRegisters;
            const Run& run = r < std::size(runs) ? runs[r] : runs[0];
            outs[r] = RunKernel(k, in, run.blocks, {}, run.inPlace);
            DspPathRestoreForTesting();
        }
        for (size_t c = 0; c < 2; ++c) {
            for (size_t r = 1; r < std::size(runs); ++r)
                EXPECT_TRUE(SameSamples(outs[0][c], outs[r][c]))
                    << order << " stages, run " << r << ", channel " << c;
            float worst = 0.0f;
            for (size_t i = 0; i < outs[0][c].size(); ++i)
                worst = std::fmax(worst, std::fabs(outs[0][c][i] - outs[std::size(runs)][c][i]));
            EXPECT_LT(worst, 2e-5f) << order << " stages, channel " << c;
        }
    }
}
