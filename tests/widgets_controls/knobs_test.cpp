// Knobs: values to angles and back, the three ways a press turns a knob, the end-stop guard,
// element bookkeeping, and the masked arc and pointer frame on the panel.
#include "fixture.h"

#include "platform/gui/gdi.h"
#include "widgets/controls/knobs.h"
#include "widgets/core/toolkit_state.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mizar::graphics;
using namespace mizar::widgets;
using namespace mizar::widgets::test;

namespace {

constexpr Color kPanel = ColorRgb(40, 60, 80);
constexpr FloatPoint kCentre{24, 24};

ToggleControl* Knob(View* parent, float start, float end, int32_t direction, int32_t max, float radius = 12) {
    auto* k =
        new ToggleControl(parent, Place(30, 40, 100, 48, 48), 5, kCentre, radius, start, end, direction);
    k->ControlDefineValue(0, 0, max, 0);
    return k;
}

// The pointer grabbed at `angle` degrees around the centre, as a drag step sees it.
void TurnTo(MultiElementControl& k, float angle, uint32_t modifiers = 0) {
    const float r = angle * 0.017453292f;
    WidgetsState().control.lastPoint = FloatPoint{kCentre.x + 10 * std::cos(r), kCentre.y - 10 * std::sin(r)};
    WidgetsState().control.lastModifiers = modifiers;
    ControlPart grabbed{1, 0};
    k.ControlOnTrackUpdate(&grabbed, true, true);
}

} // namespace

TEST(Knobs, ValuesPlaceTheElementOnItsArc) {
    WidgetsStateReset();
    std::unique_ptr<ToggleControl> k(Knob(nullptr, 225, 315, 0, 100));
    EXPECT_EQ(k->MultiControlGetElementSweep(0), 270.0f);
    struct {
        int32_t value;
        float angle;
    } const cases[] = {{0, 225}, {100, 315}, {50, 90}};
    for (const auto& c : cases) {
        k->ControlSetValueFromUser(c.value, false, false, false, 0, 1);
        EXPECT_NEAR(k->MultiControlGetElementAngle(0), c.angle, 1e-3) << c.value;
    }
    const FloatPoint top = k->MultiControlGetElementPoint(0);
    EXPECT_NEAR(top.x, 24.0f, 1e-4);
    EXPECT_NEAR(top.y, 12.0f, 1e-4);
    EXPECT_FLOAT_EQ(k->MultiControlGetElementNormalized(0), 0.5f);

    // A split at 90 degrees for value 64 of 0..127: each half of the range fills half the arc.
    std::unique_ptr<ToggleControl> split(Knob(nullptr, 225, 315, 0, 127));
    split->MultiControlSetElementSplit(90, 64, 0);
    struct {
        int32_t value;
        float angle;
    } const halves[] = {{64, 90}, {32, 157.5f}, {127, 315}, {0, 225}};
    for (const auto& c : halves) {
        split->ControlSetValueFromUser(c.value, false, false, false, 0, 1);
        EXPECT_NEAR(split->MultiControlGetElementAngle(0), c.angle, 1e-2) << c.value;
    }
    EXPECT_EQ(split->MultiControlAngleToValue(90, 0, 127, 0), 64);
    EXPECT_EQ(split->MultiControlAngleToValue(157.5f, 0, 127, 0), 32);
}

