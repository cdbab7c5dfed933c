// The vocoder and clavinet editors in a panel window: bar-graph levels, the mapping display, the
// pickup editor, the mirrored arcs and the centre-thumb range slider.
#include "fixture.h"

#include "testsupport/testsupport.h"
#include "widgets/instruments/band_controls.h"

#include <gtest/gtest.h>

using namespace mizar::graphics;
using namespace mizar::widgets;
using namespace mizar::widgets::test;

namespace {

const uint32_t kWhite = Rgb(ColorRgb(255, 255, 255)), kYellow = Rgb(ColorRgb(255, 255, 0)),
               kFrame = Rgb(ColorRgb(255, 0, 255)), kRed = Rgb(ColorRgb(255, 0, 0)),
               kCyanLed = Rgb(ColorRgb(0, 255, 255));

uint32_t At(const RefPtr<GImage>& im, int32_t x, int32_t y) {
    return Rgb(PixelOf(*im, x, y));
}

VocoderPanelControl* Vocoder(TestPanel& panel, int32_t bands) {
    auto* v = panel.Add(
        new VocoderPanelControl(panel.root.get(), Place(70, 0, 0, 208, 68), 70, ColorRgba(0, 255, 255, 255)));
    v->AppearanceSetStateImage(0, "zorv_graph_04");
    for (int32_t i = 0; i < bands; ++i)
        v->ControlDefineValue(0, 0, 100, i);
    v->VocoderBarSetCount(bands);
    return v;
}

SliderKind3* CentreSlider(TestPanel& panel, int32_t x, int32_t y) {
    auto* s = panel.Add(new SliderKind3(panel.root.get(), Place(90, x, y, 160, 15), 90));
    const float ends[3][2] = {{0, 132}, {12, 144}, {4, 140}};
    for (int32_t i = 0; i < 3; ++i) {
        s->ControlDefineValue(0, 0, 132, i);
        s->ValueControlSetTrack(FloatPoint{ends[i][0], 0}, FloatPoint{ends[i][1], 0}, FloatPoint{0, 0}, i);
    }
    const char* keys[5] = {"rak5_thumb_04", "rak5_thumb_05", "rak5_thumb_07", "rak5_lin_04", "rak5_lin_05"};
    for (int32_t state = 0; state < 5; ++state)
        s->AppearanceSetStateImage(state, keys[state]);
    return s;
}

ClavinetMultiControl* Arcs(TestPanel& panel, int32_t x, int32_t y) {
    auto* c = panel.Add(new ClavinetMultiControl(panel.root.get(), Place(61, x, y, 58, 58), 61));
    for (int32_t i = 0; i < 4; ++i)
        c->ControlDefineValue(0, 0, 100, i);
    c->AppearanceSetStateImage(0, "rak5_button_06");
    c->AppearanceSetStateImage(1, "rak5_button_12");
    return c;
}

} // namespace

class BandControlsTest : public ::testing::Test {
protected:
    void SetUp() override { StartEngineWithFixtures(); }
};

