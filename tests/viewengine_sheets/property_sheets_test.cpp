// Tabbed dialogs of built pages: their bounds, page choice, and how a closed modeless one goes.
#include "viewengine/property_sheets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell_services.h"
#include "app/startup.h"
#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"

using namespace mizar::gui;
using mizar::view::BuiltDialog;
using mizar::view::PixelRect;
using mizar::view::PropertySheet;
using mizar::view::ValueAccessor;
namespace view = mizar::view;
namespace app = mizar::app;

namespace {

// One value per page: a check box, whose owner counts how often it was asked and told.
struct PageOwner {
    // Tallies are raised by the page's value callback; the tests compare them before and after an
    // action, or expect an exact count.
    int asked = 0;
    int closing = 0;
    int activated = 0;
    intptr_t value = 1;
};

// Builds one page whose callback reaches its owner through the raw pointer given to
// SetCallbackData, so the owner must outlive the page. The page comes from new: it passes to the
// sheet when AddPage returns true, and stays with the caller when it returns false.
BuiltDialog* MakePage(const std::string& title, PageOwner* owner) {
    auto* d = new BuiltDialog(title, 160, 80);
    d->AddCheckBox(PixelRect{10, 10, 100, 16}, "Option");
    d->SetCallbackData(owner);
    d->SetValueCallback([](void* data, int op, ValueAccessor&) -> intptr_t {
        auto* o = static_cast<PageOwner*>(data);
        if (op == view::kDialogValueGet) ++o->asked;
        if (op == view::kDialogValueClosing) ++o->closing;
        if (op == view::kDialogValueActivated) ++o->activated;
        // Just the get operation has an answer, the check box state; the notifications return 0.
        return op == view::kDialogValueGet ? o->value : 0;
    });
    return d;
}

class PropertySheets : public ::testing::Test {
protected:
    void SetUp() override {
        // Static, so the argument strings stay valid after SetUp returns.
        static char arg0[] = "viewengine_sheets_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(GuiStartup(1, argv));
    }
    void TearDown() override {
        // Sheets go first, then the queue is drained, so that messages left by the closing windows
        // do not run inside the next test.
        PropertySheet::CloseAll();
        Msg m;
        while (PeekMessage(&m)) DispatchMessage(&m);
    }
    // Page i is tied to owners[i]. These are fixture members because the pages keep pointers to
    // them until TearDown has closed the sheet.
    PageOwner owners[3];
    // The sheet asks its pages' owners once more as it closes in TearDown: they outlive the test body.
    std::vector<PageOwner> many_owners = std::vector<PageOwner>(21);
    // Returns a sheet that is filled but not yet shown; the test picks modal or modeless and the
    // first page.
    PropertySheet* ThreePages(const std::string& caption = "Preferences") {
        PropertySheet* s = view::PropertySheetNew(caption);
        const char* names[] = {"General", "Audio", "MIDI"};
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(s->AddPage(MakePage(names[i], &owners[i])));
        return s;
    }
};

TEST_F(PropertySheets, CaptionAndPageBoundsAreRefused) {
    // The caption limit lies between these two calls: 40 characters give null, 39 give a sheet.
    EXPECT_EQ(view::PropertySheetNew(std::string(40, 'x')), nullptr);
    PropertySheet* s = view::PropertySheetNew(std::string(39, 'x'));
    ASSERT_NE(s, nullptr);
    std::vector<PageOwner>& owner = many_owners;
    // Fills indices 0 to 19, the full capacity; the owner at index 20 is kept for the page that
    // gets refused.
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(s->AddPage(MakePage("P" + std::to_string(i), &owner[size_t(i)])));
    BuiltDialog* extra = MakePage("Extra", &owner[20]);
    EXPECT_FALSE(s->AddPage(extra));
    delete extra; // still the caller's
    EXPECT_EQ(s->PageCount(), 20);
    // Opens on the last valid index, so the upper bound is tested for showing as well as for
    // adding.
    ASSERT_NE(s->ShowModeless(19), nullptr);
    EXPECT_EQ(s->CurrentPage(), 19);
    EXPECT_EQ(TabControlItemText(GetDlgItem(s->Window(), view::kSheetTabsId), 19), "P19");
}

TEST_F(PropertySheets, TabsShowOnePageAtATime) {
    PropertySheet* s = ThreePages();
    const HWND w = s->ShowModeless(1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetWindowText(w), "Preferences");
    EXPECT_EQ(s->CurrentPage(), 1);
    ASSERT_NE(s->Page(1)->Window(), nullptr);
    EXPECT_TRUE(IsWindowVisible(s->Page(1)->Window()));
    EXPECT_FALSE(IsWindowVisible(s->Page(0)->Window()));
    // Every page was made and told so; the check box shows its owner's value.
    for (auto& o : owners) EXPECT_EQ(o.activated, 1);
    // Page 2 has not been in front yet, but its box is already checked: values are read when the
    // page is made, not just when it is shown.
    EXPECT_EQ(IsDlgButtonChecked(s->Page(2)->Window(), view::kFirstControlId), BST_CHECKED);

    // A tab press shows its page, which reads its values afresh.
    owners[2].value = 0;
    // Taken before the press, because making the pages already asked an unfixed number of times.
    // The check below wants an increase, not an exact count.
    const int asked = owners[2].asked;
    // A tab's command id is the first tab id plus the page index, so +2 brings up "MIDI".
    SendMessage(w, WM_COMMAND, view::kSheetTabFirstId + 2, 0);
    EXPECT_EQ(s->CurrentPage(), 2);
    EXPECT_TRUE(IsWindowVisible(s->Page(2)->Window()));
    EXPECT_FALSE(IsWindowVisible(s->Page(1)->Window()));
    EXPECT_GT(owners[2].asked, asked);
    // One activation came from making the page and the second from this press.
    EXPECT_EQ(owners[2].activated, 2) << "its owner hears the page came to the front";
    EXPECT_EQ(IsDlgButtonChecked(s->Page(2)->Window(), view::kFirstControlId), BST_UNCHECKED);
    const HWND tabs = GetDlgItem(w, view::kSheetTabsId);
    // The page was changed by a command, not by the tab control, so the control's own selection
    // has to be brought along.
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 2);

