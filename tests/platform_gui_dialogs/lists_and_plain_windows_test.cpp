/*
 * Creates the GUI layer's stock controls (combo box, list box, edit and progress bar), drives them
 * with messages, and checks their replies, texts and notifications. The fixture opens a host
 * window whose procedure appends each WM_COMMAND to one shared list, and most controls are made as
 * its children, so a test can look up by control id what was sent. That list is emptied once the
 * host exists, so each test starts with no notifications. The owner-drawn test brings its own
 * host, which answers the measure and draw messages and hands the rest to the recording procedure.
 */
#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace mizar::gui;

namespace {

struct Command {
    int id;
    int code;
};

// A window procedure is a plain function with no way to reach the fixture, so it records into this
// one list. It outlives each test, which is why SetUp has to clear it.
std::vector<Command>& commands() {
    static std::vector<Command> c;
    return c;
}

LRESULT HostProc(HWND w, uint32_t m, WPARAM wp, LPARAM lp) {
    if (m == WM_COMMAND) {
        // The low word holds the control id and the next 16 bits the notification code: 0x00010028
        // gives id 40 and code 1. The cast to uint16_t drops anything above those bits where
        // WPARAM is 64 bits wide.
        commands().push_back({LowWord(wp), int(uint16_t(wp >> 16))});
        return 0;
    }
    return DefWindowProc(w, m, wp, lp);
}

class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        static char arg0[] = "platform_gui_dialogs_tests";
        static char* argv[] = {arg0, nullptr};
        // SetUp runs before each test, so start-up and class registration are repeated within one
        // process. A fatal failure here keeps the test body from running without a host.
        ASSERT_TRUE(GuiStartup(1, argv));
        RegisterWindowClass({"ControlHost", 0, HostProc, 0, nullptr});
        host_ = CreateWindowEx(0, "ControlHost", "host", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, 0,
                               nullptr);
        ASSERT_NE(host_, nullptr);
        commands().clear();
    }
    void TearDown() override { DestroyWindow(host_); }
    // Each control gets the same 120 by 200 box. The id is what later comes back in the low word
    // of WM_COMMAND, so it must be unique among the controls of one test.
    HWND Make(const char* cls, uint32_t style, int id, const char* text = "") {
        return CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, 5, 5, 120, 200, host_, id,
                              nullptr);
    }
    // Gives the codes in order of arrival and leaves the list as it is, so a second call sees the
    // earlier codes too.
    std::vector<int> Codes(int id) {
        std::vector<int> out;
        for (const Command& c : commands())
            if (c.id == id) out.push_back(c.code);
        return out;
    }
    HWND host_ = nullptr;
};

// The message carries no buffer size, so an item's text must fit in 63 characters and a
// terminator. The buffer starts zeroed, so the result is empty if nothing is written.
std::string ItemText(HWND w, uint32_t message, int index) {
    char buffer[64] = {};
    SendMessage(w, message, WPARAM(index), LPARAM(buffer));
    return buffer;
}

} // namespace

