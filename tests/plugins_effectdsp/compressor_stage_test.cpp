// The compressor stage's static curve, settling, detector modes, clipper and side chain.
#include "kernel_harness.h"
#include "plugins/effectdsp/compressor_stage.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;

struct Setting {
    float threshold = -20, ratio = 4, attack = 10, release = 100, gain = 0, knee = 0, detector = 0,
          autoGain = 0, clip = 0;
};

int32_t Set(CompressorStage& k, const Setting& s, float rate = kRate) {
    return k.CompressorStageSetParams(s.threshold, s.ratio, s.attack, s.release, s.gain, s.knee, s.detector,
                                      s.autoGain, 0, s.clip, rate);
}

float SettledGain(const Setting& s, float level, int32_t channels = 1) {
    CompressorStage k;
    k.CompressorStageConfigure(channels, channels);
    Set(k, s);
    const Signal in = Constant(44100, level);
    const auto out = RunKernel(k, std::vector<Signal>(size_t(channels), in));
    return out[0].back() / level;
}

TEST(CompressorStage, ThresholdZeroAndRatioOneGiveFlatTables) {
    CompressorStage k;
    k.CompressorStageConfigure(1, 1);
    Setting s;
    s.threshold = 0;
    s.gain = 6;
    s.autoGain = 1;
    EXPECT_EQ(Set(k, s), 0);
    for (float t : k.table)
        ASSERT_EQ(t, 1.0f);
    // Only the make-up gain (the float gain stalls a few ulps short of its target).
    EXPECT_NEAR(SettledGain(s, 0.9f), std::pow(10.0f, 0.3f), 2e-4f);
    s = Setting{};
    s.ratio = 1;
    Set(k, s);
    for (float t : k.table)
        ASSERT_EQ(t, 1.0f);
}

TEST(CompressorStage, ConstantInputSettlesOnTheCurve) {
    struct Case {
        float threshold, ratio, level;
    };
    for (const Case& c :
         {Case{-20, 4, 1.0f}, Case{-10, 2, 0.8f}, Case{-30, 10, 0.5f}, Case{-6, 1.5f, 0.7f}}) {
        Setting s;
        s.threshold = c.threshold;
        s.ratio = c.ratio;
        const float x = c.level / std::pow(10.0f, c.threshold / 20.0f);
        EXPECT_NEAR(SettledGain(s, c.level), std::pow(x, 1.0f / c.ratio - 1.0f), 2e-3f)
            << c.threshold << " " << c.ratio;
        EXPECT_NEAR(SettledGain(s, c.level, 2), std::pow(x, 1.0f / c.ratio - 1.0f), 2e-3f); // linked
    }
    Setting s; // the worked case
    EXPECT_NEAR(SettledGain(s, 1.0f), 0.178f, 1e-3f);
}

TEST(CompressorStage, ExpanderWithAutomaticMakeUpLetsFullScaleOutAtTheSetGain) {
    Setting s;
    s.ratio = 0.5f;
    s.threshold = -30;
    s.gain = -6;
    s.autoGain = 1;
    EXPECT_NEAR(SettledGain(s, 1.0f), std::pow(10.0f, -0.3f), 1e-3f);
    EXPECT_LT(SettledGain(s, 0.3f), std::pow(10.0f, -0.3f)); // quieter input is pushed down
}

