// The sequence parameter box: the MIDI thru parameters, gathering with the mixed mask, edits of
// every selected object, and the title line.
#include "arrange_fixture.h"

#include "editors/parameter_box.h"
#include "midifunctions/quantize.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "viewengine/undo.h"

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// The numbers are the rows' places in the box. Row 0 is the quantize row, 4 is Dynamics and 5 Gate
// Time; the tests write these three as plain numbers.
constexpr int kRowLoop = 1, kRowTranspose = 2, kRowVelocity = 3, kRowDelay = 6;

class ParameterBoxTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        song::DeleteAllEvents(song::kTableSequences, folder, 0);
        song::CompactEventList(song::kTableSequences, folder, false);
        EnsureTracks(4);
        ResetParameterBox();
        ResetTrackListState();
    }
    song::Addr Launch(int track, int bar, bool selected) {
        // 983040 units are one 4/4 bar: 3840 ticks, shifted up by eight bits because the low byte
        // of an event's first word holds its status. bar counts from 0, so bar 1 is the second
        // bar. The launch is given no sequence number (-1); SequenceOf reads the one it got.
        song::Addr e = song::CreateLaunch(folder, song::ev::kBar1 + bar * 983040, -1, track, selected);
        EXPECT_NE(e, 0u);
        return e;
    }
    int32_t SequenceOf(song::Addr e) { return song::ReadI16(song, e + 12); }
    // Searches the folder's events again on each call, so the tests can hold sequence numbers and
    // need not keep event addresses across an edit. The walk ends at the first event at or beyond
    // kEndThreshold. It returns 0 if no launch plays n; Transpose relies on there being one.
    song::Addr LaunchOf(int32_t n) {
        for (song::Addr e = song::FirstEventOfSequence(folder);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch &&
                song::ReadI16(song, e + 12) == n)
                return e;
        return 0;
    }
    int8_t Transpose(int32_t n) { return int8_t(song->ptr(LaunchOf(n))[19]); }
};

TEST_F(ParameterBoxTest, WithNothingSelectedTheBoxEditsTheThruParameters) {
    Launch(1, 1, false);
    EXPECT_EQ(ParameterBoxTitle(folder), " MIDI THRU");
    GatherSequenceParameters(folder, 0);
    EXPECT_EQ(ParameterRowText(4), "Dynamics") << "the thru's steps start neutral";
    EXPECT_EQ(ParameterRowText(5), "Gate Time");
    view::UndoTrimForMemory();
    // An edit of the thru parameters leaves no trace in the undo list: afterwards there is neither
    // a pending step nor a further finished one. The trim runs before both counts, so that they
    // are taken in the same state.
    const int steps = view::UndoStepCount();
    ASSERT_TRUE(ChangeParameter(folder, kRowTranspose, 12));
    EXPECT_EQ(int8_t(TrackListGlobals().thru_parameters[19]), 12);
    EXPECT_EQ(int8_t(ParameterBox().default_block[19]), 12);
    GatherSequenceParameters(folder, 0);
    EXPECT_EQ(ParameterValue(kRowTranspose), 12) << "the box shows the thru defaults";
    EXPECT_EQ(view::Undo().pending.type, view::kUndoNone);
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps);
}

// The launch's playback unit as the rows show it: velocity +18, transposition +19, gate +20 and
// dynamics +21 by their step names, the neutral step blank.
TEST_F(ParameterBoxTest, TheRowsShowTheLaunchsUnitWithTheStepNames) {
    const song::Addr e = Launch(1, 1, true);
    uint8_t* u = song->ptr(e) + 18;
    const struct {
        // The bytes come in the order velocity, transpose, gate, dynamics, but the expected texts
        // name dynamics before gate. In the second case 15 gives "Gate Time leg." and 0x82 gives
        // "Dynamics 50%".
        uint8_t unit[4];
        const char *velocity, *transpose, *dynamics, *gate;
    } cases[] = {
        {{0, 0, 6, 0x86}, "Velocity 0", "Transpose 0", "Dynamics", "Gate Time"},
        {{uint8_t(int8_t(-12)), 7, 15, 0x82},
         "Velocity -12",
         "Transpose 7",
         "Dynamics 50%",
         "Gate Time leg."},
        {{20, 0, 0, 0x8E}, "Velocity 20", "Transpose 0", "Dynamics 400%", "Gate Time FIX"},
    };
    for (const auto& c : cases) {
        std::memcpy(u, c.unit, 4);
        GatherSequenceParameters(folder, 0);
        EXPECT_EQ(ParameterRowText(kRowVelocity), c.velocity);
        EXPECT_EQ(ParameterRowText(kRowTranspose), c.transpose);
        EXPECT_EQ(ParameterRowText(4), c.dynamics);
        EXPECT_EQ(ParameterRowText(5), c.gate);
    }
}

