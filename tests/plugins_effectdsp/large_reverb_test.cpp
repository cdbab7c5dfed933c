// The large reverb: the early/late balance, skipped banks, reflection timing of the mono and stereo
// geometry, decay time against "Reverbtime", splitting of long blocks and corners at low rates.
#include "kernel_harness.h"
#include "plugins/effectdsp/large_reverb.h"
#include "reverb_measures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;

// The fields stand in the argument order of LargeReverbKernelSetParams, and Set passes them
// straight through. With lowRatio 100 the defaults leave bank 0 skipped, so a test that needs it
// has to change the ratio.
struct Hall {
    float mix = 100, pre = 10, initial = 20, room = 20, time = 2, density = 50, lowRatio = 100,
          crossover = 400, lowLevel = 0, balance = 70, highCut = 6000, spread = 100, shape = 3, basis = 1,
          diffusion = 70;
};

int32_t Set(LargeReverbKernel& k, const Hall& h, float rate = kRate) {
    return k.LargeReverbKernelSetParams(h.mix, h.pre, h.initial, h.room, h.time, h.density, h.lowRatio,
                                        h.crossover, h.lowLevel, h.balance, h.highCut, h.spread, h.shape,
                                        h.basis, h.diffusion, rate);
}

// The check here is an EXPECT because a gtest ASSERT returns without a value and compiles only in
// a void function. The code from Set is dropped, so a clamped parameter does not fail a test here.
std::unique_ptr<LargeReverbKernel> Make(const Hall& h, int32_t channels = 1, int32_t block = 512,
                                        float rate = kRate) {
    auto k = std::make_unique<LargeReverbKernel>(block);
    EXPECT_EQ(k->LargeReverbKernelConfigure(channels, channels, rate), 0);
    Set(*k, h, rate);
    k->LargeReverbKernelReset();
    return k;
}

// A non-zero sample left in the line shows that the element was fed. Length 0 also gives true, so
// the answer only means something for an allocated line.
bool LineIsZero(const ReverbDelayElement& e) {
    for (int32_t i = 0; i < e.length; ++i)
        if (e.line[i] != 0.0f) return false;
    return true;
}

TEST(LargeReverb, BalanceSelectsEarlyOrLatePart) {
    Hall h;
    h.balance = 0;
    auto k = Make(h);
    const Signal in = Impulse(44100);
    Signal out = RunMono(*k, in);
    // Only the reflections: a finite response, and the late network never ran.
    EXPECT_GT(Peak(out, 0, 8000), 0.01f);
    // By the formula in MonoReflectionsFollowTheRoomShape, room 20 puts the last reflection (2.341
    // - 1.091) x 20 / 344 x 44100 = 3205 samples after a pre-delay of about 442, well before 8000.
    EXPECT_LT(Peak(out, 8000), 1e-6f);
    EXPECT_TRUE(LineIsZero(k->combs[1][0]));

    h.balance = 100;
    k = Make(h);
    out = RunMono(*k, in);
    // The earliest late sound passes both delays and one comb. The bound holds only while no comb
    // of the bank is shorter than the first.
    const int32_t lateStart = k->preDelay + k->initialDelay + k->combs[1][0].delay;
    EXPECT_GE(FirstAbove(out, 1e-6f), lateStart);
    EXPECT_GT(Rms(out, 4410, 22050), 1e-4f);
}

TEST(LargeReverb, SingleDecayOrSilentLowBandSkipsBankZero) {
    const Signal in = Noise(8192, 3, 0.5f);
    for (int32_t variant = 0; variant < 3; ++variant) {
        Hall h;
        // Variant 0 has equal decay in both bands, variant 1 a low band at -100 dB, and variant 2
        // neither, so only variant 2 may write to bank 0.
        h.lowRatio = variant == 0 ? 100.0f : 50.0f;
        h.lowLevel = variant == 1 ? -100.0f : 0.0f;
        auto k = Make(h);
        const Signal out = RunMono(*k, in);
        EXPECT_TRUE(AllFinite(out));
        EXPECT_EQ(LineIsZero(k->combs[0][0]), variant != 2) << variant;
        EXPECT_FALSE(LineIsZero(k->combs[1][0])) << variant;
    }
}