    // A click on a tab shows its page.
    ASSERT_TRUE(TabControlClickForTest(tabs, 0));
    EXPECT_EQ(s->CurrentPage(), 0);
    EXPECT_TRUE(IsWindowVisible(s->Page(0)->Window()));
    EXPECT_FALSE(IsWindowVisible(s->Page(2)->Window()));
}

TEST_F(PropertySheets, ReopeningAnOpenSheetSelectsThePage) {
    PropertySheet* s = ThreePages();
    ASSERT_NE(s->ShowModeless(0), nullptr);
    // The predicate sees the pages' callback data. It matches page 0's owner, yet page 2 is
    // requested below: it picks out the sheet, while the index picks the page.
    auto is_audio = [this](void* data) { return data == &owners[0]; };
    EXPECT_EQ(view::FindPropertySheet(is_audio), s->Window());
    EXPECT_TRUE(view::ActivatePropertySheetAtPage(is_audio, 2));
    EXPECT_EQ(s->CurrentPage(), 2);
    // Still one sheet: the open one changed page and no second was made.
    EXPECT_EQ(PropertySheet::Count(), 1);
    EXPECT_FALSE(view::ActivatePropertySheetAtPage([](void*) { return false; }, 1));
    view::CloseAllPropertySheets();
    EXPECT_EQ(PropertySheet::Count(), 0);
    // Exactly one closing notice per owner; a second would mean a page was torn down twice.
    for (auto& o : owners) EXPECT_EQ(o.closing, 1);
}

TEST_F(PropertySheets, ClosedModelessSheetGoesOnTheNextMessage) {
    // A bare popup stands in for the application's frame window.
    const HWND frame = CreateWindowEx(0, "Static", "frame", WS_POPUP, 0, 0, 50, 50, nullptr, 0, nullptr);
    ASSERT_NE(frame, nullptr);
    app::Shell().frameWindow = frame;
    // Disabled by hand, so that finding it enabled at the end shows the sheet's removal did it.
    EnableWindow(frame, false);
    PropertySheet* s = ThreePages();
    const HWND w = s->ShowModeless(0);
    ASSERT_NE(w, nullptr);
    Msg msg{};
    msg.window = w;
    // WM_NULL asks for no action, so any effect of the calls below comes from the check itself and
    // not from the message.
    msg.message = WM_NULL;
    EXPECT_FALSE(PropertySheet::IsPropertySheetMessage(&msg));
    EXPECT_EQ(PropertySheet::Count(), 1);

    SendMessage(w, WM_COMMAND, IDCANCEL, 0); // the Close button
    // Cancel just marks the sheet as finished. Its window has to survive the handler that is still
    // running in it, and goes at the next message check.
    EXPECT_TRUE(IsWindow(w));
    // The check destroys the closed sheet, yet still answers false, as the sheet did not consume
    // the message.
    EXPECT_FALSE(app::pending::IsPropertySheetMessage(&msg));
    EXPECT_EQ(PropertySheet::Count(), 0);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_TRUE(IsWindowEnabled(frame));
    for (auto& o : owners) EXPECT_EQ(o.closing, 1);
    // The shared frame handle is cleared before the window goes, so that no later test finds a
    // dead one there.
    app::Shell().frameWindow = nullptr;
    DestroyWindow(frame);
}

TEST_F(PropertySheets, EscapeOnAPageEndsAModalSheet) {
    PropertySheet* s = ThreePages();
    // ShowModal does not return until the sheet ends, so the cancel has to be sent from a hook
    // that runs once the dialog is open.
    SetDialogOpenHookForTest(
        [](HWND dialog, void*) {
            PropertySheet* sheet = PropertySheet::FromWindow(dialog);
            ASSERT_NE(sheet, nullptr);
            // Sent to the page's window, not the sheet's: a cancel that arrives at a page must end
            // the whole sheet.
            SendMessage(sheet->Page(0)->Window(), WM_COMMAND, IDCANCEL, 0);
        },
        nullptr);
    EXPECT_EQ(s->ShowModal(0), 0);
    // The hook is global, so it is removed before another test opens a dialog.
    SetDialogOpenHookForTest(nullptr, nullptr);
    EXPECT_EQ(PropertySheet::Count(), 0);
    for (auto& o : owners) EXPECT_EQ(o.closing, 1);
}

} // namespace
