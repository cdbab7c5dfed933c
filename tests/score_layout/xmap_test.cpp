// The x map of editor windows: plain windows at their ticks per pixel, score windows through their
// map points with interpolation, extrapolation, left edges, the clamps and LastUnclampedX, the
// equal-x and equal-clock segments, and the drawing width of a short range.
#include <array>

#include <gtest/gtest.h>

#include "app/platform/alert.h"
#include "app/platform/deferred_calls.h"
#include "platform/core/byteorder.h"
#include "score/layout/xmap.h"

namespace {

using namespace mizar::score;

constexpr int32_t kWholeNote = 3840 * 256;

// A window whose offsets sum to 0 (inset + column - scroll + 10) unless told otherwise.
struct Window {
    std::array<uint8_t, 256> c{};
    ScoreXMap map;
    explicit Window(int32_t scroll = 10, int zoom = 0) {
        c[xmap::kHorizontalZoom] = uint8_t(zoom);
        mizar::platform::put_le32(c.data() + xmap::kScroll, uint32_t(scroll));
    }
    const uint8_t* content() const { return c.data(); }
};

Window* g_window = nullptr;

class XMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetPositionMap();
        mizar::app::AlertTestReset();
        PositionMap().score_map_of = [](const uint8_t* c) -> ScoreXMap* {
            return g_window && c == g_window->content() ? &g_window->map : nullptr;
        };
        PositionMap().scale = {1024, 10};
        w.map.points = {
            {0, kBar1Position, 100}, {0, kBar1Position + kWholeNote, 1100}, {0, kNoClock, 0x7FFFFFFF}};
        g_window = &w;
        PositionMap().current_window = w.content();
    }
    void TearDown() override {
        g_window = nullptr;
        mizar::app::AlertTestReset();
    }
    Window w;
};

TEST_F(XMapTest, ScoreMapInterpolatesAndExtrapolatesBothWays) {
    struct Case {
        int32_t position, x;
    };
    const Case cases[] = {
        {kBar1Position, 100},
        {kBar1Position + kWholeNote / 2, 600},
        {kBar1Position + kWholeNote, 1100},
        {kBar1Position - kWholeNote / 4, -150}, // a quarter before the first point
        {kBar1Position + 255, 100},             // within the tick
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapClockToX(w.content(), c.position), c.x) << std::hex << c.position;
        EXPECT_EQ(MapXToClock(w.content(), c.x), c.position & ~0xFF) << c.x;
    }
    // Half the zoom: half the pixels, and back.
    PositionMap().scale = {512, 10};
    EXPECT_EQ(MapClockToX(w.content(), kBar1Position + kWholeNote), 550);
    EXPECT_EQ(MapXToClock(w.content(), 550), kBar1Position + kWholeNote);
    // Walking in rising order with the hint gives the same as without.
    PositionMap().scale = {1024, 10};
    PositionMap().hint = &w.map.points[0];
    for (int k = -4; k < 12; ++k) {
        const int32_t p = kBar1Position + k * kWholeNote / 8;
        const int32_t with_hint = MapClockToX(w.content(), p);
        const XMapPoint* kept = PositionMap().hint;
        PositionMap().hint = nullptr;
        EXPECT_EQ(with_hint, MapClockToX(w.content(), p)) << k;
        PositionMap().hint = kept;
    }
}

