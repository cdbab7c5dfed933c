/*
 * Exercises the popup value list from its plain rules up to the live window: the one-shot handler,
 * the layout, the decision on a button release, then whole sessions driven by window messages. A
 * session registers a handler, opens the list with RunListWindow and sends it clicks, moves or
 * keys; the outcome comes back through the handler into one static log. Time comes from the
 * fixture's now_, so the double-click rule is checked without waiting. The log outlives a single
 * test, so it is cleared before use.
 */
#include "viewengine/popup_list.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/gdi.h"
#include "platform/gui/paint.h"

using namespace mizar::gui;
namespace view = mizar::view;

namespace {

struct HandlerLog {
    int runs = 0;
    // The start value of -1 tells a handler that never ran from one that was handed 0.
    int32_t value = -1;
    bool cancelled = false;
    intptr_t a = 0;
};
HandlerLog& log_() {
    static HandlerLog l;
    return l;
}
void Simple(int32_t value, bool cancelled) {
    ++log_().runs;
    log_().value = value;
    log_().cancelled = cancelled;
}
// Goes through Simple so that both handler shapes count in the same log; of the three extra
// arguments only the first is kept.
void Full(int32_t value, bool cancelled, intptr_t a, intptr_t, intptr_t) {
    Simple(value, cancelled);
    log_().a = a;
}

TEST(PopupListHandler, RunsOnceAndOnCancelOnlyWhenAsked) {
    log_() = {};
    view::SetPopupMenuHandlerSimple(Simple);
    EXPECT_FALSE(view::RunPopupMenuHandler(0, true)); // not asked for cancels: forgotten unrun
    EXPECT_FALSE(view::HasPopupMenuHandler());
    EXPECT_EQ(log_().runs, 0);

    // The last argument asks for cancels as well. The cancelled run is given 7, but the handler
    // must receive 0 with the cancel flag, and the 42 set here as its first extra argument.
    view::SetPopupMenuHandler(Full, 42, 0, 0, true);
    EXPECT_TRUE(view::RunPopupMenuHandler(7, true));
    EXPECT_EQ(log_().runs, 1);
    EXPECT_TRUE(log_().cancelled);
    EXPECT_EQ(log_().value, 0);
    EXPECT_EQ(log_().a, 42);
    EXPECT_FALSE(view::RunPopupMenuHandler(7, false)); // consumed
}

TEST(PopupListLayout, StaysInsideTheWorkArea) {
    const Rect small{0, 0, 800, 480};
    // 2,000 values on a small screen run down columns of equal height.
    const auto many = view::LayoutPopupList(2000, 1000, 60, 16, {400, 240}, small);
    EXPECT_GT(many.columns, 1);
    EXPECT_GE(many.columns * many.rows, 2000);
    // One column fewer could not hold all 2,000 values, so no column is left empty.
    EXPECT_LT((many.columns - 1) * many.rows, 2000);
    // The list keeps 10 pixels clear of the work area's edges: 10 to 470 on a height of 480.
    EXPECT_GE(many.rect.top, 10);
    EXPECT_LE(many.rect.bottom, 470);
    EXPECT_EQ((many.rect.bottom - many.rect.top) % 16, 0);

    // A short list puts the current item under the point; near the bottom it is moved up.
    const auto few = view::LayoutPopupList(5, 2, 60, 16, {100, 200}, small);
    EXPECT_EQ(few.columns, 1);
    // The top is 200 - 2 - 32 = 166, so the row of item 2 spans 198 to 213 and lies under the
    // point's y of 200.
    EXPECT_EQ(few.rect.top, 200 - 2 - 2 * 16);
    EXPECT_EQ(few.rect.bottom - few.rect.top, 80);
    // Twenty rows need 320 pixels and would run off the screen from y 460, so the list moves up
    // until it ends at 470, with its top at 150.
    const auto low = view::LayoutPopupList(20, 0, 60, 16, {100, 460}, small);
    EXPECT_EQ(low.rect.bottom, 470);
    // Narrow items are widened; a list off the right edge moves left.
    const auto right = view::LayoutPopupList(3, 0, 10, 16, {790, 100}, small);
    EXPECT_EQ(right.rect.right - right.rect.left, view::kPopupListMinItemWidth);
    EXPECT_EQ(right.rect.right, 790);
}

TEST(PopupListRelease, TheOpeningClickKeepsTheListOpen) {
    using view::PopupRelease;
    // Without movement the elapsed time decides first: 100 is under the 500 passed below, so the
    // release still belongs to the opening click, over the selection or not. With moved at 2 that
    // protection is gone, and the same 100 already chooses or closes.
    const struct {
        int32_t moved;
        uint32_t since;
        bool over;
        PopupRelease expected;
    } cases[] = {
        {0, 100, false, PopupRelease::StayOpen}, // within the double-click time
        {0, 100, true, PopupRelease::StayOpen},
        {0, 600, true, PopupRelease::Choose}, // a later click on the selection
        {0, 600, false, PopupRelease::Close},
        {2, 100, true, PopupRelease::Choose}, // moved to an item and released on it
        {2, 100, false, PopupRelease::Close},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view::PopupReleaseDecision(c.moved, c.since, 500, c.over), c.expected)
            << c.moved << " " << c.since;
}

// Opens real list windows under a clock the test moves. The clock captures this, so TearDown has
// to take it back before the fixture dies; the list is closed first, while its clock is still set.
class PopupListWindow : public ::testing::Test {
protected:
    void SetUp() override {
        static char arg0[] = "viewengine_dialogs_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(GuiStartup(1, argv));
        view::SetPopupListClock([this] { return now_; }, 500);
        log_() = {};
    }
    void TearDown() override {
        view::ClosePopupList();
        view::SetPopupListClock(nullptr, 0);
    }
    uint32_t now_ = 5000;
};

TEST_F(PopupListWindow, AReleaseAfterTheOpeningClickChoosesTheItemUnderIt) {
    view::PopupListRequest r;
    r.count = 10;
    r.first_value = 20;
    r.current = 3;
    r.text = [](int32_t i) { return std::to_string(i); };
    r.at = {200, 200};
    view::SetPopupMenuHandlerSimple(Simple, true);
    // RunListWindow returns at once with the current value, 20 + 3 = 23, and leaves the list open;
    // the user's choice arrives later through the handler.
    EXPECT_EQ(view::RunListWindow(r), 23);
    ASSERT_TRUE(view::IsPopupListOpen());
    const HWND list = view::PopupListBox();
    ASSERT_NE(list, nullptr);
    // y is 3 * 16 + 4 = 52, inside row 3, which spans 48 to 63.
    const LPARAM over_current = MakeLParam(10, 3 * 16 + 4);
    now_ += 100;
    SendMessage(list, WM_LBUTTONUP, 0, over_current);
    EXPECT_TRUE(view::IsPopupListOpen());
    EXPECT_EQ(log_().runs, 0);
    // The list has now been open for 1,100 ms, past the 500 given to the clock, so the same
    // release becomes a choice.
    now_ += 1000;
    SendMessage(list, WM_LBUTTONUP, 0, over_current);
    EXPECT_FALSE(view::IsPopupListOpen());
    EXPECT_EQ(log_().runs, 1);
    EXPECT_EQ(log_().value, 23);
    EXPECT_FALSE(log_().cancelled);
}

// The owner draws each item whole: the selected one stands out (white text on dark), the
// others dark text on white, so the current choice never vanishes.
TEST_F(PopupListWindow, TheSelectedItemIsDrawnInvertedAndTheOthersPlain) {
    view::PopupListRequest r;
    r.count = 3;
    r.text = [](int32_t) { return std::string("Treble+8"); };
    r.item_width = 80;
    view::RunListWindow(r);
    const HWND list = view::PopupListBox();
    ASSERT_NE(list, nullptr);
    // Sends the list's parent the draw request for item 1, aimed at a bitmap of its own, so the
    // pixels can be counted without the screen. Only the item state differs between the two calls.
    auto dark_pixels = [&](bool selected) {
        HBITMAP image = CreateBitmap(80, 16);
        DRAWITEMSTRUCT d{};
        d.CtlType = ODT_LISTBOX;
        d.CtlID = uint32_t(view::kPopupListBoxId);
        d.itemID = 1;
        d.itemAction = ODA_DRAWENTIRE;
        d.itemState = selected ? ODS_SELECTED : 0;
        d.hwndItem = list;
        d.hDC = CreateBitmapDC(image);
        d.rcItem = Rect{0, 0, 80, 16};
        SendMessage(GetParent(list), WM_DRAWITEM, WPARAM(view::kPopupListBoxId), LPARAM(&d));
        int dark = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 80; ++x) {
                const uint32_t c = GetPixel(d.hDC, x, y);
                // A pixel is dark when its three channels add up to less than 384, an average
                // below 128, so the order of the channels does not matter.
                dark += (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 3 * 128;
            }
        DeleteDC(d.hDC);
        DeleteBitmap(image);
        return dark;
    };
    const int selected = dark_pixels(true), plain = dark_pixels(false);
    // Half of the 1,280 pixels is 640. Only a filled background gets above that; the strokes of
    // the text alone stay below it but above zero.
    EXPECT_GT(selected, 80 * 16 / 2) << "a dark bar behind the selected item's text";
    EXPECT_GT(plain, 0) << "the text of the others";
    EXPECT_LT(plain, 80 * 16 / 2);
}

// The pointer as the user moves it: the list's window holds the capture and hands the moves
// and the release to the list, so the item moved to is the one chosen.
TEST_F(PopupListWindow, ThePointerMovedOverAnItemAndReleasedThereChoosesIt) {
    view::PopupListRequest r;
    r.count = 10;
    r.current = 5;
    r.text = [](int32_t i) { return std::to_string(i); };
    view::SetPopupMenuHandlerSimple(Simple, true);
    view::RunListWindow(r);
    const HWND list = view::PopupListBox();
    ASSERT_NE(list, nullptr);
    const HWND window = GetParent(list);
    EXPECT_EQ(GetCapture(), window);
    // Moves from row 5 (y 88) up to row 2 (y 40) in steps of half a row, so no row on the way is
    // jumped over.
    for (int y = 5 * 16 + 8; y >= 2 * 16 + 8; y -= 8)
        SendMessage(window, WM_MOUSEMOVE, 0, MakeLParam(10, y));
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2);
    // Only 100 ms have passed, yet the release chooses, because the pointer has moved since the
    // list opened.
    now_ += 100;
    SendMessage(window, WM_LBUTTONUP, 0, MakeLParam(10, 2 * 16 + 8));
    EXPECT_FALSE(view::IsPopupListOpen());
    EXPECT_EQ(log_().runs, 1);
    EXPECT_EQ(log_().value, 2);
    EXPECT_FALSE(log_().cancelled);
}

TEST_F(PopupListWindow, EscapeClosesWithACancel) {
    view::PopupListRequest r;
    r.count = 4;
    r.text = [](int32_t i) { return std::to_string(i); };
    // Without the true, a cancel would drop the handler unrun and the log would stay at zero runs.
    view::SetPopupMenuHandlerSimple(Simple, true);
    view::RunListWindow(r);
    SendMessage(view::PopupListBox(), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(view::IsPopupListOpen());
    EXPECT_EQ(log_().runs, 1);
    EXPECT_TRUE(log_().cancelled);
}

} // namespace
