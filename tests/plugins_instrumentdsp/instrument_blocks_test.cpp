/*
 * Checks two instrument blocks against numbers worked out by hand. The key curve is filled point
 * by point and then evaluated between, on and beyond its points. The string exciter is built on an
 * engine from MakeEngine, prepared, and then struck or released; the tests read its contact
 * countdown, levels and rendered pulse. The engine must outlive the exciter, which is given its
 * address.
 */
#include "plugins/framework/dsp_algorithm.h"
#include "plugins/instrumentdsp/key_track_curve.h"
#include "plugins/instrumentdsp/string_exciter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace mizar::plugins;

namespace {

constexpr float kKeys[10] = {24, 37, 38, 42, 43, 51, 52, 64, 76, 88};

DspAlgorithm MakeEngine(int32_t frames) {
    DspAlgorithm e(512);
    DspAlgorithmSetSampleRate(e, 44100.0f);
    DspAlgorithmSetControlBlock(e, 16);
    e.pieceFrames = frames;
    return e;
}

} // namespace

TEST(KeyTrackCurve, InterpolatesBetweenKeyPointsAndHoldsBeyond) {
    KeyTrackCurve c(kKeys, 10);
    c.SetValue(0, 0.0f);
    c.SetValue(1, 1.0f);
    c.SetValue(9, 0.25f);
    c.SetValue(10, 7.0f); // outside: ignored
    // 30.5 lies halfway between keys 24 and 37, (30.5 - 24) / 13 = 0.5, so the result is midway
    // between 0 and 1.
    EXPECT_FLOAT_EQ(c.Evaluate(30.5f), 0.5f);
    EXPECT_FLOAT_EQ(c.Evaluate(10.0f), 0.0f);
    EXPECT_FLOAT_EQ(c.Evaluate(100.0f), 0.25f);
    EXPECT_FLOAT_EQ(c.Evaluate(88.0f), 0.25f);
    // On an inner point the segment that starts there is used.
    EXPECT_FLOAT_EQ(c.Evaluate(37.0f), 1.0f);
}

TEST(KeyTrackCurve, SinglePointAndExtrapolation) {
    const float one = 60.0f;
    KeyTrackCurve single(&one, 1);
    single.SetValue(0, 0.3f);
    EXPECT_FLOAT_EQ(single.Evaluate(0.0f), 0.3f);
    EXPECT_FLOAT_EQ(single.Evaluate(127.0f), 0.3f);

    const float pts[3] = {0.0f, 10.0f, 20.0f};
    KeyTrackCurve c(pts, 3);
    c.SetValue(0, 0.2f);
    c.SetValue(1, 0.4f);
    c.SetValue(2, 0.6f);
    c.extrapolate = 1;
    // The outer segments continue at 0.02 per key: 0.2 - 5 x 0.02 = 0.1 below, and 0.6 + 10 x 0.02
    // = 0.8 above. Key 100 would give 2.2 and meets the clamp.
    EXPECT_NEAR(c.Evaluate(-5.0f), 0.1f, 1e-6f);
    EXPECT_NEAR(c.Evaluate(30.0f), 0.8f, 1e-6f);
    EXPECT_FLOAT_EQ(c.Evaluate(100.0f), 1.0f); // clamped to maxValue
    // These points are 10 apart throughout, so a uniform index finds the same segment as a search.
    c.uniformIndex = 1;
    EXPECT_NEAR(c.Evaluate(15.0f), 0.5f, 1e-6f);
}

TEST(StringExciter, ContactTimeFollowsVelocity) {
    DspAlgorithm e = MakeEngine(64);
    StringExciter x(&e, kKeys, 10);
    x.Prepare();
    x.StringExciterStrike(1.0f, 0.0f);
    // At 44100 Hz, 88 samples are 2 ms (88.2 cut to a whole number) and the 661 below are 15 ms
    // (661.5 cut).
    EXPECT_EQ(x.contactCountdown, 88);
    x.StringExciterStrike(0.0f, 0.0f);
    EXPECT_EQ(x.contactCountdown, 661);
}

TEST(StringExciter, PulseStopsAtTheLengthLimitAndKeyVariationRepeats) {
    DspAlgorithm e = MakeEngine(500);
    StringExciter x(&e, kKeys, 10);
    // The 9.0 fill makes any sample that Process leaves unwritten fail the silence check below.
    std::vector<float> out(500, 9.0f);
    x.SetOutput(0, out.data());
    x.Prepare();
    x.SetSoftHardness(0.5f);
    x.SetHardHardness(0.5f);
    x.SetNotchDepthBase(0.5f);
    x.SetNotchDepthVariation(0.5f);
    x.SetNote(10.0f);
    x.StringExciterStrike(0.8f, 0.0f);
    const float notch = x.notchDepth;
    x.StringExciterNoteOn();
    x.Process();
    float peak = 0.0f;
    for (float v : out)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.0f);
    x.Process(); // counter 501..1000
    x.Process(); // counter above 1000: silent
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
    x.StringExciterStrike(0.8f, 0.0f);
    // The variation depends on the key and not on a fresh random draw, so a second strike of the
    // same note gives exactly the same notch.
    EXPECT_EQ(x.notchDepth, notch);
}

TEST(StringExciter, ReleaseWithoutSensitivityRangeHasNoContact) {
    DspAlgorithm e = MakeEngine(64);
    StringExciter x(&e, nullptr, 0);
    x.Prepare();
    x.SetReleaseVelocitySensitivity(1.0f);
    x.SetReleaseLevel(1.0f);
    x.StringExciterRelease(-1.0f);
    EXPECT_EQ(x.contactCountdown, 0);
    x.StringExciterRelease(1.0f);
    EXPECT_EQ(x.contactCountdown, 50);
    // The noise term is multiplied by zero here, which leaves -0.0625, or -1/16, whatever the
    // table holds.
    EXPECT_FLOAT_EQ(x.targetLevel, -0.0625f * (x.noiseTable[0] * 0.0f + 1.0f));
}
