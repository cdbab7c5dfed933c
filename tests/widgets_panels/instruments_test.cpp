// The step button and the two-thumb range slider of the instrument panels, in a panel window.
#include "fixture.h"

#include "widgets/core/toolkit_state.h"
#include "widgets/instruments/range_slider.h"
#include "widgets/instruments/step_button.h"

#include <gtest/gtest.h>

using namespace mizar::graphics;
using namespace mizar::widgets;
using namespace mizar::widgets::test;

namespace {
const uint32_t kYellow = Rgb(ColorRgb(255, 255, 0)), kRed = Rgb(ColorRgb(255, 0, 0)), kBlue = Rgb(ColorRgb(0, 0, 255)),
               kGreen = Rgb(ColorRgb(0, 255, 0)), kWhite = Rgb(ColorRgb(255, 255, 255));
uint32_t At(const RefPtr<GImage>& im, int32_t x, int32_t y) {
    return Rgb(PixelOf(*im, x, y));
}
} // namespace

TEST(StepButtonTest, EachClickStepsByOneAndWrapsAtTheMaximum) {
    TestPanel panel(120, 60, ColorRgb(255, 255, 255));
    auto* b = panel.Add(new PolySynthBigControl(panel.root.get(), Place(10, 20, 20, 40, 20), 10, 0));
    b->ControlDefineValue(1, 0, 3, 0);
    b->AppearanceSetStateImage(0, "psb_button");
    panel.Open();
    panel.Click(30, 30);
    EXPECT_EQ(b->ControlGetValue(0), 2);
    panel.Click(30, 30);
    panel.Click(30, 30); // at the maximum: back to the minimum
    EXPECT_EQ(b->ControlGetValue(0), 0);
    EXPECT_EQ(panel.link.Values(), (std::vector<Report>{{10, 0, 2, true}, {10, 0, 3, true}, {10, 0, 0, true}}));
    EXPECT_EQ(b->pressState, 0);

    // The looks: column 0 at rest, 2 while pressed, 3 while disabled.
    EXPECT_EQ(At(panel.Render(), 22, 22), Rgb(ColorRgb(0, 0, 255)));
    panel.Down(30, 30);
    EXPECT_EQ(b->pressState, 2);
    EXPECT_EQ(At(panel.Render(), 22, 22), kRed);
    panel.Up(30, 30);
    b->ViewDisable(false);
    EXPECT_EQ(At(panel.Render(), 22, 22), kYellow);
    EXPECT_EQ(At(panel.RenderRegion(), 22, 22), kYellow);

    // Hit parts outside the frame: 2 above, 3 below.
    ControlPart part;
    EXPECT_EQ(b->StepButtonHitTest(part, FloatPoint{5, -1}).part, 2);
    EXPECT_EQ(b->StepButtonHitTest(part, FloatPoint{5, 25}).part, 3);
    EXPECT_EQ(b->StepButtonHitTest(part, FloatPoint{39, 19}).part, 1);
}

class RangeSliderTest : public ::testing::Test {
protected:
    void SetUp() override { StartEngineWithFixtures(); }
    static SamplerImageControl* Make(View* parent) {
        return new SamplerImageControl(parent, Place(20, 0, 0, 40, 140), 20, FloatPoint{10, 0}, FloatPoint{10, 127},
                                       FloatPoint{10, 0}, FloatPoint{10, 127}, FloatPoint{0, 60});
    }
    static void Fill(SamplerImageControl& s) {
        s.ControlSetImageSlot(0, "kvq36ii_thumb_09");
        s.ControlSetImageSlot(1, "kvq36ii_thumb_10");
        s.ControlSetImageSlot(2, "kvq36ii_vert_07");
        s.SamplerSliderSetHotSpot(FloatPoint{9, 7}, 0);
        s.SamplerSliderSetHotSpot(FloatPoint{9, 0}, 1);
    }
    static void Values(SamplerImageControl& s, int32_t v0, int32_t v1) {
        s.ControlSetValueFromUser(v0, false, false, false, 0, 0);
        s.ControlSetValueFromUser(v1, false, false, false, 1, 0);
        s.SamplerSliderPlaceThumbs();
    }
    static void DragBarTo(SamplerImageControl& s, float y) {
        s.clickOffset = FloatPoint{0, 0};
        WidgetsState().control.lastPoint = FloatPoint{10, y};
        s.SamplerSliderDrag(3);
    }
};

