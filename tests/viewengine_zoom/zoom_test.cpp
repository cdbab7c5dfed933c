// Zoom steps, the rubber-band zoom, the history and the presets.
#include "viewengine/zoom.h"

#include <gtest/gtest.h>

namespace {

using namespace mizar::view;

class ZoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetZoomHistory();
        // The history is kept outside the window and told apart by this identity, so it must be
        // set before any view is pushed.
        w.identity = &w;
        w.type = 28745;
        w.width = 800;
        w.height = 400;
        w.view = {100, 36, 12, 14};
    }
    ZoomWindow w;
};

TEST_F(ZoomTest, SmallDragRestoresThePreviousZoom) {
    const ZoomView before = w.view;
    ZoomToRect(w, 200, 40, 200, 90);
    EXPECT_NE(w.view, before);
    const ZoomView zoomed = w.view;
    // The range dragged over fills the window: a finer step, the dragged start at the left edge.
    EXPECT_LT(w.view.h_step, before.h_step);
    // Pixels times the step's divisor give a position that compares across zoom steps. The drag
    // began at pixel 100 + 200 = 300 of the old view, and that position must now be at scroll_x.
    EXPECT_EQ(int64_t(w.view.scroll_x) * HorizontalZoomDivisor(w.view.h_step),
              int64_t(before.scroll_x + 200) * HorizontalZoomDivisor(before.h_step));
    EXPECT_GT(VerticalZoomHeight(w.view.v_step), VerticalZoomHeight(before.v_step));
    // A rectangle of 10 by 10 is too small to zoom to and steps back instead.
    ZoomToRect(w, 300, 50, 10, 10);
    EXPECT_EQ(w.view, before);
    // The history steps forward to the zoomed view again, and no further.
    EXPECT_TRUE(StepZoomHistory(w, true));
    EXPECT_EQ(w.view, zoomed);
    EXPECT_FALSE(StepZoomHistory(w, true));
    // A click with nothing behind it leaves the view.
    ResetZoomHistory();
    ZoomToRect(w, 0, 0, 3, 3);
    EXPECT_EQ(w.view, zoomed);
}

TEST_F(ZoomTest, HistoryKeepsTheLastThirtyViewsPerWindow) {
    for (int i = 0; i < 40; ++i) {
        w.view.scroll_x = i;
        PushZoomView(w);
    }
    // The loop pushed 0 to 39, of which the last thirty, 10 to 39, remain. Stepping back from 40
    // therefore ends at 10, and one step forward gives 11.
    w.view.scroll_x = 40;
    int back = 0;
    while (StepZoomHistory(w, false))
        ++back;
    EXPECT_EQ(back, kZoomHistoryViews);
    EXPECT_EQ(w.view.scroll_x, 40 - kZoomHistoryViews);
    EXPECT_TRUE(StepZoomHistory(w, true));
    EXPECT_EQ(w.view.scroll_x, 41 - kZoomHistoryViews);
}

TEST_F(ZoomTest, StepsClampAndKeepTheAnchor) {
    // With true the number is relative: 12 - 2 = 10. The position under window pixel 400, at 100 +
    // 400 = 500 before, must stay under that pixel.
    EXPECT_TRUE(SetHorizontalZoom(w, true, -2, 400));
    EXPECT_EQ(w.view.h_step, 10);
    EXPECT_EQ(int64_t(w.view.scroll_x + 400) * HorizontalZoomDivisor(10), int64_t(500) * HorizontalZoomDivisor(12));
    // With false the number is an absolute step, clamped to the last one. A further relative step
    // then changes nothing and returns false.
    EXPECT_TRUE(SetHorizontalZoom(w, false, 99, 0));
    EXPECT_EQ(w.view.h_step, kHorizontalZoomSteps - 1);
    EXPECT_FALSE(SetHorizontalZoom(w, true, 1, 0));
    // This window type limits vertical steps to 5 to 12, so 0 becomes 5 and 99 becomes 12.
    w.type = 28738;
    EXPECT_TRUE(SetVerticalZoom(w, false, 0));
    EXPECT_EQ(w.view.v_step, 5);
    EXPECT_TRUE(SetVerticalZoom(w, false, 99));
    EXPECT_EQ(w.view.v_step, 12);
    EXPECT_TRUE(ZoomByWheel(w, 120));
    EXPECT_FALSE(ZoomByWheel(w, 0));
}

TEST_F(ZoomTest, PresetsRecallOnlyTheShownZoom) {
    EXPECT_FALSE(ZoomPreset(w, 0));
    w.view.h_step = 5, w.view.v_step = 20;
    // Here 3 stores the current steps and 0 recalls them. The flags choose which direction a
    // recall may change, so v_step stays 14 until the vertical flag is set.
    EXPECT_TRUE(ZoomPreset(w, 3));
    w.view.h_step = 12, w.view.v_step = 14;
    w.flags = kZoomFlagHorizontal;
    EXPECT_TRUE(ZoomPreset(w, 0));
    EXPECT_EQ(w.view.h_step, 5);
    EXPECT_EQ(w.view.v_step, 14);
    w.flags |= kZoomFlagVertical;
    EXPECT_TRUE(ZoomPreset(w, 0));
    EXPECT_EQ(w.view.v_step, 20);
}

} // namespace
