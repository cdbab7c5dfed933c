// Emptying the trash under its undo step.
#include "viewengine/messages.h"
#include "viewengine/trash_commands.h"
#include "viewengine/undo.h"

#include "../song/song_fixture.h"

namespace {

using namespace songtest;
using namespace mizar::view;

class TrashTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        ResetMessageQueue();
        ResetUndo();
        // The same fixed time for each step, whatever the real clock says.
        Undo().clock = [] { return kUndoTimeEpoch + 1000u; };
    }
    void TearDown() override {
        ResetMessageQueue();
        ResetUndo();
        SongTest::TearDown();
    }
};

TEST_F(TrashTest, EmptyingIsUndoneAndAnEmptyTrashMakesNoStep) {
    // Taken before both calls: the first must leave this number alone, the second must raise it by
    // exactly one.
    const int at = UndoCurrentStep();
    EmptyTrashCommand(false, false);
    EXPECT_EQ(UndoCurrentStep(), at) << "nothing to delete, no step";

    // Sequence 0 is the trash, so a launch put there gives the command something to delete.
    ASSERT_NE(CreateLaunch(0, 0x960000, -1, 1, false), 0u);
    const auto before = Units(kTableSequences, 0);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(EmptyTrashCommand(false, false), 0);
    UndoTrimForMemory();
    EXPECT_EQ(UndoCurrentStep(), at + 1);
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, 0)), 0);
    EXPECT_EQ(UndoStepText(UndoCurrentStep()), "Empty Trash");
    ASSERT_TRUE(UndoLastStep());
    // One event again after the undo: the launch itself is back, not just the step number.
    EXPECT_EQ(CountEvents(EventsOfObject(kTableSequences, 0)), 1);
    Sound();
}

} // namespace
