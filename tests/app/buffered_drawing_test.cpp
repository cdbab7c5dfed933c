/*
 * Checks that drawing between a begin and its end stays off the window until the outermost end,
 * and that it goes straight to the window when buffering is switched off. The fixture puts an
 * in-memory surface in place of the window's device, so the tests can read single pixels. Drawing
 * steps run inside a handler of a window record, and they reach the fixture through a static
 * pointer. The buffering state is shared by the whole program, so SetUp resets it.
 */
#include "app/buffered_drawing.h"

#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "platform/gui/draw_surface.h"
#include "shell_fixture.h"
#include "viewengine/draw/port.h"
#include "viewengine/draw/surface_device.h"

using namespace mizar;
using namespace mizar::app;

namespace {

// The window's own device is a surface the test reads; drawing runs inside a handler of the
// window's record, as editors draw.
class Buffered : public ShellTest {
public:
    gui::DrawSurface screen{200, 150, 0xFFFFFF};
    view::SurfaceDevice device{screen};
    WindowRecord* record = nullptr;
    // The steps passed to InWindow are plain function pointers, so their lambdas cannot capture
    // the fixture and find it here.
    static Buffered* self;

    void SetUp() override {
        ShellTest::SetUp();
        RegisterWindowClasses();
        CreateMainWindow();
        record = NewWindowRecord(kFlagFloating | kFlagNoDocument, 0);
        ASSERT_NE(CreateWindowRecord(record, gui::Rect{10, 10, 210, 160}, "Buffered"), nullptr);
        SetGdiDevice(&device);
        view::Port().drawing = 1;
        view::PortSetPanelRect(view::RectRecord{0, 0, 200, 150});
        view::PortResetClip();
        BufferedDrawing() = BufferedDrawingState{};
        self = this;
    }
    void TearDown() override {
        view::Port().drawing = 0;
        // The device is a member of this fixture, so the global pointer to it is cleared before
        // the fixture goes away.
        SetGdiDevice(nullptr);
        ShellTest::TearDown();
    }
    // Runs `step` as a handler of the record's window.
    void InWindow(int32_t (*step)(intptr_t, intptr_t)) {
        // The function pointer travels to the handler as an integer argument.
        CallWindowHandler(record, -1, intptr_t(step), 0, 0);
    }
    bool Black(int x, int y) const { return (screen.Pixel(x, y) & 0xFFFFFF) == 0; }
};
Buffered* Buffered::self = nullptr;

TEST_F(Buffered, NestedDrawingReachesTheWindowAtTheOutermostEnd) {
    InWindow([](intptr_t, intptr_t) -> int32_t {
        Buffered& t = *self;
        EXPECT_EQ(BeginBufferedDrawing(), 1);
        EXPECT_EQ(BeginBufferedDrawing(), 1);
        FillBox(10, 10, 20, 20);
        EndBufferedDrawing();
        EXPECT_FALSE(t.Black(15, 15)) << "still in the buffer";
        EndBufferedDrawing();
        EXPECT_TRUE(t.Black(15, 15));
        EXPECT_FALSE(BufferedDrawing().active);
        EXPECT_EQ(BufferedDrawing().nesting, 0);
        return 0;
    });
}

TEST_F(Buffered, SwitchedOffOrNotDrawingDrawsDirectly) {
    InWindow([](intptr_t, intptr_t) -> int32_t {
        Buffered& t = *self;
        BufferedDrawing().allowed = 0;
        EXPECT_EQ(BeginBufferedDrawing(), 0);
        // A level without a buffer still counts as nesting, so both refused begins need their own
        // end before the count is back at 0.
        EXPECT_EQ(BeginBufferedDrawing(), 0) << "nested in an unbuffered level";
        FillBox(10, 10, 5, 5);
        EXPECT_TRUE(t.Black(12, 12));
        EndBufferedDrawing();
        EndBufferedDrawing();
        EXPECT_EQ(BufferedDrawing().nesting, 0);
        BufferedDrawing().allowed = 1;
        view::Port().drawing = 0;
        // Here nothing is counted, so unlike the refused begins above this one takes no matching
        // end.
        EXPECT_EQ(BeginBufferedDrawing(), 0);
        EXPECT_EQ(BufferedDrawing().nesting, 0) << "passes that draw nothing take no buffer";
        return 0;
    });
}

TEST_F(Buffered, InvertColumnIsThreeWideAndStopsAtTheAreasBottom) {
    view::PortSetPanelRect(view::RectRecord{0, 0, 200, 50});
    view::PortResetClip();
    InvertColumn(20, 40, 30);
    for (int x : {19, 20, 21})
        EXPECT_TRUE(Black(x, 45)) << x;
    EXPECT_FALSE(Black(18, 45));
    EXPECT_FALSE(Black(22, 45));
    // The panel was cut to 50 rows, so row 49 is the last one inverted although the surface goes
    // on to row 149.
    EXPECT_TRUE(Black(20, 49));
    EXPECT_FALSE(Black(20, 50));
}

} // namespace