TEST(LargeReverb, MonoReflectionsFollowTheRoomShape) {
    Hall h;
    h.balance = 0;
    h.room = 50;
    auto k = Make(h);
    ASSERT_EQ(k->reflectionCount, 11);
    // Relative path lengths; subtracting the first puts reflection 0 directly at the pre-delay.
    // The last one lands (2.341 - 1.091) x 50 / 344 x 44100 = 8012 samples later.
    const double rho[11] = {1.091, 1.477, 1.523, 1.568, 1.772, 1.818, 1.841, 1.932, 1.955, 2.045, 2.341};
    for (int32_t j = 0; j < 11; ++j)
        EXPECT_NEAR(k->reflectionDelay[0][j], (rho[j] - 1.091) * 50.0 / 344.0 * kRate, 1.5) << j;
    const Signal out = RunMono(*k, Impulse(30000));
    EXPECT_EQ(FirstAbove(out, 1e-7f), k->preDelay);
    EXPECT_EQ(k->preDelay, int32_t(10 * 44.1f + 1));
}

TEST(LargeReverb, ZeroStereoBasisGivesBothChannelsTheSameReflections) {
    Hall h;
    h.balance = 0;
    h.basis = 0;
    auto k = Make(h, 2);
    // Both channels get the same input, so a difference between the outputs can only come from the
    // reflection geometry.
    const Signal in = Noise(6000, 5, 0.5f);
    const auto out = RunKernel(*k, {in, in});
    EXPECT_TRUE(SameSamples(out[0], out[1]));
    h.basis = 2;
    k = Make(h, 2);
    const auto apart = RunKernel(*k, {in, in});
    EXPECT_FALSE(SameSamples(apart[0], apart[1]));
}

TEST(LargeReverb, DecayTimeFollowsReverbtime) {
    for (float rt : {1.0f, 2.5f}) {
        Hall h;
        h.balance = 100;
        h.time = rt;
        h.density = 100;
        auto k = Make(h);
        // The result is five decay times in samples, 220500 for 1 s.
        EXPECT_EQ(k->LargeReverbKernelResult(), int32_t(rt * kRate * 5));
        const Signal out = RunMono(*k, Impulse(int32_t(kRate * rt * 2.0f)));
        EXPECT_NEAR(Rt60Seconds(out, kRate), rt, 0.3 * rt) << rt;
    }
}

TEST(LargeReverb, LongBlocksAreSplitAndSplitsAgree) {
    Hall h;
    const Signal in = Noise(9000, 9, 0.5f);
    auto a = Make(h, 2, 128);
    auto b = Make(h, 2, 128);
    // The kernels are configured for 128 frames, so a block of 4096 has to be split inside.
    // Bit-equal output means nothing in the kernel may depend on where a block ends.
    Blocks whole, small;
    whole.sizes = {4096};
    small.sizes = {7, 128, 1};
    const auto x = RunKernel(*a, {in, in}, whole);
    const auto y = RunKernel(*b, {in, in}, small);
    EXPECT_TRUE(SameSamples(x[0], y[0]));
    EXPECT_TRUE(SameSamples(x[1], y[1]));
}

TEST(LargeReverb, CornersAtLowRatesStayFinite) {
    Hall h;
    h.highCut = 6000;
    // Crossover and high cut both lie above 5500 Hz, half the rate used here. The ratio of 50
    // keeps bank 0 running, so the crossover is really exercised.
    h.crossover = 10000;
    h.lowRatio = 50;
    auto k = Make(h, 2, 512, 11000.0f);
    const Signal in = Noise(11000, 1, 0.9f);
    const auto out = RunKernel(*k, {in, in});
    EXPECT_TRUE(AllFinite(out[0]) && AllFinite(out[1]));
    // A filter that grows slowly can still be finite after one second; the peak limit catches it.
    EXPECT_LT(Peak(out[0]), 50.0f);
}

