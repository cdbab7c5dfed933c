// Sliders in a panel window driven by window messages: thumb hits on opaque pixels, coupled
// two-thumb values, the range drag, and what the tracks and thumbs look like on the panel.
#include "fixture.h"

#include "platform/gui/gdi.h"
#include "widgets/controls/sliders.h"

#include <gtest/gtest.h>

using namespace mizar::graphics;
using namespace mizar::widgets;
using namespace mizar::widgets::test;

namespace {

constexpr Color kPanel = ColorRgb(40, 60, 80);
constexpr int32_t kTag = 7;
constexpr FloatPoint kHalfThumb{11.5f, 11.5f};

// A slider of 220 x 20 at (20, 80) whose track runs from local x 10 (0) to 210 (200), at y 10.
SliderControl* MakeSlider(TestPanel& panel) {
    auto* s = panel.Add(new SliderControl(panel.root.get(), Place(20, 20, 80, 220, 20), kTag,
                                          FloatPoint{10, 10}, FloatPoint{210, 10}));
    s->ControlDefineValue(0, 0, 200, 0);
    s->ValueControlSetPartSize(kHalfThumb, 0);
    s->AppearanceSetStateImage(0, "fx_thumb_01");
    s->AppearanceSetStateImage(2, "fx_track_01");
    s->AppearanceSetStateImage(3, "fx_track_02");
    return s;
}

} // namespace

TEST(Sliders, SliderHitsInItsContentAndOnOpaqueThumbPixelsOutside) {
    TestPanel panel(320, 200, kPanel);
    SliderControl* s = MakeSlider(panel);
    s->ControlSetValueFromUser(100, false, false, false, 0, 1); // thumb at local (110, 10)
    EXPECT_EQ(Hit(*s, FloatPoint{3, 3}), (ControlPart{1, 0}));  // the empty track
    EXPECT_EQ(Hit(*s, FloatPoint{219, 19}), (ControlPart{1, 0}));
    // The thumb reaches 1.5 pixels above and below the 20-pixel content: its pixel of alpha 192
    // above hits, the one of 191 below does not.
    EXPECT_EQ(Hit(*s, FloatPoint{110, -1}), (ControlPart{1, 0}));
    EXPECT_EQ(s->grabOffset.y, -11.0f);
    EXPECT_EQ(Hit(*s, FloatPoint{110, 21}), (ControlPart{0, 0}));
    EXPECT_EQ(Hit(*s, FloatPoint{220, 5}), (ControlPart{0, 0}));
    s->AppearanceRemoveState(0);
    EXPECT_EQ(Hit(*s, FloatPoint{3, 3}), (ControlPart{0, 0}));
}

TEST(Sliders, DragMovesTheThumbAndDrawsBothTrackPieces) {
    TestPanel panel(320, 200, kPanel);
    SliderControl* s = MakeSlider(panel);
    panel.Open();
    // A press on the empty track catches the thumb where it is: the drag moves it by the
    // pointer's movement, 70 pixels here.
    panel.Down(20 + 60, 90);
    panel.Move(20 + 130, 90);
    panel.Up(20 + 130, 90);
    EXPECT_EQ(s->ControlGetValue(0), 70);
    EXPECT_EQ(panel.link.Values(), (std::vector<Report>{{kTag, 0, 70, false}}));
    EXPECT_EQ(panel.link.log.back(), (Report{-13, 20, 0, true})); // the release only redraws

    const Color filled = PixelOf(*s->AppearanceGetStateImage(2), 0, 0);
    const Color rest = PixelOf(*s->AppearanceGetStateImage(3), 0, 0);
    const Color thumb = PixelOf(*s->AppearanceGetStateImage(0), 11, 11);
    panel.Paint();
    EXPECT_EQ(panel.Pixel(20 + 40, 80 + 2), Rgb(filled)); // between the origin and the thumb
    EXPECT_EQ(panel.Pixel(20 + 200, 80 + 2), Rgb(rest));
    EXPECT_EQ(panel.Pixel(20 + 80, 80 + 10), Rgb(thumb));
    EXPECT_EQ(panel.Pixel(10, 80 + 10), Rgb(kPanel));
    // The direct pass draws the same pieces.
    RefPtr<GImage> region = panel.RenderRegion();
    MaybeWritePng(*region, "slider_region");
    EXPECT_EQ(PixelOf(*region, 20 + 40, 80 + 2), filled);
    EXPECT_EQ(PixelOf(*region, 20 + 200, 80 + 2), rest);
    EXPECT_EQ(PixelOf(*region, 20 + 80, 80 + 10), thumb);
}

