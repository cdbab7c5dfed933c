// The sample-rate follower: its steps one by one, a device clock that runs off, and random readings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "audio/engine/sample_rate_follower.h"

namespace mizar::audio {
namespace {

SampleRateFollower Fresh(int32_t rate = 44100) {
    SampleRateFollower f;
    SampleRateFollowerInit(&f, rate);
    return f;
}

TEST(SampleRateFollower, InitAndNullFollower) {
    SampleRateFollower f;
    f.smoothed = 7; // kept: only the rates, the limits, length and divider are set
    SampleRateFollowerInit(&f, 48000);
    EXPECT_EQ(f.nominal, 48000);
    EXPECT_EQ(f.target, 48000);
    EXPECT_EQ(f.current, 48000);
    EXPECT_EQ(f.maximum, 65000);
    EXPECT_EQ(f.minimum, 35000);
    EXPECT_EQ(f.length, 1);
    EXPECT_EQ(f.divider, 3);
    EXPECT_EQ(f.smoothed, 7);
    SampleRateFollowerInit(nullptr, 44100);
    EXPECT_EQ(SampleRateFollowerUpdate(0, 10, nullptr, nullptr), 0);
}

TEST(SampleRateFollower, DeviationIsClampedTo100AndZeroCountsAsNonNegative) {
    SampleRateFollower a = Fresh(), b = Fresh();
    EXPECT_EQ(SampleRateFollowerUpdate(0, 250, &a, nullptr),
              SampleRateFollowerUpdate(1000, 1100, &b, nullptr));
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(a.smoothed, 33); // length 1 -> 3: (2 x 0 + 100) / 3
    EXPECT_EQ(a.divider, 4);
    SampleRateFollowerUpdate(500, 0, &a, nullptr); // -500 counts as -100
    EXPECT_EQ(a.direction, 0);
    struct Case {
        int32_t before, after;
    };
    for (Case c : {Case{-3, 0}, Case{0, 1}, Case{2, 3}}) {
        SampleRateFollower f = Fresh();
        f.direction = c.before;
        SampleRateFollowerUpdate(40, 40, &f, nullptr);
        EXPECT_EQ(f.direction, c.after) << c.before;
    }
    SampleRateFollower f = Fresh();
    f.direction = 4;
    SampleRateFollowerUpdate(41, 40, &f, nullptr);
    EXPECT_EQ(f.direction, 0);
    SampleRateFollowerUpdate(41, 40, &f, nullptr);
    EXPECT_EQ(f.direction, -1);
}

TEST(SampleRateFollower, LengthGrowsOnAlternatingLargeDeviationsAndShrinksOnOneSign) {
    SampleRateFollower f = Fresh();
    for (int i = 0; i < 30; ++i)
        SampleRateFollowerUpdate(0, i % 2 ? -90 : 90, &f, nullptr);
    EXPECT_EQ(f.length, 41);   // 1, 3, ... 39, 41 and no further
    EXPECT_EQ(f.direction, 0); // 1, 0, 1, 0 ...
    // 90 ms of one sign: the counter runs 1 .. 5 (still growing, held at 41), then shrinks.
    const int expected[] = {41, 41, 41, 41, 41, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 6, 6, 6};
    for (int e : expected) {
        SampleRateFollowerUpdate(0, 90, &f, nullptr);
        EXPECT_EQ(f.length, e) << f.direction;
    }
    // Between 50 and 80 ms the length only grows while below 10; under 50 up to 41.
    SampleRateFollower g = Fresh();
    for (int i = 0; i < 10; ++i)
        SampleRateFollowerUpdate(0, 60, &g, nullptr);
    EXPECT_EQ(g.length, 11);
    for (int i = 0; i < 30; ++i)
        SampleRateFollowerUpdate(0, 49, &g, nullptr);
    EXPECT_EQ(g.length, 41);
}

TEST(SampleRateFollower, SmallStepsAreCutAndSmoothedLargeOnesTakenWhole) {
    // Length 1 -> 3 and a smoothed 21 give a correction of 5 on top of the target 44,100.
    SampleRateFollower f = Fresh();
    f.current = 44000;
    f.smoothed = 21;
    EXPECT_EQ(SampleRateFollowerUpdate(0, 21, &f, nullptr), 44105); // delta 105: whole
    EXPECT_EQ(f.correction, 5);
    SampleRateFollower g = Fresh();
    g.current = 44050;
    g.smoothed = 21;
    EXPECT_EQ(SampleRateFollowerUpdate(0, 21, &g, nullptr), 44052); // (3 x 44,050 + 44,058) / 4
    SampleRateFollower h = Fresh();
    h.current = 44100 + 60;
    h.smoothed = 0;
    EXPECT_EQ(SampleRateFollowerUpdate(0, 0, &h, nullptr), (3 * 44160 + 44152) / 4); // -8
    // Negative corrections truncate toward zero: smoothed -21 gives -5.
    SampleRateFollower n = Fresh();
    n.smoothed = -21;
    SampleRateFollowerUpdate(21, 0, &n, nullptr);
    EXPECT_EQ(n.smoothed, -21);
    EXPECT_EQ(n.correction, -5);
}

TEST(SampleRateFollower, MtcPairScalesTheTargetAndANominalOfZeroHitsTheMaximum) {
    SampleRateFollower f = Fresh();
    const MtcRatePair faster{300300, 300000}; // time code 0.1 % fast
    SampleRateFollowerUpdate(0, 0, &f, &faster);
    EXPECT_EQ(f.target, 44144);
    EXPECT_EQ(f.current, 44102); // delta 44 is cut to 8 and smoothed: (3 x 44,100 + 44,108) / 4
    const MtcRatePair none{300000, 0};
    EXPECT_EQ(SampleRateFollowerUpdate(0, 0, &f, &none), 65000);
    EXPECT_EQ(f.target, 0x7FFF0000);
    SampleRateFollowerUpdate(0, 0, &f, nullptr);
    EXPECT_EQ(f.target, 44100);
}

TEST(SampleRateFollower, KeepsADeviceThatRunsSlowInStep) {
    // The device delivers 0.02 % less than it is asked for; the follower asks for more until the
    // device keeps pace within the smoothing's dead band (a step under 4 Hz moves nothing), and
    // the deviation settles instead of growing.
    const double error = 0.9998;
    SampleRateFollower f = Fresh();
    double device = 0, song = 0, worst = 0;
    for (int step = 0; step < 4000; ++step) { // 100 ms apart
        device += 100.0 * f.current * error / 44100.0;
        song += 100.0;
        SampleRateFollowerUpdate(int32_t(device), int32_t(song), &f, nullptr);
        if (step > 2000) worst = std::max(worst, std::fabs(song - device));
    }
    EXPECT_NEAR(f.current, 44100 / error, 4.0);
    EXPECT_LT(worst, 100.0);
}

TEST(SampleRateFollower, RandomReadingsStayInsideTheLimits) {
    std::mt19937 rng(20261219);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), near(-300, 300), rate(0, 400000);
    for (int run = 0; run < 200; ++run) {
        SampleRateFollower f = Fresh(run % 2 ? 44100 : 96000);
        for (int i = 0; i < 500; ++i) {
            const bool wild = rng() % 4 == 0;
            const int32_t a = wild ? any(rng) : near(rng), b = wild ? any(rng) : near(rng);
            const MtcRatePair pair{rate(rng), rng() % 8 ? rate(rng) : 0};
            const int32_t r = SampleRateFollowerUpdate(a, b, &f, rng() % 2 ? &pair : nullptr);
            ASSERT_EQ(r, f.current);
            ASSERT_GE(r, 35000);
            ASSERT_LE(r, 65000);
            ASSERT_GE(f.length, 1);
            ASSERT_LE(f.length, 41);
            ASSERT_LE(std::abs(f.smoothed), 100);
            ASSERT_EQ(f.correction, f.smoothed / 4);
        }
    }
}

} // namespace
} // namespace mizar::audio
