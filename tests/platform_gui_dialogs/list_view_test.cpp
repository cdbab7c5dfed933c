/*
 * Drives a report-style list view through its messages and helper functions, and checks the stored
 * items, check boxes, selection and images. The fixture puts the list inside a host window,
 * because change notices go to the parent. HostProc copies them into a process-wide list that
 * SetUp clears after creating the windows. Check boxes are state images held in an item's state
 * bits, so checking a box shows up as an ordinary state change.
 */
#include "platform/gui/application.h"
#include "platform/gui/controls.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mizar::gui;

namespace {

std::vector<NMLISTVIEW>& changes() {
    static std::vector<NMLISTVIEW> c;
    return c;
}

LRESULT HostProc(HWND w, uint32_t m, WPARAM wp, LPARAM lp) {
    if (m == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(lp);
        // The whole structure is copied, since the sender's may be gone once this handler returns.
        // Other codes are ignored, as they need not carry an NMLISTVIEW.
        if (hdr->code == LVN_ITEMCHANGED) changes().push_back(*reinterpret_cast<NMLISTVIEW*>(lp));
        return 0;
    }
    return DefWindowProc(w, m, wp, lp);
}

class ListView : public ::testing::Test {
protected:
    void SetUp() override {
        static char arg0[] = "platform_gui_dialogs_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(GuiStartup(1, argv));
        RegisterWindowClass({"ListHost", 0, HostProc, 0, nullptr});
        host_ = CreateWindowEx(0, "ListHost", "host", WS_POPUP, 0, 0, 300, 200, nullptr, 0, nullptr);
        // A child window gets its id through the menu argument: 1000 is what the notices later
        // carry in idFrom.
        list_ = CreateWindowEx(0, kListViewClass, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, 0,
                               0, 280, 180, host_, 1000, nullptr);
        ASSERT_NE(list_, nullptr);
        changes().clear();
    }
    // The list is a child of the host and is destroyed with it.
    void TearDown() override { DestroyWindow(host_); }
    HWND host_ = nullptr;
    HWND list_ = nullptr;
};

// Makes a 16 x 16 icon of one colour, which the caller has to destroy.
HICON SolidIcon(uint32_t argb) {
    std::vector<uint32_t> px(16 * 16, argb);
    return CreateIconFromPixels(16, 16, px.data());
}

} // namespace