TEST(Knobs, AnglesBeyondTheArcGiveTheNearerEnd) {
    WidgetsStateReset();
    std::unique_ptr<ToggleControl> half(Knob(nullptr, 180, 0, 0, 100));
    std::unique_ptr<ToggleControl> wide(Knob(nullptr, 225, 315, 0, 100));
    struct {
        ToggleControl* knob;
        float angle;
        int32_t value;
    } const cases[] = {
        {half.get(), 315, 100}, // 45 past the end
        {half.get(), 240, 0},   // 120 past
        {half.get(), 90, 50},   {half.get(), 180, 0}, {wide.get(), 270, 100}, {wide.get(), 230, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.knob->MultiControlAngleToValue(c.angle, 0, 100, 0), c.value) << c.angle;
}

TEST(Knobs, GrabbedPointerSnapsWithAltAndGuardsTheEndStops) {
    WidgetsStateReset();
    // Value = angle on this knob: 0..127 counter-clockwise from 0 degrees.
    std::unique_ptr<ToggleControl> k(Knob(nullptr, 0, 127, 1, 127));
    ControlPart grabbed{1, 0};
    k->ControlTrackBegin(&grabbed);
    TurnTo(*k, 52.9f, 4);
    EXPECT_EQ(k->ControlGetValue(0), 45);
    TurnTo(*k, 53.3f, 4);
    EXPECT_EQ(k->ControlGetValue(0), 60);
    TurnTo(*k, 52.9f);
    EXPECT_EQ(k->ControlGetValue(0), 53);

    struct {
        int32_t tracked;
        float angle;
        int32_t value;
    } const guard[] = {
        {127, 95, 127}, // a swing from the maximum below 127 - 31 is ignored
        {127, 96, 96},
        {20, 95, 0}, // from below 31 to above 31 + 63: the minimum
        {20, 94, 94},
    };
    for (const auto& g : guard) {
        k->ControlSetValueFromUser(g.tracked, false, false, false, 0, 1);
        k->ControlTrackBegin(&grabbed);
        TurnTo(*k, float(g.angle));
        EXPECT_EQ(k->ControlGetValue(0), g.value) << g.tracked << " to " << g.angle;
    }
}

TEST(Knobs, DistanceHitsAndTheBodysVerticalDrag) {
    TestPanel panel(200, 200, kPanel);
    ToggleControl* toggle = panel.Add(Knob(panel.root.get(), 225, 315, 0, 127));
    auto* rotary = new RotaryKnob(panel.root.get(), Place(31, 120, 100, 48, 48), 6, kCentre, 12, 225, 315, 0);
    struct {
        FloatPoint point;
        ControlPart toggle, rotary;
    } const cases[] = {
        {{24, 26}, {12, 0}, {12, 0}}, // the body
        {{32, 24}, {0, 0}, {0, -1}},  // between the body and the radius
        {{38, 24}, {13, 0}, {13, 0}}, // the ring
        {{44, 24}, {0, 0}, {0, -1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hit(*toggle, c.point), c.toggle) << c.point.x;
        EXPECT_EQ(Hit(*rotary, c.point), c.rotary) << c.point.x;
    }
    panel.Open();
    panel.Down(40 + 24, 100 + 24);
    panel.Move(40 + 24, 100 + 24 - 75); // 75 up from 0: half of 150 pixels
    EXPECT_EQ(toggle->ControlGetValue(0), 64);
    panel.Move(40 + 24, 100 + 24 - 400);
    EXPECT_EQ(toggle->ControlGetValue(0), 127);
    panel.Up(40 + 24, 100 + 24 - 400);
    EXPECT_EQ(panel.link.Values(), (std::vector<Report>{{5, 0, 64, false}, {5, 0, 127, false}}));
    // The ring points the knob at once: straight up is the middle.
    panel.Click(40 + 24, 100 + 24 - 14);
    EXPECT_EQ(toggle->ControlGetValue(0), 64);
}

TEST(Knobs, ElementsAreInsertedByIndexAndMissingOnesAreLeftAlone) {
    WidgetsStateReset();
    std::unique_ptr<ToggleControl> k(Knob(nullptr, 225, 315, 0, 127));
    EXPECT_TRUE(k->MultiControlAddElement(FloatPoint{1, 1}, 5, 0, 0, 90, 1, 0)); // before element 0
    EXPECT_EQ(k->MultiControlElementCount(), 2);
    EXPECT_EQ(k->MultiControlGetElementRadius(0), 5.0f);
    EXPECT_EQ(k->MultiControlGetElementRadius(1), 12.0f);
    EXPECT_EQ(k->MultiControlGetElementInnerRadius(1), 5.0f);
    EXPECT_EQ(k->MultiControlGetElementOuterRadius(1), 17.0f);
    EXPECT_TRUE(k->MultiControlAddElement(FloatPoint{1, 1}, 6, 0, 0, 90, 1, 2));
    EXPECT_FALSE(k->MultiControlAddElement(FloatPoint{1, 1}, 6, 0, 0, 90, 1, 4));
    EXPECT_FALSE(k->MultiControlAddElement(FloatPoint{1, 1}, 6, 0, 0, 90, 1, -1));
    EXPECT_EQ(k->MultiControlElementCount(), 3);
    k->MultiControlSetElementPoint(FloatPoint{3, 3}, 7);
    EXPECT_EQ(k->MultiControlGetElementAnchor(7).x, 0.0f);
    EXPECT_EQ(k->MultiControlGetElementTurn(-2), 0.0f);
    EXPECT_FALSE(k->MultiControlGetElementFullCircle(9));

    // A value id without element: its changes and drags touch no element.
    std::unique_ptr<ToggleControl> lone(Knob(nullptr, 225, 315, 0, 127));
    lone->ControlDefineValue(0, 0, 127, 3);
    EXPECT_TRUE(lone->ControlSetValueFromUser(90, false, false, false, 3, 1));
    EXPECT_EQ(lone->MultiControlPlaceElement(10, 0, 127, 3), 0.0f);
    for (int32_t part : {1, 13}) {
        ControlPart p{part, 3};
        lone->ControlTrackBegin(&p);
        lone->ControlOnTrackUpdate(&p, true, true);
    }
    EXPECT_EQ(lone->ControlGetValue(3), 90);
    EXPECT_EQ(lone->MultiControlElementCount(), 1);
}

TEST(Knobs, ArcShowsOverTheSweptSectorAndThePointerFrameFollowsTheAngle) {
    TestPanel panel(200, 200, kPanel);
    ToggleControl* k = panel.Add(Knob(panel.root.get(), 225, 315, 0, 100));
    k->AppearanceSetStateImage(0, "fx_pointer_01");
    k->AppearanceSetStateImage(2, "fx_arc_01");
    k->MultiControlSetElementPoint(FloatPoint{11.5f, 11.5f}, 0);
    k->ControlSetValueFromUser(50, false, false, false, 0, 1); // straight up, pointer column 2
    panel.Open();
    panel.Paint();
    const Color lit = PixelOf(*k->AppearanceGetStateImage(2), 2, 24);
    auto at = [&](int32_t x, int32_t y) { return panel.Pixel(40 + x, 100 + y); };
    EXPECT_EQ(at(2, 24), Rgb(lit));     // 180 degrees: swept from 225 down to 90
    EXPECT_EQ(at(45, 24), Rgb(kPanel)); // 0 degrees: not swept
    EXPECT_EQ(at(24, 45), Rgb(kPanel)); // 270: the gap
    // The pointer's mark points up in the frame of 90 degrees.
    EXPECT_EQ(at(24, 6), mizar::gui::Rgb(0, 0, 255));
    EXPECT_EQ(at(24, 17), mizar::gui::Rgb(255, 255, 255));
    RefPtr<GImage> region = panel.RenderRegion();
    MaybeWritePng(*region, "knob_region");
    MaybeWritePng(*panel.Render(), "knob_content");
    EXPECT_EQ(PixelOf(*region, 40 + 2, 100 + 24), lit);
    EXPECT_EQ(PixelOf(*region, 40 + 45, 100 + 24), kPanel);
    EXPECT_EQ(Rgb(PixelOf(*region, 40 + 24, 100 + 6)), mizar::gui::Rgb(0, 0, 255));

    // At the minimum nothing is swept; at the maximum all but the gap is.
    k->ControlSetValueFromUser(0, false, false, false, 0, 1);
    panel.Paint();
    EXPECT_EQ(at(2, 24), Rgb(kPanel));
    k->ControlSetValueFromUser(100, false, false, false, 0, 1);
    panel.Paint();
    EXPECT_EQ(at(45, 24), Rgb(lit));
    EXPECT_EQ(at(24, 45), Rgb(kPanel));
}

TEST(Knobs, SpreadControlHasTwoPointersOnOneDial) {
    TestPanel panel(200, 200, kPanel);
    auto* k = panel.Add(new SpreadControl(panel.root.get(), Place(32, 40, 100, 64, 64), 8, kCentre, 12, 20,
                                          225, 315, 225, 315, 0, 0));
    for (int32_t id : {0, 1}) {
        k->ControlDefineValue(0, 0, 100, id);
        k->MultiControlSetElementPoint(FloatPoint{11.5f, 11.5f}, id);
        k->AppearanceSetStateImage(id, id == 0 ? "fx_thumb_01" : "fx_thumb_02");
        k->AppearanceSetStateImage(id + 2, "fx_arc_01");
    }
    k->ControlSetValueFromUser(50, false, false, false, 0, 1);  // pointer 0 straight up at (24, 12)
    k->ControlSetValueFromUser(100, false, false, false, 1, 1); // pointer 1 at 315 degrees
    const FloatPoint p1 = k->MultiControlGetElementPoint(1);
    EXPECT_NEAR(p1.x, 24 + 20 * std::cos(-45 * 0.017453292f), 1e-3);
    EXPECT_EQ(Hit(*k, FloatPoint{24, 12}), (ControlPart{1, 0}));
    EXPECT_EQ(Hit(*k, p1), (ControlPart{1, 1}));
    EXPECT_EQ(Hit(*k, FloatPoint{24, 24}), (ControlPart{12, 1}));
    EXPECT_EQ(Hit(*k, FloatPoint{24, 32}), (ControlPart{0, -1}));
    panel.Open();
    panel.Paint();
    EXPECT_EQ(panel.Pixel(40 + int32_t(p1.x), 100 + int32_t(p1.y)),
              Rgb(PixelOf(*k->AppearanceGetStateImage(1), 11, 11)));
    EXPECT_EQ(panel.Pixel(40 + 24, 100 + 12), Rgb(PixelOf(*k->AppearanceGetStateImage(0), 11, 11)));
    RefPtr<GImage> region = panel.RenderRegion();
    EXPECT_EQ(PixelOf(*region, 40 + int32_t(p1.x), 100 + int32_t(p1.y)),
              PixelOf(*k->AppearanceGetStateImage(1), 11, 11));
}

TEST(Knobs, SplitKnobShowsItsArcFromTheSplit) {
    TestPanel panel(200, 200, kPanel);
    ToggleControl* k = panel.Add(Knob(panel.root.get(), 225, 315, 0, 127));
    k->AppearanceSetStateImage(2, "fx_arc_01");
    k->MultiControlSetElementSplit(90, 64, 0); // bipolar: straight up is 64
    panel.Open();
    const uint32_t lit = Rgb(PixelOf(*k->AppearanceGetStateImage(2), 2, 24));
    // A point of the ring at an angle, in panel coordinates.
    auto ring = [&](float degrees) {
        const float r = degrees * 0.017453292f;
        return panel.Pixel(40 + int32_t(24 + 22 * std::cos(r)), 100 + int32_t(24 - 22 * std::sin(r)));
    };
    struct {
        int32_t value;
        float litAt, darkAt;
    } const cases[] = {
        {100, 45, 180}, // above the split: from the split clockwise to the value
        {30, 120, 200}, // below it: from the value up to the split
    };
    for (const auto& c : cases) {
        k->ControlSetValueFromUser(c.value, false, false, false, 0, 1);
        panel.Paint();
        EXPECT_EQ(ring(c.litAt), lit) << c.value;
        EXPECT_EQ(ring(c.darkAt), Rgb(kPanel)) << c.value;
    }
    k->ControlSetValueFromUser(64, false, false, false, 0, 1); // at the split: no arc
    panel.Paint();
    for (float a : {45.0f, 120.0f, 180.0f})
        EXPECT_EQ(ring(a), Rgb(kPanel)) << a;
}