TEST_F(ParameterBoxTest, DifferentTransposesShowZeroAsMixedAndOneEditSetsBoth) {
    const int32_t a = SequenceOf(Launch(1, 1, true));
    const int32_t b = SequenceOf(Launch(2, 1, true));
    song->ptr(LaunchOf(a))[19] = 3;
    song->ptr(LaunchOf(b))[19] = uint8_t(-7);
    song->ptr(LaunchOf(a))[18] = 10;
    song->ptr(LaunchOf(b))[18] = 10;
    const song::Addr h = GatherSequenceParameters(folder, 0);
    ASSERT_NE(h, 0u);
    // 3 and -7 differ, so the row has no common value and reads 0 with the mixed mark, which tells
    // this 0 from a real one. The velocities are both 10 and are shown as such.
    EXPECT_EQ(ParameterValue(kRowTranspose), 0);
    EXPECT_TRUE(ParameterMixed(kRowTranspose));
    EXPECT_FALSE(ParameterMixed(kRowVelocity));
    EXPECT_EQ(ParameterValue(kRowVelocity), 10);
    EXPECT_EQ(song::ReadI16(song, h + kGatheredCount), 2);
    EXPECT_NE(song->ptr(h)[kGatheredBlock + kMixedLow], 0) << "the mask lies in the folder's block";
    ASSERT_TRUE(ChangeParameter(folder, kRowTranspose, 5));
    EXPECT_EQ(Transpose(a), 5);
    EXPECT_EQ(Transpose(b), 5);
    EXPECT_FALSE(ParameterMixed(kRowTranspose));
    EXPECT_EQ(ParameterValue(kRowTranspose), 5);
    // Switches and the delay go the same way.
    ASSERT_TRUE(ChangeParameter(folder, kRowLoop, 1));
    EXPECT_TRUE(song->ptr(LaunchOf(a))[5] & 0x02);
    EXPECT_TRUE(song->ptr(LaunchOf(b))[5] & 0x02);
    ASSERT_TRUE(ChangeParameter(folder, kRowDelay, 20));
    EXPECT_EQ(ParameterValue(kRowDelay), 20);
}

TEST_F(ParameterBoxTest, TitleCountsTheSelectionRightAlignedAndWidensPastNinetyNine) {
    const song::Addr one = Launch(1, 1, true);
    song::SetSequenceName(song::SequenceByNumber(SequenceOf(one)), " Verse");
    EXPECT_EQ(ParameterBoxTitle(folder), " Verse");
    Launch(2, 1, true);
    Launch(3, 1, true);
    EXPECT_EQ(ParameterBoxTitle(folder), " 3  selected");
    // Three launches and 97 more make 100. The number takes two places up to 99, so 3 gets a
    // leading space; 100 takes three places and the title grows by one character.
    for (int i = 0; i < 97; ++i)
        Launch(4, 2 + i, true);
    const std::string t = ParameterBoxTitle(folder);
    EXPECT_EQ(t, "100  selected");
}

// A click in the box: on the Loop row it turns the selected objects' loop on and off again, one
// undo step each; a plain click on a number row or beside the rows changes nothing.
TEST_F(ParameterBoxTest, AClickOnTheLoopRowTogglesItAndElsewhereChangesNothing) {
    const int32_t a = SequenceOf(Launch(1, 1, true));
    const int32_t b = SequenceOf(Launch(2, 1, true));
    GatherSequenceParameters(folder, 0);
    // The rows lie behind the title, each as wide as its text and a gap.
    const int32_t quantize = int32_t(("Qua " + midifunctions::QuantizeFieldText(0)).size()) * 7 + 10;
    const int32_t loop_x = 4 + 110 + quantize + 5, transpose_x = loop_x + 8 * 7 + 10;
    auto loops = [&] {
        return int(bool(song->ptr(LaunchOf(a))[5] & 0x02)) + int(bool(song->ptr(LaunchOf(b))[5] & 0x02));
    };
    EXPECT_FALSE(ParameterBoxClick(content, 20, 5, nullptr)) << "the title is no row";
    EXPECT_TRUE(ParameterBoxClick(content, transpose_x, 5, nullptr));
    EXPECT_EQ(Transpose(a), 0) << "a click without a drag keeps the number";
    ASSERT_TRUE(ParameterBoxClick(content, loop_x, 5, nullptr));
    EXPECT_EQ(loops(), 2);
    EXPECT_EQ(ParameterValue(kRowLoop), 1);
    ASSERT_TRUE(ParameterBoxClick(content, loop_x, 5, nullptr));
    EXPECT_EQ(loops(), 0);
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(loops(), 2) << "undo brings the loops back";
}
} // namespace