TEST_F(BandControlsTest, VocoderBarsBuildDragAndSweep) {
    {
        // Before the first count there is no bar to hit or light.
        TestPanel empty(220, 80, ColorRgb(255, 255, 255));
        auto* none = empty.Add(new VocoderPanelControl(empty.root.get(), Place(71, 0, 0, 208, 68), 71,
                                                       ColorRgba(0, 255, 0, 255)));
        empty.Open();
        EXPECT_EQ(Hit(*none, FloatPoint{50, 30}), (ControlPart{0, 0}));
        EXPECT_EQ(Hit(*none, FloatPoint{-5, 30}), (ControlPart{0, 0}));
        const FloatPoint at{50, 30};
        none->ViewOnHoverChanged(&at, 1);
        none->VocoderTrack(ControlPart{1, 3}, at);
        none->VocoderTrack(ControlPart{2, 0}, at);
        empty.Click(50, 30);
        EXPECT_TRUE(empty.link.Values().empty());
    }
    TestPanel panel(220, 80, ColorRgb(255, 255, 255));

    VocoderPanelControl* v = Vocoder(panel, 20);
    ASSERT_EQ(v->bars.size(), 20u);
    EXPECT_FLOAT_EQ(v->bars[0].left, 5.0f);
    EXPECT_FLOAT_EQ(v->bars[0].right - v->bars[0].left, 9.9f);
    EXPECT_FLOAT_EQ(v->bars[0].top, 68.0f); // the full height at a rebuild
    v->ControlSetValueFromUser(100, false, false, false, 3, 0);
    EXPECT_FLOAT_EQ(v->bars[3].top, 0.0f);
    v->ControlSetValueFromUser(0, false, false, false, 3, 0);
    EXPECT_FLOAT_EQ(v->bars[3].top, 67.0f);                    // height - 1 after a change
    v->ControlSetValueFromUser(0, false, false, false, 25, 0); // no such bar

    panel.Open();
    // The handle of bar 2 (right edge 34.7): a press lights it white until the release.
    const int32_t hx = 32, hy = 66;
    EXPECT_EQ(Hit(*v, FloatPoint{hx, hy}), (ControlPart{1, 2}));
    panel.Down(hx, hy);
    panel.Move(hx, hy - 33); // opening placed the tops at height - 1: grab offset y is -1
    EXPECT_EQ(v->ControlGetValue(2), 50);
    EXPECT_EQ(v->draggedBar, 2);
    EXPECT_EQ(At(panel.Render(), 31, 40), kWhite);
    panel.Up(hx, hy - 33);
    EXPECT_EQ(At(panel.Render(), 31, 40), kCyanLed);
    EXPECT_FALSE(v->bars[2].highlighted);
    // The same count keeps the dragged bar; another rebuilds and forgets it.
    v->VocoderBarSetCount(20);
    EXPECT_EQ(v->draggedBar, 2);

    // A sweep from left of the bars sets every handle column crossed, lighting none.
    panel.Down(2, 10);
    for (int32_t x = 2; x < 60; x += 2)
        panel.Move(x, 10);
    EXPECT_EQ(v->ControlGetValue(0), 85);
    EXPECT_EQ(v->ControlGetValue(4), 85);
    for (const VocoderBar& b : v->bars)
        EXPECT_FALSE(b.highlighted);
    // More than 100 pixels above or below: nothing.
    panel.Move(40, -101);
    panel.Move(40, 68 + 100);
    EXPECT_EQ(v->ControlGetValue(3), 85);
    panel.Move(40, 68 + 99);
    EXPECT_EQ(v->ControlGetValue(3), 0);
    panel.Up(40, 68 + 99);
    v->VocoderBarSetCount(8);
    EXPECT_EQ(v->draggedBar, 0);
    EXPECT_NEAR(v->bars[0].top, 68.0f * (1.0f - 0.85f), 1e-3);
}

TEST_F(BandControlsTest, MappingDisplayPairsTheTwoRows) {
    TestPanel panel(220, 60, ColorRgb(0, 0, 0));
    auto* view = new PanelLabelView(panel.root.get(), Place(80, 0, 0, 200, 50));
    view->AppearanceSetStateImage(0, "zorv_graph_05");
    panel.Open();
    // Either layer empty: only the overlay.
    const float top[3] = {0.5f, 0.25f, 0.9f}, bottom[3] = {0.5f, 0.75f, 0.1f};
    view->GraphSetLayerScaled(top, 3, 0);
    RefPtr<GImage> im = panel.Render();
    EXPECT_EQ(At(im, 100, 5), Rgb(ColorRgb(0, 0, 0)));
    EXPECT_EQ(At(im, 100, 0), kFrame);

    view->GraphSetLayerScaled(bottom, 3, 1);
    const float* before = view->positions[1].data();
    EXPECT_FLOAT_EQ(view->positions[0][0], 100.0f);
    view->GraphSetLayerScaled(top, 3, 1); // the same count: rewritten in place
    EXPECT_EQ(view->positions[1].data(), before);
    EXPECT_FLOAT_EQ(view->positions[1][1], 50.0f);
    view->GraphSetLayerScaled(bottom, 3, 1);
    view->GraphSetLayerScaled(top, 3, 2); // no such layer
    view->GraphSetLayerScaled(top, 3, -1);
    EXPECT_FLOAT_EQ(view->positions[1][1], 150.0f);
    im = panel.Render();
    EXPECT_EQ(At(im, 100, 5), kYellow);  // 0.5 of 200 pixels
    EXPECT_EQ(At(im, 100, 45), kYellow); // and straight down below the bend
    EXPECT_EQ(At(im, 50, 5), kYellow);
    EXPECT_EQ(At(im, 150, 45), kYellow);
    EXPECT_EQ(At(im, 100, 39), kFrame); // the overlay over the lines
    RefPtr<GImage> region = panel.RenderRegion();
    EXPECT_EQ(At(region, 100, 5), kYellow);
    EXPECT_EQ(At(region, 150, 45), kYellow);

    // A bottom row shorter than the top row: only the pairs it has are drawn.
    view->GraphSetLayerScaled(bottom, 1, 1);
    im = panel.Render();
    EXPECT_EQ(At(im, 100, 5), kYellow);
    EXPECT_NE(At(im, 50, 5), kYellow);
    EXPECT_NE(At(panel.RenderRegion(), 50, 5), kYellow);
    view->GraphSetLayerScaled(nullptr, 0, 0);
    EXPECT_NE(At(panel.Render(), 100, 5), kYellow);
}

