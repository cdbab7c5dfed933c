// The plucked string's loop delay: ring sizes, the delay split, the delay an impulse sees, moves
// with their two crossfades (also the one-sample move a split render asks for), size limits.
#include "plugins/instrumentdsp/clavinet/fractional_delay_line.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace mizar::plugins;

// The constructor rounds the requested length up to a power of two, so 1764 gives a ring of 2048
// while 2048 stays as it is. The starting delay follows the request and not the ring: n - 1, hence
// 1763 for 1764. Lengths 1 and 0 both end as a one-sample ring with delay 0, which keeps the delay
// from turning negative.
TEST(FractionalDelayLine, RingSizeAndFirstDelay) {
    struct Case {
        int32_t n, size;
        float delay;
    } cases[] = {
        {1920, 2048, 1919.0f}, {1764, 2048, 1763.0f}, {2048, 2048, 2047.0f}, {1, 1, 0.0f}, {0, 1, 0.0f}};
    for (const Case& c : cases) {
        FractionalDelayLine line(c.n);
        EXPECT_EQ(line.size, c.size) << c.n;
        EXPECT_FLOAT_EQ(line.totalDelay, c.delay) << c.n;
        EXPECT_EQ(line.state, 0.0f);
    }
}

TEST(FractionalDelayLine, DelaySplitKeepsTheFractionBetweenATenthAndOnePointOne) {
    struct Case {
        float d;
        int32_t whole;
        float fraction, coefficient;
    } cases[] = {{7.25f, 7, 0.25f, 0.6f},         {3.08f, 2, 1.08f, -0.0384615f},
                 {10.05f, 9, 1.05f, -0.0243902f}, {10.5f, 10, 0.5f, 1.0f / 3.0f},
                 {1.0f, 0, 1.0f, 0.0f},           {5000.0f, 2046, 1.0f, 0.0f}};
    for (const Case& c : cases) {
        FractionalDelayLine line(2048);
        line.SetDelay(c.d);
        EXPECT_EQ(line.intDelay, c.whole) << c.d;
        EXPECT_NEAR(line.fracDelay, c.fraction, 1e-5) << c.d;
        EXPECT_NEAR(line.coefficient, c.coefficient, 1e-5) << c.d;
        EXPECT_LE(line.totalDelay, line.maxDelay);
    }
}

TEST(FractionalDelayLine, AnImpulseIsDelayedByTheWholeFractionalDelay) {
    for (float d : {7.25f, 3.08f, 20.6f}) {
        FractionalDelayLine line(64);
        line.SetDelay(d);
        // The sum of the response is the gain at DC, and the moment divided by it is the
        // response's mean arrival time, which equals the group delay at DC. 400 samples let the
        // allpass tail die out before both are read.
        double sum = 0.0, moment = 0.0;
        for (int t = 0; t < 400; ++t) {
            const double y = line.Tick(t == 0 ? 1.0f : 0.0f);
            sum += y, moment += y * t;
        }
        EXPECT_NEAR(sum, 1.0, 1e-4) << d;
        EXPECT_NEAR(moment / sum, d, 1e-3) << d; // an allpass: the DC group delay is the fraction
    }
}

TEST(FractionalDelayLine, MovesCrossfadeTheReadPointThenTheInterpolators) {
    FractionalDelayLine line(256);
    line.SetDelay(30.3f);
    for (int t = 0; t < 300; ++t)
        line.Tick(std::sin(0.05f * float(t)));
    // Both fades run inside the 20 samples: the read point needs ticks 1 to 16, while the
    // interpolators hold for 10 ticks and then fade over ticks 11 to 20, so ticks 11 to 16 belong
    // to both.
    line.MoveDelay(40.7f, 20);
    EXPECT_TRUE(line.tapMoving);
    EXPECT_EQ(line.tapFadeLeft, 16);
    EXPECT_EQ(line.holdLeft, 10);
    EXPECT_EQ(line.coefFadeLeft, 10);
    for (int t = 0; t < 10; ++t)
        line.Tick(0.0f);
    EXPECT_EQ(line.coefWeight, 0.0f); // held for 10 samples
    for (int t = 0; t < 6; ++t)
        line.Tick(0.0f);
    EXPECT_EQ(line.tapFadeLeft, 0);
    EXPECT_NEAR(line.tapWeight, 1.0f, 1e-5);
    for (int t = 0; t < 4; ++t)
        line.Tick(0.0f);
    EXPECT_NEAR(line.coefWeight, 1.0f, 1e-5);
    EXPECT_EQ(line.intDelay, 40);
    // The last weight is reached on tick 20, but the moving flag drops one tick later, so code
    // that waits for the end of a move has to allow for the extra sample.
    line.Tick(0.0f);
    EXPECT_FALSE(line.moving);
    EXPECT_NEAR(line.totalDelay, 40.7f, 1e-5);

    // The same integer part: only the interpolators fade.
    line.MoveDelay(40.2f, 20);
    EXPECT_FALSE(line.tapMoving);
    EXPECT_TRUE(line.moving);
    // FinishMove jumps to the target without a tick: the fraction 0.2 is in force at once.
    line.FinishMove();
    EXPECT_FALSE(line.moving);
    EXPECT_NEAR(line.fracDelay, 0.2f, 1e-5);
    EXPECT_EQ(line.intDelay, 40);
}

