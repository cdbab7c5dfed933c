// The shared key command group of the arrange and the sequence editors, and the nudge family:
// steps by tick, format, beat, bar and frame, the nudge value, lengths, transposing, the pickup
// clock, the clamp at the song's ends and the one undo step.
#include "arrange_fixture.h"

#include "editors/editor_key_commands.h"
#include "editors/hyper_editor_window.h"
#include "song/events.h"
#include "song/sequence.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/key_commands.h"

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

constexpr int32_t kTick = 256;

// Of the four notes only 62 at 480 and 64 at 960 are selected, so each test can see both what
// moved and what stayed. Codes go straight to NudgeCommand, and the content passed with them
// decides whether notes or arrange objects are nudged.
class NudgeTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        view::InstallCommandCatalogue();
        InitKeyCommandTable();
        InstallHyperEditorWindow();
        // The multiplier lives outside the song and would carry over between tests, since some set
        // it to 4 or 1 << 20. Zero acts as a single step, as the tests that leave it alone show.
        NudgeMultiplier() = 0;
        seq = song::CreateNamedSequence(" Nudge");
        ASSERT_GT(seq, 0);
        song->ptr(song::SequenceByNumber(seq))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
        Note(60, 0, 480, false);
        Note(62, 480, 480, true);
        Note(64, 960, 480, true);
        Note(65, 1920, 480, false);
        app::WindowRecord* r = view::OpenWindowOfType(kHyperEditorWindowType, seq);
        ASSERT_NE(r, nullptr);
        editor = static_cast<uint8_t*>(r->content);
    }
    void TearDown() override {
        NudgeMultiplier() = 0;
        ArrangeTest::TearDown();
    }
    void Note(int key, int32_t ticks, int32_t length, bool selected) {
        uint8_t image[12] = {0x90, 0, 0, 0, 100, uint8_t(key), 0, 0, 0, 0x80, 0, 0};
        const int32_t p = song::ev::kBar1 + ticks * kTick;
        platform::put_le32(image, uint32_t(p) | 0x90);
        const song::Addr e = song::InsertEventSorted(song::kTableSequences, seq, p, image, 2, 2);
        ASSERT_NE(e, 0u);
        song::SetEventLength(e, length * kTick);
        if (selected)
            song->ptr(e)[5] |= song::ev::kSelected;
        else
            song->ptr(e)[5] &= uint8_t(~song::ev::kSelected);
    }
    struct Seen {
        int key;
        int32_t ticks, length;
        bool selected;
        bool operator==(const Seen&) const = default;
        friend void PrintTo(const Seen& s, std::ostream* os) {
            *os << s.key << "@" << s.ticks << "+" << s.length << (s.selected ? "*" : "");
        }
    };
    // Entries follow the list, which is sorted by position, so an index names a place and not a
    // note: a selected note moved ahead of the 60 at tick 0 takes index 0.
    std::vector<Seen> Notes() {
        std::vector<Seen> out;
        for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            out.push_back({song::UnitData1(e),
                           (song::WordPosition(song::UnitWord(e)) - song::ev::kBar1) / kTick,
                           song::GetEventLength(e) / kTick, song::UnitSelected(e)});
        return out;
    }
    std::vector<int32_t> Starts() {
        std::vector<int32_t> out;
        for (const Seen& s : Notes())
            out.push_back(s.ticks);
        return out;
    }
    int32_t seq = 0;
    uint8_t* editor = nullptr;
};