TEST_F(Controls, ComboBoxListsChoosesAndNotifiesOnlyTheUsersChoice) {
    HWND c = Make(kComboBoxClass, CBS_DROPDOWNLIST | CBS_SORT, 40);
    ASSERT_NE(c, nullptr);
    // The field keeps its own height whatever the template gives for the list.
    EXPECT_LT(GetClientRect(c).height(), 60);
    // The reply is the index in sorted order at that moment: "beta" gets 0, "Alpha" goes in front
    // of it at 0, and "gamma" lands last at 2. "beta" has then moved to 1.
    EXPECT_EQ(SendMessage(c, CB_ADDSTRING, 0, LPARAM("beta")), 0);
    EXPECT_EQ(SendMessage(c, CB_ADDSTRING, 0, LPARAM("Alpha")), 0);
    EXPECT_EQ(SendMessage(c, CB_ADDSTRING, 0, LPARAM("gamma")), 2);
    EXPECT_EQ(SendMessage(c, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), CB_ERR); // nothing chosen yet
    EXPECT_EQ(ItemText(c, CB_GETLBTEXT, 1), "beta");
    EXPECT_EQ(SendMessage(c, CB_GETLBTEXTLEN, 2, 0), 5);
    EXPECT_EQ(SendMessage(c, CB_GETLBTEXT, 7, LPARAM(nullptr)), CB_ERR);
    SendMessage(c, CB_SETITEMDATA, 2, 1234);
    EXPECT_EQ(SendMessage(c, CB_GETITEMDATA, 2, 0), 1234);
    EXPECT_EQ(SendMessage(c, CB_SETCURSEL, 2, 0), 2);
    EXPECT_EQ(GetWindowText(c), "gamma");
    // Adding items and CB_SETCURSEL have sent nothing up to here. The check has to come before
    // ChooseItemForTest, which acts as the user and does notify.
    EXPECT_TRUE(commands().empty());
    ASSERT_TRUE(ChooseItemForTest(c, 0));
    EXPECT_EQ(Codes(40), std::vector<int>{int(CBN_SELCHANGE)});
    EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), 0);
    // The reply is the number of items left, 3 - 1 = 2.
    EXPECT_EQ(SendMessage(c, CB_DELETESTRING, 0, 0), 2);
    SendMessage(c, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessage(c, CB_GETCOUNT, 0, 0), 0);
}

TEST_F(Controls, ListBoxNotifiesOnlyWithLbsNotify) {
    HWND quiet = Make(kListBoxClass, WS_BORDER, 50);
    HWND told = Make(kListBoxClass, WS_BORDER | LBS_NOTIFY, 51);
    for (HWND l : {quiet, told}) {
        // Without a sort style new items go to the end: "one" at 0, "three" at 1. Inserting "two"
        // at 1 then pushes "three" to 2.
        EXPECT_EQ(SendMessage(l, LB_ADDSTRING, 0, LPARAM("one")), 0);
        EXPECT_EQ(SendMessage(l, LB_ADDSTRING, 0, LPARAM("three")), 1);
        EXPECT_EQ(SendMessage(l, LB_INSERTSTRING, 1, LPARAM("two")), 1);
        EXPECT_EQ(ItemText(l, LB_GETTEXT, 2), "three");
        EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), LB_ERR);
        SendMessage(l, LB_SETCURSEL, 1, 0);
        EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 1);
        ChooseItemForTest(l, 2);
        EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 2);
        // An index out of range does more than fail: it also removes the selection that stood at
        // 2.
        EXPECT_EQ(SendMessage(l, LB_SETCURSEL, 9, 0), LB_ERR);
        EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), LB_ERR);
    }
    EXPECT_TRUE(Codes(50).empty());
    // Exactly one code, from ChooseItemForTest; the two LB_SETCURSEL calls add none.
    EXPECT_EQ(Codes(51), std::vector<int>{int(LBN_SELCHANGE)});
}

TEST_F(Controls, EditInAPlainWindowTellsItsParent) {
    HWND e = Make(kEditClass, WS_BORDER | ES_NUMBER, 60, "12");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(GetWindowText(e), "12");
    // Room for two characters and the terminator, so "12" just fits and "345" is cut to "34".
    char buffer[3];
    EXPECT_EQ(SendMessage(e, WM_GETTEXT, sizeof buffer, LPARAM(buffer)), 2);
    SetWindowText(e, "345");
    EXPECT_EQ(SendMessage(e, WM_GETTEXT, sizeof buffer, LPARAM(buffer)), 2); // cut to the buffer
    EXPECT_STREQ(buffer, "34");
    // The one notification comes from SetWindowText; the text given at creation and the reads sent
    // none.
    EXPECT_EQ(Codes(60), std::vector<int>{int(EN_CHANGE)});
    SendMessage(e, EM_SETSEL, 0, -1);
    // 0 to -1 selects the whole text. The reply packs the start in the low word and the end, 3, in
    // the high word.
    EXPECT_EQ(SendMessage(e, EM_GETSEL, 0, 0), LRESULT(0 | 3 << 16));

    LogFont lf;
    lf.lfHeight = -20;
    std::strcpy(lf.lfFaceName, "Liberation Sans");
    HFONT font = CreateFontIndirect(lf);
    ASSERT_NE(font, nullptr);
    SendMessage(e, WM_SETFONT, WPARAM(font), 1);
    EXPECT_EQ(SendMessage(e, WM_GETFONT, 0, 0), LRESULT(font));
    // The control lets go of the font before DeleteFont, so it never holds a deleted handle.
    SendMessage(e, WM_SETFONT, 0, 1);
    EXPECT_EQ(SendMessage(e, WM_GETFONT, 0, 0), 0);
    DeleteFont(font);
}

