// The envelope reverb: the solved envelope reaching true silence, comb pairs against density, clears
// on envelope changes only, the delayed dry path, the result word and Configure's failure path.
#include "kernel_harness.h"
#include "plugins/effectdsp/envelope_reverb.h"
#include "plugins/framework/dsp_path.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

// The tests drive an envelope reverb kernel with impulses and noise and compare the output with
// figures worked out from the settings, or with a second run. Make configures a kernel, sets its
// parameters and then resets it; Set also changes the settings of a kernel that has already run.
// Two tests use switches outside the kernel, the memory limit and the forced DSP path, and restore
// them before they end.
constexpr float kRate = 44100.0f;

struct Env {
    // Times are in milliseconds, so an original delay of 1000 is 44100 frames at 44100 Hz; mix is
    // in percent, so 200 is a factor of 2. With dry, sustain, hold and release at zero, the
    // default output is wet only and its envelope is just attack, then decay.
    float dry = 0, originalDelay = 0, mix = 100, pre = 0, attack = 100, decay = 100, sustain = 0, hold = 0,
          release = 0, density = 0, crossover = 20, lowLevel = 0, highCut = 6000, spread = 0;
};

int32_t Set(EnvelopeReverbKernel& k, const Env& e, float rate = kRate) {
    // These are all floats passed by position, so two swapped arguments would still compile.
    return k.EnvelopeReverbKernelSetParams(e.dry, e.originalDelay, e.mix, e.pre, e.attack, e.decay, e.sustain,
                                           e.hold, e.release, e.density, e.crossover, e.lowLevel, e.highCut,
                                           e.spread, rate);
}

std::unique_ptr<EnvelopeReverbKernel> Make(const Env& e, int32_t channels = 1, float rate = kRate) {
    auto k = std::make_unique<EnvelopeReverbKernel>();
    EXPECT_EQ(k->EnvelopeReverbKernelConfigure(channels, channels, rate), 0);
    Set(*k, e, rate);
    k->EnvelopeReverbKernelReset();
    return k;
}

TEST(EnvelopeReverb, GatedEnvelopePeaksAtAttackEndAndFallsToSilence) {
    Env e;
    auto k = Make(e);
    // Attack and decay together last 0.2 s, or 8820 frames; the result word is twice that, 17640.
    EXPECT_EQ(k->EnvelopeReverbKernelResult(), int32_t(2 * 44100 * 0.2));
    const Signal out = RunMono(*k, Impulse(44100));
    // One pair of period 882: attack 5 passes, decay 5 more; pass m arrives at (m + 1) x 882 + P.
    auto windowRms = [&](int32_t pass) {
        // Each window is one period wide and centred on the arrival, so neighbours meet without
        // overlap: pass 0 covers 442 to 1324, pass 1 starts at 1324.
        return Rms(out, (pass + 1) * 882 + 1 - 441, (pass + 1) * 882 + 1 + 441);
    };
    float best = 0;
    // Stays -1 if every window is silent, which then fails the check against pass 5.
    int32_t bestPass = -1;
    for (int32_t pass = 0; pass < 14; ++pass)
        if (windowRms(pass) > best) best = windowRms(pass), bestPass = pass;
    EXPECT_NEAR(bestPass, 5, 1);
    EXPECT_LT(windowRms(3), best);
    EXPECT_LT(windowRms(8), best);
    // The 20 Hz crossover rings on briefly after the combs fall silent.
    const int32_t end = 11 * 882 + 1 + 8820;
    EXPECT_LT(Peak(out, end), 1e-4f * Peak(out));
}

TEST(EnvelopeReverb, DensityChoosesCombPairsAndWetGain) {
    struct Case {
        float density;
        // The three points lie on 1 + 6 x density / 100. Dividing the gain by the square root of
        // the pair count offsets the added pairs: four pairs at mix 200 give 2 / 2 = 1.
        int32_t pairs;
    } cases[] = {{0, 1}, {50, 4}, {100, 7}};
    for (const Case& c : cases) {
        Env e;
        e.density = c.density;
        e.mix = 200;
        auto k = Make(e);
        EXPECT_EQ(k->pairCount, c.pairs);
        EXPECT_FLOAT_EQ(k->wetGain, 2.0f / std::sqrt(float(c.pairs)));
    }
}