TEST_F(NudgeTest, TheSharedGroupHoldsNinetyRowsWithTheNudgeFamilyAnswered) {
    const view::CommandGroup* group = nullptr;
    for (const view::CommandGroup& g : view::g_catalogue_groups)
        if (g.type == 0x007E) group = &g;
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->count, kSharedKeyCommandRows);
    EXPECT_EQ(group->commands[0].number, 352);
    EXPECT_EQ(group->commands[40].number, 486);
    EXPECT_EQ(group->commands[41].number, 90);
    EXPECT_STREQ(group->commands[41].title, "Merge Objects/Digital Mixdown");
    EXPECT_EQ(group->commands[89].number, 362);
    EXPECT_EQ(group->commands[90].number, 0) << "the list ends after row 90";
    // Rows another part answers stay unanswered; the nudge rows run a code.
    for (int number : {90, 91, 573, 574})
        EXPECT_EQ(view::FindCatalogueCommand(number, nullptr)->handler, nullptr) << number;
    // The SMPTE ruler and the SMPTE lock rows answer for the active editor.
    for (int number : {302, 361, 362})
        EXPECT_NE(view::FindCatalogueCommand(number, nullptr)->handler, nullptr) << number;
    EXPECT_EQ(view::FindCatalogueCommand(362, nullptr)->parameter, 2);
    const view::CommandRecord* bar_up = view::FindCatalogueCommand(373, nullptr);
    ASSERT_NE(bar_up, nullptr);
    ASSERT_NE(bar_up->handler, nullptr);
    // The parameter is the code the command runs: 10 is the bar step forward used in the tests
    // below, and 61 is the one that takes a bar off the length.
    EXPECT_EQ(bar_up->parameter, 10);
    EXPECT_EQ(view::FindCatalogueCommand(1505, nullptr)->parameter, 61);
    EXPECT_EQ(view::FindCatalogueCommand(398, nullptr)->parameter, 24);
    // Running the start-up again must neither append rows nor move them: the count is unchanged,
    // and the record found for 373 is at the same address as before.
    InitKeyCommandTable();
    EXPECT_EQ(group->count, kSharedKeyCommandRows) << "a second start-up changes nothing";
    EXPECT_EQ(group->commands[0].number, 352);
    EXPECT_EQ(view::FindCatalogueCommand(373, nullptr), bar_up);
}

TEST_F(NudgeTest, StepsByTickFormatBeatAndBarMoveOnlyTheSelection) {
    song->data()[kSongFormatSetting] = 3;
    // Code 6 steps by the song's format, 960 ticks at setting 3. The 64 lands at 1920, level with
    // the unselected 65, and the result counts the events moved.
    EXPECT_EQ(NudgeCommand(6, editor), 2);
    EXPECT_EQ(Starts(), (std::vector<int32_t>{0, 1440, 1920, 1920}));
    EXPECT_EQ(NudgeCommand(11, editor), 2) << "a bar back";
    EXPECT_EQ(Starts(), (std::vector<int32_t>{-2400, -1920, 0, 1920}));
    // A beat forward and then a tick back: -2400 + 960 - 1 = -1441 and -1920 + 960 - 1 = -961.
    EXPECT_EQ(NudgeCommand(8, editor), 2);
    EXPECT_EQ(NudgeCommand(5, editor), 2);
    EXPECT_EQ(Starts(), (std::vector<int32_t>{-1441, -961, 0, 1920}));
    // A setting outside the table takes the nearest end.
    song->data()[kSongFormatSetting] = 12;
    EXPECT_EQ(FormatLengthTicks(12), 240);
    EXPECT_EQ(FormatLengthTicks(-1), 3840);
    NudgeMultiplier() = 4;
    NudgeCommand(4, editor);
    EXPECT_EQ(Starts(), (std::vector<int32_t>{-1437, -957, 0, 1920})) << "the multiplier scales the step";
    // Without a selection nothing moves.
    song::DeselectAllEvents(song::FirstEventOfSequence(seq));
    EXPECT_EQ(NudgeCommand(10, editor), 0);
}

TEST_F(NudgeTest, TheNudgeValueChoosesTheStepAndOneUndoBringsTheBytesBack) {
    const std::vector<Seen> before = Notes();
    // Code 35 stores nudge value 3, a bar, and code 32 further down selects a tick. Codes 30 and
    // 31 step forward and back by the stored value: 480 + 3840 = 4320, and after the undo 480 - 1
    // = 479.
    EXPECT_EQ(NudgeCommand(35, editor), 1);
    EXPECT_EQ(NudgeValueSetting(), 3);
    EXPECT_EQ(Notes(), before) << "setting the value moves nothing";
    NudgeCommand(30, editor);
    EXPECT_EQ(Starts(), (std::vector<int32_t>{0, 1920, 4320, 4800}));
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Notes(), before);
    NudgeCommand(32, editor);
    NudgeCommand(31, editor);
    EXPECT_EQ(Starts(), (std::vector<int32_t>{0, 479, 959, 1920}));
}

