// The tremolo through its own interface: square modulation, stereo relations, fade-out at rate 0,
// tempo-synchronised restart and clamping.
#include "kernel_harness.h"
#include "plugins/effectdsp/tremolo.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;

// Indices where the channel's modulation value v crosses one half, processing one sample a block.
std::vector<std::vector<int32_t>> Switches(TremoloKernel& k, int32_t n) {
    const int32_t ch = k.inputChannels;
    std::vector<std::vector<int32_t>> at(static_cast<size_t>(ch));
    std::vector<bool> high(size_t(ch), false);
    Signal in(size_t(n), 0.5f), in2 = in;
    for (int32_t i = 0; i < n; ++i) {
        ChannelBufferRecord r[5], o[2];
        for (int32_t c = 0; c < ch; ++c) {
            r[c].samples = (c ? in2.data() : in.data()) + i;
            r[c].frames = 1;
            o[c] = r[c];
        }
        KernelProcessBlockAt(k, r, o, i + 1);
        for (int32_t c = 0; c < ch; ++c) {
            const bool h = k.channels[size_t(c)].v > 0.5f;
            if (h != high[size_t(c)]) at[size_t(c)].push_back(i);
            high[size_t(c)] = h;
        }
    }
    return at;
}

TEST(Tremolo, SquareAtFiveHertzSwitchesEveryTenthOfASecond) {
    TremoloKernel k;
    ASSERT_EQ(k.TremoloKernelConfigure(1, 1), 0);
    EXPECT_EQ(k.TremoloKernelSetParams(100, 5, 50, 0, 0, kRate), 0);
    const auto at = Switches(k, 44100)[0];
    ASSERT_EQ(at.size(), 9u); // 0.1 s, 0.2 s, ... 0.9 s
    for (size_t i = 0; i < at.size(); ++i)
        EXPECT_NEAR(at[i], 4410 * int32_t(i + 1), 3) << i; // float phase steps drift by a sample or two

    // The attenuated half ends near silence through the 25 Hz smoother.
    k.TremoloKernelReset();
    const Signal out = RunMono(k, Constant(8820, 1.0f));
    EXPECT_LT(Peak(out, 8700, 8810), 1e-3f);
    EXPECT_NEAR(out[2000], 1.0f, 1e-6f);
}

TEST(Tremolo, StereoPhaseRelations) {
    { // 180 degrees, symmetry 30: channel 1 is open exactly while channel 0 is attenuated.
        TremoloKernel k;
        ASSERT_EQ(k.TremoloKernelConfigure(2, 2), 0);
        k.TremoloKernelSetParams(100, 5, 30, 0, 180, kRate);
        EXPECT_FLOAT_EQ(k.channelOffset, 0.7f);
        const Signal in = Constant(44100, 1.0f);
        const auto out = RunKernel(k, {in, in}, Blocks{{300}});
        int32_t mismatched = 0;
        for (size_t i = 0; i < in.size(); ++i)
            mismatched += (out[0][i] > 0.5f) == (out[1][i] > 0.5f);
        EXPECT_LT(mismatched, 44100 / 50); // only around the smoothed edges
        EXPECT_EQ(k.TremoloKernelSetParams(100, 5, 30, 0, -180, kRate), 0);
        EXPECT_FLOAT_EQ(k.channelOffset, 0.7f);
    }
    { // 90 degrees: channel 1 switches a quarter cycle (2205 samples at 5 Hz) before channel 0.
        TremoloKernel k;
        ASSERT_EQ(k.TremoloKernelConfigure(2, 2), 0);
        k.TremoloKernelSetParams(100, 5, 50, 0, 90, kRate);
        const auto at = Switches(k, 44100);
        ASSERT_GE(at[1].size(), 9u);
        // Channel 1 starts a quarter into its cycle: its first switch comes at 2205.
        EXPECT_NEAR(at[1][0], 2205, 1);
        for (size_t i = 0; i < at[1].size() && i < at[0].size(); ++i)
            EXPECT_NEAR(at[0][i] - at[1][i], 2205, 2) << i;
    }
}