TEST_F(Controls, ProgressBarKeepsItsPositionInItsRange) {
    HWND bar = Make(kProgressClass, 0, 70);
    ASSERT_NE(bar, nullptr);
    // The reply is the range before the call, packed low and high: 0 to 100.
    EXPECT_EQ(SendMessage(bar, PBM_SETRANGE, 0, MakeLParam(0, 200)), LRESULT(0 | 100 << 16));
    EXPECT_EQ(SendMessage(bar, PBM_SETPOS, 150, 0), 0);
    EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 150);
    SendMessage(bar, PBM_SETPOS, 500, 0);
    EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 200);
    // -30 travels as a huge unsigned value and has to be read back as signed: 200 - 30 = 170.
    SendMessage(bar, PBM_DELTAPOS, WPARAM(-30), 0);
    EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 170);
    EXPECT_EQ(SendMessage(bar, PBM_SETSTEP, 20, 0), 10);
    SendMessage(bar, PBM_STEPIT, 0, 0);
    EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 190);
    SendMessage(bar, PBM_STEPIT, 0, 0); // past the end: from the start again
    // 190 + 20 = 210 passes 200 by 10, and the bar stands at that remainder, where PBM_SETPOS
    // would have stopped at 200.
    EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 10);
}

TEST_F(Controls, EditsCutPasteAndUndo) {
    HWND e = Make(kEditClass, WS_BORDER, 61, "hello world");
    SendMessage(e, EM_SETSEL, 0, 5);
    SendMessage(e, WM_CUT, 0, 0);
    EXPECT_EQ(GetWindowText(e), " world");
    SendMessage(e, EM_SETSEL, 6, 6);
    SendMessage(e, WM_PASTE, 0, 0);
    EXPECT_EQ(GetWindowText(e), " worldhello");
    SendMessage(e, WM_CLEAR, 0, 0); // nothing selected: nothing goes
    EXPECT_EQ(GetWindowText(e), " worldhello");
    // The empty WM_CLEAR must not count as an edit, or the undo below would not take back the
    // paste.
    ASSERT_TRUE(SendMessage(e, EM_CANUNDO, 0, 0));
    SendMessage(e, EM_UNDO, 0, 0);
    EXPECT_EQ(GetWindowText(e), " world");
    SendMessage(e, EM_SETSEL, 0, 1);
    SendMessage(e, EM_REPLACESEL, 0, LPARAM("the "));
    EXPECT_EQ(GetWindowText(e), "the world");
}

