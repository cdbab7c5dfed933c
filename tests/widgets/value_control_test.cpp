// Slider geometry: the pointer along a track becomes a value, values place their parts.
#include "widgets/core/toolkit_state.h"
#include "widgets/core/value_control.h"
#include "widgets/core/view_placement.h"

#include <gtest/gtest.h>

using namespace mizar::graphics;
using namespace mizar::widgets;

namespace {

class Bare : public ValueControl {
public:
    Bare(int32_t count) : ValueControl(nullptr, Placement(), 5, count) {}
    static ViewPlacement Placement() {
        ViewPlacement p;
        return MakeViewPlacement(p, 1, 0, 0, 200, 200, 1, 1, 1, 1, 0, 0);
    }
    void ViewOnDrawRegionContent(ImagePort*) override {}
    void ViewOnDrawContent(DrawPort*) override {}
    // The pointer in local coordinates, as the press protocol hands it to the drag.
    int32_t DragTo(FloatPoint p, int32_t part = 1) {
        WidgetsState().control.lastPoint = p;
        ControlPart record{part, 0};
        ValueControlDragToValue(&record, true, true);
        return ControlGetValue(part > int32_t(parts.size()) ? part - 1 - int32_t(parts.size()) : part - 1);
    }
};

} // namespace

TEST(ValueControl, PointerAlongTheTrackGivesTheValue) {
    WidgetsStateReset();
    struct {
        FloatPoint start, end, pointer;
        int32_t value;
    } const cases[] = {
        {{10, 20}, {110, 20}, {60, 0}, 50},   {{10, 20}, {110, 20}, {0, 0}, 0},
        {{10, 20}, {110, 20}, {200, 0}, 100}, {{5, 100}, {5, 0}, {0, 25}, 75},
        {{5, 100}, {5, 100}, {0, 25}, 33}, // no length along the axis: unchanged
    };
    for (const auto& c : cases) {
        Bare slider(1);
        slider.ControlDefineValue(33, 0, 100, 0);
        slider.ValueControlSetTrack(c.start, c.end, FloatPoint{8, 8}, 0);
        EXPECT_EQ(slider.DragTo(c.pointer), c.value) << c.pointer.x << ", " << c.pointer.y;
    }

    Bare horizontal(1);
    horizontal.ControlDefineValue(0, 0, 100, 0);
    horizontal.ControlSetValueTip(true, 0);
    EXPECT_TRUE(
        horizontal.ValueControlSetTrack(FloatPoint{10, 20}, FloatPoint{110, 20}, FloatPoint{8, 8}, 0));
    horizontal.ControlSetValueFromUser(25, false, false, false, 0, 1);
    FloatPoint at, tip;
    horizontal.ValueControlGetPartPosition(at, 0);
    EXPECT_EQ(at.x, 35.0f);
    EXPECT_EQ(at.y, 20.0f);
    horizontal.ControlGetValueTipPosition(tip);
    EXPECT_EQ(tip.x, 35.0f);
    EXPECT_EQ(tip.y, 0.0f);

    Bare vertical(1);
    vertical.ControlDefineValue(0, 0, 100, 0);
    vertical.ControlSetValueTip(true, 0);
    EXPECT_FALSE(vertical.ValueControlSetTrack(FloatPoint{5, 100}, FloatPoint{5, 0}, FloatPoint{8, 8}, 0));
    vertical.DragTo(FloatPoint{0, 25});
    vertical.ControlGetValueTipPosition(tip);
    EXPECT_EQ(tip.x, 10.0f);
    EXPECT_EQ(tip.y, 25.0f);
}

TEST(ValueControl, PartNumbersAboveThePartCountEditTheSameParts) {
    Bare slider(2);
    slider.ControlDefineValue(0, 0, 100, 0);
    slider.ControlDefineValue(0, 0, 100, 1);
    slider.ValueControlSetTrack(FloatPoint{0, 0}, FloatPoint{100, 0}, FloatPoint{8, 8}, 0);
    slider.ValueControlSetTrack(FloatPoint{0, 0}, FloatPoint{100, 0}, FloatPoint{8, 8}, 1);
    EXPECT_EQ(slider.DragTo(FloatPoint{40, 0}, 3), 40); // part 3 of two: the first part
    EXPECT_EQ(slider.ControlGetValue(0), 40);
    EXPECT_EQ(slider.ControlGetValue(1), 0);
}

TEST(ValueControl, FineModeMovesAThirdOfAPixelPerStep) {
    Bare slider(1);
    slider.ControlDefineValue(0, 0, 1000, 0);
    slider.ValueControlSetTrack(FloatPoint{0, 0}, FloatPoint{100, 0}, FloatPoint{8, 8}, 0);
    const float s = slider.ValueControlDragScale(0, 2);
    EXPECT_FLOAT_EQ(s, 0.1f * 0.33333334f);
    // 30 pixels from a press at 50 (value 500), scaled about the press point.
    EXPECT_EQ(slider.DragTo(FloatPoint{50, 0}), 500);
    EXPECT_EQ(slider.DragTo(FloatPoint{50 + 30 * s, 0}), 510);
    Bare coarse(1);
    coarse.ControlDefineValue(0, 0, 50, 0);
    coarse.ValueControlSetTrack(FloatPoint{0, 0}, FloatPoint{100, 0}, FloatPoint{8, 8}, 0);
    EXPECT_EQ(coarse.ValueControlDragScale(0, 2), 1.0f);
}

TEST(ValueControl, RescalingStartsFromTheUnscaledGeometry) {
    Bare slider(1);
    slider.ValueControlSetTrack(FloatPoint{10, 20}, FloatPoint{110, 20}, FloatPoint{8, 6}, 0);
    slider.ViewBroadcastFloat(2.0f);
    FloatPoint p;
    EXPECT_EQ(slider.ValueControlGetPartEnd(p, 0).x, 220.0f);
    EXPECT_EQ(slider.ValueControlGetPartSize(p, 0).y, 12.0f);
    slider.ViewBroadcastFloat(1.0f);
    EXPECT_EQ(slider.ValueControlGetPartEnd(p, 0).x, 110.0f);
    EXPECT_EQ(slider.ValueControlGetPartStart(p, 0).y, 20.0f);
    EXPECT_EQ(slider.ValueControlGetPartSize(p, 0).x, 8.0f);
}