TEST_F(BandControlsTest, PickupEditorEndsMiddlesAndReadouts) {
    TestPanel panel(150, 120, ColorRgb(40, 40, 40));
    auto* c = panel.Add(new ClavinetPanelControl(panel.root.get(), Place(63, 0, 0, 137, 104), 63));
    for (int32_t i = 0; i < 4; ++i)
        c->ControlDefineValue(0, 0, 100, i);
    c->AppearanceSetStateImage(0, "rak5_graph_02");
    c->AppearanceSetStateImage(1, "rak5_graph_01");
    panel.Open();
    c->ClavinetPlacePickups();
    EXPECT_EQ(c->ends[0].x, 5.0f);
    EXPECT_EQ(c->ends[0].y, 79.0f);
    EXPECT_EQ(c->ends[2].x, 5.0f);
    EXPECT_EQ(c->ends[1].x, 60.0f);
    EXPECT_EQ(c->ends[3].y, 99.0f);
    RefPtr<GImage> im = panel.Render();
    const Color a = PixelOf(*im, 5, 79); // A's end (antialiased orange) drawn over B's
    EXPECT_GT(a.red, 240);
    EXPECT_NEAR(a.green, 153, 8);
    EXPECT_LT(a.blue, 10);

    struct EndCase {
        FloatPoint q;
        int32_t id, want;
    } ends[] = {
        {{60.5f, 41.5f}, 0, 50}, // half way along rail 0
        {{200, -60}, 0, 100},    // beyond the rail's end: its extreme
        {{-40, 120}, 0, 0},
        {{97, 74}, 1, 50},
    };
    for (const EndCase& e : ends) {
        c->ClavinetTrack(ControlPart{1, e.id}, e.q);
        EXPECT_EQ(c->ControlGetValue(e.id), e.want) << e.q.x << "," << e.q.y;
    }

    // A middle drag along the middle rail moves both ends by the same amount and keeps the tilt.
    c->ControlSetValueFromUser(30, false, false, false, 0, 0);
    c->ControlSetValueFromUser(50, false, false, false, 1, 0);
    c->ClavinetPlacePickups();
    const RailSegment& mid = c->rails[2];
    auto onMid = [&](float t) {
        return FloatPoint{mid.x1 + (mid.x2 - mid.x1) * t, mid.y1 + (mid.y2 - mid.y1) * t};
    };
    c->ClavinetTrack(ControlPart{2, 0}, onMid(0.6f));
    EXPECT_NEAR(c->ControlGetValue(1) - c->ControlGetValue(0), 20, 1);
    EXPECT_GT(c->ControlGetValue(0), 30);
    // Far above the middle rail the pickup tilts: end 0 takes the larger position.
    FloatPoint far = onMid(0.5f);
    far.y -= 60;
    c->ClavinetTrack(ControlPart{2, 0}, far);
    EXPECT_GT(c->ControlGetValue(0), c->ControlGetValue(1));

    // A readout dragged 64 pixels up from the minimum reaches the maximum.
    c->ControlSetValueFromUser(0, false, false, false, 3, 0);
    c->ControlSetPressValue(0, 3);
    c->ClavinetTrack(ControlPart{3, 3}, FloatPoint{63.5f, 26 - 64});
    EXPECT_EQ(c->ControlGetValue(3), 100);
    c->ClavinetTrack(ControlPart{3, 3}, FloatPoint{63.5f, 26 - 32});
    EXPECT_EQ(c->ControlGetValue(3), 50);

    // Where an end's box and a readout overlap, the end wins; the readout elsewhere.
    c->ClavinetPlacePickups();
    c->readouts[2] = FloatRect{c->ends[2].x - 3, c->ends[2].y - 3, c->ends[2].x + 10, c->ends[2].y + 7};
    EXPECT_EQ(Hit(*c, c->ends[2]), (ControlPart{1, 2}));
    EXPECT_EQ(Hit(*c, FloatPoint{c->ends[2].x + 8, c->ends[2].y + 6}), (ControlPart{3, 2}));
    EXPECT_EQ(Hit(*c, FloatPoint{120, 100}), (ControlPart{0, 0}));
}

