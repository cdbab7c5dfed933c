// The Edit Chord Symbol dialog: the fields show the stored root, bass and the two text parts; OK
// writes them back (the bass after a slash) and redraws the staff; Cancel changes nothing.
#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "score/chord_symbol_dialog.h"
#include "score/layout/spelling.h"
#include "score/settings/score_settings.h"
#include "score/text/chord_symbols.h"
#include "score/text/text_events.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"
#include "song_fixture.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mizar::score;
using namespace songtest;
namespace gui = mizar::gui;
namespace platform = mizar::platform;
namespace msong = mizar::song;

// Key values count from 7 for no accidentals, one up for each sharp and one down for each flat.
constexpr int kCMajor = 7;

// What the test does inside the open dialog. The open hook captures nothing, so it finds the
// action through this accessor and looks it up each time a dialog opens. An action outlives its
// test, so set a new one before opening a dialog; calling an empty one throws.
std::function<void(gui::HWND)>& chord_action() {
    static std::function<void(gui::HWND)> a;
    return a;
}
// Codes posted by the text events, in order; the tests use it to count redraws.
std::vector<int> g_posts;

class ChordSymbolDialogTest : public SongTest {
protected:
    // Runs once for the suite. The last argument 0 of setenv keeps a platform already set in the
    // environment, so offscreen is only the default. The arguments are static so that they stay
    // valid after this method returns.
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "score_dialogs_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(gui::GuiStartup(argc, argv));
    }
    void SetUp() override {
        SongTest::SetUp();
        ResetScoreSettingsState();
        ResetSpelling();
        g_posts.clear();
        TextEvents() = TextEventHooks{};
        // The hooks were just reset, so this recorder is the only one in place; it keeps the code
        // and drops the other arguments.
        TextEvents().post = [](int code, uint8_t*, int32_t, msong::Addr) { g_posts.push_back(code); };
        gui::SetDialogOpenHookForTest([](gui::HWND d, void*) { chord_action()(d); }, nullptr);
        n = msong::CreateNamedSequence(" Chords");
        ASSERT_GT(n, 0);
    }
    void TearDown() override {
        gui::SetDialogOpenHookForTest(nullptr, nullptr);
        TextEvents() = TextEventHooks{};
        SongTest::TearDown();
    }
    // A chord symbol typed as `typed`, stored the way the score's text field stores it.
    msong::Addr Chord(const char* typed) {
        // Parsing splits the typed text into root, bass and remaining text. The text is written as
        // a text event, while the two notes go into fixed bytes of the event.
        const ChordSymbol c = ParseChordSymbol(0, kCMajor, typed);
        // Three units of six bytes. Bytes 9 and 15 are byte 3 of the second and third unit, and
        // both start as 0x80.
        std::vector<uint8_t> head(3 * 6, 0);
        platform::put_le32(head.data(), uint32_t(msong::ev::kBar1) | kSymbolStatus);
        head[texthead::kKind] = textkind::kChordText;
        head[9] = 0x80;
        head[15] = 0x80;
        msong::Addr e =
            msong::InsertEventSorted(msong::kTableSequences, n, msong::ev::kBar1, head.data(), 3, 2);
        e = WriteTextEvent(nullptr, msong::kTableSequences, n, e, c.text, false, false);
        // The pointer is taken only now, from the address WriteTextEvent returned, because the
        // address from the insertion may no longer hold after the write. Byte 9 is replaced whole
        // by the root, while byte 15 only gains a bit.
        uint8_t* p = CurrentSong()->ptr(e);
        p[8] = c.bass;
        p[9] = c.root;
        if (c.bass_under) p[15] |= 0x40;
        return e;
    }
    // Looked up on each call, so the tests need not keep an address across a dialog that rewrites
    // the event.
    msong::Addr First() { return msong::FirstEventOfSequence(n); }
    std::string Text() {
        std::string t;
        ReadTextEvent(First(), &t, nullptr);
        return t;
    }
    static void Type(gui::HWND d, int id, const std::string& text) { gui::SetDlgItemText(d, id, text); }
    static void Click(gui::HWND d, int id) { gui::SendMessage(gui::GetDlgItem(d, id), gui::BM_CLICK, 0, 0); }
    int32_t n = 0;
};

