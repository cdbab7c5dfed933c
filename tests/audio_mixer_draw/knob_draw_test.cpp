// Knobs drawn into an off-screen buffer: the frame-only box, the pointer's direction and mirror
// image, the largest knob centred in a big box. The picture is written for a look by eye.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/mixer/knob.h"
#include "port_fixture.h"

namespace mizar::audio::mixer {
namespace {

class KnobDraw : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        app::SetBackColorRef(0x02FFFFFF);
        app::EraseBox(0, 0, kWidth, kHeight);
        app::SetForeColorRef(0x02000000);
    }
    void Save(const char* name) {
        const std::string out = test::TestBinaryDir() + "/test-output";
        std::filesystem::create_directories(out);
        surface->SavePng(out + "/" + name);
    }
    int Dark(int x, int y, int w, int h) const { return count(x, y, w, h, kBlack); }
};

TEST_F(KnobDraw, ASmallBoxGetsOnlyItsFrame) {
    EXPECT_EQ(DrawRotaryKnob(20, 20, 10, 10, 150, true), 20 + 10 - 2);
    EXPECT_EQ(Dark(22, 22, 6, 6), 0); // nothing inside the inner box
    EXPECT_GT(count(19, 19, 12, 12, kWhite), 0);
    EXPECT_LT(count(19, 19, 12, 12, kWhite), 12 * 12); // the frame is there
}

TEST_F(KnobDraw, PointerUpAndMirroredExtremes) {
    // Value 150 points straight up from the centre: white pixels on the dark body above it.
    EXPECT_EQ(DrawRotaryKnob(0, 0, 44, 44, 150, false), 44);
    const KnobLayout up = RotaryKnobLayout(0, 0, 44, 44, 150);
    ASSERT_TRUE(up.knob);
    EXPECT_EQ(up.size, 37);
    EXPECT_EQ(up.line[2], up.line[0]);
    for (int y = up.line[3] + 1; y <= up.line[1]; ++y)
        EXPECT_EQ(px(up.line[0], y), kWhite) << y;
    EXPECT_EQ(px(up.line[0] + 3, up.line[1] - 3), kBlack); // beside the pointer: the body

    // 0 and 300 are mirror images about the centre column.
    DrawRotaryKnob(100, 0, 44, 44, 0, false);
    DrawRotaryKnob(160, 0, 44, 44, 300, false);
    const KnobLayout a = RotaryKnobLayout(100, 0, 44, 44, 0), b = RotaryKnobLayout(160, 0, 44, 44, 300);
    EXPECT_EQ(a.line[2] - a.line[0], -(b.line[2] - b.line[0]));
    EXPECT_EQ(a.line[3], b.line[3]);
    auto white_pointer = [&](const KnobLayout& k, int dx) {
        int n = 0;
        for (int y = k.line[1]; y <= k.line[3]; ++y)
            for (int x = std::min(k.line[0], k.line[2]); x <= std::max(k.line[0], k.line[2]); ++x)
                n += px(x, y) == kWhite && (dx < 0 ? x <= k.line[0] : x >= k.line[0]);
        return n;
    };
    EXPECT_EQ(white_pointer(a, -1), white_pointer(b, 1));
    Save("knobs_pointer.png");
}

TEST_F(KnobDraw, BigBoxesGetTheLargestKnobCentred) {
    DrawRotaryKnob(10, 10, 80, 60, 75, true);
    const KnobLayout k = RotaryKnobLayout(10, 10, 80, 60, 75);
    EXPECT_EQ(k.size, 37);
    EXPECT_EQ(k.x, 12 + (76 - 37) / 2);
    EXPECT_EQ(k.y, 12 + (56 - 37) / 2);
    // The body fills the knob square and nothing outside it.
    EXPECT_GT(Dark(k.x, k.y, 37, 37), 37 * 37 / 2);
    EXPECT_EQ(Dark(13, 13, k.x - 13, 54), 0);
    // A row of every size for the eye.
    for (int i = 0; i < 16; ++i)
        DrawRotaryKnob(4 + (i % 8) * 40, 100 + (i / 8) * 45, 11 + 2 * i, 11 + 2 * i, i * 20, true);
    Save("knobs.png");
}

} // namespace
} // namespace mizar::audio::mixer
