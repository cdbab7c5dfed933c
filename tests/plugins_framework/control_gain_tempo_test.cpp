#include "dsp_test_engine.h"
#include "plugins/framework/control_blocks.h"
#include "plugins/framework/gain_blocks.h"
#include "plugins/framework/host.h"
#include "plugins/framework/tempo_sync.h"
#include "test_plugins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace mizar::plugins;
using mizar::plugins::test::MakeDspEngine;

TEST(CurveMapper, TableScalingAndSpanZero) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 32);
    CurveMapper m(&e);
    m.CurveMapperSetScaling(1);
    m.CurveMapperSetStart(0.5f);
    m.CurveMapperSetEnd(-0.5f);
    EXPECT_FLOAT_EQ(m.low, 5.5f);
    EXPECT_FLOAT_EQ(m.high, -5.5f);
    EXPECT_FLOAT_EQ(m.span, -11.0f);
    // Beyond -1..1 the table's ends are read instead of memory past it.
    m.CurveMapperSetEnd(7.0f);
    EXPECT_FLOAT_EQ(m.high, 36.0f);

    std::vector<float> pos = {1.0f, 1.0f}, mul = {2.0f, 3.0f}, out(2, 0.0f);
    m.CurveMapperSetScaling(0);
    m.CurveMapperSetStart(0.25f);
    m.CurveMapperSetEnd(0.25f); // span 0: the position input is ignored
    m.SetInput(0, mul.data());
    m.SetControlInput(0, pos.data());
    m.SetOutput(0, out.data());
    m.Process();
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.75f);
    // Mode 1 with control 1 on its own output accumulates like mode 3.
    m.CurveMapperSetCombineMode(1);
    m.SetControlInput(1, out.data());
    m.Process();
    EXPECT_FLOAT_EQ(out[0], 1.0f);
}

TEST(Smoother, FreshJumpThenLinearGlide) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 16 * 100);
    Smoother s(&e);
    std::vector<float> out(100);
    s.SetOutput(0, out.data());
    s.SmootherSetExponential(0);
    s.SmootherSetTime(100.0f);
    s.SmootherSetTarget(2.0f, false);
    EXPECT_EQ(s.current, 2.0f); // fresh: a jump
    s.Process();
    s.SmootherSetTarget(0.0f, false);
    EXPECT_EQ(s.stepsLeft, 275);
    EXPECT_NEAR(s.step, -2.0f / 275.625f, 1e-7f);
    for (int i = 0; i < 3; ++i)
        s.Process();
    EXPECT_NEAR(out[74], 2.0f - 2.0f * 275 / 275.625f, 1e-4f); // step 275 of the glide
    EXPECT_EQ(out[75], 0.0f);
    EXPECT_EQ(s.current, 0.0f); // the final snap
    s.SmootherSetTimeScale(-3.0f);
    EXPECT_EQ(s.timeScale, 0.0f);
    s.SmootherSetTimeScale(0.0f);
    EXPECT_NEAR(s.timeScale, 1.0f, 1e-6f);
}

TEST(Smoother, ExponentialGlideComesToRestOnItsLastStep) {
    // Per-sample values (control block 1): every value is the glide's own step until it rests,
    // and the resting value then fills whole blocks.
    DspAlgorithm e = MakeDspEngine(44100.0f, 256, 1, 256);
    Smoother s(&e);
    std::vector<float> out(256);
    s.SetOutput(0, out.data());
    s.SmootherSetExponential(1);
    s.SmootherSetTime(2.0f);
    s.SmootherSetTarget(0.0f, true);
    s.SmootherSetTarget(0.7f, false);
    float want = s.current;
    bool rested = false;
    for (int32_t block = 0; block < 40; ++block) {
        s.Process();
        for (int32_t i = 0; i < 256; ++i) {
            const float before = want;
            want += (0.7f - want + 1e-10f) * s.coefficient;
            rested = rested || want == before;
            ASSERT_EQ(out[size_t(i)], want) << block << " " << i;
        }
    }
    EXPECT_TRUE(rested);
    EXPECT_EQ(s.current, want);
}

TEST(BreakpointTable, NinePointsFiveOutputs) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 48);
    BreakpointTable t(&e, 5, 9);
    std::vector<float> in = {-0.5f, 0.0555555f, 0.95f}, o0(3), o4(3);
    t.SetInput(0, in.data());
    t.SetOutput(0, o0.data());
    t.SetOutput(4, o4.data());
    for (int k = 0; k < 9; ++k)
        t.BreakpointTableSetValue(0, k, float(k));
    t.BreakpointTableSetValue(5, 0, 99.0f); // no output 5: ignored
    t.Process();
    EXPECT_FLOAT_EQ(o0[0], 0.0f);
    EXPECT_NEAR(o0[1], 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(o0[2], 8.0f);
    EXPECT_FLOAT_EQ(o4[1], 1.0f);
}

