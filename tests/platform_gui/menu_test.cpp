/*
 * Builds menus through their handles, then opens them as Qt popups, and last drops files on a
 * window. The first test needs no window and checks the menu tree alone. The other two work on a
 * frame of the fixture's recording class: what the frame is sent turns up in log(), while a chosen
 * command or a drop is posted and has to be taken from the queue with PeekMessage.
 */
#include "gui_fixture.h"
#include "platform/gui/menu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

using namespace mizar::gui;

namespace {
// The style lacks WS_VISIBLE, so the frame starts hidden; the test that opens menus calls
// ShowWindow first, and each caller destroys the frame itself.
HWND MakeFrame() {
    return CreateWindowEx(0, "Recording", "frame", WS_OVERLAPPEDWINDOW, 10, 10, 400, 300, nullptr, 0,
                          nullptr);
}
} // namespace

TEST_F(GuiTest, MenuItemsAreFoundByNumberInSubmenusAndByPosition) {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    HMENU recent = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(file, MF_STRING, 2000, "&New"));
    ASSERT_TRUE(AppendMenu(file, MF_POPUP, reinterpret_cast<uintptr_t>(recent), "Open Recent"));
    ASSERT_TRUE(AppendMenu(recent, MF_STRING, 1400, "&1 a.MZG"));
    ASSERT_TRUE(AppendMenu(file, MF_SEPARATOR, 0, "ignored"));
    ASSERT_TRUE(AppendMenu(bar, MF_POPUP, reinterpret_cast<uintptr_t>(file), "&File"));
    EXPECT_FALSE(AppendMenu(file, MF_POPUP, reinterpret_cast<uintptr_t>(file), "self")) << "no cycles";

    // New, Open Recent and the separator make three; the refused append of file to itself added
    // nothing.
    EXPECT_EQ(GetMenuItemCount(file), 3);
    EXPECT_EQ(GetMenuItemID(file, 0), 2000u);
    EXPECT_EQ(GetMenuItemID(file, 1), kMenuItemMissing) << "a submenu has no number";
    EXPECT_EQ(GetSubMenu(bar, 0), file);
    EXPECT_EQ(GetMenuString(bar, 1400, MF_BYCOMMAND), "&1 a.MZG") << "found through two levels";
    EXPECT_EQ(GetMenuState(file, 2, MF_BYPOSITION), MF_SEPARATOR);
    EXPECT_EQ(GetMenuState(bar, 1999, MF_BYCOMMAND), kMenuItemMissing);

    // Both calls return the item's earlier state for their own flag only: the later enable yields
    // MF_GRAYED although the item is checked as well.
    EXPECT_EQ(EnableMenuItem(bar, 2000, MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(CheckMenuItem(bar, 2000, MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(GetMenuState(bar, 2000, MF_BYCOMMAND), MF_GRAYED | MF_CHECKED);
    EXPECT_EQ(EnableMenuItem(bar, 2000, MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(bar, 4242, MF_GRAYED), kMenuItemMissing);

    EXPECT_TRUE(DeleteMenu(bar, 1400, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuItemCount(recent), 0);
    // Position 1 is Open Recent, now empty; removing the entry destroys the menu behind it, just
    // as destroying the bar below destroys file.
    EXPECT_TRUE(DeleteMenu(file, 1, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(recent)) << "DeleteMenu destroys the submenu it removes";
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(file));
}

TEST_F(GuiTest, OpeningABarMenuAsksTheFrameAndChoosingPostsTheCommand) {
    HWND frame = MakeFrame();
    ASSERT_NE(frame, nullptr);
    ShowWindow(frame, SW_SHOW);
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    HMENU edit = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 2000, "&New\tCtrl+N");
    AppendMenu(edit, MF_STRING | MF_GRAYED, 2020, "Undo");
    AppendMenu(bar, MF_POPUP, reinterpret_cast<uintptr_t>(file), "&File");
    AppendMenu(bar, MF_POPUP, reinterpret_cast<uintptr_t>(edit), "&Edit");
    ASSERT_TRUE(SetMenu(frame, bar));
    EXPECT_EQ(GetMenu(frame), bar);
    // Cleared so that the search below sees only what opening the menu sends.
    log().clear();

    ASSERT_TRUE(OpenMenuBarItemForTest(frame, 1));
    bool asked = false;
    for (const Recorded& r : log())
        if (r.message == WM_INITMENUPOPUP && r.wparam == reinterpret_cast<WPARAM>(edit) && r.lparam == 1)
            asked = true;
    EXPECT_TRUE(asked) << "WM_INITMENUPOPUP with the menu and its bar position";
    QMenu* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->actions().size(), 1);
    EXPECT_FALSE(shown->actions()[0]->isEnabled()) << "the model's gray item shows gray";
    CloseMenusForTest();

    ASSERT_TRUE(OpenMenuBarItemForTest(frame, 0));
    shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(shown, nullptr);
    // Triggering the action stands for a click. The command is posted, so the loop below reads the
    // queue until it is empty to find it.
    shown->actions()[0]->trigger();
    CloseMenusForTest();
    Msg m;
    bool got = false;
    while (PeekMessage(&m))
        if (m.message == WM_COMMAND && m.window == frame && m.wparam == 2000) got = true;
    EXPECT_TRUE(got);
    SetMenu(frame, nullptr);
    DestroyMenu(bar);
    DestroyWindow(frame);
}

TEST_F(GuiTest, DroppedFilesArriveAsOneMessageWithTheirPaths) {
    HWND frame = MakeFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(DropFilesForTest(frame, {"/tmp/a.MZG"})) << "not accepted until asked";
    DragAcceptFiles(frame, true);
    ASSERT_TRUE(DropFilesForTest(frame, {"/tmp/a.MZG", "/tmp/b c.MID"}));
    Msg m;
    ASSERT_TRUE(PeekMessage(&m, frame, WM_DROPFILES, WM_DROPFILES));
    // The message carries the drop's handle in wparam; an index past the last file, here 2 with
    // two files, gives an empty string.
    auto drop = reinterpret_cast<HDROP>(m.wparam);
    EXPECT_EQ(DragQueryFileCount(drop), 2u);
    EXPECT_EQ(DragQueryFile(drop, 1), "/tmp/b c.MID");
    EXPECT_EQ(DragQueryFile(drop, 2), "");
    DragFinish(drop);
    DestroyWindow(frame);
}
