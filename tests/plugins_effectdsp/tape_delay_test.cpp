// The tape delay: result words, freeze, bounded feedback, the narrow band, the read position's
// glide and the synchronised delay's limits.
#include "kernel_harness.h"
#include "plugins/effectdsp/tape_delay.h"
#include "plugins/framework/dsp_path.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;

struct Tape {
    // mix, coarse, fine, feedback, high cut, low cut, unit, smooth, flutter rate and %, wow speed
    // and %, freeze
    float v[13] = {50, 100, 0, 0, 20000, 20, 0, 0, 0, 0, 0, 0, 0};
};

std::unique_ptr<TapeDelayKernel> Make(const Tape& t, float rate = kRate) {
    auto k = std::make_unique<TapeDelayKernel>();
    EXPECT_EQ(k->TapeDelayKernelConfigure(1, 1, rate), 0);
    k->TapeDelayKernelSetParams(t.v, rate);
    return k;
}

TEST(TapeDelay, ResultWords) {
    Tape t;
    auto k = Make(t);
    EXPECT_EQ(k->delay, 4410);
    EXPECT_EQ(k->TapeDelayKernelResult(), 8820);
    t.v[3] = -5;
    k->TapeDelayKernelSetParams(t.v, kRate);
    EXPECT_EQ(k->TapeDelayKernelResult(), 0x7fffffff);
    EXPECT_FLOAT_EQ(k->feedbackGain, -125 * 0.000004f);
}

TEST(TapeDelay, FreezeLoopsTheLastEchoAndKeepsTheDry) {
    Tape t;
    auto k = Make(t);
    RunMono(*k, Noise(44100, 3, 0.5f));
    t.v[12] = 1;
    k->TapeDelayKernelSetParams(t.v, kRate);
    const Signal sine = Sine(44100 * 4, 330, kRate, 0.4f);
    const Signal out = RunMono(*k, sine);
    Signal wet(out.size());
    for (size_t i = 0; i < out.size(); ++i)
        wet[i] = out[i] - 0.5f * sine[i];
    // After the fade the wet part repeats itself every 4410 samples and holds its level.
    const int32_t from = 3 * 44100, period = 4410;
    double diff = 0, level = 0;
    for (int32_t i = from; i < from + period; ++i) {
        diff += std::pow(double(wet[size_t(i)]) - wet[size_t(i + period)], 2.0);
        level += std::pow(double(wet[size_t(i)]), 2.0);
    }
    EXPECT_LT(std::sqrt(diff / level), 0.02);
    EXPECT_GT(Rms(wet, from), 0.1f);
}

TEST(TapeDelay, HighFeedbackStaysBounded) {
    Tape t;
    t.v[3] = 99;
    t.v[4] = 8000;
    t.v[5] = 200;
    auto k = Make(t);
    const Signal out = RunMono(*k, BurstThenSilence(44100 * 5, 44100, 2, 0.8f));
    EXPECT_TRUE(AllFinite(out));
    EXPECT_LT(Peak(out), 20.0f);
    EXPECT_GT(Rms(out, 4 * 44100), 0.01f); // still repeating
}

TEST(TapeDelay, NarrowCutsUseATenHertzBand) {
    Tape t;
    t.v[4] = 1005;
    t.v[5] = 1000;
    auto k = Make(t);
    const double r = 1.0 - 0.5 * (2 * M_PI * 10 / kRate);
    EXPECT_NEAR(k->a2, r * r, 1e-7);
    EXPECT_NEAR(k->a1, -(1 + r * r) * std::cos(2 * M_PI * std::sqrt(1005.0 * 1000) / kRate), 1e-6);
    // Wide bands at a low rate keep the poles inside the unit circle.
    t.v[4] = 20000;
    t.v[5] = 20;
    k->TapeDelayKernelSetParams(t.v, 11000);
    EXPECT_GE(k->a2, 0.0f);
    EXPECT_LT(k->a2, 1.0f);
}

TEST(TapeDelay, SmoothZeroFollowsTheModulationSampleBySample) {
    Tape t;
    t.v[10] = 3;  // wow speed
    t.v[11] = 40; // 200 samples of wow
    auto k = Make(t);
    const Signal n = Noise(1000, 5);
    for (int32_t i = 0; i < 300; ++i) {
        RunMono(*k, Signal(n.begin() + i, n.begin() + i + 1), Blocks{{1}, 1, i + 1});
        const auto& s = k->channels[0];
        ASSERT_FLOAT_EQ(s.readDelay, 4410 + 200 * std::fabs(s.lfoPhase)) << i;
    }
    EXPECT_EQ(k->channels[0].flutter, 0.0f); // flutter rate 0: no draw
}

