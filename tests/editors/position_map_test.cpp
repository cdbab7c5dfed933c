/*
 * Checks the conversion between song positions and window pixels in both directions, against small
 * content records in which only zoom, scroll, inset and column width are set. The map keeps shared
 * state and hooks in PositionMap(), so each test calls ResetPositionMap() first; without that, a
 * hook or the toolbox state of one test could carry into the next.
 */
#include "platform/core/byteorder.h"
#include "score/layout/xmap.h"
#include "viewengine/editor_content.h"

#include <gtest/gtest.h>

#include <array>

using namespace mizar::score;

namespace {

struct Window {
    std::array<uint8_t, mizar::view::kContentSize> c{};
    Window(int zoom, int32_t scroll, int16_t inset, int16_t column) {
        c[xmap::kHorizontalZoom] = uint8_t(zoom);
        mizar::platform::put_le32(c.data() + xmap::kScroll, uint32_t(scroll));
        mizar::platform::put_le16(c.data() + xmap::kLeftInset, uint16_t(inset));
        mizar::platform::put_le16(c.data() + xmap::kColumnWidth, uint16_t(column));
    }
};

} // namespace

TEST(PositionMapTest, ClockAndPixelFollowTheZoomAndTheWindowGeometry) {
    ResetPositionMap();
    struct Case {
        int zoom;
        int32_t scroll;
        int16_t inset, column;
        int32_t position, x;
    };
    // Positions count 256 units a tick. At zoom 9 these 3840 ticks span 120 pixels, 32 ticks each,
    // so x goes from 10 to 130.
    const int32_t bar2 = kBar1Position + 3840 * 256;
    for (const Case k :
         {Case{9, 0, 0, 0, kBar1Position, 10}, Case{9, 0, 0, 0, bar2, 130},
          Case{9, 50, 4, 200, bar2, 130 - 50 + 204}, Case{0, 0, 0, 0, kBar1Position + 256 * 7, 17},
          Case{40, 0, 0, 0, bar2, 12}, Case{21, 0, 0, 0, bar2, 12}}) {
        const Window w(k.zoom, k.scroll, k.inset, k.column);
        EXPECT_EQ(EditorClockToX(w.c.data(), k.position), k.x) << "zoom " << k.zoom;
        EXPECT_EQ(EditorXToClock(w.c.data(), k.x), k.position) << "zoom " << k.zoom;
    }
    EXPECT_EQ(TicksPerPixel(12), 80);
    // Zooms past the last step use that step: above, 40 gives the same x as 21, 3840 / 1920 = 2
    // pixels past 10.
    EXPECT_EQ(TicksPerPixel(99), 1920);
}

TEST(PositionMapTest, PixelsAreClampedAndPositionsBounded) {
    ResetPositionMap();
    const Window w(0, 0, 0, 0);
    EXPECT_EQ(EditorClockToX(w.c.data(), 0x7E000000), kRightLimitX);
    EXPECT_GT(PositionMap().last_unclamped_x, kRightLimitX) << "scrolling reads the unclamped x";
    const Window far(0, 100000, 0, 0);
    EXPECT_EQ(EditorClockToX(far.c.data(), kBar1Position), kLeftLimitX);
    const Window coarse(21, 0, 0, 0);
    EXPECT_EQ(EditorXToClock(coarse.c.data(), -100), kMinClock) << "nothing before the song's first position";
    // 31990 pixels * 1920 ticks * 256 units does not fit in 32 bits, so the answer is kNoClock
    // instead of a wrapped position.
    EXPECT_EQ(EditorXToClock(coarse.c.data(), 32000), kNoClock);
    static int32_t mouse = 0;
    mouse = 130;
    PositionMap().mouse_x = [] { return mouse; };
    const Window z9(9, 0, 0, 0);
    EXPECT_EQ(EditorLeftEdgeClock(z9.c.data()), kBar1Position + 3840 * 256);
}

TEST(PositionMapTest, ToolboxToggleAnswersItsStateWhenAsked) {
    ResetPositionMap();
    static int redraws = 0;
    redraws = 0;
    PositionMap().toolbox_changed = [] { ++redraws; };
    EXPECT_EQ(ToggleToolbox(0x200), 1);
    ToggleToolbox(0);
    EXPECT_EQ(ToggleToolbox(0x200), 0);
    // The call with 0 flips the state and fires the hook; the two with 0x200 just read it.
    EXPECT_EQ(redraws, 1);
}