TEST(Tremolo, RateZeroFadesOutThenCopiesExactly) {
    TremoloKernel k;
    ASSERT_EQ(k.TremoloKernelConfigure(1, 1), 0);
    k.TremoloKernelSetParams(100, 5, 50, 0, 0, kRate);
    RunMono(k, Constant(6000, 1.0f)); // into the attenuated half
    ASSERT_GT(k.channels[0].level, 0.5f);
    k.TremoloKernelSetParams(100, 0, 50, 0, 0, kRate);
    EXPECT_EQ(k.depth, 0.0f);
    const Signal in = Noise(44100, 3);
    const Signal out = RunMono(k, in);
    EXPECT_NE(out[0], in[0]); // still fading
    const Signal later = RunMono(k, in);
    EXPECT_TRUE(SameSamples(later, in));
    EXPECT_EQ(k.channels[0].v, 0.0f);
}

TEST(Tremolo, NoteValueRestartsChannelZeroAtTheSyncPoint) {
    FakeOwner owner;
    TremoloKernel k;
    k.ProcessorSetOwner(&owner);
    // Set before Configure: nothing fails, and Configure hands the note value to its tempo source.
    EXPECT_EQ(k.TremoloKernelSetParams(100, -4, 50, 0, 0, kRate), 0);
    ASSERT_EQ(k.TremoloKernelConfigure(2, 2), 0);
    ASSERT_TRUE(k.tempoSync);
    EXPECT_EQ(k.tempoSync->rateA, 48.0f);
    EXPECT_EQ(k.tempoSync->phaseScale, 0.5f);
    EXPECT_EQ(k.synchronised, 1);

    // The host's period (one bar at 4/4) ends on the last tick: the sync point falls 100 samples in.
    owner.fakeHost.time.tick_position = 767;
    owner.fakeHost.time.tick_sample_offset = 100;
    const Signal in = Constant(256, 1.0f);
    RunKernel(k, {in, in}, Blocks{{256}});
    const float step = k.tempoSync->TempoSyncPhaseStep();
    ASSERT_GT(step, 0.0f);
    EXPECT_NEAR(k.channels[0].phase, 156 * step, 2 * step);
}

TEST(Tremolo, SynchronisedWithoutTempoKeepsItsGlides) {
    FakeOwner owner;
    owner.fakeHost.time.tempo_milli_bpm = 0; // no tempo from the host yet
    TremoloKernel k;
    k.ProcessorSetOwner(&owner);
    ASSERT_EQ(k.TremoloKernelConfigure(1, 1), 0);
    k.TremoloKernelSetParams(100, 5, 50, 50, 0, kRate);
    const float rise = k.rise0;
    k.TremoloKernelSetParams(100, -10, 50, 50, 0, kRate);
    const Signal out = RunMono(k, Noise(2048, 5));
    EXPECT_TRUE(AllFinite(out));
    EXPECT_EQ(k.rise0, rise);
}

TEST(Tremolo, ClampsAndReports) {
    struct Case {
        float depth, rate, phase, fs;
        int32_t code;
    };
    const Case cases[] = {
        {50, 5, 0, kRate, 0},       {120, 5, 0, kRate, 1005}, {50, 25, 0, kRate, 1005},
        {50, 5, -200, kRate, 1005}, {50, 5, 0, 8000, 1005},   {NAN, NAN, NAN, NAN, 1005},
    };
    for (const Case& c : cases) {
        TremoloKernel k;
        ASSERT_EQ(k.TremoloKernelConfigure(2, 2), 0);
        EXPECT_EQ(k.TremoloKernelSetParams(c.depth, c.rate, 50, 10, c.phase, c.fs), c.code) << c.depth;
        EXPECT_EQ(k.TremoloKernelResult(), 1000);
        EXPECT_LE(k.depth, 1.0f);
        EXPECT_GE(k.sampleRate, 11000.0f);
        const Signal n = Noise(4096, 9);
        const auto out = RunKernel(k, {n, n});
        EXPECT_TRUE(AllFinite(out[0]) && AllFinite(out[1]));
    }
}

} // namespace