TEST_F(ListView, ItemsWithCheckBoxesNotifyEveryChange) {
    // The first value selects the style bits to change and the second gives their new setting.
    SendMessage(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    LVCOLUMN column;
    column.mask = LVCF_WIDTH;
    column.cx = 245;
    EXPECT_EQ(SendMessage(list_, LVM_INSERTCOLUMN, 0, LPARAM(&column)), 0);
    EXPECT_EQ(SendMessage(list_, LVM_GETCOLUMNWIDTH, 0, 0), 245);
    EXPECT_EQ(ListViewInsertItem(list_, 0, "First", 1), 0);
    EXPECT_EQ(ListViewInsertItem(list_, 1, "Third", 2), 1);
    // Inserting at an occupied index moves later items down, so "Third" goes from 1 to 2.
    EXPECT_EQ(ListViewInsertItem(list_, 1, "Second", 3), 1);
    EXPECT_EQ(SendMessage(list_, LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(ListViewGetItemText(list_, 2), "Third");
    EXPECT_TRUE(changes().empty()); // inserting is no change
    // New items get the unchecked box.
    EXPECT_EQ(SendMessage(list_, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK),
              LRESULT(IndexToStateImageMask(1)));

    // State image 1 is the empty box and 2 the checked one, so this call moves item 1 from image 1
    // to 2 and sends one notice with both states.
    ListViewSetCheckState(list_, 1, true);
    ASSERT_EQ(changes().size(), 1u);
    EXPECT_EQ(changes()[0].iItem, 1);
    EXPECT_EQ(changes()[0].hdr.idFrom, 1000u);
    EXPECT_EQ(changes()[0].uChanged, LVIF_STATE);
    EXPECT_EQ(changes()[0].uOldState & LVIS_STATEIMAGEMASK, IndexToStateImageMask(1));
    EXPECT_EQ(changes()[0].uNewState & LVIS_STATEIMAGEMASK, IndexToStateImageMask(2));
    EXPECT_TRUE(ListViewGetCheckState(list_, 1));
    ListViewSetCheckState(list_, 1, true); // unchanged: no notice
    EXPECT_EQ(changes().size(), 1u);

    // The user's click on a box notifies the same way.
    ASSERT_TRUE(ListViewClickCheckBoxForTest(list_, 2));
    ASSERT_EQ(changes().size(), 2u);
    EXPECT_EQ(changes()[1].iItem, 2);
    EXPECT_EQ(changes()[1].uNewState & LVIS_STATEIMAGEMASK, IndexToStateImageMask(2));
    EXPECT_TRUE(ListViewGetCheckState(list_, 2));
    ListViewClickCheckBoxForTest(list_, 2);
    EXPECT_FALSE(ListViewGetCheckState(list_, 2));

    LVITEM select;
    // The mask limits the change to the selection bit and leaves the check box bits alone.
    select.state = select.stateMask = LVIS_SELECTED;
    SendMessage(list_, LVM_SETITEMSTATE, 0, LPARAM(&select));
    // Starting at -1 searches from before the first item, so item 0 can be found.
    EXPECT_EQ(SendMessage(list_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), 0);
    EXPECT_EQ(SendMessage(list_, LVM_GETSELECTEDCOUNT, 0, 0), 1);

    // The items behind the deleted one move up and take their check state along: "Second" was
    // checked at index 1 and is still checked at 0.
    SendMessage(list_, LVM_DELETEITEM, 0, 0);
    EXPECT_EQ(ListViewGetItemText(list_, 0), "Second");
    EXPECT_TRUE(ListViewGetCheckState(list_, 0));
    SendMessage(list_, LVM_DELETEALLITEMS, 0, 0);
    EXPECT_EQ(SendMessage(list_, LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_FALSE(ListViewClickCheckBoxForTest(list_, 0));
}

TEST_F(ListView, ItemsShowImagesOfTheirList) {
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 0);
    HICON red = SolidIcon(0xFFFF0000);
    std::vector<uint32_t> big(32 * 32, 0xFF0000FF);
    HICON blue = CreateIconFromPixels(32, 32, big.data());
    EXPECT_EQ(ImageList_AddIcon(images, red), 0);
    EXPECT_EQ(ImageList_AddIcon(images, blue), 1); // scaled to 16 x 16
    EXPECT_EQ(ImageList_GetImageCount(images), 2);
    EXPECT_EQ(SendMessage(list_, LVM_SETIMAGELIST, LVSIL_SMALL, LPARAM(images)), 0);
    ListViewInsertItem(list_, 0, "Red", 0);
    // The mask names the fields that count. The item was inserted with image 0 and without a
    // parameter, and this sets both.
    LVITEM item;
    item.mask = LVIF_IMAGE | LVIF_PARAM;
    item.iItem = 0;
    item.iImage = 1;
    item.lParam = 99;
    EXPECT_TRUE(SendMessage(list_, LVM_SETITEM, 0, LPARAM(&item)));
    LVITEM back;
    back.mask = LVIF_IMAGE | LVIF_PARAM;
    back.iItem = 0;
    ASSERT_TRUE(SendMessage(list_, LVM_GETITEM, 0, LPARAM(&back)));
    EXPECT_EQ(back.iImage, 1);
    EXPECT_EQ(back.lParam, 99);
    back.iItem = 5;
    EXPECT_FALSE(SendMessage(list_, LVM_GETITEM, 0, LPARAM(&back)));
    // Setting a list returns the previous one. Passing 0 detaches the images before they are
    // destroyed, so the view keeps no dead handle.
    EXPECT_EQ(SendMessage(list_, LVM_SETIMAGELIST, LVSIL_SMALL, 0), LRESULT(images));
    ImageList_Destroy(images);
    EXPECT_EQ(ImageList_AddIcon(images, red), -1); // a destroyed list is refused, not used
    DestroyIcon(red);
    DestroyIcon(blue);
    // A width of zero gives no icon.
    EXPECT_EQ(CreateIconFromPixels(0, 16, big.data()), nullptr);
}