TEST_F(ChordSymbolDialogTest, FieldsAndJoinedParts) {
    const msong::Addr e = Chord("Fm7_C");
    const ChordSymbolFields f = ReadChordSymbolFields(e);
    EXPECT_EQ(f.root, ParseChordSymbol(0, kCMajor, "F").root);
    EXPECT_EQ(f.bass, ParseChordSymbol(0, kCMajor, "C").root);
    // "Fm7_C" splits into root F, bass C, "m" for the lower part and "7" for the upper, which is
    // padded with two spaces.
    EXPECT_EQ(f.upper, "  7");
    EXPECT_EQ(f.lower, "m");
    // A plain "C" has no parts and no bass: both part fields then hold their prompts, and the bass
    // reads 0.
    const ChordSymbolFields empty = ReadChordSymbolFields(Chord("C"));
    EXPECT_EQ(empty.upper, chorddialog::kUpperPrompt);
    EXPECT_EQ(empty.lower, chorddialog::kLowerPrompt);
    EXPECT_EQ(empty.bass, 0);
    // A bar separates the upper part from the lower; with an empty lower part no bar is written.
    EXPECT_EQ(JoinChordParts("7", "m"), "7|m");
    EXPECT_EQ(JoinChordParts("7", ""), "7");
    EXPECT_EQ(OpenChordSymbolDialog(nullptr, n, 0, 0, kCMajor), 0) << "no event, no dialog";
}

TEST_F(ChordSymbolDialogTest, OkWritesTheNotesAndPartsCancelKeepsThem) {
    Chord("Fm7_C");
    // The action runs while OpenChordSymbolDialog is still active, and the button it clicks
    // decides the result: 1 for OK, 0 for Cancel.
    chord_action() = [](gui::HWND d) {
        EXPECT_EQ(gui::GetDlgItemText(d, chorddialog::kRoot), "F");
        EXPECT_EQ(gui::GetDlgItemText(d, chorddialog::kBass), "C");
        EXPECT_EQ(gui::GetDlgItemText(d, chorddialog::kUpper), "  7");
        EXPECT_EQ(gui::GetDlgItemText(d, chorddialog::kLower), "m");
        // The dialog is a visible top-level widget at this moment, so it can be found by its title
        // and saved as a picture.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Edit Chord Symbol") {
                const std::string dir = mizar::test::TestBinaryDir() + "/test-output";
                std::filesystem::create_directories(dir);
                EXPECT_TRUE(w->grab().save(QString::fromStdString(dir + "/chord_symbol_dialog.png")));
            }
        Type(d, chorddialog::kRoot, "Eb");
        Type(d, chorddialog::kBass, "G");
        Type(d, chorddialog::kUpper, "9");
        Type(d, chorddialog::kLower, "");
        Click(d, gui::IDOK);
    };
    EXPECT_EQ(OpenChordSymbolDialog(nullptr, n, First(), 0, kCMajor), 1);
    const uint8_t* p = CurrentSong()->ptr(First());
    EXPECT_EQ(p[9], ParseChordSymbol(0, kCMajor, "Eb").root);
    EXPECT_EQ(p[8], ParseChordSymbol(0, kCMajor, "G").root);
    EXPECT_EQ(p[15] & 0x40, 0) << "the bass now follows a slash";
    // The lower part was emptied, so the joined text is "9" without a bar.
    EXPECT_EQ(Text(), "9");
    EXPECT_EQ(g_posts, std::vector<int>{kMsgRedrawStaff});

    // An empty bass field stores no bass; a root that is no note name keeps the old root.
    chord_action() = [](gui::HWND d) {
        Type(d, chorddialog::kRoot, "?");
        Type(d, chorddialog::kBass, "");
        Type(d, chorddialog::kLower, "maj");
        Click(d, gui::IDOK);
    };
    EXPECT_EQ(OpenChordSymbolDialog(nullptr, n, First(), 0, kCMajor), 1);
    // Fetched again, since the second OK has written the event anew.
    p = CurrentSong()->ptr(First());
    EXPECT_EQ(p[9], ParseChordSymbol(0, kCMajor, "Eb").root);
    EXPECT_EQ(p[8], 0);
    // The upper field was not touched, so the "9" of the first OK is joined with the new "maj".
    EXPECT_EQ(Text(), "9|maj");

    chord_action() = [](gui::HWND d) {
        Type(d, chorddialog::kRoot, "A");
        Type(d, chorddialog::kUpper, "13");
        Click(d, gui::IDCANCEL);
    };
    EXPECT_EQ(OpenChordSymbolDialog(nullptr, n, First(), 0, kCMajor), 0);
    EXPECT_EQ(CurrentSong()->ptr(First())[9], ParseChordSymbol(0, kCMajor, "Eb").root);
    EXPECT_EQ(Text(), "9|maj");
    // Two OKs made two posts; the cancelled dialog added none.
    EXPECT_EQ(g_posts.size(), 2u);
    Sound();
}

} // namespace
