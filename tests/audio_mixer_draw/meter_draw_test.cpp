// The level meter drawn: lit segments from the bottom, the held peak, the fall one segment at a
// time. The picture shows a row of meters at successive ticks.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/mixer/strip_texts.h"
#include "port_fixture.h"

namespace mizar::audio::mixer {
namespace {

class MeterDraw : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        app::SetBackColorRef(0x02FFFFFF);
        app::EraseBox(0, 0, kWidth, kHeight);
    }
    // Lit segments (not the erased colour), counted at each segment's middle.
    int Lit(const LevelMeter& m) const {
        app::PushTextColor();
        app::SetTextColorIndexed(uint32_t(LevelMeterSegmentColour(1, false)));
        const uint32_t erased = app::DeviceColour(app::Gdi().text_colour);
        app::PopTextColor();
        int n = 0;
        for (int s = 1; s <= kMeterSegments; ++s)
            n += px(m.left + m.width / 2, m.top + (kMeterSegments - s) * m.segment_height) != erased;
        return n;
    }
    bool SegmentLitAt(const LevelMeter& m, int s) const {
        app::PushTextColor();
        app::SetTextColorIndexed(uint32_t(LevelMeterSegmentColour(1, false)));
        const uint32_t erased = app::DeviceColour(app::Gdi().text_colour);
        app::PopTextColor();
        return px(m.left + m.width / 2, m.top + (kMeterSegments - s) * m.segment_height) != erased;
    }
};

TEST_F(MeterDraw, TheMeterRisesAtOnceFallsOneSegmentAtATimeAndHoldsItsPeak) {
    LevelMeter m;
    m.left = 10, m.top = 10, m.width = 8, m.segment_height = 4;
    LevelMeterDrawFrame(m, kMeterSegments);
    EXPECT_EQ(Lit(m), 0);
    LevelMeter full = m;
    full.left = 300;
    LevelMeterDrawFrame(full, kMeterSegments);
    LevelMeterDraw(full, -1, 100); // every colour, for the picture
    EXPECT_EQ(Lit(full), 24);
    LevelMeterDraw(m, 20, 100);
    EXPECT_EQ(Lit(m), 20);
    // Top segments use their own colours.
    EXPECT_NE(px(m.left + 4, m.top + 4 * 4), px(m.left + 4, m.top + 23 * 4));
    uint32_t tick = 100;
    LevelMeterDraw(m, 0, tick += 3);
    EXPECT_EQ(m.level, 19);
    EXPECT_TRUE(SegmentLitAt(m, 20)); // the peak stays
    EXPECT_FALSE(SegmentLitAt(m, 21));
    for (int i = 0; i < 10; ++i)
        LevelMeterDraw(m, 0, tick += 2);
    EXPECT_EQ(m.level, 9);
    EXPECT_EQ(Lit(m), 10); // nine and the held peak
    int x = 30, step = 0;
    for (; tick < 100 + kMeterHoldTicks + 8; tick += 2) {
        LevelMeterDraw(m, 0, tick);
        if (++step % 8 == 0 && x < kWidth - 12) {
            LevelMeter copy = m;
            copy.left = x;
            LevelMeterDrawFrame(copy, kMeterSegments);
            copy.level = copy.peak = 0;
            LevelMeterDraw(copy, m.level, tick);
            x += 12;
        }
    }
    EXPECT_EQ(m.level, 0);
    EXPECT_LT(m.peak, 20); // the hold is over: the peak drops
    const std::string out = test::TestBinaryDir() + "/test-output";
    std::filesystem::create_directories(out);
    surface->SavePng(out + "/meters.png");
}

} // namespace
} // namespace mizar::audio::mixer