TEST_F(XMapTest, LimitsAndDegenerateSegments) {
    // Far right and far left clamp; LastUnclampedX keeps the true value.
    w.map.points = {
        {0, kBar1Position, 0}, {0, kBar1Position + kWholeNote, 1000000}, {0, kNoClock, 0x7FFFFFFF}};
    EXPECT_EQ(MapClockToX(w.content(), kBar1Position + kWholeNote), kRightLimitX);
    EXPECT_EQ(PositionMap().last_unclamped_x, 1000000);
    EXPECT_EQ(MapClockToX(w.content(), kBar1Position - kWholeNote / 10), kLeftLimitX);
    EXPECT_EQ(PositionMap().last_unclamped_x, -100000);
    // Equal clocks: the right limit.
    w.map.points = {{0, kBar1Position, 0}, {0, kBar1Position, 500}, {0, kNoClock, 0x7FFFFFFF}};
    EXPECT_EQ(MapClockToX(w.content(), kBar1Position - 256), kRightLimitX);
    // Equal x: the later clock, and on left edges the alert, once and after the drawing.
    w.map.points = {{0, kBar1Position, 200}, {0, kBar1Position + kWholeNote, 200}, {0, kNoClock, 0x7FFFFFFF}};
    EXPECT_EQ(MapXToClock(w.content(), 150), kBar1Position + kWholeNote);
    EXPECT_EQ(leftxtogclock(w.content(), 150), kBar1Position + kWholeNote);
    EXPECT_EQ(leftxtogclock(w.content(), 150), kBar1Position + kWholeNote);
    EXPECT_TRUE(mizar::app::AlertTestLog().empty()) << "not inside the drawing";
    mizar::app::RunDeferredCall();
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines.at(0), "dx = 0 in leftxtogclock");
    // Positions from x never lie before 0xF0000.
    w.map.points = {{0, kBar1Position, 0}, {0, kBar1Position + kWholeNote, 1000}, {0, kNoClock, 0x7FFFFFFF}};
    EXPECT_EQ(MapXToClock(w.content(), -5000), kBar1Position - 5 * kWholeNote);
    EXPECT_EQ(MapXToClock(w.content(), -20000), kMinClock);
}

TEST_F(XMapTest, LeftEdgesAndRanges) {
    w.map.points = {{0, kBar1Position, 0}, {30, kBar1Position + kWholeNote, 400}, {0, kNoClock, 0x7FFFFFFF}};
    EXPECT_EQ(MapClockToX(w.content(), kBar1Position + kWholeNote), 400);
    EXPECT_EQ(MapClockToLeftX(w.content(), kBar1Position + kWholeNote), 370);
    EXPECT_EQ(leftxtogclock(w.content(), 370), kBar1Position + kWholeNote);
    // A very short note is 8 pixels wide; a long one its length.
    EXPECT_EQ(MapRangeToX(kBar1Position, 256), 0);
    EXPECT_EQ(PositionMap().object_width, kMinObjectWidth);
    EXPECT_EQ(MapRangeToX(kBar1Position, kWholeNote / 2), 0);
    EXPECT_EQ(PositionMap().object_width, 200);
    // A length past the last position is cut there.
    w.map.points.back().x = 4000;
    MapRangeToX(kBar1Position, 0x7FFFFFFF);
    EXPECT_EQ(PositionMap().object_width, 4000);
    // The sequence's folder offset moves the editor positions into map time.
    w.map.folder_offset = kWholeNote;
    EXPECT_EQ(EditorClockToX(w.content(), kBar1Position), 400);
    EXPECT_EQ(EditorClockToLeftX(w.content(), kBar1Position), 370);
    EXPECT_EQ(EditorXToClock(w.content(), 400), kBar1Position);
}

TEST_F(XMapTest, PlainWindowsUseTheirTicksPerPixel) {
    g_window = nullptr;
    Window plain(0, 0); // one tick a pixel, offsets 10
    EXPECT_EQ(EditorXToClock(plain.content(), 10), kBar1Position);
    EXPECT_EQ(EditorXToClock(plain.content(), 11), kBar1Position + 256);
    EXPECT_EQ(EditorXToClock(plain.content(), -30000), (38400 - 30010) * 256);
    EXPECT_EQ(EditorXToClock(Window(0, 21).content(), -30000), kMinClock) << "1920 ticks a pixel";
    EXPECT_EQ(EditorClockToX(plain.content(), kBar1Position + 256 * 100), 110);
    EXPECT_EQ(EditorClockToX(plain.content(), 0x7E000000), kRightLimitX);
    EXPECT_GT(PositionMap().last_unclamped_x, kRightLimitX);
    static int32_t mouse = 0;
    PositionMap().mouse_x = [] { return mouse; };
    mouse = 10 + 240;
    EXPECT_EQ(EditorLeftEdgeClock(plain.content()), kBar1Position + 240 * 256);
    EXPECT_EQ(MapClockToLeftX(plain.content(), 0x967800), 10) << "bar 1 plus 120 ticks";
}

} // namespace
