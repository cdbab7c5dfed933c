// Tuplets and multiple bar rests edited: the stored unit made, edited and deleted through the
// "Tuplet" dialog (or at once), the bar check, the proposals of the denominator, and the
// "Multiple Bar Rest" dialog with its "Auto Length" rule.
#include "score/window/score_tuplets.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/messages.h"
#include "score/layout/signatures.h"
#include "score/layout/xmap.h"
#include "score/window/score_edit.h"
#include "song/events.h"
#include "song/layout.h"
#include "song_fixture.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

namespace {

using namespace songtest;
using namespace mizar;
using namespace mizar::score;

// A quarter note in song positions: 960 ticks of 256 steps. The low byte stays zero, which leaves
// room for the status byte that the units below combine with a position.
constexpr int32_t kQ = 960 * 256;

// What the next dialog does once it opens. The hook set in SetUp looks this up at each opening, so
// a test can swap it between dialogs. An empty function throws when called, so a test that opens a
// dialog has to set it first.
std::function<void(gui::HWND)>& dialog_action() {
    static std::function<void(gui::HWND)> a;
    return a;
}

class ScoreTupletsTest : public SongTest {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "score_window_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(gui::GuiStartup(argc, argv));
    }
    void SetUp() override {
        SongTest::SetUp();
        ResetSignatureGlobals();
        ResetSignatureList();
        ResetTuplets();
        view::ResetUndo();
        view::ResetMessageQueue();
        app::AlertTestAnswers({});
        gui::SetDialogOpenHookForTest([](gui::HWND d, void*) { dialog_action()(d); }, nullptr);
        const int32_t start = int32_t(HeaderU32(song, hdr::kSongStart));
        Addr e = CreateLaunch(4, start, -1, 1, false);
        ASSERT_NE(e, 0u);
        // The launch event carries the number of its new sequence at byte 12. The helpers below
        // insert into and search that sequence.
        seq = ReadI16(song, e + 12);
    }
    // The hook goes before the action it calls, and the base class comes last because it takes
    // down the song that the other state refers to.
    void TearDown() override {
        gui::SetDialogOpenHookForTest(nullptr, nullptr);
        dialog_action() = nullptr;
        view::ResetUndo();
        view::ResetMessageQueue();
        app::AlertTestEnd();
        SongTest::TearDown();
    }
    // Builds a note of two 6-byte units: position with status 0x90, then 100 and 60, then the
    // length of an eighth as a negative number. Being negative sets the top bit of the second
    // word, which marks a continuation unit. The tests take a result of 0 as a failed insert.
    Addr Note(int32_t at) {
        uint8_t u[12] = {};
        platform::put_le32(u, uint32_t(kBar1Position + at) | 0x90);
        u[4] = 100, u[5] = 60;
        platform::put_le32(u + 6, uint32_t(-kQ / 2) | 0x80);
        return InsertEventSorted(kTableSequences, seq, kBar1Position + at, u, 2, 2);
    }
    // A single unit at bar 1 with status 0x70, the value at byte 4 and the kind at byte 5. The
    // order of the parameters is the reverse of the bytes.
    Addr Meta(uint8_t kind, uint8_t value) {
        uint8_t u[6] = {};
        platform::put_le32(u, uint32_t(kBar1Position) | 0x70);
        u[4] = value, u[5] = kind;
        return InsertEventSorted(kTableSequences, seq, kBar1Position, u, 1, 2);
    }
    Addr First() { return FirstEventOfSequence(seq); }
    std::vector<std::string> Alerts() {
        std::vector<std::string> out;
        for (const auto& a : app::AlertTestLog())
            out.push_back(a.lines.empty() ? "" : a.lines[0]);
        return out;
    }
    // Walks the slots being written up to the first code of 0, which ends the list. A message
    // counts when it also names this test's sequence, so one for another subject is not taken for
    // it.
    bool Posted(uint16_t code) {
        for (const view::InternalMessage* m = view::MessageQueue().write->slots; m->code; ++m)
            if (m->code == code && m->subject == seq) return true;
        return false;
    }
    static void Click(gui::HWND d, int id) { gui::SendMessage(gui::GetDlgItem(d, id), gui::BM_CLICK, 0, 0); }
    int32_t seq = 0;
};