// The network four frames at a time against the same kernel frame by frame, bit for bit: stereo
// and mono, each balance, short and long delays (pre-delay and initial delay of 0, where the
// groups must not run), blocks of several sizes, and a delay element alone at every wrap of its
// line.
TEST(LargeReverb, FourFramesGiveTheFrameByFrameSamples) {
    const Signal l = BurstThenSilence(12000, 5000, 4, 0.7f), r = Noise(12000, 5, 0.4f);
    struct Case {
        float balance, pre, initial, room, lowRatio, lowLevel;
        int32_t channels;
    } cases[] = {{70, 10, 20, 20, 100, 0, 2},   {70, 0, 0, 1, 150, -6, 2},   {0, 5, 1, 30, 80, 0, 2},
                 {100, 0, 3, 10, 120, -100, 2}, {50, 20, 40, 60, 100, 0, 1}, {70, 0, 0, 1, 60, 3, 1}};
    for (const auto& c : cases) {
        Hall h;
        h.balance = c.balance;
        h.pre = c.pre;
        h.initial = c.initial;
        h.room = c.room;
        h.lowRatio = c.lowRatio;
        h.lowLevel = c.lowLevel;
        auto a = Make(h, c.channels, 256), b = Make(h, c.channels, 256);
        // Kernel a keeps the flag's default, so the comparison is only worth something while that
        // default is true.
        b->vector = false;
        std::vector<Signal> in = {l};
        if (c.channels == 2) in.push_back(r);
        // 256 is the configured maximum, 3 is less than one group of four, 100 divides evenly, and
        // 255 leaves three frames over.
        const auto x = RunKernel(*a, in, Blocks{{256, 3, 100, 255}});
        const auto y = RunKernel(*b, in, Blocks{{256, 3, 100, 255}});
        for (size_t ch = 0; ch < in.size(); ++ch)
            EXPECT_TRUE(SameSamples(x[ch], y[ch])) << c.balance << " " << c.room << " " << ch;
    }
    // Delays of 1 and 3 read samples written within the same group of four, 4 is the first that
    // does not, and 29 reaches across several groups.
    for (int32_t mode : {0, 1})
        for (int32_t delay : {1, 3, 4, 5, 7, 29}) {
            ReverbDelayElement e[2];
            // The outputs start at 0.25 so that a different treatment of their previous content by
            // the two forms would show.
            Signal out[2] = {Signal(3000, 0.25f), Signal(3000, 0.25f)};
            const Signal in = Noise(3000, 8, 0.9f);
            for (int32_t v = 0; v < 2; ++v) {
                ASSERT_TRUE(e[v].ReverbDelayElementAllocate(64));
                e[v].mode = mode;
                e[v].vector = v == 0;
                e[v].accumulate = mode == 0 ? 1.0f : 0.0f;
                e[v].ReverbDelayElementSetDamping(mode == 0 ? 0.4f : 0.0f);
                e[v].ReverbDelayElementSetCoefficient(0.6f);
                e[v].ReverbDelayElementSetDelay(delay);
                // 61 leaves one frame over after groups of four and shifts the start against the
                // 64-sample line from block to block. The last block has 3000 - 2989 = 11 frames.
                for (int32_t at = 0; at < 3000; at += 61)
                    e[v].ReverbDelayElementProcess(in.data() + at, out[v].data() + at,
                                                   std::min(61, 3000 - at));
            }
            EXPECT_TRUE(SameSamples(out[0], out[1])) << mode << " " << delay;
            // The stored line is compared as well, since a difference there might not have reached
            // the output yet. Comparing bytes also tells -0 from +0.
            EXPECT_EQ(std::memcmp(e[0].line, e[1].line, sizeof(float) * 64), 0) << mode << " " << delay;
        }
}

} // namespace
