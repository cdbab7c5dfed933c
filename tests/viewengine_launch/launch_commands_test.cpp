// The neighbour commands on the current window's sequence, and their undo steps.
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/launch_commands.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include "../song/song_fixture.h"
#include "song/folder_ops.h"
#include "song/neighbours.h"

#include <array>

namespace {

using namespace songtest;
using namespace mizar::view;

constexpr int32_t kStart = 0x960000, kBeat = 0x3c00;

class LaunchCommandTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        ResetMessageQueue();
        ResetUndo();
        // A fixed clock keeps the undo steps independent of the real time.
        Undo().clock = [] { return kUndoTimeEpoch + 1000u; };
        Neighbours() = NeighbourState{};
        n = AllocSequenceNumber();
        SetContentU16(content.data(), content::kSubject, uint16_t(n));
        // The command takes its sequence from the current content, not from an argument. The
        // pointer leads into this fixture, so TearDown clears it before the fixture goes away.
        SetCurrentContent(content.data());
    }
    void TearDown() override {
        SetCurrentContent(nullptr);
        ResetMessageQueue();
        ResetUndo();
        SongTest::TearDown();
    }
    void Note(int32_t position, int32_t length, uint8_t pitch, bool selected) {
        // A note takes two units: the first has position, velocity and pitch, the second the
        // length, stored negated.
        auto m = Model({{Word(position, 0x90), 100, pitch}, {uint32_t(-length) | 0x80000000u | 0x40, 0, 0}});
        Addr e = InsertEventSorted(kTableSequences, n, position, m.data(), 2, 2);
        ASSERT_NE(e, 0u);
        // Toggles only on a difference, so the result does not depend on how the insert left the
        // selection.
        if (UnitSelected(e) != selected) ToggleEventSelection(e);
    }
    std::array<uint8_t, kContentSize> content{};
    int32_t n = -1;
};

TEST_F(LaunchCommandTest, EachChangingCommandIsOneUndoStep) {
    // The first note lasts half a kBeat and the second starts after a quarter, so they overlap.
    // The second ends at 1.25 and the third starts at 2, which leaves a gap.
    Note(kStart, kBeat / 2, 60, true);
    Note(kStart + kBeat / 4, kBeat, 62, false);
    Note(kStart + 2 * kBeat, kBeat / 2, 64, true);
    const auto before = Units(kTableSequences, n);
    struct Case {
        int mode;
        // Modes 2 and 4 change notes and make a step; mode 1 only changes the selection and makes
        // none.
        int steps;
    } const cases[] = {{2, 1}, {4, 1}, {1, 0}};
    for (const Case& k : cases) {
        // Set again in each round, before the command that makes the step.
        SetPendingUndoText("Adjust");
        const int at = UndoCurrentStep();
        AdjustAdjacentCommand(k.mode);
        UndoTrimForMemory();
        EXPECT_EQ(UndoCurrentStep() - at, k.steps) << "mode " << k.mode;
        if (k.steps) {
            EXPECT_NE(Units(kTableSequences, n), before) << "mode " << k.mode;
            ASSERT_TRUE(UndoLastStep());
        } else {
            // Selecting overlaps: the first note runs past the second's start.
            EXPECT_TRUE(UnitSelected(FirstEventAt(EventsOfObject(kTableSequences, n))));
            // With no step to undo, the selection is taken back by hand and the comparison below
            // is passed over.
            DeselectAllEvents(EventsOfObject(kTableSequences, n));
            continue;
        }
        // Undo must bring back the exact units, which also gives the next mode the same three
        // notes.
        EXPECT_EQ(Units(kTableSequences, n), before) << "mode " << k.mode << " undone";
        Sound();
    }
}

} // namespace

namespace {

using namespace songtest;
using namespace mizar::view;

class FolderUndoTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        ResetMessageQueue();
        ResetUndo();
        Undo().clock = [] { return kUndoTimeEpoch + 1000u; };
    }
    void TearDown() override {
        ResetMessageQueue();
        ResetUndo();
        SongTest::TearDown();
    }
};

// Making a folder under its undo step: Undo brings the launches back into the parent.
TEST_F(FolderUndoTest, UndoTakesTheFolderBack) {
    int32_t f = CreateNamedSequence(" Arrange");
    for (int t = 0; t < 2; ++t)
        InsertTrackRecord(f, 0, 64);
    // The last argument selects the launch; these two are what CreateFolderFromSelection gathers.
    CreateLaunch(f, 0x960000, -1, 1, true);
    CreateLaunch(f, 0x970000, -1, 2, true);
    const auto before = Units(kTableSequences, f);
    const int tracks = GetFolderTrackCount(f);
    // The text comes before the step that takes it, and the step before the change, since it has
    // to hold the sequence as it was.
    SetPendingUndoText("Folder");
    ASSERT_EQ(MakeUndoStep(kUndoSequenceDeep, f), 0);
    ASSERT_GE(CreateFolderFromSelection(kTableSequences, f), 0);
    UndoTrimForMemory();
    // Without this check an operation that did nothing would pass the comparison after the undo.
    ASSERT_NE(Units(kTableSequences, f), before);
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(Units(kTableSequences, f), before);
    // Tracks are not part of the event units, so their number is compared separately.
    EXPECT_EQ(GetFolderTrackCount(f), tracks);
    Sound();
}

} // namespace