TEST_F(NudgeTest, FramesGrowWithTheirCountAndComeBack) {
    // Measures one step on the first selected note and then runs the next higher code, which is
    // the same step back. The note has to return to the tick it left, so the two directions must
    // round alike.
    const auto step = [&](int code) {
        const int32_t at = Starts()[1];
        NudgeCommand(code, editor);
        const int32_t moved = Starts()[1] - at;
        NudgeCommand(code + 1, editor);
        EXPECT_EQ(Starts()[1], at) << code;
        return moved;
    };
    const int32_t bit = step(12), half = step(14), frame = step(2), five = step(16);
    EXPECT_GE(bit, 0);
    EXPECT_LT(bit, half);
    EXPECT_LT(half, frame);
    // Starts drops fractions of a tick, so each measured step may read almost a tick short, and
    // the smallest may even read 0. Five times a frame can thus be out by up to five ticks and
    // twice a half frame by up to two.
    EXPECT_LE(std::abs(five - 5 * frame), 5);
    EXPECT_LE(std::abs(frame - 2 * half), 2);
}

TEST_F(NudgeTest, LengthsStayAtLeastATickAndPositionsStayInsideTheSong) {
    // 480 - 3840 would be negative, so the length stops at 1. Adding the bar again gives 1 + 3840
    // = 3841, not the old 480: the clamp loses the former length.
    NudgeCommand(61, editor);
    EXPECT_EQ(Notes()[1].length, 1) << "a bar off a half-bar note leaves one tick";
    NudgeCommand(60, editor);
    EXPECT_EQ(Notes()[1].length, 3841);
    EXPECT_EQ(Notes()[0].length, 480);
    // A bar is 983040 units, and 1 << 20 of them come to about 1.03 trillion, far more than 32
    // bits hold, so the clamp has to work on a product that has not wrapped. Both selected notes
    // end on one position and lose their distance.
    NudgeMultiplier() = 1 << 20;
    NudgeCommand(11, editor);
    for (const Seen& s : Notes()) {
        if (s.selected) {
            EXPECT_EQ(s.ticks, (song::ev::kMinPosition - song::ev::kBar1) / kTick);
        }
    }
    NudgeCommand(10, editor);
    NudgeCommand(10, editor);
    for (const Seen& s : Notes()) {
        if (s.selected) {
            EXPECT_EQ(s.ticks, (song::ev::kMaxPosition - song::ev::kBar1) / kTick);
        }
    }
}

TEST_F(NudgeTest, TransposeChannelAndThePickupClock) {
    NudgeCommand(21, editor);
    NudgeCommand(21, editor);
    NudgeCommand(22, editor);
    EXPECT_EQ(Notes()[1].key, 63);
    // Twenty steps are more than there are channels. The low nibble stops at 15, because one more
    // would carry into the status and turn 0x9F into 0xA0.
    for (int i = 0; i < 20; ++i)
        NudgeCommand(23, editor);
    const song::Addr second = song::NextEvent(song::FirstEventOfSequence(seq));
    EXPECT_EQ(song->ptr(second)[0], 0x9F) << "the channel stops at 16";
    // Pickup: the selection goes to the song position; the next event not moved is selected.
    song::DeselectAllEvents(song::FirstEventOfSequence(seq));
    song->ptr(song::FirstEventOfSequence(seq))[5] |= song::ev::kSelected;
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1 + 720 * kTick));
    // The 60 leaves tick 0 for 720 and gives up its selection. The next event is sought from the
    // new place, so it is the note at 960 and not the 63 at 480. That note reads 65 because the
    // transposing above raised the 64 by one.
    NudgeCommand(1, editor);
    const std::vector<Seen> now = Notes();
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(now[0], (Seen{63, 480, 480, false}));
    EXPECT_EQ(now[1], (Seen{60, 720, 480, false}));
    EXPECT_EQ(now[2], (Seen{65, 960, 480, true}));
}