TEST(CompressorStage, AttackZeroJumpsAndModeSwitchIsSmooth) {
    CompressorStage k;
    k.CompressorStageConfigure(1, 1);
    Setting s;
    s.attack = 0;
    s.release = 0;
    Set(k, s);
    Signal in = Constant(200, 0.0f);
    for (size_t i = 100; i < in.size(); ++i)
        in[i] = 1.0f;
    const Signal out = RunMono(k, in);
    EXPECT_NEAR(out[100], 0.178f, 1e-3f); // the first loud sample already has the table gain

    // Peak to RMS and back while a steady signal runs: no jump in the output.
    CompressorStage m;
    m.CompressorStageConfigure(2, 2);
    Setting p;
    p.attack = 5;
    Set(m, p);
    const Signal steady = Constant(30000, 0.6f);
    const float before = RunKernel(m, {steady, steady})[0].back();
    p.detector = 1;
    Set(m, p);
    const float after = RunKernel(m, {Constant(1, 0.6f), Constant(1, 0.6f)})[0][0];
    EXPECT_NEAR(after, before, 1e-4f);
    p.detector = 0;
    Set(m, p);
    EXPECT_NEAR(RunKernel(m, {Constant(1, 0.6f), Constant(1, 0.6f)})[0][0], before, 1e-4f);
}

TEST(CompressorStage, ClipperAndResultWord) {
    CompressorStage k;
    k.CompressorStageConfigure(1, 1);
    Setting s;
    s.threshold = 0;
    s.release = 0;
    s.clip = 1;
    Set(k, s);
    EXPECT_NEAR(RunMono(k, Constant(4, 0.5f))[3], 0.6875f, 1e-6f);
    EXPECT_EQ(RunMono(k, Constant(4, 2.0f))[3], 1.0f);
    s.clip = 2;
    Set(k, s);
    EXPECT_NEAR(RunMono(k, Constant(4, 0.5f))[3], (7 * 0.5f - std::pow(0.5f, 7.0f)) / 6, 1e-6f);
    s.release = 100;
    Set(k, s);
    EXPECT_EQ(k.CompressorStageResult(), 44100);
}

TEST(CompressorStage, SideChainKeys) {
    const Signal quiet = Constant(20000, 0.05f), loud = Constant(20000, 1.0f);
    Setting s;
    auto run = [&](int32_t side, const std::vector<Signal>& keys) {
        CompressorStage k;
        k.CompressorStageConfigure(2, 2);
        k.sideChain = side;
        Set(k, s);
        return RunKernel(k, {quiet, quiet}, Blocks{}, keys);
    };
    const auto own = run(0, {});
    EXPECT_NEAR(own[0].back(), 0.05f, 1e-5f);
    // A mono side chain (record 2 only) keys both channels.
    const auto keyed = run(2, {loud});
    EXPECT_NEAR(keyed[0].back() / 0.05f, 0.178f, 1e-3f);
    EXPECT_EQ(keyed[0].back(), keyed[1].back());
    // With the first side-chain record empty the stage keys on its own inputs.
    const auto empty = run(2, {});
    EXPECT_TRUE(SameSamples(empty[0], own[0]));
}

TEST(CompressorStage, MeterAndTransferCurve) {
    CompressorStage k;
    k.CompressorStageConfigure(1, 1);
    float out[3], idx[3] = {0, 511.5f, 5000};
    k.CompressorStageTransferCurve(out, idx, 3);
    EXPECT_EQ(out[1], 1.0f); // no curve yet
    Setting s;
    s.gain = 6;
    Set(k, s);
    k.CompressorStageTransferCurve(out, idx, 3);
    EXPECT_NEAR(out[0], k.makeUp, 1e-6f);
    EXPECT_NEAR(out[2], k.table[1023] * k.makeUp, 1e-6f);
    EXPECT_NEAR(k.TableGain(NAN), k.table[1023], 0.0f);
    EXPECT_NEAR(k.TableGain(1e30f), k.table[1023], 0.0f);
    // The meter holds the lowest gain since the panel last read it.
    RunMono(k, Constant(20000, 1.0f));
    EXPECT_LT(k.meter.GainMeterGetValue(), 0.01f); // the gain started from 0
    EXPECT_GT(k.CompressorStageMeterPosition(), 0);
    EXPECT_EQ(k.meter.GainMeterGetValue(), 1.0f); // back at rest after the reading
    RunMono(k, Constant(512, 1.0f));
    EXPECT_NEAR(k.meter.GainMeterGetValue(), 0.178f, 2e-3f);
}

} // namespace
