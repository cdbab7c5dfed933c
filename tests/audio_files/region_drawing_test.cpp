// The region waveform's plan: overview calls cut at tempo changes and clipped to the visible
// columns, the fade shapes' boxes with their least widths, and the fade outline's points.
#include "audio/files/fades.h"
#include "audio/files/region_drawing.h"
#include "platform/core/byteorder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mizar;
using namespace mizar::audio;
using namespace mizar::audio::files;

namespace {

constexpr int32_t kBar1 = 0x960000, kTicksPerPixel = 16, kLeft = 50;
constexpr int32_t kBar = 3840 << 8; // four quarters of 960 ticks

// A tempo map of (position, tempo) events and its end unit.
std::vector<uint8_t> MapOf(const std::vector<std::pair<int32_t, int32_t>>& events) {
    std::vector<uint8_t> units;
    for (auto [position, tempo] : events) {
        uint8_t e[18] = {};
        platform::put_le32(e, (uint32_t(position) & 0xFFFFFF00u) | 0x60u);
        platform::put_le32(e + 6, 0x80000000u);
        platform::put_le32(e + 12, 0x80000000u | uint32_t(tempo));
        units.insert(units.end(), e, e + 18);
    }
    const uint8_t end[6] = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0};
    units.insert(units.end(), end, end + 6);
    return units;
}

RegionWaveView View(int32_t width) {
    RegionWaveView v;
    v.left = kLeft, v.width = width, v.first_tick = kBar1;
    v.to_x = [](int32_t position) { return kLeft + ((position - kBar1) >> 8) / kTicksPerPixel; };
    return v;
}

class RegionDrawing : public ::testing::Test {
protected:
    void SetUp() override { SampleTickScaleSetRate(44100); }
    // 120 BPM at bar 1 and 60 BPM a bar later: 88,200 frames a bar, then twice the frames a tick.
    std::vector<uint8_t> units = MapOf({{kBar1, 1200000}, {kBar1 + kBar, 600000}});
    TempoMap map{units.data(), units.data() + units.size()};
};

TEST_F(RegionDrawing, ATempoChangeHalvesThePixelsPerFrameAndTheClipSkipsColumns) {
    // Two bars' worth of frames at 120 BPM: a bar (240 pixels), then at 60 BPM half a bar's ticks.
    const auto segments = WaveformRegionSegments(1000, 176400, View(360), map);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], (RegionWaveSegment{kLeft, 240, 240, 0, 1000, 88200}));
    EXPECT_EQ(segments[1], (RegionWaveSegment{kLeft + 240, 120, 120, 0, 89200, 88200}));

    RegionWaveView clipped = View(360);
    clipped.clip_left = kLeft + 100, clipped.clip_right = kLeft + 300;
    const auto visible = WaveformRegionSegments(1000, 176400, clipped, map);
    ASSERT_EQ(visible.size(), 2u);
    EXPECT_EQ(visible[0], (RegionWaveSegment{kLeft + 100, 140, 240, 100, 1000, 88200}));
    EXPECT_EQ(visible[1], (RegionWaveSegment{kLeft + 240, 60, 120, 0, 89200, 88200}));

    // A region that ends before the change is one call; nothing visible, no call.
    EXPECT_EQ(WaveformRegionSegments(0, 44100, View(120), map).size(), 1u);
    clipped.clip_left = kLeft + 400, clipped.clip_right = kLeft + 500;
    EXPECT_TRUE(WaveformRegionSegments(1000, 176400, clipped, map).empty());
    // A map that is cut short draws at the first tempo.
    const TempoMap cut{units.data(), units.data() + 20};
    EXPECT_EQ(WaveformRegionSegments(1000, 176400, View(360), cut).size(), 1u);
    // A 48 kHz file plays converted: its bar before the change holds 96,000 of its frames.
    RegionWaveView fast = View(360);
    fast.file_rate = 48000;
    const auto converted = WaveformRegionSegments(1000, 192000, fast, map);
    ASSERT_EQ(converted.size(), 2u);
    EXPECT_EQ(converted[0], (RegionWaveSegment{kLeft, 240, 240, 0, 1000, 96000}));
    EXPECT_EQ(converted[1], (RegionWaveSegment{kLeft + 240, 120, 120, 0, 97000, 96000}));
}