// The value tip beside a dragged slider writes the value's text, in the engine's default font, in
// black on its white wash.
TEST(Sliders, ValueTipWritesTheValueText) {
    TestPanel panel(320, 200, kPanel);
    SliderControl* s = MakeSlider(panel);
    s->ControlSetValueTip(true, 0);
    s->ControlSetValueTipShift(15, -15);
    s->ControlSetValueText("100", 0);
    panel.Open();
    panel.Down(20 + 60, 90);
    // Steps that move the box by whole widths and by parts of one: each shows the text, and the
    // panel comes back where the box was.
    IntRect before{};
    for (int32_t to : {70, 150, 170, 100, 101}) {
        panel.Move(20 + to, 90);
        ASSERT_TRUE(s->valueTip && s->valueTip->savedImage);
        const IntRect box = s->valueTip->savedRect;
        ASSERT_EQ(box.width(), ValueTip::kWidth);
        // The window's pixels through the port the drag holds.
        ASSERT_TRUE(s->drawPort && s->drawPort->DeviceContext());
        mizar::gui::HDC dc = s->drawPort->DeviceContext();
        int dark = 0, washed = 0;
        for (int32_t y = box.top + 2; y < box.bottom - 2; ++y)
            for (int32_t x = box.left + 2; x < box.right - 2; ++x) {
                const uint32_t p = mizar::gui::GetPixel(dc, x, y); // 0x00BBGGRR
                const uint32_t r = p & 0xFF, g = p >> 8 & 0xFF, b = p >> 16 & 0xFF;
                dark += r < 100 && g < 100 && b < 100;
                washed += r > 180 && g > 180 && b > 180;
            }
        EXPECT_GT(dark, 10) << to;    // the glyphs of "100"
        EXPECT_GT(washed, 100) << to; // the box around them
        if (before.right > 0 && (before.right <= box.left || box.right <= before.left)) {
            EXPECT_EQ(mizar::gui::GetPixel(dc, before.left + 20, before.top + 7) & 0xFFFFFF,
                      mizar::gui::Rgb(kPanel.red, kPanel.green, kPanel.blue))
                << to;
        }
        before = box;
    }
    panel.Up(20 + 101, 90);
}

TEST(Sliders, MirroredPairKeepsBothValuesEqual) {
    TestPanel panel(320, 200, kPanel);
    auto* s = panel.Add(new HorizontalSlider(panel.root.get(), Place(30, 20, 80, 220, 20), kTag,
                                             FloatPoint{10, 10}, FloatPoint{210, 10}));
    for (int32_t id : {0, 1}) {
        s->ControlDefineValue(20, 0, 100, id);
        s->ValueControlSetPartSize(kHalfThumb, id);
        s->AppearanceSetStateImage(id, id == 0 ? "fx_thumb_01" : "fx_thumb_02");
    }
    s->AppearanceSetStateImage(2, "fx_bar_01");
    panel.Open();
    FloatPoint p0, p1;
    EXPECT_EQ(s->ValueControlGetPartPosition(p0, 0).x, 90.0f);
    EXPECT_EQ(s->ValueControlGetPartPosition(p1, 1).x, 130.0f);
    // Thumb 0 dragged from local 90 to 70: value 40, and thumb 1 follows.
    panel.Down(20 + 90, 90);
    panel.Move(20 + 70, 90);
    panel.Up(20 + 70, 90);
    EXPECT_EQ(s->ControlGetValue(0), 40);
    EXPECT_EQ(s->ControlGetValue(1), 40);
    EXPECT_EQ(panel.link.Values(), (std::vector<Report>{{kTag, 1, 40, false}, {kTag, 0, 40, false}}));
    EXPECT_EQ(s->ValueControlGetPartPosition(p1, 1).x, 150.0f);
    const Color bar = PixelOf(*s->AppearanceGetStateImage(2), 0, 0);
    panel.Paint();
    EXPECT_EQ(panel.Pixel(20 + 110, 80 + 1), Rgb(bar));
    EXPECT_EQ(panel.Pixel(20 + 40, 80 + 1), Rgb(kPanel));
}