TEST(EnvelopeReverb, OnlyEnvelopeChangesClearTheLines) {
    Env e;
    e.dry = 50;
    auto k = Make(e, 2);
    const Signal noise = Noise(4096, 2, 0.5f);
    Blocks blocks;
    blocks.sizes = {512};
    RunKernel(*k, {noise, noise}, blocks);
    // Filter and level settings may change while the tail sounds; they must not schedule a clear.
    e.crossover = 800;
    e.highCut = 3000;
    e.lowLevel = -6;
    Set(*k, e);
    EXPECT_EQ(k->clearPending, 0);
    auto out = RunKernel(*k, {noise, noise}, blocks);
    EXPECT_GT(Rms(out[0], 0, 512), 0.01f);

    e.attack = 300;
    Set(*k, e);
    EXPECT_EQ(k->clearPending, 1);
    // Rounded up, because a remainder smaller than kClearPerBlock still takes a whole block.
    const int32_t silentBlocks =
        (k->total + EnvelopeReverbKernel::kClearPerBlock - 1) / EnvelopeReverbKernel::kClearPerBlock;
    // Dry is 50 and the input is noise, yet the output must be exactly zero: the dry path is muted
    // too while the lines are being cleared.
    out = RunKernel(*k, {Noise(512 * silentBlocks, 3), Noise(512 * silentBlocks, 4)}, blocks);
    EXPECT_EQ(Peak(out[0]), 0.0f);
    EXPECT_EQ(Peak(out[1]), 0.0f);
    EXPECT_EQ(k->clearPending, 0);
    // Then the new envelope from silence, as a fresh kernel gives it.
    auto fresh = Make(e, 2);
    const Signal in = Impulse(30000);
    const auto after = RunKernel(*k, {in, in}, blocks);
    const auto expected = RunKernel(*fresh, {in, in}, blocks);
    EXPECT_TRUE(SameSamples(after[0], expected[0]));
    // Two silent outputs would also match, so this shows there is a tail; starting at 1000 skips
    // the dry impulse at frame 0.
    EXPECT_GT(Peak(after[0], 1000), 1e-3f);
}

TEST(EnvelopeReverb, OriginalDelayDelaysTheDrySignal) {
    Env e;
    e.dry = 100;
    e.mix = 0;
    e.originalDelay = 1000;
    auto k = Make(e);
    const Signal in = Noise(60000, 7, 0.5f);
    const Signal out = RunMono(*k, in);
    EXPECT_LT(Peak(out, 0, 44100), 1e-8f);
    // The input outlasts the delay by 15900 frames, and every 97th of those is compared.
    for (int32_t n = 0; n + 44100 < 60000; n += 97)
        ASSERT_NEAR(out[size_t(n + 44100)], in[size_t(n)], 1e-6f) << n;
}

TEST(EnvelopeReverb, RefusedMemoryLeavesTheKernelUnconfigured) {
    EnvelopeReverbKernel k;
    KernelLineLimitForTesting(1 << 20);
    EXPECT_LT(k.EnvelopeReverbKernelConfigure(2, 2, kRate), 0);
    // Lifted before the remaining checks, so that later kernels can allocate again.
    KernelLineLimitForTesting(-1);
    EXPECT_EQ(k.channels, nullptr);
    EXPECT_EQ(k.memory, nullptr);
    Signal in = Noise(256, 1), out(256, 5.0f);
    ChannelBufferRecord i, o;
    i.samples = in.data();
    i.frames = 256;
    o.samples = out.data();
    o.frames = 256;
    EXPECT_EQ(k.ProcessorProcess(&i, &o), 0);
}

TEST(EnvelopeReverb, CornersAtLowRatesStayFinite) {
    Env e;
    // Both corners lie above half the 11000 Hz rate, which is 5500 Hz.
    e.crossover = 10000;
    e.highCut = 6000;
    e.dry = 50;
    auto k = Make(e, 1, 11000.0f);
    const Signal out = RunMono(*k, Noise(22000, 5, 0.9f));
    EXPECT_TRUE(AllFinite(out));
    EXPECT_LT(Peak(out), 20.0f);
}

// Eight frames at a time against frame by frame, sample for sample: full and low density, a dry delay,
// the crossover and high cut, stereo spread; uneven blocks and strides, and a lower rate with shorter
// rings.
TEST(EnvelopeReverb, GroupedFormMatchesTheFrameForm) {
    Env dense;
    dense.dry = 70, dense.mix = 30, dense.pre = 10, dense.attack = 50, dense.decay = 200, dense.sustain = 40,
    dense.hold = 100, dense.release = 200, dense.density = 100, dense.crossover = 300, dense.highCut = 5000,
    dense.spread = 100;
    Env sparse;
    sparse.originalDelay = 3, sparse.dry = 50, sparse.density = 40, sparse.lowLevel = -6, sparse.spread = 150;
    sparse.attack = 20, sparse.decay = 300, sparse.sustain = 50, sparse.hold = 50, sparse.release = 1000;
    struct Case {
        Env env;
        float rate;
    };
    const Case cases[] = {{dense, kRate}, {sparse, kRate}, {dense, 32000.0f}};
    const Signal l = Noise(12000, 41), r = Noise(12000, 42, 0.5f);
    for (const Case& c : cases) {
        // The second layout includes an empty block and single frames, so groups of eight are cut
        // at uneven places.
        for (const Blocks& blocks : {Blocks{}, Blocks{{37, 1, 200, 8, 0, 64}, 2}}) {
            std::vector<Signal> out[2];
            int32_t path = 0;
            for (int32_t forced : {kDspPathGeneric, kDspPathPentium4}) {
                // Forced before Make, so configuring and processing both run under the chosen
                // path.
                DspPathForceForTesting(forced);
                auto k = Make(c.env, 2, c.rate);
                out[path++] = RunKernel(*k, {l, r}, blocks);
            }
            DspPathRestoreForTesting();
            for (size_t ch = 0; ch < 2; ++ch)
                EXPECT_TRUE(SameSamples(out[0][ch], out[1][ch]))
                    << "rate " << c.rate << ", channel " << ch << ", density " << c.env.density;
        }
    }
}

} // namespace
