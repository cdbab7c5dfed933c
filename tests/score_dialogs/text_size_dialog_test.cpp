// The Text Size dialog: the typed size read back, shown with the selection's common size, and
// applied to the selected texts on OK; Cancel and a size that is none change nothing.
#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "score/text/text_events.h"
#include "score/text/text_menus.h"
#include "score/text/text_styles.h"
#include "score/text_size_dialog.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"
#include "song_fixture.h"

namespace {

using namespace mizar::score;
using namespace songtest;
namespace gui = mizar::gui;
namespace platform = mizar::platform;
namespace msong = mizar::song;

// The hook installed in SetUp calls whatever is stored here when a dialog opens, so each step of a
// test can replace the action without installing the hook again.
std::function<void(gui::HWND)>& size_action() {
    static std::function<void(gui::HWND)> a;
    return a;
}

class TextSizeDialogTest : public SongTest {
protected:
    static void SetUpTestSuite() {
        // Offscreen is only a default: with 0 as the last argument, setenv does not replace a
        // value that is already there.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "score_dialogs_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(gui::GuiStartup(argc, argv));
    }
    // Builds one selected text, "Andante", whose style 48 has size 12. The installed fonts are
    // replaced by "Times" alone so that the style does not depend on the machine's fonts. The
    // hooks are cleared first, before styles and text are made.
    void SetUp() override {
        SongTest::SetUp();
        SetInstalledFonts({{"Times"}});
        TextStyleCallbacks() = TextStyleHooks{};
        TextEvents() = TextEventHooks{};
        TextMenus() = TextMenuHooks{};
        CreateDefaultTextStyles();
        ASSERT_EQ(MakeTextStyle(48, "Size Test", "x", "Times", 12, 0, 0), 48);
        gui::SetDialogOpenHookForTest([](gui::HWND d, void*) { size_action()(d); }, nullptr);
        n = msong::CreateNamedSequence(" Voice");
        ASSERT_GT(n, 0);
        std::vector<uint8_t> head(4 * 6, 0);
        platform::put_le32(head.data(), uint32_t(msong::ev::kBar1) | kSymbolStatus);
        head[texthead::kKind] = textkind::kText | msong::ev::kSelected;
        // Marks byte 3 of each unit after the first: bytes 9, 15 and 21 of the 24.
        for (int u = 1; u < 4; ++u)
            head[size_t(u) * 6 + 3] |= 0x80;
        head[texthead::kStyle] = 48;
        msong::Addr e =
            msong::InsertEventSorted(msong::kTableSequences, n, msong::ev::kBar1, head.data(), 4, 2);
        ASSERT_NE(WriteTextEvent(nullptr, msong::kTableSequences, n, e, "Andante", false, false), 0u);
        // The selection bit is set again on the finished event, because the dialog acts on
        // selected texts and the test must not depend on what the write did with the bit.
        CurrentSong()->ptr(msong::FirstEventOfSequence(n))[texthead::kKind] |= msong::ev::kSelected;
    }
    void TearDown() override {
        gui::SetDialogOpenHookForTest(nullptr, nullptr);
        SetInstalledFonts({});
        SongTest::TearDown();
    }
    // Finds the event anew on each call, so it reads the size after a change rather than through
    // an old address.
    int Size() { return TextSizeOf(msong::FirstEventOfSequence(n)); }
    static void Click(gui::HWND d, int id) { gui::SendMessage(gui::GetDlgItem(d, id), gui::BM_CLICK, 0, 0); }
    int32_t n = 0;
};

// Sizes from 1 to 999 count, with spaces around them allowed. Anything else gives 0, meaning no
// size: "12pt" is refused whole instead of being read as 12, and a null pointer is accepted as
// input.
TEST(TextSizeTyped, NumbersOnly) {
    EXPECT_EQ(TypedTextSize("16"), 16);
    EXPECT_EQ(TypedTextSize(" 7 "), 7);
    EXPECT_EQ(TypedTextSize(""), 0);
    EXPECT_EQ(TypedTextSize("0"), 0);
    EXPECT_EQ(TypedTextSize("12pt"), 0);
    EXPECT_EQ(TypedTextSize("1000"), 0);
    EXPECT_EQ(TypedTextSize("999"), 999);
    EXPECT_EQ(TypedTextSize(nullptr), 0);
}

TEST_F(TextSizeDialogTest, OkAppliesTheTypedSizeCancelKeepsIt) {
    size_action() = [](gui::HWND d) {
        // The field opens with 12, which the text takes from its style.
        EXPECT_EQ(gui::GetDlgItemText(d, textsizedialog::kSize), "12") << "the selection's size";
        gui::SetDlgItemText(d, textsizedialog::kSize, "16");
        Click(d, gui::IDOK);
    };
    // The argument lists the sequences whose selected texts are to change; 1 reports that a size
    // was applied.
    EXPECT_EQ(ChooseOtherTextSize({n}), 1);
    EXPECT_EQ(Size(), 16);
    size_action() = [](gui::HWND d) {
        gui::SetDlgItemText(d, textsizedialog::kSize, "30");
        Click(d, gui::IDCANCEL);
    };
    EXPECT_EQ(ChooseOtherTextSize({n}), 0);
    // Still the 16 of the first OK, not the typed 30.
    EXPECT_EQ(Size(), 16);
    size_action() = [](gui::HWND d) {
        // "big" is no number, so OK applies nothing and returns 0, the same result as Cancel.
        gui::SetDlgItemText(d, textsizedialog::kSize, "big");
        Click(d, gui::IDOK);
    };
    EXPECT_EQ(ChooseOtherTextSize({n}), 0);
    EXPECT_EQ(Size(), 16);
    Sound();
}

} // namespace