TEST(Sliders, RangePairsKeepTheirOrder) {
    TestPanel panel(320, 200, kPanel);
    auto* up = new SliderKind2(panel.root.get(), Place(40, 0, 0, 140, 20), kTag);
    auto* down = new HorizontalSliderKind2(panel.root.get(), Place(41, 0, 30, 140, 20), kTag);
    struct {
        SliderBase* slider;
        int32_t v0, v1, id, set, want0, want1;
    } const cases[] = {
        {up, 20, 60, 0, 70, 70, 70},   {up, 20, 60, 1, 10, 10, 10},   {up, 20, 60, 0, 50, 50, 60},
        {down, 60, 20, 1, 70, 70, 70}, {down, 60, 20, 0, 10, 10, 10}, {down, 60, 20, 1, 30, 60, 30},
    };
    for (const auto& c : cases) {
        c.slider->ControlDefineValue(c.v0, 0, 127, 0);
        c.slider->ControlDefineValue(c.v1, 0, 127, 1);
        c.slider->ControlSetValueFromUser(c.set, false, false, false, c.id, 1);
        EXPECT_EQ(c.slider->ControlGetValue(0), c.want0) << c.v0 << ", " << c.v1 << " set " << c.id;
        EXPECT_EQ(c.slider->ControlGetValue(1), c.want1) << c.v0 << ", " << c.v1 << " set " << c.id;
    }
}

TEST(Sliders, RangeDragMovesBothThumbsAndStopsAtTheEnd) {
    TestPanel panel(320, 200, kPanel);
    auto* s = panel.Add(new SliderKind2(panel.root.get(), Place(50, 20, 80, 140, 20), kTag));
    for (int32_t id : {0, 1}) {
        s->ValueControlSetTrack(FloatPoint{0, 10}, FloatPoint{127, 10}, kHalfThumb, id);
        s->ControlDefineValue(id == 0 ? 40 : 80, 0, 127, id);
        s->AppearanceSetStateImage(id, id == 0 ? "fx_thumb_01" : "fx_thumb_02");
    }
    panel.Open();
    ControlPart between = Hit(*s, FloatPoint{60, 10});
    EXPECT_EQ(between, (ControlPart{3, 0}));
    EXPECT_EQ(Hit(*s, FloatPoint{80, 10}), (ControlPart{2, 1}));
    EXPECT_EQ(Hit(*s, FloatPoint{40, 10}), (ControlPart{1, 0}));
    panel.Down(20 + 60, 90);
    panel.Move(20 + 100, 90);
    EXPECT_EQ(s->ControlGetValue(0), 80);
    EXPECT_EQ(s->ControlGetValue(1), 120);
    panel.Move(20 + 120, 90); // the upper value would pass its maximum: pinned, width kept
    EXPECT_EQ(s->ControlGetValue(0), 87);
    EXPECT_EQ(s->ControlGetValue(1), 127);
    panel.Move(20 + 0, 90);
    EXPECT_EQ(s->ControlGetValue(0), 0);
    EXPECT_EQ(s->ControlGetValue(1), 40);
    panel.Up(20 + 0, 90);
}