TEST(FractionalDelayLine, AOneSampleMoveNeedsNoFadeLength) {
    FractionalDelayLine line(64);
    line.SetDelay(10.5f);
    for (int t = 0; t < 100; ++t)
        line.Tick(1.0f);
    // With one sample there is no room for a tap fade, so its step has to be 0 and not the result
    // of a division by an empty length. The move still ends by itself within four ticks. A length
    // of 0 further down needs no tick at all.
    line.MoveDelay(12.25f, 1);
    EXPECT_EQ(line.tapWeightStep, 0.0f);
    for (int t = 0; t < 4; ++t)
        EXPECT_TRUE(std::isfinite(line.Tick(1.0f)));
    EXPECT_FALSE(line.moving);
    EXPECT_EQ(line.intDelay, 12);
    line.MoveDelay(5.5f, 0); // at once
    EXPECT_EQ(line.intDelay, 5);
    EXPECT_FALSE(line.moving);
}

TEST(FractionalDelayLine, LimitSizeMasksAndClearsWhenTheWriteIndexIsOutside) {
    FractionalDelayLine line(2048);
    for (int t = 0; t < 100; ++t)
        line.Tick(1.0f); // the write index moves down from 0 through the top of the ring
    // Counting down from 0, 100 ticks leave the index at 2048 - 100 = 1948, outside the 512
    // samples that a limit of 300 rounds up to. That case resets the index and clears the whole
    // ring, not just the part still in use.
    ASSERT_GT(line.writeIndex, 511);
    line.LimitSize(300);
    EXPECT_EQ(line.mask, 511);
    EXPECT_EQ(line.writeIndex, 0);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(line.ring[size_t(i)], 0.0f);
    // Limiting changes the mask alone: maxDelay keeps its 2047, and a limit above the ring's own
    // size is held to 2048.
    line.LimitSize(100);
    EXPECT_EQ(line.mask, 127);
    EXPECT_EQ(line.maxDelay, 2047.0f);
    line.LimitSize(4096);
    EXPECT_EQ(line.mask, 2047);
}

TEST(FractionalDelayLine, InjectAddsAtTheWritePointAndSubtractsReversedAtTheReadPoint) {
    FractionalDelayLine line(64);
    line.SetDelay(20.5f);
    const float shape[3] = {1.0f, 2.0f, 3.0f};
    line.Inject(shape, 3);
    EXPECT_EQ(line.Tap(1), 1.0f);
    // The delay 20.5 has the whole part 20, so the negative copy lies around it at taps 21, 20 and
    // 19, holding -1, -2 and -3.
    EXPECT_EQ(line.Tap(3), 3.0f);
    EXPECT_EQ(line.Tap(21), -1.0f);
    EXPECT_EQ(line.Tap(19), -3.0f);
    line.PresetStates(2.0f);
    const float c = line.coefficient;
    // With fraction 0.5 the coefficient is 1/3, so a preset of 2 gives 2 x 2/3 x 8/9, about 1.185,
    // in both interpolator states.
    EXPECT_NEAR(line.state, 2.0f * (1 - c) * (1 - c * c), 1e-6);
    EXPECT_EQ(line.state, line.targetState);
}
