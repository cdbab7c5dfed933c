/*
 * Builds a small tree of files and folders, turns it into a popup menu and checks the menu's
 * items, marks and returned choice. FileListBuildPopup walks the tree, leaves out what the filter
 * rejects, and fills a vector that ties command numbers to nodes. FileListPopupMenu goes the whole
 * way, from showing the menu to handing the chosen node to a callback and to its caller. The
 * choice is set beforehand, so no user is needed.
 */
#include "app/file_list_popup.h"

#include <gtest/gtest.h>

#include "platform/gui/application.h"

namespace mizar::app {
namespace {

class FileListPopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Static storage keeps the argument strings valid after SetUp returns.
        static char arg0[] = "app_platform_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
        root_ = FileListFolderInit("Root");
        // The large position puts the node behind its present siblings, so the menu order follows
        // the order of these calls. The pointers kept here refer into the tree that root_ owns.
        a_ = FileListInsert(root_.get(), FileListNodeInit("A"), 0x7fffffff);
        FileListInsert(root_.get(), FileListNodeInit("-"), 0x7fffffff);
        FileListInsert(root_.get(), FileListFolderInit("Empty"), 0x7fffffff);
        FileListNode* sub = FileListInsert(root_.get(), FileListFolderInit("Sub"), 0x7fffffff);
        hidden_ = FileListInsert(sub, FileListNodeInit("Hidden"), 0x7fffffff);
        deep_ = FileListInsert(sub, FileListNodeInit("Deep"), 0x7fffffff);
        deep_->flags |= kFileListDisabled;
        // Turns down a single file, which leaves "Sub" with one visible entry, so the folder
        // itself still appears.
        filter_ = [this](const FileListNode* n) { return n != hidden_; };
    }
    std::unique_ptr<FileListNode> root_;
    FileListNode *a_ = nullptr, *hidden_ = nullptr, *deep_ = nullptr;
    FileListPopupFilter filter_;
};

TEST_F(FileListPopupTest, MenuMarksThePathAndLeavesOutWhatItCannotShow) {
    std::vector<FileListNode*> commands;
    gui::HMENU menu = FileListBuildPopup(root_.get(), deep_, filter_, commands);
    // "A", the separator and "Sub": the empty folder is left out.
    ASSERT_EQ(3, gui::GetMenuItemCount(menu));
    EXPECT_EQ(kFileListFirstCommand, gui::GetMenuItemID(menu, 0));
    EXPECT_EQ(0u, gui::GetMenuState(menu, 0, gui::MF_BYPOSITION) & gui::MF_CHECKED);
    EXPECT_NE(0u, gui::GetMenuState(menu, 2, gui::MF_BYPOSITION) & gui::MF_CHECKED) << "the path is marked";
    gui::HMENU sub = gui::GetSubMenu(menu, 2);
    ASSERT_EQ(1, gui::GetMenuItemCount(sub)) << "the filter hides a file";
    // Only shown files take a command number: the separator, the folders and the filtered file use
    // none, so "Deep" directly follows "A".
    EXPECT_EQ(kFileListFirstCommand + 1, gui::GetMenuItemID(sub, 0));
    const uint32_t state = gui::GetMenuState(sub, 0, gui::MF_BYPOSITION);
    EXPECT_NE(0u, state & gui::MF_CHECKED);
    EXPECT_NE(0u, state & gui::MF_GRAYED);
    // A command's node is found at its number less kFileListFirstCommand, so this order must match
    // the numbers above.
    EXPECT_EQ((std::vector<FileListNode*>{a_, deep_}), commands);
    gui::DestroyMenu(menu);
}

// A file named "Bass & Lead" reads so in the menu: its '&' marks no key.
TEST_F(FileListPopupTest, AnAmpersandInANameIsShownAsItStands) {
    // Goes behind "Sub" and, holding a file, is shown as the fourth item, at position 3.
    FileListNode* folder = FileListInsert(root_.get(), FileListFolderInit("Drums & Bass"), 0x7fffffff);
    FileListInsert(folder, FileListNodeInit("Bass & Lead.kvq"), 0x7fffffff);
    std::vector<FileListNode*> commands;
    gui::HMENU menu = FileListBuildPopup(root_.get(), nullptr, filter_, commands);
    ASSERT_EQ(4, gui::GetMenuItemCount(menu));
    // In menu text a single '&' marks the key of the next letter and a doubled one draws one '&',
    // so the builder doubles it for folders and files alike.
    EXPECT_EQ("Drums && Bass", gui::GetMenuString(menu, 3, gui::MF_BYPOSITION));
    EXPECT_EQ("Bass && Lead.kvq", gui::GetMenuString(gui::GetSubMenu(menu, 3), 0, gui::MF_BYPOSITION));
    EXPECT_EQ("A", gui::GetMenuString(menu, 0, gui::MF_BYPOSITION));
    gui::DestroyMenu(menu);
}

TEST_F(FileListPopupTest, TheChosenCommandComesBackAsItsNode) {
    // Starts at a node that is not the expected one, so the later comparison proves that the
    // callback ran.
    FileListNode* seen = deep_;
    gui::ChoosePopupCommandForTest(kFileListFirstCommand);
    EXPECT_EQ(a_, FileListPopupMenu(root_.get(), 10, 10, [&](FileListNode* n) { seen = n; }, nullptr, filter_));
    EXPECT_EQ(a_, seen);
    gui::ChoosePopupCommandForTest(0); // dismissed
    EXPECT_EQ(nullptr, FileListPopupMenu(root_.get(), 10, 10, [&](FileListNode* n) { seen = n; }, a_, filter_));
    // The callback runs on a dismissal too, with null; otherwise seen would still be a_ from the
    // first choice.
    EXPECT_EQ(nullptr, seen);
}

} // namespace
} // namespace mizar::app
