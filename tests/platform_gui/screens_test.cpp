#include "gui_fixture.h"

#include "platform/gui/screens.h"

using namespace mizar::gui;

TEST_F(GuiTest, MonitorsListThePrimaryFirstWithAWorkAreaInside) {
    const std::vector<MonitorInfo> list = EnumerateMonitors();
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