TEST_F(ScoreTupletsTest, ATripletOfEighthsIsStoredOnceAndNotPastTheBar) {
    // Three eighths in the time of two fill one quarter. From 3.5 quarters that would end at 4.5,
    // past the bar's 4, so nothing may be stored.
    ASSERT_NE(Note(3 * kQ + kQ / 2), 0u); // beat 4.5 of 4/4: an eighth is left
    EXPECT_EQ(TupletCommand(seq, First(), true), 0);
    EXPECT_EQ(Alerts(), (std::vector<std::string>{"Tuplet exceeds measure"}));
    EXPECT_EQ(FindTupletUnit(First()), 0u);
    // TearDown and SetUp are called by hand to go on with a fresh song. The framework's own
    // TearDown at the end then pairs with this SetUp.
    TearDown();
    SetUp();
    ASSERT_NE(Note(0), 0u);
    // No dialog action is set in this test, so the command has to store its tuplet without opening
    // a dialog.
    EXPECT_EQ(TupletCommand(seq, First(), true), 1);
    const Addr u = FindTupletUnit(First());
    ASSERT_NE(u, 0u);
    const uint8_t* b = CurrentSong()->ptr(u);
    EXPECT_EQ(b[0] & 7, 3); // eighths
    // Both counts are stored minus one in the low six bits, so 3:2 is kept as 2 in byte 2 and 1 in
    // byte 1. The mask drops the two upper bits, which are not part of the count.
    EXPECT_EQ((b[1] & 0x3F) + 1, 2);
    EXPECT_EQ((b[2] & 0x3F) + 1, 3);
    EXPECT_EQ(b[3], kTupletMarker);
    EXPECT_TRUE(Posted(73));
    EXPECT_EQ(view::Undo().pending_text, std::string("Tuplet"));
    EXPECT_TRUE(UnitSelected(First()));
    // A second tuplet on the same note changes nothing.
    const std::vector<uint8_t> before(CurrentSong()->ptr(First()), CurrentSong()->ptr(First()) + 18);
    EXPECT_EQ(TupletCommand(seq, First(), true), 0);
    EXPECT_EQ(std::vector<uint8_t>(CurrentSong()->ptr(First()), CurrentSong()->ptr(First()) + 18), before);
    EXPECT_EQ(EventUnitCount(First()), 3);
}