TEST_F(NudgeTest, ObjectStartAndEndGoToTheSongPosition) {
    // In a sequence: the selected notes' ends, then their starts with the ends kept.
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1 + 1200 * kTick));
    // Code 41 moves the ends: 1200 - 480 = 720 and 1200 - 960 = 240. Code 40 moves the starts and
    // keeps the ends at 1200, so position 1300 would give a length below zero.
    EXPECT_EQ(NudgeCommand(41, editor), 2);
    EXPECT_EQ(Notes()[1], (Seen{62, 480, 720, true}));
    EXPECT_EQ(Notes()[2], (Seen{64, 960, 240, true}));
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1 + 1300 * kTick));
    EXPECT_EQ(NudgeCommand(40, editor), 0) << "a start past the end is refused";
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1 + 600 * kTick));
    EXPECT_EQ(NudgeCommand(40, editor), 2);
    EXPECT_EQ(Notes()[1], (Seen{62, 600, 600, true}));
    EXPECT_EQ(Notes()[2], (Seen{64, 600, 600, true}));
    // In the arrange: a launch of two bars starts a bar later with its events in place.
    EnsureTracks(1);
    const song::Addr l = song::CreateLaunch(folder, song::ev::kBar1, -1, 1, true);
    ASSERT_NE(l, 0u);
    const int32_t n = int16_t(platform::le16(song->ptr(l + 12)));
    song::SetSequenceLength(n, 2 * 3840 * kTick, kTick);
    song::UpdateLaunchLengths(folder);
    // The song starts a bar before bar 1, so the launch plays a bar after its folder position.
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1 + 2 * 3840 * kTick));
    ASSERT_EQ(NudgeCommand(40, content), 1);
    // The launch is looked up again by its sequence number, because the move may have changed its
    // place in the sorted list and the address from before would then be stale.
    const song::Addr moved = song::FindSequenceLaunch(song::FirstEventOfSequence(folder), n);
    EXPECT_EQ(song::WordPosition(song::UnitWord(moved)), song::ev::kBar1 + 3840 * kTick);
    EXPECT_EQ(song::GetSequenceLength(n), 3840 * kTick);
    // Five bars into the song are four bars into the folder. The launch now starts one bar in, so
    // its new length is 4 - 1 = 3 bars.
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1 + 5 * 3840 * kTick));
    ASSERT_EQ(NudgeCommand(41, content), 1);
    EXPECT_EQ(song::GetSequenceLength(n), 3 * 3840 * kTick);
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(song::GetSequenceLength(n), 3840 * kTick);
}

} // namespace

#include "editors/automation_follow.h"

namespace {

// Objects nudged in the arrange take their automation along: two nudges join one request.
TEST_F(NudgeTest, NudgedObjectsAskTheirAutomationToFollow) {
    // The follow state lives outside the song, so it is cleared before the nudges and again at the
    // end; otherwise a nudge here could join with one from another test.
    AutomationClearRepeatGuard();
    EnsureTracks(1);
    const song::Addr l = song::CreateLaunch(folder, song::ev::kBar1, -1, 1, true);
    ASSERT_NE(l, 0u);
    song->data()[kSongFormatSetting] = 3;
    EXPECT_EQ(NudgeCommand(6, content), 1);
    EXPECT_EQ(NudgeCommand(6, content), 1);
    const AutomationFollowRequest& r = AutomationFollows().request;
    EXPECT_TRUE(r.waiting);
    EXPECT_EQ(r.folder, folder);
    // The second step of 960 ticks is added to the waiting request instead of replacing the first.
    EXPECT_EQ(r.position_delta, 2 * 960 * kTick);
    AutomationClearRepeatGuard();
}

} // namespace

namespace {

// Code 100 records the first selected event's position; a code with no step changes nothing and
// leaves no undo step behind.
TEST_F(NudgeTest, RecordingAndUnknownCodesTakeNoUndoStep) {
    const std::vector<int32_t> before = Starts();
    view::UndoTrimForMemory();
    EXPECT_EQ(NudgeCommand(kNudgeRecordPosition, editor), 0);
    // The command answered 0 because nothing moved, yet it stored the position of the 62, the
    // first selected note.
    EXPECT_EQ(NudgeRecordedPosition(), song::ev::kBar1 + 480 * kTick);
    EXPECT_EQ(NudgeCommand(18, editor), 0);
    EXPECT_EQ(NudgeCommand(99, editor), 0);
    EXPECT_EQ(view::Undo().pending.snapshot, nullptr) << "no step was prepared";
    EXPECT_EQ(Starts(), before);
}

} // namespace