TEST(ControlledAmplifier, RampsToTheControlledGain) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 32);
    ControlledAmplifier a(&e);
    std::vector<float> in(32, 1.0f), out(32);
    a.SetInput(0, in.data());
    a.SetOutput(0, out.data());
    a.Process();
    EXPECT_NEAR(out[0], 1.0f / 16.0f, 1e-6f);
    EXPECT_FLOAT_EQ(out[15], 1.0f);
    EXPECT_FLOAT_EQ(out[31], 1.0f);
    std::vector<float> div = {0.0f, 0.0f};
    a.SetControlInput(1, div.data());
    a.Process();
    EXPECT_NEAR(out[31], 1e10f, 1e4f);
}

TEST(EnvelopeFollower, ZeroAttackFollowsThePeak) {
    DspAlgorithm e = MakeDspEngine(44100.0f, 32);
    EnvelopeFollower f(&e);
    std::vector<float> in(32, -0.5f), out(2);
    f.SetInput(0, in.data());
    f.SetOutput(0, out.data());
    f.Prepare();
    f.EnvelopeFollowerSetAttack(0.0f);
    f.EnvelopeFollowerSetRelease(100.0f);
    f.Process();
    EXPECT_NEAR(out[0], 0.5f, 1e-6f);
}

TEST(EnvelopeFollower, PairRunsEachAsItsOwnProcess) {
    // A stereo follower and a mono one with other times, per sample and per control block of 16.
    for (int32_t block : {1, 16}) {
        DspAlgorithm e = MakeDspEngine(44100.0f, 512, block, 512);
        std::vector<float> l(512), r(512);
        uint32_t seed = 11;
        for (size_t i = 0; i < l.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            l[i] = float(int32_t(seed)) * 4.6e-10f * (i < 200 ? 1.0f : 0.05f);
            r[i] = 0.5f * l[(i * 7) % l.size()];
        }
        std::vector<float> out[4];
        for (auto& o : out)
            o.assign(512, -1.0f);
        EnvelopeFollower f[4] = {EnvelopeFollower(&e), EnvelopeFollower(&e), EnvelopeFollower(&e),
                                 EnvelopeFollower(&e)};
        for (int32_t j = 0; j < 4; ++j) {
            f[j].Prepare();
            f[j].SetInput(0, j % 2 ? r.data() : l.data());
            if (j % 2 == 0) f[j].SetInput(1, r.data());
            f[j].EnvelopeFollowerSetAttack(j % 2 ? 0.5f : 5.0f);
            f[j].EnvelopeFollowerSetRelease(j % 2 ? 30.0f : 200.0f);
            f[j].SetOutput(0, out[j].data());
        }
        for (int32_t pass = 0; pass < 3; ++pass) {
            f[0].Process();
            f[1].Process();
            EnvelopeFollower::ProcessPair(f[2], f[3]);
            EXPECT_EQ(out[0], out[2]) << block << " " << pass;
            EXPECT_EQ(out[1], out[3]) << block << " " << pass;
        }
        EXPECT_EQ(f[2].peak, f[0].peak);
        EXPECT_EQ(f[3].envelope, f[1].envelope);
        EXPECT_GT(out[0][0], 0.0f);
    }
}

TEST(AmplitudeToDb, TableValuesAndEdges) {
    EXPECT_FLOAT_EQ(AmplitudeToDb(1.0f), 0.0f);
    EXPECT_NEAR(AmplitudeToDb(0.5f), -6.0206f, 1e-4f);
    EXPECT_EQ(AmplitudeToDb(0.0f), -100.0f);
    EXPECT_EQ(AmplitudeToDb(-1.0f), -100.0f);
    EXPECT_EQ(AmplitudeToDb(std::numeric_limits<float>::quiet_NaN()), -100.0f);
    EXPECT_EQ(AmplitudeToDb(std::numeric_limits<float>::infinity()), DecibelTable()[199]);
    EXPECT_NEAR(AmplitudeToDb(1e30f), 600.0f, 0.5f);
    EXPECT_NEAR(DecibelTable()[199], 19.956f, 1e-3f);
}