TEST_F(Controls, MultiLineEditKeepsPlatformLineEnds) {
    HWND e = Make(kEditClass, WS_BORDER | ES_MULTILINE | ES_WANTRETURN, 62);
    ASSERT_NE(e, nullptr);
    commands().clear();
    SetWindowText(e, "one\r\ntwo");
    EXPECT_TRUE(Codes(62).empty()); // setting a multi-line text tells no one
    EXPECT_EQ(GetWindowText(e), "one\r\ntwo");
    EXPECT_EQ(SendMessage(e, EM_GETLINECOUNT, 0, 0), 2);
    // A line end counts as two characters, so the text is 3 + 2 + 3 = 8 long and 8 is its end.
    SendMessage(e, EM_SETSEL, 8, 8);
    SendMessage(e, EM_REPLACESEL, 0, LPARAM("\r\nthree"));
    EXPECT_EQ(GetWindowText(e), "one\r\ntwo\r\nthree");
    EXPECT_EQ(SendMessage(e, EM_GETLINECOUNT, 0, 0), 3);
    EXPECT_FALSE(Codes(62).empty());
    // One replacement may notify more than once, so only the last code is fixed.
    EXPECT_EQ(Codes(62).back(), int(EN_CHANGE));
    // A limit below the text keeps the text and takes nothing more.
    SendMessage(e, EM_LIMITTEXT, 5, 0);
    SendMessage(e, EM_REPLACESEL, 0, LPARAM("xyz"));
    EXPECT_EQ(GetWindowText(e), "one\r\ntwo\r\nthree");
    SetWindowText(e, "ab");
    SendMessage(e, EM_SETSEL, 2, 2);
    SendMessage(e, EM_REPLACESEL, 0, LPARAM("c"));
    EXPECT_EQ(GetWindowText(e), "abc");
}

namespace {

// Gives each row its own red: item 3 gets 120. Items above 6 would wrap in the 8-bit channel.
uint32_t ItemColour(uint32_t item) {
    return Rgb(uint8_t(40 * item), 100, 200);
}

LRESULT DrawingHostProc(HWND w, uint32_t m, WPARAM wp, LPARAM lp) {
    if (m == WM_MEASUREITEM) {
        reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = 20;
        return 1;
    }
    if (m == WM_DRAWITEM) {
        auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        if (d->CtlType == ODT_LISTBOX) FillRect(d->hDC, d->rcItem, ItemColour(d->itemID));
        return 1;
    }
    // WM_COMMAND still ends up in the shared list.
    return HostProc(w, m, wp, lp);
}

} // namespace

TEST_F(Controls, OwnerDrawnListBoxOfCountedItems) {
    RegisterWindowClass({"DrawingHost", 0, DrawingHostProc, 0, nullptr});
    HWND host =
        CreateWindowEx(0, "DrawingHost", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, 0, nullptr);
    const uint32_t style =
        WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_NODATA | LBS_NOINTEGRALHEIGHT;
    HWND list = CreateWindowEx(0, kListBoxClass, "", style, 0, 0, 100, 150, host, 4000, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(SendMessage(list, LB_GETITEMHEIGHT, 0, 0), 20);
    EXPECT_EQ(SendMessage(list, LB_ADDSTRING, 0, LPARAM("text")), LB_ERR); // counted items hold no text
    EXPECT_EQ(SendMessage(list, LB_SETCOUNT, 5, 0), 0);
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 5);
    SendMessage(list, LB_SETCURSEL, 4, 0);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 4);
    Rect r;
    ASSERT_EQ(SendMessage(list, LB_GETITEMRECT, 1, LPARAM(&r)), 1);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.height(), 20);
    BitmapObject* image = GrabWindowToBitmap(list);
    ASSERT_NE(image, nullptr);
    // Samples the middle of each row: item 3 is read at y = 3 * 20 + 10 = 70. The selected item 4
    // is not sampled.
    for (uint32_t item : {0u, 1u, 3u})
        EXPECT_EQ(BitmapPixel(image, 5, int32_t(item) * 20 + 10), ItemColour(item)) << item;
    DeleteBitmap(image);

    HWND columns =
        CreateWindowEx(0, kListBoxClass, "", style | LBS_MULTICOLUMN, 0, 0, 200, 62, host, 4001, nullptr);
    SendMessage(columns, LB_SETCOLUMNWIDTH, 50, 0);
    SendMessage(columns, LB_SETCOUNT, 5, 0);
    ProcessPendingEvents();
    // A height of 62 holds three rows of 20, so items 0 to 2 fill the first column and item 3
    // starts the second, 50 to the right.
    ASSERT_EQ(SendMessage(columns, LB_GETITEMRECT, 3, LPARAM(&r)), 1);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 0);
    // TearDown destroys only the fixture's host, so this one has to go here.
    DestroyWindow(host);
}
