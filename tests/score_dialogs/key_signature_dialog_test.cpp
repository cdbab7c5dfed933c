// The Key Signature dialog: OK writes the chosen key and "Disable bb, x" into the edited event or
// inserts a new key signature; Cancel changes nothing.
#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "score/key_signature_dialog.h"
#include "score/layout/signatures.h"
#include "song_fixture.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mizar::score;
using namespace songtest;
namespace gui = mizar::gui;

// A whole note: four quarters of 960 * 256, or 983040 position units. In 4/4 that is one bar, so
// bar 5 starts 4 * kWhole after bar 1.
constexpr int32_t kWhole = 3840 * 256;

// Holds what the next dialog is to do; the open hook reads it at the moment of opening, so each
// test assigns it before the call.
std::function<void(gui::HWND)>& key_action() {
    static std::function<void(gui::HWND)> a;
    return a;
}
int g_posts = 0;

class KeySignatureDialogTest : public SongTest {
protected:
    static void SetUpTestSuite() {
        // The 0 leaves a platform chosen in the environment untouched.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "score_dialogs_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(gui::GuiStartup(argc, argv));
    }
    void SetUp() override {
        SongTest::SetUp();
        // Signature globals and the signature list outlive a test, so both are reset before the
        // dialog reads them.
        ResetSignatureGlobals();
        ResetSignatureList();
        g_posts = 0;
        // The comparison adds 1 for kSignaturesChanged and 0 for other codes, so unrelated posts
        // do not disturb the count.
        Signatures().post = [](int code, int32_t) { g_posts += code == kSignaturesChanged; };
        gui::SetDialogOpenHookForTest([](gui::HWND d, void*) { key_action()(d); }, nullptr);
    }
    void TearDown() override {
        gui::SetDialogOpenHookForTest(nullptr, nullptr);
        Signatures().post = nullptr;
        SongTest::TearDown();
    }
    static void Click(gui::HWND d, int id) { gui::SendMessage(gui::GetDlgItem(d, id), gui::BM_CLICK, 0, 0); }
    // CB_SETCURSEL sends no notification of its own. The WM_COMMAND that a user's choice would
    // cause is therefore sent by hand, with the control id in the low word and CBN_SELCHANGE in
    // the high word.
    static void Choose(gui::HWND d, int choice) {
        gui::SendDlgItemMessage(d, ksdialog::kKey, gui::CB_SETCURSEL, gui::WPARAM(choice), 0);
        gui::SendMessage(d, gui::WM_COMMAND,
                         gui::WPARAM(uint32_t(ksdialog::kKey) | uint32_t(gui::CBN_SELCHANGE) << 16), 0);
    }
    // Gives the event whose key is in effect at the position, which may stand earlier than the
    // position itself.
    static Addr KeyAt(int32_t position) {
        SignatureInfo i;
        ComputeBarPositionAt(position, -1, &i);
        return i.key_event;
    }
};

// Choices 0 to 14 are the major keys and 15 to 29 the minor ones, whose values carry 0x10. So 0x19
// is choice 15 + 9 = 24 and comes back unchanged, while choice 99 is held to the last, 29, which
// is 0x10 | 14 = 0x1E.
TEST_F(KeySignatureDialogTest, ChoicesAndValues) {
    EXPECT_EQ(KeyChoiceOfValue(7), 7);
    EXPECT_EQ(KeyValueOfChoice(KeyChoiceOfValue(0x10 | 9)), 0x19);
    EXPECT_EQ(KeyChoiceOfValue(15), 14) << "the unnamed key value reads as the last";
    EXPECT_EQ(KeyValueOfChoice(99), 0x1E);
}

TEST_F(KeySignatureDialogTest, EditWritesTheKeyCancelKeepsIt) {
    const Addr e = KeyAt(kBar1);
    ASSERT_NE(e, 0u);
    key_action() = [](gui::HWND d) {
        // The song starts with key value 7, so the list opens on choice 7.
        EXPECT_EQ(gui::SendDlgItemMessage(d, ksdialog::kKey, gui::CB_GETCURSEL, 0, 0), 7);
        Choose(d, 9); // D major
        Click(d, ksdialog::kNoDoubles);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Edit Key Signature") {
                const std::string dir = mizar::test::TestBinaryDir() + "/test-output";
                std::filesystem::create_directories(dir);
                EXPECT_TRUE(w->grab().save(QString::fromStdString(dir + "/key_signature_dialog.png")));
            }
        Click(d, gui::IDOK);
    };
    EXPECT_EQ(OpenKeySignatureDialog(0, e, false), 1);
    // Key and "no doubles" share one byte, so both are compared at once; the mask leaves out the
    // top bit.
    EXPECT_EQ(CurrentSong()->ptr(KeyAt(kBar1))[5] & 0x7F, 9 | ksdialog::kNoDoublesBit);
    EXPECT_EQ(g_posts, 1);
    key_action() = [](gui::HWND d) {
        Choose(d, 3);
        Click(d, gui::IDCANCEL);
    };
    EXPECT_EQ(OpenKeySignatureDialog(0, KeyAt(kBar1), false), 0);
    EXPECT_EQ(CurrentSong()->ptr(KeyAt(kBar1))[5] & 0x7F, 9 | ksdialog::kNoDoublesBit);
    Sound();
}

TEST_F(KeySignatureDialogTest, InsertPutsANewSignatureAtThePosition) {
    const int32_t bar5 = kBar1 + 4 * kWhole;
    key_action() = [](gui::HWND d) {
        // Choice 18 is the minor key with index 3, stored as 0x10 | 3 = 0x13. F minor has four
        // flats, and 7 - 4 = 3.
        Choose(d, 15 + 3); // F minor
        Click(d, gui::IDOK);
    };
    // Event 0 with the insert flag set asks for a new signature at the given position.
    EXPECT_EQ(OpenKeySignatureDialog(0, 0, true, bar5), 1);
    const Addr e = KeyAt(bar5);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(CurrentSong()->ptr(e)[5] & 0x7F, 0x13);
    EXPECT_EQ(CurrentSong()->ptr(KeyAt(kBar1))[5] & 0x7F, 7) << "the first key stays";
    Sound();
}

} // namespace
