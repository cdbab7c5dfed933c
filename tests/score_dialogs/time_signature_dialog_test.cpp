// The Time Signature dialog: a typed grouping gives the signature and its groups on OK, a changed
// numerator empties the grouping, Cancel changes nothing and Delete removes the edited signature.
#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "score/layout/signatures.h"
#include "score/time_signature_dialog.h"
#include "song_fixture.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mizar::score;
using namespace songtest;
namespace gui = mizar::gui;

// One 4/4 bar in position units: 3840 * 256 = 983040.
constexpr int32_t kWhole = 3840 * 256;

// The dialog's script for the current test. It is kept in a function-local static because the open
// hook has no captures to carry it.
std::function<void(gui::HWND)>& action() {
    static std::function<void(gui::HWND)> a;
    return a;
}

class TimeSignatureDialogTest : public SongTest {
protected:
    static void SetUpTestSuite() {
        // The suite's set-up runs again in the same process under --gtest_repeat; once the start
        // has succeeded, the flag skips it.
        static bool started = false;
        if (!started) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            static int argc = 1;
            static char name[] = "score_dialogs_tests";
            static char* argv[] = {name, nullptr};
            started = gui::GuiStartup(argc, argv);
        }
    }
    void SetUp() override {
        SongTest::SetUp();
        // Clears signature state that would otherwise carry over from the test before.
        ResetSignatureGlobals();
        ResetSignatureList();
        gui::SetDialogOpenHookForTest([](gui::HWND d, void*) { action()(d); }, nullptr);
    }
    void TearDown() override {
        // The hook is removed so that dialogs opened by other suites do not run this suite's
        // action.
        gui::SetDialogOpenHookForTest(nullptr, nullptr);
        SongTest::TearDown();
    }
    static void Click(gui::HWND d, int id) { gui::SendMessage(gui::GetDlgItem(d, id), gui::BM_CLICK, 0, 0); }
    // The time signature in effect at a position, as the event that holds it.
    static Addr TimeAt(int32_t position) {
        SignatureInfo i;
        ComputeBarPositionAt(position, -1, &i);
        return i.time_event;
    }
};

TEST_F(TimeSignatureDialogTest, GroupingTextGivesTheSignatureOnOk) {
    const int32_t bar5 = kBar1 + 4 * kWhole;
    action() = [](gui::HWND d) {
        gui::SetDlgItemText(d, tsdialog::kGrouping, "3+3+2/8");
        // The numerator follows the grouping as soon as the text is set, before OK: 3 + 3 + 2 = 8.
        EXPECT_EQ(gui::GetDlgItemInt(d, tsdialog::kNumerator, nullptr, false), 8u);
        // The picture of the dialog, to look at.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Insert Time Signature") {
                const std::string dir = mizar::test::TestBinaryDir() + "/test-output";
                std::filesystem::create_directories(dir);
                EXPECT_TRUE(w->grab().save(QString::fromStdString(dir + "/time_signature_dialog.png")));
            }
        Click(d, gui::IDOK);
    };
    EXPECT_EQ(OpenTimeSignatureDialog(0, 0, true, bar5), 1);
    const Addr e = TimeAt(bar5);
    ASSERT_NE(e, 0u);
    const uint8_t* p = CurrentSong()->ptr(e);
    // Byte 5 holds the numerator under its top bit. The low three bits of byte 4 hold the
    // denominator as a power of two, so 3 stands for 2^3 = 8.
    EXPECT_EQ(p[5] & 0x7F, 8);
    EXPECT_EQ(p[4] & 7, 3);
    EXPECT_EQ(p[16] & kSigGrouping, kSigGrouping);
    uint8_t groups[8] = {};
    // The result is the number of groups, here three, and the array receives their sizes in order.
    EXPECT_EQ(GetSignatureGrouping(groups, e), 3);
    EXPECT_EQ(groups[0], 3);
    EXPECT_EQ(groups[2], 2);
    Sound();
}

TEST_F(TimeSignatureDialogTest, NumeratorEmptiesTheGroupingCancelKeepsAndDeleteRemoves) {
    const int32_t bar5 = kBar1 + 4 * kWhole;
    const uint8_t groups[8] = {2, 2, 3};
    // Places a 7/8 directly, without the dialog: numerator 7, denominator exponent 3, and groups 2
    // + 2 + 3 that add up to 7.
    ASSERT_NE(InsertSignatureEventEx(0, bar5, 7, 3, 0, kSigGrouping, false, groups), 0u);
    Addr e = TimeAt(bar5);
    action() = [](gui::HWND d) {
        EXPECT_EQ(gui::GetDlgItemText(d, tsdialog::kGrouping), "2+2+3");
        gui::SetDlgItemText(d, tsdialog::kNumerator, "6");
        // The old groups add up to 7 and no longer fit a numerator of 6, so the grouping field is
        // emptied at once, while the dialog is still open.
        EXPECT_EQ(gui::GetDlgItemText(d, tsdialog::kGrouping), "");
        Click(d, gui::IDCANCEL);
    };
    EXPECT_EQ(OpenTimeSignatureDialog(0, e, false), 0);
    // Looked up again after the dialog, so that the check and the deletion below use the event now
    // in effect at bar 5.
    e = TimeAt(bar5);
    EXPECT_EQ(CurrentSong()->ptr(e)[5] & 0x7F, 7) << "Cancel changes nothing";
    action() = [](gui::HWND d) { Click(d, tsdialog::kDelete); };
    // Delete has a result of its own, 2, beside 1 for OK and 0 for Cancel.
    EXPECT_EQ(OpenTimeSignatureDialog(0, e, false), 2);
    // With the signature at bar 5 gone, the lookup falls back to the earlier one still in effect
    // there, so the numerator reads 4.
    EXPECT_EQ(CurrentSong()->ptr(TimeAt(bar5))[5] & 0x7F, 4) << "back to the first 4/4";
    Sound();
}

} // namespace
