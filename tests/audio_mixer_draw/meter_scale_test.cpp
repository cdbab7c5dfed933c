// The meter scale: each range's ticks at the -1 to -5 dB points of a linear level, the quieter half
// repeated 6 dB down, ticks too close together left out, and the drawing beside a meter.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/mixer/strip_texts.h"
#include "port_fixture.h"

namespace mizar::audio::mixer {
namespace {

TEST(MeterScale, RangesHalveTowardsSilenceSixDecibelsApart) {
    MeterScaleTick t[64];
    const int n = MeterScaleLayout(10, 200, t, 64);
    ASSERT_GE(n, 12);
    // The first range: 0 dB at the top, then the -1 .. -5 dB points (-1 dB is 0.891 of the level).
    const int first[] = {10, 31, 51, 68, 83, 97};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(t[i].y, first[i]) << i;
    EXPECT_TRUE(t[0].major && t[0].label);
    EXPECT_FALSE(t[1].major);
    // Half the level is the next range's start: -6 dB halfway down, -12 a quarter from the bottom.
    EXPECT_TRUE(t[6].major);
    EXPECT_EQ(t[6].y, 110);
    EXPECT_EQ(t[6].db, -6);
    EXPECT_EQ(t[12].y, 160);
    EXPECT_EQ(t[12].db, -12);
    int majors = 0;
    for (int i = 1; i < n; ++i) {
        EXPECT_GE(t[i].y - t[i - 1].y, 2) << i;
        EXPECT_LT(t[i].y, 210);
        majors += t[i].major;
        // Small ranges carry no text.
        if (t[i].major && t[i].db <= -24) {
            EXPECT_FALSE(t[i].label);
        }
    }
    EXPECT_EQ(majors, 4); // -6, -12, -18, -24: a range below 8 pixels is not split again
    // Too small for a scale at all.
    EXPECT_EQ(MeterScaleLayout(0, 7, t, 64), 0);
    // The count stays right when fewer ticks are asked for.
    EXPECT_EQ(MeterScaleLayout(10, 200, t, 3), n);
}

class MeterScaleDrawTest : public PortTest {};

TEST_F(MeterScaleDrawTest, TicksAreDrawnBesideTheMeter) {
    app::SetBackColorRef(0x02FFFFFF);
    app::EraseBox(0, 0, kWidth, kHeight);
    const uint32_t paper = px(1, 1);
    LevelMeter m;
    m.left = 20, m.top = 10, m.width = 8, m.segment_height = 9;
    LevelMeterDrawFrame(m, kMeterSegments);
    LevelMeterDraw(m, 18, 1);
    const int height = kMeterSegments * m.segment_height;
    MeterScaleDraw(m.left + m.width + 2, m.top, height, 6, 24);
    MeterScaleTick t[64];
    const int n = MeterScaleLayout(m.top, height, t, 64);
    for (int i = 0; i < n; ++i) {
        EXPECT_NE(px(m.left + m.width + 2, t[i].y), paper) << i;
        // Short ticks end at half the length.
        EXPECT_EQ(px(m.left + m.width + 2 + 4, t[i].y) != paper, t[i].major) << i;
    }
    const std::string out = test::TestBinaryDir() + "/test-output";
    std::filesystem::create_directories(out);
    surface->SavePng(out + "/meter_scale.png");
}

} // namespace
} // namespace mizar::audio::mixer
