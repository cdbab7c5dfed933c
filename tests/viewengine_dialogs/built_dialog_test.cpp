/*
 * Builds dialogs control by control, drives them with messages and checks both the resulting
 * windows and the calls their value callback receives. Owner stands at the other end of that
 * callback: it answers requests for items and values from its fields and records each call, so the
 * tests can read the order of events from its reports. Controls are added and the callback is set
 * before Show, which already asks for values. Shown dialogs are closed by a message while the
 * objects their callback uses still live. The pointer test needs a real screen, so the last test
 * starts this program again under a virtual one.
 */
#include "viewengine/built_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "testsupport/testsupport.h"
#include "viewengine/popup_list.h"

using namespace mizar::gui;
using mizar::view::BuiltDialog;
using mizar::view::PixelRect;
using mizar::view::ValueAccessor;
namespace view = mizar::view;

namespace {

// A copy of what one callback call carried, kept because the accessor is only lent for the call.
struct Report {
    int op;
    uint16_t id;
    intptr_t data;
    std::string text;
};

// The owner of the values: answers from its tables and records what it is told.
struct Owner {
    std::vector<Report> reports;
    intptr_t check_value = 1;
    intptr_t combo_value = 2;
    // Entries are separated by newlines; this text gives a combo box three rows.
    std::string combo_items = "Off\nLow\nHigh";
    std::string edit_text = "Name";
    // Returned for kDialogValueItems whatever the control. It stays 0 in these tests, and with
    // that a text of 100 characters is cut to 80.
    intptr_t edit_limit = 0;

    // The returned function holds this pointer, so the Owner must not be moved or destroyed while
    // a dialog can still call it.
    view::ValueCallback Callback() {
        return [this](void*, int op, ValueAccessor& v) -> intptr_t {
            // Recorded before the answer is written, so data and text are what the dialog passed
            // in and not what the Owner replied.
            reports.push_back({op, v.id, v.data, v.text});
            if (op == view::kDialogValueItems) {
                v.text = combo_items;
                return edit_limit;
            }
            if (op == view::kDialogValueGet) {
                v.text = edit_text;
                return v.id == combo_id ? combo_value : check_value;
            }
            return 0;
        };
    }
    // Id 0 counts reports about the dialog as a whole, such as its activation and closing.
    int Count(int op, uint16_t id) const {
        int n = 0;
        for (const auto& r : reports)
            n += r.op == op && r.id == id;
        return n;
    }
    // While this is 0 it matches no control numbered from 100, and each of those gets check_value.
    uint16_t combo_id = 0;
};

class BuiltDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        static char arg0[] = "viewengine_dialogs_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(GuiStartup(1, argv));
    }
    // Drains the queue so that messages left by one test are not dispatched in the next.
    void TearDown() override {
        Msg m;
        while (PeekMessage(&m))
            DispatchMessage(&m);
    }
};

uint32_t StyleOf(HWND dialog, int id) {
    return uint32_t(GetWindowLongPtr(GetDlgItem(dialog, id), GWL_STYLE));
}

TEST_F(BuiltDialogs, FirstDialogMeasuresTheDialogUnits) {
    // Drops units measured by an earlier test, so the constructor below has to measure them
    // whatever the test order.
    BuiltDialog::ForgetDialogUnitsForTest();
    auto* d = new BuiltDialog("  Settings  ", 200, 100);
    EXPECT_GT(BuiltDialog::AverageCharWidth(), 0);
    EXPECT_GT(BuiltDialog::CharHeight(), 0);
    DialogSpec spec;
    ASSERT_TRUE(ParseDialogTemplate(d->Template().data(), d->Template().size(), &spec));
    EXPECT_EQ(spec.title, "Settings");
    EXPECT_EQ(spec.font_face, "Arial");
    EXPECT_EQ(spec.style, 0x10C800C0u);
    // Pixels become dialog units by integer division: with an average width of 8, 200 pixels give
    // 200 * 4 / 8 = 100 units.
    EXPECT_EQ(spec.cx, 200 * 4 / BuiltDialog::AverageCharWidth());
    EXPECT_EQ(spec.cy, 100 * 9 / BuiltDialog::CharHeight());
    // This dialog was not shown, so there is no window to close and the test deletes it itself.
    delete d;
}