TEST_F(BandControlsTest, MirroredArcsTrackAndDraw) {
    TestPanel panel(80, 80, ColorRgb(255, 255, 255));
    ClavinetMultiControl* c = Arcs(panel, 0, 0);
    panel.Open();
    // Value 0 from the plug-in moves both pointers.
    c->ControlSetValueFromUser(40, false, false, false, 0, 0);
    EXPECT_EQ(c->ControlGetValue(2), 40);
    c->ControlSetValueTip(true, 0);
    c->ControlSetValueFromUser(41, false, false, false, 0, 0);
    FloatPoint tip;
    EXPECT_EQ(c->ControlGetValueTipPosition(tip).x, 8.0f);

    struct Case {
        int32_t press;
        float dy; // pixels above the centre
        int32_t want;
    } cases[] = {
        {50, 75, 100}, {50, -75, 0}, {50, 37.5f, 75}, {100, 10, 100}, {100, -75, 50}, {0, -20, 0},
    };
    for (const Case& k : cases) {
        c->ControlSetValueFromUser(k.press, false, false, false, 1, 0);
        c->ControlSetPressValue(k.press, 1);
        c->ClavinetMultiTrack(ControlPart{2, 1}, 28 - k.dy);
        EXPECT_EQ(c->ControlGetValue(1), k.want) << k.press << " " << k.dy;
        EXPECT_EQ(c->ControlGetValue(3), k.want);
    }
    EXPECT_EQ(c->widthActive, 1);
    c->ControlOnTrackEnd(nullptr, true);
    EXPECT_EQ(c->widthActive, 0);

    // Hits: the width handle's tile at (6, 6), the position handle's at (6, 28).
    EXPECT_EQ(Hit(*c, FloatPoint{10, 10}), (ControlPart{2, 1}));
    EXPECT_EQ(Hit(*c, FloatPoint{10, 32}), (ControlPart{1, 0}));
    EXPECT_EQ(Hit(*c, FloatPoint{50, 50}), (ControlPart{0, 0}));

    // Width at its minimum: no bands, only handles and the red pointers.
    c->ControlSetValueFromUser(0, false, false, false, 1, 0);
    c->ControlSetValueFromUser(0, false, false, false, 0, 0);
    RefPtr<GImage> im = panel.Render();
    // Both pointers at 90 degrees (cos 90 rounds a hair below 0: the line lands on column 28).
    EXPECT_EQ(At(im, 28, 28 - 26), kRed);
    EXPECT_EQ(At(im, 29 - 26, 28), kWhite);
    // Width 100 spreads the bands by 135 degrees, stopped at the arcs' ends.
    c->ControlSetValueFromUser(100, false, false, false, 1, 0);
    im = panel.Render();
    EXPECT_NE(At(im, 29 + 26, 28), kWhite); // 0 degrees, on the first arc
    EXPECT_NE(At(im, 29 - 26, 28), kWhite); // 180 degrees, on the mirrored one
    EXPECT_EQ(At(im, 29, 28 + 26), kWhite); // 270: past both ends
    // Disabled: dimmed handles, no arcs, no pointers.
    c->ViewDisable(false);
    im = panel.Render();
    EXPECT_EQ(At(im, 29 + 26, 28), kWhite);
    EXPECT_EQ(At(im, 28, 28 - 26), kWhite);
    EXPECT_NE(At(im, 10, 32), kRed);
    c->ViewEnable(false);
    EXPECT_EQ(At(panel.Render(), 10, 32), kRed);
}