TEST_F(ScoreTupletsTest, TheDialogProposesTheDenominatorAndEditsAndDeletes) {
    ASSERT_NE(Note(0), 0u);
    // Numerator 5: the denominator 4 is proposed; OK stores 5:4.
    dialog_action() = [](gui::HWND d) {
        // Setting the text already triggers the proposal, so the denominator can be read before OK
        // is clicked.
        gui::SetDlgItemText(d, tupletdialog::kNumerator, "5");
        EXPECT_EQ(gui::GetDlgItemText(d, tupletdialog::kDenominator), "4");
        SendDlgItemMessage(d, tupletdialog::kValue, gui::CB_SETCURSEL, 4, 0); // sixteenths
        Click(d, gui::IDOK);
    };
    // Address 0 stands for no existing unit, as this call creates one. The unit has to be searched
    // for afterwards.
    EXPECT_EQ(OpenTupletDialog(seq, First(), 0, tupletdialog::kCreate), 1);
    Addr u = FindTupletUnit(First());
    ASSERT_NE(u, 0u);
    EXPECT_EQ((CurrentSong()->ptr(u)[2] & 0x3F) + 1, 5);
    EXPECT_EQ((CurrentSong()->ptr(u)[1] & 0x3F) + 1, 4);
    // Numerator 1: bracket and number switches off; Show Denominator follows Hide Numbers.
    Tuplets().unit[2] = 0;
    // From here the shared dialog state is changed without a dialog and the rule is run directly.
    // Byte 2 holds the numerator minus one, so 0 means 1 and 12 means 13. The proposals agree with
    // the nearest power of two: 5 gives 4 and 13 gives 16.
    TupletValueChanged(true);
    EXPECT_FALSE(Tuplets().hide_bracket_enabled);
    EXPECT_EQ(TupletDenominator(Tuplets().unit), 1);
    Tuplets().unit[2] = 12; // 13
    // This bit of byte 0 hides the numbers. The switch for it stays enabled at numerator 13, but
    // Show Denominator is disabled because there is no number left to show.
    Tuplets().unit[0] = 0x08;
    TupletValueChanged(true);
    EXPECT_EQ(TupletDenominator(Tuplets().unit), 16);
    EXPECT_TRUE(Tuplets().hide_numbers_enabled);
    EXPECT_FALSE(Tuplets().show_denominator_enabled);
    // Edited, then deleted through the dialog.
    dialog_action() = [](gui::HWND d) { Click(d, tupletdialog::kDelete); };
    // The unit is looked up again from the event instead of using the earlier address.
    EXPECT_EQ(OpenTupletDialog(seq, First(), FindTupletUnit(First()), tupletdialog::kEdit), 1);
    EXPECT_EQ(FindTupletUnit(First()), 0u);
    EXPECT_EQ(EventUnitCount(First()), 2);
    EXPECT_TRUE(Posted(72));
    // A unit that is no tuplet.
    uint8_t fake[6] = {0, 0, 0, 0x85, 0, 0};
    // Overwrites the note's second unit with one whose byte 3 is not the tuplet marker. This
    // destroys the note's length, so it comes last in the test.
    std::copy(fake, fake + 6, CurrentSong()->ptr(First() + 6));
    EXPECT_EQ(OpenTupletDialog(seq, First(), First() + 6, tupletdialog::kEdit), -1);
    EXPECT_EQ(Alerts().back(), "no tuplet?");
}

TEST_F(ScoreTupletsTest, MultipleBarRestsAndTheAutoLengthRule) {
    const Addr m = Meta('M', 9);
    ASSERT_NE(m, 0u);
    // A bar count of 0 stands for the automatic length. Switching automatic off therefore has to
    // put a real count in its place, which is 1, and switching it on returns to 0.
    MultipleRestBarsChanged(0);
    EXPECT_TRUE(MultipleRest().automatic);
    MultipleRestAutoChanged(false);
    EXPECT_EQ(MultipleRest().bars, 1);
    MultipleRestAutoChanged(true);
    EXPECT_EQ(MultipleRest().bars, 0);
    // A double click opens the dialog; OK with the number type and 12 bars writes 'E' and 12.
    dialog_action() = [](gui::HWND d) {
        EXPECT_EQ(gui::GetDlgItemText(d, restdialog::kBars), "9");
        // The first type in the list is stored as kind 'E', so OK replaces the 'M' that the unit
        // was made with.
        SendDlgItemMessage(d, restdialog::kType, gui::CB_SETCURSEL, 0, 0);
        gui::SetDlgItemText(d, restdialog::kBars, "12");
        Click(d, gui::IDOK);
    };
    EXPECT_TRUE(MultipleRestClick(seq, First(), 0, 2));
    EXPECT_EQ(MultipleRest().opened, 1);
    // The masks drop the top bit of each data byte, which is not part of the kind or the count.
    EXPECT_EQ(UnitData1(First()) & 0x7F, 'E');
    EXPECT_EQ(UnitData2(First()) & 0x7F, 12);
    EXPECT_TRUE(Posted(564));
    // A bar repeat opens no dialog.
    TearDown();
    SetUp();
    ASSERT_NE(Meta('D', 1), 0u);
    // If a dialog did open here, Cancel would close it and the opened count would give it away.
    // The click is still handled and selects the unit.
    dialog_action() = [](gui::HWND d) { Click(d, gui::IDCANCEL); };
    EXPECT_TRUE(MultipleRestClick(seq, First(), 0, 2));
    EXPECT_EQ(MultipleRest().opened, 0);
    EXPECT_TRUE(UnitSelected(First()));
}

} // namespace
