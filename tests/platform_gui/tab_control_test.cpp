/*
 * Drives a tab control by messages and by a simulated click, then reads the parent's message log
 * to tell a silent selection from a notified one.
 */
#include "gui_fixture.h"
#include "platform/gui/controls.h"

using namespace mizar::gui;

// Tabs by index and text; the program's own selection is silent, the user's notifies the parent.
TEST_F(GuiTest, TabControlSelectsSilentlyForTheProgramAndNotifiesForTheUser) {
    HWND parent = MakePopup(300, 100);
    HWND tabs =
        CreateWindowEx(0, kTabControlClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 24, parent, 1000, nullptr);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(TabControlInsertItem(tabs, 0, "&General"), 0);
    EXPECT_EQ(TabControlInsertItem(tabs, 1, "MIDI"), 1);
    // Inserting at 1 pushes "MIDI" to 2, so the order becomes General, Audio, MIDI and index 3 is
    // past the end.
    EXPECT_EQ(TabControlInsertItem(tabs, 1, "Audio"), 1);
    EXPECT_EQ(SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(TabControlItemText(tabs, 0), "General");
    EXPECT_EQ(TabControlItemText(tabs, 2), "MIDI");
    EXPECT_EQ(TabControlItemText(tabs, 3), "");

    log().clear();
    // The result is the previous selection, 0; an index with no tab, such as 7 below, gives -1.
    EXPECT_EQ(SendMessage(tabs, TCM_SETCURSEL, 2, 0), 0);
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 2);
    ASSERT_TRUE(TabControlClickForTest(tabs, 1));
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 1);
    int notices = 0;
    for (const Recorded& r : log())
        if (r.message == WM_NOTIFY) {
            EXPECT_EQ(r.window, parent);
            EXPECT_EQ(r.wparam, 1000u); // the header itself lived only during the call
            ++notices;
        }
    // One notice for two selection changes: the message to tab 2 adds none, the click on tab 1
    // adds one.
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(SendMessage(tabs, TCM_SETCURSEL, 7, 0), -1);
}