TEST_F(BuiltDialogs, IdsFromHundredAndRadioRunsFormOneGroup) {
    auto* d = new BuiltDialog("Groups", 200, 150);
    EXPECT_EQ(d->AddStatic({4, 4, 0, 10}, SS_LEFT, "Mode"), 100);
    // The group box takes a fixed id and uses up no number: the static before it is 100 and the
    // radio button after it is 101.
    EXPECT_EQ(d->AddGroupBox({4, 20, 100, 60}, "Rows"), view::kGroupBoxId);
    EXPECT_EQ(d->AddButton({8, 24, 80, 12}, BS_AUTORADIOBUTTON, "One"), 101);
    EXPECT_EQ(d->AddButton({8, 40, 80, 12}, BS_AUTORADIOBUTTON, "Two"), 102);
    EXPECT_EQ(d->AddButton({8, 56, 80, 12}, BS_AUTORADIOBUTTON, "Three"), 103);
    EXPECT_EQ(d->AddCheckBox({8, 80, 0, 0}, "Loud"), 104);
    Owner owner;
    d->SetValueCallback(owner.Callback());
    ASSERT_TRUE(d->Show());
    const HWND w = d->Window();
    ASSERT_NE(w, nullptr);
    // Only the first radio button of a run carries WS_GROUP, and the check box after the run
    // starts a new group. Without that second mark the radio group would run on into the check
    // box.
    EXPECT_TRUE(StyleOf(w, 101) & WS_GROUP);
    EXPECT_FALSE(StyleOf(w, 102) & WS_GROUP);
    EXPECT_FALSE(StyleOf(w, 103) & WS_GROUP);
    EXPECT_TRUE(StyleOf(w, 104) & WS_GROUP);
    EXPECT_EQ(d->GroupStart(103), 101);
    EXPECT_EQ(d->GroupStart(104), 104);

    // A click on a radio row reports it chosen; the check box toggles and reports its new state.
    SendMessage(w, WM_COMMAND, 102, 0);
    // Asserted, not expected, because back() on an empty vector is undefined.
    ASSERT_FALSE(owner.reports.empty());
    EXPECT_EQ(owner.reports.back().op, view::kDialogValueChanged);
    EXPECT_EQ(owner.reports.back().id, 102);
    EXPECT_EQ(IsDlgButtonChecked(w, 104), BST_CHECKED); // from the owner's value
    SendMessage(w, WM_COMMAND, 104, 0);
    EXPECT_EQ(IsDlgButtonChecked(w, 104), 0u);
    EXPECT_EQ(owner.reports.back().data, 0);
    SendMessage(w, WM_CLOSE, 0, 0); // while the owner lives
}