TEST_F(RangeSliderTest, TheBarKeepsTheDistanceAndPinsAtEitherEnd) {
    ViewPlacement place;
    View parent(nullptr, MakeViewPlacement(place, 1, 0, 0, 100, 200, 1, 1, 0, 0, 0, 0));
    SamplerImageControl* s = Make(&parent);
    EXPECT_EQ(s->ControlGetValue(0), 0); // -1 clamped
    Fill(*s);
    Values(*s, 90, 60);
    EXPECT_EQ(s->thumb[0].y, 37.0f);
    DragBarTo(*s, 12); // P = 115: upper 130 passes the top
    EXPECT_EQ(s->ControlGetValue(0), 127);
    EXPECT_EQ(s->ControlGetValue(1), 97);
    DragBarTo(*s, 200); // far below the bottom: the lower value pins at its minimum
    EXPECT_EQ(s->ControlGetValue(1), 0);
    EXPECT_EQ(s->ControlGetValue(0), 30);
    DragBarTo(*s, 77); // P = 50: both move freely
    EXPECT_EQ(s->ControlGetValue(0), 65);
    EXPECT_EQ(s->ControlGetValue(1), 35);

    // A thumb drag follows the pointer less the click offset.
    ControlPart part;
    Values(*s, 90, 60);
    EXPECT_EQ(s->SamplerSliderHitTest(part, FloatPoint{10, 37}), (ControlPart{1, 0}));
    WidgetsState().control.lastPoint = FloatPoint{10, 27 + s->clickOffset.y};
    s->SamplerSliderDrag(1);
    EXPECT_EQ(s->ControlGetValue(0), 100);
    EXPECT_EQ(s->anchor.y, 37);
}

TEST_F(RangeSliderTest, HitPartsAndEmptyRanges) {
    ViewPlacement place;
    View parent(nullptr, MakeViewPlacement(place, 1, 0, 0, 100, 200, 1, 1, 0, 0, 0, 0));
    SamplerImageControl* s = Make(&parent);
    ControlPart part;
    for (FloatPoint p : {FloatPoint{10, 0}, FloatPoint{10, 100}, FloatPoint{500, 500}})
        EXPECT_EQ(s->SamplerSliderHitTest(part, p), (ControlPart{0, -1})); // a thumb image missing
    Fill(*s);
    Values(*s, 90, 60); // thumb 0 at y 37 (image 30..41), thumb 1 at y 67 (image 67..78)
    EXPECT_EQ(s->SamplerSliderHitTest(part, FloatPoint{5, 30}), (ControlPart{1, 0}));
    EXPECT_EQ(s->SamplerSliderHitTest(part, FloatPoint{5, 39}), (ControlPart{3, 0})); // upper's last rows
    EXPECT_EQ(s->SamplerSliderHitTest(part, FloatPoint{5, 78}), (ControlPart{2, 1}));
    EXPECT_EQ(s->SamplerSliderHitTest(part, FloatPoint{30, 120}), (ControlPart{3, 0}));
    EXPECT_EQ(s->SamplerSliderHitTest(part, FloatPoint{40, 10}), (ControlPart{0, 0}));

    // A value whose minimum is its maximum leaves its thumb where it was.
    s->ControlDefineValue(5, 5, 5, 1);
    s->SamplerSliderPlaceThumbs();
    EXPECT_EQ(s->thumb[1].y, 67.0f);
    SamplerImageControl* fresh = Make(&parent);
    fresh->ControlDefineValue(5, 5, 5, 0);
    fresh->SamplerSliderPlaceThumbs();
    EXPECT_EQ(fresh->thumb[0].y, 0.0f);
    EXPECT_FALSE(fresh->ControlSetImageSlot(6, "kvq36ii_thumb_09"));

    // Keeping the order: placing value 0 below value 1 brings value 1 down with it.
    Values(*s, 40, 50);
    s->ControlDefineValue(50, 0, 127, 1);
    s->SamplerSliderKeepOrder(0);
    EXPECT_EQ(s->ControlGetValue(1), 40);
}

TEST_F(RangeSliderTest, DrawsTheBarBetweenTheThumbs) {
    TestPanel panel(60, 150, ColorRgb(255, 255, 255));
    SamplerImageControl* s = panel.Add(Make(panel.root.get()));
    Fill(*s);
    Values(*s, 90, 60);
    panel.Open();
    RefPtr<GImage> im = panel.Render();
    EXPECT_EQ(At(im, 10, 50), kBlue);  // the bar between the thumbs
    EXPECT_EQ(At(im, 1, 50), kBlue);   // the left strip from the upper thumb to the split
    EXPECT_EQ(At(im, 10, 100), kWhite); // below the lower thumb nothing
    EXPECT_EQ(At(im, 10, 33), kRed);   // the upper thumb at its hot spot
    EXPECT_EQ(At(im, 10, 70), kGreen); // the lower thumb
}
