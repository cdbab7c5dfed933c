#include "gui_fixture.h"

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