TEST(TapeDelay, SynchronisedDelayLimits) {
    Tape t;
    t.v[6] = 1;
    t.v[1] = 1e7f; // far beyond the line at any tempo
    auto k = Make(t);
    EXPECT_EQ(k->TargetDelay(), float(k->lineLength - 1));
    t.v[1] = 60000;
    k->TapeDelayKernelSetParams(t.v, kRate);
    k->ProcessorSetTempo(120);
    EXPECT_FLOAT_EQ(k->TargetDelay(), 22050);
    k->ProcessorSetTempo(0); // counted as 120
    EXPECT_FLOAT_EQ(k->TargetDelay(), 22050);
    t.v[1] = 0;
    k->TapeDelayKernelSetParams(t.v, kRate);
    EXPECT_EQ(k->TargetDelay(), 1.0f);
    EXPECT_TRUE(AllFinite(RunMono(*k, Noise(4096, 1))));
}

TEST(TapeDelay, FlutterDrawsFromItsOwnGenerator) {
    Tape t;
    t.v[8] = 10;  // a new offset every 4410 samples
    t.v[9] = 100; // up to 200 samples
    auto a = Make(t), b = Make(t);
    const Signal n = Noise(44100, 8);
    const Signal oa = RunMono(*a, n), ob = RunMono(*b, n);
    EXPECT_TRUE(SameSamples(oa, ob)); // each instance draws the same sequence from its own state
    EXPECT_NE(a->channels[0].flutter, 0.0f);
    EXPECT_LE(std::fabs(a->channels[0].flutter), 200.0f);
}

// The stereo vector forms against the channel form, sample for sample: the benchmark's echo with
// flutter and wow, a fast flutter with feedback and a glide, a delay of a few samples (reads inside
// their own group run frame by frame), a delay just long enough for the reads to run three groups
// ahead of the writes, and at a low rate a long run whose writes and reads wrap the line several
// times; each then with a freeze switched on midway (its glide runs per channel).
TEST(TapeDelay, StereoVectorFormMatchesTheChannelForm) {
    struct Case {
        float v[13];
        float rate;
        int32_t frames;
    };
    const Case cases[] = {
        {{40, 100, 0, 50, 5000, 200, 0, 50, 5, 30, 0.5f, 20, 0}, kRate, 12000},
        {{70, 20, 3, -80, 3000, 400, 0, 5, 100, 80, 20, 60, 0}, kRate, 12000},
        {{100, 0, 0.1f, 90, 12000, 50, 0, 0, 50, 100, 0, 0, 0}, kRate, 12000},
        {{60, 0, 0.8f, 95, 8000, 100, 0, 10, 0, 0, 0, 0, 0}, kRate, 12000},
        {{40, 300, 0, 70, 5000, 200, 0, 50, 5, 30, 0.5f, 20, 0}, 11025.0f, 50000},
    };
    for (const Case& test : cases) {
        const Signal l = Noise(test.frames, 31), r = Noise(test.frames, 32, 0.6f);
        for (const Blocks& blocks : {Blocks{}, Blocks{{37, 1, 200, 8, 0, 64}}}) {
            std::vector<Signal> out[2];
            float delays[2][2] = {};
            int32_t path = 0;
            for (int32_t forced : {kDspPathGeneric, kDspPathPentium4}) {
                DspPathForceForTesting(forced);
                Tape t;
                std::copy(std::begin(test.v), std::end(test.v), t.v);
                auto k = std::make_unique<TapeDelayKernel>();
                ASSERT_EQ(k->TapeDelayKernelConfigure(2, 2, test.rate), 0);
                k->TapeDelayKernelSetParams(t.v, test.rate);
                out[path] = RunKernel(*k, {l, r}, blocks);
                t.v[12] = 1;
                t.v[3] = 30;
                k->TapeDelayKernelSetParams(t.v, test.rate);
                for (const auto& s : RunKernel(*k, {r, l}, blocks))
                    out[path].push_back(s);
                delays[path][0] = k->channels[0].readDelay;
                delays[path][1] = k->channels[1].readDelay;
                ++path;
            }
            DspPathRestoreForTesting();
            for (size_t c = 0; c < 4; ++c)
                EXPECT_TRUE(SameSamples(out[0][c], out[1][c])) << "delay " << test.v[1] << " + " << test.v[2]
                                                               << ", rate " << test.rate << ", record " << c;
            EXPECT_EQ(delays[0][0], delays[1][0]);
            EXPECT_EQ(delays[0][1], delays[1][1]);
        }
    }
}

} // namespace