TEST_F(RegionDrawing, FadesAreAtLeastSevenPixelsAndCrossfadesFourteenWidenedOnBothSides) {
    FadeRanges f;
    f.fade_in = 1103;  // 48 ticks: 3 pixels
    f.fade_out = 1103; // 3 pixels before the end
    f.cross = 1470;    // 64 ticks: 4 pixels
    f.cross_first = 1000 + 22050;
    const auto boxes = WaveformFadeBoxes(f, 1000, 88200, 20, -30, fade::kCross, View(240), map);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].x, kLeft);
    EXPECT_EQ(boxes[0].width, 7);
    EXPECT_EQ(boxes[0].kind, fade::kIn);
    EXPECT_EQ(boxes[0].curve, 20);
    EXPECT_EQ(boxes[1].x, kLeft + 240 - 7);
    EXPECT_EQ(boxes[1].width, 7);
    EXPECT_EQ(boxes[1].kind, fade::kOut);
    EXPECT_EQ(boxes[2].x, kLeft + 60 - 5) << "a quarter in, 5 pixels added on the left";
    EXPECT_EQ(boxes[2].width, 14);
    EXPECT_EQ(boxes[2].kind, fade::kCross);

    // A long fade-in keeps its own width, never past the region's end; shapes outside the clip go.
    f = FadeRanges{};
    f.fade_in = 88200 * 2;
    RegionWaveView v = View(240);
    EXPECT_EQ(WaveformFadeBoxes(f, 0, 88200, 0, 0, 0, v, map).at(0).width, 240);
    v.clip_left = kLeft + 300;
    EXPECT_TRUE(WaveformFadeBoxes(f, 0, 88200, 0, 0, 0, v, map).empty());

    // A 48 kHz file's region of 96,000 frames lasts 88,200 samples: its fade-out and crossfade sit
    // where those of the 88,200-frame region at the song's rate do.
    f = FadeRanges{};
    f.fade_out = 1103;
    f.cross = 1470;
    f.cross_first = 1000 + 24000;
    v = View(240);
    v.file_rate = 48000;
    const auto converted = WaveformFadeBoxes(f, 1000, 96000, 0, 0, fade::kCross, v, map);
    ASSERT_EQ(converted.size(), 2u);
    EXPECT_EQ(converted[0].x, kLeft + 240 - 7);
    EXPECT_EQ(converted[1].x, kLeft + 60 - 5);
}

TEST(FadeCurvePolygon, OutlinesStartAndCloseOnTheCurvesStartingSide) {
    int32_t p[2 * 512];
    // A straight fade: the two corners of the diagonal and the closing corners.
    ASSERT_EQ(FadeCurvePolygon(p, 512, 10, 20, 30, 40, 0, false, 0), 4);
    EXPECT_EQ(std::vector<int32_t>(p, p + 8), (std::vector<int32_t>{10, 60, 40, 20, 10, 20, 10, 60}));
    ASSERT_EQ(FadeCurvePolygon(p, 512, 10, 20, 30, 40, 0, true, 0), 4);
    EXPECT_EQ(std::vector<int32_t>(p, p + 8), (std::vector<int32_t>{40, 60, 10, 20, 40, 20, 40, 60}));

    // A curve: one point a column at most, rising to the top at the far side, heights never repeated.
    for (bool falling : {false, true}) {
        const int32_t n = FadeCurvePolygon(p, 512, 0, 0, 100, 20, 40, falling, 0);
        ASSERT_GE(n, 5);
        ASSERT_LE(n, 100 + 3);
        EXPECT_EQ(p[0], falling ? 100 : 0);
        EXPECT_EQ(p[1], 20);
        EXPECT_EQ(p[2 * (n - 3)], falling ? 0 : 100) << "the last column";
        EXPECT_EQ(p[2 * (n - 3) + 1], 0);
        for (int32_t i = 2; i < n - 3; ++i)
            EXPECT_NE(p[2 * i + 1], p[2 * i - 1]) << i;
        EXPECT_EQ(p[2 * (n - 2)], p[0]);
        EXPECT_EQ(p[2 * (n - 1) + 1], 20);
    }
    // The capacity bounds the columns; negative sizes count as 0.
    EXPECT_LE(FadeCurvePolygon(p, 10, 0, 0, 400, 300, -50, false, 1), 10);
    EXPECT_EQ(FadeCurvePolygon(p, 512, 5, 5, -4, -4, 30, false, 0), 3);
    EXPECT_EQ(FadeCurvePolygon(p, 3, 0, 0, 10, 10, 0, false, 0), 0);
}

} // namespace