TEST_F(BandControlsTest, CentreThumbSliderPushesAndMovesTheRange) {
    TestPanel panel(170, 30, ColorRgb(255, 255, 255));
    SliderKind3* s = CentreSlider(panel, 0, 0);
    s->ControlSetValueFromUser(20, false, false, false, 0, 0);
    s->ControlSetValueFromUser(100, false, false, false, 1, 0);
    s->ControlSetValueFromUser(66, false, false, false, 2, 0);
    panel.Open();
    FloatPoint start, end, pos;
    s->ValueControlGetPartStart(start, 2);
    s->ValueControlGetPartEnd(end, 2);
    EXPECT_EQ(start.x, 20.0f + 4);
    EXPECT_EQ(end.x, 112.0f - 8); // part 1's track starts at 12
    EXPECT_EQ(s->ValueControlGetPartPosition(pos, 2).x, 24.0f + 80.0f * 0.5f);

    // The low end dragged past the high end pushes it; the centre track shrinks with them.
    s->SliderTrack(ControlPart{1, 0}, 120);
    EXPECT_EQ(s->ControlGetValue(0), 120);
    EXPECT_EQ(s->ControlGetValue(1), 120);
    s->ValueControlGetPartEnd(end, 2);
    EXPECT_EQ(end.x, 132.0f - 8);
    s->SliderTrack(ControlPart{2, 1}, 12 + 10);
    EXPECT_EQ(s->ControlGetValue(0), 10);
    EXPECT_EQ(s->ControlGetValue(1), 10);

    // The range bar moves both ends by the same steps; one end clamps while the other moves.
    s->ControlSetValueFromUser(100, false, false, false, 1, 0);
    s->ControlSetValueFromUser(20, false, false, false, 0, 0);
    EXPECT_EQ(Hit(*s, FloatPoint{60, 7}), (ControlPart{4, 0}));
    s->ControlSetPressValue(20, 0);
    s->SliderTrack(ControlPart{4, 0}, 30);
    EXPECT_EQ(s->ControlGetValue(0), 30);
    EXPECT_EQ(s->ControlGetValue(1), 110);
    s->SliderTrack(ControlPart{4, 0}, 60);
    EXPECT_EQ(s->ControlGetValue(0), 60);
    EXPECT_EQ(s->ControlGetValue(1), 132);

    // Hits: the centre thumb's clear left half falls through to the low end's box.
    s->ControlSetValueFromUser(0, false, false, false, 0, 0);
    s->ControlSetValueFromUser(0, false, false, false, 2, 0);
    s->ValueControlGetPartPosition(pos, 2);
    EXPECT_EQ(pos.x, 4.0f);
    EXPECT_EQ(Hit(*s, FloatPoint{4 + 8, 7}), (ControlPart{3, 2}));
    EXPECT_EQ(Hit(*s, FloatPoint{4 + 2, 7}), (ControlPart{1, 0}));
    s->ValueControlGetPartPosition(pos, 1);
    EXPECT_EQ(Hit(*s, FloatPoint{pos.x + 3, 7}), (ControlPart{2, 1}));
    EXPECT_EQ(Hit(*s, FloatPoint{165, 7}), (ControlPart{0, -1}));

    // Drawing: bar 3 between the ends, bar 4 from the low end to the centre thumb.
    s->ControlSetValueFromUser(60, false, false, false, 2, 0);
    s->ValueControlGetPartPosition(pos, 2);
    RefPtr<GImage> im = panel.Render();
    EXPECT_EQ(At(im, int32_t(pos.x) - 3, 7), Rgb(ColorRgb(0, 255, 255)));
    EXPECT_EQ(At(im, int32_t(pos.x) + 20, 7), Rgb(ColorRgb(0, 255, 0)));

    // Without the state 0 or state 2 image nothing is pressed.
    for (int32_t state : {0, 2}) {
        TestPanel other(170, 30, ColorRgb(255, 255, 255));
        SliderKind3* bare = CentreSlider(other, 0, 0);
        bare->AppearanceRemoveState(state);
        other.Open();
        EXPECT_EQ(Hit(*bare, FloatPoint{60, 7}), (ControlPart{0, -1}));
        EXPECT_EQ(Hit(*bare, FloatPoint{4 + 8, 7}), (ControlPart{0, -1}));
    }
}

TEST_F(BandControlsTest, CentreThumbSliderThroughThePanel) {
    TestPanel panel(170, 30, ColorRgb(255, 255, 255));
    SliderKind3* s = CentreSlider(panel, 0, 0);
    s->ControlSetValueFromUser(132, false, false, false, 1, 0);
    panel.Open();
    // The centre thumb at its minimum sits at x 4; dragged by 66 pixels on its 132-pixel track.
    panel.Down(4 + 8, 7);
    panel.Move(4 + 8 + 66, 7);
    panel.Up(4 + 8 + 66, 7);
    EXPECT_EQ(s->ControlGetValue(2), 66);
    EXPECT_EQ(s->ControlGetValue(0), 0);
    EXPECT_EQ(s->ControlGetValue(1), 132);
    ASSERT_FALSE(panel.link.Values().empty());
    EXPECT_EQ(panel.link.Values().back(), (Report{90, 2, 66, false}));
}
