// The wheel and the scroll bars' zoom buttons zoom an editor window's content through the steps
// its type keeps in its own bytes.
#include "viewengine/content_zoom.h"

#include "platform/gui/window.h"
#include "viewengine/hit_test.h"
#include "viewengine/scroll_areas.h"
#include "viewengine/value_editing.h"
#include "viewengine/widgets.h"
#include "windows_fixture.h"

using namespace mizar;
using namespace mizar::view;

namespace {

// The test type keeps its steps in two private bytes.
constexpr size_t kHStepAt = 300, kVStepAt = 301;
// The bytes are read as signed and the result is always true, meaning that the content has steps
// to zoom.
bool get_steps(const uint8_t* c, int8_t* h, int8_t* v) {
    *h = int8_t(c[kHStepAt]);
    *v = int8_t(c[kVStepAt]);
    return true;
}
void set_steps(uint8_t* c, int8_t h, int8_t v) {
    c[kHStepAt] = uint8_t(h);
    c[kVStepAt] = uint8_t(v);
}
// With no wheel routine of its own, the type leaves the wheel to the general zoom.
const ContentZoomAccess kAccess{get_steps, set_steps, nullptr};

int g_wheel = 0;
void count_wheel(uint8_t*, int32_t delta) {
    g_wheel += delta;
}
// The same steps, but the wheel goes to count_wheel, which adds up the deltas and leaves the steps
// alone.
const ContentZoomAccess kWheelOnly{get_steps, set_steps, count_wheel};

// Takes at most 50 messages, so a window that keeps posting new ones cannot hang the test.
void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

class ContentZoomTest : public WindowsTest {
protected:
    void TearDown() override {
        // The access is registered per content type for the whole process, so it is taken back
        // before the windows go and no later test finds it.
        SetContentZoomAccess(1, nullptr);
        WindowsTest::TearDown();
    }
    // Registers the access for type 1 before opening the window, then sets the steps to 12 and 5,
    // the values the tests count from. Returns null if the window did not open, so callers check
    // before using the content.
    uint8_t* OpenList(const ContentZoomAccess* access) {
        OpenFrameAndSong();
        SetContentZoomAccess(1, access);
        window_ = OpenWindowOfType(0x2081, -1);
        EXPECT_NE(window_, nullptr);
        if (!window_) return nullptr;
        uint8_t* c = EditorWindowOfRecord(window_)->content();
        set_steps(c, 12, 5); // the event list shows at most step 9
        return c;
    }
    app::WindowRecord* window_ = nullptr;
};

TEST_F(ContentZoomTest, WheelStepsTheHorizontalZoom) {
    uint8_t* c = OpenList(&kAccess);
    ASSERT_NE(c, nullptr);
    ZoomContentByWheel(c, 120);
    EXPECT_EQ(c[kHStepAt], 11) << "a wheel turned forward zooms in";
    // Backward turns raise the step: 11 goes to 12 and then 13. The vertical step is not touched
    // by the wheel, and a delta of 0 changes nothing.
    ZoomContentByWheel(c, -120);
    ZoomContentByWheel(c, -120);
    EXPECT_EQ(c[kHStepAt], 13);
    EXPECT_EQ(c[kVStepAt], 5);
    ZoomContentByWheel(c, 0);
    EXPECT_EQ(c[kHStepAt], 13);
}

TEST_F(ContentZoomTest, TypesWithTheirOwnWheelAndTypesWithoutZoom) {
    uint8_t* c = OpenList(&kWheelOnly);
    ASSERT_NE(c, nullptr);
    g_wheel = 0;
    ZoomContentByWheel(c, -240);
    // The delta arrives whole, not split into notches of 120.
    EXPECT_EQ(g_wheel, -240);
    EXPECT_EQ(c[kHStepAt], 12);
    // Without an access the wheel is ignored and the button reports false.
    SetContentZoomAccess(1, nullptr);
    ZoomContentByWheel(c, 120);
    EXPECT_FALSE(ZoomButton(c, 0, true));
    EXPECT_EQ(c[kHStepAt], 12);
}

TEST_F(ContentZoomTest, ButtonsZoomEachAxisWithinItsRange) {
    uint8_t* c = OpenList(&kAccess);
    ASSERT_NE(c, nullptr);
    struct Case {
        int button;
        bool in;
        int h, v;
    } cases[] = {{0, true, 11, 5}, {0, false, 12, 5}, {1, true, 12, 6}, {1, false, 12, 5}};
    // The cases build on each other: each expects the steps the one before left. Zooming in lowers
    // the horizontal step but raises the vertical one, so 12 goes to 11 and 5 goes to 6.
    for (const Case& k : cases) {
        EXPECT_TRUE(ZoomButton(c, k.button, k.in));
        EXPECT_EQ(c[kHStepAt], k.h);
        EXPECT_EQ(c[kVStepAt], k.v);
    }
    // Both axes at their zoomed-in end: 0 is the least horizontal step and 9 the highest vertical
    // one, so zooming in is refused on each.
    set_steps(c, 0, 9);
    EXPECT_FALSE(ZoomButton(c, 0, true)) << "no step below the finest";
    EXPECT_FALSE(ZoomButton(c, 1, true)) << "nor beyond the type's highest";
}

// The buttons lie at the end of their scroll bar, where a hit test finds them and a click zooms.
TEST_F(ContentZoomTest, AClickOnTheButtonZooms) {
    uint8_t* c = OpenList(&kAccess);
    ASSERT_NE(c, nullptr);
    // The zoom buttons belong to the horizontal bar, so both flags are switched on; the geometry
    // call and the repaint below then bring the window in line with them.
    SetContentU32(c, content::kFlags, ContentFlags(c) | area::kHZoom | area::kHBar);
    gui::MoveWindow(window_->window, 10, 10, 400, 300, true);
    app::CallWindowHandler(window_, app::kGeometry, 1);
    gui::InvalidateRect(window_->window, nullptr, false);
    for (int i = 0; i < 5; ++i)
        Pump();
    PortSwitchToWindow(window_);
    const gui::Rect client = gui::GetClientRect(window_->window);
    const int32_t bar_y = client.height() - kHScrollHeight / 2 - 1;
    // A vertical bar, if there is one, takes its width off the right end. A quarter of the pair's
    // length back from there is the middle of the right-hand button.
    const int32_t right = client.width() - (ContentFlags(c) & area::kVBar ? kVScrollWidth : 0);
    // The zoom-in half is the right one of the pair.
    ASSERT_TRUE(SpecHitTestAtPoint(right - area::kZoomButtonLength / 4, bar_y));
    EXPECT_EQ(Hits().hit.tracked, ZoomButtonEntry(false, true));
    // SpecClickValue takes no argument; it works on the entry in the port, so the hit has to be
    // copied there first.
    Port() = Hits().hit;
    SpecClickValue();
    EXPECT_EQ(c[kHStepAt], 11);
}

} // namespace