TEST_F(BuiltDialogs, ControlsTakeTheirValuesAndReportChanges) {
    auto* d = new BuiltDialog("Values", 240, 120);
    Owner owner;
    const uint16_t combo = d->AddComboBox({4, 4, 100, 14});
    // Has to be set before Show, which fetches the values; otherwise the combo box would receive
    // check_value, 1, instead of 2.
    owner.combo_id = combo;
    const uint16_t edit = d->AddEdit({4, 24, 100, 14});
    const uint16_t push = d->AddButton({4, 44, 60, 14}, BS_PUSHBUTTON, "Apply");
    d->SetValueCallback(owner.Callback());
    ASSERT_TRUE(d->Show());
    const HWND w = d->Window();
    EXPECT_EQ(owner.Count(view::kDialogValueActivated, 0), 1);
    EXPECT_EQ(SendDlgItemMessage(w, combo, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(d->GetControlValue(combo), 2);
    EXPECT_EQ(d->GetControlText(edit), "Name");

    SetDlgItemText(w, edit, "Lead vocal");
    // No messages are pumped in between, so the change must be reported within the call that sets
    // the text.
    EXPECT_EQ(owner.reports.back().op, view::kDialogValueChanged);
    EXPECT_EQ(owner.reports.back().text, "Lead vocal");
    SendMessage(w, WM_COMMAND, push, 0);
    EXPECT_EQ(owner.Count(view::kDialogValuePressed, push), 1);

    // A long text is cut to what the value holds.
    d->SetControlValue(edit, 0, std::string(100, 'x'));
    EXPECT_EQ(d->GetControlText(edit).size(), 80u);
    SendMessage(w, WM_CLOSE, 0, 0);
}

TEST_F(BuiltDialogs, EscapeClosesAndTellsTheOwner) {
    auto* d = new BuiltDialog("Escape", 120, 60);
    d->AddButton({4, 4, 60, 14}, BS_PUSHBUTTON, "Ok");
    Owner owner;
    d->SetValueCallback(owner.Callback());
    ASSERT_TRUE(d->Show());
    const HWND w = d->Window();
    EXPECT_EQ(BuiltDialog::FindModelessDialog([](void*) { return true; }), w);
    Msg key{};
    // The key is addressed to the button, not the dialog, so the dialog must be found from its
    // child.
    key.window = GetDlgItem(w, 100);
    key.message = WM_KEYDOWN;
    key.wparam = VK_ESCAPE;
    EXPECT_TRUE(BuiltDialog::IsModelessDialogMessage(&key));
    Msg m;
    // Lets a close that was only posted take effect before the window is checked.
    while (PeekMessage(&m))
        DispatchMessage(&m);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(owner.Count(view::kDialogValueClosing, 0), 1);
    EXPECT_EQ(BuiltDialog::FindModelessDialog([](void*) { return true; }), nullptr);
}

TEST_F(BuiltDialogs, RefusesControlsBeyondTheTemplate) {
    BuiltDialog many("Many", 100, 100);
    for (int i = 0; i < view::kMaxDialogControls; ++i)
        ASSERT_NE(many.AddOwnerDrawButton({0, 0, 4, 4}), 0) << i;
    EXPECT_EQ(many.AddOwnerDrawButton({0, 0, 4, 4}), 0);
    EXPECT_EQ(many.ControlCount(), view::kMaxDialogControls);

    BuiltDialog big("Big", 100, 100);
    // A dialog template stores text as UTF-16, so each of these controls needs 4000 bytes for its
    // text alone.
    const std::string text(2000, 'w');
    size_t before = 0;
    uint16_t id = 0;
    // Ends only when a control is refused; before then holds the size after the last accepted one.
    while ((id = big.AddStatic({0, 0, 10, 10}, SS_LEFT, text)) != 0)
        before = big.Template().size();
    EXPECT_EQ(big.Template().size(), before); // the refused control wrote nothing
    EXPECT_LE(big.Template().size(), view::kDialogTemplateBytes);
    // Shows that the refusal was not premature: 4000 bytes of text and 40 for the rest of the item
    // would no longer have fitted.
    EXPECT_GT(big.Template().size() + 4000 + 40, view::kDialogTemplateBytes);
}

} // namespace

namespace {

TEST_F(BuiltDialogs, AValueButtonTakesThePopupListsChoice) {
    auto* d = new BuiltDialog("Popup", 200, 80);
    const uint16_t button = d->AddListBox({4, 4, 80, 14});
    EXPECT_EQ(button, 100); // after the hidden default button
    Owner owner;
    // The press is recorded first and the list opened afterwards, so the choice is reported behind
    // the press.
    d->SetValueCallback([&](void* data, int op, ValueAccessor& v) -> intptr_t {
        const intptr_t r = owner.Callback()(data, op, v);
        if (op == view::kDialogValuePressed) {
            mizar::view::PopupListRequest list;
            list.count = 8;
            list.first_value = 10;
            list.text = [](int32_t i) { return std::to_string(i); };
            mizar::view::RunListWindow(list);
        }
        return r;
    });
    ASSERT_TRUE(d->Show());
    const HWND w = d->Window();
    // The low word carries the control's id and the high word the notification code, as in any
    // WM_COMMAND.
    SendMessage(w, WM_COMMAND, WPARAM(button) | WPARAM(LBN_SETFOCUS) << 16, 0);
    ASSERT_TRUE(mizar::view::IsPopupListOpen());
    SendMessage(mizar::view::PopupListBox(), WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_FALSE(mizar::view::IsPopupListOpen());
    EXPECT_EQ(owner.Count(view::kDialogValueChanged, button), 1);
    EXPECT_EQ(owner.reports.back().op, view::kDialogValueRefresh);
    // A refresh follows the change and is the last report, so the chosen value has to be searched
    // for. Return takes the first row, whose value is first_value, 10.
    bool changed_to_ten = false;
    for (const auto& r : owner.reports)
        changed_to_ten |= r.op == view::kDialogValueChanged && r.data == 10;
    EXPECT_TRUE(changed_to_ten);
    SendMessage(w, WM_CLOSE, 0, 0);
}

} // namespace

namespace {

void PumpFor(uint32_t ms) {
    // Widened before multiplying: above 4294967 ms a 32-bit product would wrap.
    const uint64_t until = mizar::platform::MicrosecondsNow() + uint64_t(ms) * 1000;
    while (mizar::platform::MicrosecondsNow() < until) {
        Msg m;
        while (PeekMessage(&m))
            if (!BuiltDialog::IsModelessDialogMessage(&m)) DispatchMessage(&m);
        mizar::platform::SleepMilliseconds(5);
    }
}

// The child's status is not looked at; a failed xdotool shows up later as a missing press.
void Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    mizar::test::RunChild(argv);
}

// Clicks of the real pointer on a push button whose work holds the program for 400 ms, while it
// either pumps the events (as a progress display does) or keeps them waiting.
TEST_F(BuiltDialogs, RealClicksOnAButtonWithLongWorkPressItOnceEach) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    struct Case {
        bool pumps;
        int clicks;
    };
    for (const Case c : {Case{true, 1}, Case{false, 1}, Case{true, 2}, Case{false, 2}}) {
        SCOPED_TRACE(std::string(c.pumps ? "pumping" : "blocking") + ", clicks " + std::to_string(c.clicks));
        auto* d = new BuiltDialog("Long work", 200, 80);
        const uint16_t process = d->AddButton({10, 10, 80, 22}, BS_DEFPUSHBUTTON, "Process");
        int presses = 0, inside = 0, nested = 0;
        d->SetValueCallback([&](void*, int op, ValueAccessor& v) -> intptr_t {
            if (op != view::kDialogValuePressed || v.id != process) return 0;
            ++presses;
            // Adds the number of runs still in progress: 0 for a press on its own, 1 for a press
            // taken while another is being worked on.
            nested += inside;
            ++inside;
            const uint64_t until = mizar::platform::MicrosecondsNow() + 400000;
            while (mizar::platform::MicrosecondsNow() < until) {
                if (c.pumps) ProcessPendingEvents();
                mizar::platform::SleepMilliseconds(5);
            }
            --inside;
            return 0;
        });
        ASSERT_TRUE(d->Show());
        const HWND w = d->Window();
        // Gives the window time to appear and settle before its screen position is read for the
        // pointer.
        PumpFor(500);
        const Rect r = GetWindowRect(GetDlgItem(w, process));
        ASSERT_GT(r.right, r.left);
        Xdo({"mousemove", std::to_string((r.left + r.right) / 2), std::to_string((r.top + r.bottom) / 2)});
        PumpFor(200);
        // A second click comes while the first one's work still runs.
        for (int i = 0; i < c.clicks; ++i)
            Xdo({"click", "1"});
        // Long enough for two works of 400 ms one after the other, 800 ms in all.
        PumpFor(1500);
        EXPECT_EQ(presses, c.clicks);
        EXPECT_EQ(nested, 0) << "a click taken inside the work of the one before";
        // The callback refers to this pass's local counters, so the dialog is closed before they
        // go out of scope.
        SendMessage(w, WM_CLOSE, 0, 0);
        PumpFor(100);
    }
}

// Does not use the fixture, so this process needs no GUI startup of its own. A failure in the
// child reaches this test as a non-zero result.
TEST(BuiltDialogScreen, UnderXvfb) {
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "no Xvfb";
    if (mizar::test::RunChild({"sh", "-c", "command -v xdotool >/dev/null"}).status != 0)
        GTEST_SKIP() << "no xdotool";
    EXPECT_EQ(mizar::test::RunSelfUnderXvfb("BuiltDialogs.RealClicks*"), 0);
}

} // namespace
