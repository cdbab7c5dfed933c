/*
 * Checks the monitor list, client rectangles, system colours and default fonts against a running
 * display, so expectations are relations between values rather than fixed sizes. The window tests
 * create their windows first and then ask ClientRectOf, either in screen coordinates or, with its
 * flag set, in those of the enclosing MDI client.
 */
#include "gui_fixture.h"

#include "platform/gui/screens.h"

using namespace mizar::gui;

TEST_F(GuiTest, MonitorsListThePrimaryFirstWithAWorkAreaInside) {
    const std::vector<MonitorInfo> list = EnumerateMonitors();
    // front() on an empty vector is undefined, so the assertion above has to end the test before
    // the list is read.
    ASSERT_FALSE(list.empty());
    const MonitorInfo primary = PrimaryMonitor();
    EXPECT_EQ(list.front().screen, primary.screen);
    for (const MonitorInfo& m : list) {
        EXPECT_GT(m.screen.width(), 0);
        EXPECT_GE(m.work.left, m.screen.left);
        EXPECT_LE(m.work.right, m.screen.right);
        EXPECT_GT(m.depth, 0);
    }
}

TEST_F(GuiTest, ClientRectOfAWindowHasItsSize) {
    HWND w = MakePopup(120, 80);
    Rect r;
    // The rectangle is read only after a true result; the null window further down has to give
    // false.
    ASSERT_TRUE(ClientRectOf(w, false, &r));
    EXPECT_EQ(r.width(), GetClientRect(w).width());
    EXPECT_EQ(r.height(), GetClientRect(w).height());
    EXPECT_FALSE(ClientRectOf(nullptr, false, &r));
}

TEST_F(GuiTest, SystemColoursAndInterfaceFace) {
    EXPECT_EQ(SystemColour(31), 0u); // outside the indexes
    EXPECT_EQ(SystemColour(-1), 0u);
    EXPECT_NE(SystemColour(5), SystemColour(8)); // window and window text differ
    EXPECT_FALSE(DefaultGuiFontFamily(false).empty());
    EXPECT_FALSE(DefaultGuiFontFamily(true).empty()); // falls back to the interface face
}

TEST_F(GuiTest, MdiChildsClientRectIsGivenInItsMdiClientsCoordinatesWhenAsked) {
    HWND frame =
        CreateWindowEx(0, "Recording", "Frame", WS_OVERLAPPEDWINDOW, 40, 30, 600, 400, nullptr, 0, nullptr);
    ASSERT_NE(frame, nullptr);
    HWND client =
        CreateWindowEx(0, kMdiClientClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame, 3244, nullptr);
    ASSERT_NE(client, nullptr);
    MdiCreateInfo info;
    info.class_name = "Recording";
    info.title = "Child";
    info.rect = Rect{20, 10, 220, 110};
    // The new child's handle comes back as the message result, and info is passed by address, so
    // it has to live until SendMessage returns.
    HWND child =
        reinterpret_cast<HWND>(SendMessage(client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&info)));
    ASSERT_NE(child, nullptr);
    ShowWindow(frame, SW_SHOW);
    ProcessPendingEvents();
    Rect on_screen, in_client, of_client;
    ASSERT_TRUE(ClientRectOf(child, false, &on_screen));
    ASSERT_TRUE(ClientRectOf(child, true, &in_client));
    ASSERT_TRUE(ClientRectOf(client, false, &of_client));
    // The two differ by the MDI client's own origin on the screen.
    EXPECT_EQ(on_screen.left - in_client.left, of_client.left);
    // With the client's origin at screen y 80 and the child's at 110, the child's top in the
    // client is 30, and 110 - 30 gives 80 back.
    EXPECT_EQ(on_screen.top - in_client.top, of_client.top);
    EXPECT_EQ(in_client.width(), on_screen.width());
    EXPECT_GE(in_client.left, 0);
    DestroyWindow(frame);
}