TEST(Sliders, VerticalSliderLabelFollowsTheThumb) {
    TestPanel panel(320, 200, kPanel);
    auto* s = panel.Add(new VerticalSlider(panel.root.get(), Place(60, 100, 20, 60, 140), kTag,
                                           FloatPoint{20, 130}, FloatPoint{20, 10}, FloatPoint{14, -6}));
    s->ControlDefineValue(0, 0, 120, 0);
    s->ValueControlSetPartSize(kHalfThumb, 0);
    s->AppearanceSetStateImage(0, "fx_thumb_01");
    s->AppearanceSetStateImage(2, "fx_vert_01");
    EXPECT_EQ(Hit(*s, FloatPoint{50, 70}), (ControlPart{1, 0}));
    EXPECT_EQ(Hit(*s, FloatPoint{70, 70}), (ControlPart{0, -1}));
    s->ControlSetValueFromUser(60, false, false, false, 0, 1); // thumb at (20, 70)
    const FloatRect label = s->VerticalSliderLabelRect();
    EXPECT_EQ(label.left, 34.0f);
    EXPECT_EQ(label.top, 64.0f);
    EXPECT_EQ(label.right - label.left, 33.0f);
    EXPECT_EQ(label.bottom - label.top, 12.0f);
    EXPECT_TRUE(s->ControlShowsValueText());
    panel.Open();
    const Color track = PixelOf(*s->AppearanceGetStateImage(2), 0, 0);
    panel.Paint();
    EXPECT_EQ(panel.Pixel(100 + 17, 20 + 100), Rgb(track)); // the track hangs from end - (4, 4)
}

TEST(Sliders, DescendingPairDrawsItsBarPiecesAroundEachThumb) {
    TestPanel panel(320, 200, kPanel);
    auto* s = panel.Add(new HorizontalSliderKind2(panel.root.get(), Place(70, 20, 80, 220, 20), kTag));
    for (int32_t id : {0, 1}) {
        s->ValueControlSetTrack(FloatPoint{10, 10}, FloatPoint{210, 10}, kHalfThumb, id);
        s->ControlDefineValue(id == 0 ? 150 : 50, 0, 200, id);
        s->AppearanceSetStateImage(id, id == 0 ? "fx_thumb_01" : "fx_thumb_02");
    }
    s->AppearanceSetStateImage(2, "fx_track_01"); // before thumb 0
    s->AppearanceSetStateImage(4, "fx_track_02"); // after thumb 0
    s->AppearanceSetStateImage(3, "fx_bar_01");   // before thumb 1
    EXPECT_EQ(Hit(*s, FloatPoint{160, 10}), (ControlPart{1, 0}));
    EXPECT_EQ(Hit(*s, FloatPoint{60, 10}), (ControlPart{2, 1}));
    EXPECT_EQ(Hit(*s, FloatPoint{110, 10}), (ControlPart{0, -1}));
    panel.Open();
    panel.Paint();
    auto colour = [&](int32_t state) { return Rgb(PixelOf(*s->AppearanceGetStateImage(state), 0, 0)); };
    EXPECT_EQ(panel.Pixel(20 + 30, 80 + 2), colour(3));
    EXPECT_EQ(panel.Pixel(20 + 100, 80 + 2), colour(2));
    EXPECT_EQ(panel.Pixel(20 + 190, 80 + 2), colour(4));
    EXPECT_EQ(panel.Pixel(20 + 160, 80 + 10), Rgb(PixelOf(*s->AppearanceGetStateImage(0), 11, 11)));
    // Nothing goes straight into an image port.
    EXPECT_EQ(PixelOf(*panel.RenderRegion(), 20 + 100, 80 + 2), kPanel);
}

TEST(Sliders, VerticalSliderDrawsItsLabelBesideTheThumb) {
    TestPanel panel(320, 200, kPanel);
    auto* s = panel.Add(new VerticalSlider(panel.root.get(), Place(61, 100, 20, 80, 140), kTag,
                                           FloatPoint{20, 130}, FloatPoint{20, 10}, FloatPoint{14, -6}));
    s->ControlDefineValue(60, 0, 120, 0);
    s->ValueControlSetPartSize(kHalfThumb, 0);
    s->AppearanceSetStateImage(0, "fx_thumb_01");
    s->ControlSetValueText("60", 0);
    s->ControlSetValueUnit("dB", 0);
    s->textStyle.SetTextColor(ColorRgb(255, 255, 255));
    s->textStyle.SetTextSize(10);
    panel.Open();
    RefPtr<GImage> drawn = panel.Render();
    auto litIn = [&](int32_t top) {
        int32_t n = 0;
        for (int32_t y = top; y < top + 12; ++y)
            for (int32_t x = 34; x < 67; ++x)
                n += PixelOf(*drawn, 100 + x, 20 + y) != kPanel;
        return n;
    };
    EXPECT_GT(litIn(64), 10); // the box at the thumb plus (14, -6)
    EXPECT_EQ(litIn(90), 0);
}