TEST(GainMeter, PositionAndExtrapolation) {
    GainMeter m;
    m.GainMeterSetRest(1.0f);
    m.GainMeterReset();
    EXPECT_EQ(m.GainMeterUpdate(), 0); // no reading: at rest
    m.GainMeterSetValue(0.5f);
    EXPECT_EQ(m.GainMeterUpdate(), 84);
    EXPECT_NEAR(m.position, 84.12f, 0.05f);
    EXPECT_EQ(m.GainMeterGetValue(), 1.0f); // back to the rest for the next reading
    struct Case {
        float db, position;
    } cases[] = {{1, 0}, {0, 0}, {-1, 24}, {-6, 84}, {-13.3f, 127.92f}, {-50, 216}, {-80, 216}};
    for (const Case& c : cases)
        EXPECT_NEAR(m.GainMeterScale(c.db), c.position, 1e-3f) << c.db;
}

namespace {

struct FixedHost : PluginHostCallback {
    HostTimeInfo info;
    void ParameterNotice(int32_t, int32_t) override {}
    HostTimeInfo HostGetTimeInfo(int32_t, int32_t) override { return info; }
};

} // namespace

TEST(TempoSync, QuarterAt120AndOneBarIn34) {
    TempoSync s(nullptr);
    s.TempoSyncSetSampleRate(44100.0f);
    s.TempoSyncSetRate(14, 0.5f);
    HostTimeInfo t;
    s.TempoSyncUpdateFrom(t, 512);
    EXPECT_FLOAT_EQ(s.TempoSyncCycleLength(), 500.0f);
    EXPECT_NEAR(s.TempoSyncPhaseStep(), 2.0f / 44100.0f, 1e-10f);
    EXPECT_EQ(s.barsPerPeriod, 1);
    EXPECT_EQ(s.periodTicks, 768);

    t.tempo_milli_bpm = 90000, t.numerator = 3, t.denominator = 4;
    s.TempoSyncSetRate(22, 0.5f);
    s.TempoSyncUpdateFrom(t, 512);
    EXPECT_FLOAT_EQ(s.TempoSyncCycleLength(), 2000.0f);
    EXPECT_EQ(s.periodTicks, 576);
}

TEST(TempoSync, TripletsMeetTheBarLineExactly) {
    // 4/4: 1/4 triplet 1 bar, 1/2 triplet 1 bar, whole triplet 2 bars (3 cycles), 1/16 dotted 3 bars.
    EXPECT_EQ(TempoSyncBarsPerPeriod(4, 4, 6, 1), 1);
    EXPECT_EQ(TempoSyncBarsPerPeriod(4, 4, 3, 1), 1);
    EXPECT_EQ(TempoSyncBarsPerPeriod(4, 4, 3, 2), 2);
    EXPECT_EQ(TempoSyncBarsPerPeriod(4, 4, 32, 3), 3);
    EXPECT_EQ(TempoSyncBarsPerPeriod(3, 4, 4, 1), 1);
    EXPECT_EQ(TempoSyncBarsPerPeriod(7, 8, 6, 1), 4); // 21 triplet quarters in 4 bars
}

TEST(TempoSync, BoundaryInsideTheBlock) {
    FixedHost host;
    BuiltinPlugin* none = nullptr;
    TempoSync s(none);
    s.TempoSyncSetSampleRate(44100.0f);
    s.TempoSyncSetRate(0, 0.5f); // 32 bars
    EXPECT_EQ(s.barMode, 1);
    EXPECT_EQ(s.rateA, 32.0f);
    s.TempoSyncSetRate(14, 0.5f);
    host.info.tick_position = 767; // the last tick before the bar line
    const int32_t offset = s.TempoSyncUpdateFrom(host.info, 512);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(s.TempoSyncState(), 1);
    host.info.tick_position = 0;
    const int32_t far = s.TempoSyncUpdateFrom(host.info, 512);
    EXPECT_EQ(far, int32_t(767 * (44100.0f * 60.0f / (192.0f * 120.0f)) + 0.5f));
    EXPECT_EQ(s.TempoSyncState(), 0);
}

TEST(TempoSync, AsksTheOwnersHost) {
    FixedHost host;
    host.info.tick_position = 767 + 768;
    host.info.tick_sample_offset = 5;
    mizar::plugins::test::TestPlugin plugin;
    PluginSetHost(plugin, &host);
    TempoSync s(&plugin);
    s.TempoSyncSetSampleRate(44100.0f);
    s.TempoSyncSetRate(14, 0.5f);
    EXPECT_EQ(s.TempoSyncUpdate(0, 512), 5);
    EXPECT_EQ(s.TempoSyncState(), 1);
    // Without a host the defaults (120 bpm, 4/4, position 0) stand.
    TempoSync alone(nullptr);
    alone.TempoSyncSetSampleRate(44100.0f);
    alone.TempoSyncSetRate(14, 0.5f);
    EXPECT_GT(alone.TempoSyncUpdate(0, 512), 512);
}
