// The strips' live meters: the driver's meter words (compared unsigned), the fader meter's fall and
// held peak, and the peak value and clip indicator that stay until a meter click.
#include "audio/mixer/strip_meters.h"

#include <gtest/gtest.h>

#include "audio/engine/lane_mixing.h"

namespace mizar::audio::mixer {
namespace {

TEST(StripMeters, MeterWordsToSegmentsUnitsAndClip) {
    struct Case {
        uint32_t level;
        int segments, units;
        bool clip;
    } cases[] = {
        {0, 0, 0, false},
        {0x00080000u, 1, 0, false},   // any level lights a segment
        {0x00200000u, 1, 2, false},   // the fader meter's least bar
        {0x40000000u, 12, 35, false}, // half scale
        {0x7ff7ffffu, 24, 69, false}, // just below full scale
        {0x7ff80000u, 24, 70, false}, // full scale
        {0x80000000u, 24, 70, false}, // full scale, no clip yet
        {0x80000001u, 24, 70, true},  // signed, this would be below zero
        {0xfff80000u, 24, 70, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(MeterCompactSegments(c.level), c.segments);
        EXPECT_EQ(MeterFaderUnits(c.level), c.units);
        EXPECT_EQ(MeterLevelClips(c.level), c.clip);
    }
    // The engine's words: a peak over full scale clips, full scale itself does not.
    EXPECT_EQ(uint32_t(MeterWordOfPeak(0.5f)), 0x40000000u);
    EXPECT_EQ(uint32_t(MeterWordOfPeak(1.0f)), 0x7fffffffu);
    EXPECT_TRUE(MeterLevelClips(uint32_t(MeterWordOfPeak(1.5f))));
    EXPECT_TRUE(MeterLevelClips(uint32_t(MeterWordOfPeak(-2.0f))));
}

TEST(StripMeters, TheFaderMeterFallsAfterThreeTicksAndItsPeakHolds180) {
    FaderMeterBar b;
    const uint32_t t0 = 1000;
    EXPECT_TRUE(FaderMeterStep(b, 70, t0)); // rises at once
    EXPECT_EQ(b.bar, 70);
    EXPECT_EQ(b.peak, 70);
    EXPECT_FALSE(FaderMeterStep(b, 0, t0 + 1));
    EXPECT_FALSE(FaderMeterStep(b, 0, t0 + 2));
    EXPECT_EQ(b.bar, 70) << "held for 3 ticks";
    FaderMeterStep(b, 0, t0 + 3);
    EXPECT_EQ(b.bar, 66) << "then down by at most 4 units a refresh";
    FaderMeterStep(b, 64, t0 + 30);
    EXPECT_EQ(b.bar, 64) << "never below the level";
    for (uint32_t t = t0 + 31; t < t0 + 180; ++t)
        FaderMeterStep(b, 0, t);
    EXPECT_EQ(b.bar, 0);
    EXPECT_EQ(b.peak, 70) << "the peak is held 180 ticks";
    FaderMeterStep(b, 0, t0 + 180);
    EXPECT_EQ(b.peak, 69) << "then falls a unit per tick";
    FaderMeterStep(b, 0, t0 + 190);
    EXPECT_EQ(b.peak, 66) << "at most 3 a refresh";
    // A new rise takes the peak with it.
    FaderMeterStep(b, 68, t0 + 191);
    EXPECT_EQ(b.peak, 68);
}

TEST(StripMeters, PeakValueAndClipStayUntilAMeterClick) {
    StripMeters() = {};
    StripMeterState& m = StripMeterOf(8);
    const uint32_t loud[2] = {0x80000010u, 0x20000000u};
    EXPECT_TRUE(StripMeterTake(m, loud, 2, true, 10));
    EXPECT_TRUE(m.clip);
    EXPECT_EQ(m.peak_level, 0x80000010u);
    EXPECT_EQ(m.compact[0].level, kMeterSegments);
    const uint32_t quiet[2] = {0x01000000u, 0};
    for (uint32_t t = 11; t < 400; ++t)
        StripMeterTake(m, quiet, 2, true, t);
    EXPECT_TRUE(m.clip) << "the clip stays after the level fell";
    EXPECT_EQ(m.peak_level, 0x80000010u);
    EXPECT_EQ(m.compact[1].level, 0);
    StripMeterOf(12).clip = true;
    StripMetersResetPeaks();
    EXPECT_FALSE(StripMeterOf(8).clip);
    EXPECT_FALSE(StripMeterOf(12).clip) << "a click resets every object's";
    EXPECT_EQ(StripMeterOf(8).peak_level, 0u);
    StripResetMeters(8);
    EXPECT_TRUE(StripMeterOf(8).Quiet());
    StripMeters() = {};
}

} // namespace
} // namespace mizar::audio::mixer