namespace {

TEST_F(ParameterBoxTest, AQuantizeValueMovesTheSelectedSequencesNotesAndZeroPutsThemBack) {
    const int32_t n = SequenceOf(Launch(1, 1, true));
    uint8_t note[12] = {};
    // Position and status share the word: tick 1300 after bar 1 in the upper bits, 0x90 in the low
    // byte. The note takes two units of six bytes, hence the 12 bytes of the image and the 2 in
    // the insert call.
    const int32_t word = int32_t((uint32_t(song::ev::kBar1) + (1300u << 8)) | 0x90);
    platform::put_le32(note, uint32_t(word));
    note[4] = 100;
    note[5] = 60;
    platform::put_le32(note + 6, uint32_t(-(240 << 8)) | 64);
    ASSERT_NE(song::InsertEventSorted(song::kTableSequences, n, word, note, 2, 0), 0u);
    auto ticks = [&] {
        return (song::WordPosition(song::UnitWord(song::FirstEventOfSequence(n))) - song::ev::kBar1) >> 8;
    };
    // A quarter is 960 ticks. 1300 is 340 away from 960 and 620 away from 1920, so the note moves
    // to 960. The value 0 then brings back 1300, which could not be worked out from 960, so the
    // played position must have been kept.
    ASSERT_TRUE(ChangeParameter(folder, 0, -10)); // 1/4-Note
    EXPECT_EQ(ParameterValue(0), -10);
    EXPECT_EQ(ticks(), 960);
    ASSERT_TRUE(ChangeParameter(folder, 0, 0));
    EXPECT_EQ(ticks(), 1300);
}

} // namespace

namespace {

// Drawn in the window, a long sequence name ends inside the title's column: the gap before the
// first row stays the strip's background, so the name never runs into "Qua".
TEST_F(ParameterBoxTest, ALongNameIsCutToTheTitleColumnAndTheRowsKeepTheirGaps) {
    const song::Addr one = Launch(1, 1, true);
    song::SetSequenceName(song::SequenceByNumber(SequenceOf(one)), " A rather long sequence name here");
    gui::MoveWindow(record->window, 0, 0, 1000, 300, true);
    Pump();
    Draw();
    const int32_t list = view::ContentU16(content, arr::kTrackListWidth);
    const int32_t strip = view::ContentU16(content, arr::kHeaderHeight) - kRulerHeight;
    ASSERT_GE(strip, 12);
    gui::BitmapObject* img = gui::GrabWindowToBitmap(record->window);
    ASSERT_NE(img, nullptr);
    const gui::Rect client = gui::GetClientRect(record->window);
    // The side and bottom borders are taken as equally wide, and the rest of the height lies above
    // the client area. An image of 1008 by 334 for a client area of 1000 by 300 gives side 4 and
    // top 30.
    const int32_t side = std::max(0, (gui::BitmapWidth(img) - client.width()) / 2);
    const int32_t top = std::max(0, gui::BitmapHeight(img) - client.height() - side);
    auto px = [&](int32_t x, int32_t y) { return gui::BitmapPixel(img, side + x, top + y); };
    const uint32_t back = px(list + 2, 0);
    auto blank = [&](int32_t from, int32_t to) { // columns [from, to) of the strip's text rows
        for (int32_t x = from; x < to; ++x)
            for (int32_t y = 1; y < strip - 1; ++y)
                if (px(x, y) != back) return false;
        return true;
    };
    auto inked = [&](int32_t from, int32_t to) { return !blank(from, to); };
    const int32_t box = list + 1;
    EXPECT_TRUE(inked(box + 4, box + 50)) << "the name is drawn";
    EXPECT_TRUE(blank(box + 4 + 110 - 10, box + 4 + 110)) << "and ends before the rows' column";
    const ParameterBoxState& g = ParameterBox();
    ASSERT_TRUE(g.laid_out);
    // row_left and row_right count from the box's left edge and are filled in by drawing, hence
    // the check of laid_out. Gaps lie between neighbours, so the loop ends one row early; a pixel
    // at either end of the gap is left out.
    for (int row = 0; row + 1 < kArrangeParameterRows; ++row) {
        EXPECT_TRUE(inked(box + g.row_left[size_t(row)], box + g.row_right[size_t(row)])) << row;
        EXPECT_TRUE(blank(box + g.row_right[size_t(row)] + 1, box + g.row_left[size_t(row + 1)] - 1))
            << "the gap after row " << row;
    }
    gui::DeleteBitmap(img);
}

} // namespace
