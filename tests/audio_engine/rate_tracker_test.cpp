// The rate tracker against a device whose clock is off by a known amount.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/engine/rate_tracker.h"

namespace mizar::audio {
namespace {

TEST(RateTracker, InitSetsRatesLimitsAndCounters) {
    RateTracker t;
    RateTrackerInit(&t, 48000);
    EXPECT_EQ(t.words[0], 48000);
    EXPECT_EQ(t.words[1], 48000);
    EXPECT_EQ(t.words[2], 48000);
    // The next two words are the upper and lower limits of the rate.
    EXPECT_EQ(t.words[3], 65000);
    EXPECT_EQ(t.words[4], 35000);
    EXPECT_EQ(t.words[5], 3);
    EXPECT_EQ(t.words[6], 1);
}

TEST(RateTracker, FollowsADeviceClockThatRunsOff) {
    for (double error : {1.001, 0.9985}) {
        RateTracker t;
        RateTrackerInit(&t, 44100);
        double device = 0.0, song = 0.0, worst = 0.0;
        int32_t rate = 44100;
        for (int step = 0; step < 3000; ++step) { // steps of 100 ms
            // At error 1.001 the first step moves the device 4414.41 frames and the song 4410. The
            // tracker has to settle near 44100 / 1.001 = 44055.9 to cancel that.
            device += rate * 0.1 * error;
            song += 44100 * 0.1;
            rate = RateTrackerEstimate(int32_t(device), int32_t(song), &t);
            // The first half of the run is left for settling; only later drift counts.
            if (step > 1500) worst = std::max(worst, std::fabs(device - song));
        }
        EXPECT_NEAR(rate, 44100 / error, 2.0) << error;
        EXPECT_LT(worst, 10.0) << error;
    }
}

TEST(RateTracker, OneWildReadingMovesTheRateALittleAndTheLimitsHold) {
    RateTracker t;
    RateTrackerInit(&t, 44100);
    // The device seems far ahead, yet one call may lower the rate by at most 100.
    EXPECT_GE(RateTrackerEstimate(1 << 30, 0, &t), 44100 - 100);
    RateTrackerInit(&t, 64990);
    // The song stays ahead, so each call pushes upwards; from 64990 only 10 are left before the
    // limit.
    for (int i = 0; i < 100; ++i)
        RateTrackerEstimate(0, 100000, &t);
    EXPECT_EQ(t.words[2], 65000);
}

} // namespace
} // namespace mizar::audio
