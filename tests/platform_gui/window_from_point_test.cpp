#include "gui_fixture.h"
#include "platform/gui/frame_overlay.h"

using namespace mizar::gui;

// The program's window at a screen point, its class, and nothing where no window of it lies.
TEST_F(GuiTest, WindowFromPointFindsTheProgramsWindow) {
    HWND w = MakePopup(120, 80);
    ShowWindow(w, SW_SHOW);
    ProcessPendingEvents();
    Point inside{0, 0};
    ClientToScreen(w, &inside);
    inside.x += 30;
    inside.y += 20;
    EXPECT_EQ(WindowFromPoint(inside), w);
    EXPECT_EQ(GetClassName(w), "Recording");
    EXPECT_EQ(WindowFromPoint(Point{3000, 3000}), nullptr);
    EXPECT_EQ(GetClassName(nullptr), "");
}

// A frame over part of a window: shown and moved on a layer of its own, the window found under it
// as before, gone with a hide or with its window.
TEST_F(GuiTest, AFrameOverlayLeavesTheWindowUnderItFound) {
    HWND w = MakePopup(120, 80);
    ShowWindow(w, SW_SHOW);
    ProcessPendingEvents();
    HWND shown = nullptr;
    Rect where;
    EXPECT_FALSE(FrameOverlayShown(&shown, &where));
    ShowFrameOverlay(w, Rect{20, 10, 60, 30}, 0x2060E0);
    ProcessPendingEvents();
    ASSERT_TRUE(FrameOverlayShown(&shown, &where));
    EXPECT_EQ(shown, w);
    EXPECT_EQ(where, (Rect{20, 10, 60, 30}));
    // On the frame's own pixels the window is still the one found.
    Point on{0, 0};
    ClientToScreen(w, &on);
    on.x += 19;
    on.y += 20;
    EXPECT_EQ(WindowFromPoint(on), w);
    ShowFrameOverlay(w, Rect{0, 0, 0, 0}, 0x2060E0);
    EXPECT_FALSE(FrameOverlayShown(nullptr, nullptr)) << "an empty rectangle frames nothing";
    ShowFrameOverlay(w, Rect{5, 5, 15, 15}, 0x2060E0);
    HideFrameOverlay();
    EXPECT_FALSE(FrameOverlayShown(nullptr, nullptr));
    ShowFrameOverlay(w, Rect{5, 5, 15, 15}, 0x2060E0);
    DestroyWindow(w);
    ProcessPendingEvents();
    EXPECT_FALSE(FrameOverlayShown(nullptr, nullptr));
    HideFrameOverlay();
}
